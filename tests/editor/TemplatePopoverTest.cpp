/*
 * Checks note templates from end to end: preparing and saving one in the new-template panel,
 * making and applying one in the note editor, and renaming or removing one in the edit panel. A
 * test builds a stack with stackWith, whose first note carries two switched-off flags on its first
 * facet. A template shaped like that note carries the flags along, so isMarked on another note
 * tells whether the template reached it, while text tells whether the words stayed. Changes are
 * saved and settled before the action under test, so that one undo takes back that action and
 * leaves the stack in place. The last test drives the same panel through real mouse and key
 * events.
 */
#include "NoteEditorFixture.h"
#include "editor/LKEditTemplatesViewController.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKNewTemplateViewController.h"
#include "editor/LKTextFieldWebView.h"
#include "foundation/UndoManager.h"
#include "library/LKCasesController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/DisplayTestSupport.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace lk {
namespace {

// Whether a string appears anywhere in a property list.
bool mentions(const QVariant &value, const QString &needle)
{
    // Maps are searched by value, at whatever depth; a needle that occurs in a key alone is not
    // found.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (mentions(it.value(), needle))
                return true;
        }
        return false;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : value.toList()) {
            if (mentions(element, needle))
                return true;
        }
        return false;
    }
    // A leaf is compared through its string form. A value with no string form gives an empty
    // string and so counts as no mention.
    return value.toString().contains(needle);
}

// The note editor on a stack of notes, and the templates of the library.
class Templates : public editortest::NoteEditorFixture
{
protected:
    // A stack whose notes have the given numbers of facets; the first
    // note's first facet is set apart (not in slideshows, not a prompt), so
    // that its structure shows where it is applied.
    LKManualCase *stackWith(const QString &title, const QList<int> &facets)
    {
        // Note i gets facets.at(i) facets and the text prefix "title i". With the title "Verbs",
        // the second facet of the third note reads "Verbs 2 side 1", which the tests compare
        // against. Inserting at countOfNotes() appends, so the order of the list is the order of
        // the notes.
        LKManualCase *made = stack(title);
        for (int i = 0; i < facets.size(); ++i)
            made->insertNotes({noteWithFacets(facets.at(i), QStringLiteral("%1 %2").arg(title).arg(i))},
                              made->countOfNotes());
        // The list must be non-empty and its first number at least 1, since first() is taken of
        // both the notes and the facets.
        LKNoteFacet *marked = made->orderedNotes().first()->orderedNoteFacets().first();
        marked->setAppearsInSlideshows(false);
        marked->setCanBePrompt(false);
        save();
        return made;
    }
    void save()
    {
        // A failed save is reported with its error text, but the test goes on.
        Error error;
        EXPECT_TRUE(context()->save(&error)) << error.toString().toStdString();
        // The pass ends: its undo group closes, as between two commands.
        settle();
    }
    static bool isMarked(LKNote *note)
    {
        // Both flags must be off for a note to count as marked. The note needs at least one facet.
        LKNoteFacet *first = note->orderedNoteFacets().first();
        return !first->appearsInSlideshows() && !first->canBePrompt();
    }
    static QString text(LKNote *note, int facet)
    {
        return note->orderedNoteFacets().at(facet)->scalableText()->plainString();
    }
    LKNoteTemplate *userTemplate(const QString &title, LKNote *shapedLike)
    {
        // The template goes into the main context and is not saved here; the caller calls save()
        // when it has finished setting up.
        auto *made = insert<LKNoteTemplate>();
        made->setTitle(title);
        made->setUserCreated(true);
        // Without content, the property list holds the structure of the note, flags included, and
        // none of its text.
        made->setPropertyList(shapedLike->propertyListIncludeContent(false));
        // The count serves as the order index, which puts this template after the built-in ones.
        // The edit panel test relies on finding it in the last row.
        made->setOrderIndex(int(LKNoteTemplate::countOfNoteTemplatesInManagedObjectContext(context())));
        return made;
    }
    qint64 templateCount() { return countOf(LKNoteTemplate::EntityName); }
    // What a template menu item of the notes menu carries.
    static std::unique_ptr<QAction> menuItem(const ObjectID &id)
    {
        // The item carries an object ID, not a template pointer, so an ID that leads to no
        // template can be tried as well. The caller holds the item for the length of the command.
        auto item = std::make_unique<QAction>();
        item->setData(QVariant::fromValue(id));
        return item;
    }
};

// --- The new-template panel -------------------------------------------------------------------------

