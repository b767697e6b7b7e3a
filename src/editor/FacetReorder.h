#pragma once

// Reordering facets by dragging a card inside the note editor: what the
// drag carries and what a drop may do.
//
// The drag carries the dragged index under IndexPasteboardType, tied to a
// token of the grid it came from ("<token>:<index>"). A drop is taken only
// when it carries that grid's own token (a drag from another window or
// program, or a made-up payload, is refused) and names a facet that exists;
// the drop position is a gap between cards, 0 to count (count: after the
// last card). Refused drops move nothing.
//
// Threads: any (pure functions).

#include <QByteArray>
#include <QString>

#include <optional>

namespace lk::facetreorder {

inline const QString IndexPasteboardType =
    QStringLiteral("com.tarnwick.larkspan.mac.facetscollectionviewindexpasteboardtype");

QByteArray encode(quint64 token, int index);
// The dragged index when the payload is this grid's own; nullopt otherwise.
std::optional<int> decode(const QByteArray &payload, quint64 token);

struct Move
{
    int source = 0;
    int destination = 0; // a gap among the facets as they were, 0 to count
    friend bool operator==(const Move &, const Move &) = default;
};
// The move a drop of `source` at gap `gap` makes among `count` facets;
// nullopt when either is out of range or nothing would move.
std::optional<Move> moveForDrop(int source, int gap, int count);

} // namespace lk::facetreorder
