/*
 * Drives the note editor through its public calls and checks two sides: what the cards show, and
 * what the model stores. Many cases turn on the gap between them, because typed text stays in the
 * field until something commits it, such as a focus change, a save, a move to another note or a
 * drop. Most tests build a stack, open the editor on it, act, settle and then compare. Animated
 * steps are checked by advancing the fixture's clock by chosen amounts. The last test sends real
 * pointer and key events through xdotool instead, and is skipped where that cannot work.
 */
#include "NoteEditorFixture.h"
#include "archive/KeyedArchiver.h"
#include "editor/FacetViewSizeDefault.h"
#include "editor/LKFacetView.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKTextFieldWebView.h"
#include "editor/LKViewFlipController.h"
#include "editor/NoteMoveAnimation.h"
#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/DisplayTestSupport.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace lk {
namespace {

class NoteEditor : public editortest::NoteEditorFixture
{
protected:
    // Each number in the list makes one note with that many facets: "Verbs" with {2, 3} gives
    // "Verbs 0" with two facets and "Verbs 1" with three. Inserting at the current count keeps
    // them in list order. The save at the end means a test starts with no pending changes, which
    // the hasChanges checks rely on.
    LKManualCase *stackWith(const QString &title, const QList<int> &facets)
    {
        LKManualCase *made = stack(title);
        for (int i = 0; i < facets.size(); ++i)
            made->insertNotes({noteWithFacets(facets.at(i), QStringLiteral("%1 %2").arg(title).arg(i))},
                              made->countOfNotes());
        Error error;
        EXPECT_TRUE(context()->save(&error)) << error.toString().toStdString();
        return made;
    }
    // Reads the model, where fieldText reads the card; comparing the two shows whether typing was
    // committed. The facet index must exist.
    QString storedText(LKNote *note, int facet)
    {
        return note->orderedNoteFacets().at(facet)->scalableText()->plainString();
    }
};

TEST_F(NoteEditor, ShowsTheEditingNoteAndTypingReachesItOnlyWhenTheTextChanged)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 3});
    openEditor(verbs);
    ASSERT_EQ(navigation->topViewController(), editor);
    ASSERT_EQ(grid()->count(), 2);
    EXPECT_EQ(fieldText(0), QStringLiteral("Verbs 0 side 0"));
    EXPECT_EQ(fieldText(1), QStringLiteral("Verbs 0 side 1"));
    EXPECT_EQ(item(1)->facetLabelString(), QStringLiteral("Facet 2"));
    // The counter starts at one, while index paths and the card numbers passed to item start at
    // zero.
    EXPECT_EQ(editor->noteCounter()->text(), QStringLiteral("1/2 Verbs"));

    // Focusing and leaving a field without typing writes nothing.
    item(0)->textFieldWebView()->setFocus();
    item(1)->textFieldWebView()->setFocus();
    settle();
    // Holds only because stackWith saved first; a needless write on leaving the field would show
    // here.
    EXPECT_FALSE(context()->hasChanges());

    // Typing alone does not reach the note; leaving the field does.
    typeInto(1, QStringLiteral("!"));
    // Typing went to the field of card 1 alone, so the stored text still lacks the "!" until card
    // 0 takes the focus.
    LKNote *note = cases->editingNote();
    EXPECT_EQ(storedText(note, 1), QStringLiteral("Verbs 0 side 1"));
    item(0)->textFieldWebView()->setFocus();
    settle();
    EXPECT_EQ(storedText(note, 1), QStringLiteral("Verbs 0 side 1!"));
}

TEST_F(NoteEditor, ASaveWhileTheFocusIsStillInAFieldStoresWhatWasTyped)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2});
    openEditor(verbs);
    typeInto(0, QStringLiteral(" typed"));
    LKNote *note = cases->editingNote();
    ASSERT_TRUE(item(0)->textFieldWebView()->hasFocus());
    // An autosave (or a quit) with the focus still in the field.
    library->save();
    settle();
    // The focus has not moved since the typing, so the save itself must have fetched the text from
    // the field.
    EXPECT_EQ(storedText(note, 0), QStringLiteral("Verbs 0 side 0 typed"));
    EXPECT_FALSE(context()->hasChanges()) << "saved, not only stored";
}

