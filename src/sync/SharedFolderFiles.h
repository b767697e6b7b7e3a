#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFile;

namespace lk {

// What attributesOfItem() tells of a file system item (a link itself, not
// what it points to).
struct FileAttributes
{
    enum class Type
    {
        Regular,
        Directory,
        SymbolicLink,
        Other,
    };
    Type type = Type::Other;
    qint64 size = 0;
    // The modification time in nanoseconds since 1970-01-01 UTC, at the full
    // precision of the file system: change sets are ordered by it and whole
    // stores chosen by it, so it is kept whole, never rounded to a QDateTime.
    qint64 modificationTimeNs = 0;
    unsigned permissions = 0; // the mode's permission bits

    // The modification time to the millisecond, for display and logs.
    QDateTime modificationDate() const;
};

// The file work of the sync engine, without coordination (QSXCoordinatedFiles
// wraps each call in one). Errors are the file system's: domain
// "NSPOSIXErrorDomain", the errno as code, the path under "NSFilePath".
//
// Staged writes: every write, copy and move that puts something at a path
// first builds it under a hidden name (one beginning with ".") in the
// destination's folder, or in stagingDirectory when one is given (it must be
// on the same file system), and then renames it into place in one step. A
// process reading the destination meanwhile sees the old item or the new
// one, never a part; a listing that skips hidden names never sees the one
// being built; and a failure leaves the old item as it was and removes what
// it had built. Unless a write asks for Durability::Synced, nothing is
// flushed to the disk before the rename: the point is what other readers
// see, not surviving a power cut.
//
// Symbolic links inside a copied or moved folder are refused (EPERM), as
// are devices, pipes and sockets: a peer's link could otherwise point a
// later write at any file of this user. A link given as the source itself
// is followed.
//
// All members may be called from any thread.
class SharedFolderFiles
{
public:
    // Writes the destination's content into out (opened for writing on the
    // hidden file); answers false, ideally with an error, to abandon.
    using Writer = std::function<bool(QFile &out, Error *error)>;

    // The hidden name prefix of items being built.
    static const QString StagingPrefix; // ".lkstaging-"

    // How far a staged write goes before its rename. Visible: other readers
    // see the old content or the new, never a part. Synced: also the new
    // content reaches the disk first (fdatasync), so that after a crash or
    // a power cut the path holds the old content or the whole new one, on
    // any file system, never an empty or torn file; the folder itself is not
    // synced, so the rename may be lost and the old content come back. A
    // synced file is built unnamed where the file system allows (O_TMPFILE)
    // and named only once flushed, which makes the flush cheaper.
    enum class Durability
    {
        Visible,
        Synced,
    };

    // Builds the file with writer and renames it over destination (a file
    // or a folder there is replaced). New files get mode 0666 less the
    // umask.
    static bool writeStaged(const QString &destination, const Writer &writer, Error *error = nullptr,
                            const QString &stagingDirectory = {});
    static bool writeDataStaged(const QString &destination, const QByteArray &data, Error *error = nullptr,
                                const QString &stagingDirectory = {},
                                Durability durability = Durability::Visible);

    // Copies a file or a folder tree, with modes and modification times
    // (to the nanosecond), over destination.
    static bool copyStaged(const QString &source, const QString &destination, Error *error = nullptr,
                           const QString &stagingDirectory = {});

    // Moves source to destination, which must not exist (EEXIST). Within one
    // file system this is a rename; across file systems the item is copied
    // to a hidden name, renamed into place, and the source removed after.
    static bool moveStaged(const QString &source, const QString &destination, Error *error = nullptr,
                           const QString &stagingDirectory = {});

    // Removes a file, a link or a folder tree; a folder is first renamed to
    // a hidden name, so it disappears in one step. A missing item fails
    // (ENOENT).
    static bool removeItem(const QString &path, Error *error = nullptr);

    // Makes a folder. With intermediates, missing parents are made and an
    // existing folder is kept; without, an existing item fails (EEXIST).
    static bool createDirectory(const QString &path, bool withIntermediates, Error *error = nullptr);

    // The names in a folder, sorted by their bytes, so that every device
    // sees one order ("." and ".." left out, hidden names kept).
    static std::optional<QStringList> contentsOfDirectory(const QString &path, Error *error = nullptr);
    static std::optional<FileAttributes> attributesOfItem(const QString &path, Error *error = nullptr);
    static std::optional<QByteArray> readFile(const QString &path, Error *error = nullptr);

    // Sets the modification time to the nanosecond (utimensat), without
    // following a link.
    static bool setModificationTime(const QString &path, qint64 modificationTimeNs, Error *error = nullptr);

    // Names that do not begin with "." (files the system or a user leaves,
    // items being staged).
    static QStringList withoutHiddenNames(const QStringList &names);
};

} // namespace lk
