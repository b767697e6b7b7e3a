/*
 * Turns inotify events on a set of folders into notifications, one per changed folder for each
 * round of reading. watchDirectory registers a folder with a descriptor made on first use and
 * remembers which path belongs to which watch. scheduleWatcherOnMainRunLoop attaches a socket
 * notifier to that descriptor, and its signal runs readEvents, which drains the queue, merges the
 * events by folder and posts through notifyActivityOnPath. Folders can be added before or after
 * scheduling, since both sides share the descriptor and the kernel queues events until they are
 * read.
 */
#include "sync/QSKQDirectoryWatcher.h"

#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "sync/core/QSXLog.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace lk {

const QString QSKQDirectoryWatcher::ObservedDirectoryActivityNotification =
    QStringLiteral("kQSKQDirectoryWatcherObservedDirectoryActivityNotification");
const QString QSKQDirectoryWatcher::DirectoryKey = QStringLiteral("kQSKQDirectory");
const QString QSKQDirectoryWatcher::ExpandedDirectoryKey = QStringLiteral("kQSKQExpandedDirectory");

namespace {

// An entry of the folder changed: what a write to a folder is.
constexpr uint32_t EntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Gives the number and the system's text, such as "2 (No such file or directory)".
QString errnoText(int code)
{
    return QStringLiteral("%1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

QString abbreviatedWithTilde(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the comparison: with home "/home/u", "/home/u/Sync" becomes "~/Sync"
    // but "/home/u2" stays as it is.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString expandingTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) keeps the slash, so "~/Sync" becomes "/home/u/Sync". Forms such as "~name" are passed
    // through unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

QSKQDirectoryWatcher::QSKQDirectoryWatcher(SyncEnvironment &environment, QObject *parent)
    : QObject(parent), m_environment(environment)
{
}

QSKQDirectoryWatcher::~QSKQDirectoryWatcher()
{
    // The notifier has to go before the descriptor is closed, or it would keep listening on a
    // number the system may hand out again.
    cancelRunLoopSourceRef();
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch
}

int QSKQDirectoryWatcher::kqFileDescriptor()
{
    // The flag is set before the attempt, so a failure is remembered and later calls return -1
    // without trying again.
    if (!m_triedDescriptor) {
        m_triedDescriptor = true;
        QSXLog::log(m_environment, 100, "QSKQDirectoryWatcher kqFileDescriptor",
                    QStringLiteral("Creating the kqueue file descriptor"));
        // IN_NONBLOCK lets readEvents read until EAGAIN instead of hanging on an empty queue;
        // IN_CLOEXEC keeps the descriptor out of programs started by this process.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            QSXLog::log(m_environment, 100, "QSKQDirectoryWatcher kqFileDescriptor",
                        QStringLiteral("Could not create kqueue. Error %1").arg(errnoText(errno)));
        }
    }
    return m_fd;
}

bool QSKQDirectoryWatcher::watchDirectory(const QString &path, Error *error)
{
    Q_UNUSED(error);
    const QString expanded = expandingTilde(path);
    const int fd = kqFileDescriptor();
    // Only folders: a file given here would report nothing useful.
    const int watch =
        fd < 0 ? -1
               : ::inotify_add_watch(fd, QFile::encodeName(expanded).constData(), EntryChanges | IN_ONLYDIR);
    if (watch < 0) {
        // Without a descriptor inotify_add_watch was not called, so errno would hold some
        // unrelated value; EBADF takes its place.
        const int code = fd < 0 ? EBADF : errno;
        QSXLog::log(
            m_environment, 100, "QSKQDirectoryWatcher watchDirectory:error:",
            QStringLiteral("Could not open file descriptor for %1. Error %2").arg(path, errnoText(code)));
        return false;
    }
    if (!m_watchedDirectories.contains(path))
        m_watchedDirectories.append(path);
    // inotify returns the same number for a folder it already watches, so a second call replaces
    // the path and later events carry the latest spelling.
    m_pathOfWatch.insert(watch, path);
    return true;
}

bool QSKQDirectoryWatcher::scheduleWatcherOnMainRunLoop(Error *error)
{
    Q_UNUSED(error);
    // Removing the earlier notifier first keeps a single reader on the descriptor. If the
    // descriptor is missing, the watcher ends up unscheduled.
    cancelRunLoopSourceRef();
    const int fd = kqFileDescriptor();
    if (fd < 0) {
        QSXLog::log(m_environment, 100, "QSKQDirectoryWatcher scheduleWatcherOnMainRunLoop:",
                    QStringLiteral("Failed to create run loop socket using CFSocketCreateWithNative()"));
        return false;
    }
    // The notifier lives on the calling thread: the changes are read and
    // announced there.
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &QSKQDirectoryWatcher::readEvents);
    return true;
}

void QSKQDirectoryWatcher::cancelRunLoopSourceRef()
{
    if (!m_notifier)
        return;
    // The notifier was created without a parent, so this method owns its deletion. It is silenced
    // and disconnected first, and the null pointer afterwards is what isScheduled reports as not
    // scheduled.
    m_notifier->setEnabled(false);
    m_notifier->disconnect(this);
    delete m_notifier;
    m_notifier = nullptr;
}

void QSKQDirectoryWatcher::readEvents()
{
    // Everything waiting now, then one notification per folder that
    // changed, in the order their first change came.
    QStringList changed;
    QSet<QString> seen;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0) {
            // A signal interrupted the read before any data came; the queue still has to be
            // drained.
            if (errno == EINTR)
                continue;
            // EAGAIN is the normal end of the loop: the queue is empty. Other errors are logged,
            // and the folders collected so far are still announced.
            if (errno != EAGAIN) {
                QSXLog::log(m_environment, 200, "QSKQSocketCallback",
                            QStringLiteral("QSKQDirectoryWatcher could not pick up an event. Error %1")
                                .arg(errnoText(errno)));
            }
            break;
        }
        if (length == 0)
            break;
        // A record is a fixed header followed by len bytes of name. With a 16-byte header and len
        // 16, at moves from 0 to 32. It advances before the event is examined because several
        // branches below continue.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += ssize_t(sizeof(inotify_event)) + event.len;
            // Tested before the lookup because an overflow event carries the watch number -1,
            // which is not in the map.
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were dropped: any folder may have changed.
                for (const QString &path : std::as_const(m_watchedDirectories)) {
                    if (!seen.contains(path)) {
                        seen.insert(path);
                        changed.append(path);
                    }
                }
                continue;
            }
            // Events can still be queued for a watch that was already forgotten; they have no path
            // and are skipped.
            const auto found = m_pathOfWatch.constFind(event.wd);
            if (found == m_pathOfWatch.cend())
                continue;
            if (event.mask & IN_IGNORED) {
                // The folder went (or its watch was removed): forget it.
                const QString path = found.value();
                // The path was copied out beforehand because erasing invalidates the iterator.
                m_pathOfWatch.erase(found);
                // A folder that was moved away, recreated and watched again has two watch numbers
                // for one path. The path stays listed until the last of them is gone.
                if (!m_pathOfWatch.values().contains(path))
                    m_watchedDirectories.removeAll(path);
                continue;
            }
            // Creating 500 files in one folder and deleting one in another adds two entries to
            // changed, not 501.
            if ((event.mask & EntryChanges) && !seen.contains(found.value())) {
                seen.insert(found.value());
                changed.append(found.value());
            }
        }
    }
    // Posting waits until reading is over, so an observer that calls watchDirectory cannot alter
    // the map while an iterator into it is in use.
    for (const QString &path : std::as_const(changed))
        notifyActivityOnPath(path);
}

void QSKQDirectoryWatcher::notifyActivityOnPath(const QString &path)
{
    // Expanding first and abbreviating afterwards gives observers the same pair of paths whether
    // the folder was registered as "~/Sync" or "/home/u/Sync".
    const QString expanded = expandingTilde(path);
    m_environment.environment().notificationCenter().post(
        ObservedDirectoryActivityNotification, this,
        {{DirectoryKey, abbreviatedWithTilde(expanded)}, {ExpandedDirectoryKey, expanded}});
}

} // namespace lk
