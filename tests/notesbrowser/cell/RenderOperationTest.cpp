/*
 * Checks the path of a cell's picture from display() through a render operation on the queue to
 * the main thread, which alone sets contents(). The tests hold each stage still to look at it:
 * suspending the queue keeps operations from starting, waitWithoutPumping() lets them finish while
 * their pictures stay queued, and runPending() delivers those pictures. In between, cells are
 * removed, destroyed, changed or redisplayed, and their outdated pictures must not appear.
 */
#include "CellTestSupport.h"

#include "foundation/OperationQueue.h"
#include "notesbrowser/cell/LKNoteCellRenderOperation.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace lk {
namespace {

using test::CellGrid;

// Waits, off the main thread, until op has finished: the main thread turns
// no events meanwhile, so a picture it handed off stays queued.
void waitWithoutPumping(const std::shared_ptr<LKNoteCellRenderOperation> &op)
{
    // The copied pointer keeps the operation alive for the waiting thread; join() then blocks the
    // caller until that thread is done.
    std::thread waiter([op] { op->waitUntilFinished(); });
    waiter.join();
}

bool showsBackground(LKNoteCollectionViewCell *cell, CellGrid &g)
{
    // Compares image identity, not pixels: true only while the cell shares the artwork's
    // background and no front has replaced it.
    return cell->contents().cacheKey() == g.artwork().background(cell->backgroundKind()).cacheKey();
}

bool showsDueBadge(LKNoteCollectionViewCell *cell)
{
    // The due badge takes the first bottom place whenever it is shown, so its centre is enough to
    // tell.
    return test::isReddish(
        cell->contents().pixelColor(cell->geometry().bottomBadgeRectAtIndex(0).center().toPoint()));
}

TEST(CardRenderOperation, OnScreenAppliesBeforeDisplayReturnsOffScreenLaterOnTheMainThread)
{
    CellGrid g;
    LKNoteCollectionViewCell *onScreen = g.addCell();
    onScreen->setIsDue(true);
    onScreen->setIsOnScreen(true);
    onScreen->display();
    EXPECT_TRUE(showsDueBadge(onScreen));
    // Nothing is left in flight once an on-screen display has returned.
    EXPECT_EQ(onScreen->drawingOperation(), nullptr);

    LKNoteCollectionViewCell *offScreen = g.addCell();
    offScreen->setIsDue(true);
    offScreen->display();
    const auto op = offScreen->drawingOperation();
    // ASSERT, since the operation is waited on below and a null one would crash the test.
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(showsBackground(offScreen, g)) << "the background first";
    waitWithoutPumping(op);
    EXPECT_TRUE(op->drewPicture());
    EXPECT_TRUE(showsBackground(offScreen, g)) << "only the main thread sets contents";
    // Delivers the finished picture; until this call the cell keeps its background although the
    // drawing is done.
    g.runPending();
    EXPECT_TRUE(showsDueBadge(offScreen));
}

TEST(CardRenderOperation, RemovedOrDestroyedCellsNeverGetTheirPicture)
{
    CellGrid g;
    OperationQueue &queue = g.artwork().renderQueue();

    // Removed while its operation waits in the queue.
    LKNoteCollectionViewCell *waiting = g.addCell();
    // Gets the first display out of the way while the cell is not yet due, so a badge seen later
    // can come only from the display made below.
    g.runPending();
    waiting->setIsDue(true);
    // Suspended before display(), so the operation is certain to be still waiting when the cell is
    // removed.
    queue.setSuspended(true);
    waiting->display();
    const auto waitingOp = waiting->drawingOperation();
    // The returned pointer keeps the removed cell alive, so that its contents can still be checked
    // below.
    std::unique_ptr<LKLayer> removed = waiting->removeFromSuperlayer();
    EXPECT_TRUE(waitingOp->isCancelled());
    // Resumed before the wait, so that the queue can get through the cancelled operation.
    queue.setSuspended(false);
    waitWithoutPumping(waitingOp);
    g.runPending();
    EXPECT_FALSE(waitingOp->drewPicture());
    EXPECT_FALSE(showsDueBadge(waiting));

    // Drawn, then removed before the main thread applies the picture.
    LKNoteCollectionViewCell *drawn = g.addCell();
    g.runPending();
    drawn->setIsDue(true);
    drawn->display();
    const auto drawnOp = drawn->drawingOperation();
    waitWithoutPumping(drawnOp);
    // Makes sure a picture exists, so that a missing badge afterwards means it was dropped on
    // delivery and not that it was never drawn.
    ASSERT_TRUE(drawnOp->drewPicture());
    std::unique_ptr<LKLayer> removedAfterDrawing = drawn->removeFromSuperlayer();
    g.runPending();
    EXPECT_FALSE(showsDueBadge(drawn));

    // Destroyed, with its picture on its way to the main thread.
    LKNoteCollectionViewCell *destroyed = g.addCell();
    g.runPending();
    destroyed->setIsDue(true);
    destroyed->display();
    const auto destroyedOp = destroyed->drawingOperation();
    waitWithoutPumping(destroyedOp);
    // Destroys the cell at once; the destroyed pointer must not be used from here on, while
    // destroyedOp stays valid through its own share.
    delete destroyed->removeFromSuperlayer().release();
    EXPECT_GE(g.runPending(), 1) << "the hand-off runs and finds no cell";
}

TEST(CardRenderOperation, ASecondDisplayCancelsTheFirstAndOnlyTheSecondApplies)
{
    CellGrid g;
    OperationQueue &queue = g.artwork().renderQueue();
    LKNoteCollectionViewCell *cell = g.addCell();
    g.runPending();
    // Keeps the first operation from finishing before the second display() gets to cancel it.
    queue.setSuspended(true);
    cell->display();
    const auto first = cell->drawingOperation();
    cell->setIsDue(true);
    cell->display();
    const auto second = cell->drawingOperation();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    queue.setSuspended(false);
    // A cancelled operation still finishes, so this wait returns, just without a picture.
    waitWithoutPumping(first);
    waitWithoutPumping(second);
    EXPECT_FALSE(first->drewPicture());
    g.runPending();
    EXPECT_TRUE(showsDueBadge(cell));
}

TEST(CardRenderOperation, AnEmptyCellMakesNoBitmapAndFinishes)
{
    CellGrid g;
    // Both sides zero, one side zero, and a width of 0.6, which is above zero but still gives no
    // picture.
    for (const QSizeF size : {QSizeF(0, 0), QSizeF(0.6, 400), QSizeF(300, 0)}) {
        LKNoteCollectionViewCell *cell = g.addCell(size);
        g.runPending();
        const QImage before = cell->contents();
        cell->setIsDue(true);
        cell->display();
        const auto op = cell->drawingOperation();
        waitWithoutPumping(op);
        g.runPending();
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->drewPicture());
        // The same image as before display(): an operation without a picture leaves the contents
        // alone.
        EXPECT_EQ(cell->contents().cacheKey(), before.cacheKey());
        EXPECT_TRUE(LKNoteCellRenderOperation::renderFront(cell->snapshot({})).isNull());
    }
}

