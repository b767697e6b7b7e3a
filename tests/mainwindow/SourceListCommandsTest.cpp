/*
 * Drives the source list's commands with key presses, clicks, drops and direct controller calls,
 * then compares the list's nodes with the stored cases and with the alerts, beeps and grid
 * requests that the fixture recorded. Cases that a test needs from the start are inserted and
 * saved before makeList(). A drag of case rows takes two steps: writeItems() names the rows, and
 * validateDrop() or acceptDrop() then works on them without being handed them again. A drag of
 * notes carries index paths as bytes, and these count within the stacks selected at that moment. A
 * new stack lives in a separate editing context until its sheet is saved.
 */
#include "SourceListTestSupport.h"

#include "mainwindow/LKCaseConfigurationViewController.h"
#include "mainwindow/sourcelist/NoteDragData.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/FetchRequest.h"

#include "ui/kit/LKAlertPresenter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

namespace lk {
namespace {

using namespace sourcelisttest;
using namespace sourcelist;

// Helpers that read the same state from two sides: stackTitles() and stackNode() go through the
// controller's nodes, while manualCases() and notesOf() go to the stored objects. A test that uses
// both notices when the list and the model drift apart.
class SourceListCommands : public SourceListFixture
{
protected:
    // Without a container the top level of the stacks group is read; nested stacks are not
    // included, so a collection counts as one title.
    QStringList stackTitles(LKCasesSourceListContainerNode *container = nullptr)
    {
        QStringList titles;
        for (const auto &node : (container ? container : controller->casesGroup().get())->children())
            titles.append(node->title());
        return titles;
    }
    // The index is the position at the time of the call. Deletes and moves shift it, so a test
    // that follows one stack through a change keeps the node itself.
    LKCasesSourceListNodePtr stackNode(int i) { return controller->casesGroup()->children().at(i); }
    qint64 manualCases(ManagedObjectContext *in = nullptr) { return countOf(LKManualCase::EntityName, in); }
    // Appends at the end, so notes keep the order of the calls. The stored text is longer than the
    // argument: "one" reads back as "one side 0".
    LKNote *noteIn(LKManualCase *manual, const QString &text)
    {
        LKNote *note = noteWithFacets(1, text);
        manual->insertNotes({note}, manual->countOfNotes());
        return note;
    }
    QStringList notesOf(LKCase *aCase)
    {
        // The case is refreshed before its notes are read, so that the result shows what a drop
        // did and not an order loaded earlier.
        aCase->refresh();
        QStringList texts;
        for (LKNote *note : aCase->orderedNotes())
            texts.append(note->orderedNoteFacets().first()->scalableText()->plainString());
        return texts;
    }
};

TEST_F(SourceListCommands, DeleteBeepsForAStandardCaseAndAsksOnceForStacks)
{
    auto *a = stack(QStringLiteral("A"), 0);
    auto *b = stack(QStringLiteral("B"), 1);
    auto *shared = stack(QStringLiteral("Shared"), 2);
    LKNote *onlyInA = noteIn(a, QStringLiteral("only in A"));
    LKNote *alsoShared = noteIn(b, QStringLiteral("also shared"));
    shared->insertNotes({alsoShared}, 0);
    save();
    makeList();

    // A standard case cannot be deleted: the key gives one beep and no question.
    selectRows({controller->libraryGroup()->children().at(0)}); // All Notes
    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Delete);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(alerts.alerts.isEmpty());

    // Two stacks are selected but a single alert is expected. It has been answered by the time the
    // key click returns, since the stacks are already gone in the checks that follow.
    selectRows({stackNode(0), stackNode(1)});
    QTest::keyClick(outline(), Qt::Key_Backspace);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.first().startsWith(
        QStringLiteral("Are you sure you want to delete the selected stacks?")));
    EXPECT_EQ(stackTitles(), QStringList{QStringLiteral("Shared")});
    EXPECT_EQ(manualCases(), 1);
    // A note goes to the Trash only when its last stack is deleted. The first was in A alone; the
    // second is still held by Shared and stays live.
    EXPECT_TRUE(onlyInA->isTrash());
    EXPECT_FALSE(alsoShared->isTrash());
    // Shared was created at position 2. With A and B gone the remaining stacks are numbered again
    // from 0.
    EXPECT_EQ(shared->orderIndex(), 0);
    EXPECT_TRUE(controller->selectedNodes().isEmpty());
}