TEST_F(NoteEditor, NextAndPreviousStepThroughTheStackWithPooledItems)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2, 3});
    openEditor(verbs);
    typeInto(0, QStringLiteral("+"));
    // Counted while a two-facet note is shown. The next note has two facets as well, so its cards
    // can be reused and the count should stay equal.
    const int pooled = grid()->pooledItemCount();

    editor->selectNextNote();
    EXPECT_TRUE(editor->isMoving());
    // Stops the clock partway through the slide, when the offset is not zero; the full second
    // after it runs the slide to its end.
    settle(0.2);
    EXPECT_NE(editor->contentOffset(), QPointF()) << "the facets slide while they change";
    settle(1.0);
    EXPECT_FALSE(editor->isMoving());
    EXPECT_EQ(editor->contentOffset(), QPointF());
    // The second part is the note's index in the stack, from zero, so this is the second of three
    // notes.
    EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, 1}));
    EXPECT_EQ(fieldText(0), QStringLiteral("Verbs 1 side 0"));
    EXPECT_EQ(grid()->pooledItemCount(), pooled) << "the same shape builds nothing";
    // What was typed on the first note was stored on the way.
    EXPECT_EQ(storedText(verbs->orderedNotes().at(0), 0), QStringLiteral("Verbs 0 side 0+"));
    EXPECT_EQ(editor->noteCounter()->text(), QStringLiteral("2/3 Verbs"));

    editor->selectNextNote();
    // The third note has three facets, one more than the cards shown so far, so the grid has to
    // grow here.
    settle(1.0);
    ASSERT_EQ(grid()->count(), 3);
    EXPECT_EQ(fieldText(2), QStringLiteral("Verbs 2 side 2"));

    // Past the last note: a bounce towards it, and no change.
    editor->selectNextNote();
    settle(0.1);
    EXPECT_LT(editor->contentOffset().x(), 0);
    EXPECT_EQ(editor->contentOffset().y(), 0);
    settle(1.0);
    EXPECT_EQ(editor->contentOffset(), QPointF());
    EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, 2}));

    editor->selectPreviousNote();
    settle(1.0);
    // Going back from a three-facet note to a two-facet one makes the grid shrink again.
    EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, 1}));
    ASSERT_EQ(grid()->count(), 2);
    EXPECT_FALSE(grid()->itemAtIndex(2)) << "the third card is pooled, not shown";

    // A swipe that is more vertical than horizontal moves to no note.
    EXPECT_FALSE(editor->swipe(-5, 20));
    // A swipe of 20 across and 5 down counts as horizontal, and a positive x goes back: from note
    // 1 to note 0.
    EXPECT_TRUE(editor->swipe(20, 5));
    settle(1.0);
    EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, 0}));
}

TEST_F(NoteEditor, FacetsAreAddedInsertedAndDeletedButNeverTheLastOne)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {1});
    openEditor(verbs);
    LKNote *note = cases->editingNote();

    // The only facet cannot go.
    item(0)->deleteFacet();
    settle();
    EXPECT_EQ(note->numberOfFacets(), 1);
    // The command is refused up front as well, so a menu item for it would be disabled while one
    // facet is left.
    EXPECT_FALSE(editor->validateCommand(QStringLiteral("delete:")));

    editor->addNoteFacet();
    settle();
    // The new card exists after the first settle, but it gets the focus only once this delay has
    // passed.
    settle(LKFacetsViewController::EditNewFacetDelay);
    ASSERT_EQ(grid()->count(), 2);
    EXPECT_TRUE(item(1)->textFieldWebView()->hasFocus()) << "the new facet takes the focus";
    EXPECT_EQ(fieldText(1), QString());

    // Inserting before the first renumbers the cards.
    item(0)->insertNewFacetBefore();
    settle();
    ASSERT_EQ(grid()->count(), 3);
    // The original text has moved from card 0 to card 1, since the empty facet now comes before
    // it.
    EXPECT_EQ(fieldText(1), QStringLiteral("Verbs 0 side 0"));
    EXPECT_EQ(item(1)->facetLabelString(), QStringLiteral("Facet 2"));

    // Delete through the command: the selected facet (the focus moves in).
    item(0)->textFieldWebView()->setFocus();
    item(1)->textFieldWebView()->setFocus();
    settle();
    // The delete command works on the selected card, and it is the focus that selects it, so this
    // must hold before the delete.
    ASSERT_EQ(editor->selectedFacetsCollectionViewItem(), item(1));
    EXPECT_TRUE(editor->validateCommand(QStringLiteral("delete:")));
    editor->deleteSelectedFacet();
    settle();
    ASSERT_EQ(grid()->count(), 2);
    EXPECT_EQ(note->numberOfFacets(), 2);
    // The order was inserted, original, added; deleting card 1 therefore leaves the two empty
    // facets.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(fieldText(i), QStringLiteral("Verbs 0 side 0"));
    EXPECT_FALSE(grid()->selectedItem()) << "a content change leaves no facet selected";
}