// Many cells drawn on the pool while the main thread removes, destroys and
// changes some of them: run under ThreadSanitizer by scripts/test-tsan.
TEST(CardRenderOperation, RacingRemovalsDropExactlyTheRemovedCellsPictures)
{
    CellGrid g;
    std::vector<LKNoteCollectionViewCell *> cells;
    for (int i = 0; i < 120; ++i) {
        LKNoteCollectionViewCell *cell = g.addCell(QSizeF(150, 210));
        cell->setText(QStringLiteral("Card %1").arg(i));
        cell->setIsDue(true);
        cells.push_back(cell);
    }
    g.runPending(); // the displays asked for by the setters
    std::vector<std::unique_ptr<LKLayer>> removed;
    std::vector<bool> gone(cells.size(), false);
    // The fixed seed makes the same choices in each run; what varies is how far the drawing
    // threads have got.
    std::mt19937 random(50);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (random() % 3 == 0) {
            // Marked because a destroyed cell leaves a dangling pointer in cells; the checks below
            // look at this flag before touching the cell.
            gone[i] = true;
            // Half of the removed cells are kept to prove they stay without a badge; the others
            // are destroyed, so a late picture would have no cell to go to.
            if (random() % 2)
                removed.push_back(cells[i]->removeFromSuperlayer());
            else
                delete cells[i]->removeFromSuperlayer().release();
        } else if (random() % 4 == 0) {
            cells[i]->setText(QStringLiteral("Changed %1").arg(i));
            // Replaces an operation that may be waiting, drawing or already finished.
            cells[i]->display();
        }
    }
    // The main thread has turned no events since the first displays, so pictures of removed cells
    // are still undelivered here. Waiting first lets the drawings finish before the loop delivers
    // them.
    g.artwork().renderQueue().waitUntilAllOperationsAreFinished();
    while (g.runPending() > 0) {
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (gone[i])
            continue;
        EXPECT_TRUE(showsDueBadge(cells[i])) << i;
        EXPECT_EQ(cells[i]->drawingOperation(), nullptr) << i;
    }
    for (const auto &layer : removed)
        EXPECT_FALSE(showsDueBadge(static_cast<LKNoteCollectionViewCell *>(layer.get())));
}

TEST(CardRenderOperation, DestroyingTheGridWithOperationsInFlightIsSafe)
{
    // On the heap, so that the grid and its environment can be taken down one after the other.
    auto g = std::make_unique<CellGrid>();
    std::vector<LKNoteCollectionViewCell *> cells;
    for (int i = 0; i < 40; ++i) {
        LKNoteCollectionViewCell *cell = g->addCell();
        cell->setText(QStringLiteral("x"));
        cells.push_back(cell);
    }
    g->runPending();
    // Shared ownership lets the operations be examined after their cells are gone.
    std::vector<std::shared_ptr<LKNoteCellRenderOperation>> ops;
    for (LKNoteCollectionViewCell *cell : cells)
        if (const std::shared_ptr<LKNoteCellRenderOperation> op = cell->drawingOperation())
            ops.push_back(op);
    ASSERT_EQ(ops.size(), cells.size()) << "every cell draws off the main thread";
    // The first half drawn, their pictures waiting for the main thread; the
    // rest drawing or still queued.
    for (std::size_t i = 0; i < ops.size() / 2; ++i)
        waitWithoutPumping(ops[i]);
    for (std::size_t i = 0; i < ops.size() / 2; ++i)
        ASSERT_TRUE(ops[i]->drewPicture());

    // Destroys the cells but keeps the environment, whose queue and executor are still needed
    // below. The pointers in cells dangle from here on.
    g->grid.reset();
    // Every drawing of a destroyed cell is called off, finished or not.
    for (const auto &op : ops)
        EXPECT_TRUE(op->isCancelled());
    g->artwork().renderQueue().waitUntilAllOperationsAreFinished();
    // The pictures already handed off arrive, find no cell and leave
    // nothing behind them.
    g->runPending();
    // The run before took everything, and delivering to destroyed cells asked for no new work.
    EXPECT_EQ(g->runPending(), 0);
    EXPECT_EQ(g->artwork().renderQueue().operationCount(), 0);
    for (const auto &op : ops)
        EXPECT_TRUE(op->isFinished());
    // The environment goes while ops still holds the operations, so they must be able to outlive
    // the queue that ran them.
    g.reset();
}

} // namespace
} // namespace lk
