#include "studyscreens/screen/SlideshowImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace lk {

namespace {

QPixmap texture()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator grain(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = int(grain.bounded(256));
            image.setPixelColor(x, y, QColor(v, v, v, 10));
        }
    return QPixmap::fromImage(image);
}

QPixmap toolbar()
{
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
    tab.addRoundedRect(QRectF(2, -8, 40, 42), 7, 7);
    painter.fillPath(tab, QColor(25, 25, 25, 200));
    QPen pen(grade == 1 ? QColor(90, 200, 90) : QColor(220, 70, 60), 4.5, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    if (grade == 1) {
        painter.drawPolyline(QPolygonF({QPointF(12, 17), QPointF(19, 25), QPointF(32, 8)}));
    } else if (grade == 2) {
        painter.drawLine(QPointF(14, 8), QPointF(30, 24));
        painter.drawLine(QPointF(30, 8), QPointF(14, 24));
    }
    return pixmap;
}

} // namespace

QPixmap slideshowImage(const QString &name)
{
    static QHash<QString, QPixmap> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return found.value();
    QPixmap made;
    if (name == QLatin1String("SSSlideshowBackgroundTexture"))
        made = texture();
    else if (name == QLatin1String("SSSlideshowToolbarBackground"))
        made = toolbar();
    else if (name == QLatin1String("SSCorrectionStatusRight"))
        made = badge(1);
    else if (name == QLatin1String("SSCorrectionStatusWrong"))
        made = badge(2);
    else if (name == QLatin1String("SSCorrectionStatusNone"))
        made = badge(0);
    cache.insert(name, made);
    return made;
}

} // namespace lk
