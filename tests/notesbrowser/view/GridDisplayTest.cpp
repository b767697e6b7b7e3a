/*
 * Drives a grid in a shown window with the mouse through xdotool, and checks what a click, a
 * change of focus and a drag do to it. GridWindow joins a virtual Environment, whose clock is
 * advanced by hand, to Qt's own event loop, so the tests call settle after input to run both.
 * globalPointOf finds a visible spot of a card, xdotool presses there, and the test waits until
 * the grid or DropSource shows the result. Without xdotool the tests are skipped.
 */
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "foundation/VirtualClock.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "support/media/FakeMediaDevices.h"
#include "ui/kit/DisplayTestSupport.h"

#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lk {
namespace {

using Path = LKNoteIndexPath;

// One stack of single-facet notes that may be reordered; records drops.
class DropSource : public LKNoteCollectionViewDataSource
{
public:
    std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &) override
    {
        return 1;
    }
    std::size_t numberOfNotesInBox(LKNoteCollectionView &, std::size_t) override { return 8; }
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &, const IndexPath &) override
    {
        return 1;
    }
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &path) override
    {
        auto cell = std::make_unique<LKNoteCollectionViewCell>(view.environment());
        cell->setText(path.toString());
        return cell;
    }
    bool canReorderNotesInBox(LKNoteCollectionView &, std::size_t) override { return true; }
    bool writeNotesWithIndexPaths(LKNoteCollectionView &, const QList<IndexPath> &paths,
                                  QMimeData *data) override
    {
        // Writes the first path alone, so the list must not be empty. The tests learn the place of
        // a drop from acceptDrop, not from this data.
        data->setData(LKNoteCollectionView::NoteIndexPathsMimeType, paths.first().toString().toUtf8());
        return true;
    }
    Qt::DropActions validateDrop(LKNoteCollectionView &, const QMimeData *, Qt::DropActions proposed,
                                 const IndexPath &) override
    {
        return proposed;
    }
    // Records the place and moves nothing: the box still reports eight notes afterwards.
    bool acceptDrop(LKNoteCollectionView &, const QMimeData *, Qt::DropAction, const IndexPath &path) override
    {
        drops.append(path);
        return true;
    }

    QList<IndexPath> drops;
};

struct GridWindow
{
    // Declared first so that it is destroyed last; the grid and the destructor below both need it.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    DropSource source;
    lk::test::FakeMediaDevices media;
    int flicks() const { return int(media.shortSounds.count(QStringLiteral("CardFlick"))); }
    // Must stand before field and grid, which take it as their parent while they are constructed.
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    LKNoteCollectionView *grid = new LKNoteCollectionView(*environment, &window);
    QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));

    GridWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(grid);
        media.installIn(*environment);
        grid->setDataSource(&source);
        window.resize(1100, 700);
        window.show();
        window.activateWindow();
    }
    ~GridWindow()
    {
        // Deleting the grid also takes it off the window's list of children, so the window does
        // not delete it again. The artwork still queued is then finished, and its work for the
        // main executor run, while the environment exists.
        delete grid;
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        environment->mainExecutor().runPending();
    }
    // Blocks until xdotool ends and returns its exit code, or a negative number if it could not
    // run. The event loop stands still meanwhile, so the grid sees the input only once the test
    // waits.
    int xdo(const QStringList &arguments) { return QProcess::execute(xdotool, arguments); }
    int moveTo(const QPoint &global)
    {
        return xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    }
    int clickAt(const QPoint &global)
    {
        const int moved = moveTo(global);
        return moved != 0 ? moved : xdo({QStringLiteral("click"), QStringLiteral("1")});
    }
    QPoint globalPointOf(const Path &path)
    {
        const LKNoteCollectionNote &n = *grid->noteAtIndexPath(path);
        // Cards in a stack overlap, so the middle of one may lie under another. The search goes
        // through the lower half of the row, 3 points across and 4 down at a time, to the first
        // point the grid itself gives to this note.
        const QRectF row = grid->layout().rectForRow(n.rowIndexInBox, path.box);
        for (double y = row.center().y(); y < row.bottom(); y += 4)
            for (double x = row.left() + 2; x < row.right(); x += 3)
                if (grid->noteAtPoint(QPointF(x, y)) == std::optional<Path>(path))
                    return grid->viewport()->mapToGlobal(grid->mapFromScene(QPointF(x, y)));
        // No point belongs to the note: callers can tell by isNull.
        return {};
    }
    // The event loop, then the scheduler's due work.
    void settle()
    {
        // Real time lets window events arrive, advancing by 0 runs what is due without moving the
        // clock, and the layout comes last to take in what both changed.
        QTest::qWait(50);
        environment->virtualClock()->advance(0);
        grid->layoutIfNeeded();
    }
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself; in a
// helper it would leave the helper and the test would go on.
#define LK_REQUIRE_XDOTOOL(w)                                                                                \
    if ((w).xdotool.isEmpty())                                                                               \
    GTEST_SKIP() << "xdotool is not installed"

