// The notes browser's commands, keys, clicks and modes through the real
// controller over a real library: what the person does, and what the
// stacks, the selection and the notifications show afterwards.

#include "NotesBrowserFixture.h"

#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "mainwindow/LKNotesPasteboard.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/list/LKBarSegmentedControl.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "ui/kit/ActionRouter.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <functional>

namespace lk {
namespace {

using Kind = LKNoteCollectionContextTarget::Kind;

// Fixture for tests that drive one browser through its methods, its keys and its mouse. The
// helpers do what a test body needs more than once: replace the browser, count reorder
// notifications, find a point over a card or header, and open a context menu as the window system
// would. Tests set the selection or the mode, act, call settle() and then read the stacks, the
// case controller and the grid, since a change has to reach all three.
class NotesBrowserCommands : public NotesBrowser
{
protected:
    // "One 0", "One 1", ... : the notes of a stack by their first facet's prefix.
    QStringList names(LKManualCase *stack)
    {
        // Relies on the fixture's texts having the form "One 2 side 0": what stands before " side"
        // names the note, so a whole stack compares as a short list in its stored order. A copy
        // gives the same name as its original, which the rows for copies and duplicates count on.
        QStringList out;
        for (LKNote *note : stack->orderedNotes())
            out.append(text(note, 0).section(QStringLiteral(" side"), 0, 0));
        return out;
    }
    void remake(const QList<LKCase *> &roots, int mode)
    {
        // For tests that show several browsers in one body. The old tester, navigation and case
        // controller are dropped first, and the main queue is run while nothing has replaced them,
        // so that work they left queued does not land in the middle of the next browser's life.
        tester.reset();
        navigation.reset();
        cases.reset();
        runMainQueue();
        makeBrowser(roots, mode);
    }
    int countReorders() { return reorders; }
    void observeReorders()
    {
        // Registered with no particular sender, so the count goes on across browsers made later by
        // remake(). Call it once in a test: a second observer would count each notification twice.
        environment->notificationCenter().addObserver(
            LKNotesCollectionViewController::NotesDidReorderNotification, nullptr,
            [this](const Notification &) { ++reorders; });
    }
    // A point of the grid (viewport coordinates) over what the kind names,
    // found by walking the visible part of the grid.
    std::optional<QPoint> pointOver(Kind kind, std::size_t box)
    {
        // Steps of 4 pixels, row by row, so the answer is the topmost hit and, within that row,
        // the leftmost. The target's own hit test decides, which keeps the tests free of layout
        // numbers. Nothing is found for a box scrolled out of view or narrower than the step, so
        // make the window large enough first. For Empty the box number is ignored.
        LKNoteCollectionView *grid = browser->grid();
        const QRect area = grid->viewport()->rect();
        for (int y = area.top() + 2; y < area.bottom(); y += 4)
            for (int x = area.left() + 2; x < area.right(); x += 4) {
                const LKNoteCollectionContextTarget target =
                    grid->contextTargetAtPoint(grid->mapToScene(x, y));
                if (target.kind == kind && (kind == Kind::Empty || target.box == box))
                    return QPoint(x, y);
            }
        return std::nullopt;
    }
    bool validateBrowserCommandEnabled(const QString &selector)
    {
        // Judges the command from the browser's present state without needing a QAction or a
        // router.
        return notesbrowser::validateBrowserCommand(selector, browser->commandState()).enabled;
    }
    // The right button at a point of the grid's viewport: the press, then
    // the context-menu event the window system sends with it (the test's
    // synthetic press does not bring one).
    void rightClick(QPoint at)
    {
        QWidget *viewport = browser->grid()->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        // The event needs both positions: the viewport's own for the hit test, the global one for
        // where a menu opens.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        settle();
        // A popup other than the browser's own menu would keep grabbing the mouse and swallow the
        // events that follow, so it is closed. The browser's menu stays open for the test to look
        // at, and the test closes it.
        if (QWidget *popup = QApplication::activePopupWidget(); popup && popup != browser->contextMenu())
            popup->close();
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    }
    QStringList itemsOf(QMenu *menu)
    {
        QStringList out;
        // An item is known by its object name, which holds its selector, so the lists do not
        // depend on translated titles. A disabled item gets " (off)", which lets one comparison
        // check presence, order and enabled state together.
        for (QAction *item : menu->actions())
            if (!item->isSeparator())
                out.append(item->objectName() + (item->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return out;
    }

    // Runs on through the whole test; set it to 0 just before the action whose notifications are
    // to be counted.
    int reorders = 0;
};

// Operations on the notes of two stacks, "One" (3 notes) and "Two" (1):
// the stacks afterwards, the browser's selection, the reorder
// notifications and the beeps.
struct CommandRow
{
    // Shown by SCOPED_TRACE when the row fails.
    const char *name;
    // Paths are {box, note}, both from 0 in the order shown: {0, 1} is "One 1" and {1, 0} is "Two
    // 0".
    QList<IndexPath> selection;
    // Gets the second stack as a possible destination, also in rows that do not show it.
    std::function<void(LKNotesCollectionViewController &, LKManualCase *two)> act;
    QStringList one;
    // Checked for rows that show only the first stack too: there it proves that the hidden stack
    // was left as it was.
    QStringList two;
    // Compared with both the case controller's selection and the grid's.
    QList<IndexPath> selectionAfter;
    // Notifications posted during the action, not notes moved: one operation on two stacks still
    // gives 1.
    int reorders;
    int beeps;
    // Only the first stack shown (a note is added to the one stack shown).
    bool alone = false;
};

// Notes leaving their stacks.
std::vector<CommandRow> removalRows()
{
    // The stacks as they start out; a row uses these names where its action must leave a stack
    // unchanged.
    const QStringList one{QStringLiteral("One 0"), QStringLiteral("One 1"), QStringLiteral("One 2")};
    const QStringList two{QStringLiteral("Two 0")};
    using B = LKNotesCollectionViewController;
    return {
        {"delete: the selection goes to the Trash",
         {IndexPath{0, 1}},
         [](B &b, LKManualCase *) { b.deleteSelection(); },
         {QStringLiteral("One 0"), QStringLiteral("One 2")},
         two,
         {},
         1,
         0},
        {"delete with nothing selected beeps",
         {},
         [](B &b, LKManualCase *) { b.deleteSelection(); },
         one,
         two,
         {},
         0,
         1},
        {"trash notes of two boxes",
         {},
         [](B &b, LKManualCase *) {
             // The paths are given outright with nothing selected, so this does not go through the
             // selection. "One 0" and "Two 0" leave different stacks in one call, and one
             // notification covers both.
             b.trashNotesAtIndexPaths({IndexPath{0, 0}, IndexPath{1, 0}});
         },
         {QStringLiteral("One 1"), QStringLiteral("One 2")},
         {},
         {},
         1,
         0},
        {"trash no notes beeps",
         {},
         [](B &b, LKManualCase *) { b.trashNotesAtIndexPaths({}); },
         one,
         two,
         {},
         0,
         1},
    };
}

// Notes moving, copied or added.
std::vector<CommandRow> placementRows()
{
    // Untouched contents again, for comparison. Of the rows below, the two that duplicate expect
    // no reorder notification, one because the copies are simply added at the end, the other
    // because nothing happens.
    const QStringList one{QStringLiteral("One 0"), QStringLiteral("One 1"), QStringLiteral("One 2")};
    const QStringList two{QStringLiteral("Two 0")};
    using B = LKNotesCollectionViewController;
    return {
        {"move to the end of another stack",
         {},
         [](B &b, LKManualCase *to) {
             // The last argument chooses copying. With false the note leaves "One"; the
             // destination is a stack and not a position, so it goes after "Two 0".
             b.moveNotesAtIndexPaths({IndexPath{0, 0}}, to, false);
         },
         {QStringLiteral("One 1"), QStringLiteral("One 2")},
         {QStringLiteral("Two 0"), QStringLiteral("One 0")},
         {},
         1,
         0},
        {"copy to the end of another stack",
         {},
         [](B &b, LKManualCase *to) {
             // Same call with copying on: "One" keeps its three notes and "Two" gains a note of
             // the same name. The selection stays empty, unlike after a drop.
             b.moveNotesAtIndexPaths({IndexPath{0, 0}}, to, true);
         },
         one,
         {QStringLiteral("Two 0"), QStringLiteral("One 0")},
         {},
         1,
         0},
        {"a drop within its stack moves it and selects it where it landed",
         {IndexPath{0, 0}},
         [](B &b, LKManualCase *) {
             // The insertion point counts the notes as they lie before the move. 3 means after the
             // last of three; once "One 0" is taken out the others shift up by one, so it lands at
             // 2, and that is the path selected afterwards.
             EXPECT_TRUE(b.acceptDrop({IndexPath{0, 0}}, IndexPath{0, 3}, false));
         },
         {QStringLiteral("One 1"), QStringLiteral("One 2"), QStringLiteral("One 0")},
         two,
         {IndexPath{0, 2}},
         1,
         0},
        {"a copying drop on another stack selects the copies from the insertion point",
         {IndexPath{0, 0}, IndexPath{0, 1}},
         [](B &b, LKManualCase *) {
             // Copies take nothing out of the source, so the insertion point needs no shift: the
             // two copies land at 0 and 1 of the second box in their old order, and "Two 0" moves
             // on to 2.
             EXPECT_TRUE(b.acceptDrop({IndexPath{0, 0}, IndexPath{0, 1}}, IndexPath{1, 0}, true));
         },
         one,
         {QStringLiteral("One 0"), QStringLiteral("One 1"), QStringLiteral("Two 0")},
         {IndexPath{1, 0}, IndexPath{1, 1}},
         1,
         0},
        {"cut: copied, then to the Trash",
         {IndexPath{0, 2}},
         [](B &b, LKManualCase *) {
             // Plain text goes in first so that notes left on the clipboard by an earlier row
             // cannot make the check after cut() pass.
             QGuiApplication::clipboard()->setText(QStringLiteral("before"));
             b.cut();
             EXPECT_TRUE(LKNotesPasteboard::hasNotes(*QGuiApplication::clipboard()));
         },
         {QStringLiteral("One 0"), QStringLiteral("One 1")},
         two,
         {},
         1,
         0},
        {"cut with nothing selected beeps and leaves the clipboard",
         {},
         [](B &b, LKManualCase *) {
             QGuiApplication::clipboard()->setText(QStringLiteral("before"));
             b.cut();
             // Nothing selected must not mean an empty cut: replacing the clipboard here would
             // lose what the person copied before.
             EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
         },
         one,
         two,
         {},
         0,
         1},
        {"duplicate: the copies at the end of the stack, selected",
         {IndexPath{0, 0}},
         [](B &b, LKManualCase *) { b.duplicate(); },
         {QStringLiteral("One 0"), QStringLiteral("One 1"), QStringLiteral("One 2"), QStringLiteral("One 0")},
         two,
         {IndexPath{0, 3}},
         0,
         0,
         true},
        {"duplicate with two stacks shown beeps: the copies would have no place",
         {IndexPath{0, 0}},
         [](B &b, LKManualCase *) { b.duplicate(); },
         one,
         two,
         {IndexPath{0, 0}},
         0,
         1},
    };
}

std::vector<CommandRow> commandRows()
{
    std::vector<CommandRow> rows = removalRows();
    // The returned vector lives until the loop ends, so its rows can be moved out of it.
    for (CommandRow &row : placementRows())
        rows.push_back(std::move(row));
    return rows;
}

// Operations on the notes of two stacks shown in the stacked grid: the
// stacks afterwards, the browser's selection, the reorder notifications
// and the beeps.
TEST_F(NotesBrowserCommands, CommandsChangeTheStacksSelectionAndNotifyAsThePersonExpects)
{
    // Once, ahead of the loop: the rows share the notification center, and registering in each row
    // would multiply the counts.
    observeReorders();
    for (const CommandRow &row : commandRows()) {
        SCOPED_TRACE(row.name);
        // New stacks in each row, one note for each number in the list. Those of earlier rows stay
        // in the library but are not shown, so no row depends on what another did.
        LKManualCase *first = stackWith(QStringLiteral("One"), {1, 1, 1});
        LKManualCase *second = stackWith(QStringLiteral("Two"), {1});
        save();
        // The second stack exists in either case; "alone" only keeps it out of the browser,
        // because adding and duplicating need a single stack to put the notes in.
        remake(row.alone ? QList<LKCase *>{first} : QList<LKCase *>{first, second},
               notesbrowser::StackedMode);
        // The selection belongs to the case controller. The grid takes it over only with the call
        // that follows, and the action must start with the two in agreement.
        cases->setSelectionIndexPaths(row.selection);
        browser->updateNoteSelectionInView();
        // Zeroed after the setup, so that only what the action itself causes is counted.
        reorders = 0;
        beeps = 0;
        row.act(*browser, second);
        // Reads come after this, since the grid catches up with the stacks through queued work.
        settle();
        EXPECT_EQ(names(first), row.one);
        EXPECT_EQ(names(second), row.two);
        // Controller and grid are compared separately: a selection changed in one and not passed
        // on to the other would otherwise go unnoticed.
        EXPECT_EQ(cases->selectionIndexPaths(), row.selectionAfter);
        EXPECT_EQ(browser->grid()->selectionIndexPaths(), row.selectionAfter) << "the grid shows it";
        EXPECT_EQ(reorders, row.reorders);
        EXPECT_EQ(beeps, row.beeps);
        // The grid shows the stacks as they are now.
        ASSERT_EQ(browser->grid()->numberOfBoxes(), row.alone ? 1u : 2u);
        EXPECT_EQ(browser->grid()->layout().boxes()[0].notes.size(), std::size_t(row.one.size()));
        if (!row.alone) {
            EXPECT_EQ(browser->grid()->layout().boxes()[1].notes.size(), std::size_t(row.two.size()));
        }
    }
}

TEST_F(NotesBrowserCommands, NotesTakenOutOfTheTrashGoToTheEndOfTheStack)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    save();
    observeReorders();
    makeBrowser({one}, notesbrowser::StackedMode);
    // The same path, {0, 0}, is used twice in this test for one note: here it is the first card of
    // "One", and below, with the Trash shown instead, the only card there.
    browser->trashNotesAtIndexPaths({IndexPath{0, 0}});
    settle();
    LKSmartCase *trash = LKSmartCase::trashedNotesCaseInManagedObjectContext(context());
    cases->setRootCases({trash});
    settle();
    // Both sizes are asserted before anything indexes into the boxes; a wrong layout ends the test
    // here.
    ASSERT_EQ(browser->grid()->layout().boxes().size(), 1u);
    ASSERT_EQ(browser->grid()->layout().boxes()[0].notes.size(), 1u);
    // Trashing has already posted a notification; only the one from taking the note out is to
    // count.
    reorders = 0;
    browser->untrashNotesAtIndexPaths({IndexPath{0, 0}}, one);
    settle();
    // "One 0" was first before it was trashed. Its old place is not restored: it comes back behind
    // "One 1".
    EXPECT_EQ(names(one), (QStringList{QStringLiteral("One 1"), QStringLiteral("One 0")}));
    EXPECT_EQ(reorders, 1);
    EXPECT_TRUE(browser->grid()->layout().boxes()[0].notes.empty()) << "the Trash shown is empty";
}

TEST_F(NotesBrowserCommands, ResettingSchedulesAsksFirstAndRenewsOnlyTheSelectedNotes)
{
    // A stack studied for the long term: its notes' pairs have schedules.
    LKManualCase *one = stack(QStringLiteral("One"));
    one->setStudyScheduler(
        LKStudyScheduler::insertNewSchedulerForStudyMode(LKStudyScheduler::LongTermStudyMode, context()));
    for (int i = 0; i < 2; ++i) {
        // Two facets, so that the note has pairs to be asked in; the pairs are brought up to date
        // only after the note is in its stack.
        LKNote *note = noteWithFacets(2, QStringLiteral("One %1").arg(i));
        one->insertNotes({note}, one->countOfNotes());
        note->setPrimaryManualCase(one);
        note->updateFacetPermutations();
        for (LKFacetPermutation *pair : note->facetPermutations())
            pair->setCanBeScheduled(true);
    }
    save();
    makeBrowser({one}, notesbrowser::StackedMode);
    // Collects the addresses of the progress objects, not their contents: a schedule counts as
    // renewed when another object stands in the old one's place. The lists are compared position
    // by position, so they rely on facetPermutations() giving the same order on each call.
    const auto progresses = [](LKNote *note) {
        QList<const void *> out;
        for (LKFacetPermutation *permutation : note->facetPermutations())
            out.append(permutation->scheduleProgress());
        return out;
    };
    // The note comes first here and the box second, the reverse of an IndexPath: (1, 0) below is
    // the second note of the only box.
    LKNote *selected = cases->filteredNoteAtIndex(0, 0);
    LKNote *other = cases->filteredNoteAtIndex(1, 0);
    const QList<const void *> selectedBefore = progresses(selected);
    const QList<const void *> otherBefore = progresses(other);
    // Two empty lists would compare equal and the checks on Cancel would prove nothing.
    ASSERT_FALSE(selectedBefore.isEmpty()) << "pairs to schedule";
    cases->setSelectionIndexPaths({IndexPath{0, 0}});

    // AlternateReturn plays the Cancel button. The alert must have been shown, yet the progress
    // objects must be the same ones as before.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    browser->resetStudySchedule();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(progresses(selected), selectedBefore) << "Cancel changes nothing";

    alerts.returnCode = AlertPresenter::DefaultReturn;
    browser->resetStudySchedule();
    // The presenter keeps a running list, so 2 means one alert for each of the two calls.
    EXPECT_EQ(alerts.shown.size(), 2);
    const QList<const void *> after = progresses(selected);
    ASSERT_EQ(after.size(), selectedBefore.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_NE(after.at(i), selectedBefore.at(i)) << "learned again from scratch";
        // A missing schedule also differs from the old one, so being different is not enough: a
        // new object must be there.
        EXPECT_NE(after.at(i), nullptr);
    }
    // Same stack, same scheduler, but not selected: its progress objects must be the very same.
    EXPECT_EQ(progresses(other), otherBefore);
}

TEST_F(NotesBrowserCommands, ANotesTemplateAppliedToItsStackShapesEveryOtherNoteAndUndoesInOneStep)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1, 1});
    LKManualCase *lone = stackWith(QStringLiteral("Lone"), {1});
    // The selected note's facet is no prompt: the others' become none.
    one->orderedNotes().at(1)->orderedNoteFacets().first()->setCanBePrompt(false);
    save();
    makeBrowser({one, lone}, notesbrowser::StackedMode);
    // Reads the first facet of each note, which is the only one these notes have.
    const auto prompts = [](LKManualCase *stack) {
        QList<bool> out;
        for (LKNote *note : stack->orderedNotes())
            out.append(note->orderedNoteFacets().first()->canBePrompt());
        return out;
    };
    // "Lone" holds a single note, so there is no other note to shape; the count of 1 is what the
    // command's state reports for it.
    cases->setSelectionIndexPaths({IndexPath{1, 0}});
    EXPECT_EQ(browser->commandState().notesInCaseOfSelectedNote, 1) << "alone in its stack: disabled";
    cases->setSelectionIndexPaths({IndexPath{0, 1}});
    EXPECT_TRUE(validateBrowserCommandEnabled(QStringLiteral("applyNoteTemplateToNotesInStack:")));
    browser->applyNoteTemplateToNotesInStack();
    context()->processPendingChanges();
    // Before the command this read true, false, true; the selected note is "One 1", whose false
    // spreads to its two neighbours.
    EXPECT_EQ(prompts(one), (QList<bool>{false, false, false}));
    EXPECT_EQ(text(one->orderedNotes().at(2), 0), QStringLiteral("One 2 side 0")) << "contents kept";
    EXPECT_EQ(prompts(lone), QList<bool>{true}) << "other stacks untouched";
    ASSERT_NE(context()->undoManager(), nullptr);
    context()->undoManager()->undo();
    context()->processPendingChanges();
    // One undo() must turn both neighbours back. "One 1" stays false because it was set so before
    // the command.
    EXPECT_EQ(prompts(one), (QList<bool>{true, false, true})) << "one step gives every note back";
}

