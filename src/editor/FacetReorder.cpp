#include "editor/FacetReorder.h"

namespace lk::facetreorder {

QByteArray encode(quint64 token, int index)
{
    return QByteArray::number(token) + ':' + QByteArray::number(index);
}

std::optional<int> decode(const QByteArray &payload, quint64 token)
{
    // Two short numbers at most; anything longer is not ours.
    if (payload.size() > 48)
        return std::nullopt;
    const qsizetype colon = payload.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    bool tokenOk = false, indexOk = false;
    const quint64 carried = payload.left(colon).toULongLong(&tokenOk);
    const int index = payload.mid(colon + 1).toInt(&indexOk);
    if (!tokenOk || !indexOk || carried != token || index < 0)
        return std::nullopt;
    return index;
}

std::optional<Move> moveForDrop(int source, int gap, int count)
{
    if (source < 0 || source >= count || gap < 0 || gap > count)
        return std::nullopt;
    // Dropped just before or just after itself: it stays where it is.
    if (gap == source || gap == source + 1)
        return std::nullopt;
    return Move{source, gap};
}

} // namespace lk::facetreorder
