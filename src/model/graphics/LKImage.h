#pragma once

#include <QImage>
#include <QList>
#include <QRectF>

#include <mutex>

class QPainter;

namespace lk {

// A stretchable image: its corners keep their size while one column (at x =
// leftCapWidth) and one row (just below the top cap) stretch to fill the
// rectangle it is drawn into. Made by
// StretchableImageExtensions::stretchableImageWithLeftCapWidth.
//
// The nine slices are made on the first drawing, on whichever thread draws
// first (QImage painting needs no GUI thread), and kept for the life of the
// image; drawing is safe from several threads at once.
class LKImage
{
public:
    LKImage(const QImage &image, double leftCapWidth, double topCapHeight);

    LKImage(const LKImage &) = delete;
    LKImage &operator=(const LKImage &) = delete;

    const QImage &image() const { return m_image; }
    double leftCapWidth() const { return m_leftCapWidth; }
    double topCapHeight() const { return m_topCapHeight; }

    // A new image of `rect`'s size (image coordinates, y downwards) holding
    // that part of the receiver; blank when a side is not greater than 0.
    QImage sliceFromRect(const QRectF &rect) const;

    // The nine slices: top-left, top edge, top-right, left edge, centre,
    // right edge, bottom-left, bottom edge, bottom-right. Made once.
    const QList<QImage> &imageSlices() const;

    // The rectangles of the nine slices in the receiver, in the order of
    // imageSlices().
    QList<QRectF> sliceRects() const;

    // Draws the nine slices filling `rect`: corners at their own size,
    // edges and centre stretched.
    void drawInRect(QPainter &painter, const QRectF &rect) const;

private:
    void createImageSlices() const;

    QImage m_image;
    double m_leftCapWidth;
    double m_topCapHeight;
    mutable std::once_flag m_slicesOnce;
    mutable QList<QImage> m_cachedSliceImages;
};

} // namespace lk