TEST_F(NoteEditor, DraggingACardMovesItsFacetAndForeignDropsMoveNothing)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {4});
    openEditor(verbs);
    LKNote *note = cases->editingNote();
    typeInto(0, QStringLiteral("A"));
    // Takes the last character of each stored text, so "Verbs 0 side 3" counts as 3. Four
    // untouched facets read "0123", and a facet whose typed "A" was stored reads A.
    const auto order = [&] {
        QStringList texts;
        for (LKNoteFacet *facet : note->orderedNoteFacets())
            texts.append(facet->scalableText()->plainString().right(1));
        return texts.join(QString());
    };
    ASSERT_EQ(order(), QStringLiteral("0123")) << "typing alone is not stored";

    // The first card dropped after the last: to the end, typed text along.
    std::unique_ptr<QMimeData> own(grid()->reorderDragData(0));
    // The point lies 10 pixels right of the last card's centre, which picks the gap after that
    // card rather than the one before it.
    EXPECT_TRUE(grid()->acceptReorderDrop(
        own.get(), grid()->gapAt(grid()->frameForItemAtIndex(3).center() + QPoint(10, 0))));
    settle();
    // The A instead of 0 shows that the drop stored the typed text before it moved the facet.
    EXPECT_EQ(order(), QStringLiteral("123A"));
    EXPECT_EQ(fieldText(3), QStringLiteral("Verbs 0 side 0A")) << "the cards follow the facets";

    // A drag of another grid (another window, another program) is refused.
    LKFacetsCollectionView other(*environment);
    // The other grid shares this environment and its drag is still refused, so acceptance depends
    // on the grid the drag began in.
    std::unique_ptr<QMimeData> foreign(other.reorderDragData(0));
    EXPECT_FALSE(grid()->acceptReorderDrop(foreign.get(), 4));
    QMimeData forged;
    forged.setData(QStringLiteral("com.tarnwick.larkspan.mac.facetscollectionviewindexpasteboardtype"),
                   QByteArray("1:9"));
    EXPECT_FALSE(grid()->acceptReorderDrop(&forged, 0));
    // Out of range: nothing moves.
    std::unique_ptr<QMimeData> far(grid()->reorderDragData(7));
    // Index 7 does not exist among four cards; the drag comes from the right grid, so it is the
    // index that gets it refused.
    EXPECT_FALSE(grid()->acceptReorderDrop(far.get(), 0));
    settle();
    EXPECT_EQ(order(), QStringLiteral("123A"));
}

TEST_F(NoteEditor, ACopiedFacetIsPastedAsANewLastFacetAndAnythingElseAddsNothing)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 1});
    openEditor(verbs);
    QMimeData copied;
    // Taken from the first note; the paste below goes to the second, which shows that the data
    // does not depend on the note it came from.
    item(1)->writeToPasteboard(&copied);
    EXPECT_EQ(copied.text(), QStringLiteral("Verbs 0 side 1"));
    ASSERT_TRUE(copied.hasFormat(LKFacetsCollectionViewItem::FacetPropertyListType));

    editor->selectNextNote();
    settle(1.0);
    LKNote *other = cases->editingNote();
    ASSERT_EQ(other->numberOfFacets(), 1);
    EXPECT_TRUE(editor->pasteFacetFromData(&copied));
    settle();
    // The second note had one facet, so the pasted one lands at index 1, at the end.
    ASSERT_EQ(other->numberOfFacets(), 2);
    EXPECT_EQ(storedText(other, 1), QStringLiteral("Verbs 0 side 1"));
    ASSERT_EQ(grid()->count(), 2);
    EXPECT_EQ(fieldText(1), QStringLiteral("Verbs 0 side 1"));

    // Not a facet: garbage, a list, a dictionary of something else, too
    // large. Nothing is added.
    const QString type = LKFacetsCollectionViewItem::FacetPropertyListType;
    QMimeData notArchive;
    notArchive.setData(type, QByteArray("bplist00 not really"));
    QMimeData list;
    list.setData(type, KeyedArchiver::archivedDataWithRootObject(QVariantList{1, 2}));
    QMimeData otherDictionary;
    otherDictionary.setData(type, KeyedArchiver::archivedDataWithRootObject(
                                      QVariantMap{{QStringLiteral("title"), QStringLiteral("x")}}));
    QMimeData huge;
    // The size is 50 MiB of a single letter, under the facet's own type, so the type alone does
    // not get it accepted.
    huge.setData(type, QByteArray(50 * 1024 * 1024, 'a'));
    QMimeData none;
    none.setText(QStringLiteral("just text"));
    // Each paste must report false, and the count after the loop confirms that none added a facet
    // before giving up.
    for (const QMimeData *data : {&notArchive, &list, &otherDictionary, &huge, &none})
        EXPECT_FALSE(editor->pasteFacetFromData(data));
    settle();
    EXPECT_EQ(other->numberOfFacets(), 2);
}

