#pragma once

#include <QString>

namespace lk::cardstore {

// The media folders in the user's private temporary folder, by media type:
// "ORImagesFolder" (1), "ORAudioFolder" (2), "ORThumbnailsFolder" (3).
QString mediaFolderName(int mediaType);

// <temporaryDirectory>/<folder of the type>, created with missing parents;
// empty for a type without a folder, an empty temporary folder, or a folder
// that cannot be made.
QString folderPathForMediaType(const QString &temporaryDirectory, int mediaType);

} // namespace lk::cardstore
