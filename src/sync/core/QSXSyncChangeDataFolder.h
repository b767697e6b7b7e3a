#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <vector>

namespace lk {

class SyncEnvironment;

// The spill folder of sync-change records, "QSXSyncChangeData" in the
// user's private temporary folder: large data values are written there and
// held as read-only memory mappings of those files, so that many records
// with large values do not fill memory.
//
// Set up once (at the first use of the engine's environment): a folder left
// by an earlier run is renamed to "QSXSyncChangeData.old" and removed, then
// a fresh folder is made. The files stay until the next run's set-up; the
// mappings stay valid as long as this object (the sync environment) lives,
// so mapped values may be copied and kept freely until then.
//
// Safe to use from several threads.
class QSXSyncChangeDataFolder
{
public:
    static const QString FolderName; // "QSXSyncChangeData"

    // The folder inside parentFolder (the private temporary folder); nothing
    // is touched until the first spill. An empty parent disables spilling.
    // Failures are logged at the verbosity of `environment` (none without).
    explicit QSXSyncChangeDataFolder(const QString &parentFolder,
                                     const SyncEnvironment *environment = nullptr);
    ~QSXSyncChangeDataFolder();
    QSXSyncChangeDataFolder(const QSXSyncChangeDataFolder &) = delete;
    QSXSyncChangeDataFolder &operator=(const QSXSyncChangeDataFolder &) = delete;

    QString path() const { return m_path; }

    // Writes data to the file of that name and gives it back mapped; when
    // the name is not a plain file name, or writing or mapping fails, the
    // data itself.
    QByteArray mappedData(const QByteArray &data, const QString &fileName);
    // True when data is a value that mappedData() gave (not a copy of it).
    bool isMapped(const QByteArray &data) const;

    int mappingCount() const;

private:
    void setUpIfNeeded();

    QString m_parent;
    const SyncEnvironment *m_environment;
    QString m_path;
    mutable QMutex m_mutex;
    bool m_setUp = false;
    struct Mapping
    {
        void *address;
        size_t length;
    };
    std::vector<Mapping> m_mappings;
    QSet<const char *> m_mappedStarts;
};

} // namespace lk
