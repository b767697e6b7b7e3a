// Placeholders until the screen grab and the camera still arrive: the
// image segments already call them.

#include "editor/LKFacetsCollectionViewItem.h"

namespace lk {

void LKFacetsCollectionViewItem::beginScreenGrab() {}

void LKFacetsCollectionViewItem::beginStillImageCaptureSession() {}

} // namespace lk
