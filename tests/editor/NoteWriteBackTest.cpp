// Leaving a note in the editor: whatever the way, every field typed into
// ends on the note it was typed on, the next note's fields show only its
// own values, and the periodic save in the middle of typing loses nothing.

#include "NoteEditorFixture.h"
#include "editor/TagTokens.h"
#include "foundation/Scheduler.h"
#include "model/entities/LKTag.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace lk {
namespace {

enum class Route
{
    AddNote,
    Trash,
    Previous,
    Next,
    Swipe,
    BrowserSelection,
    ModeSwitch,
    Close,
};

enum class Field
{
    FacetText,
    Tags,
    InfoCheckBox,
};

const char *routeName(Route route)
{
    switch (route) {
    case Route::AddNote:
        return "AddNote";
    case Route::Trash:
        return "Trash";
    case Route::Previous:
        return "Previous";
    case Route::Next:
        return "Next";
    case Route::Swipe:
        return "Swipe";
    case Route::BrowserSelection:
        return "BrowserSelection";
    case Route::ModeSwitch:
        return "ModeSwitch";
    case Route::Close:
        return "Close";
    }
    return "?";
}

const char *fieldName(Field field)
{
    switch (field) {
    case Field::FacetText:
        return "FacetText";
    case Field::Tags:
        return "Tags";
    case Field::InfoCheckBox:
        return "InfoCheckBox";
    }
    return "?";
}

class NoteWriteBackFixture : public editortest::NoteEditorFixture
{
protected:
    void TearDown() override
    {
        if (m_autosave.isValid())
            environment->notificationCenter().removeObserver(m_autosave);
        NoteEditorFixture::TearDown();
    }

