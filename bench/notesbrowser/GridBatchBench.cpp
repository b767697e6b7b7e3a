// Batch updates of the card grid against a reload, on a grid of the
// benchmark library's shape (100 boxes of 1,000 two-facet notes, 100,000
// notes) in a 1280 x 800 view:
//  - BatchUpdate1000: one batch deleting 500 and inserting 500 notes, five
//    of each in every box (the data source already showing the new state),
//    to the next frame rendered with every visible card drawn;
//  - BatchUpdate1000Baseline: reloadData of the same grid on the same state
//    to its next frame.
// Ratio BatchUpdate1000, ceiling 0.3: a batch keeps every surviving card
// and asks the data source only for the new notes, and the frame copies
// the kept pictures of the cards it did not change (a reload draws every
// card afresh). Each side runs once off the clock first. The grid's shape, not the library itself: both sides
// read the same table source, so the ratio is the grid's own work.

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace lk {
namespace {

constexpr std::size_t Boxes = 100;
constexpr std::size_t NotesPerBox = 1000;
constexpr std::size_t ChangesPerBox = 5;
constexpr QSize Screen(1280, 800);

// The boxes' facet counts; a note's card shows its path.
class ShapeSource : public LKNoteCollectionViewDataSource
{
public:
    std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &) override
    {
        return Boxes;
    }
    std::size_t numberOfNotesInBox(LKNoteCollectionView &, std::size_t) override { return NotesPerBox; }
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &, const IndexPath &) override
    {
        return 2;
    }
    std::optional<std::vector<std::size_t>> facetCountsInBox(LKNoteCollectionView &, std::size_t) override
    {
        return std::vector<std::size_t>(NotesPerBox, 2);
    }
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &path) override
    {
        auto cell = std::make_unique<LKNoteCollectionViewCell>(view.environment());
        cell->setText(QStringLiteral("Note %1 of stack %2, side %3")
                          .arg(path.indexAtPosition(1))
                          .arg(path.indexAtPosition(0))
                          .arg(path.indexAtPosition(2)));
        return cell;
    }
    std::optional<QString> titleForBox(LKNoteCollectionView &, std::size_t box) override
    {
        return QStringLiteral("Stack %1").arg(box);
    }
};

struct Shown
{
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    ShapeSource source;
    std::unique_ptr<LKNoteCollectionView> view = std::make_unique<LKNoteCollectionView>(*environment);
    QImage frame{Screen, QImage::Format_ARGB32_Premultiplied};

    Shown()
    {
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setFrameShape(QFrame::NoFrame);
        view->resize(Screen);
        view->show();
        view->setDataSource(&source);
        settle();
        drain();
        // The scroll bar that came with the content narrowed the viewport and
        // asked for a whole repaint, still waiting: it is done here, off the
        // clock, or the first timed frame of whichever side runs first pays
        // for it (a batch with every card on screen, a reload with none).
        settle();
        drain();
    }
    ~Shown()
    {
        view.reset();
        drain();
    }
    // The next frame: the layout pass, the visible fronts drawn at once,
    // the viewport rendered.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        view->layoutIfNeeded();
        LKLayerTransaction::flush(*environment);
        environment->mainExecutor().runPending();
        frame.fill(Qt::black);
        QPainter painter(&frame);
        view->viewport()->render(&painter);
    }
    // The cards near the screen drawn on the render queue, off the clock.
    void drain()
    {
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        environment->mainExecutor().runPending();
    }
    bool visibleCardsDrawn()
    {
        for (const LKNoteIndexPath &path : view->notesInRect(view->visibleDocumentRect()))
            for (LKNoteCollectionViewCell *cell : view->noteAtIndexPath(path)->cells)
                if (cell->drawingOperation())
                    return false;
        return true;
    }
};

void BatchUpdate1000(benchmark::State &state)
{
    // Made here, not kept: the grid must die before the application.
    Shown s;
    QList<IndexPath> deleted;
    QList<IndexPath> inserted;
    for (std::size_t b = 0; b < Boxes; ++b) {
        for (std::size_t k = 0; k < ChangesPerBox; ++k) {
            deleted.append(IndexPath{b, k * 200 + b % 7});
            inserted.append(IndexPath{b, k * 200 + 3});
        }
    }
    const auto batch = [&] {
        s.view->beginUpdates();
        s.view->deleteNotesAtIndexPaths(deleted);
        s.view->insertNotesAtIndexPaths(inserted);
        s.view->endUpdates();
        s.settle();
    };
    // A first round off the clock, as for the baseline: caches warm.
    batch();
    s.drain();
    for (auto _ : state) {
        batch();
        state.PauseTiming();
        if (!s.visibleCardsDrawn())
            state.SkipWithError("a visible card was not drawn at once");
        s.drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BatchUpdate1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BatchUpdate1000Baseline(benchmark::State &state)
{
    Shown s;
    s.view->reloadData();
    s.settle();
    s.drain();
    for (auto _ : state) {
        s.view->reloadData();
        s.settle();
        state.PauseTiming();
        if (!s.visibleCardsDrawn())
            state.SkipWithError("a visible card was not drawn at once");
        s.drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BatchUpdate1000Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
} // namespace lk
