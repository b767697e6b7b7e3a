#pragma once

// Draws one card front into a bitmap of the cell's size in points, from a
// snapshot taken when the cell displayed, and hands the picture to the cell
// on the main thread. It may be abandoned at any step: a newer display of
// the cell or the cell's removal from the grid cancels it, and a picture is
// applied only when the cell still exists, still holds this operation and
// is still in a superlayer.
//
// Threads: made on the main thread. main() runs on a thread of the render
// queue and reads nothing but its snapshot; the cell is reached only on the
// main thread, through a link the cell clears when it goes away.

#include "foundation/Operation.h"
#include "notesbrowser/cell/CardFront.h"

#include <QImage>

#include <memory>

namespace lk {

class LKNoteCollectionViewCell;
class MainExecutor;

// The cell an operation draws for, or null once the cell is destroyed.
// Read and written on the main thread only.
struct LKNoteCellLink
{
    LKNoteCollectionViewCell *cell = nullptr;
};

class LKNoteCellRenderOperation : public Operation
{
public:
    LKNoteCellRenderOperation(CardFrontSnapshot snapshot, std::shared_ptr<LKNoteCellLink> layer,
                              MainExecutor &mainExecutor);

    // Draws and applies on the calling (main) thread: the cell has its
    // picture when this returns. For a cell on screen.
    void runOnMainThread();

    // Whether a picture was drawn (false for a 0 x 0 cell and for an
    // operation stopped by cancellation). Set before the hand-off to the
    // main thread.
    bool drewPicture() const { return m_drew.load(); }

    // Draws the front the way the operation does, without the hand-off; an
    // empty size makes no bitmap and answers a null image.
    static QImage renderFront(CardFrontSnapshot snapshot);

protected:
    void main() override;

private:
    // The gated drawing: null when cancelled on the way or when there is
    // nothing to draw.
    QImage draw();
    void apply(const QImage &picture);

    CardFrontSnapshot m_snapshot;
    std::shared_ptr<LKNoteCellLink> m_layer;
    MainExecutor &m_mainExecutor;
    std::atomic<bool> m_drew{false};
};

} // namespace lk
