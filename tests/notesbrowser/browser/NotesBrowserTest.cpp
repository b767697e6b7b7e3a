/*
 * Runs the whole browser over a real library and checks what reaches the screen, the cases
 * controller and the store. Tests prepare stacks, save, call makeBrowser and then act through
 * clicks, keys, the item model or the browser's own commands. Selections and edits pass between
 * the views and the shared cases controller as index paths of box and note, so many checks read
 * one side after acting on the other. Changes made directly to the stacks reach the list only
 * after the cached notes are cleared and a refresh has run.
 */
#include "NotesBrowserFixture.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "foundation/MainExecutor.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "mainwindow/LKNotesPasteboard.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LKTag.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "notesbrowser/list/LKBarSegmentedControl.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/Responder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace lk {
namespace {

TEST_F(NotesBrowser, ListShowsACaseRowPerStackWithItsCaptionAndAColumnPerFacetOfTheWidestNote)
{
    // The widest note overall sits in the middle of the second stack with 5 facets, while the
    // first stack's widest has 3. The column count must therefore look across all boxes and all
    // notes, not just at the first of either.
    LKManualCase *one = stackWith(QStringLiteral("One"), {3});
    LKManualCase *three = stackWith(QStringLiteral("Three"), {1, 5, 2});
    save();
    makeBrowser({one, three});

    EXPECT_TRUE(browser->outlineView()->isVisible());
    EXPECT_FALSE(browser->noSelectionBox()->isVisible());
    ASSERT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(caseRow(0).data().toString(), QStringLiteral("One"));
    // The captions come from one grouped count of the stacks; each case row
    // is announced as changed when its counts land. The count runs off the
    // main thread and may already have landed while the browser was made, so
    // only rows still waiting now must be announced.
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    auto caption = [&](int box) { return caseRow(box).data(List::CaptionRole).toString(); };
    // Read after the spy is attached: a caption still empty here can only land later, when its
    // signal is sure to be recorded.
    const bool waiting[2] = {caption(0).isEmpty(), caption(1).isEmpty()};
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            settle();
            return !caption(0).isEmpty() && !caption(1).isEmpty();
        },
        20000));
    EXPECT_EQ(caption(0), QStringLiteral("1 Note (0 Due)"));
    EXPECT_EQ(caption(1), QStringLiteral("3 Notes (0 Due)"));
    for (int box : {0, 1}) {
        if (!waiting[box])
            continue;
        EXPECT_TRUE(std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant> &signal) {
            return signal.at(0).toModelIndex() == caseRow(box);
        })) << box;
    }
    EXPECT_EQ(model()->rowCount(caseRow(1)), 3);
    // Facet columns "0" to "4", the Tags column last.
    EXPECT_EQ(model()->columnCount(), List::OtherColumnCount + 5);
    EXPECT_EQ(browser->listModel()->rows().columnIdentifier(tagsColumn()), List::TagsColumnId);
    EXPECT_EQ(browser->listModel()->rows().columnIdentifier(facetColumn(4)), QStringLiteral("4"));
    EXPECT_EQ(noteCell(1, 0, facetColumn(0)).data().toString(), QStringLiteral("Three 0 side 0"));
    // The one-facet note's other facet cells are empty and marked so.
    EXPECT_FALSE(noteCell(1, 0, facetColumn(1)).data().isValid());
    EXPECT_TRUE(noteCell(1, 0, facetColumn(1)).data(List::IsEmptyRole).toBool());
    EXPECT_FALSE(noteCell(1, 1, facetColumn(4)).data(List::IsEmptyRole).toBool());
    // Rows are as tall as their kind, whatever the note.
    const QRect title = browser->outlineView()->visualRect(caseRow(0));
    const QRect note = browser->outlineView()->visualRect(noteCell(0, 0, 0));
    EXPECT_EQ(title.height(), 21);
    // The main row height may be fractional while a drawn row is whole pixels, so it is rounded up
    // before comparing.
    EXPECT_EQ(note.height(), int(std::ceil(browser->outlineView()->mainRowHeight())));

    // Removing the widest note shrinks the columns at the next refresh.
    three->orderedNotes().at(1)->trashFromCase(three);
    cases->clearCachedNotes();
    browser->refreshView();
    EXPECT_EQ(model()->columnCount(), List::OtherColumnCount + 3);
}