TEST_F(NoteEditor, MediaCommandsGoToTheOneSelectedFacet)
{
    openEditor(stackWith(QStringLiteral("Sounds"), {2}));
    const QStringList media = {QStringLiteral("browseForVisualMedia:"), QStringLiteral("browseForAudio:"),
                               QStringLiteral("beginScreenGrab:"), QStringLiteral("beginCameraCapture:")};
    // Nothing has been focused yet, so no card is selected and there is no facet for the command
    // to go to.
    for (const QString &selector : media)
        EXPECT_FALSE(editor->validateCommand(selector))
            << selector.toStdString() << " without a selected facet";

    item(1)->textFieldWebView()->setFocus();
    settle();
    ASSERT_EQ(editor->selectedFacetsCollectionViewItem(), item(1));
    for (const QString &selector : media)
        EXPECT_TRUE(editor->validateCommand(selector)) << selector.toStdString();

    // The editor as the end of the chain, as its window controller puts it.
    ActionRouter router;
    router.setDelegate(editor);
    // The router is given no sender, only the window of card 1; the command ends at the editor,
    // which passes it to the selected card.
    ASSERT_TRUE(router.send(QStringLiteral("browseForAudio:"), nullptr, item(1)->view()->window()));
    ASSERT_TRUE(item(1)->fileBrowsingOpenPanel());
    EXPECT_EQ(item(1)->fileBrowsingOpenPanel()->labelText(QFileDialog::Accept),
              QStringLiteral("Choose Audio File"));
    // Only the selected card may open a panel.
    EXPECT_FALSE(item(0)->fileBrowsingOpenPanel());
    // Closes the panel without a file, so no audio is attached and no dialog outlives the test.
    item(1)->fileBrowsingOpenPanel()->reject();
    settle();
}

TEST_F(NoteEditor, AddNoteTrashAndFlagWorkOnTheEditingNote)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    // Starts on the second of two notes, so the added note has to come after it.
    openEditor(verbs, 1);
    typeInto(0, QStringLiteral("*"));

    editor->changeFlagStatus();
    EXPECT_TRUE(cases->editingNote()->isFlagged());
    EXPECT_TRUE(editor->flaggedCheckBox()->isChecked());

    editor->addNote();
    settle(1.0);
    EXPECT_EQ(verbs->countOfNotes(), 3u);
    LKNote *added = cases->editingNote();
    ASSERT_TRUE(added);
    EXPECT_GE(added->numberOfFacets(), 1);
    EXPECT_EQ(grid()->count(), added->numberOfFacets());
    // Adding a note moves the editor away, and the "*" must be stored first. Index 1 is still the
    // old note, so the new one was not put before it.
    EXPECT_EQ(storedText(verbs->orderedNotes().at(1), 0), QStringLiteral("Verbs 1 side 0*"));

    // Trashing keeps typing, then moves to the note taking its place.
    typeInto(0, QStringLiteral("new"));
    editor->deleteNote();
    settle(1.0);
    // The trashed note can still be read through the pointer: it has left the stack, whose count
    // is back to two, but the object was kept.
    EXPECT_EQ(added->orderedNoteFacets().at(0)->scalableText()->plainString(), QStringLiteral("new"));
    EXPECT_EQ(verbs->countOfNotes(), 2u);
    ASSERT_TRUE(cases->editingNote());
    EXPECT_EQ(navigation->topViewController(), editor);
}