TEST_F(NotesBrowserCommands, TheTemplateMenusListTheTemplatesInTheirStoredOrderEachTimeTheyOpen)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1});
    save();
    makeBrowser({one}, notesbrowser::StackedMode);
    QList<LKNoteTemplate *> templates = LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context());
    // Two are needed for the exchange below.
    ASSERT_GE(templates.size(), 2);
    const auto titles = [](QMenu &menu) {
        QStringList out;
        for (QAction *item : menu.actions())
            out.append(item->text());
        return out;
    };
    // Fetches the templates anew on each call, so it follows the stored order as it is then; the
    // list taken above keeps the old order.
    const auto expected = [&] {
        QStringList out;
        for (LKNoteTemplate *t : LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context()))
            out.append(t->localizedTitle());
        return out;
    };
    // One menu is filled twice on purpose: a second filling must replace the first one's items.
    QMenu menu;
    browser->populateMenuWithTemplates(&menu, QStringLiteral("applyTemplate:"));
    EXPECT_EQ(titles(menu), expected());
    // The first two change places: the menu follows when it opens again,
    // and holds each template once.
    const qint64 first = templates.at(0)->orderIndex();
    // The old index was put aside above, because this line overwrites it.
    templates.at(0)->setOrderIndex(templates.at(1)->orderIndex());
    templates.at(1)->setOrderIndex(first);
    context()->processPendingChanges();
    browser->populateMenuWithTemplates(&menu, QStringLiteral("applyTemplate:"));
    EXPECT_EQ(titles(menu), expected());
    // The list still has its old order, so its second template is the one that must now come
    // first.
    EXPECT_EQ(titles(menu).at(0), templates.at(1)->localizedTitle());
    // Items merely appended by the second filling would make this twice the number of templates.
    EXPECT_EQ(menu.actions().size(), templates.size());
    // An item adds a note of its template.
    browser->addNoteFromTemplate(menu.actions().at(0));
    settle();
    EXPECT_EQ(one->countOfNotes(), 2u);
}