TEST_F(NotesBrowser, NoChosenCaseShowsTheNoSelectionBoxAndNoList)
{
    save();
    makeBrowser({});
    EXPECT_TRUE(browser->noSelectionBox()->isVisible());
    EXPECT_FALSE(browser->outlineView()->isVisible());
}

TEST_F(NotesBrowser, ChoosingOtherCasesScrollsTheGridBackToItsOrigin)
{
    // Sixty notes make the grid taller than the window in both modes, which gives the vertical bar
    // a range to scroll.
    LKManualCase *tall = stackWith(QStringLiteral("Tall"), QList<int>(60, 2));
    LKManualCase *other = stackWith(QStringLiteral("Other"), QList<int>(60, 2));
    save();
    for (int mode : {notesbrowser::StackedMode, notesbrowser::SpreadMode}) {
        SCOPED_TRACE(mode);
        // The same order as in TearDown. makeBrowser replaces the cases controller before the
        // navigation, so without this the second round would destroy the controller while the
        // first browser still used it.
        tester.reset();
        navigation.reset();
        cases.reset();
        runMainQueue();
        makeBrowser({tall}, mode);
        // Narrower than the grid's least width, so it scrolls across too.
        navigation->view()->resize(500, 400);
        settle();
        QScrollBar *across = browser->grid()->horizontalScrollBar();
        QScrollBar *down = browser->grid()->verticalScrollBar();
        // Without a range, maximum and minimum would be equal and the checks for the origin would
        // pass without any scrolling.
        ASSERT_GT(across->maximum(), 0);
        ASSERT_GT(down->maximum(), 0);
        across->setValue(across->maximum());
        down->setValue(down->maximum());

        cases->setRootCases({other});
        settle();
        EXPECT_EQ(across->value(), across->minimum());
        EXPECT_EQ(down->value(), down->minimum());

        // A case added to those chosen is a change too.
        down->setValue(down->maximum());
        cases->setRootCases({tall, other});
        settle();
        EXPECT_EQ(down->value(), down->minimum());
    }
}

// A window that answers "newSlideshow:" as the main window does.
class SlideshowStartingWindow : public QWidget, public Responder
{
public:
    // Registers one action made of two parts: a handler that records the kind carried by the
    // sender's data, and a validator that answers with canStart. A test can so turn the action off
    // without removing it.
    SlideshowStartingWindow()
    {
        Responder::addAction(
            QStringLiteral("newSlideshow:"),
            [this](QObject *sender) {
                auto *item = qobject_cast<QAction *>(sender);
                // A sender that is no QAction is recorded as -1, which keeps it apart from the
                // valid kind 0.
                kinds.append(item ? item->data().toInt() : -1);
            },
            [this](QAction *) { return canStart; });
    }
    QList<int> kinds;
    bool canStart = true;
};

