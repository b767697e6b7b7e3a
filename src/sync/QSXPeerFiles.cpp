#include "sync/QSXPeerFiles.h"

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
    if (!boundedSize(path, error))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QSXUtilities::fileSystemError(EIO, path);
        return std::nullopt;
    }
    // Read at most one byte past the bound: a file that grew since the
    // check is refused as well.
    QByteArray data = file.read(MaximumSize + 1);
    if (data.size() > MaximumSize) {
        if (error)
            *error = tooLarge(path, data.size());
        return std::nullopt;
    }
    return data;
}

std::optional<QByteArray> readBounded(QSXCoordinatedFiles &files, const QString &path, Error *error)
{
    const std::optional<FileAttributes> attributes = files.attributesOfItem(path, error);
    if (!attributes)
        return std::nullopt;
    if (attributes->size > MaximumSize) {
        if (error)
            *error = tooLarge(path, attributes->size);
        return std::nullopt;
    }
    std::optional<QByteArray> data = files.dataWithContentsOfFile(path, error);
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