// Return, Enter, Backspace and Delete typed in the grid.
TEST_F(NotesBrowserCommands, KeysTypedInTheGridOpenOrTrashNotesOrBeep)
{
    // A typed key, the selection it meets and what must follow. Opening needs exactly one selected
    // note; trashing takes any number but none.
    struct Row
    {
        const char *name;
        QList<IndexPath> selection;
        Qt::Key key;
        // Whether another view controller ends up above the browser.
        bool opens;
        int left; // notes left in the stack
        int beeps;
    };
    const Row rows[] = {
        {"Return with one note opens it", {IndexPath{0, 1}}, Qt::Key_Return, true, 3, 0},
        {"Enter with one note opens it", {IndexPath{0, 0}}, Qt::Key_Enter, true, 3, 0},
        {"Return with none beeps", {}, Qt::Key_Return, false, 3, 1},
        {"Return with two beeps", {IndexPath{0, 0}, IndexPath{0, 2}}, Qt::Key_Return, false, 3, 1},
        {"Backspace trashes the selection",
         {IndexPath{0, 0}, IndexPath{0, 2}},
         Qt::Key_Backspace,
         false,
         1,
         0},
        {"Delete trashes the selection", {IndexPath{0, 1}}, Qt::Key_Delete, false, 2, 0},
        {"Backspace with nothing selected beeps", {}, Qt::Key_Backspace, false, 3, 1},
    };
    // Notes and browser are made anew for each row, since some keys take notes away and others
    // leave the editor on top.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1, 1});
        save();
        // Spread: Return on one card opens it wherever it lies.
        remake({one}, notesbrowser::SpreadMode);
        LKNoteCollectionView *grid = browser->grid();
        grid->setFocus();
        cases->setSelectionIndexPaths(row.selection);
        browser->updateNoteSelectionInView();
        beeps = 0;
        QTest::keyClick(grid, row.key);
        settle();
        EXPECT_EQ(navigation->topViewController() != browser, row.opens);
        if (row.opens) {
            // The rows that open a note select exactly one, so first() is the note the editor must
            // be showing.
            EXPECT_EQ(cases->editingNoteIndexPath(), row.selection.first());
        }
        // Trashed notes no longer count as notes of the stack: two selected of three leave 1.
        EXPECT_EQ(int(one->countOfNotes()), row.left);
        EXPECT_EQ(beeps, row.beeps);
    }
}

