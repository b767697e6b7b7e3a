#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace lk {

class SyncEnvironment;

// Watches folders for changes of their entries (a file created, removed or
// renamed in or out) and posts a notification for each folder that changed,
// on the thread that scheduled the watcher, through the device's
// notification centre. One inotify descriptor serves all folders; the
// changes read in one go give one notification per folder, as many writes
// between two reads would.
//
// inotify sees the changes made through this machine's kernel only: on an
// NFS or FUSE mount it misses what other machines write, so a watcher there
// is a help and periodic synchronisation stays the safety net.
class QSKQDirectoryWatcher : public QObject
{
public:
    static const QString ObservedDirectoryActivityNotification; // "kQSKQDirectoryWatcherObservedDirectoryActivityNotification"
    static const QString DirectoryKey;         // "kQSKQDirectory": the path, home shown as "~"
    static const QString ExpandedDirectoryKey; // "kQSKQExpandedDirectory": the full path

    explicit QSKQDirectoryWatcher(SyncEnvironment &environment, QObject *parent = nullptr);
    ~QSKQDirectoryWatcher() override;

    // The inotify descriptor, made on first use; -1 when it could not be
    // made (then, and from then on, nothing is watched).
    int kqFileDescriptor();
    // Watches a folder. False (with a log line) when it cannot be watched,
    // e.g. it does not exist; error is never filled.
    bool watchDirectory(const QString &path, Error *error = nullptr);
    // Delivers the changes on the calling thread's event loop from now on,
    // in place of any earlier scheduling. error is never filled.
    bool scheduleWatcherOnMainRunLoop(Error *error = nullptr);
    void cancelRunLoopSourceRef();

    QStringList watchedDirectories() const { return m_watchedDirectories; }
    bool isScheduled() const { return m_notifier != nullptr; }

    void notifyActivityOnPath(const QString &path);

private:
    void readEvents();

    SyncEnvironment &m_environment;
    int m_fd = -1;
    bool m_triedDescriptor = false;
    QStringList m_watchedDirectories;
    QHash<int, QString> m_pathOfWatch; // inotify watch descriptor -> folder
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lk
