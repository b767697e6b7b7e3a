#pragma once

// The slideshow screen's images, drawn in code once per run:
// "SSSlideshowBackgroundTexture" (a fine tiled grain),
// "SSSlideshowToolbarBackground" (the bar's dark gradient),
// "SSCorrectionStatusRight", "SSCorrectionStatusWrong" and
// "SSCorrectionStatusNone" (the grade badge: a green tick, a red cross, an
// empty tab), "SSCorrectGradeBadge" and "SSIncorrectGradeBadge" (the
// navigator's grade marks) and "SSNoFacetImagePlaceholder" (the navigator's
// picture of a facet without one). An unknown name gives a null pixmap.

#include <QPixmap>
#include <QString>

namespace lk {

QPixmap slideshowImage(const QString &name);

} // namespace lk
