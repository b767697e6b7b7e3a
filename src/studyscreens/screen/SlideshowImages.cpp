/*
 * Paints the slideshow's small pictures with QPainter and hands them out by name. slideshowImage
 * picks a drawing function for the name and passes it to the image cache, which supplies the
 * result. The texture, toolbar and correction tabs are drawn pixel for pixel, while the
 * navigator's marks and placeholder go through drawnAtTwiceTheSize, which lets their code work in
 * points.
 */
#include "studyscreens/screen/SlideshowImages.h"

#include "ui/media/ImageCache.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <functional>

namespace lk {

namespace {

QPixmap texture()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // The fixed seed makes the grain come out the same each time it is drawn.
    QRandomGenerator grain(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = int(grain.bounded(256));
            // An alpha of 10 out of 255 keeps the grain faint over whatever lies beneath it.
            image.setPixelColor(x, y, QColor(v, v, v, 10));
        }
    return QPixmap::fromImage(image);
}

QPixmap toolbar()
{
    // The gradient runs only from top to bottom, so the columns are alike and a narrow strip is
    // enough.
    QPixmap pixmap(8, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, 64);
    gradient.setColorAt(0, QColor(58, 58, 58, 235));
    gradient.setColorAt(1, QColor(22, 22, 22, 245));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(QColor(90, 90, 90));
    painter.drawLine(0, 0, 8, 0);
    return pixmap;
}

QPixmap badge(int grade)
{
    QPixmap pixmap(44, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tab;
    // The tab starts 8 pixels above the pixmap, so its upper rounded corners are cut off and it
    // seems to hang from the top edge. Its lower corners end at y = 34, inside the height of 36.
    tab.addRoundedRect(QRectF(2, -8, 40, 42), 7, 7);
    painter.fillPath(tab, QColor(25, 25, 25, 200));
    QPen pen(grade == 1 ? QColor(90, 200, 90) : QColor(220, 70, 60), 4.5, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    // Grade 0 matches neither branch and leaves the tab empty.
    if (grade == 1) {
        painter.drawPolyline(QPolygonF({QPointF(12, 17), QPointF(19, 25), QPointF(32, 8)}));
    } else if (grade == 2) {
        painter.drawLine(QPointF(14, 8), QPointF(30, 24));
        painter.drawLine(QPointF(30, 8), QPointF(14, 24));
    }
    return pixmap;
}

// A small picture drawn in points at twice its size, so it stays sharp on
// high-density screens.
QPixmap drawnAtTwiceTheSize(QSize points, const std::function<void(QPainter &)> &draw)
{
    constexpr double Ratio = 2;
    // A 16 x 16 point badge gets 32 x 32 pixels here.
    QImage image(int(points.width() * Ratio), int(points.height() * Ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Lets draw use point coordinates: (8, 8) lands on pixel (16, 16).
    painter.scale(Ratio, Ratio);
    draw(painter);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Without the ratio the pixmap would be laid out at its pixel size, twice as large as asked.
    pixmap.setDevicePixelRatio(Ratio);
    return pixmap;
}

// The navigator's grade mark: a filled disc with a white tick or cross.
QPixmap gradeBadge(bool correct)
{
    constexpr int Side = 16;
    return drawnAtTwiceTheSize(QSize(Side, Side), [correct](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(correct ? QColor(52, 168, 83) : QColor(214, 48, 49));
        // The half-point inset keeps the disc's smoothed edge inside the image.
        painter.drawEllipse(QRectF(0.5, 0.5, Side - 1, Side - 1));
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (correct) {
            painter.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5.5)}));
        } else {
            painter.drawLine(QPointF(5, 5), QPointF(11, 11));
            painter.drawLine(QPointF(11, 5), QPointF(5, 11));
        }
    });
}

// Stands for a facet without a picture in the navigator: a grey frame
// holding a hill and a sun, the usual sign of "a picture would go here".
QPixmap facetPlaceholder()
{
    constexpr int Width = 32;
    constexpr int Height = 24;
    return drawnAtTwiceTheSize(QSize(Width, Height), [](QPainter &painter) {
        // The pen is 1.5 wide and reaches 0.75 beyond this rectangle, so the inset of 1 keeps the
        // outline from being clipped.
        const QRectF frame(1, 1, Width - 2, Height - 2);
        painter.setPen(QPen(QColor(150, 150, 150), 1.5));
        painter.setBrush(QColor(235, 235, 235));
        painter.drawRoundedRect(frame, 3, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(170, 170, 170));
        QPainterPath hills;
        hills.moveTo(4, Height - 4);
        hills.lineTo(12, 11);
        hills.lineTo(17, 16);
        hills.lineTo(21, 13);
        hills.lineTo(Width - 4, Height - 4);
        hills.closeSubpath();
        painter.drawPath(hills);
        painter.drawEllipse(QPointF(22, 8), 2.5, 2.5);
    });
}

} // namespace

QPixmap slideshowImage(const QString &name)
{
    // The lambda holds name by reference, so it must run before this call returns and must not be
    // kept for later. Its stated return type is needed for the empty braces at the end to compile
    // as a null pixmap.
    return cachedImage(name, [&]() -> QPixmap {
        if (name == QLatin1String("SSSlideshowBackgroundTexture"))
            return texture();
        if (name == QLatin1String("SSSlideshowToolbarBackground"))
            return toolbar();
        if (name == QLatin1String("SSCorrectionStatusRight"))
            return badge(1);
        if (name == QLatin1String("SSCorrectionStatusWrong"))
            return badge(2);
        if (name == QLatin1String("SSCorrectionStatusNone"))
            return badge(0);
        if (name == QLatin1String("SSCorrectGradeBadge"))
            return gradeBadge(true);
        if (name == QLatin1String("SSIncorrectGradeBadge"))
            return gradeBadge(false);
        if (name == QLatin1String("SSNoFacetImagePlaceholder"))
            return facetPlaceholder();
        return {};
    });
}

} // namespace lk
