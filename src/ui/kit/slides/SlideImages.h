#pragma once

// The pictures of a slide: the facets' own, read from their files at the
// size they are shown, and the slide page's badges (A to E, the movie
// badge) from the program's resources.
//
// Files are read through the image intake (foundation/ImageIntake.h):
// raster formats only, so a picture stored by an older version or from
// outside that is no raster picture (an SVG naming local files) is never
// drawn. Reading is bounded: a file whose full-size image would take more
// than AllocationLimitMB is refused (layout leaves it out) rather than
// decoded to be shrunk; a missing, truncated or non-image file gives
// nothing.
//
// Threads: any thread; nothing here touches a QPixmap.

#include <QImage>
#include <QSize>
#include <QString>

namespace lk::SlideImages {

constexpr int AllocationLimitMB = 128;

// The size the picture is shown at before any scaling (its orientation
// applied); invalid when it cannot or may not be read.
QSize pictureSize(const QString &path);
// The picture decoded at pixels (aspect kept, never above its own size);
// null when it cannot or may not be read.
QImage readPicture(const QString &path, const QSize &pixels);

// "A" to "E" for 0 to 4; null for any other index.
QImage choiceBadge(int index);
QImage movieBadge();

} // namespace lk::SlideImages
