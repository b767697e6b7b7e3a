/*
 * Maps a media type to its folder name and creates that folder below a given temporary directory.
 */
#include "cardstore/model/ORMediaFolders.h"

#include "foundation/Logging.h"

#include <QDir>

namespace lk::cardstore {

QString mediaFolderName(int mediaType)
{
    switch (mediaType) {
    case 1:
        return QStringLiteral("ORImagesFolder");
    case 2:
        return QStringLiteral("ORAudioFolder");
    case 3:
        return QStringLiteral("ORThumbnailsFolder");
    // Type 0, text, ends up here, as text has no file to keep.
    default:
        return {};
    }
}

QString folderPathForMediaType(const QString &temporaryDirectory, int mediaType)
{
    const QString name = mediaFolderName(mediaType);
    if (name.isEmpty() || temporaryDirectory.isEmpty())
        return {};
    const QString path = QDir(temporaryDirectory).filePath(name);
    // mkpath also succeeds when the folder already exists, so repeated calls are fine.
    if (!QDir().mkpath(path)) {
        qCWarning(lcCardStore) << "cannot make the media folder" << path;
        return {};
    }
    return path;
}

} // namespace lk::cardstore