TEST_F(NotesBrowserCommands, SelectAllSelectsEveryCardAndAnEmptyGridTakesNeitherItNorTheFocus)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 2});
    LKManualCase *empty = stackWith(QStringLiteral("Empty"), {});
    LKManualCase *two = stackWith(QStringLiteral("Two"), {1});
    save();
    makeBrowser({one, empty, two}, notesbrowser::StackedMode);
    LKNoteCollectionView *grid = browser->grid();
    QWidget *window = grid->window();
    // A router of the test's own, with its beep joined to the fixture's counter, so a command
    // refused on its way would show in the last check.
    ActionRouter router;
    router.setBeep([this] { ++beeps; });
    QAction selectAll;
    ActionRouter::setSelector(&selectAll, QStringLiteral("selectAll:"));
    EXPECT_EQ(grid->focusPolicy(), Qt::StrongFocus);
    grid->setFocus();
    ASSERT_TRUE(router.validate(&selectAll, window));
    ASSERT_TRUE(router.send(QStringLiteral("selectAll:"), &selectAll, window));
    // The empty stack adds no path but keeps its box number, so the card of "Two" is {2, 0} and
    // not {1, 0}.
    const QList<IndexPath> all{IndexPath{0, 0}, IndexPath{0, 1}, IndexPath{2, 0}};
    EXPECT_EQ(cases->selectionIndexPaths(), all) << "the browser hears of it";
    EXPECT_EQ(grid->selectionIndexPaths(), all);

    // Ctrl+A, the menu item's key.
    cases->setSelectionIndexPaths({});
    browser->updateNoteSelectionInView();
    selectAll.setShortcut(QKeySequence::SelectAll);
    selectAll.setShortcutContext(Qt::ApplicationShortcut);
    window->addAction(&selectAll);
    router.attach(&selectAll);
    window->activateWindow();
    // A shortcut fires only in an active window, and some platforms do not activate one in a test;
    // the key is then left untried.
    if (QTest::qWaitForWindowActive(window, 2000)) {
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(cases->selectionIndexPaths(), all);
    }
    window->removeAction(&selectAll);

    // No notes: no focus from a click or a refresh, nothing to select.
    cases->setRootCases({empty});
    settle();
    EXPECT_FALSE(grid->acceptsFirstResponder());
    EXPECT_EQ(grid->focusPolicy(), Qt::NoFocus);
    // The focus is placed elsewhere first; otherwise a grid that had simply kept it could not be
    // told from one that took it on the click.
    browser->filterField()->setFocus();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    settle();
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_FALSE(router.validate(&selectAll, window));
    // Called directly, past the validation that has just refused the command, to show that the
    // grid itself copes with having no notes.
    grid->selectAll();
    EXPECT_TRUE(cases->selectionIndexPaths().isEmpty());
    EXPECT_EQ(beeps, 0);
}

