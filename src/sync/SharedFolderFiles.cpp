/*
 * Puts files and folder trees into place for readers that may look at any moment, and turns errno
 * failures into Error values. The staged writes share one path: hiddenPathIn picks a hidden name,
 * the content is built there, and replaceWithStaged or, for moves, renameNoReplace gives it its
 * final name. That order matters, because a rename before the content is complete would show
 * readers a part. The helpers of the unnamed namespace work on encoded byte paths and mostly
 * answer 0 or an errno, which the public methods pass to fail. No state is kept between calls.
 */
#include "sync/SharedFolderFiles.h"

#include "foundation/FileDescriptor.h"
#include "foundation/UniqueId.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

// The leading dot matters: withoutHiddenNames drops names by it, so items still being built stay
// out of such listings.
const QString SharedFolderFiles::StagingPrefix = QStringLiteral(".lkstaging-");

QDateTime FileAttributes::modificationDate() const
{
    // Whole division cuts off the part below a millisecond: 1700000000123456789 ns becomes
    // 1700000000123 ms. Two files that differ only below that get equal dates, so compare
    // modificationTimeNs instead.
    return QDateTime::fromMSecsSinceEpoch(modificationTimeNs / 1000000, Qt::UTC);
}

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Always answers false, so a caller can record the error and leave in one statement. A null error
// is allowed and just drops the details.
bool fail(Error *error, int code, const QString &path)
{
    if (error)
        *error = QSXUtilities::fileSystemError(code, path);
    return false;
}