TEST_F(SourceListCommands, ACollectionsChildrenFollowTheDeleteRule)
{
    auto *box = folder(QStringLiteral("Box"), 0);
    auto *inner = stack(QStringLiteral("Inner"), 0, box);
    LKNote *note = noteIn(inner, QStringLiteral("inside"));
    save();
    makeList();
    // Dropped on the Trash: deleted at once, no question asked.
    ASSERT_TRUE(controller->writeItems({stackNode(0)}));
    EXPECT_EQ(controller->validateDrop(DragSource::CaseRows, controller->trashNode(), false), DragDelete);
    // The index -1 means a drop onto the row itself; 0 and up would name a gap between its
    // children.
    EXPECT_TRUE(controller->acceptDrop(DragSource::CaseRows, controller->trashNode(), -1, false));
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_TRUE(stackTitles().isEmpty());
    // The collection's cases go with it (a cascade), its notes to the Trash.
    EXPECT_EQ(countOf(LKCollectionCase::EntityName), 0);
    EXPECT_EQ(manualCases(), 0);
    EXPECT_TRUE(note->isTrash());
    save();
}

TEST_F(SourceListCommands, CancellingANewStackLeavesNothingBehind)
{
    makeList();
    // Counted in the main context before the sheet opens, to be compared with both contexts later.
    const qint64 before = manualCases();
    controller->addManualCase();
    settle();
    settle();
    ASSERT_TRUE(controller->isCaseConfigurationSheetOpen());
    ASSERT_NE(controller->caseConfigurationPanel(), nullptr);
    EXPECT_TRUE(controller->caseConfigurationPanel()->isVisible());
    EXPECT_EQ(controller->caseConfigurationViewController()->titleTextField()->text(),
              QStringLiteral("Untitled Stack"));
    // The view sits above a 40-point strip.
    QWidget *content = controller->caseConfigurationViewController()->view();
    // The panel is exactly the view's height plus the strip: a view 200 points high needs a panel
    // of 240.
    EXPECT_EQ(controller->caseConfigurationPanel()->height(), content->height() + 40);
    EXPECT_EQ(content->y(), 0);
    // The new stack is already counted in the editing context although nothing has been confirmed
    // yet.
    EXPECT_EQ(manualCases(library->editingManagedObjectContext()), before + 1);

    controller->caseConfigurationPanel()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    settle();
    EXPECT_FALSE(controller->isCaseConfigurationSheetOpen());
    // Cancelling drops the whole editing context, and the unsaved stack goes with it; no separate
    // delete in the main context is needed.
    EXPECT_EQ(library->editingManagedObjectContext(), nullptr);
    EXPECT_EQ(manualCases(), before);
    // The count is taken again after a save, which would bring out a stack that was still waiting
    // to be written.
    save();
    EXPECT_EQ(manualCases(), before);
    EXPECT_TRUE(stackTitles().isEmpty());
}

