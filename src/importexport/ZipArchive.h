#pragma once

// The zip container around a folder tree, as the program's archives use it:
//
//     Error error;
//     if (!ZipArchive::compressArchiveWithRootDirectory(work + "/Archive", destination, &error))
//         return fail(error);                       // the old destination is untouched
//     if (!ZipArchive::uncompressArchiveAtPath(source, freshFolder, &error))
//         return fail(error);                       // freshFolder is empty again
//
// Writing: one entry per folder and per file below the root, the root
// itself first, each named "/" + root name + "/" + relative path (folders
// end with "/"), deflated at the default level, names in UTF-8 with
// general-purpose flag bit 11 set, Unix modes in the external attributes,
// zip64 for a file from 4 GiB. The zip is written to a new file beside the
// destination and renamed over it only once it is complete, so a failed
// export (an unwritable folder, a full disk) leaves the old file as it was.
// Symbolic links and other special files below the root are left out.
//
// Reading: every entry name comes from outside, so each is checked before
// anything touches the disk (entryPathForName): one leading "/" is dropped,
// and what remains must be relative, made of plain components (no "..",
// no ".", no empty component, no NUL). Names are UTF-8 when they are valid
// UTF-8, otherwise code page 437. An entry whose Unix mode is a symbolic
// link, an encrypted entry or a name that lists a file twice refuses the
// whole archive. Files are created with O_EXCL | O_NOFOLLOW, mode 0600,
// folders 0700, always relative to a descriptor of their own parent, so
// nothing can be written through a link. Extraction stops at the limits
// (ZipLimits), at a size or CRC that does not match the entry's header
// (a size of 0xFFFFFFFF is read from the zip64 extra field, as zip64
// writers such as `zip -fz` leave it), and at the first read or write
// error; the folder is then emptied again.
// Errors are in LKErrorDomain, with a description naming the archive.
//
// Threads: every call uses its own zip reader or writer; safe from any
// thread.

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lk {

class Paths;

// What an extraction may write. Tests lower them to reach them cheaply.
struct ZipLimits
{
    // Bytes written in all, whatever the archive claims.
    qint64 totalBytes = qint64(16) << 30;
    // Past this many bytes written, the output may be at most maxRatio
    // times the archive's size (a small archive that inflates without end).
    qint64 ratioFreeBytes = qint64(16) << 20;
    double maxRatio = 100.0;
    // Entries in the central directory.
    qint64 entries = 100000;
};

namespace ZipArchive {

// Error codes in LKErrorDomain.
enum ErrorCode
{
    WriteError = 720,        // the zip could not be written (errno in the underlying error)
    NotAZipError = 721,      // not a zip file, or its directory is damaged
    DamagedEntryError = 722, // bad CRC, truncated data, size unlike its header, unknown method
    HostileEntryError = 723, // an entry name or mode that would leave the folder, a link, a duplicate
    LimitError = 724,        // past ZipLimits
    ExtractWriteError = 725, // a file or folder of the extraction could not be written
};

// Creates the zip at `zipPath` from the folder `root` (see above). False
// with `error` set when the zip could not be written; the file at zipPath
// is then left as it was. With `paths`, the temporary file beside zipPath
// is recorded while it is written (PendingFiles), so that the next start
// removes it should the process be killed meanwhile.
bool compressArchiveWithRootDirectory(const QString &root, const QString &zipPath, Error *error = nullptr,
                                      const Paths *paths = nullptr);

// Extracts every entry of the zip at `zipPath` below `directory`, which
// must exist and be empty. False with `error` set on any failure; whatever
// was extracted is removed again, so `directory` is empty afterwards.
bool uncompressArchiveAtPath(const QString &zipPath, const QString &directory, Error *error = nullptr,
                             const ZipLimits &limits = {});

// One entry of an extraction with a sink (below): its path's components,
// whether it is a folder, and for a file the sink asked to keep, its bytes
// (`kept`); every other file was written below the folder.
struct ZipEntry
{
    QStringList path;
    bool directory = false;
    bool kept = false;
    QByteArray bytes;
};
using ZipEntryFilter = std::function<bool(const QStringList &path, quint64 size)>;
using ZipEntrySink = std::function<void(ZipEntry &&entry)>;

// Extracts as above, except that a file `keep` chooses (by its path and the
// size its header declares) is read into memory and handed to `sink` with
// its bytes instead of being written, under the same names checks, limits
// and checksums; every other entry is handed to `sink` as well, without
// bytes, once written. Folders are made only where a written file needs
// them. For an archive whose many small files are only read once unpacked:
// they never touch the disk.
bool uncompressArchiveAtPath(const QString &zipPath, const QString &directory, Error *error,
                             const ZipLimits &limits, const ZipEntryFilter &keep, const ZipEntrySink &sink);

// The relative path an entry name stands for, as its components, with
// `isDirectory` set for a name ending in "/"; nullopt for a name that is not
// acceptable. `raw` is the name's bytes as stored.
std::optional<QStringList> entryPathForName(const QByteArray &raw, bool *isDirectory = nullptr);

// The name's text: UTF-8 when it is valid UTF-8, otherwise code page 437.
QString decodeEntryName(const QByteArray &raw);

} // namespace ZipArchive

} // namespace lk
