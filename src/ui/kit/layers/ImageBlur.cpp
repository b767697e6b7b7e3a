/*
 * Blurs a picture by sliding an averaging window along the rows and then the columns, three times
 * over, on packed 32-bit premultiplied pixels.
 */
#include "ui/kit/layers/ImageBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lk {

namespace {

// One box pass along rows (vertical when transposed is set) of half-width h.
void boxPass(QImage &image, int h, bool vertical)
{
    const int w = image.width(), ht = image.height();
    const int lines = vertical ? w : ht;
    const int length = vertical ? ht : w;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    // The line is copied because the results overwrite it in place while the window still has to
    // subtract old values up to h pixels back.
    std::vector<quint32> line(static_cast<size_t>(length));
    const int window = 2 * h + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> quint32 & {
            return vertical ? bits[qsizetype(i) * stride + l] : bits[qsizetype(l) * stride + i];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        // One running sum for each byte of the pixel. Pixels past the ends add nothing while the
        // divisor stays the full window, so edges fade: with h = 1 the row 0, 255, 0 becomes 85,
        // 85, 85.
        int sum[4] = {0, 0, 0, 0};
        auto addPixel = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const quint32 p = line[size_t(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((p >> (8 * c)) & 0xff);
        };
        for (int i = -h; i <= h; ++i)
            addPixel(i, 1);
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(std::clamp((sum[c] + window / 2) / window, 0, 255)) << (8 * c);
            at(i) = out;
            addPixel(i - h, -1);
            addPixel(i + h + 1, 1);
        }
    }
}

} // namespace

QImage blurredImage(const QImage &image, double radius)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Written as a negation so that a NaN radius returns here as well.
    if (!(radius >= 0.5) || out.isNull())
        return out;
    // Radius 10 gives h = 5, a window of 11 pixels and a reach of 15 pixels after three passes.
    const int h = std::max(1, int(std::lround(radius / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(out, h, false);
        boxPass(out, h, true);
    }
    return out;
}

} // namespace lk