TEST_F(NotesBrowser, TheNewSlideshowButtonIsValidatedAndSentAlongTheWindowsChain)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {2});
    save();
    makeBrowser({one}, notesbrowser::StackedMode);
    QPushButton *button = browser->newSlideshowButton();
    ASSERT_NE(button, nullptr);
    // The browser's view has no such window above it yet, so the search along the chain finds
    // nobody to answer.
    browser->validateNewSlideshowButton();
    EXPECT_FALSE(button->isEnabled()) << "nothing in the chain starts a slideshow";

    auto window = std::make_unique<SlideshowStartingWindow>();
    QWidget *view = navigation->view();
    // Making the view a child of the window is what puts the window into the chain. The button
    // still has to be validated again afterwards to take notice.
    view->setParent(window.get());
    window->resize(900, 600);
    window->show();
    settle();
    browser->validateNewSlideshowButton();
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window->kinds, QList<int>{0}) << "kind 0: the set-up pane";

    // The chain has changed since the button was last validated: the click
    // is validated again and sends nothing.
    window->canStart = false;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window->kinds.size(), 1);
    browser->validateNewSlideshowButton();
    EXPECT_FALSE(button->isEnabled());

    // The view belongs to the navigation, which outlives this window. A QWidget deletes its
    // children, so the view is taken out before the window goes out of scope.
    view->setParent(nullptr);
}

TEST_F(NotesBrowser, TagsEntrySkipsEmptiesAndReusesATagTypedInAnotherCase)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    // Stored as "Latin" and given to no note, so that the entries below can only find it by its
    // label.
    auto *existing = insert<LKTag>();
    existing->setLabel(QStringLiteral("Latin"));
    save();
    makeBrowser({one});

    struct Row
    {
        QString entry;
        QString shown;
    };
    const Row rows[] = {
        {QStringLiteral(", ,  ,"), QString()},
        {QStringLiteral("  verbs , , latin,   "), QStringLiteral("latin, verbs")},
        {QStringLiteral("b, a, A"), QStringLiteral("A, b")}, // one tag, the last typing of it
    };
    for (const Row &row : rows) {
        // Each entry replaces the note's tags instead of adding to them: after "latin, verbs" the
        // third row shows just "A, b". The tags are shown in order of label, not of typing.
        ASSERT_TRUE(model()->setData(noteCell(0, 0, tagsColumn()), row.entry));
        EXPECT_EQ(noteCell(0, 0, tagsColumn()).data().toString(), row.shown) << row.entry.toStdString();
    }
    // "latin" reused the existing tag (which took the typed case).
    ASSERT_TRUE(model()->setData(noteCell(0, 1, tagsColumn()), QStringLiteral("LATIN")));
    // Compared by pointer: an equal label on a second tag object would not do.
    EXPECT_EQ(cases->filteredNoteAtIndex(1, 0)->tags(), QList<LKTag *>{existing});

    // A long entry must be taken whole, with one tag for each of the 500 different labels.
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many.append(QStringLiteral("label%1").arg(i));
    ASSERT_TRUE(model()->setData(noteCell(0, 0, tagsColumn()), many.join(QLatin1Char(','))));
    EXPECT_EQ(cases->filteredNoteAtIndex(0, 0)->tags().size(), 500);
}