TEST_F(SourceListCommands, ReturnInTheReusedSheetKeepsTheNewStackAfterAnEarlierCancel)
{
    makeList();
    const qint64 before = manualCases();
    // Round 0 cancels and round 1 confirms with Return. The sheet is reused, so state left by the
    // first round would show up in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        controller->addManualCase();
        settle();
        settle();
        ASSERT_TRUE(controller->isCaseConfigurationSheetOpen());
        QDialog *panel = controller->caseConfigurationPanel();
        auto *ok = panel->findChild<QPushButton *>(QStringLiteral("okButton"));
        auto *cancel = panel->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        QLineEdit *title = controller->caseConfigurationViewController()->titleTextField();
        // In round 1 these checks matter most: Cancel was the default button and had the focus
        // when the sheet last closed, and Return would cancel again if that had stayed.
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(cancel->isDefault());
        EXPECT_EQ(panel->focusWidget(), title);
        if (round == 0) {
            // A click gives Cancel the focus, and the focus the default role.
            cancel->setFocus(Qt::MouseFocusReason);
            cancel->setDefault(true);
            QTest::mouseClick(cancel, Qt::LeftButton);
            settle();
            ASSERT_FALSE(controller->isCaseConfigurationSheetOpen());
            EXPECT_EQ(manualCases(), before);
        } else {
            // Nothing is selected by hand here, yet the stack ends up as "Verbs" alone. The sheet
            // must therefore open with the suggested title selected, so that typing replaces it.
            QTest::keyClicks(title, QStringLiteral("Verbs"));
            QTest::keyClick(title, Qt::Key_Return);
            settle();
            ASSERT_FALSE(controller->isCaseConfigurationSheetOpen());
        }
    }
    // Two sheets were opened but only one stack is added, so the cancelled round left nothing
    // behind.
    EXPECT_EQ(manualCases(), before + 1);
    EXPECT_EQ(stackTitles(), QStringList{QStringLiteral("Verbs")});
}

TEST_F(SourceListCommands, ANewStackGoesWhereTheSelectionSaysAndIsSelected)
{
    auto *box = folder(QStringLiteral("Box"), 0);
    stack(QStringLiteral("Inner"), 0, box);
    stack(QStringLiteral("Top"), 1);
    save();
    makeList();
    const auto boxNode = stackNode(0);
    // The collection is opened so that the stack inside it has a row that can be selected.
    outline()->expand(indexOf(boxNode));
    selectRows({boxNode->children().at(0)}); // a stack inside the collection

    // With Inner selected, the new stack becomes its sibling: it goes into Box, after Inner, and
    // not to the top level next to Top.
    controller->addManualCase();
    settle();
    settle();
    QLineEdit *title = controller->caseConfigurationViewController()->titleTextField();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Verbs"));
    controller->caseConfigurationPanel()->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    settle();
    EXPECT_FALSE(controller->isCaseConfigurationSheetOpen());
    EXPECT_EQ(stackTitles(static_cast<LKCasesSourceListContainerNode *>(boxNode.get())),
              (QStringList{QStringLiteral("Inner"), QStringLiteral("Verbs")}));
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("Verbs")});
    EXPECT_FALSE(library->managedObjectContext()->hasChanges()); // saved
}

TEST_F(SourceListCommands, AFailedSaveOfTheSheetIsShownAndKeepsTheSheetAndItsEdits)
{
    makeList();
    controller->addManualCase();
    settle();
    settle();
    // Kept so that the checks after the failed save can tell the same context from a fresh one.
    ManagedObjectContext *editing = library->editingManagedObjectContext();
    ASSERT_NE(editing, nullptr);
    // A note without facets cannot be saved.
    auto *bad = editing->insert<LKNote>(LKNote::EntityName);
    // The failed save shows one alert and changes nothing else: the sheet stays open and the same
    // editing context still holds the new stack.
    controller->saveAndCloseCaseConfigurationSheet();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(controller->isCaseConfigurationSheetOpen());
    EXPECT_EQ(library->editingManagedObjectContext(), editing);
    EXPECT_EQ(manualCases(editing), 1);

    // With the faulty note removed, the second attempt goes through on the same edits, and the
    // stack appears under its suggested title.
    editing->deleteObject(bad);
    controller->saveAndCloseCaseConfigurationSheet();
    settle();
    EXPECT_FALSE(controller->isCaseConfigurationSheetOpen());
    EXPECT_EQ(stackTitles(), QStringList{QStringLiteral("Untitled Stack")});
}

