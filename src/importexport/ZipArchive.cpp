/*
 * Packs a folder into a zip and unpacks a zip into an empty folder, with minizip handling the
 * format and descriptors opened here handling file access. Packing sends entries through ZipWriter
 * into a temporary file beside the destination, which is closed, synced and then renamed over it.
 * Unpacking runs Extraction, which walks the archive's directory, checks each entry's size, type
 * and name before making anything for it, then writes it below the work folder or hands it to the
 * caller's sink. Either direction stops at its first error, and a failed unpacking also empties
 * the work folder.
 */
#include "importexport/ZipArchive.h"

#include "foundation/FileDescriptor.h"
#include "foundation/FileModes.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/PendingFiles.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::ZipArchive {

namespace {

const QString ErrorDomain = QStringLiteral("LKErrorDomain");
// Bit 11 of an entry's general-purpose flags, which declares its name to be UTF-8. The writer sets
// it for each entry; the reader does not consult it and tries UTF-8 first anyway.
constexpr uLong Utf8NameFlag = 0x800;
constexpr uLong EncryptedFlag = 0x1;
// Goes in the high byte of "version made by", so that readers take the upper half of the external
// attributes as a Unix mode.
constexpr uLong UnixHost = 3;
// The largest 32-bit value. For the writer it is the file size from which zip64 is asked for; for
// the reader it marks a size stored in the extra field.
constexpr qint64 Zip64Threshold = qint64(0xFFFFFFFF);
constexpr size_t ChunkSize = 256 * 1024;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

Error posixError(int code)
{
    return Error::withDescription(QStringLiteral("NSPOSIXErrorDomain"), code, errnoText(code));
}

// A null `error` is allowed and drops the message. An `errnoCode` of 0 means there is no system
// error to attach.
void setError(Error *error, qint64 code, const QString &description, const QString &suggestion = {},
              int errnoCode = 0)
{
    if (!error)
        return;
    Error made = Error::withDescription(ErrorDomain, code, description, suggestion);
    if (errnoCode)
        made = made.withUnderlyingError(posixError(errnoCode));
    *error = made;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// minizip reads and writes through stdio; these hand it a duplicate of a
// descriptor we opened ourselves (O_EXCL for the new zip, O_NONBLOCK and a
// regular-file check for the zip to read), so it never opens a path itself.
voidpf ZCALLBACK openDescriptor(voidpf, const void *descriptor, int mode)
{
    // Closing the stream closes this duplicate, so the caller's descriptor stays open; the writer
    // still needs it for fsync after zipClose.
    const int copy = ::dup(*static_cast<const int *>(descriptor));
    if (copy < 0)
        return nullptr;
    // fdopen does not truncate with "wb", unlike fopen; the new zip is empty already because
    // mkostemp has just made it.
    const char *how = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? "wb" : "rb";
    FILE *file = ::fdopen(copy, how);
    // A failed fdopen leaves the duplicate open, so it has to be closed here or it would leak.
    if (!file)
        ::close(copy);
    return file;
}

zlib_filefunc64_def descriptorFunctions()
{
    zlib_filefunc64_def functions;
    // Takes over minizip's stdio callbacks with 64-bit offsets; only the open callback is
    // replaced, and the others work on the FILE it returns.
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openDescriptor;
    return functions;
}

// --- Writing -------------------------------------------------------------------------------

class ZipWriter
{
public:
    ZipWriter(zipFile zip, const QString &zipPath) : m_zip(zip), m_zipPath(zipPath) {}

    // Adds one entry, with its kind, date and zip64 choice taken from `st`. The name must be UTF-8
    // and, for a folder, end in a slash. After a false return `error` is set and the archive is
    // unusable, so the caller stops adding.
    bool addEntry(const QByteArray &name, const struct stat &st, const QString &source, Error *error)
    {
        const bool directory = S_ISDIR(st.st_mode);
        zip_fileinfo info;
        // A dosDate left at zero makes minizip use tmz_date, which stays zero as well if
        // localtime_r fails.
        std::memset(&info, 0, sizeof info);
        struct tm local;
        const time_t mtime = st.st_mtime;
        if (::localtime_r(&mtime, &local)) {
            info.tmz_date.tm_sec = uInt(local.tm_sec);
            info.tmz_date.tm_min = uInt(local.tm_min);
            info.tmz_date.tm_hour = uInt(local.tm_hour);
            info.tmz_date.tm_mday = uInt(local.tm_mday);
            info.tmz_date.tm_mon = uInt(local.tm_mon);
            // struct tm counts years from 1900, while minizip expects the full year: 124 becomes
            // 2024. Months count from 0 in both.
            info.tmz_date.tm_year = uInt(local.tm_year + 1900);
        }
        // The modes are fixed rather than copied from the source. The mode goes in the upper 16
        // bits and 0x10 is the DOS folder attribute: a file gets 0x81A40000, a folder 0x41ED0010.
        const uLong mode = directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        info.external_fa = (mode << 16) | (directory ? 0x10 : 0);
        // Has to be chosen before the data is written, because it decides how much room the local
        // header reserves for the sizes.
        const int zip64 = (!directory && qint64(st.st_size) >= Zip64Threshold) ? 1 : 0;
        // The low byte is the zip specification version times ten: 4.5 brought zip64, 2.0 covers
        // folders and deflate. With the host byte that makes 813 or 788.
        const uLong versionMadeBy = (UnixHost << 8) | (zip64 ? 45 : 20);
        // The negative window size asks zlib for raw deflate without its own header, which is what
        // zip entries hold. Folders have no data and are stored with method 0.
        int status = zipOpenNewFileInZip4_64(
            m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, directory ? 0 : Z_DEFLATED,
            directory ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
            versionMadeBy, Utf8NameFlag, zip64);
        if (status != ZIP_OK)
            return fail(error, errno);
        if (!directory) {
            // The path was examined with lstat earlier; O_NOFOLLOW makes the open fail if a link
            // has taken its place since, instead of archiving the link's target.
            FileDescriptor in(
                ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!in.isOpen()) {
                // Saved first, since closing the entry and building the message may change errno.
                const int code = errno;
                zipCloseFileInZip(m_zip);
                setError(
                    error, WriteError,
                    QObject::tr("\u201c%1\u201d could not be read into the archive.").arg(fileName(source)),
                    {}, code);
                return false;
            }
            // Reads to the end of the file and not to st_size, so a file that changes size
            // meanwhile is archived as it was read.
            std::vector<char> buffer(ChunkSize);
            for (;;) {
                const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
                if (n == 0)
                    break;
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    const int code = errno;
                    zipCloseFileInZip(m_zip);
                    setError(error, WriteError,
                             QObject::tr("\u201c%1\u201d could not be read into the archive.")
                                 .arg(fileName(source)),
                             {}, code);
                    return false;
                }
                if (zipWriteInFileInZip(m_zip, buffer.data(), unsigned(n)) != ZIP_OK)
                    return fail(error, errno);
            }
        }
        if (zipCloseFileInZip(m_zip) != ZIP_OK)
            return fail(error, errno);
        return true;
    }

    // Uses only the path, so it also works when zipOpen2_64 returned null, and it serves the steps
    // after the last entry. minizip can fail without setting errno; a code of 0 is therefore
    // reported as EIO.
    bool fail(Error *error, int code)
    {
        setError(error, WriteError,
                 QObject::tr("The archive \u201c%1\u201d could not be written.").arg(fileName(m_zipPath)),
                 QObject::tr("Check that the folder is writable and the disk has room, then try again."),
                 code ? code : EIO);
        return false;
    }

private:
    // Not owned: compressArchiveWithRootDirectory opens the handle and closes it with zipClose.
    zipFile m_zip;
    QString m_zipPath;
};

bool lstatPath(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

} // namespace

// Returns true only once the finished zip has its final name; on failure an existing file at
// `zipPath` is left as it was. With null `paths` the temporary file is not recorded as pending.
bool compressArchiveWithRootDirectory(const QString &root, const QString &zipPath, Error *error,
                                      const Paths *paths)
{
    // The last part of the path becomes the top folder in the archive. It is empty when `root`
    // ends in a slash, so such a path is refused like a missing folder; so is a link to a folder,
    // because lstat does not follow it.
    const QString rootName = QFileInfo(root).fileName();
    struct stat rootStat;
    if (rootName.isEmpty() || !lstatPath(root, &rootStat) || !S_ISDIR(rootStat.st_mode)) {
        setError(error, WriteError,
                 QObject::tr("The archive \u201c%1\u201d could not be written.").arg(fileName(zipPath)),
                 QObject::tr("The folder to archive is missing."), ENOENT);
        return false;
    }

    // The new zip goes beside the destination, under a name of its own made
    // exclusively, and replaces the destination only once it is complete.
    const QFileInfo destination(zipPath);
    // Being in the same folder keeps the later rename within one file system. mkostemp replaces
    // the six X in place, so afterwards `temporary` holds the real name.
    QByteArray temporary = QFile::encodeName(destination.absolutePath() + QStringLiteral("/.") +
                                             destination.fileName() + QStringLiteral(".XXXXXX"));
    // Declared first so that it goes last: the temporary file is removed
    // (or renamed) while its record still names it.
    PendingFiles::Record record;
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isOpen()) {
        const int code = errno;
        setError(error, WriteError,
                 QObject::tr("The archive \u201c%1\u201d could not be written.").arg(destination.fileName()),
                 QObject::tr("Check that the folder is writable and the disk has room, then try again."),
                 code);
        return false;
    }
    FileModes::applyUserFileMode(fd.get());
    // Removes the temporary file on each early return below; `keep` is set only after the rename,
    // when that name no longer exists.
    struct Unlinker
    {
        QByteArray path;
        bool keep = false;
        ~Unlinker()
        {
            if (!keep)
                ::unlink(path.constData());
        }
    } unlinker{temporary};
    if (paths && !record.begin(*paths, QFile::decodeName(temporary)))
        qCWarning(lcImportExport).noquote() << "Cannot record" << QFile::decodeName(temporary)
                                            << "as pending; a killed export would leave it behind";