QString folderOf(const QString &path)
{
    // Cleaning first removes a trailing slash, which would otherwise make the item its own folder:
    // "a/b/" gives "a", not "a/b". A bare "name" gives "." and "/name" gives "/".
    const QString clean = QDir::cleanPath(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

QString hiddenPathIn(const QString &folder)
{
    return folder + QLatin1Char('/') + SharedFolderFiles::StagingPrefix + UniqueId::processUniqueString();
}

// Removes a file, link or folder tree without following links. Answers 0 or
// the errno of the first failure (the walk goes on past it).
int removeTree(const QByteArray &path)
{
    struct stat info
    {
    };
    // lstat, not stat: a link to a folder must be unlinked as a link. Following it would empty a
    // folder outside the tree.
    if (::lstat(path.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.constData()) == 0 ? 0 : errno;
    int failure = 0;
    if (DIR *dir = ::opendir(path.constData())) {
        // The names are gathered and the folder closed before descending, so the walk neither
        // holds one open folder per level nor deletes entries from a folder it is still reading.
        std::vector<QByteArray> children;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                children.push_back(path + '/' + name);
        }
        ::closedir(dir);
        for (const QByteArray &child : children)
            if (const int e = removeTree(child); e && !failure)
                failure = e;
    } else {
        failure = errno;
    }
    // When a child could not be removed, rmdir fails too, with ENOTEMPTY. Keeping the earlier
    // errno reports the cause rather than this consequence.
    if (::rmdir(path.constData()) != 0 && !failure)
        failure = errno;
    return failure;
}

// The first failure of a copy and the side it happened on: path lies under the source or under the
// destination, and callers use that to choose which path to report.
struct CopyFailure
{
    int code = 0;
    QByteArray path;
};

// Copies source (a file, or a folder tree) to destination, which must not
// exist. The top source is followed when it is a link; links inside a tree
// are refused.
bool copyNode(const QByteArray &source, const QByteArray &destination, bool top, CopyFailure *failure)
{
    // Records the failure and answers false. What was copied so far stays at the destination, so
    // the caller has to remove it.
    auto failed = [&](int code, const QByteArray &path) {
        failure->code = code;
        failure->path = path;
        return false;
    };
    struct stat info
    {
    };
    if ((top ? ::stat(source.constData(), &info) : ::lstat(source.constData(), &info)) != 0)
        return failed(errno, source);
    if (S_ISREG(info.st_mode)) {
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return failed(errno, source);
        // O_EXCL refuses to write into anything already at the destination, a link included.
        const int out =
            ::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
        if (out < 0) {
            // Saved before close, which may overwrite errno.
            const int e = errno;
            ::close(in);
            return failed(e, destination);
        }
        int e = copyBytes(in, out);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        // The times are set after the bytes, since writing would move the modification time again.
        if (!e && ::futimens(out, times) != 0)
            e = errno;
        ::close(in);
        // A file system may report a failed write only at close, so its result counts unless an
        // earlier error is already held.
        if (::close(out) != 0 && !e)
            e = errno;
        return e ? failed(e, destination) : true;
    }
    if (S_ISDIR(info.st_mode)) {
        // Mode 0700 for now, so that this process can add the children whatever mode the source
        // folder has.
        if (::mkdir(destination.constData(), 0700) != 0)
            return failed(errno, destination);
        DIR *dir = ::opendir(source.constData());
        if (!dir)
            return failed(errno, source);
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        for (const QByteArray &name : names)
            if (!copyNode(source + '/' + name, destination + '/' + name, false, failure))
                return false;
        // The mode and time go on last: adding the children changes the
        // time, and a read-only mode would keep them out.
        if (::chmod(destination.constData(), info.st_mode & 07777) != 0)
            return failed(errno, destination);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        if (::utimensat(AT_FDCWD, destination.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno, destination);
        return true;
    }
    // Links get here only when lstat was used, that is for items inside a tree or a call with top
    // false. Devices, pipes and sockets get EOPNOTSUPP.
    return failed(S_ISLNK(info.st_mode) ? EPERM : EOPNOTSUPP, source);
}

// Writes all of data to fd: 0 or the errno of the failure.
int writeAll(int fd, const QByteArray &data)
{
    // write may take less than it was given: of 10 bytes it may accept 6, then done is 6 and the
    // next call offers the remaining 4. A signal (EINTR) repeats the call from the same place.
    // Empty data makes no call and answers 0.
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += n;
    }
    return 0;
}

// Flushes the file's content to the disk, repeating when a signal interrupts. Answers 0 or the
// errno.
int syncData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Builds a synced file as an unnamed file of the folder (O_TMPFILE), flushes
// it and only then links it under the hidden name staged. The flush of a file
// no folder names yet commits no change of the folder with it, which makes
// it markedly cheaper than the flush of a file made under a name, and a crash
// before the link leaves nothing behind. Answers 0, the errno of a failure to
// write or flush, or -1 when the file system cannot make or link unnamed
// files (the caller then builds the file under its hidden name).
int buildSyncedUnnamed(const QByteArray &folder, const QByteArray &staged, const QByteArray &data)
{
    const FileDescriptor file(::open(folder.constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    // Whatever the reason, a failed open answers -1 and not its errno. If the folder itself is at
    // fault, the caller's open under the hidden name fails as well and reports it.
    if (!file.isOpen())
        return -1;
    if (const int e = writeAll(file.get(), data))
        return e;
    if (const int e = syncData(file.get()))
        return e;
    // The unnamed file has no path of its own, so linkat reaches it through its /proc/self/fd
    // entry. AT_SYMLINK_FOLLOW is needed to link the file behind that entry instead of the entry
    // itself.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(file.get());
    if (::linkat(AT_FDCWD, link.constData(), AT_FDCWD, staged.constData(), AT_SYMLINK_FOLLOW) != 0)
        return -1;
    return 0;
}

// Renames the built item over destination: a file replaces a file in one
// rename; anything else meets a folder or a file of the other kind, which
// are swapped in one exchange and the old one then removed. Answers 0 or
// the errno; on failure the staged item is removed and destination kept.
int replaceWithStaged(const QByteArray &staged, const QByteArray &destination)
{
    if (::rename(staged.constData(), destination.constData()) == 0)
        return 0;
    int e = errno;
    // The kinds that a plain rename refuses: EISDIR for a file over a folder, ENOTDIR for a folder
    // over a file, ENOTEMPTY or EEXIST for a folder over one with content. An empty folder is
    // replaced by the first rename already. Other errors, such as EXDEV or EACCES, go straight to
    // the cleanup.
    if (e == EISDIR || e == ENOTDIR || e == ENOTEMPTY || e == EEXIST) {
        if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, destination.constData(), RENAME_EXCHANGE) == 0) {
            removeTree(staged); // the old item, now under the hidden name
            return 0;
        }
        e = errno;
        if (e == EINVAL || e == ENOSYS) {
            // A file system without exchange: the old item goes first.
            if (const int removed = removeTree(destination))
                e = removed;
            else if (::rename(staged.constData(), destination.constData()) == 0)
                return 0;
            else
                e = errno;
        }
    }
    removeTree(staged);
    return e;
}

// Renames without replacing: EEXIST when destination exists.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean that the file system or kernel lacks RENAME_NOREPLACE, and only then
    // is the check made by hand below. Every other errno is the answer, including EXDEV, which
    // moveStaged waits for.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat info
    {
    };
    // lstat makes a link count as existing even when its target is gone.
    if (::lstat(to.constData(), &info) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Makes path and its missing parents, parents first, by calling itself on the part before the last
// slash. With only "a" present, "a/b/c" goes down to "a", then makes "a/b" and "a/b/c". Answers 0
// or the errno, ENOTDIR when something other than a folder is in the way.
int makeDirectories(const QByteArray &path)
{
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const int slash = path.lastIndexOf('/');
    if (slash > 0)
        if (const int failure = makeDirectories(path.left(slash)))
            return failure;
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    // Another process may have made the folder since the stat above. That is success here, as long
    // as it is a folder.
    if (errno == EEXIST && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    return errno;
}

} // namespace

bool SharedFolderFiles::writeStaged(const QString &destination, const Writer &writer, Error *error,
                                    const QString &stagingDirectory)
{
    // A stagingDirectory on another file system would make the final rename fail with EXDEV, which
    // replaceWithStaged does not bridge by copying.
    const QString staged = hiddenPathIn(stagingDirectory.isEmpty() ? folderOf(destination) : stagingDirectory);
    const QByteArray stagedNative = native(staged);
    const int fd = ::open(stagedNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, errno, staged);
    bool written = false;
    Error writerError;
    {
        QFile out;
        // AutoCloseHandle passes the descriptor to the QFile, which closes it. Only when this open
        // fails does the descriptor have to be closed here.
        if (out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            written = writer(out, &writerError);
            // QFile buffers, so a full disk may show only at the flush. It has to come before the
            // rename, while the item can still be abandoned with the destination untouched.
            if (written && !out.flush()) {
                written = false;
                writerError = QSXUtilities::fileSystemError(errno ? errno : EIO, staged);
            }
            if (written && out.error() != QFileDevice::NoError) {
                written = false;
                writerError = QSXUtilities::fileSystemError(EIO, staged);
            }
            out.close();
        } else {
            ::close(fd);
            writerError = QSXUtilities::fileSystemError(EIO, staged);
        }
    }
    if (!written) {
        removeTree(stagedNative);
        // A writer may answer false without setting an error. EIO on the destination then stands
        // in, so that the caller still receives one.
        if (error)
            *error = writerError ? writerError : QSXUtilities::fileSystemError(EIO, destination);
        return false;
    }
    if (const int e = replaceWithStaged(stagedNative, native(destination)))
        return fail(error, e, destination);
    return true;
}

bool SharedFolderFiles::writeDataStaged(const QString &destination, const QByteArray &data, Error *error,
                                        const QString &stagingDirectory, Durability durability)
{
    const QString folder = stagingDirectory.isEmpty() ? folderOf(destination) : stagingDirectory;
    const QString staged = hiddenPathIn(folder);
    const QByteArray stagedNative = native(staged);
    if (durability == Durability::Synced) {
        const int e = buildSyncedUnnamed(native(folder), stagedNative, data);
        // A positive errno is a real write or flush failure and ends the call. With -1 the file is
        // built again below, under the same hidden name.
        if (e > 0)
            return fail(error, e, destination);
        if (e == 0) {
            if (const int replaced = replaceWithStaged(stagedNative, native(destination)))
                return fail(error, replaced, destination);
            return true;
        }
    }
    const int fd = ::open(stagedNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, errno, staged);
    int e = writeAll(fd, data);
    // The flush must come before the rename: in the other order a crash could leave the new name
    // on content that never reached the disk.
    if (!e && durability == Durability::Synced)
        e = syncData(fd);
    if (::close(fd) != 0 && !e)
        e = errno;
    if (e) {
        removeTree(stagedNative);
        return fail(error, e, destination);
    }
    if ((e = replaceWithStaged(stagedNative, native(destination))))
        return fail(error, e, destination);
    return true;
}

bool SharedFolderFiles::copyStaged(const QString &source, const QString &destination, Error *error,
                                   const QString &stagingDirectory)
{
    const QByteArray staged =
        native(hiddenPathIn(stagingDirectory.isEmpty() ? folderOf(destination) : stagingDirectory));
    CopyFailure failure;
    // top is true, so a source that is a link is copied as what it points to.
    if (!copyNode(native(source), staged, true, &failure)) {
        removeTree(staged);
        // A failure inside the hidden copy is reported on the destination.
        const QString where = failure.path.startsWith(staged) ? destination : QFile::decodeName(failure.path);
        return fail(error, failure.code, where);
    }
    if (const int e = replaceWithStaged(staged, native(destination)))
        return fail(error, e, destination);
    return true;
}

bool SharedFolderFiles::moveStaged(const QString &source, const QString &destination, Error *error,
                                   const QString &stagingDirectory)
{
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    struct stat info
    {
    };
    // Checked first so that a missing source is reported on the source path. After the rename, an
    // ENOENT could also come from the destination's folder.
    if (::lstat(from.constData(), &info) != 0)
        return fail(error, errno, source);
    const int e = renameNoReplace(from, to);
    if (e != EXDEV)
        return e ? fail(error, e, e == EEXIST ? destination : source) : true;

    // Another file system: build a copy beside the destination, put it in
    // place, and only then let go of the source.
    const QByteArray staged =
        native(hiddenPathIn(stagingDirectory.isEmpty() ? folderOf(destination) : stagingDirectory));
    CopyFailure failure;
    // top is false, so a source that is itself a link is refused with EPERM in this copying
    // branch.
    if (!copyNode(from, staged, false, &failure)) {
        removeTree(staged);
        const QString where = failure.path.startsWith(staged) ? destination : QFile::decodeName(failure.path);
        return fail(error, failure.code, where);
    }
    // Without replacing again, since something may have appeared at the destination during the
    // copy. In that case the copy is dropped and the source is left as it was.
    if (const int placed = renameNoReplace(staged, to)) {
        removeTree(staged);
        return fail(error, placed, destination);
    }
    if (const int removed = removeTree(from))
        return fail(error, removed, source); // the copy is in place, the source could not all go
    return true;
}

bool SharedFolderFiles::removeItem(const QString &path, Error *error)
{
    const QByteArray target = native(path);
    struct stat info
    {
    };
    if (::lstat(target.constData(), &info) != 0)
        return fail(error, errno, path);
    if (S_ISDIR(info.st_mode)) {
        const QByteArray aside = native(hiddenPathIn(folderOf(path)));
        // Success is decided by this rename: the folder's name is gone at once, and the result of
        // clearing the hidden folder is not reported. If the rename fails, the tree is removed in
        // place below and its first error is returned.
        if (::rename(target.constData(), aside.constData()) == 0) {
            removeTree(aside);
            return true;
        }
    }
    if (const int e = removeTree(target))
        return fail(error, e, path);
    return true;
}

bool SharedFolderFiles::createDirectory(const QString &path, bool withIntermediates, Error *error)
{
    // cleanPath drops doubled and trailing slashes, so makeDirectories does not meet an empty last
    // name when it splits at a slash.
    const QByteArray target = native(QDir::cleanPath(path));
    if (withIntermediates) {
        if (const int e = makeDirectories(target))
            return fail(error, e, path);
        return true;
    }
    if (::mkdir(target.constData(), 0777) != 0)
        return fail(error, errno, path);
    return true;
}

std::optional<QStringList> SharedFolderFiles::contentsOfDirectory(const QString &path, Error *error)
{
    DIR *dir = ::opendir(native(path).constData());
    if (!dir) {
        fail(error, errno, path);
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    // readdir answers null both at the end and on failure, and only errno tells them apart. It is
    // cleared before the loop and read before closedir can change it, so a listing cut short fails
    // instead of passing for a complete one.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int e = errno;
    ::closedir(dir);
    if (e) {
        fail(error, e, path);
        return std::nullopt;
    }
    // Sorted while still bytes, before decoding, so no locale plays a part: "B" (0x42) comes
    // before "a" (0x61).
    std::sort(names.begin(), names.end());
    QStringList result;
    result.reserve(qsizetype(names.size()));
    for (const QByteArray &name : names)
        result << QFile::decodeName(name);
    return result;
}

std::optional<FileAttributes> SharedFolderFiles::attributesOfItem(const QString &path, Error *error)
{
    struct stat info
    {
    };
    // lstat describes a link itself, so a link shows as SymbolicLink with its own size and time,
    // even when its target is missing.
    if (::lstat(native(path).constData(), &info) != 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    FileAttributes attributes;
    attributes.type = S_ISREG(info.st_mode)   ? FileAttributes::Type::Regular
                      : S_ISDIR(info.st_mode) ? FileAttributes::Type::Directory
                      : S_ISLNK(info.st_mode) ? FileAttributes::Type::SymbolicLink
                                              : FileAttributes::Type::Other;
    attributes.size = qint64(info.st_size);
    // Seconds are widened to 64 bits before multiplying: 5 s and 7 ns give 5000000007, already too
    // large for 32 bits.
    attributes.modificationTimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    attributes.permissions = info.st_mode & 07777;
    return attributes;
}

std::optional<QByteArray> SharedFolderFiles::readFile(const QString &path, Error *error)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    QByteArray data;
    struct stat info
    {
    };
    // Opening a folder for reading succeeds on Linux, so it is turned away here with EISDIR before
    // any read.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail(error, EISDIR, path);
        return std::nullopt;
    }
    // The size only saves reallocations. The loop reads until read answers 0, so a file that grows
    // meanwhile, or one that reports size 0, is still read to its end. An empty file gives an
    // empty value, not nullopt.
    if (info.st_size > 0)
        data.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            fail(error, e, path);
            return std::nullopt;
        }
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

bool SharedFolderFiles::setModificationTime(const QString &path, qint64 modificationTimeNs, Error *error)
{
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(modificationTimeNs / 1000000000);
    times[1].tv_nsec = long(modificationTimeNs % 1000000000);
    // Division rounds toward zero, so times before 1970 leave a negative remainder, while
    // utimensat takes only 0 to 999999999. For -1 ns the parts are 0 s and -1 ns, which become -1
    // s and 999999999 ns.
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        --times[1].tv_sec;
    }
    if (::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error, errno, path);
    return true;
}

// Keeps the order of names, so a sorted listing from contentsOfDirectory stays sorted.
QStringList SharedFolderFiles::withoutHiddenNames(const QStringList &names)
{
    QStringList visible;
    for (const QString &name : names)
        if (!name.startsWith(QLatin1Char('.')))
            visible << name;
    return visible;
}

} // namespace lk