// The right mouse button over a card, a header, a box's trays and the
// grid's empty space.
TEST_F(NotesBrowserCommands, TheRightButtonShowsTheMenuOfWhatIsUnderThePointer)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    LKManualCase *two = stackWith(QStringLiteral("Two"), {2});
    save();
    // -1 means no case was configured; otherwise it is the case's place among the leaf cases.
    int configured = -1;
    makeBrowser({one, two}, notesbrowser::SpreadMode);
    browser->setCaseConfiguration([&](LKCase *c) { configured = int(cases->leafCases().indexOf(c)); });
    // Room for both boxes, since pointOver() finds only what is visible.
    navigation->view()->resize(1000, 700);
    settle();
    LKNoteCollectionView *grid = browser->grid();
    // "duplicate:" is off because two stacks are shown, in keeping with the beep that the command
    // itself gives then. The others can act on the one card selected by the click.
    const QStringList noteItems{QStringLiteral("editNoteInCollectionView:"),
                                QStringLiteral("cut:"),
                                QStringLiteral("copy:"),
                                QStringLiteral("duplicate: (off)"),
                                QStringLiteral("delete:"),
                                QStringLiteral("applyTemplate:"),
                                QStringLiteral("applyNoteTemplateToNotesInStack:"),
                                QStringLiteral("resetStudySchedule:")};
    struct Row
    {
        const char *name;
        Kind kind;
        std::size_t box;
        QStringList items; // empty: no menu
        QList<IndexPath> selectionAfter;
    };
    // The rows share one browser and their order matters: the header and the tray expect nothing
    // selected, while the card's row leaves its card selected, so it stands last.
    const Row rows[] = {
        {"a header: the case's",
         Kind::Header,
         0,
         {QStringLiteral("configureCase"), QStringLiteral("addNote: (off)"), QStringLiteral("paste: (off)")},
         {}},
        {"a tray: adding, pasting, selecting",
         Kind::Tray,
         1,
         {QStringLiteral("addNote: (off)"), QStringLiteral("paste: (off)"), QStringLiteral("selectAll:")},
         {}},
        {"a card: the note's commands, the card selected alone", Kind::Note, 0, noteItems, {IndexPath{0, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QPoint> at = pointOver(row.kind, row.box);
        ASSERT_TRUE(at.has_value());
        rightClick(*at);
        QMenu *menu = browser->contextMenu();
        if (row.items.isEmpty()) {
            EXPECT_EQ(menu, nullptr);
        } else {
            ASSERT_NE(menu, nullptr);
            EXPECT_TRUE(menu->isVisible());
            EXPECT_EQ(itemsOf(menu), row.items);
            // Closed before the next row, because an open menu would take the next press for
            // itself.
            menu->close();
        }
        EXPECT_EQ(cases->selectionIndexPaths(), row.selectionAfter);
        // The right button moves the focus to the grid whatever was hit, so that keys typed
        // afterwards go there.
        EXPECT_EQ(QApplication::focusWidget(), grid);
    }

    // Outside every box there is no menu.
    EXPECT_EQ(browser->contextMenuForTarget(LKNoteCollectionContextTarget{}), nullptr);

    // The menu's items act on what was under the pointer.
    rightClick(*pointOver(Kind::Header, 1));
    ASSERT_NE(browser->contextMenu(), nullptr);
    // The first item of a header's menu is "configureCase". The click was on the second header, so
    // the callback must report 1, the place of "Two".
    browser->contextMenu()->actions().first()->trigger();
    EXPECT_EQ(configured, 1);
    browser->contextMenu()->close();
    rightClick(*pointOver(Kind::Note, 0));
    EXPECT_EQ(cases->selectionIndexPaths().size(), 1u);
    // Position 0 of a path is the box. Which card of the box was hit does not matter, only that it
    // is a single one.
    EXPECT_EQ(cases->selectionIndexPaths().first().indexAtPosition(0), 0u);
    QMenu *menu = browser->contextMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction *item : menu->actions())
        if (item->objectName() == u"delete:")
            item->trigger();
    settle();
    EXPECT_EQ(one->countOfNotes(), 1u);
    EXPECT_EQ(beeps, 0);
}

// Stacked and spread and back: each switch lays out every card afresh for
// the mode the control shows.
TEST_F(NotesBrowserCommands, SwitchingBetweenStackedAndSpreadLaysEveryCardOutForTheNewMode)
{
    // Fourteen and six notes, enough for a card in the middle of a stack to be brought forward
    // below.
    LKManualCase *one = stackWith(QStringLiteral("One"), QList<int>(14, 3));
    LKManualCase *two = stackWith(QStringLiteral("Two"), QList<int>(6, 2));
    save();
    makeBrowser({one, two}, notesbrowser::StackedMode);
    LKNoteCollectionView *grid = browser->grid();
    // Where the drawn cards lie in the scene, in the order in which the grid last rendered them;
    // comparing two such lists finds a card that moved as well as one that came or went.
    const auto cardRects = [&] {
        QList<QRectF> out;
        for (const LKNoteIndexPath &path : grid->lastRenderedNotes())
            for (LKNoteCollectionViewCell *cell : grid->noteAtIndexPath(path)->cells)
                out.append(cell->sceneBoundingRect());
        return out;
    };
    // Clicks the control rather than calling the browser, so control and grid must agree. The
    // mode's number serves as the segment's number too, and 5 pixels in from its left edge is
    // inside it.
    const auto switchTo = [&](int mode) {
        QTest::mouseClick(browser->modeSegmentedControl(), Qt::LeftButton, {},
                          QPoint(LKBarSegmentedControl::segmentX(mode) + 5, 5));
        settle();
    };
    // The second round starts from a stacked layout reached by switching back, which the first one
    // cannot cover.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A card of a stack brought forward, then the other mode.
        grid->flipToNote(LKNoteIndexPath{0, 5});
        settle();
        switchTo(notesbrowser::SpreadMode);
        EXPECT_EQ(browser->modeSegmentedControl()->selectedSegment(), notesbrowser::SpreadMode);
        EXPECT_EQ(grid->viewMode(), LKNoteCollectionViewMode::Spread);
        EXPECT_FALSE(grid->needsReload());
        EXPECT_FALSE(grid->layoutDataNeedsUpdate());
        // Goes over all notes, not just those drawn: a flipped or squashed state left from the
        // stacked mode would otherwise come to light only on scrolling.
        for (const LKNoteIndexPath &path : grid->allNotes()) {
            const LKNoteCollectionNote &note = *grid->noteAtIndexPath(path);
            EXPECT_FALSE(note.isFlipped || note.isSquashed()) << path.box << "," << path.note;
        }
        // Nothing stale: a reload now would place every card where it is.
        const QList<QRectF> shown = cardRects();
        // Without cards the comparison after the reload would hold trivially.
        ASSERT_FALSE(shown.isEmpty());
        grid->reloadData();
        settle();
        EXPECT_EQ(cardRects(), shown);

        switchTo(notesbrowser::StackedMode);
        EXPECT_EQ(grid->viewMode(), LKNoteCollectionViewMode::Stacked);
        const QList<QRectF> stacked = cardRects();
        grid->reloadData();
        settle();
        EXPECT_EQ(cardRects(), stacked);
    }
}