TEST_F(NotesBrowser, PlainTextEditingIsAskedOnceAndOnlyFacetColumnsAndTagsEdit)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {2});
    save();
    makeBrowser({one});

    // Never asked: the first facet edit asks and answers no; Cancel stores NO.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    EXPECT_FALSE(browser->outlineShouldEditCell(noteCell(0, 0, facetColumn(0))));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("Editing in this table causes rich text")));
    // Refused from the stored answer, so the number of alerts stays at 1.
    EXPECT_FALSE(browser->outlineShouldEditCell(noteCell(0, 0, facetColumn(1))));
    EXPECT_EQ(alerts.shown.size(), 1);
    // Tags hold no rich text to lose, so they can be edited even after the person has said no.
    EXPECT_TRUE(browser->outlineShouldEditCell(noteCell(0, 0, tagsColumn())));

    // Allowed: facet columns the note has edit; the due and flag columns,
    // whose identifiers are no facet numbers, never do.
    defaults().setBool(true, LKNotesCollectionViewController::PlainTextEditingAllowedKey);
    struct Row
    {
        int column;
        bool edits;
    };
    const Row rows[] = {{List::OutlineColumn, false}, {List::FlaggedColumn, false}, {List::DueColumn, false},
                        {facetColumn(0), true},       {facetColumn(1), true},       {tagsColumn(), true}};
    for (const Row &row : rows)
        EXPECT_EQ(browser->outlineShouldEditCell(noteCell(0, 0, row.column)), row.edits) << row.column;
    // A case row is refused although facet editing is allowed by now, and no further alert
    // appears.
    EXPECT_FALSE(browser->outlineShouldEditCell(caseRow(0)));
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(NotesBrowser, AFacetEditLandsInTheFacetItWasReadFromAfterTheColumnsWereMoved)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {3});
    save();
    makeBrowser({one});
    defaults().setBool(true, LKNotesCollectionViewController::PlainTextEditingAllowedKey);
    QHeaderView *header = browser->outlineView()->header();
    // The person drags facet "2" in front of facet "0".
    header->moveSection(header->visualIndex(facetColumn(2)), header->visualIndex(facetColumn(0)));
    // Moving a section changes its visual place but not its logical index, which is the model's
    // column. Going from visual back to logical must therefore give facet 2's column again, and a
    // mix-up of the two would write into another facet.
    const QModelIndex shownThird = noteCell(0, 0, header->logicalIndex(header->visualIndex(facetColumn(2))));
    ASSERT_EQ(shownThird.data().toString(), QStringLiteral("One 0 side 2"));
    ASSERT_TRUE(model()->setData(shownThird, QStringLiteral("edited")));
    LKNote *note = cases->filteredNoteAtIndex(0, 0);
    EXPECT_EQ(text(note, 2), QStringLiteral("edited"));
    EXPECT_EQ(text(note, 0), QStringLiteral("One 0 side 0"));
    EXPECT_EQ(text(note, 1), QStringLiteral("One 0 side 1"));
    // The due and flag columns take no text.
    EXPECT_FALSE(model()->setData(noteCell(0, 0, List::DueColumn), QStringLiteral("x")));
}

TEST_F(NotesBrowser, ARefreshWithTheSameCasesMovesOnlyTheRowsThatChanged)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1, 1, 1});
    LKManualCase *two = stackWith(QStringLiteral("Two"), {1, 1});
    save();
    makeBrowser({one, two});
    browser->outlineView()->expandAll();
    // Drawn, as on screen: the list reads the rows it shows.
    browser->outlineView()->grab();
    LKNote *kept = cases->filteredNoteAtIndex(3, 0);
    // The selected note is the last of its box, so removing an earlier one changes its path while
    // it stays on screen.
    cases->setSelectionIndexPaths({IndexPath{0, 3}});
    browser->updateNoteSelectionInView();
    // A persistent index follows its row through removals and inserts but turns invalid if the row
    // itself is taken out. It thus tells a row that moved up from one that was removed and added
    // again.
    QList<QPersistentModelIndex> keptRows{noteCell(0, 3, 0)};
    // Row signals carry an inclusive range, so rows f to l count as l - f + 1.
    int resets = 0, removed = 0, inserted = 0;
    QObject::connect(model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model(), &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int f, int l) { removed += l - f + 1; });
    QObject::connect(model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int f, int l) { inserted += l - f + 1; });

    // A save elsewhere: one note trashed, one added, one text changed.
    one->orderedNotes().at(1)->trashFromCase(one);
    LKNote *added = noteWithFacets(1, QStringLiteral("added"));
    two->insertNotes({added}, 0);
    text(kept, 0);
    kept->orderedNoteFacets().first()->scalableText()->setAllTextWithPlainText(QStringLiteral("changed"));
    save();
    // The cache is dropped before the refresh is queued, so that the refresh compares the old rows
    // with the notes as they are now.
    cases->clearCachedNotes();
    cases->queueRefreshNotification();
    settle();

    EXPECT_TRUE(browser->lastReloadWasIncremental());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(inserted, 1);
    ASSERT_EQ(model()->rowCount(caseRow(0)), 3);
    ASSERT_EQ(model()->rowCount(caseRow(1)), 3);
    EXPECT_EQ(noteCell(0, 2, facetColumn(0)).data().toString(), QStringLiteral("changed"));
    EXPECT_EQ(noteCell(1, 0, facetColumn(0)).data().toString(), QStringLiteral("added side 0"));
    // The moved note's row kept its identity.
    EXPECT_EQ(keptRows.first().row(), 2);

    // A new filter reloads every box.
    cases->setNoteFilterString(QStringLiteral("added"));
    // Checked before settle, because setting the filter reloads within the call itself and does
    // not wait for the queued refresh.
    EXPECT_FALSE(browser->lastReloadWasIncremental());
    settle();
    // Only the second stack has a note that matches. The first box disappears and the second moves
    // up to be box 0.
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->rowCount(caseRow(0)), 1);
}

