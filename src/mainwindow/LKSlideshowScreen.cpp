/*
 * Gives both interfaces' virtual destructors one home, outside the header.
 */
#include "mainwindow/LKSlideshowScreen.h"

namespace lk {

LKSlideshowScreenHost::~LKSlideshowScreenHost() = default;
LKSlideshowScreen::~LKSlideshowScreen() = default;

} // namespace lk