TEST(GridDisplay, AClickedCardComesForwardAndItsSelectionDimsWithoutTheFocus)
{
    LK_REQUIRE_DISPLAY();
    GridWindow w;
    LK_REQUIRE_XDOTOOL(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.settle();
    ASSERT_EQ(w.clickAt(w.globalPointOf({0, 3})), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.grid->selectedNotes().empty(); }, 5000))
        << "no click arrived";
    w.settle();
    EXPECT_EQ(w.grid->selectedNotes(), (std::vector<Path>{{0, 3}}));
    EXPECT_TRUE(w.grid->noteAtIndexPath(Path{0, 2})->isFlipped);
    // One click makes one flick, even though settle lays the grid out again.
    EXPECT_EQ(w.flicks(), 1);
    EXPECT_TRUE(w.grid->hasFocus());
    EXPECT_EQ(w.grid->noteAtIndexPath(Path{0, 3})->selectionState, 1);

    // The focus elsewhere: the selection shows inactive; back: active.
    ASSERT_EQ(w.clickAt(w.field->mapToGlobal(w.field->rect().center())), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.field->hasFocus(); }, 5000));
    w.settle();
    // selectionState is 1 with the focus and 2 without it; losing the focus does not deselect the
    // note.
    EXPECT_EQ(w.grid->noteAtIndexPath(Path{0, 3})->selectionState, 2);
    // Focus returns by a call because a click in the grid could change the selection under test.
    w.grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.grid->hasFocus(); }, 5000));
    w.settle();
    EXPECT_EQ(w.grid->noteAtIndexPath(Path{0, 3})->selectionState, 1);
}

TEST(GridDisplay, SelectedCardsDragWithinTheGridToThePlaceUnderThePointer)
{
    LK_REQUIRE_DISPLAY();
    GridWindow w;
    LK_REQUIRE_XDOTOOL(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.settle();
    ASSERT_EQ(w.clickAt(w.globalPointOf({0, 0})), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.grid->selectedNotes().empty(); }, 5000));
    w.settle();
    // Looked up again after the click, since selecting a card can change which points belong to
    // it.
    const QPoint from = w.globalPointOf({0, 0});
    const QPoint to = w.globalPointOf({0, 5});
    ASSERT_FALSE(to.isNull());
    // One xdotool run, started and left to go on: the drag's own loop
    // runs in this thread until the button comes up.
    QStringList chain = {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")};
    // Past the 10-point threshold, then across to the target in steps.
    for (int i = 1; i <= 10; ++i)
        chain << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
              << QString::number(from.x() + (to.x() - from.x()) * i / 10)
              << QString::number(from.y() + (to.y() - from.y()) * i / 10);
    // The last step, i = 10, lands exactly on the target, and the pause gives the drag time to see
    // it before the button comes up.
    chain << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup")
          << QStringLiteral("1");
    // Started rather than run through w.xdo, which would block this thread and with it the drag.
    // The destructor of QProcess kills a process still running, so the test waits for its end
    // below.
    QProcess xdo;
    xdo.start(w.xdotool, chain);
    ASSERT_TRUE(xdo.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.source.drops.isEmpty(); }, 5000)) << "no drop arrived";
    // Comparing the whole list also rules out a second drop.
    EXPECT_EQ(w.source.drops, (QList<IndexPath>{IndexPath{0, 5}}));
    EXPECT_EQ(w.grid->dropCursorLayer(), nullptr);
    // Waited for with the event loop running: the window system finishes the
    // drag with this program while xdotool ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, 10000));
}

} // namespace
} // namespace lk