    zlib_filefunc64_def functions = descriptorFunctions();
    // minizip passes its path argument through to openDescriptor untouched, so the address of this
    // int stands in for a path and must stay valid during the open call.
    const int descriptor = fd.get();
    zipFile zip = zipOpen2_64(&descriptor, APPEND_STATUS_CREATE, nullptr, &functions);
    ZipWriter writer(zip, zipPath);
    if (!zip)
        return writer.fail(error, errno);

    // The root goes in first as a folder entry, such as "/Case/". The leading slash is removed
    // again by entryPathForName on reading.
    bool ok =
        writer.addEntry((QLatin1Char('/') + rootName + QLatin1Char('/')).toUtf8(), rootStat, root, error);
    const QDir rootDir(root);
    // Hidden and System bring in dot files. Without FollowSymlinks the iterator does not descend
    // into linked folders, so nothing outside `root` is reached through a link.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (!lstatPath(path, &st) || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue; // gone meanwhile, or a link or special file: never archived
        // With root "/tmp/Case", the file "/tmp/Case/Media/a.png" is named "/Case/Media/a.png" and
        // its folder "/Case/Media/"; the final slash is what marks a folder for the reader.
        QString name = QLatin1Char('/') + rootName + QLatin1Char('/') + rootDir.relativeFilePath(path);
        if (S_ISDIR(st.st_mode))
            name += QLatin1Char('/');
        ok = writer.addEntry(name.toUtf8(), st, path, error);
    }
    // Runs after a failed entry too, since it frees the handle and the duplicate descriptor. It
    // writes the central directory and flushes stdio's buffer, so it must come before fsync. Its
    // status counts only if no earlier error is already set.
    const int closeStatus = zipClose(zip, nullptr);
    if (ok && closeStatus != ZIP_OK)
        ok = writer.fail(error, errno);
    // Puts the data on disk before the rename, so that a crash does not leave the final name on an
    // incomplete file.
    if (ok && ::fsync(fd.get()) != 0)
        ok = writer.fail(error, errno);
    if (!ok)
        return false;
    if (::rename(temporary.constData(), QFile::encodeName(destination.absoluteFilePath()).constData()) != 0)
        return writer.fail(error, errno);
    unlinker.keep = true;
    return true;
}