    // A saved stack of `notes` notes of two facets each.
    LKManualCase *savedStack(int notes)
    {
        LKManualCase *made = stack(QStringLiteral("Verbs"));
        for (int i = 0; i < notes; ++i)
            made->insertNotes({noteWithFacets(2, QStringLiteral("Verbs %1").arg(i))}, made->countOfNotes());
        Error error;
        EXPECT_TRUE(context()->save(&error)) << error.toString().toStdString();
        return made;
    }
    static QString storedText(LKNote *note, int facet)
    {
        const LKScalableText *text = note->orderedNoteFacets().at(facet)->scalableText();
        return text ? text->plainString() : QString();
    }
    static QStringList tagLabels(LKNote *note)
    {
        QStringList labels;
        for (LKTag *tag : note->orderedTags())
            labels.append(tag->label());
        return labels;
    }
    // The fields show the shown note's own values and nothing else.
    void expectFieldsShow(LKNote *note)
    {
        ASSERT_EQ(grid()->count(), note->numberOfFacets());
        for (int i = 0; i < grid()->count(); ++i)
            EXPECT_EQ(fieldText(i), storedText(note, i)) << "facet " << i;
        EXPECT_EQ(editor->tagsField()->text(), tagtokens::joinLabels(tagLabels(note)));
        EXPECT_EQ(separately()->isChecked(), note->bindableStudyResponseFacetsSeparately());
    }
    QCheckBox *separately()
    {
        return editor->view()->findChild<QCheckBox *>(QStringLiteral("studySeparatelyCheckBox"));
    }
    void click(const QString &button)
    {
        QPushButton *b = editor->button(button);
        ASSERT_TRUE(b && b->isEnabled()) << button.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A wheel event as the window system delivers it: to the window, at
    // the middle of `over`, spontaneous, so that Qt finds the widget under
    // the pointer and passes the event up from there.
    void wheel(QWidget *over, QPoint pixels, Qt::ScrollPhase phase)
    {
        QWidget *window = over->window();
        const QPoint center = over->rect().center();
        QWheelEvent event(QPointF(over->mapTo(window, center)), QPointF(over->mapToGlobal(center)), pixels,
                          pixels, Qt::NoButton, Qt::NoModifier, phase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        ASSERT_TRUE(window->windowHandle());
        // As QTest sends its input: notify() keeps the event spontaneous,
        // sendEvent() would not.
        qApp->notify(window->windowHandle(), &event);
    }
    // A touchpad's two-finger swipe: a begin that has not moved yet, a few
    // moves, an end.
    void touchpadGesture(QWidget *over, QPoint step)
    {
        wheel(over, QPoint(), Qt::ScrollBegin);
        for (int i = 0; i < 4; ++i)
            wheel(over, step, Qt::ScrollUpdate);
        wheel(over, QPoint(), Qt::ScrollEnd);
    }
    // The program's periodic save: two seconds after the main context's
    // last change, the library saves (with its commit of the editing).
    void saveTwoSecondsAfterEachChange()
    {
        m_autosave = environment->notificationCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context(), [this](const Notification &) {
                if (!context()->hasChanges())
                    return;
                Scheduler &scheduler = environment->scheduler();
                scheduler.cancelPreviousRequests(this, QStringLiteral("autosave"));
                scheduler.schedule(
                    2.0,
                    [this] {
                        library->saveAndSync(false);
                        ++autosaves;
                    },
                    FireMode::Default, this, QStringLiteral("autosave"));
            });
    }

    int autosaves = 0;

private:
    ObserverToken m_autosave = {};
};

class NoteWriteBack : public NoteWriteBackFixture,
                      public ::testing::WithParamInterface<std::tuple<Route, Field>>
{
};

// Typed into a field of the middle note, then the note is left by one of
// the ways a person leaves it: the value is on that note, nowhere else, and
// the fields show the next note's own values.
TEST_P(NoteWriteBack, WhatWasTypedEndsOnItsOwnNote)
{
    const auto [route, field] = GetParam();
    LKManualCase *verbs = savedStack(3);
    openEditor(verbs, 1);
    editor->toggleConfiguration();
    settle(1.0);
    LKNote *typedOn = cases->editingNote();
    ASSERT_TRUE(typedOn);
    const QList<LKNote *> others = {verbs->orderedNotes().at(0), verbs->orderedNotes().at(2)};

    switch (field) {
    case Field::FacetText:
        QTest::mouseClick(item(1)->textFieldWebView()->viewport(), Qt::LeftButton);
        typeInto(1, QStringLiteral(" typed"));
        ASSERT_TRUE(item(1)->textFieldWebView()->hasFocus());
        break;
    case Field::Tags:
        QTest::mouseClick(editor->tagsField(), Qt::LeftButton);
        ASSERT_TRUE(editor->tagsField()->hasFocus());
        QTest::keyClicks(editor->tagsField(), QStringLiteral("typedtag"));
        break;
    case Field::InfoCheckBox:
        QTest::mouseClick(separately(), Qt::LeftButton);
        ASSERT_TRUE(separately()->isChecked());
        break;
    }

    switch (route) {
    case Route::AddNote:
        click(QStringLiteral("addNoteButton"));
        break;
    case Route::Trash:
        click(QStringLiteral("trashButton"));
        break;
    case Route::Previous:
        click(QStringLiteral("previousNoteButton"));
        break;
    case Route::Next:
        click(QStringLiteral("nextNoteButton"));
        break;
    case Route::Swipe:
        touchpadGesture(item(0)->textFieldWebView(), QPoint(-30, 2));
        break;
    case Route::BrowserSelection:
        // What the notes browser does to show another note in the editor.
        editor->setCasesController(nullptr);
        editor->setCasesController(cases.get());
        cases->editNoteAtIndexPath(IndexPath{0, 0});
        break;
    case Route::ModeSwitch:
        // The editing note changed while the window showed another mode.
        cases->setEditingNoteIndexPath(IndexPath{0, 2});
        environment->notificationCenter().post(QStringLiteral("LKMainWindowDidSwitchModeNotification"));
        break;
    case Route::Close: {
        bool finished = false;
        library->prepareForTermination([&] { finished = true; });
        settle(LKLibrary::TerminationTimeLimit);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(context()->hasChanges()) << "saved, not only stored";
        break;
    }
    }
    settle(1.0);

    switch (field) {
    case Field::FacetText:
        EXPECT_EQ(storedText(typedOn, 1), QStringLiteral("Verbs 1 side 1 typed"));
        for (LKNote *other : others)
            EXPECT_FALSE(storedText(other, 1).endsWith(QStringLiteral("typed")));
        break;
    case Field::Tags:
        EXPECT_EQ(tagLabels(typedOn), QStringList{QStringLiteral("typedtag")});
        for (LKNote *other : others)
            EXPECT_TRUE(other->orderedTags().isEmpty());
        break;
    case Field::InfoCheckBox:
        EXPECT_TRUE(typedOn->bindableStudyResponseFacetsSeparately());
        for (LKNote *other : others)
            EXPECT_FALSE(other->bindableStudyResponseFacetsSeparately());
        break;
    }
    if (route == Route::Close)
        return;
    LKNote *shown = cases->editingNote();
    ASSERT_TRUE(shown);
    ASSERT_NE(shown, typedOn);
    EXPECT_EQ(editor->shownNote(), shown);
    EXPECT_EQ(navigation->topViewController(), editor);
    expectFieldsShow(shown);
    EXPECT_TRUE(shown->orderedTags().isEmpty()) << "the next note took nothing";
    // The focus moving on afterwards writes nothing more anywhere.
    editor->tagsField()->setFocus();
    item(0)->textFieldWebView()->setFocus();
    settle(1.0);
    expectFieldsShow(shown);
    EXPECT_TRUE(shown->orderedTags().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    RoutesAndFields, NoteWriteBack,
    ::testing::Combine(::testing::Values(Route::AddNote, Route::Trash, Route::Previous, Route::Next,
                                         Route::Swipe, Route::BrowserSelection, Route::ModeSwitch,
                                         Route::Close),
                       ::testing::Values(Field::FacetText, Field::Tags, Field::InfoCheckBox)),
    [](const ::testing::TestParamInfo<std::tuple<Route, Field>> &info) {
        return std::string(routeName(std::get<0>(info.param))) + "_" + fieldName(std::get<1>(info.param));
    });

using NoteEditing = NoteWriteBackFixture;

// Type into the second facet, add a note, click into the new note's first
// facet and type slowly, with the periodic save running in between: the
// save gives the new note and its facets their permanent ids, and the
// editor still edits them, every letter kept and the focus where it was.
TEST_F(NoteEditing, TypingAcrossThePeriodicSaveKeepsEveryLetterAndTheFocus)
{
    LKManualCase *verbs = savedStack(2);
    openEditor(verbs, 0);
    saveTwoSecondsAfterEachChange();
    LKNote *first = cases->editingNote();
    QTest::mouseClick(item(1)->textFieldWebView()->viewport(), Qt::LeftButton);
    typeInto(1, QStringLiteral("!"));
    click(QStringLiteral("addNoteButton"));
    settle(1.0);
    LKNote *added = cases->editingNote();
    ASSERT_NE(added, first);
    ASSERT_TRUE(added->objectID().isTemporary()) << "not saved yet";

    LKTextFieldWebView *field = item(0)->textFieldWebView();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    const QString words = QStringLiteral("Der Hund");
    for (const QChar letter : words) {
        QTest::keyClicks(field, QString(letter));
        settle(0.9);
        ASSERT_TRUE(field->hasFocus()) << "lost after " << autosaves << " saves";
    }
    settle(2.5);
    EXPECT_GE(autosaves, 2) << "the periodic save ran while typing";
    EXPECT_FALSE(added->objectID().isTemporary());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(fieldText(0), words);
    EXPECT_EQ(storedText(added, 0), words);
    EXPECT_EQ(storedText(first, 1), QStringLiteral("Verbs 0 side 1!"));
    EXPECT_EQ(editor->shownNote(), added);
    EXPECT_FALSE(context()->hasChanges());
}

// A megabyte pasted into a field and Add Note at once: the whole text is
// on the note it was pasted into, and the new note's field is empty.
TEST_F(NoteEditing, AMegabytePastedThenAddNoteAtOnceIsStoredWhole)
{
    LKManualCase *verbs = savedStack(1);
    openEditor(verbs, 0);
    LKNote *pastedInto = cases->editingNote();
    QString big;
    big.reserve(1 << 20);
    while (big.size() < (1 << 20))
        big += QStringLiteral("Lorem ipsum dolor sit amet %1. ").arg(big.size());
    big.truncate(1 << 20);
    QGuiApplication::clipboard()->setText(big);
    LKTextFieldWebView *field = item(0)->textFieldWebView();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    click(QStringLiteral("addNoteButton"));
    settle(1.0);
    EXPECT_EQ(storedText(pastedInto, 0), big);
    LKNote *added = cases->editingNote();
    ASSERT_NE(added, pastedInto);
    EXPECT_EQ(fieldText(0), storedText(added, 0));
    Error error;
    ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
}

// The note being typed on is deleted by a merge (a sync, another window)
// while a field holds typing not yet written: the typing goes nowhere, and
// the editor moves on to the note now at its place, showing only that
// note's values.
TEST_F(NoteEditing, ANoteDeletedWhileTypingTakesItsTypingNowhere)
{
    for (const Field focused : {Field::Tags, Field::FacetText}) {
        SCOPED_TRACE(fieldName(focused));
        LKManualCase *verbs = savedStack(3);
        openEditor(verbs, 0);
        editor->toggleConfiguration();
        settle(1.0);
        LKNote *doomed = cases->editingNote();
        if (focused == Field::Tags) {
            QTest::mouseClick(editor->tagsField(), Qt::LeftButton);
            QTest::keyClicks(editor->tagsField(), QStringLiteral("orphan"));
        } else {
            QTest::mouseClick(item(1)->textFieldWebView()->viewport(), Qt::LeftButton);
            typeInto(1, QStringLiteral(" lost"));
        }
        const QList<LKNote *> survivors = {verbs->orderedNotes().at(1), verbs->orderedNotes().at(2)};

        // Deleted as a merge deletes it, and followed up as the window
        // follows up a merge: the stack's notes are read again.
        context()->deleteObject(doomed);
        context()->processPendingChanges();
        cases->clearCachedNotesOfChangedCases();
        cases->refreshEditingNote();
        settle(1.0);
        ASSERT_TRUE(item(1)) << "the editor moved on to another note";
        // The focus moves about afterwards, as a person's clicks move it.
        QTest::mouseClick(editor->tagsField(), Qt::LeftButton);
        QTest::mouseClick(item(1)->textFieldWebView()->viewport(), Qt::LeftButton);
        settle(1.0);

        LKNote *shown = cases->editingNote();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(survivors.contains(shown));
        EXPECT_EQ(editor->shownNote(), shown);
        EXPECT_EQ(navigation->topViewController(), editor);
        expectFieldsShow(shown);
        for (LKNote *survivor : survivors) {
            EXPECT_TRUE(survivor->orderedTags().isEmpty());
            EXPECT_FALSE(storedText(survivor, 1).contains(QStringLiteral("lost")));
        }
        EXPECT_FALSE(findTag(QStringLiteral("orphan"))) << "no tag is made for a note that went";
        Error error;
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    }
}

// The swipe as a touchpad sends it through Qt: a begin without distance,
// moves, an end. Mostly sideways moves one note per gesture (left: next,
// right: previous); mostly up or down scrolls the facets and moves no note;
// a wheel without phases (a mouse) never moves to another note.
TEST_F(NoteEditing, ATouchpadSwipeMovesOneNotePerGesture)
{
    LKManualCase *verbs = savedStack(4);
    openEditor(verbs, 1);
    QWidget *over = item(0)->textFieldWebView();
    const struct
    {
        const char *what;
        std::function<void()> send;
        quint64 noteAfter;
    } cases_[] = {
        {"left swipe", [&] { touchpadGesture(over, QPoint(-25, 3)); }, 2},
        {"right swipe", [&] { touchpadGesture(over, QPoint(30, -4)); }, 1},
        {"mostly down", [&] { touchpadGesture(over, QPoint(-5, 40)); }, 1},
        {"mouse wheel sideways", [&] { wheel(over, QPoint(-120, 0), Qt::NoScrollPhase); }, 1},
        {"a begin that moved already",
         [&] {
             wheel(over, QPoint(-40, 0), Qt::ScrollBegin);
             wheel(over, QPoint(-40, 0), Qt::ScrollUpdate);
             wheel(over, QPoint(), Qt::ScrollEnd);
         },
         2},
    };
    for (const auto &c : cases_) {
        SCOPED_TRACE(c.what);
        c.send();
        settle(1.0);
        EXPECT_EQ(cases->editingNoteIndexPath(), (IndexPath{0, c.noteAfter}));
        over = item(0)->textFieldWebView();
    }
}

} // namespace
} // namespace lk
