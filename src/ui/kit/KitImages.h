#pragma once

// The kit's own images, drawn in code: "NVBackgroundTexture" (the
// navigation pane's tiled texture), "TBBottomToolbarBackground" and
// "TBTopToolbarBackground" (the bars' stretched gradients) and
// "LKSplitViewDivider" (the split view's grip). Each is drawn once per run
// and shared.
//
//     background->setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
//
// An unknown name gives a null pixmap, which the views skip.

#include <QPixmap>
#include <QString>

namespace lk {

QPixmap kitImage(const QString &name);

} // namespace lk