// --- Names ---------------------------------------------------------------------------------

QString decodeEntryName(const QByteArray &raw)
{
    // Stateless makes a sequence cut off at the end of the name an error instead of input still
    // awaited. ConvertInitialBom keeps a leading byte order mark as a character, so the name is
    // not silently shortened.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    // One character for each byte from 0x80 to 0xFF, indexed by the byte minus 0x80; used when the
    // name is not valid UTF-8.
    static const char16_t upperHalf[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
        0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    // Drops what the failed UTF-8 attempt produced; the whole name is decoded again, one character
    // per byte.
    text.clear();
    text.reserve(raw.size());
    for (const char c : raw) {
        // char may be signed; without the cast a high byte would be negative and give a wrong
        // index. Byte 0x82 becomes index 2, which is U+00E9.
        const auto byte = static_cast<unsigned char>(c);
        text.append(byte < 0x80 ? QChar(byte) : QChar(upperHalf[byte - 0x80]));
    }
    return text;
}

// Splits an entry name into the components to create below the work folder, or returns nullopt for
// a name to refuse. One leading slash is dropped and one trailing slash means a folder:
// "/Case/Media/" gives "Case", "Media". `isDirectory` may be null and is written only on success.
std::optional<QStringList> entryPathForName(const QByteArray &raw, bool *isDirectory)
{
    QString name = decodeEntryName(raw);
    // System calls take names as C strings, which end at the first zero: a name with one inside
    // would create a different file from the one checked.
    if (name.contains(QChar(0)))
        return std::nullopt;
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    const bool directory = name.endsWith(QLatin1Char('/'));
    if (directory)
        name.chop(1);
    // Names such as "/" have nothing left at this point. A doubled slash elsewhere leaves an empty
    // component, which isPlainPathComponent judges below.
    if (name.isEmpty())
        return std::nullopt;
    const QStringList components = name.split(QLatin1Char('/'));
    for (const QString &component : components) {
        if (!isPlainPathComponent(component))
            return std::nullopt;
    }
    if (isDirectory)
        *isDirectory = directory;
    return components;
}

// --- Reading -------------------------------------------------------------------------------

namespace {

// The entry's uncompressed size. The directory's 32-bit field holds
// 0xFFFFFFFF when the real size is in the zip64 extended-information extra
// field (id 0x0001), whose first eight bytes are then that size; minizip
// does not always read it. Nullopt when the field is missing or short.
std::optional<quint64> uncompressedSize(const unz_file_info64 &info, QByteArrayView extra)
{
    if (info.uncompressed_size != quint64(Zip64Threshold))
        return quint64(info.uncompressed_size);
    // Reads a little-endian number, as zip stores them: the bytes 34 12 give 0x1234.
    const auto le = [&](qsizetype at, int bytes) {
        quint64 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | quint8(extra.at(at + i));
        return value;
    };
    // Each extra field is a 2-byte id, a 2-byte length and that many bytes of data; a field with 5
    // bytes moves `at` on by 9. A length running past the end stops the search, and the size then
    // counts as missing.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint64 id = le(at, 2);
        const qsizetype length = qsizetype(le(at + 2, 2));
        if (at + 4 + length > extra.size())
            break;
        if (id == 0x0001)
            return length >= 8 ? std::optional<quint64>(le(at + 4, 8)) : std::nullopt;
        at += 4 + length;
    }
    return std::nullopt;
}

// One pass over one archive: construct, call setSink if wanted, then run once. The byte count and
// the remembered names build up across entries, so the limits apply to the archive as a whole. The
// zip handle and the folder descriptor belong to the caller and must outlive it.
class Extraction
{
public:
    Extraction(unzFile zip, int directoryFd, const QString &zipPath, qint64 archiveSize,
               const ZipLimits &limits)
        : m_zip(zip), m_directoryFd(directoryFd), m_zipPath(zipPath), m_archiveSize(archiveSize),
          m_limits(limits)
    {
    }

    // Keeps pointers, not copies, so both must live until run returns. They must be set together:
    // later code tests only m_sink before it calls the filter.
    void setSink(const ZipEntryFilter *keep, const ZipEntrySink *sink)
    {
        m_keep = keep;
        m_sink = sink;
    }

    bool run(Error *error)
    {
        unz_global_info64 global;
        if (unzGetGlobalInfo64(m_zip, &global) != UNZ_OK)
            return notAZip(error);
        // Refuses an excessive count before anything is unpacked. The loop counts for itself too,
        // so the limit does not depend on the number the archive declares.
        if (qint64(global.number_entry) > m_limits.entries)
            return tooMany(error);
        qint64 count = 0;
        int status = unzGoToFirstFile(m_zip);
        for (; status == UNZ_OK; status = unzGoToNextFile(m_zip)) {
            if (++count > m_limits.entries)
                return tooMany(error);
            if (!extractCurrent(error))
                return false;
        }
        // The loop ends on any status but UNZ_OK; only the regular end of the list means that each
        // entry was seen.
        if (status != UNZ_END_OF_LIST_OF_FILE)
            return damaged(error, QObject::tr("Its list of contents is damaged."));
        return true;
    }

private:
    // Checks the current entry, then sends it to the sink or to disk. Size, link, name, encryption
    // and, with a sink, duplicates are settled before a folder or file is made for it.
    bool extractCurrent(Error *error)
    {
        unz_file_info64 info;
        // Name and extra field lengths are 16-bit in a zip, at most 65535 bytes, so these buffers
        // hold either one whole, with room for the name's final zero.
        std::vector<char> nameBuffer(65536);
        std::vector<char> extraBuffer(65536);
        if (unzGetCurrentFileInfo64(m_zip, &info, nameBuffer.data(), uLong(nameBuffer.size()),
                                    extraBuffer.data(), uLong(extraBuffer.size()), nullptr, 0) != UNZ_OK)
            return damaged(error, QObject::tr("Its list of contents is damaged."));
        // Built from the stated length, not up to the first zero, so a zero inside the name
        // survives for entryPathForName to refuse.
        const QByteArray raw(nameBuffer.data(),
                             qsizetype(std::min<uLong>(info.size_filename, nameBuffer.size() - 1)));
        const QString shown = decodeEntryName(raw).left(200);
        const std::optional<quint64> size = uncompressedSize(
            info, QByteArrayView(extraBuffer.data(),
                                 qsizetype(std::min<uLong>(info.size_file_extra, extraBuffer.size()))));
        if (!size)
            return damaged(error, QObject::tr("The size of \u201c%1\u201d is missing.").arg(shown));

        // The upper half of the attributes is a Unix mode. A link with mode 0xA1FF masks to
        // 0xA000, which is S_IFLNK.
        const uLong unixMode = info.external_fa >> 16;
        if ((unixMode & S_IFMT) == S_IFLNK)
            return hostile(error, QObject::tr("It contains a symbolic link, \u201c%1\u201d.").arg(shown));
        bool directory = false;
        const std::optional<QStringList> path = entryPathForName(raw, &directory);
        if (!path)
            return hostile(error,
                           QObject::tr("It contains an entry named \u201c%1\u201d, which would be written "
                                       "outside the folder it is unpacked into.")
                               .arg(shown));
        if (info.flag & EncryptedFlag)
            return damaged(error, QObject::tr("The entry \u201c%1\u201d is encrypted.").arg(shown));
        // With a sink, every file's name is remembered: one kept in memory
        // cannot be refused as a duplicate by the disk.
        if (m_sink && !directory) {
            // Made from the cleaned components, so "/a/b" and "a/b" count as the same file.
            const QString key = path->join(QLatin1Char('/'));
            if (m_kept.contains(key))
                return hostile(error, QObject::tr("It lists \u201c%1\u201d twice.").arg(shown));
            m_kept.insert(key);
        }
        // With a sink, folder entries are only reported, not created. Files the filter accepts
        // stay in memory; the others go to disk below, and openFolders makes their parent folders.
        if (m_sink && (directory || (*m_keep)(*path, *size)))
            return keepCurrent(*path, directory, *size, info.crc, shown, error);

        // The folders stay open until the file below them is written.
        std::vector<std::unique_ptr<FileDescriptor>> folders;
        // A file's last component is its own name and is left out: "Case/Media/a.png" opens two
        // folders. Archives that do not list their folders therefore work too.
        if (!openFolders(*path, directory ? path->size() : path->size() - 1, shown, &folders, error))
            return false;
        if (directory)
            return true;
        return writeCurrent(folders.empty() ? m_directoryFd : folders.back()->get(), *path, *size, info.crc,
                            shown, error);
    }

    // Opens (making them as needed) the first `count` folders of the path,
    // each relative to the one before, never following a link.
    bool openFolders(const QStringList &path, qsizetype count, const QString &shown,
                     std::vector<std::unique_ptr<FileDescriptor>> *folders, Error *error)
    {
        int parent = m_directoryFd;
        for (qsizetype i = 0; i < count; ++i) {
            const QByteArray component = QFile::encodeName(path.at(i));
            // EEXIST is normal, since an earlier entry may have made the folder. Whether the
            // existing thing really is a folder shows in the openat that follows.
            if (::mkdirat(parent, component.constData(), 0700) != 0 && errno != EEXIST)
                return writeFailed(error, shown, errno);
            auto next = std::make_unique<FileDescriptor>(
                ::openat(parent, component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next->isOpen()) {
                if (errno == ENOTDIR || errno == ELOOP)
                    return hostile(error,
                                   QObject::tr("The entry \u201c%1\u201d lies below a file.").arg(shown));
                return writeFailed(error, shown, errno);
            }
            // `parent` is a bare number; it stays open because its owner moves into `folders`,
            // which the caller holds until the file is written.
            parent = next->get();
            folders->push_back(std::move(next));
        }
        return true;
    }

    // Writes the current entry as a new file in the folder `parent`.
    bool writeCurrent(int parent, const QStringList &path, quint64 size, uLong crc, const QString &shown,
                      Error *error)
    {
        const QByteArray leaf = QFile::encodeName(path.last());
        // O_EXCL makes a second entry of the same name fail with EEXIST, which is how duplicates
        // are found without a sink. The mode is always 0600; the archive's own mode is not
        // applied.
        FileDescriptor out(
            ::openat(parent, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isOpen()) {
            if (errno == EEXIST)
                return hostile(error, QObject::tr("It lists \u201c%1\u201d twice.").arg(shown));
            return writeFailed(error, shown, errno);
        }
        const bool read = readCurrent(size, crc, shown, error, [&](const char *bytes, int n) {
            // write may take fewer bytes than it was given, so it repeats from where it stopped
            // until the chunk is done.
            for (int done = 0; done < n;) {
                const ssize_t w = ::write(out.get(), bytes + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                done += int(w);
            }
            return 0;
        });
        if (!read)
            return false;
        // The sink also hears of files written to disk, with `kept` false and no bytes, and only
        // after size and checksum have passed.
        if (m_sink)
            (*m_sink)(ZipEntry{path, false, false, {}});
        return true;
    }

    // An entry handed to the sink instead of written: a folder as it is, a
    // file read into memory under the same limits and checks as a written
    // one.
    bool keepCurrent(const QStringList &path, bool directory, quint64 size, uLong expectedCrc,
                     const QString &shown, Error *error)
    {
        ZipEntry entry{path, directory, false, {}};
        if (directory) {
            (*m_sink)(std::move(entry));
            return true;
        }
        const bool read = readCurrent(size, expectedCrc, shown, error, [&](const char *bytes, int n) {
            // Grows with the data really read; the size the archive claims is not used to reserve
            // memory.
            entry.bytes.append(bytes, n);
            return 0;
        });
        if (!read)
            return false;
        // Set after readCurrent has succeeded, so the sink does not get a partial or damaged file.
        entry.kept = true;
        (*m_sink)(std::move(entry));
        return true;
    }

    // Reads the open entry in chunks, handing each to `consume` (which
    // answers 0, or the errno of a failed write), under the archive's limits;
    // the entry must be as long as the archive says and pass its checksum.
    // Checked here as well: minizip checks the CRC only when the size it took
    // from the directory matched, which a zip64 size does not.
    bool readCurrent(quint64 size, uLong expectedCrc, const QString &shown, Error *error,
                     const std::function<int(const char *, int)> &consume)
    {
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            return damaged(error, QObject::tr("The entry \u201c%1\u201d cannot be read.").arg(shown));
        std::vector<char> buffer(ChunkSize);
        quint64 entryBytes = 0;
        uLong crc = ::crc32(0, nullptr, 0);
        for (;;) {
            const int n = unzReadCurrentFile(m_zip, buffer.data(), unsigned(buffer.size()));
            if (n == 0)
                break;
            if (n < 0) {
                unzCloseCurrentFile(m_zip);
                return damaged(error, QObject::tr("The entry \u201c%1\u201d is damaged.").arg(shown));
            }
            entryBytes += quint64(n);
            // Counted before the checks and before `consume`, so a chunk that breaks a limit is
            // not passed on. An entry declared as 10 bytes that yields 4096 stops at its first
            // chunk.
            m_written += n;
            crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer.data()), uInt(n));
            if (entryBytes > size) {
                unzCloseCurrentFile(m_zip);
                return damaged(
                    error,
                    QObject::tr("The entry \u201c%1\u201d is longer than the archive says.").arg(shown));
            }
            if (overLimits()) {
                unzCloseCurrentFile(m_zip);
                return limitReached(error);
            }
            if (const int code = consume(buffer.data(), n); code != 0) {
                unzCloseCurrentFile(m_zip);
                return writeFailed(error, shown, code);
            }
        }
        // The result is held back so that a short entry is reported as short, and not as a
        // checksum failure.
        const int closed = unzCloseCurrentFile(m_zip);
        if (entryBytes != size)
            return damaged(
                error, QObject::tr("The entry \u201c%1\u201d is shorter than the archive says.").arg(shown));
        if (closed == UNZ_CRCERROR || crc != expectedCrc)
            return damaged(error, QObject::tr("The entry \u201c%1\u201d fails its checksum.").arg(shown));
        if (closed != UNZ_OK)
            return damaged(error, QObject::tr("The entry \u201c%1\u201d is damaged.").arg(shown));
        return true;
    }

    // The total limit applies at once, the ratio only above ratioFreeBytes, so that small archives
    // which compress well still pass. With 1000 free bytes, a ratio of 100 and a 50-byte archive,
    // 900 bytes pass but 5001 exceed the 5000 allowed. The product is taken in double, where it
    // cannot overflow an integer.
    bool overLimits() const
    {
        return m_written > m_limits.totalBytes ||
               (m_written > m_limits.ratioFreeBytes &&
                double(m_written) > m_limits.maxRatio * double(m_archiveSize));
    }
    bool limitReached(Error *error)
    {
        setError(
            error, LimitError,
            QObject::tr("\u201c%1\u201d could not be unpacked: it unpacks to far more data than it holds.")
                .arg(fileName(m_zipPath)),
            QObject::tr("The archive may be damaged or made to fill the disk. Nothing was imported."));
        return false;
    }

    // This and the helpers below set the error and return false, so a caller can fail in one
    // return statement.
    bool notAZip(Error *error)
    {
        setError(
            error, NotAZipError,
            QObject::tr("\u201c%1\u201d could not be unpacked: it is not a zip archive, or it is damaged.")
                .arg(fileName(m_zipPath)),
            QObject::tr("Check the file and try again."));
        return false;
    }
    bool tooMany(Error *error)
    {
        setError(error, LimitError,
                 QObject::tr("\u201c%1\u201d could not be unpacked: it holds too many files.")
                     .arg(fileName(m_zipPath)),
                 QObject::tr("Nothing was imported."));
        return false;
    }
    bool damaged(Error *error, const QString &why)
    {
        setError(error, DamagedEntryError,
                 QObject::tr("\u201c%1\u201d could not be unpacked. %2").arg(fileName(m_zipPath), why),
                 QObject::tr("The archive is damaged. Nothing was imported."));
        return false;
    }
    bool hostile(Error *error, const QString &why)
    {
        setError(error, HostileEntryError,
                 QObject::tr("\u201c%1\u201d was refused. %2").arg(fileName(m_zipPath), why),
                 QObject::tr("The archive is damaged or was made to harm. Nothing was imported."));
        return false;
    }
    bool writeFailed(Error *error, const QString &entry, int code)
    {
        setError(error, ExtractWriteError,
                 QObject::tr("\u201c%1\u201d could not be unpacked: \u201c%2\u201d could not be written.")
                     .arg(fileName(m_zipPath), entry),
                 QObject::tr("Check that the disk has room, then try again."), code);
        return false;
    }

    unzFile m_zip;
    int m_directoryFd;
    QString m_zipPath;
    qint64 m_archiveSize;
    ZipLimits m_limits;
    // Bytes unpacked so far over all entries, whether written to disk or kept in memory.
    qint64 m_written = 0;
    const ZipEntryFilter *m_keep = nullptr;
    const ZipEntrySink *m_sink = nullptr;
    // Files seen so far, filled only when there is a sink; it includes those written to disk.
    QSet<QString> m_kept;
};

// Empties the folder but leaves the folder itself. isDir() follows links, so the isSymLink() test
// makes a link to a folder be removed as a link, with its target untouched.
void removeContents(const QString &directory)
{
    QDir dir(directory);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace

bool uncompressArchiveAtPath(const QString &zipPath, const QString &directory, Error *error,
                             const ZipLimits &limits)
{
    // An empty filter and sink mean that each entry is written to disk.
    return uncompressArchiveAtPath(zipPath, directory, error, limits, {}, {});
}

bool uncompressArchiveAtPath(const QString &zipPath, const QString &directory, Error *error,
                             const ZipLimits &limits, const ZipEntryFilter &keep, const ZipEntrySink &sink)
{
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO. fstat then examines the
    // descriptor that will be read, so the check and the reading concern the same file.
    FileDescriptor fd(::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno has a meaning here only if the open failed; something that is not a regular file
        // is reported without a system error.
        const int code = fd.isOpen() ? 0 : errno;
        setError(error, NotAZipError,
                 QObject::tr("\u201c%1\u201d could not be opened.").arg(fileName(zipPath)),
                 QObject::tr("Check that the file exists and is a zip archive."), code);
        return false;
    }
    // The folder must be empty: files already there would be taken for duplicates, and
    // removeContents would delete them after a failure. This return therefore comes before any
    // clean-up.
    FileDescriptor folder(
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen() ||
        !QDir(directory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        setError(
            error, ExtractWriteError,
            QObject::tr("\u201c%1\u201d could not be unpacked: its work folder is not a new, empty folder.")
                .arg(fileName(zipPath)),
            {}, folder.isOpen() ? EEXIST : errno);
        return false;
    }

    zlib_filefunc64_def functions = descriptorFunctions();
    const int descriptor = fd.get();
    unzFile zip = unzOpen2_64(&descriptor, &functions);
    bool ok = false;
    if (!zip) {
        setError(
            error, NotAZipError,
            QObject::tr("\u201c%1\u201d could not be unpacked: it is not a zip archive, or it is damaged.")
                .arg(fileName(zipPath)),
            QObject::tr("Check the file and try again."));
    } else {
        Extraction extraction(zip, folder.get(), zipPath, qint64(st.st_size), limits);
        // Both or neither: a filter without a sink, or the reverse, is ignored and each entry goes
        // to disk.
        if (keep && sink)
            extraction.setSink(&keep, &sink);
        ok = extraction.run(error);
        unzClose(zip);
    }
    // Removes what was unpacked before the error. Entries already handed to the sink are not taken
    // back, so a caller has to discard them when the result is false.
    if (!ok) {
        qCWarning(lcImportExport).noquote()
            << "Unpacking" << zipPath << "stopped:" << (error ? error->localizedDescription() : QString());
        removeContents(directory);
    }
    return ok;
}

} // namespace lk::ZipArchive