// All Notes counts every note that is not in the Trash: the browser shows
// each of them, the notes in no stack in a Loose Notes box.
TEST_F(NotesBrowserCommands, AllNotesShowsEveryNoteItCountsTheLooseOnesToo)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    for (int i = 0; i < 3; ++i)
        noteWithFacets(1, QStringLiteral("Loose %1").arg(i));
    save();
    LKSmartCase *all = LKSmartCase::allNotesCaseInManagedObjectContext(context());
    LKSmartCase *loose = LKSmartCase::looseNotesCaseInManagedObjectContext(context());
    for (int mode : {notesbrowser::StackedMode, notesbrowser::ListMode}) {
        SCOPED_TRACE(mode);
        // A new browser for each mode, so neither relies on what the other one had already loaded.
        remake({all}, mode);
        // The Loose Notes box follows a count off the main thread.
        cases->waitUntilLeafCasesAreKnown();
        settle();
        const QList<LKCase *> leaves = cases->leafCases();
        // The stack first, then the loose notes; the three notes made above were put in no stack.
        ASSERT_EQ(leaves, (QList<LKCase *>{one, loose}));
        std::size_t shown = 0;
        if (mode == notesbrowser::ListMode) {
            for (int box = 0; box < model()->rowCount(); ++box) {
                shown += std::size_t(model()->rowCount(caseRow(box)));
                // Rows are counted in the model whether or not they can be seen, so a collapsed
                // case would still give the right total; hence the separate check.
                EXPECT_TRUE(browser->outlineView()->isExpanded(caseRow(box))) << box;
            }
        } else {
            for (const LKNoteCollectionBox &box : browser->grid()->layout().boxes())
                shown += box.notes.size();
        }
        EXPECT_EQ(shown, std::size_t(all->countOfNotes()));
        // The sum must match the case's own count and also the known number, 2 in the stack and 3
        // loose, so that a note missing from both would not pass.
        EXPECT_EQ(shown, 5u);
    }
}

