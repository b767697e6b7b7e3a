/*
 * Reads files of the shared folder under the limit MaximumSize and turns a larger one into an
 * EFBIG error that carries the path and both sizes. One readBounded() reads the path directly, the
 * other goes through QSXCoordinatedFiles, and propertyListBounded() parses what the latter
 * returns. Failures come back as an empty result, with the reason in the error if the caller
 * passed one.
 */
#include "sync/QSXPeerFiles.h"

#include "foundation/BoundedFile.h"
#include "foundation/PropertyList.h"
#include "sync/QSXCoordinatedFiles.h"
#include "sync/core/QSXUtilities.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace lk::QSXPeerFiles {

namespace {
Error tooLarge(const QString &path, qint64 size)
{
    return Error(
        QSXUtilities::PosixErrorDomain, EFBIG,
        {{Error::LocalizedDescriptionKey,
          QStringLiteral("The file \u201c%1\u201d from the shared folder is %2 bytes long, more than the "
                         "%3 bytes a file of this kind may have.")
              .arg(path)
              .arg(size)
              .arg(MaximumSize)},
         {QSXUtilities::FilePathKey, path}});
}
} // namespace

std::optional<qint64> boundedSize(const QString &path, Error *error)
{
    struct stat info
    {
    };
    // stat() follows symbolic links, so the size is that of the target.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (error)
            *error = QSXUtilities::fileSystemError(errno, path);
        return std::nullopt;
    }
    if (info.st_size > MaximumSize) {
        if (error)
            *error = tooLarge(path, qint64(info.st_size));
        return std::nullopt;
    }
    return qint64(info.st_size);
}

std::optional<QByteArray> readBounded(const QString &path, Error *error)
{
    // The limit is handed to the read itself, so no separate size check comes first.
    BoundedFileRead read = readBoundedFile(path, MaximumSize);
    switch (read.status) {
    case BoundedFileRead::Status::Read:
        // A member is not moved implicitly on return; without the move the bytes would go through
        // a copy.
        return std::move(read.data);
    case BoundedFileRead::Status::TooLarge:
        if (error)
            *error = tooLarge(path, read.size);
        return std::nullopt;
    case BoundedFileRead::Status::Failed:
        break;
    }
    if (error)
        *error = QSXUtilities::fileSystemError(read.error, path);
    return std::nullopt;
}

std::optional<QByteArray> readBounded(QSXCoordinatedFiles &files, const QString &path, Error *error)
{
    const std::optional<FileAttributes> attributes = files.attributesOfItem(path, error);
    if (!attributes)
        return std::nullopt;
    // Turns an oversized file away before its content is loaded; exactly MaximumSize still passes.
    if (attributes->size > MaximumSize) {
        if (error)
            *error = tooLarge(path, attributes->size);
        return std::nullopt;
    }
    std::optional<QByteArray> data = files.dataWithContentsOfFile(path, error);
    // The file may have grown between the attribute lookup and the read, so the bytes received are
    // measured again.
    if (data && data->size() > MaximumSize) {
        if (error)
            *error = tooLarge(path, data->size());
        return std::nullopt;
    }
    return data;
}

QVariant propertyListBounded(QSXCoordinatedFiles &files, const QString &path, Error *error)
{
    const std::optional<QByteArray> data = readBounded(files, path, error);
    if (!data)
        return {};
    return PropertyList::fromData(*data, error);
}

} // namespace lk::QSXPeerFiles
