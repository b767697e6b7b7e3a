/*
 * Converts a slide size to stored text and back. The checks sit on the reading side: toString
 * formats whatever it is given, while fromStoredValue rejects or clamps.
 */
#include "studyscreens/screen/SlideViewSizeSetting.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lk {

QString SlideViewSizeSetting::toString(const QSizeF &size)
{
    const QLocale c = QLocale::c();
    return QStringLiteral("{%1, %2}")
        .arg(c.toString(size.width(), 'g', 10), c.toString(size.height(), 'g', 10));
}

QSizeF SlideViewSizeSetting::fromStoredValue(const QVariant &value)
{
    QString text = value.toString().trimmed();
    if (!text.startsWith(QLatin1Char('{')) || !text.endsWith(QLatin1Char('}')))
        return Fallback;
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    if (parts.size() != 2)
        return Fallback;
    const QLocale c = QLocale::c();
    bool okW = false;
    bool okH = false;
    const double w = c.toDouble(parts[0].trimmed(), &okW);
    const double h = c.toDouble(parts[1].trimmed(), &okH);
    // NaN is not <= 0 and would pass through clamp unchanged, so finiteness needs its own test.
    if (!okW || !okH || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return Fallback;
    // Each side is clamped separately, so 50 x 20000 becomes 100 x 10000.
    return QSizeF(std::clamp(w, Minimum, Maximum), std::clamp(h, Minimum, Maximum));
}

} // namespace lk
