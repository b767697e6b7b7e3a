/*
 * Turns size text into a card size and back, clamping what it reads before rounding to whole
 * points.
 */
#include "editor/FacetViewSizeDefault.h"

#include "editor/FacetCardGeometry.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace lk::facetviewsize {

std::optional<QSize> parse(const QString &text)
{
    if (text.size() > 200)
        return std::nullopt;
    // Anchored at both ends, so trailing text fails the match; "{300, 200}" captures 300 and 200.
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QLocale c = QLocale::c();
    bool okW = false, okH = false;
    const double w = c.toDouble(match.captured(1), &okW);
    const double h = c.toDouble(match.captured(2), &okH);
    // Rounding an infinite or NaN value has no defined result, so such sizes stop here.
    if (!okW || !okH || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    // Only a pair of zeros means none; "{0, 200}" goes on to the clamp.
    if (w == 0 && h == 0)
        return std::nullopt;
    const QSizeF allowed = FacetCardGeometry::allowedSize(QSizeF(w, h));
    return QSize(int(std::lround(allowed.width())), int(std::lround(allowed.height())));
}

QString format(const QSize &size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

} // namespace lk::facetviewsize