TEST_F(SourceListCommands, StacksDroppedBetweenRowsKeepTheirOrderAndOntoACollectionArriveReversed)
{
    folder(QStringLiteral("Box"), 0);
    stack(QStringLiteral("A"), 1);
    stack(QStringLiteral("B"), 2);
    stack(QStringLiteral("C"), 3);
    save();
    makeList();

    // A and B dropped below C, then back above the collection.
    ASSERT_TRUE(controller->writeItems({stackNode(1), stackNode(2)}));
    // The index counts the rows as they stand before the move, dragged ones included. Box, A, B, C
    // are four rows, so 4 is the gap below C, and the result is Box, C, A, B.
    EXPECT_TRUE(controller->acceptDrop(DragSource::CaseRows, controller->casesGroup(), 4, false));
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("Box"), QStringLiteral("C"), QStringLiteral("A"),
                                          QStringLiteral("B")}));
    // The rows of the view are compared with the nodes, since a move must reach both.
    EXPECT_EQ(rowTitles(indexOf(controller->casesGroup())), stackTitles());
    ASSERT_TRUE(controller->writeItems({stackNode(2), stackNode(3)}));
    // Index 0 is the gap above Box. A and B land there in the order in which they were dragged.
    EXPECT_TRUE(controller->acceptDrop(DragSource::CaseRows, controller->casesGroup(), 0, false));
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Box"),
                                          QStringLiteral("C")}));

    // Onto the collection's row: appended last first.
    const auto boxNode = stackNode(2);
    // A and B are at the top level, so dropping them onto Box takes them out of that level as well
    // as adding them to the collection.
    ASSERT_TRUE(controller->writeItems({stackNode(0), stackNode(1)}));
    EXPECT_EQ(controller->validateDrop(DragSource::CaseRows, boxNode, false), DragMove);
    EXPECT_TRUE(controller->acceptDrop(DragSource::CaseRows, boxNode, -1, false));
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("Box"), QStringLiteral("C")}));
    EXPECT_EQ(stackTitles(static_cast<LKCasesSourceListContainerNode *>(boxNode.get())),
              (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    // The stored order is read too, because the nodes alone could show B, A while the collection
    // kept another order.
    auto *boxCase = static_cast<LKCollectionCase *>(boxNode->representedCase());
    QStringList stored;
    for (LKCase *c : boxCase->orderedCases())
        stored.append(c->title());
    EXPECT_EQ(stored, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));

    // A collection cannot go into itself, and a stack takes no cases.
    ASSERT_TRUE(controller->writeItems({boxNode}));
    // Three targets are refused: the dragged collection itself, a stack inside it, and C, a plain
    // stack outside it.
    EXPECT_EQ(controller->validateDrop(DragSource::CaseRows, boxNode, false), DragNone);
    EXPECT_EQ(controller->validateDrop(DragSource::CaseRows, boxNode->children().at(0), false), DragNone);
    EXPECT_EQ(controller->validateDrop(DragSource::CaseRows, stackNode(1), false), DragNone);
    // Standard cases, headings and devices do not start a drag.
    EXPECT_FALSE(controller->writeItems({controller->looseNotesNode()}));
    EXPECT_FALSE(controller->writeItems({controller->casesGroup()}));
}

