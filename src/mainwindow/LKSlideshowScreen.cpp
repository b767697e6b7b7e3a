#include "mainwindow/LKSlideshowScreen.h"

namespace lk {

LKSlideshowScreen::~LKSlideshowScreen() = default;

LKSlideshowPlaceholder::LKSlideshowPlaceholder(QObject *parent)
    : LKPlaceholderViewController(tr("The slideshow screen"), parent)
{
}

void LKSlideshowPlaceholder::beginStandardSlideshow(int kind)
{
    m_requestedKind = kind;
    setMessage(tr("A slideshow cannot start: the slideshow screen is not built yet."));
}

} // namespace lk
