// What a batch update costs on screen: only the cards it moved, added or
// took away are painted again, and the grid ends as a reload would leave it.

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "foundation/VirtualClock.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "OffscreenGrid.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <set>

namespace lk {

[[maybe_unused]] static void PrintTo(const LKNoteIndexPath &path, std::ostream *out)
{
    *out << "(" << path.box << ", " << path.note << ")";
}

namespace {

// A card that counts the times its picture is really painted (not copied
// as it was).
class CountingCell : public LKNoteCollectionViewCell
{
public:
    CountingCell(Environment &environment, std::multiset<QString> *painted)
        : LKNoteCollectionViewCell(environment), m_painted(painted)
    {
    }

protected:
    void paintOwnContent(QPainter &painter) override
    {
        m_painted->insert(text());
        LKNoteCollectionViewCell::paintOwnContent(painter);
    }

private:
    std::multiset<QString> *m_painted;
};

// Boxes of named one-facet notes; a card shows its note's name.
class NamedSource : public LKNoteCollectionViewDataSource
{
public:
    std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &) override
    {
        return boxes.size();
    }
    std::size_t numberOfNotesInBox(LKNoteCollectionView &, std::size_t box) override
    {
        return boxes.at(box).size();
    }
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &, const IndexPath &) override
    {
        return 1;
    }
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &path) override
    {
        auto cell = std::make_unique<CountingCell>(view.environment(), &painted);
        cell->setText(boxes.at(path.indexAtPosition(0)).at(path.indexAtPosition(1)));
        return cell;
    }
    std::optional<QString> titleForBox(LKNoteCollectionView &, std::size_t box) override
    {
        return QStringLiteral("Box %1").arg(box);
    }

    std::vector<std::vector<QString>> boxes;
    std::multiset<QString> painted;
};

// Records the regions the viewport is asked to paint.
class PaintSpy : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion painted;
};

struct BatchGrid
{
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    NamedSource source;
    std::unique_ptr<LKNoteCollectionView> view = std::make_unique<LKNoteCollectionView>(*environment);
    PaintSpy spy;

    BatchGrid()
    {
        // Three boxes of 60: the first fills the screen, the last lies
        // beyond the band of cards kept around it.
        for (std::size_t b = 0; b < 3; ++b) {
            source.boxes.emplace_back();
            for (int n = 0; n < 60; ++n)
                source.boxes.back().push_back(QStringLiteral("%1.%2").arg(b).arg(n));
        }
        showOffscreenGrid(*view);
        view->setDataSource(&source);
        view->viewport()->installEventFilter(&spy);
        settle();
    }
    ~BatchGrid()
    {
        view->viewport()->removeEventFilter(&spy);
        view.reset();
        drain();
    }
    void drain()
    {
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        environment->mainExecutor().runPending();
    }
    // Layout, fronts, the slides run out and the window's own repaints done.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            view->layoutIfNeeded();
            LKLayerTransaction::flush(*environment);
            drain();
            environment->virtualClock()->advance(1);
            LKAnimationClock::of(*environment).tick();
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }
    // The whole viewport drawn afresh, as a screenshot would.
    QImage frame()
    {
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        view->viewport()->render(&painter);
        return image;
    }
    void batch(const std::vector<IndexPath> &deleted,
               const std::vector<std::pair<IndexPath, QString>> &inserted)
    {
        for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
            auto &notes = source.boxes.at(it->indexAtPosition(0));
            notes.erase(notes.begin() + qsizetype(it->indexAtPosition(1)));
        }
        for (const auto &[path, name] : inserted) {
            auto &notes = source.boxes.at(path.indexAtPosition(0));
            notes.insert(notes.begin() + qsizetype(path.indexAtPosition(1)), name);
        }
        view->beginUpdates();
        view->deleteNotesAtIndexPaths(QList<IndexPath>(deleted.begin(), deleted.end()));
        QList<IndexPath> insertedPaths;
        for (const auto &entry : inserted)
            insertedPaths.append(entry.first);
        view->insertNotesAtIndexPaths(insertedPaths);
        view->endUpdates();
    }
    // The viewport rectangle of a row.
    QRect rowOnScreen(std::size_t row, std::size_t box)
    {
        return view->mapFromScene(view->layout().rectForRow(row, box)).boundingRect();
    }
};