TEST_F(SourceListCommands, OurCaseDragFromAnotherProgramIsRefused)
{
    stack(QStringLiteral("A"), 0);
    folder(QStringLiteral("Box"), 1);
    save();
    makeList();
    // A case drag of this list is under way on purpose. The foreign drop below must not be taken
    // for it, or A would move into Box.
    ASSERT_TRUE(controller->writeItems({stackNode(0)}));
    auto *mime = new QMimeData;
    mime->setData(LKCasesViewController::NodesPasteboardType, QByteArray());
    const QRect boxRow = outline()->visualRect(indexOf(stackNode(1)));
    // An event built by hand has no source widget in this process, which is how a drop from
    // another program looks to the list. The event does not own its data, so the test deletes it
    // at the end.
    QDropEvent drop(QPointF(boxRow.center()), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline()->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("A"), QStringLiteral("Box")}));
    // Widget and offered type must agree. Case rows count only from the list's own viewport and
    // notes only from the grid; the grid offering case rows is as foreign as no widget at all.
    EXPECT_EQ(controller->dragSourceOf(nullptr, true, false), DragSource::Other);
    EXPECT_EQ(controller->dragSourceOf(outline()->viewport(), true, false), DragSource::CaseRows);
    EXPECT_EQ(controller->dragSourceOf(notes.grid.get(), false, true), DragSource::NoteGrid);
    EXPECT_EQ(controller->dragSourceOf(notes.grid.get(), true, false), DragSource::Other);
    delete mime;
}

TEST_F(SourceListCommands, NotesDroppedFromTheGridAreMovedCopiedOrTrashed)
{
    auto *from = stack(QStringLiteral("From"), 0);
    auto *to = stack(QStringLiteral("To"), 1);
    noteIn(from, QStringLiteral("one"));
    noteIn(from, QStringLiteral("two"));
    LKNote *trashed = noteWithFacets(1, QStringLiteral("trashed"));
    // This note is in the Trash and belongs to no stack yet; it is needed for the mixed drag
    // further down.
    trashed->setIsTrash(true);
    save();
    makeList();
    selectRows({stackNode(0)});

    // An index path is the selected stack followed by the note in it. With From selected alone,
    // {0, 0} is "one" and {0, 1} is "two".
    const QByteArray first = encodeNoteIndexPaths({IndexPath{0, 0}});
    EXPECT_EQ(controller->validateDrop(DragSource::NoteGrid, stackNode(1), false), DragMove);
    EXPECT_EQ(controller->validateDrop(DragSource::NoteGrid, stackNode(1), true), DragCopy);
    // Loose Notes takes no notes by hand, so the drop is refused at both steps, when it is
    // validated and when it is carried out.
    EXPECT_EQ(controller->validateDrop(DragSource::NoteGrid, controller->looseNotesNode(), false), DragNone);
    EXPECT_FALSE(
        controller->acceptDrop(DragSource::NoteGrid, controller->looseNotesNode(), -1, false, first));
    // Bytes that do not decode to index paths are refused, even over a stack that would take the
    // drop.
    EXPECT_FALSE(controller->acceptDrop(DragSource::NoteGrid, stackNode(1), -1, false, QByteArray("junk")));

    EXPECT_TRUE(controller->acceptDrop(DragSource::NoteGrid, stackNode(1), -1, true, first)); // Alt: copy
    EXPECT_EQ(notesOf(from), (QStringList{QStringLiteral("one side 0"), QStringLiteral("two side 0")}));
    EXPECT_EQ(notesOf(to), QStringList{QStringLiteral("one side 0")});
    // The cached notes are dropped so that the next index path is looked up in the stacks as they
    // are now.
    controller->casesController()->clearCachedNotes();
    EXPECT_TRUE(controller->acceptDrop(DragSource::NoteGrid, stackNode(1), -1, false,
                                       encodeNoteIndexPaths({IndexPath{0, 1}})));
    EXPECT_EQ(notesOf(from), QStringList{QStringLiteral("one side 0")});
    EXPECT_EQ(notesOf(to), (QStringList{QStringLiteral("one side 0"), QStringLiteral("two side 0")}));
    // The grid's log holds just the two drops that were accepted; the refused ones before them
    // left no entry.
    EXPECT_EQ(notes.log, (QStringList{QStringLiteral("copy 1 to To"), QStringLiteral("move 1 to To")}));

    // A mixed drag of trashed and live notes (a note of a stack that a
    // merge marked trashed): every note moves, and the trashed one leaves
    // the Trash although a live note comes last.
    trashed->setIsTrash(false);
    from->insertNotes({trashed}, 1);
    trashed->setIsTrash(true);
    controller->casesController()->clearCachedNotes();
    selectRows({stackNode(0)});
    // Confirms the order the index paths rely on: "one" at 0 and the trashed note at 1.
    const QList<LKNote *> shown = controller->casesController()->filteredNotesInLeafCaseAtIndex(0);
    ASSERT_EQ(shown.size(), 2);
    ASSERT_EQ(shown.at(1), trashed);
    // The trashed note is named first and the live one last, so a rule that looked only at the
    // last note would leave the first in the Trash.
    const QByteArray mixed = encodeNoteIndexPaths({IndexPath{0, 1}, IndexPath{0, 0}});
    EXPECT_TRUE(controller->acceptDrop(DragSource::NoteGrid, stackNode(1), -1, false, mixed));
    EXPECT_FALSE(trashed->isTrash());
    EXPECT_EQ(notesOf(from), QStringList{});
    // To held "one" and "two". Moving "one" again adds no duplicate, so only the trashed note is
    // new and the count is three.
    EXPECT_EQ(notesOf(to).size(), 3); // "one" was there already

    // Onto the Trash.
    selectRows({stackNode(1)});
    EXPECT_TRUE(controller->acceptDrop(DragSource::NoteGrid, controller->trashNode(), -1, false, first));
    EXPECT_EQ(notesOf(to).size(), 2);
}

