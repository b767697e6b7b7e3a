#pragma once

// The list mode's two marks, drawn in code once per run: "NTDue" (a due
// note's clock dot) and "NTFlag" (a flagged note's flag). An unknown name
// gives a null pixmap.
//
// Threads: main thread only (pixmaps).

#include <QPixmap>
#include <QString>

namespace lk {

QPixmap listImage(const QString &name);

} // namespace lk
