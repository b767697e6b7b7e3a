#pragma once

// Where notes dropped on the card grid go, and where the insertion cursor
// stands to show it.
//
// Drop place (a point over the grid):
//   over a note's card: before the note when it stands, after it when it
//       lies forward;
//   over a row but no card: before the first note whose back card lies
//       right of the point, or after the row's last note;
//   over a box outside its rows (its header, its margins): the box's
//       first place;
//   outside every box: none.
//
// Cursor: its left edge 0.7 of a slot before the note it precedes, or 0.3
// of a slot after the box's last note, centred on the row (a slot is the
// row content's width over maximumNotesPerRow - 1).
//
// Threads: any (plain arithmetic).

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <optional>
#include <vector>

namespace lk {

class DropTarget
{
public:
    // A note of a row as the drop place reads it.
    struct RowNote
    {
        std::size_t indexInBox = 0;
        // The horizontal position of its back card.
        double backCardX = 0.0;
    };

    // The place in a row's box for a point x over the row; firstIndex is
    // the index of the row's first note (0 for an empty row).
    static std::size_t indexForPointInRow(const std::vector<RowNote> &row, double x);

    // The note the cursor is placed against for a place k in a box of
    // count notes, and the slot factor (-0.7 before it, 0.3 after the last).
    struct CursorReference
    {
        std::size_t noteIndex = 0;
        double factor = 0.0;
    };
    static std::optional<CursorReference> cursorReference(std::size_t k, std::size_t count);

    // The cursor's position (its anchor is the left middle): noteX is the
    // reference note's horizontal position, content the content rectangle
    // of its row.
    static QPointF cursorPosition(double noteX, double factor, const QRectF &content,
                                  std::size_t maximumNotesPerRow);
};

} // namespace lk