TEST_F(NotesBrowserCommands, ADoubleClickInTheFlagColumnOpensTheNote)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    save();
    makeBrowser({one});
    LKNoteCollectionOutlineView *outline = browser->outlineView();
    // A cell under a collapsed case has no rectangle, and there would be nothing to click.
    outline->expandAll();
    settle();
    const QRect flag = outline->visualRect(noteCell(0, 1, List::FlaggedColumn));
    ASSERT_TRUE(flag.isValid());
    // Sent to the viewport, which is what receives the mouse in an item view and whose coordinates
    // visualRect() uses.
    QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, flag.center());
    settle();
    EXPECT_NE(navigation->topViewController(), browser);
    EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, 1}));
}

// Tab in the list's cell editor runs across a note's cells and on to the
// next note's first facet, skipping case rows; Shift-Tab goes back; Tab out
// of the very last cell adds a note and edits it.
TEST_F(NotesBrowserCommands, TabInTheListsEditorRunsAcrossNotesAndAddsOneAtTheEnd)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1});
    LKManualCase *two = stackWith(QStringLiteral("Two"), {1});
    save();
    // Set before the browser is made, so that the list allows editing in its cells from the start.
    defaults().setBool(true, LKNotesCollectionViewController::PlainTextEditingAllowedKey);
    makeBrowser({one, two});
    LKNoteCollectionOutlineView *outline = browser->outlineView();
    outline->expandAll();
    outline->setFocus();
    settle();
    // Gives an invalid index when no editor is open, so a comparison with a cell fails if the
    // right cell is current but not being edited.
    const auto editing = [&] { return outline->isEditingCell() ? outline->currentIndex() : QModelIndex(); };
    // Each cell gets an editor of its own, so the key goes to whatever holds the focus at that
    // moment. The assertion leaves only this lambda; the checks after the call still run.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, key, modifiers);
        settle();
    };

    outline->setCurrentIndex(noteCell(0, 0, tagsColumn()));
    // Called through the base class, where the one-argument edit() is public; an edit() declared
    // in a derived class would hide it.
    static_cast<QAbstractItemView *>(outline)->edit(noteCell(0, 0, tagsColumn()));
    ASSERT_EQ(editing(), noteCell(0, 0, tagsColumn()));
    press(Qt::Key_Tab);
    EXPECT_EQ(editing(), noteCell(1, 0, facetColumn(0))) << "over the case row of Two";
    // Shift-Tab arrives from Qt as Key_Backtab, not as Key_Tab with a modifier.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editing(), noteCell(0, 0, tagsColumn()));
    // From the tags of "One 0" the first Tab goes to the facet of "Two 0", the second to its tags,
    // as these notes have one facet.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(editing(), noteCell(1, 0, tagsColumn()));

    // One stack shown (where a note can be added): Tab out of its very last
    // cell adds a note and edits it, and the list keeps the keyboard.
    press(Qt::Key_Escape);
    // "Two" is now the only case, so its rows move to box 0 and the indexes taken earlier no
    // longer apply.
    cases->setRootCases({two});
    settle();
    outline->expandAll();
    outline->setFocus();
    outline->setCurrentIndex(noteCell(0, 0, tagsColumn()));
    static_cast<QAbstractItemView *>(outline)->edit(noteCell(0, 0, tagsColumn()));
    ASSERT_EQ(editing(), noteCell(0, 0, tagsColumn()));
    press(Qt::Key_Tab);
    EXPECT_EQ(two->countOfNotes(), 2u) << "a new note at the end";
    // The added note is the second of the box, and editing starts in its first facet just as when
    // Tab moves on to an existing note.
    EXPECT_EQ(editing(), noteCell(0, 1, facetColumn(0)));
    // While a cell is edited the focus is on the editor, a child somewhere inside the outline, so
    // either answer counts as the list having the keyboard.
    EXPECT_TRUE(outline->hasFocus() || outline->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(navigation->topViewController(), browser) << "edited in the list, not in the editor";
}