TEST_F(NoteEditor, TrashingTheOnlyNotePopsBackToTheRoot)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2});
    openEditor(verbs);
    editor->deleteNote();
    settle(1.0);
    EXPECT_FALSE(cases->editingNote());
    // With no note left to take its place the editor has nothing to show, so it leaves the
    // navigation stack.
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_EQ(grid()->count(), 0);
}

TEST_F(NoteEditor, TagsAreSplitTrimmedAndCompleted)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2});
    openEditor(verbs);
    LKNote *note = cases->editingNote();
    // Cutting at the commas gives "Été", "irregular", an empty piece, "Irregular" and another
    // empty one. Empty pieces are dropped and case is ignored, which leaves two tags.
    editor->setTagsText(QStringLiteral("  Été , irregular,, Irregular ,   "));
    QStringList labels;
    for (LKTag *tag : note->orderedTags())
        labels.append(tag->label());
    // QStringList sorts by code unit by default, so the plain "i" comes before "É".
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("irregular"), QStringLiteral("Été")}));
    // The field shows the note's tags, one each.
    EXPECT_EQ(editor->tagsField()->text().split(QStringLiteral(", ")).size(), 2);
    // Completion ignores both case and accents: "et" finds "Été".
    EXPECT_EQ(editor->tagCompletions(QStringLiteral("et")), QStringList{QStringLiteral("Été")});
    editor->setTagsText(QString());
    // An empty field takes all tags off the note.
    EXPECT_TRUE(note->orderedTags().isEmpty());
}

TEST_F(NoteEditor, RoleTypedAsAnExistingTitleIsPickedIgnoringCase)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2});
    openEditor(verbs);
    LKNoteFacet *facet = cases->editingNote()->orderedNoteFacets().at(0);
    // No role has this title yet, so one is created and marked as the user's own.
    item(0)->changeRole(QStringLiteral("Mine"));
    ASSERT_TRUE(facet->noteFacetRole());
    EXPECT_TRUE(facet->noteFacetRole()->userCreated());
    LKNoteFacetRole *mine = facet->noteFacetRole();
    // Another facet typing the title in another case takes the same role.
    item(1)->changeRole(QStringLiteral("MINE"));
    EXPECT_EQ(cases->editingNote()->orderedNoteFacets().at(1)->noteFacetRole(), mine);
    // Picking an existing role by its title needs no question, even when the case differs.
    EXPECT_TRUE(alerts.shown.isEmpty());
    // A new title on a user role asks; "Rename" renames it for both.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    item(0)->changeRole(QStringLiteral("Theirs"));
    EXPECT_EQ(alerts.shown.size(), 1);
    // The facet keeps the same role object and the role's title changes in place, which is why the
    // second card shows the new title too.
    EXPECT_EQ(facet->noteFacetRole(), mine);
    EXPECT_EQ(mine->lowercaseTitle(), QStringLiteral("theirs"));
    EXPECT_EQ(item(1)->roleComboBox()->currentText(), QStringLiteral("Theirs"));
}

TEST_F(NoteEditor, CardSizeIsSharedStoredAndReadAgain)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2});
    openEditor(verbs);
    LKFacetView *face = item(0)->facetView();
    face->resize(600, 700);
    // The face was resized by code, so the notification is posted by hand; card 1 then takes over
    // the size from card 0's face.
    environment->notificationCenter().post(LKFacetView::WasResizedByUserNotification, face);
    EXPECT_EQ(item(1)->facetViewSize(), QSize(600, 700));
    // An item is larger than its face by a fixed margin: 600 + 70 wide and 700 + 40 high.
    EXPECT_EQ(grid()->minItemSize(), QSize(670, 740));
    EXPECT_EQ(environment->userDefaults().stringForKey(facetviewsize::DefaultsKey),
              QStringLiteral("{600, 700}"));
    // A card of another grid is not ours to follow.
    LKFacetsCollectionView other(*environment);
    EXPECT_EQ(other.facetViewSize(), QSize(600, 700)) << "a new grid (a restart) reads the stored size";
    environment->userDefaults().setObject(QStringLiteral("{nan, 3}"), facetviewsize::DefaultsKey);
    // Built after the stored value was changed, because a grid reads the size when it is made.
    // Text that gives no usable size falls back to the default.
    LKFacetsCollectionView fresh(*environment);
    EXPECT_EQ(fresh.facetViewSize(), LKFacetsCollectionViewItem::defaultFacetViewSize());
}

