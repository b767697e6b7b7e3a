#pragma once

#include "notesbrowser/view/LKNoteCollectionView.h"

namespace lk {

// A grid shown off screen at a fixed 1000 x 800, without frame or scroll
// bar and with a fixed number of notes per row, so that tests can name the
// cards' places.
inline void showOffscreenGrid(LKNoteCollectionView &view)
{
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(1000, 800);
    view.show();
    view.setAutomaticallyAdjustNotesPerRow(false);
}

} // namespace lk