TEST_F(SourceListCommands, OnlyAUsersOwnCaseCanBeRenamed)
{
    stack(QStringLiteral("Mine"), 0);
    save();
    makeList();
    const auto mine = stackNode(0);
    const auto allNotes = controller->libraryGroup()->children().at(0);
    QAbstractItemModel *model = controller->itemModel();
    EXPECT_TRUE(model->flags(indexOf(mine)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(indexOf(allNotes)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(indexOf(controller->casesGroup())) & Qt::ItemIsEditable);
    // Called past the view, so the refusal must come from the controller and not only from the
    // missing editable flag.
    controller->renameNode(allNotes, QStringLiteral("Everything"));
    EXPECT_EQ(allNotes->title(), QStringLiteral("All Notes"));

    // Edited in place: the title changes at once; the editor covers the title alone.
    outline()->edit(indexOf(mine));
    auto *editor = outline()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->geometry().left(), outline()->visualRect(indexOf(mine)).left() + 20);
    editor->setText(QStringLiteral("Ours"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(mine->title(), QStringLiteral("Ours"));
}

TEST_F(SourceListCommands, ARenameRefusesABlankNameAndKeepsALongOneWhole)
{
    stack(QStringLiteral("Mine"), 0);
    save();
    makeList();
    const auto mine = stackNode(0);
    const QString longName(10000, QLatin1Char('w'));
    // One row of the table: what is typed, the title expected afterwards and how often the list
    // should beep.
    struct Case
    {
        const char *what;
        QString typed;
        QString kept;
        int beeps;
    };
    // A name is blank when it holds nothing but white space, and then the old title stays and one
    // beep is heard. Otherwise the text is kept as typed: no cut at ten thousand characters, and
    // no trimming of " Ours ".
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("Mine"), 1},
        {"blanks", QStringLiteral("   "), QStringLiteral("Mine"), 1},
        {"tab and line break", QStringLiteral("\t\n"), QStringLiteral("Mine"), 1},
        {"ten thousand characters", longName, longName, 0},
        {"padded", QStringLiteral(" Ours "), QStringLiteral(" Ours "), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from the same title, since the long and padded names are really stored
        // by the rounds before.
        stackNode(0)->representedCase()->setTitle(QStringLiteral("Mine"));
        beeps = 0;
        // Through the editor, as the user types it.
        // The last field goes first (closed editors are deleted later).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        outline()->edit(indexOf(mine));
        // findChild() returns the first match, which could be the previous round's field if it
        // were still a child of the viewport.
        auto *editor = outline()->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->setText(c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(mine->title(), c.kept);
        EXPECT_EQ(indexOf(mine).data().toString(), c.kept) << "the row shows what the case holds";
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(SourceListCommands, TheTitleEditorIsAVisibleFieldAndOpensOnASecondClickAfterTheDoubleClickTime)
{
    stack(QStringLiteral("Mine"), 0);
    stack(QStringLiteral("Other"), 1);
    save();
    makeList();
    const auto mine = stackNode(0);
    // The row is selected and the list has the focus beforehand, so the single click below counts
    // as the second one that opens the editor.
    selectRows({mine});
    outline()->setFocus();
    const QPoint onTitle = outline()->visualRect(indexOf(mine)).center();
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, onTitle);
    // Not at once: a double click must still be able to come.
    EXPECT_FALSE(outline()->isEditingTitle());
    // Ends as soon as the editor opens; the five seconds are only the limit for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outline()->isEditingTitle(); }, 5000));
    auto *editor = outline()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    // Opaque: the field is painted white whatever the row's colour, so
    // the old title cannot show through the new text.
    const QImage picture = editor->grab().toImage();
    // Sampled three pixels from the right edge at half height, where a short title such as "Mine"
    // does not reach and the pixel shows the background.
    const QColor corner = picture.pixelColor(picture.width() - 3, picture.height() / 2);
    EXPECT_EQ(corner, QColor(Qt::white)) << corner.name().toStdString();
    // Delete while editing edits the text; out of editing it asks about the stack.
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_TRUE(alerts.alerts.isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_FALSE(outline()->isEditingTitle());
    EXPECT_EQ(mine->title(), QStringLiteral("Mine"));
    // The same key is sent again with the focus back on the list, and now it raises the alert.
    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Delete);
    EXPECT_EQ(alerts.alerts.size(), 1);
}

TEST_F(SourceListCommands, ClicksOnEmptySpaceAndRightClicks)
{
    stack(QStringLiteral("A"), 0);
    stack(QStringLiteral("B"), 1);
    save();
    makeList();
    // Two rows are selected, so a right click that reduced the selection to the clicked row would
    // be noticed.
    selectRows({stackNode(0), stackNode(1)});
    // A right click inside the selection keeps it; on another row selects that row.
    const QPoint onA = outline()->visualRect(indexOf(stackNode(0))).center();
    QContextMenuEvent inside(QContextMenuEvent::Mouse, onA, outline()->viewport()->mapToGlobal(onA));
    QApplication::sendEvent(outline()->viewport(), &inside);
    EXPECT_EQ(selectedTitles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    const QPoint onFlagged =
        outline()->visualRect(indexOf(controller->libraryGroup()->children().at(3))).center();
    QContextMenuEvent other(QContextMenuEvent::Mouse, onFlagged,
                            outline()->viewport()->mapToGlobal(onFlagged));
    QApplication::sendEvent(outline()->viewport(), &other);
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("Flagged")});
    // The right click opened the context menu; it is hidden so that the next click reaches the
    // list and not the menu.
    outline()->contextMenu()->hide();
    // A click below the last row clears it.
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {},
                      QPoint(20, outline()->viewport()->height() - 3));
    EXPECT_TRUE(selectedTitles().isEmpty());
}

TEST_F(SourceListCommands, TheDeleteAlertIsASheetOnTheWindow)
{
    stack(QStringLiteral("A"), 0);
    stack(QStringLiteral("B"), 1);
    save();
    makeList();
    // A real presenter takes the place of the recording one, because the test is about the message
    // box itself and about when control returns.
    LKAlertPresenter sheets(environment->scheduler());
    controller->setAlertPresenter(&sheets);
    selectRows({stackNode(1)});
    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Delete);
    // No loop of its own: the call came back with the sheet up.
    ASSERT_EQ(sheets.visibleAlerts().size(), 1);
    QMessageBox *box = sheets.visibleAlerts().first();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // Nothing is deleted while the question is open; both stacks are still listed.
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // The button is found by its text, and clicking it stands for the user's answer. The deletion
    // is checked after settle(), since it follows the answer and not the key press.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Delete"))
            button->click();
    }
    settle();
    EXPECT_EQ(stackTitles(), QStringList{QStringLiteral("A")});
}

