#pragma once

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Paths.h"
#include "foundation/VirtualClock.h"
#include "sync/core/FileCoordinator.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lk::test {

// One simulated device: its own environment on a virtual clock and its own
// sync environment.
struct SyncDevice
{
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    SyncEnvironment &sync = SyncEnvironment::of(*environment);

    VirtualClock &clock() const { return *environment->virtualClock(); }
    QString temporaryRoot() const { return environment->paths().temporaryDirectory(); }
};

// A coordinator that never grants access: every coordination waits until it
// is cancelled (by the time limit), as a coordinator held up by another
// party would.
class StallingFileCoordinator : public FileCoordinator
{
public:
    std::shared_ptr<FileCoordination> makeCoordination() override
    {
        return std::make_shared<Stall>(*this);
    }

    int entered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    // Waits (in real time, bounded) until n coordinations have begun waiting.
    bool waitUntilEntered(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered >= n; });
    }

private:
    class Stall : public FileCoordination
    {
    public:
        explicit Stall(StallingFileCoordinator &owner) : m_owner(owner) {}
        bool coordinate(const std::vector<Item> &, const std::function<void(const QStringList &)> &,
                        Error *error) override
        {
            {
                std::lock_guard lock(m_owner.m_mutex);
                ++m_owner.m_entered;
                m_owner.m_changed.notify_all();
            }
            std::unique_lock lock(m_mutex);
            m_cancelledCondition.wait(lock, [this] { return m_cancelled; });
            if (error)
                *error = Error::withDescription(ErrorDomain, CancelledError, QStringLiteral("cancelled"));
            return false;
        }
        void cancel() override
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_cancelledCondition.notify_all();
        }

    private:
        StallingFileCoordinator &m_owner;
        std::mutex m_mutex;
        std::condition_variable m_cancelledCondition;
        bool m_cancelled = false;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
};

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below folder, hidden ones included, as paths relative to it.
inline QSet<QString> treeOf(const QString &folder)
{
    QSet<QString> entries;
    const QDir root(folder);
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    std::function<void(const QString &)> walk = [&](const QString &path) {
        for (const QFileInfo &info : QDir(path).entryInfoList(filters)) {
            entries.insert(root.relativeFilePath(info.filePath()));
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
        }
    };
    walk(folder);
    return entries;
}

// Entries whose name begins with "." anywhere below folder.
inline QStringList hiddenEntriesIn(const QString &folder)
{
    QStringList hidden;
    for (const QString &entry : treeOf(folder))
        if (entry.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
            hidden << entry;
    return hidden;
}

} // namespace lk::test