TEST_F(NoteEditor, FlipAllTurnsTheCardsInAWaveFromTheClickedOne)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {5});
    openEditor(verbs);
    ASSERT_EQ(grid()->count(), 5);
    // Starts at card 2, and further cards join about every 0.35 seconds: first 1, then 0, then 3.
    grid()->flipAllFacetsToBack(true, 2);
    // Counts a card that is turning as well as one already turned, so a card stays in the list
    // once it has started.
    const auto flipping = [&] {
        QList<int> started;
        for (int i = 0; i < 5; ++i) {
            if (item(i)->viewFlipController()->isFlipping() || item(i)->facetIsFlipped())
                started.append(i);
        }
        return started;
    };
    settle(0.0);
    EXPECT_EQ(flipping(), QList<int>{2});
    // Slightly more than one step, so the second card has surely started while the third has not.
    settle(0.36);
    EXPECT_EQ(flipping(), (QList<int>{1, 2}));
    settle(0.35);
    EXPECT_EQ(flipping(), (QList<int>{0, 1, 2}));
    settle(0.35);
    EXPECT_EQ(flipping(), (QList<int>{0, 1, 2, 3}));
}

TEST_F(NoteEditor, ANoteDeletedUnderTheEditorIsLeftWithoutWritingToIt)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    openEditor(verbs);
    typeInto(0, QStringLiteral("lost"));
    LKNote *note = cases->editingNote();
    // Deleted as a merge deletes it: not through the editor.
    context()->deleteObject(note);
    // Makes the context report the deletion now, so the editor learns of it before the checks.
    context()->processPendingChanges();
    settle(1.0);
    EXPECT_EQ(grid()->count(), 0) << "no card shows a facet that is gone";
    EXPECT_EQ(navigation->topViewController(), root);
    // The field still held "lost" when its note went away; there is no note to commit it to, so
    // the call returns false.
    EXPECT_FALSE(editor->commitEditing()) << "what was typed into it is not written anywhere";
}

// --- As a person, through the X server ----------------------------------------------------------------

class NoteEditorDisplay : public NoteEditor
{
protected:
    // Waits for xdotool to end and returns its exit code; zero means the event was sent, not that
    // the window has handled it.
    int xdo(const QStringList &arguments) { return QProcess::execute(xdotool, arguments); }
    // Empty when the program is not found, which the test uses to skip itself.
    QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
};

TEST_F(NoteEditorDisplay, ClickTypeAndTheNextKeyStoreTheTextAndShowTheNextNote)
{
    LK_REQUIRE_DISPLAY();
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    openEditor(verbs);
    QWidget *window = navigation->view()->window();
    window->activateWindow();
    // Key events from the X server go to the active window, so typing before this point could end
    // up elsewhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QWidget *field = item(1)->textFieldWebView();
    // The pointer is moved in screen coordinates, so the field's centre is converted from its own.
    const QPoint at = field->mapToGlobal(field->rect().center());
    ASSERT_EQ(xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}), 0);
    ASSERT_EQ(xdo({QStringLiteral("click"), QStringLiteral("1")}), 0);
    // The click comes back through the X server at its own pace, so the test waits on the event
    // loop instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000)) << "the click never arrived";
    EXPECT_EQ(grid()->selectedItem(), item(1)) << "the card with the focus is selected";
    // The click puts the cursor wherever it hit the text; moving to the end makes the typed
    // letters an addition.
    ASSERT_EQ(xdo({QStringLiteral("key"), QStringLiteral("ctrl+End")}), 0);
    ASSERT_EQ(xdo({QStringLiteral("type"), QStringLiteral(" xyz")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText(1).endsWith(QStringLiteral("xyz")); }, 5000));

    // Kept before the key is sent, because the editing note changes and the stored text must be
    // read from the old one.
    LKNote *first = cases->editingNote();
    ASSERT_EQ(xdo({QStringLiteral("key"), QStringLiteral("alt+Right")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cases->editingNote() != first; }, 5000)) << "no next note";
    EXPECT_EQ(storedText(first, 1), QStringLiteral("Verbs 0 side 1 xyz"));
    // The slide to the next note runs on the fixture's clock, which real waiting does not stand in
    // for, so it is advanced before the cards are read.
    settle(1.0);
    EXPECT_EQ(fieldText(0), QStringLiteral("Verbs 1 side 0"));
}

} // namespace
} // namespace lk
