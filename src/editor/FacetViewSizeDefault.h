#pragma once

// The one card size of every facet of every note, kept in the user default
// "LKUserDefaultFacetViewSize" as "{w, h}" (numbers in the C locale).
//
// Reading: a missing or unreadable value, or a zero size, means none (the
// cards keep their own size). Anything else is clamped to the sizes a card
// may have (FacetCardGeometry::allowedSize), so a stale or hostile value
// can never make a card too small to use, or absurdly large.
//
// Threads: any (pure functions).

#include <QSize>
#include <QString>

#include <optional>

namespace lk::facetviewsize {

inline const QString DefaultsKey = QStringLiteral("LKUserDefaultFacetViewSize");

// The size a stored text names: nullopt for none.
std::optional<QSize> parse(const QString &text);
// "{w, h}" of a size (whole points).
QString format(const QSize &size);

} // namespace lk::facetviewsize
