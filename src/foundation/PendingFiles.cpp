/*
 * Keeps a small locked file for each temporary file being written, and uses the locks to find the
 * leftovers of dead processes. Record::begin() creates, locks and fills the record, and the open
 * descriptor holds the lock until end(). The system drops the lock when the process dies, so
 * sweep() needs no process ids: a lock it can take means that the writer is gone.
 */
#include "foundation/PendingFiles.h"

#include "foundation/Logging.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::PendingFiles {

namespace {

const QString RecordPrefix = QStringLiteral("pending-");

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal that interrupts the write before any byte is taken is no failure. A short write
        // goes round again: if 60 of 100 bytes were taken, the next call starts at byte 60 with 40
        // left.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString recordFolder(const Paths &paths)
{
    return QDir(paths.applicationSupportDirectory())
        .filePath(Paths::applicationName() + QStringLiteral("/PendingFiles"));
}

bool isTemporaryName(const QString &name)
{
    // ".a.zip.Ab3xYz" matches; "a.zip.Ab3xYz", without the leading dot, and ".a.zip", whose last
    // part is too short, do not.
    static const QRegularExpression form(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
    return form.match(name).hasMatch();
}

bool Record::begin(const Paths &paths, const QString &path)
{
    // One object holds one record, so an earlier one is dropped first.
    end();
    const QString folder = recordFolder(paths);
    if (!QDir().mkpath(QFileInfo(folder).path()) || !Paths::ensurePrivateDirectory(folder))
        return false;
    QByteArray name = QFile::encodeName(QDir(folder).filePath(RecordPrefix + QStringLiteral("XXXXXX")));
    // Close-on-exec matters for the lock: flock belongs to the open file, so a program started
    // with a copy of the descriptor would keep the record locked after this process ended.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The path is stored absolute, because sweep() may run with another working folder and refuses
    // relative paths.
    if (::flock(fd, LOCK_EX) != 0 || !writeAll(fd, QFile::encodeName(QFileInfo(path).absoluteFilePath()))) {
        ::unlink(name.constData());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_recordPath = QFile::decodeName(name);
    return true;
}

void Record::end()
{
    // The record is unlinked while still locked. Closed first, it could be locked by a sweep,
    // which would then delete the file it names.
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_recordPath).constData());
    ::close(m_fd);
    m_fd = -1;
    m_recordPath.clear();
}

int sweep(const Paths &paths)
{
    const QString folder = recordFolder(paths);
    const QStringList records =
        QDir(folder).entryList({RecordPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &record : records) {
        const QByteArray recordPath = QFile::encodeName(QDir(folder).filePath(record));
        // O_NONBLOCK keeps the open from hanging if the entry turns out to be a FIFO.
        const int fd = ::open(recordPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // its writer is still at work (or it is no record)
            continue;
        }
        QByteArray named(4096, '\0');
        const ssize_t n = ::read(fd, named.data(), size_t(named.size()));
        // A failed read counts as an empty record, which names nothing and is simply removed.
        named.resize(n > 0 ? n : 0);
        const QString path = QFile::decodeName(named);
        struct stat file;
        // A NUL inside would make the system calls act on a shorter path than the one checked.
        // lstat() looks at the entry itself, so a link fails the regular file test. The record is
        // removed below even if its file is already gone, for example renamed into place.
        if (!path.isEmpty() && !named.contains('\0') && QFileInfo(path).isAbsolute() &&
            isTemporaryName(QFileInfo(path).fileName()) && ::lstat(named.constData(), &file) == 0 &&
            S_ISREG(file.st_mode) && file.st_uid == ::geteuid()) {
            if (::unlink(named.constData()) == 0) {
                ++removed;
                qCInfo(lcFoundation).noquote() << "Removed" << path << "left by an interrupted export";
            }
        }
        ::unlink(recordPath.constData());
        ::close(fd);
    }
    return removed;
}

} // namespace lk::PendingFiles
