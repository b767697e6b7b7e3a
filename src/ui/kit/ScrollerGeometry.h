#pragma once

// The geometry of the custom scroll bars, as pure functions checked from
// tables: where the arrow buttons are (together at the far end or apart at
// both ends) and how the knob is inset from the platform's knob rectangle.
//
//     const int arrows = scrollerArrowsSetting(variant, subLine, addLine);
//     const QRectF knob = adjustedKnobRect(ScrollerLook::Light, true, arrows == 0, platformKnob);
//
// Rectangles are in the scroll bar's own coordinates, y down, from the
// decrement end (top or left) to the increment end, as Qt gives them.

#include <QRect>
#include <QString>

namespace lk {

// The two looks: the light one that scroll areas install, and the older
// rounded one.
enum class ScrollerLook
{
    Light,
    Rounded,
};

// The user-defaults key of the arrow placement: "Single" (one arrow at each
// end), "DoubleMax" (both at the far end), "DoubleBoth" (both at both ends:
// the platform's own scroll bars stay); anything else: as the buttons lie.
extern const QString ScrollBarVariantKey; // "AppleScrollBarVariant"

// 1: arrows apart; 0: together. Without a setting the buttons decide: they
// are together when the decrement button ends where the increment one
// begins (along the bar's length).
int scrollerArrowsSetting(const QString &variant, const QRect &decrementButton, const QRect &incrementButton,
                          bool vertical);

QRectF adjustedKnobRect(ScrollerLook look, bool vertical, bool arrowsTogether, const QRectF &platformKnob);

} // namespace lk
