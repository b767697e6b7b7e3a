/*
 * Writes, reads and tests files by name inside one folder. Each public call checks the name, opens
 * the folder and then works relative to that descriptor, so renaming or replacing the folder
 * midway cannot send later steps elsewhere. Writing goes temporary file, flush, rename, with the
 * temporary removed when a step fails after its creation. Failures travel as errno up to the
 * public functions, which turn them into text through fail(). No state is shared between calls.
 */
#include "foundation/FolderFiles.h"

#include "foundation/FileDescriptor.h"
#include "foundation/Paths.h"
#include "foundation/UniqueId.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::FolderFiles {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Returns false in every case, so a bool function can report and leave in one statement; read()
// uses it for the text alone and returns nullopt itself. A null `error` drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString describe(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// The folder opened as a directory, for the *at() calls that keep every
// name inside it.
int openFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    int fd;
    do {
        // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the
        // descriptor out of programs started by exec.
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
    // remaining 6. Empty input skips the loop and succeeds, which leaves an empty file.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // errno still holds the cause here, and writeThrough() reads it.
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool write(const QString &folder, const QString &name, const QByteArray &bytes, QString *error)
{
    return writeThrough(folder, name, QStringLiteral(".") + UniqueId::processUniqueString() + QStringLiteral(".partial"),
                        bytes, error);
}

bool writeThrough(const QString &folder, const QString &name, const QString &temporaryName, const QByteArray &bytes,
                  QString *error)
{
    // Both names are checked before anything is opened, so a refused name leaves the disk
    // untouched.
    if (!isPlainPathComponent(name))
        return fail(error, QStringLiteral("Not a plain file name: \"%1\"").arg(name));
    if (!isPlainPathComponent(temporaryName))
        return fail(error, QStringLiteral("Not a plain file name: \"%1\"").arg(temporaryName));
    const FileDescriptor dir(openFolder(folder));
    if (!dir.isOpen())
        return fail(error, QStringLiteral("Cannot open the folder %1: %2").arg(folder, systemError(errno)));

    // Created exclusively: O_EXCL fails on anything already there, a link
    // included, instead of following it.
    const QByteArray temporary = QFile::encodeName(temporaryName);
    int fd;
    do {
        fd = ::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create a file in %1: %2").arg(folder, systemError(errno)));
    bool written;
    // Set inside the block below because closing the descriptor at its end may overwrite errno.
    int writeError = 0;
    {
        const FileDescriptor file(fd);
        // The flush comes before the rename; otherwise a crash could leave the final name on a
        // file whose contents never reached the disk.
        written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
        if (!written)
            writeError = errno;
    }
    // rename() replaces the entry under the name (a planted link too); it
    // never writes through it.
    if (written && ::renameat(dir.get(), temporary.constData(), dir.get(), QFile::encodeName(name).constData()) == 0)
        return true;
    // Saved before unlinkat(), which can change errno. After a failed write or flush the value is
    // already there.
    if (written)
        writeError = errno;
    ::unlinkat(dir.get(), temporary.constData(), 0);
    return fail(error, QStringLiteral("Cannot write %1: %2").arg(describe(folder, name), systemError(writeError)));
}

std::optional<QByteArray> read(const QString &folder, const QString &name, QString *error)
{
    if (!isPlainPathComponent(name)) {
        fail(error, QStringLiteral("Not a plain file name: \"%1\"").arg(name));
        return std::nullopt;
    }
    const FileDescriptor dir(openFolder(folder));
    if (!dir.isOpen()) {
        fail(error, QStringLiteral("Cannot open the folder %1: %2").arg(folder, systemError(errno)));
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO planted under the name must not hang the open; it
    // is refused below like any other file that is not regular.
    int fd;
    do {
        fd = ::openat(dir.get(), QFile::encodeName(name).constData(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Copied first, since building the message may change errno.
        const int code = errno;
        fail(error, code == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(describe(folder, name))
                                  : QStringLiteral("Cannot open %1: %2").arg(describe(folder, name), systemError(code)));
        return std::nullopt;
    }
    const FileDescriptor file(fd);
    struct stat status;
    // Checks the opened file, not the name, so what is judged is what gets read even if the name
    // is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fail(error, QStringLiteral("%1 is not a regular file").arg(describe(folder, name)));
        return std::nullopt;
    }
    QByteArray bytes;
    // Only a hint to spare reallocations; the loop runs to end of file whatever the size was.
    // 150000 bytes arrive, for instance, as 65536, 65536 and 18928, then 0 ends it.
    bytes.reserve(qsizetype(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(error, QStringLiteral("Cannot read %1: %2").arg(describe(folder, name), systemError(errno)));
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

bool isRegularFile(const QString &folder, const QString &name)
{
    if (!isPlainPathComponent(name))
        return false;
    const FileDescriptor dir(openFolder(folder));
    if (!dir.isOpen())
        return false;
    struct stat status;
    // AT_SYMLINK_NOFOLLOW describes a link itself, so a link fails S_ISREG. The answer holds for
    // this moment only; read() judges again.
    return ::fstatat(dir.get(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace lk::FolderFiles
