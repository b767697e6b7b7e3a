/*
 * Draws the background tray behind a row of cards and shows it as the layer's contents. The
 * setters store the row's state and call display() when something that matters changed. display()
 * looks up a shared image by the tray's kind, has drawTray() paint a new one if the pixel size
 * differs, and hands it to the layer. Nothing appears until the layer has both a non-empty size
 * and a tray rectangle.
 */
#include "notesbrowser/view/LKNoteCollectionViewRowLayer.h"

#include "notesbrowser/cell/CardArtwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace lk {

namespace {

// The last drawing of each kind, shared by every tray of the environment.
class TrayDrawings : public Environment::Part
{
public:
    explicit TrayDrawings(Environment &) {}
    // Indexed by the value of LKTrayKind, 0 to 3. A null image means that kind has not been drawn
    // yet.
    std::array<QImage, 4> images;
};

constexpr double SideInset = 20.0;
constexpr double CornerRadius = 14.0;

} // namespace

LKNoteCollectionViewRowLayer::LKNoteCollectionViewRowLayer(Environment &environment) : LKLayer(environment)
{
    setContentsScale(MainScreenScaleFactor());
    setAnchorPoint(QPointF(0, 0));
}

void LKNoteCollectionViewRowLayer::setTrayRect(const QRectF &rect)
{
    if (rect == m_trayRect)
        return;
    m_trayRect = rect;
    display();
}

// Changing both end flags through the single setters displays twice, with the in-between kind
// shown first; setTray() avoids that.
void LKNoteCollectionViewRowLayer::setIsLastInBox(bool last)
{
    if (last == m_isLastInBox)
        return;
    m_isLastInBox = last;
    display();
}

void LKNoteCollectionViewRowLayer::setIsFirstInBox(bool first)
{
    if (first == m_isFirstInBox)
        return;
    m_isFirstInBox = first;
    display();
}

void LKNoteCollectionViewRowLayer::setBounds(const QRectF &bounds)
{
    // Compared before the base class takes the new bounds. A mere move keeps the drawing, since
    // only the size enters it.
    const bool changed = bounds.size() != this->bounds().size();
    LKLayer::setBounds(bounds);
    if (changed)
        display();
}

void LKNoteCollectionViewRowLayer::setTray(const QSizeF &size, bool first, bool last, const QRectF &trayRect)
{
    // Null contents count as a change, so a layer that has shown nothing yet is displayed even
    // when its values match.
    const bool changed = size != bounds().size() || first != m_isFirstInBox || last != m_isLastInBox ||
                         trayRect != m_trayRect || contents().isNull();
    m_isFirstInBox = first;
    m_isLastInBox = last;
    m_trayRect = trayRect;
    // Calls the base class directly: the override above would call display() itself and the tray
    // would be displayed twice.
    LKLayer::setBounds(QRectF(QPointF(0, 0), size));
    if (changed)
        display();
}

LKTrayKind LKNoteCollectionViewRowLayer::kind() const
{
    // The sum must match the enumerators: first gives 2, last gives 1, both give 3, which is Only.
    // display() also uses it as the array index.
    return static_cast<LKTrayKind>((m_isFirstInBox ? 2 : 0) + (m_isLastInBox ? 1 : 0));
}

void LKNoteCollectionViewRowLayer::display()
{
    const QSizeF size = bounds().size();
    if (size.isEmpty() || m_trayRect.isNull())
        return;
    QImage &cached = environment().part<TrayDrawings>().images[static_cast<std::size_t>(kind())];
    const double scale = contentsScale();
    // Rounded up so that a fractional size is still covered: 100.3 points at scale 2 make 201
    // pixels.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (cached.isNull() || cached.size() != pixels) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Lets drawTray() work in points while the image holds device pixels; it must be set
        // before the painter is opened.
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawTray(painter, QRectF(QPointF(0, 0), size), m_trayRect, kind());
        painter.end();
        cached = image;
    }
    setContents(cached);
}

void LKNoteCollectionViewRowLayer::drawTray(QPainter &painter, const QRectF &rect, const QRectF &row,
                                            LKTrayKind kind)
{
    const bool first = kind == LKTrayKind::First || kind == LKTrayKind::Only;
    const bool last = kind == LKTrayKind::Last || kind == LKTrayKind::Only;
    // The tray's body: the ends rounded, the middle open at top and bottom
    // so that the trays of a box join into one.
    const double top = first ? rect.top() + 6 : rect.top() - CornerRadius;
    // An open end runs one corner radius past the rect, so its rounding falls outside the clip. A
    // middle tray in a rect from 0 to 200 gets a body from -14 to 214, with straight sides all the
    // way from 0 to 200.
    const double bottom = last ? rect.bottom() - 24 : rect.bottom() + CornerRadius;
    const QRectF body(rect.left() + SideInset, top, rect.width() - 2 * SideInset, bottom - top);
    QPainterPath shape;
    shape.addRoundedRect(body, CornerRadius, CornerRadius);
    painter.save();
    painter.setClipRect(rect);
    QLinearGradient fill(body.topLeft(), body.topRight());
    fill.setColorAt(0, QColor(214, 200, 176));
    fill.setColorAt(0.5, QColor(226, 214, 193));
    fill.setColorAt(1, QColor(210, 196, 172));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor(120, 100, 72, 150), 1.5));
    painter.drawPath(shape);

    // The ledge the cards stand on, under the row, with its shadow.
    const double ledge = row.isNull() ? rect.center().y() : row.bottom() - 18;
    QLinearGradient shelf(QPointF(0, ledge), QPointF(0, ledge + 22));
    shelf.setColorAt(0, QColor(150, 124, 90));
    shelf.setColorAt(0.25, QColor(184, 158, 120));
    shelf.setColorAt(1, QColor(160, 134, 98));
    // With a row ending at 180, the ledge starts at 162, the lip reaches 184 and the shadow strip
    // 188.
    const QRectF lip(body.left() + 8, ledge, body.width() - 16, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shelf);
    painter.drawRoundedRect(lip, 4, 4);
    painter.fillRect(QRectF(lip.left(), lip.bottom(), lip.width(), 4), QColor(0, 0, 0, 40));
    painter.restore();
}

} // namespace lk
