#pragma once

#include <QImage>

namespace lk {

// A copy of image (any format; the result is premultiplied ARGB) blurred by
// three box passes that together come close to a Gaussian of about
// radius / 2 standard deviation, which reaches out about radius pixels. A
// radius below 0.5 gives the image unchanged.
QImage blurredImage(const QImage &image, double radius);

} // namespace lk
