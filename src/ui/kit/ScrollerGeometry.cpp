/*
 * Computes scroll bar geometry from plain values: whether the two arrow buttons count as adjoining
 * (0) or apart (1), and how far a knob is inset for a given look, direction and arrow placement.
 */
#include "ui/kit/ScrollerGeometry.h"

namespace lk {

const QString ScrollBarVariantKey = QStringLiteral("AppleScrollBarVariant");

int scrollerArrowsSetting(const QString &variant, const QRect &decrementButton, const QRect &incrementButton,
                          bool vertical)
{
    if (variant == QLatin1String("Single"))
        return 1;
    if (variant == QLatin1String("DoubleMax"))
        return 0;
    // QRect's right and bottom are inclusive: the next pixel is one further.
    const bool together = vertical ? decrementButton.y() + decrementButton.height() == incrementButton.y()
                                   : decrementButton.x() + decrementButton.width() == incrementButton.x();
    // Vertical example: a decrement button at y 100, 15 high, and an increment button at y 115
    // give 0; at y 116, or in reverse order, they give 1.
    return together ? 0 : 1;
}

QRectF adjustedKnobRect(ScrollerLook look, bool vertical, bool arrowsTogether, const QRectF &knob)
{
    double x = knob.x(), y = knob.y(), w = knob.width(), h = knob.height();
    if (look == ScrollerLook::Light) {
        if (vertical) {
            x += 1.0;
            y += 3.5;
            // A 15 by 50 knob becomes 14 by 46 with arrows together, 13 by 43 with them apart.
            w -= arrowsTogether ? 1.0 : 2.0;
            h -= arrowsTogether ? 4.0 : 7.0;
        } else {
            x += 3.5;
            y += 1.0;
            w -= arrowsTogether ? 4.5 : 7.0;
            h -= 2.0;
        }
    } else if (vertical) {
        x += 1.0;
        y += 3.5;
        w -= 2.2;
        h -= 4.5;
        // These add to the insets above: y moves 5.1 in total and the height loses 8.5.
        if (!arrowsTogether) {
            y += 1.6;
            h -= 4.0;
        }
    } else {
        x += 0.7;
        w -= 1.5;
        if (!arrowsTogether) {
            y += 1.6;
            h -= 2.0;
        }
    }
    return QRectF(x, y, w, h);
}

} // namespace lk