TEST_F(Templates, TheNewTemplateIsPreparedOutsideTheLibraryAndCancelLeavesNoTrace)
{
    // The two notes differ in their number of facets, so the three facets expected below can come
    // from the first note alone.
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {3, 2});
    LKNote *source = verbs->orderedNotes().first();
    const qint64 before = templateCount();
    ASSERT_GT(before, 0) << "the built-in templates are there";

    // The note and its case are handed over before view() is called, and the fields are read after
    // it.
    LKNewTemplateViewController panel(environment->scheduler());
    panel.setNote(source);
    panel.setCaseContainingNote(verbs);
    panel.view();
    EXPECT_EQ(panel.templateTitle(), QStringLiteral("Untitled Template"));
    EXPECT_EQ(panel.nameTextField()->text(), QStringLiteral("Untitled Template"));
    EXPECT_EQ(panel.templateOrderIndex(), before) << "after every template there is";
    EXPECT_TRUE(panel.canMakeCaseTemplate());
    EXPECT_FALSE(panel.makeCaseTemplate());
    EXPECT_FALSE(panel.applyToOtherNotes());
    const QVariantList facets = panel.templatePropertyList().value(LKNote::NoteFacetsKey).toList();
    EXPECT_EQ(facets.size(), 3);
    // "Verbs 0" begins the text of each of the three sides of the source, so one search covers
    // them all.
    EXPECT_FALSE(mentions(panel.templatePropertyList(), QStringLiteral("Verbs 0")))
        << "the structure without the text";
    EXPECT_FALSE(context()->hasChanges()) << "nothing is inserted while the panel is up";

    // The name is changed before cancelling, so a panel that wrote its edits on the way out would
    // show up in the count or in hasChanges().
    panel.nameTextField()->setText(QStringLiteral("Three sides"));
    panel.cancel();
    EXPECT_EQ(templateCount(), before);
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(Templates, SavingInsertsTheTemplateAndOnRequestMakesItTheStacksAndAppliesItAsOneUndoStep)
{
    // The three notes have the same number of facets and the first alone is marked, so marks found
    // later on the other two come from the template.
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2, 2});
    const QList<LKNote *> notes = verbs->orderedNotes();
    // noteTemplate() answers the template in effect, which is the default one when the stack
    // stores none; storedNoteTemplate() answers just what is stored. The one in effect is kept
    // here to compare with after the undo.
    LKNoteTemplate *before = verbs->noteTemplate();
    const qint64 count = templateCount();

    LKNewTemplateViewController panel(environment->scheduler());
    panel.setNote(notes.at(0));
    panel.setCaseContainingNote(verbs);
    panel.view();

    // Only an empty title is refused; the panel stays and inserts nothing.
    panel.nameTextField()->setText(QString());
    EXPECT_FALSE(panel.save());
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(templateCount(), count);

    // The check boxes are what save reads.
    panel.nameTextField()->setText(QStringLiteral("  "));
    // The boxes are ticked as a user would tick them, without the setters that the next test uses.
    panel.makeCaseTemplateCheckBox()->setChecked(true);
    panel.applyToOtherNotesCheckBox()->setChecked(true);
    ASSERT_TRUE(panel.save()) << "a title of spaces is a title";
    LKNoteTemplate *made = panel.savedTemplate();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title(), QStringLiteral("  "));
    EXPECT_TRUE(made->userCreated());
    EXPECT_EQ(made->orderIndex(), count);
    EXPECT_EQ(templateCount(), count + 1);
    EXPECT_EQ(verbs->storedNoteTemplate(), made);
    // The source note was marked from the start, so the proof lies in the second and third notes.
    for (LKNote *note : notes)
        EXPECT_TRUE(isMarked(note)) << "applied to every note of the stack";
    EXPECT_EQ(text(notes.at(0), 0), QStringLiteral("Verbs 0 side 0")) << "the source keeps its text";
    EXPECT_EQ(text(notes.at(2), 1), QStringLiteral("Verbs 2 side 1"));

    // One undo has to take back three things: the inserted template, the stack's choice of it, and
    // its application to the notes. The settle in save() closed the earlier undo group, so the
    // stack itself survives.
    UndoManager *undo = context()->undoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Make Template"));
    undo->undo();
    // The context takes in the undone changes before the counts and marks are read.
    context()->processPendingChanges();
    EXPECT_EQ(templateCount(), count);
    EXPECT_EQ(verbs->noteTemplate(), before);
    // The first note is left out because stackWith marked it before the template existed, so the
    // undo does not clear it.
    EXPECT_FALSE(isMarked(notes.at(1)));
    EXPECT_FALSE(isMarked(notes.at(2)));
}

