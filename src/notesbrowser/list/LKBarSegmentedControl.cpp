/*
 * Draws a row of three image segments and turns left clicks into a selection and a signal.
 * Painting and hit testing both take their positions from segmentX, so the pictures and the
 * clickable areas stay aligned. The image name carries symbol and pressed state together, and the
 * drawing code reads both back out of that name.
 */
#include "notesbrowser/list/LKBarSegmentedControl.h"

#include "ui/media/ImageCache.h"

#include <QMouseEvent>
#include <QPainter>

namespace lk {

LKBarSegmentedControl::LKBarSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("viewModeControl"));
    setFixedSize(sizeHint());
    setToolTip(tr("Stacked, spread or list"));
}

QSize LKBarSegmentedControl::sizeHint() const
{
    // The last segment has no gap after it: 2 * (30 + 3) + 30 gives a width of 96.
    return QSize(segmentX(SegmentCount - 1) + SegmentWidth, SegmentHeight);
}

void LKBarSegmentedControl::setSelectedSegment(int segment)
{
    // Out-of-range and unchanged values are dropped without a repaint. The signal is not emitted
    // here, so setting the mode from code does not come back as a click.
    if (segment < 0 || segment >= SegmentCount || segment == m_selected)
        return;
    m_selected = segment;
    update();
}

QString LKBarSegmentedControl::imageName(int segment, bool pressed)
{
    QString name = segment == 0                  ? QStringLiteral("LKStackedSegment")
                   : segment == SegmentCount - 1 ? QStringLiteral("LKListSegment")
                                                 : QStringLiteral("LK2DGriDSegment");
    if (pressed)
        name += QStringLiteral("Pressed");
    return name;
}

QPixmap LKBarSegmentedControl::segmentImage(const QString &name)
{
    // The name must determine the whole picture, because it is all that drawSegment receives.
    return cachedImage(name, [&] { return drawSegment(name); });
}

QPixmap LKBarSegmentedControl::drawSegment(const QString &name)
{
    const bool pressed = name.endsWith(QStringLiteral("Pressed"));
    QPixmap pixmap(SegmentWidth, SegmentHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(30, 30, 30));
    painter.setBrush(pressed ? QColor(70, 70, 70) : QColor(150, 150, 150));
    // The half-unit offset puts the one-unit outline on whole pixels, and the reduced size keeps
    // it inside the pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, SegmentWidth - 1, SegmentHeight - 1), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed ? QColor(240, 240, 240) : QColor(40, 40, 40));
    if (name.startsWith(QStringLiteral("LKStackedSegment"))) {
        // Three cards, one behind the other.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(pressed ? QColor(240, 240, 240) : QColor(40, 40, 40), 1.2));
        for (int i = 2; i >= 0; --i)
            painter.drawRect(QRectF(9 + i * 2.5, 5 + i * -1.5 + 3, 9, 10));
    } else if (name.startsWith(QStringLiteral("LK2DGriDSegment"))) {
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
                painter.drawRect(QRectF(7 + column * 6, 5 + row * 6.5, 4.5, 5));
    } else {
        for (int line = 0; line < 4; ++line)
            painter.drawRect(QRectF(8, 5 + line * 3.5, 14, 2));
    }
    painter.end();
    return pixmap;
}

int LKBarSegmentedControl::segmentAt(const QPoint &point) const
{
    for (int segment = 0; segment < SegmentCount; ++segment) {
        // Only x is tested, with the right edge excluded: 0 to 29 is the first segment, 30 to 32
        // is gap and gives -1, and 33 starts the second.
        if (point.x() >= segmentX(segment) && point.x() < segmentX(segment) + SegmentWidth)
            return segment;
    }
    return -1;
}

void LKBarSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int segment = 0; segment < SegmentCount; ++segment) {
        const QPixmap image = segmentImage(imageName(segment, segment == m_selected));
        painter.drawPixmap(segmentX(segment), 0, image);
    }
}

void LKBarSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    const int segment = segmentAt(event->position().toPoint());
    if (segment < 0 || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setSelectedSegment(segment);
    // Emitted after the selection is stored, so a slot reads the new value. A click on the segment
    // already selected emits as well.
    emit segmentClicked(segment);
    event->accept();
}

} // namespace lk
