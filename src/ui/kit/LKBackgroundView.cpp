/*
 * Paints one of several kinds of background and stops plain clicks. paintEvent() tests the
 * settings in a fixed order and returns after the first that applies, so an image hides a colour
 * and a colour hides a border.
 */
#include "ui/kit/LKBackgroundView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWindow>
#include <QtWidgets/qdrawutil.h>

#include <cmath>
#include <cstring>

namespace lk {

LKBackgroundView::LKBackgroundView(QWidget *parent) : QWidget(parent)
{
    // Every background follows the window and application state.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, qOverload<>(&QWidget::update));
    connect(qApp, &QGuiApplication::focusWindowChanged, this, qOverload<>(&QWidget::update));
}

void LKBackgroundView::setBorderDashesData(const QByteArray &data)
{
    QList<double> dashes;
    // With 8-byte doubles, 20 bytes give two values. The bytes are copied because the array need
    // not be aligned for a double.
    for (qsizetype at = 0; at + qsizetype(sizeof(double)) <= data.size(); at += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data.constData() + at, sizeof(double));
        dashes.append(value);
    }
    m_borderDashes = dashes;
}

void LKBackgroundView::setIsOpaque(bool opaque)
{
    m_opaque = opaque;
    // Qt no longer clears the area before painting, so what is painted has to cover the whole
    // widget; a border alone leaves its inside untouched.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

double LKBackgroundView::borderInset(double thickness)
{
    // Thickness 2 gives 1 and 3 gives 2. Narrowing to float drops a tiny excess, so 2.0000000001
    // still gives 1 and not 2.
    return std::ceil(float(thickness * 0.5));
}

bool LKBackgroundView::windowIsMain() const
{
    return isActiveWindow();
}

void LKBackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect bounds = rect();
    if (!m_image.isNull() && !m_tileImage) {
        // Nine parts: the caps at their own size, the middle row and column
        // (one pixel of the image) stretched.
        const int left = int(m_leftCap), top = int(m_topCap);
        // An image 9 pixels wide with a left cap of 4 gets a right cap of 9 - 4 - 1 = 4. A cap
        // wider than the image would make this negative, hence the floor at 0.
        const int right = std::max(0, m_image.width() - left - 1);
        const int bottom = std::max(0, m_image.height() - top - 1);
        const QMargins margins(left, top, right, bottom);
        qDrawBorderPixmap(&painter, bounds, margins, m_image, m_image.rect(), margins);
        return;
    }
    if (!m_image.isNull()) {
        const QPixmap &tile = (!m_alternateImage.isNull() && !windowIsMain()) ? m_alternateImage : m_image;
        painter.fillRect(bounds, QBrush(tile));
        return;
    }
    if (m_color) {
        painter.fillRect(event->rect(), *m_color);
        return;
    }
    if (m_borderColor) {
        const double inset = borderInset(m_borderThickness);
        const QRectF box = QRectF(bounds).adjusted(inset, inset, -inset, -inset);
        // At most half the shorter side: a 40 by 20 box with radius 15 gets 10.
        const double radius =
            std::min(double(float(m_borderCornerRadius)), std::min(box.width(), box.height()) / 2);
        QPainterPath path;
        if (radius > 0)
            path.addRoundedRect(box, radius, radius);
        else
            path.addRect(box);
        QPen pen(*m_borderColor, m_borderThickness);
        if (!m_borderDashes.isEmpty() && m_borderThickness > 0) {
            // Qt's dashes are in pen widths and come in pairs; an odd
            // pattern repeats to alternate, as it reads.
            QList<qreal> pattern;
            for (double length : m_borderDashes)
                pattern.append(length / m_borderThickness);
            // Lengths 6, 4, 2 at thickness 2 become 3, 2, 1, then 3, 2, 1, 3, 2, 1, where dashes
            // and gaps swap roles in the second half.
            if (pattern.size() % 2)
                pattern += pattern;
            pen.setDashPattern(pattern);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(path, pen);
    }
}

void LKBackgroundView::mousePressEvent(QMouseEvent *event)
{
    // The base handler would ignore the event, and Qt would then offer it to the parent.
    event->accept();
}

void LKBackgroundView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace lk