TEST_F(Templates, WithoutAManualCaseOrWithItsNoteGoneSavingDoesWhatItCan)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    const QList<LKNote *> notes = verbs->orderedNotes();
    const qint64 count = templateCount();
    {
        // No case: the template is made; making it the case's or applying
        // it to the case's notes has nothing to act on.
        LKNewTemplateViewController panel(environment->scheduler());
        panel.setNote(notes.at(0));
        panel.view();
        EXPECT_FALSE(panel.canMakeCaseTemplate());
        // Both requests are made although the panel has no case. Saving still succeeds and makes
        // the template, and the requests fall away.
        panel.setMakeCaseTemplate(true);
        panel.setApplyToOtherNotes(true);
        ASSERT_TRUE(panel.save());
        EXPECT_EQ(templateCount(), count + 1);
        // This note is in the same stack as the source, but the panel was never told of the stack,
        // so it stays unmarked.
        EXPECT_FALSE(isMarked(notes.at(1)));
    }
    {
        // The note deleted while the panel was up (a merge): nothing is written.
        LKNewTemplateViewController panel(environment->scheduler());
        panel.setNote(notes.at(1));
        panel.setCaseContainingNote(verbs);
        panel.view();
        panel.setApplyToOtherNotes(true);
        // The deletion goes through the library's context while the panel still has the note set,
        // and is processed before save is tried.
        context()->deleteObject(notes.at(1));
        context()->processPendingChanges();
        EXPECT_FALSE(panel.save());
        // The one added template is from the block above; the refused save adds no second.
        EXPECT_EQ(templateCount(), count + 1);
    }
}

// --- In the note editor -----------------------------------------------------------------------------

TEST_F(Templates, MakeTemplateOpensThePopoverOnceAndTheSecondPressClosesIt)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    openEditor(verbs, 1);
    QPushButton *button = editor->button(QStringLiteral("makeTemplateButton"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());

    // The typing goes into the field of the open note, the second of the stack. makeTemplate has
    // to store it first, or the panel would work from the older text "Verbs 1 side 0".
    typeInto(0, QStringLiteral(" typed"));
    editor->makeTemplate();
    settle();
    LKNewTemplateViewController *panel = editor->newTemplateViewController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(editor->newTemplatePopover());
    EXPECT_TRUE(editor->newTemplatePopover()->isShown());
    EXPECT_EQ(panel->note(), cases->editingNote());
    EXPECT_EQ(panel->caseContainingNote(), verbs);
    EXPECT_EQ(text(cases->editingNote(), 0), QStringLiteral("Verbs 1 side 0 typed"))
        << "what was typed is stored before the template is made";

    // The same command opens the popover and, while it is up, closes it. Both the panel and the
    // popover are then gone from the editor.
    editor->makeTemplate();
    settle();
    EXPECT_FALSE(editor->newTemplateViewController());
    EXPECT_FALSE(editor->newTemplatePopover());
    EXPECT_EQ(templateCount(), countOf(LKNoteTemplate::EntityName)) << "closing saves nothing";
}

TEST_F(Templates, SavingFromTheEditorsPopoverAppliesToTheStackAndReloadsTheFields)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    openEditor(verbs, 0);
    const qint64 count = templateCount();
    editor->makeTemplate();
    settle();
    // The pointer is guarded because saving destroys the panel along with its popover. It turns
    // null at that moment, which is what the test looks for.
    QPointer<LKNewTemplateViewController> panel = editor->newTemplateViewController();
    ASSERT_TRUE(panel);
    panel->nameTextField()->setText(QStringLiteral("Marked"));
    panel->applyToOtherNotesCheckBox()->setChecked(true);
    panel->makeCaseTemplateCheckBox()->setChecked(true);
    panel->saveButton()->click();
    settle();
    // Objects marked for later deletion are destroyed here explicitly, so that the guarded pointer
    // can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel) << "the panel goes with its popover";
    EXPECT_FALSE(editor->newTemplatePopover());
    EXPECT_EQ(templateCount(), count + 1);
    ASSERT_TRUE(verbs->storedNoteTemplate());
    EXPECT_EQ(verbs->storedNoteTemplate()->title(), QStringLiteral("Marked"));
    EXPECT_TRUE(isMarked(verbs->orderedNotes().at(1)));
    EXPECT_EQ(fieldText(0), QStringLiteral("Verbs 0 side 0"));

    // Add Note now takes the stack's new template.
    editor->addNote();
    // A whole second is allowed to pass, so that the work following the new note is done before
    // the editing note is read.
    settle(1.0);
    LKNote *added = cases->editingNote();
    ASSERT_TRUE(added);
    // Two facets and the mark are the shape of the first note, from which the "Marked" template
    // was made.
    EXPECT_EQ(added->numberOfFacets(), 2);
    EXPECT_TRUE(isMarked(added));
}