TEST_F(NotesBrowser, ReturnOpensTheEditorAndLeavingItSelectsTheNoteAgainAndSaves)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {2, 2, 2});
    save();
    makeBrowser({one});
    browser->outlineView()->expandAll();
    browser->outlineView()->setFocus();
    // The middle note is used, so that falling back to the first or last row could not pass for
    // the right one.
    cases->setSelectionIndexPaths({IndexPath{0, 1}});
    browser->updateNoteSelectionInView();
    QTest::keyClick(browser->outlineView(), Qt::Key_Return);
    settle();
    auto *editor = dynamic_cast<LKFacetsViewController *>(browser->noteEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(navigation->topViewController(), editor);
    EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, 1}));
    ASSERT_EQ(editor->facetsCollectionView()->count(), 2);
    EXPECT_EQ(editor->facetsCollectionView()->itemAtIndex(1)->textFieldWebView()->plainString(),
              QStringLiteral("One 1 side 1"));
    // An edit made meanwhile is saved on the way back.
    cases->editingNote()->setIsFlagged(true);
    // Emptied while the editor is open: the selection found after going back can then only come
    // from the path of the edited note.
    cases->setSelectionIndexPaths({});
    navigation->popViewControllerFromNavigationStack();
    settle();
    EXPECT_EQ(navigation->topViewController(), browser);
    EXPECT_EQ(cases->selectionIndexPaths(), QList<IndexPath>{(IndexPath{0, 1})});
    // An empty path means that no note is being edited.
    EXPECT_EQ(cases->editingNoteIndexPath().length(), 0);
    // The flag set above was the pending change, so a context without changes shows that leaving
    // the editor saved it.
    EXPECT_FALSE(context()->hasChanges());
    const QModelIndexList selected = browser->outlineView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
    // Return with two notes selected beeps.
    cases->setSelectionIndexPaths({IndexPath{0, 0}, IndexPath{0, 2}});
    browser->outlineView()->setFocus();
    QTest::keyClick(browser->outlineView(), Qt::Key_Return);
    EXPECT_EQ(beeps, 1);
}

TEST_F(NotesBrowser, SelectingRowsInTheListSelectsTheirNotePathsInRowOrder)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    LKManualCase *two = stackWith(QStringLiteral("Two"), {1});
    save();
    makeBrowser({one, two});
    browser->outlineView()->expandAll();
    QItemSelection selection;
    selection.select(noteCell(1, 0, 0), noteCell(1, 0, 0));
    // A case row stands for no note and must add nothing to the paths. The rows are also picked
    // with the later box first, so the expected result shows that paths follow row order and not
    // the order of picking.
    selection.select(caseRow(0), caseRow(0));
    selection.select(noteCell(0, 1, 0), noteCell(0, 1, 0));
    browser->outlineView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
    EXPECT_EQ(cases->selectionIndexPaths(), (QList<IndexPath>{IndexPath{0, 1}, IndexPath{1, 0}}));
}

