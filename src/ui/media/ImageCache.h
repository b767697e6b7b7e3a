#pragma once

// The images the windows draw in code ("NVBackgroundTexture",
// "SSSlideshowToolbarBackground" ...), each drawn once per run under its name
// and shared.
//
//     QPixmap kitImage(const QString &name)
//     {
//         return cachedImage(name, [&] { return drawKitImage(name); });
//     }
//
// One cache for the whole program: an image is a fixed picture of its name,
// the same in every environment, so sharing it across environments changes
// nothing a test could see. A name's drawing may answer a null pixmap (an
// unknown name), which is kept too. Names are distinct across the windows by
// their prefixes.
//
// Threads: main thread only (QPixmap).

#include <QPixmap>
#include <QString>

#include <functional>

namespace lk {

QPixmap cachedImage(const QString &name, const std::function<QPixmap()> &draw);

} // namespace lk
