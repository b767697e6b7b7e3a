#include "ui/kit/LKShadowBox.h"

#include <QPainter>

namespace lk {

LKShadowBox::LKShadowBox(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LKShadowBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A few widening translucent outlines read as a soft edge.
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(QRectF(rect()).adjusted(i, i, -i, -i), 6, 6);
    }
}

} // namespace lk