TEST_F(SourceListCommands, AMergeRebuildsTheStacksAndKeepsTheSelection)
{
    stack(QStringLiteral("A"), 0);
    save();
    makeList();
    selectRows({stackNode(0)});
    // Inserted after the list was built, so it appears only if the notification posted by hand
    // below makes the list rebuild.
    stack(QStringLiteral("From elsewhere"), 1);
    environment->notificationCenter().post(LKLibrary::DidMergeChangesNotification, library.get());
    settle();
    EXPECT_EQ(rowTitles(indexOf(controller->casesGroup())),
              (QStringList{QStringLiteral("A"), QStringLiteral("From elsewhere")}));
    // The selection is compared by title, because a rebuild may replace the nodes behind the rows.
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("A")});
    EXPECT_GE(notes.refreshes, 1);
}

TEST_F(SourceListCommands, TabIntoTheGridAsksItToSelectItsFirstNote)
{
    makeList();
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(controller->view());
    // The grid must accept focus by Tab, or the key would pass it by and no request would be
    // logged.
    notes.grid->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(notes.grid.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget::setTabOrder(outline(), notes.grid.get());
    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Tab);
    EXPECT_EQ(notes.log, QStringList{QStringLiteral("select first")});
    // The window lives on the stack and deletes its children when it goes. The grid and the list's
    // view have other owners, so both are detached before the test ends.
    layout->removeWidget(notes.grid.get());
    notes.grid->setParent(nullptr);
    controller->view()->setParent(nullptr);
}

