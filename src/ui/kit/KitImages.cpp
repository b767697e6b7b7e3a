/*
 * Paints the kit's small pixmaps in code and hands them out through cachedImage() under their
 * names. kitImage() supplies draw() as the maker, and draw() compares the whole name, case
 * included, to choose a painter.
 */
#include "ui/kit/KitImages.h"

#include "ui/media/ImageCache.h"

#include <QLinearGradient>
#include <QPainter>

namespace lk {

namespace {

QPixmap texture()
{
    QPixmap pixmap(8, 8);
    pixmap.fill(QColor(0xd8, 0xdb, 0xe0));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xcf, 0xd2, 0xd8));
    painter.drawPoint(1, 2);
    painter.drawPoint(5, 6);
    painter.setPen(QColor(0xe2, 0xe4, 0xe8));
    painter.drawPoint(6, 1);
    painter.drawPoint(2, 5);
    return pixmap;
}

QPixmap bar(const QColor &top, const QColor &bottom, bool lineOnTop)
{
    QPixmap pixmap(3, 24);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, 24);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(QColor(0x8e, 0x92, 0x99));
    // The 24 rows run from 0 to 23, so the line lies on the first or the last one, and x from 0 to
    // 2 spans the full width.
    painter.drawLine(0, lineOnTop ? 0 : 23, 2, lineOnTop ? 0 : 23);
    return pixmap;
}

QPixmap divider()
{
    QPixmap pixmap(9, 9);
    // A new pixmap has undefined content, so the area round the dot has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x80, 0x84, 0x8a));
    // 2.5 plus half of 4 is 4.5, the centre of the 9 by 9 pixmap.
    painter.drawEllipse(QRectF(2.5, 2.5, 4, 4));
    return pixmap;
}

QPixmap draw(const QString &name)
{
    if (name == QLatin1String("NVBackgroundTexture"))
        return texture();
    if (name == QLatin1String("TBBottomToolbarBackground"))
        return bar(QColor(0xe9, 0xeb, 0xee), QColor(0xc9, 0xcc, 0xd1), true);
    if (name == QLatin1String("TBTopToolbarBackground"))
        return bar(QColor(0xf0, 0xf1, 0xf3), QColor(0xd2, 0xd5, 0xda), false);
    if (name == QLatin1String("LKSplitViewDivider"))
        return divider();
    return {};
}

} // namespace

QPixmap kitImage(const QString &name)
{
    return cachedImage(name, [&] { return draw(name); });
}

} // namespace lk