TEST_F(NotesBrowserCommands, CollapsedCasesStayCollapsedAcrossAModeSwitchUntilOtherCasesAreChosen)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1});
    LKManualCase *two = stackWith(QStringLiteral("Two"), {1});
    LKManualCase *three = stackWith(QStringLiteral("Three"), {1});
    save();
    makeBrowser({one, two});
    LKNoteCollectionOutlineView *outline = browser->outlineView();
    ASSERT_TRUE(outline->isExpanded(caseRow(0)));
    outline->collapse(caseRow(0));
    // The mode travels in the action's data, which is where changeViewMode() gets it from.
    QAction stacked;
    stacked.setData(notesbrowser::StackedMode);
    QAction list;
    list.setData(notesbrowser::ListMode);
    browser->changeViewMode(&stacked);
    settle();
    browser->changeViewMode(&list);
    settle();
    EXPECT_FALSE(outline->isExpanded(caseRow(0))) << "kept";
    // Checked as well as the collapsed row: restoring must not close a case that was open.
    EXPECT_TRUE(outline->isExpanded(caseRow(1)));

    // Other cases chosen while the grid was shown: all open again.
    browser->changeViewMode(&stacked);
    // "One", collapsed before, is again among the cases and still in row 0. It must open all the
    // same: what was collapsed is forgotten with the old choice of cases and not remembered for
    // each case.
    cases->setRootCases({one, three});
    settle();
    browser->changeViewMode(&list);
    settle();
    EXPECT_TRUE(outline->isExpanded(caseRow(0)));
    EXPECT_TRUE(outline->isExpanded(caseRow(1)));
}

} // namespace
} // namespace lk
