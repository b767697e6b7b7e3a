/*
 * Turns a point over a row into an insertion index, and an insertion index into the position of
 * the cursor that shows it.
 */
#include "notesbrowser/grid/DropTarget.h"

#include <cmath>

namespace lk {

std::size_t DropTarget::indexForPointInRow(const std::vector<RowNote> &row, double x)
{
    // The row must run from left to right, since the first back card beyond x decides.
    std::size_t index = row.empty() ? 0 : row.front().indexInBox;
    for (const RowNote &note : row) {
        if (note.backCardX > x)
            return note.indexInBox;
        index = note.indexInBox + 1;
    }
    return index;
}

std::optional<DropTarget::CursorReference> DropTarget::cursorReference(std::size_t k, std::size_t count)
{
    if (count == 0)
        return std::nullopt;
    if (k < count)
        return CursorReference{k, -0.7};
    return CursorReference{count - 1, 0.3};
}

QPointF DropTarget::cursorPosition(double noteX, double factor, const QRectF &content,
                                   std::size_t maximumNotesPerRow)
{
    // A row of one note would otherwise divide by zero. Content 600 wide with 7 a row has slots of
    // 100, so factor -0.7 puts the cursor 70 left of the note.
    const double slotCount = maximumNotesPerRow > 1 ? static_cast<double>(maximumNotesPerRow - 1) : 1.0;
    const double slot = content.width() / slotCount;
    return QPointF(std::floor(noteX + factor * slot), content.center().y());
}

} // namespace lk