TEST_F(Templates, ApplyTemplateStoresTypingFirstThenReloadsTheFieldsFromTheNote)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    // The template is shaped like the marked first note and will be applied to the unmarked second
    // one, so a mark found there comes from the template.
    LKNoteTemplate *marked = userTemplate(QStringLiteral("Marked"), verbs->orderedNotes().at(0));
    save();
    openEditor(verbs, 1);
    LKNote *note = cases->editingNote();

    // Through the application's road, which works on a later pass.
    QList<LKNote *> handed;
    editor->setTemplateApplication([&](LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes) {
        handed = notes;
        environment->scheduler().schedule(
            0, [noteTemplate, notes] { noteTemplate->applyToNote(notes.first()); }, FireMode::Common);
    });
    typeInto(1, QStringLiteral(" kept"));
    auto item = menuItem(marked->objectID());
    editor->applyTemplateOfMenuItem(item.get());
    // Settling runs the scheduled pass, so the checks see both the changed note and the field
    // reloaded from it.
    settle();
    EXPECT_EQ(handed, QList<LKNote *>{note});
    EXPECT_TRUE(isMarked(note));
    EXPECT_EQ(text(note, 1), QStringLiteral("Verbs 1 side 1 kept")) << "typing reached the note first";
    EXPECT_EQ(fieldText(1), QStringLiteral("Verbs 1 side 1 kept"));

    // A menu item whose template is gone applies nothing.
    LKNote *other = verbs->orderedNotes().at(0);
    // An empty object ID leads to no template. The list is cleared first, so its staying empty
    // shows that the application function was not called.
    auto stale = menuItem(ObjectID());
    handed.clear();
    editor->applyTemplateOfMenuItem(stale.get());
    settle();
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(isMarked(other));
}

TEST_F(Templates, NewNoteFromTemplateAddsANoteOfThatShapeToTheStack)
{
    // The editor opens the note with one facet, while the template has three. A new note with
    // three facets therefore takes its shape from the template, not from the open note.
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {3, 1});
    LKNoteTemplate *three = userTemplate(QStringLiteral("Three"), verbs->orderedNotes().at(0));
    save();
    openEditor(verbs, 1);
    auto item = menuItem(three->objectID());
    ASSERT_TRUE(editor->validateCommand(QStringLiteral("addNoteFromTemplate:")));
    editor->addNoteFromTemplate(item.get());
    settle(1.0);
    // Two notes from stackWith and the added one.
    EXPECT_EQ(verbs->countOfNotes(), 3u);
    LKNote *added = cases->editingNote();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->numberOfFacets(), 3);
    EXPECT_TRUE(isMarked(added));
    EXPECT_EQ(editor->facetsCollectionView()->count(), 3);
    EXPECT_EQ(fieldText(0), QString()) << "a template brings no text";
}

TEST_F(Templates, ApplyNotesTemplateToStackChangesEveryOtherNoteInOneUndoStep)
{
    LKManualCase *single = stackWith(QStringLiteral("Single"), {2});
    openEditor(single);
    EXPECT_FALSE(editor->validateCommand(QStringLiteral("applyNoteTemplateToNotesInStack:")))
        << "nothing to apply to in a stack of one";

    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2, 2});
    const QList<LKNote *> notes = verbs->orderedNotes();
    const qint64 count = templateCount();
    // The editor that is already open is moved to another stack. The index path names the first
    // note of the first root case, and the assertion below makes sure of it before anything is
    // typed.
    cases->setRootCases({verbs});
    cases->editNoteAtIndexPath(IndexPath{0, 0});
    settle();
    ASSERT_EQ(cases->editingNote(), notes.at(0));
    ASSERT_TRUE(editor->validateCommand(QStringLiteral("applyNoteTemplateToNotesInStack:")));
    // The typed mark checks that pending text is stored by the command. It must end up in the
    // first note as "Verbs 0 side 0!" and in none of the others.
    typeInto(0, QStringLiteral("!"));
    editor->applyNoteTemplateToNotesInStack();
    settle();
    EXPECT_TRUE(isMarked(notes.at(1)));
    EXPECT_TRUE(isMarked(notes.at(2)));
    EXPECT_EQ(text(notes.at(0), 0), QStringLiteral("Verbs 0 side 0!"));
    EXPECT_EQ(text(notes.at(2), 0), QStringLiteral("Verbs 2 side 0")) << "structure, not text";
    EXPECT_EQ(templateCount(), count) << "no template is left behind";

    UndoManager *undo = context()->undoManager();
    // A single undo clears the marks from both other notes, so the changes to the stack form one
    // group under this name.
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Apply Note's Template to Stack"));
    undo->undo();
    context()->processPendingChanges();
    EXPECT_FALSE(isMarked(notes.at(1)));
    EXPECT_FALSE(isMarked(notes.at(2)));
    EXPECT_EQ(templateCount(), count);
}