TEST_F(NotesBrowser, PastingUnreadableNotesBeepsAndSavesNothing)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1});
    save();
    makeBrowser({one});
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setData(LKCasesController::NotesPasteboardType, QByteArray(4096, '\x7f'));
    QGuiApplication::clipboard()->setMimeData(mime);
    // Having the right type on the clipboard is enough to enable the command. The content is only
    // found unreadable when paste tries to use it.
    ASSERT_TRUE(browser->canPaste());
    int saves = 0;
    // Added after the set-up has saved, so the count covers just what the paste does.
    environment->notificationCenter().addObserver(ManagedObjectContext::DidSaveNotification, nullptr,
                                                  [&](const Notification &) { ++saves; });
    browser->paste();
    settle();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(one->countOfNotes(), 1u);
}

TEST_F(NotesBrowser, CopyThenPasteAddsTheNotesSelectedAndSaves)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {2, 1});
    save();
    makeBrowser({one});
    cases->setSelectionIndexPaths({IndexPath{0, 0}});
    browser->copy();
    browser->paste();
    settle();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(one->countOfNotes(), 3u);
    // The pasted note goes to the end of the stack, index 2 after the two that were there, and
    // replaces the copied note in the selection.
    EXPECT_EQ(cases->selectionIndexPaths(), QList<IndexPath>{(IndexPath{0, 2})});
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(model()->rowCount(caseRow(0)), 3);
}

TEST_F(NotesBrowser, ADropOntoACaseThatDoesNotOwnItsNotesIsRefusedAndMovesNothing)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1, 1});
    save();
    // This note is put into no stack, which gives the smart case something to show. The drop below
    // then aims at a real note position in that box.
    noteWithFacets(1, QStringLiteral("loose"));
    save();
    LKSmartCase *all = LKSmartCase::looseNotesCaseInManagedObjectContext(context());
    ASSERT_NE(all, nullptr);
    makeBrowser({all, one});
    const QList<LKCase *> leaves = cases->leafCases();
    // The boxes are looked up in the leaf order instead of being assumed to follow the order of
    // the roots.
    const quint64 allBox = quint64(leaves.indexOf(all));
    const quint64 oneBox = quint64(leaves.indexOf(one));
    // A case that is not found gives -1, which becomes a huge number as quint64 and fails here
    // before it is used in a path.
    ASSERT_LT(allBox, 2u);
    const quint64 before = one->countOfNotes();
    EXPECT_FALSE(browser->acceptDrop({IndexPath{oneBox, 0}}, IndexPath{allBox, 0}, false));
    EXPECT_EQ(one->countOfNotes(), before);
}

