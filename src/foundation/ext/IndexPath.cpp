/*
 * Gives index paths their text form, ordering and hash, each computed from the indexes in
 * sequence, so equal paths hash alike under the same seed.
 */
#include "foundation/ext/IndexPath.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>

namespace lk {

QString IndexPath::toString() const
{
    QStringList parts;
    parts.reserve(m_indexes.size());
    for (quint64 index : m_indexes)
        parts.append(QString::number(index));
    return QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
}

std::strong_ordering operator<=>(const IndexPath &a, const IndexPath &b)
{
    // The first differing index decides, so (1, 9) sorts before (2).
    return std::lexicographical_compare_three_way(a.m_indexes.begin(), a.m_indexes.end(), b.m_indexes.begin(),
                                                  b.m_indexes.end());
}

size_t qHash(const IndexPath &path, size_t seed)
{
    return qHashRange(path.indexes().begin(), path.indexes().end(), seed);
}

} // namespace lk
