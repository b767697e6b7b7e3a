/*
 * Paints scroll bars on top of Qt's Fusion style: the base still places the buttons and handles
 * scrolling, while the knob's rectangle and all the painting are replaced.
 * installCustomScrollers() reads the arrow setting and gives both bars of an area one shared
 * style. drawComplexControl() then paints from back to front, slot, knob, buttons, and takes the
 * knob from this class's subControlRect(), so the painted knob is the one that other callers of
 * that method get.
 */
#include "ui/kit/LKScrollerStyle.h"

#include "foundation/UserDefaults.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace lk {

namespace {

// White must stay between 0 and 1, the range QColor::fromRgbF() accepts; the brightest slot stop
// below comes to 0.85 + 0.1 = 0.95.
QColor grey(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// A gradient across the bar's breadth.
QLinearGradient across(const QRectF &rect, bool vertical, const QList<QPair<double, QColor>> &stops)
{
    // Stop 0.0 lies on the left edge of a vertical bar and on the top edge of a horizontal one.
    QLinearGradient gradient = vertical ? QLinearGradient(rect.topLeft(), rect.topRight())
                                        : QLinearGradient(rect.topLeft(), rect.bottomLeft());
    for (const auto &[at, colour] : stops)
        gradient.setColorAt(at, colour);
    return gradient;
}

QLinearGradient twoStops(const QRectF &rect, bool vertical, const QColor &from, const QColor &to)
{
    return across(rect, vertical, {{0.0, from}, {1.0, to}});
}

} // namespace

// QProxyStyle takes ownership of the Fusion style created here, so each instance has a base of its
// own.
LKScrollerStyle::LKScrollerStyle(ScrollerLook look, const QString &variant)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_look(look), m_variant(variant)
{
}

// Takes both button rectangles from the base style and lets scrollerArrowsSetting() decide from
// them and the variant. An option that is no slider option counts as horizontal.
int LKScrollerStyle::arrowsSetting(const QStyleOptionComplex *option, const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    const bool vertical = slider && slider->orientation == Qt::Vertical;
    const QRect sub = QProxyStyle::subControlRect(CC_ScrollBar, option, SC_ScrollBarSubLine, widget);
    const QRect add = QProxyStyle::subControlRect(CC_ScrollBar, option, SC_ScrollBarAddLine, widget);
    return scrollerArrowsSetting(m_variant, sub, add, vertical);
}

QRect LKScrollerStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                      SubControl subControl, const QWidget *widget) const
{
    const QRect base = QProxyStyle::subControlRect(control, option, subControl, widget);
    if (control != CC_ScrollBar || subControl != SC_ScrollBarSlider)
        return base;
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    const bool vertical = slider && slider->orientation == Qt::Vertical;
    // toAlignedRect() rounds outwards, so a fractional inset never cuts into the knob: an extent
    // from 2.5 to 12.5 becomes 2 to 13.
    return adjustedKnobRect(m_look, vertical, arrowsSetting(option, widget) == 0, base).toAlignedRect();
}

void LKScrollerStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                         QPainter *painter, const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool vertical = slider->orientation == Qt::Vertical;
    // This is the state of the application, not of the window: a bar in a background window of the
    // active application keeps its active colours.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const bool light = m_look == ScrollerLook::Light;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The slot over the whole bar, under the buttons.
    const QRectF slot = option->rect;
    // Any look but Light lifts each stop by 0.1, so the last one goes from 0.78 to 0.88.
    const double s = light ? 0.0 : 0.1;
    painter->fillRect(slot, across(slot, vertical,
                                   {{0.0, grey(0.5 + s)},
                                    {0.1, grey(0.7 + s)},
                                    {0.25, grey(0.82 + s)},
                                    {0.67, grey(0.85 + s)},
                                    {0.85, grey(0.82 + s)},
                                    {1.0, grey(0.78 + s)}}));

    // With nothing to scroll the range is empty and the knob is left out; slot and buttons are
    // still drawn.
    const bool usable = slider->maximum > slider->minimum;
    if (usable) {
        const QRectF knob = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        QPainterPath path;
        const double radius = light ? 7.0 : 6.0;
        // The radius is capped at half of each side: a light knob 10 wide gets a horizontal radius
        // of 5 instead of 7.
        path.addRoundedRect(knob, std::min(radius, knob.width() / 2), std::min(radius, knob.height() / 2));
        // The looks differ only while the application is active; inactive, both use the same grey
        // fill.
        const QLinearGradient knobFill =
            light ? (active ? twoStops(knob, vertical, grey(0.7), grey(0.5))
                            : twoStops(knob, vertical, grey(0.89), QColor::fromRgbF(0.684f, 0.688f, 0.688f)))
                  : (active ? twoStops(knob, vertical, QColor::fromRgbF(0.604f, 0.663f, 0.745f),
                                       QColor::fromRgbF(0.373f, 0.447f, 0.569f))
                            : twoStops(knob, vertical, grey(0.89), QColor::fromRgbF(0.684f, 0.688f, 0.688f)));
        painter->fillPath(path, knobFill);
        painter->setPen(QPen(light ? grey(active ? 0.4 : 0.6) : grey(0.4), light ? 1.0 : 1.2));
        painter->drawPath(path);
    }

    const QColor highlightLine = QColor::fromRgbF(0.51f, 0.576f, 0.675f);
    for (SubControl button : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        const QRectF rect = QProxyStyle::subControlRect(CC_ScrollBar, option, button, widget);
        // An empty rectangle means the base style places no such button on this bar.
        if (rect.isEmpty())
            continue;
        // Both tests are needed: the active sub-control may merely be hovered, and State_Sunken
        // alone does not say which part is held down.
        const bool pressed = (slider->activeSubControls & button) && (slider->state & State_Sunken);
        // Pressed is tested before active here, so a held button darkens even in an inactive
        // application; the edge line below tests inactive first.
        const QLinearGradient body = pressed  ? twoStops(rect, vertical, grey(0.7), grey(0.5))
                                     : active ? twoStops(rect, vertical, grey(0.93), grey(0.671))
                                              : twoStops(rect, vertical, grey(0.9), grey(0.64));
        painter->fillRect(rect, body);
        // The edge facing the slot.
        painter->setPen(QPen(!active ? grey(0.6) : pressed ? highlightLine : grey(0.663), 1.0));
        const bool increment = button == SC_ScrollBarAddLine;
        if (vertical) {
            // The half pixel centres the 1-wide pen on one pixel row, which keeps it sharp under
            // antialiasing: a button starting at 100 gets its line at 100.5, covering 100 to 101.
            const double y = increment ? rect.top() + 0.5 : rect.bottom() - 0.5;
            painter->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
        } else {
            const double x = increment ? rect.left() + 0.5 : rect.right() - 0.5;
            painter->drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
        }
        // The arrow: a triangle about the centre, pointing away from the slot.
        const QPointF m = rect.center();
        QPolygonF arrow;
        // Each triangle has its tip 2.5 from the centre and its base 3 behind it, 7 across.
        if (vertical && increment)
            arrow << m + QPointF(0, 2.5) << m + QPointF(3.5, -3.0) << m + QPointF(-3.5, -3.0);
        else if (vertical)
            arrow << m + QPointF(0, -2.5) << m + QPointF(3.5, 3.0) << m + QPointF(-3.5, 3.0);
        else if (increment)
            arrow << m + QPointF(2.5, 0) << m + QPointF(-3.0, 3.5) << m + QPointF(-3.0, -3.5);
        else
            arrow << m + QPointF(-2.5, 0) << m + QPointF(3.0, 3.5) << m + QPointF(3.0, -3.5);
        QPainterPath glyph;
        glyph.addPolygon(arrow);
        glyph.closeSubpath();
        // The gradient spans the whole button, so the small arrow shows only the middle part of
        // it.
        painter->fillPath(glyph, active ? twoStops(rect, vertical, grey(0.3), grey(0.2))
                                        : twoStops(rect, vertical, grey(0.47), grey(0.45)));
    }
    painter->restore();
}

bool installCustomScrollers(QAbstractScrollArea *area, const UserDefaults &defaults)
{
    const QString variant = defaults.stringForKey(ScrollBarVariantKey);
    if (variant == QLatin1String("DoubleBoth"))
        return false;
    // QWidget::setStyle() takes no ownership, so the area is made the style's parent and frees it.
    auto *style = new LKScrollerStyle(ScrollerLook::Light, variant);
    style->setParent(area);
    area->verticalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyle(style);
    return true;
}

} // namespace lk