TEST_F(NotesBrowser, TheModeControlAndMenuItemsSwitchTheModeAndTheListKeepsItsDefaultsSane)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1});
    save();
    makeBrowser({one}, notesbrowser::StackedMode);
    EXPECT_FALSE(browser->outlineView()->isVisible());
    EXPECT_TRUE(browser->gridContainer()->isVisible());
    ASSERT_NE(browser->grid(), nullptr);
    EXPECT_EQ(browser->collectionView(), browser->grid());
    EXPECT_EQ(browser->grid()->numberOfBoxes(), 1u);
    EXPECT_EQ(browser->grid()->viewMode(), LKNoteCollectionViewMode::Stacked);
    // Clicks 5 pixels inside the left edge of the third segment, whose index 2 is also the stored
    // number of the list mode.
    QTest::mouseClick(browser->modeSegmentedControl(), Qt::LeftButton, {},
                      QPoint(LKBarSegmentedControl::segmentX(2) + 5, 5));
    EXPECT_EQ(defaults().integerForKey(LKNotesCollectionViewController::ViewModeKey), 2);
    EXPECT_TRUE(browser->outlineView()->isVisible());
    // Switching to the list must show the notes at once, so the case row is already open.
    EXPECT_TRUE(browser->outlineView()->isExpanded(caseRow(0)));
    QAction spread;
    // The menu item carries its mode as data. This way in goes past the segmented control, which
    // has to follow the new mode by itself.
    spread.setData(1);
    browser->changeViewMode(&spread);
    EXPECT_EQ(browser->modeSegmentedControl()->selectedSegment(), 1);
    EXPECT_FALSE(browser->outlineView()->isVisible());
    EXPECT_EQ(browser->grid()->viewMode(), LKNoteCollectionViewMode::Spread);

    // Unusable list keys: the default font, a sane size, one line at least.
    defaults().setInteger(2, LKNotesCollectionViewController::ViewModeKey);
    defaults().setObject(QStringLiteral("No Such Font"), LKNotesCollectionViewController::FontNameKey);
    defaults().setInteger(1000, LKNotesCollectionViewController::FontSizeKey);
    defaults().setInteger(0, LKNotesCollectionViewController::LinesPerCellKey);
    browser->refreshView();
    // The bounds hold for all three bad values together: a size of 1000 must not give giant rows,
    // and zero lines must not give flat ones.
    EXPECT_LE(browser->outlineView()->mainRowHeight(), 120);
    EXPECT_GE(browser->outlineView()->mainRowHeight(), 10);
    defaults().setInteger(0, LKNotesCollectionViewController::FontSizeKey);
    browser->refreshView();
    EXPECT_GE(browser->outlineView()->mainRowHeight(), 10);
    // The first argument picks the segment and the second whether the pressed image is meant.
    EXPECT_EQ(LKBarSegmentedControl::imageName(1, true), QStringLiteral("LK2DGriDSegmentPressed"));
    EXPECT_EQ(LKBarSegmentedControl::imageName(2, false), QStringLiteral("LKListSegment"));
}

TEST_F(NotesBrowser, AddingANoteInListModeWithPlainTextEditingEditsItsRowAndIsOneUndoStep)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), {1});
    save();
    makeBrowser({one});
    defaults().setBool(true, LKNotesCollectionViewController::PlainTextEditingAllowedKey);
    // With plain text editing allowed, the new note is edited in its own row. The browser
    // therefore stays on top of the navigation stack and no editor is pushed.
    browser->addNote();
    settle();
    EXPECT_EQ(one->countOfNotes(), 2u);
    EXPECT_EQ(navigation->topViewController(), browser);
    EXPECT_TRUE(browser->outlineView()->isEditingCell());
    // The new note comes after the one already there, so its row is 1.
    EXPECT_EQ(browser->outlineView()->currentIndex().row(), 1);
    ASSERT_NE(context()->undoManager(), nullptr);
    // A single undo must take away the note with its facets. Were its creation split into several
    // steps, the count would still be 2.
    context()->undoManager()->undo();
    context()->processPendingChanges();
    EXPECT_EQ(one->countOfNotes(), 1u);
}

} // namespace
} // namespace lk

namespace lk {
namespace {

TEST_F(NotesBrowser, TheWidestNoteOfALargeBoxComesFromTheStoreAndUnsavedFacetsCount)
{
    // One note of 300 is wider than the rest and lies well inside the box, so looking at the first
    // few notes or only the first one would give 1 and not 4.
    QList<int> facets(300, 1);
    facets[17] = 4;
    LKManualCase *big = stackWith(QStringLiteral("Big"), facets);
    save();
    makeBrowser({big});
    EXPECT_EQ(browser->widestFilteredNote(), 4);
    // A facet added and not yet saved counts too.
    LKNote *note = cases->filteredNoteAtIndex(40, 0);
    // This note starts with one facet, so five more make 6, above the 4 known to the store.
    // Nothing is saved, so an answer from the store alone would stay at 4.
    for (int i = 0; i < 5; ++i)
        note->addNoteFacet();
    context()->processPendingChanges();
    EXPECT_EQ(browser->widestFilteredNote(), 6);
}

} // namespace
} // namespace lk
