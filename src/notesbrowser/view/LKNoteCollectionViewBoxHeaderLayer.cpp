/*
 * Paints a box's header band from two strings, measuring with the same font it draws with. The
 * text setters and setBounds only store values and request a redraw when something visible
 * differs. The later draw pass fills the band, shortens the title to the current width and
 * right-aligns the info text. The shortened title is never stored, so widening the header brings
 * the full text back.
 */
#include "notesbrowser/view/LKNoteCollectionViewBoxHeaderLayer.h"

#include "notesbrowser/cell/CardArtwork.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace lk {

namespace {

constexpr double BandTop = 30.0;
constexpr double BandHeight = 70.0;
constexpr double TextInset = 50.0;
// Taken off the header width before the title is fitted. At 700 points the title gets 400, from x
// 50 to 450, leaving 250 for the dots, the info text and its 50 point inset.
constexpr double TitleReserve = 300.0;

} // namespace

LKNoteCollectionViewBoxHeaderLayer::LKNoteCollectionViewBoxHeaderLayer(Environment &environment,
                                                                       std::size_t box)
    : LKLayer(environment), m_box(box)
{
    setContentsScale(MainScreenScaleFactor());
    setAnchorPoint(QPointF(0, 0));
}

void LKNoteCollectionViewBoxHeaderLayer::setTitle(const QString &title)
{
    // QString compares null and empty as equal, so the second test lets a change between them be
    // stored.
    if (title == m_title && title.isNull() == m_title.isNull())
        return;
    m_title = title;
    setNeedsDisplay();
}

void LKNoteCollectionViewBoxHeaderLayer::setInfoString(const QString &infoString)
{
    if (infoString == m_infoString && infoString.isNull() == m_infoString.isNull())
        return;
    m_infoString = infoString;
    setNeedsDisplay();
}

void LKNoteCollectionViewBoxHeaderLayer::setBounds(const QRectF &bounds)
{
    // Must be read before the base call overwrites the old size. A change of origin alone causes
    // no redraw.
    const bool changed = bounds.size() != this->bounds().size();
    LKLayer::setBounds(bounds);
    if (changed)
        setNeedsDisplay();
}

QFont LKNoteCollectionViewBoxHeaderLayer::headerFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(16);
    return font;
}

QString LKNoteCollectionViewBoxHeaderLayer::displayedTitle(const QString &title, double headerWidth,
                                                           const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(title);
    const double room = headerWidth - TitleReserve;
    if (width <= room || title.isEmpty())
        return title;
    const auto length = static_cast<double>(title.size());
    // Assumes characters of average width: 50 units measuring 800 points in 400 points of room
    // give 25. Negative room counts as 0, which leaves just the dots. The dots are not measured;
    // they run into the reserve.
    const double fitting = std::min(length, length * std::trunc(std::max(0.0, room)) / width);
    const auto k = static_cast<qsizetype>(fitting);
    // Never inside a character: a surrogate pair or a base with its marks
    // stays whole or goes whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    finder.setPosition(k);
    qsizetype cut = k;
    if (!finder.isAtBoundary())
        cut = std::max<qsizetype>(0, finder.toPreviousBoundary());
    return title.left(cut) + QStringLiteral("...");
}

void LKNoteCollectionViewBoxHeaderLayer::drawEmbossText(QPainter &painter, const QString &text,
                                                        const QFont &font, const QPointF &point)
{
    painter.setFont(font);
    const double ascent = QFontMetricsF(font).ascent();
    // The point is the top left of the text.
    painter.setPen(colorWithWhite(1.0, 0.3));
    painter.drawText(QPointF(std::floor(point.x()), std::floor(point.y()) + ascent), text);
    painter.setPen(colorWithWhite(0.0, 0.7));
    // Drawn second so that the dark text covers the light copy and only its lower edge shows.
    painter.drawText(QPointF(point.x(), point.y() - 1 + ascent), text);
}

void LKNoteCollectionViewBoxHeaderLayer::drawInContext(QPainter &painter)
{
    const QRectF b = bounds();
    painter.save();
    const QRectF band(b.x(), b.y() + BandTop, b.width(), BandHeight);
    QLinearGradient fill(band.topLeft(), band.bottomLeft());
    fill.setColorAt(0, QColor(236, 232, 222));
    fill.setColorAt(1, QColor(212, 205, 190));
    painter.fillRect(band, fill);
    painter.fillRect(QRectF(band.left(), band.top(), band.width(), 1), QColor(255, 255, 255, 160));
    painter.fillRect(QRectF(band.left(), band.bottom() - 1, band.width(), 1), QColor(0, 0, 0, 60));

    const double line = std::floor(band.y() + 22);
    const QFont font = headerFont();
    if (!m_title.isEmpty())
        drawEmbossText(painter, displayedTitle(m_title, b.width(), font), font, QPointF(TextInset, line));
    if (!m_infoString.isEmpty()) {
        // Measured on each draw so the text ends 50 points before the right edge: 100 points wide
        // in a 700 point header, it starts at 550.
        const double w = QFontMetricsF(font).horizontalAdvance(m_infoString);
        drawEmbossText(painter, m_infoString, font, QPointF(b.width() - w - TextInset, line));
    }
    painter.restore();
}

} // namespace lk
