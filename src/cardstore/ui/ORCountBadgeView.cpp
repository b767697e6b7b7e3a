/*
 * Draws a count as a rounded pill, either straight into a list row through paintCountBadge() or as
 * a widget of its own. Measuring and painting share countBadgeFont(), so a rectangle made by
 * countBadgeSize() fits the digits drawn in it. The widget keeps only the count and its row's
 * selection, and reads the application's state afresh at each paint.
 */
#include "cardstore/ui/ORCountBadgeView.h"

#include "cardstore/ui/LKStoreBrowserRules.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lk::cardstore {

QFont countBadgeFont()
{
    // "Helvetica-Bold" where it exists; the platform's bold sans otherwise.
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // A size in pixels keeps the text independent of the screen's DPI setting.
    font.setPixelSize(12);
    return font;
}

QSizeF countBadgeSize(quint64 count)
{
    const QFontMetricsF metrics(countBadgeFont());
    const QSizeF text(metrics.horizontalAdvance(QString::number(count)), metrics.height());
    // The 12 is the 6 of padding that paintCountBadge() takes off each side: text 13.3 wide gives
    // 14 + 12 = 26.
    return {std::ceil(text.width()) + 12.0, std::ceil(text.height())};
}

void paintCountBadge(QPainter &painter, const QRectF &rect, quint64 count, bool applicationActive,
                     bool rowSelected)
{
    if (count == 0)
        return;
    const LKBadgeColours colours = badgeColours(applicationActive, rowSelected);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, 7.0, 7.0);
    painter.fillPath(path, colours.fill);
    painter.setPen(colours.text);
    painter.setFont(countBadgeFont());
    painter.drawText(rect.adjusted(6.0, 0, -6.0, 0), Qt::AlignCenter, QString::number(count));
    painter.restore();
}

ORCountBadgeView::ORCountBadgeView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Gives the widget the size of a "0" from the start, although a count of 0 paints nothing.
    setCount(0);
    // The colours follow the application's state, which changes after the
    // window's activation event: a repaint on that event alone can still
    // read the old state and keep the wrong colours.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
}

void ORCountBadgeView::setCount(quint64 count)
{
    m_count = count;
    const QSizeF size = countBadgeSize(count);
    resize(int(size.width()), int(size.height()));
    update();
}

void ORCountBadgeView::setRowSelected(bool selected)
{
    if (m_rowSelected == selected)
        return;
    m_rowSelected = selected;
    update();
}

void ORCountBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    paintCountBadge(painter, rect(), m_count, active, m_rowSelected);
}

void ORCountBadgeView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace lk::cardstore
