/*
 * Paints single lines of text and the two score icons. A text layer keeps its string, font and
 * colour; the setters ask for a redraw only on a real change, and drawInContext paints from those
 * fields. The icons are drawn into a new image on each call.
 */
#include "studyscreens/statistics/StatisticsTextLayer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace lk {

StatisticsTextLayer::StatisticsTextLayer(Environment &environment, const QFont &font, const QColor &colour,
                                         Qt::Alignment alignment)
    : LKLayer(environment), m_font(font), m_colour(colour), m_alignment(alignment)
{
}

void StatisticsTextLayer::setText(const QString &text)
{
    // Setting the same text again costs no redraw.
    if (text == m_text)
        return;
    m_text = text;
    setNeedsDisplay();
}

void StatisticsTextLayer::setColour(const QColor &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    setNeedsDisplay();
}

void StatisticsTextLayer::drawInContext(QPainter &painter)
{
    const QRectF area(QPointF(0, 0), bounds().size());
    painter.setFont(m_font);
    painter.setPen(m_colour);
    // Measured with the font that paints; m_text stays whole, so text() still returns the uncut
    // string.
    const QString shown = QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, area.width());
    painter.drawText(area, int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

QFont statisticsFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    // In pixels, so the size does not follow the screen's DPI.
    font.setPixelSize(pointSize);
    return font;
}

namespace {

QImage scoreIcon(const QColor &fill, bool tick)
{
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, which would show around the disc.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 20, 20));
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath fills as well as strokes, so the disc's brush is cleared to leave the mark as lines
    // only.
    painter.setBrush(Qt::NoBrush);
    QPainterPath mark;
    if (tick) {
        mark.moveTo(6.5, 11.5);
        mark.lineTo(9.5, 14.5);
        mark.lineTo(15.5, 7.5);
    } else {
        mark.moveTo(7, 7);
        mark.lineTo(15, 15);
        mark.moveTo(15, 7);
        mark.lineTo(7, 15);
    }
    painter.drawPath(mark);
    return image;
}

} // namespace

QImage correctScoreIcon()
{
    return scoreIcon(QColor::fromRgbF(0, 0.7f, 0, 1), true);
}

QImage incorrectScoreIcon()
{
    return scoreIcon(QColor(210, 30, 30), false);
}

} // namespace lk