TEST(GridBatchPaint, ABatchPaintsAgainOnlyTheCardsItChangesAndEndsAsAReload)
{
    BatchGrid grid;
    grid.frame();
    ASSERT_FALSE(grid.source.painted.empty());
    ASSERT_LT(grid.rowOnScreen(1, 0).bottom(), 800);

    // Far below the screen: nothing on it is painted again, by the
    // window or by a screenshot.
    grid.source.painted.clear();
    grid.spy.painted = QRegion();
    grid.batch({IndexPath{2, 5}}, {{IndexPath{2, 10}, QStringLiteral("new below")}});
    grid.settle();
    EXPECT_TRUE(grid.spy.painted.isEmpty()) << grid.spy.painted.boundingRect().height();
    grid.frame();
    EXPECT_TRUE(grid.source.painted.empty()) << grid.source.painted.begin()->toStdString();

    // In the first row: (0, 1) goes, a note comes at (0, 4). The three
    // between slide one place forward; the rest of the screen stays.
    grid.source.painted.clear();
    grid.spy.painted = QRegion();
    grid.batch({IndexPath{0, 1}}, {{IndexPath{0, 4}, QStringLiteral("new")}});
    grid.settle();
    EXPECT_FALSE(grid.spy.painted.intersects(grid.rowOnScreen(1, 0).adjusted(0, 20, 0, 0)));
    const QImage batched = grid.frame();
    std::set<std::string> painted;
    for (const QString &name : grid.source.painted)
        painted.insert(name.toStdString());
    EXPECT_EQ(painted, (std::set<std::string>{"0.2", "0.3", "0.4", "new"}));

    grid.view->reloadData();
    grid.settle();
    EXPECT_TRUE(grid.frame() == batched) << "a batch leaves the screen a reload would";
}

// The notes with cells, by walking every note, and the cards in the grid.
std::pair<std::vector<LKNoteIndexPath>, std::size_t> notesWithCells(LKNoteCollectionView &view)
{
    std::vector<LKNoteIndexPath> notes;
    for (const LKNoteIndexPath &path : view.allNotes())
        if (!view.noteAtIndexPath(path)->cells.empty())
            notes.push_back(path);
    std::size_t cards = 0;
    for (LKLayer *layer : view.rootLayer()->sublayers())
        cards += dynamic_cast<LKNoteCollectionViewCell *>(layer) ? 1 : 0;
    return {notes, cards};
}

TEST(GridBatchPaint, TheGridKeepsTrackOfEveryCardABatchShiftsPastTheScreen)
{
    BatchGrid grid;
    // One long box, shown from its middle.
    grid.source.boxes = {{}};
    for (int n = 0; n < 400; ++n)
        grid.source.boxes[0].push_back(QStringLiteral("%1").arg(n));
    grid.view->reloadData();
    grid.settle();
    grid.view->scrollToNotesAtIndexPaths({IndexPath{0, 200}});
    grid.settle();
    ASSERT_GT(grid.view->lastRenderedNotes().front().note, 50u);

    struct Case
    {
        const char *name;
        std::vector<IndexPath> deleted;
        std::vector<std::pair<IndexPath, QString>> inserted;
    };
    std::vector<Case> cases{{"twelve gone at the top", {}, {}}, {"eight come at the top", {}, {}}};
    for (std::size_t n = 0; n < 12; ++n)
        cases[0].deleted.push_back(IndexPath{0, n});
    for (std::size_t n = 0; n < 8; ++n)
        cases[1].inserted.push_back({IndexPath{0, n}, QStringLiteral("new %1").arg(n)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grid.batch(c.deleted, c.inserted);
        // Every note that has cards is known as such, before the layout
        // pass and after it.
        EXPECT_EQ(grid.view->lastRenderedNotes(), notesWithCells(*grid.view).first);
        grid.settle();
        const auto [notes, cards] = notesWithCells(*grid.view);
        EXPECT_EQ(grid.view->lastRenderedNotes(), notes);
        EXPECT_EQ(cards, notes.size());
    }
    // Back at the top, the cards of the middle go: none is left behind.
    grid.view->verticalScrollBar()->setValue(0);
    grid.settle();
    const auto [notes, cards] = notesWithCells(*grid.view);
    EXPECT_EQ(notes.front().note, 0u);
    EXPECT_EQ(grid.view->lastRenderedNotes(), notes);
    EXPECT_EQ(cards, notes.size());
}

} // namespace
} // namespace lk