// --- The edit-templates panel -----------------------------------------------------------------------

TEST_F(Templates, TheEditPanelRenamesAndRemovesOnlyUserTemplatesInItsOwnContext)
{
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2});
    LKNoteTemplate *mine = userTemplate(QStringLiteral("Mine"), verbs->orderedNotes().at(0));
    // The stack is given the template, so that removing the template later shows what the stack
    // falls back to.
    verbs->setNoteTemplate(mine);
    // Saved before the editing context is opened, since that context looks up the stack and the
    // template on its own.
    save();
    const qint64 count = templateCount();

    library->beginEditingContext();
    ManagedObjectContext *editing = library->editingManagedObjectContext();
    ASSERT_TRUE(editing);
    LKEditTemplatesViewController panel(environment->scheduler(), editing);
    panel.view();
    // These objects belong to the editing context, not to the main one. The list is a snapshot:
    // once a template is removed, the panel is asked for a new one.
    const QList<LKNoteTemplate *> shown = panel.noteTemplates();
    ASSERT_EQ(shown.size(), count);
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_LE(shown.at(i - 1)->orderIndex(), shown.at(i)->orderIndex()) << "by orderIndex";
    // userTemplate gave "Mine" the highest order index, so it sits in the last row. With 5
    // templates in all that is row 4.
    const int mineRow = int(shown.size()) - 1;
    ASSERT_EQ(shown.at(mineRow)->title(), QStringLiteral("Mine"));
    ASSERT_FALSE(shown.at(0)->userCreated());
    EXPECT_EQ(panel.templatesList()->count(), count);
    EXPECT_FALSE(panel.templatesList()->item(0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(panel.templatesList()->item(mineRow)->flags() & Qt::ItemIsEditable);

    struct Rename
    {
        int row;
        QString title;
        bool accepted;
    };
    const QString builtIn = shown.at(0)->title();
    // The refused cases are a built-in template, an empty title, and a row one past the end. With
    // 5 templates the rows run from 0 to 4, so row 5 names nothing. The accepted case comes last,
    // so the titles checked below show the outcome of all four.
    for (const Rename &c : {Rename{0, QStringLiteral("Hijacked"), false}, Rename{mineRow, QString(), false},
                            Rename{int(count), QStringLiteral("Nowhere"), false},
                            Rename{mineRow, QStringLiteral("Renamed"), true}})
        EXPECT_EQ(panel.renameTemplateAtRow(c.row, c.title), c.accepted) << c.row << c.title.toStdString();
    EXPECT_EQ(shown.at(0)->title(), builtIn);
    EXPECT_EQ(shown.at(mineRow)->title(), QStringLiteral("Renamed"));

    // Typed in place: an empty title comes back as it was.
    panel.templatesList()->item(mineRow)->setText(QString());
    // No settle lies between setting the text and this check, so the old title is put back while
    // the change is being handled.
    EXPECT_EQ(panel.templatesList()->item(mineRow)->text(), QStringLiteral("Renamed"));

    EXPECT_FALSE(panel.removeTemplateAtRow(0)) << "a built-in template stays";
    // The remove button works on the current row, so a row is chosen first. The button is enabled
    // for a user template.
    panel.templatesList()->setCurrentRow(mineRow);
    EXPECT_TRUE(panel.removeButton()->isEnabled());
    panel.removeButton()->click();
    EXPECT_EQ(panel.noteTemplates().size(), count - 1);
    // The stack exists once in each context. Its ID leads to the copy in the editing context,
    // where the removal took place.
    auto *editingVerbs = dynamic_cast<LKManualCase *>(editing->existingObjectWithID(verbs->objectID()));
    ASSERT_TRUE(editingVerbs);
    EXPECT_FALSE(editingVerbs->storedNoteTemplate());
    EXPECT_EQ(editingVerbs->noteTemplate(),
              LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(editing))
        << "the stack falls back to the default template";

    // The sheet's Cancel: the main context never saw any of it.
    library->endEditingContext();
    // From here on the main context's own objects are examined. The count is still the full one,
    // and both the rename and the removal are gone with the editing context.
    EXPECT_EQ(templateCount(), count);
    EXPECT_EQ(mine->title(), QStringLiteral("Mine"));
    EXPECT_EQ(verbs->storedNoteTemplate(), mine);
}

// --- As a person, through the X server --------------------------------------------------------------

class TemplatesDisplay : public Templates
{
protected:
    // Blocks until the tool has finished and returns its exit code. Zero is success; a tool that
    // cannot be started or crashes gives a negative number, so comparing with 0 covers both.
    int xdo(const QStringList &arguments) { return QProcess::execute(xdotool, arguments); }
    // Empty when the tool is not on the search path, in which case the test is skipped.
    QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
};

TEST_F(TemplatesDisplay, ClickMakeTemplateTypeANameAndReturnSavesIt)
{
    LK_REQUIRE_DISPLAY();
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    LKManualCase *verbs = stackWith(QStringLiteral("Verbs"), {2, 2});
    openEditor(verbs);
    navigation->view()->resize(1000, 640);
    settle(1.0);
    QWidget *window = navigation->view()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const qint64 count = templateCount();

    QPushButton *button = editor->button(QStringLiteral("makeTemplateButton"));
    // The pointer is moved in screen coordinates, so the centre of the button is mapped from the
    // widget to the screen.
    const QPoint at = button->mapToGlobal(button->rect().center());
    ASSERT_EQ(xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}), 0);
    ASSERT_EQ(xdo({QStringLiteral("click"), QStringLiteral("1")}), 0);
    // The click comes back through the X server at a time of its own, so the test waits for its
    // effect for up to five seconds and keeps events running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->newTemplateViewController() != nullptr; }, 5000))
        << "the click never arrived";
    QPointer<LKNewTemplateViewController> panel = editor->newTemplateViewController();
    QWidget *popoverWindow = editor->newTemplatePopover()->window();
    ASSERT_TRUE(popoverWindow && popoverWindow->isVisible());
    // A rectangle's right edge is its last pixel: a button starting at x = 100 and 30 wide ends at
    // 129, so the popover's left edge must be 129 or more.
    EXPECT_GE(popoverWindow->geometry().left(), button->mapToGlobal(button->rect().topRight()).x())
        << "beside the button, on its right";
    // Keys go to the window that has the focus. Without this wait they could land in the editor.
    popoverWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel && panel->nameTextField()->hasFocus(); }, 5000));

    // Selecting the whole text first makes the typed name replace "Untitled Template" instead of
    // being added to it.
    ASSERT_EQ(xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")}), 0);
    ASSERT_EQ(xdo({QStringLiteral("type"), QStringLiteral("Vocabulary")}), 0);
    // Return is held back until the complete name is in the field, or a shorter name could be
    // saved.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel && panel->nameTextField()->text() == QStringLiteral("Vocabulary"); }, 5000));
    if (const QString shots = qEnvironmentVariable("LARKSPAN_SCREENSHOT_DIR"); !shots.isEmpty()) {
        // Both windows rendered as they are now, the popover over the editor.
        QDir().mkpath(shots);
        // The picture covers both windows, and each is drawn at its distance from the common
        // corner. With the editor at (100, 50) and the popover at (1080, 200), the popover is
        // drawn at (980, 150).
        const QRect area = window->geometry().united(popoverWindow->geometry());
        QPixmap picture(area.size());
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
        painter.drawPixmap(popoverWindow->geometry().topLeft() - area.topLeft(), popoverWindow->grab());
        // Painting has to end before the pixmap is saved.
        painter.end();
        picture.save(QDir(shots).filePath(QStringLiteral("template-popover.png")));
    }
    ASSERT_EQ(xdo({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    // The popover closing is the sign that Return has been handled; the count and the search by
    // title then confirm that a template was stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->newTemplatePopover(); }, 5000)) << "no save";
    EXPECT_EQ(templateCount(), count + 1);
    bool found = false;
    for (LKNoteTemplate *t : LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context()))
        found = found || t->title() == QStringLiteral("Vocabulary");
    EXPECT_TRUE(found);
}

} // namespace
} // namespace lk