TEST_F(SourceListCommands, ShiftTabStaysInTheListInFullScreen)
{
    makeList();
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(controller->view());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget::setTabOrder(before, outline());
    // In full screen Shift-Tab must not leave the list, even though a field comes before it in the
    // tab order.
    window.setWindowState(Qt::WindowFullScreen);
    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(outline()->hasFocus());
    // The same key in a normal window moves to that field, which shows that the window state made
    // the difference and not the tab order.
    window.setWindowState(Qt::WindowNoState);
    QTest::keyClick(outline(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    // Only the list's view is detached; the line edit is the window's own child and is deleted
    // with it.
    controller->view()->setParent(nullptr);
}

TEST_F(SourceListCommands, EditNoteFindsTheNotesPlaceWhenItIsShown)
{
    auto *french = stack(QStringLiteral("French"), 0);
    noteIn(french, QStringLiteral("first"));
    LKNote *second = noteIn(french, QStringLiteral("second"));
    LKNote *third = noteIn(french, QStringLiteral("third"));
    save();
    makeList();
    // The stack is selected at once, but the request to the grid comes only after a delay on the
    // test's own clock.
    controller->editNote(third, true);
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("French")});
    // The first note goes before the delay is over: the place is found then.
    french->refresh();
    context()->deleteObject(french->orderedNotes().first());
    context()->processPendingChanges();
    controller->casesController()->clearCachedNotes();
    // The delay is bracketed: nothing has happened after 1.4, and after 1.6 in all both requests
    // are there. The third note was at 2 and has moved up to 1, hence (0, 1) and not (0, 2).
    advance(1.4);
    EXPECT_TRUE(notes.log.isEmpty());
    advance(0.2);
    EXPECT_EQ(notes.log, (QStringList{QStringLiteral("edit (0, 1)"), QStringLiteral("scroll (0, 1)")}));

    // A note that is gone by then is skipped.
    notes.log.clear();
    controller->editNote(second);
    // Here the note itself is deleted during the delay. Advancing by 2 passes the delay, and no
    // request may reach the grid.
    context()->deleteObject(second);
    context()->processPendingChanges();
    advance(2);
    EXPECT_TRUE(notes.log.isEmpty());
}

} // namespace
} // namespace lk
