#pragma once

// The slide size the person chose by dragging a slide's corner, kept as
// text "{w, h}" (C locale) under LKUserDefaultSlideViewSize.
//
// The stack divides by this size, so whatever is read back is positive in
// both dimensions: a missing, unreadable, non-finite or non-positive value
// gives Fallback, and a huge one is clamped to Maximum.

#include <QSizeF>
#include <QString>
#include <QVariant>

namespace lk {

class SlideViewSizeSetting
{
public:
    static inline const QString Key = QStringLiteral("LKUserDefaultSlideViewSize");
    static constexpr QSizeF Fallback{640, 480};
    static constexpr double Minimum = 100;
    static constexpr double Maximum = 10000;

    static QString toString(const QSizeF &size);
    // The stored value as the stack may use it.
    static QSizeF fromStoredValue(const QVariant &value);
};

} // namespace lk
