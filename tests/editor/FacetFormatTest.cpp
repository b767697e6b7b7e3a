/*
 * Drives the facet format bar, the style keys, the editor's menu and the help button on a real
 * library, through the same clicks and keys a person would use. A choice in the bar is followed
 * from the stored facet to the text field and back to the bar, then through undo, redo and a
 * reopened library. The helpers look up the facet through the note being edited, so after a move
 * to another note they speak of that one. Most steps call settle() before reading a result, since
 * the stored and the shown state need not agree until then.
 */
#include "NoteEditorFixture.h"
#include "editor/EditorCommandRules.h"
#include "editor/FacetTextLook.h"
#include "editor/LKFacetFormatBar.h"
#include "editor/LKFacetView.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKTextFieldWebView.h"
#include "editor/LKViewFlipController.h"
#include "foundation/UndoManager.h"
#include "library/LKCasesController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/HelpPage.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/Responder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTextList>
#include <QToolButton>

#include <limits>

namespace lk {
namespace {

// --- The look's numbers ------------------------------------------------------------------------------

TEST(FacetTextLook, StepsOutsideTheFiveAreShownAtTheNearestEndAndAlignmentsTranslate)
{
    // A stored step is a code and not a percentage: 100 is shown as 50%, 200 as 75%, 500 as 500%.
    // Values beyond the ends go to the nearer end, while 250, inside the range but on no step,
    // goes to the standard 300.
    const struct
    {
        qint64 stored;
        int shown;
    } steps[] = {{std::numeric_limits<qint64>::min(), 100},
                 {-5, 100},
                 {0, 100},
                 {99, 100},
                 {100, 100},
                 {200, 200},
                 {250, 300}, // between steps: the standard size, as the field shows it
                 {300, 300},
                 {400, 400},
                 {500, 500},
                 {501, 500},
                 {900, 500},
                 {std::numeric_limits<qint64>::max(), 500}};
    for (const auto &row : steps)
        EXPECT_EQ(facetlook::shownTextScaleStep(row.stored), row.shown) << row.stored;
    EXPECT_EQ(facetlook::textScaleTitle(100), QStringLiteral("50%"));
    EXPECT_EQ(facetlook::textScaleTitle(200), QStringLiteral("75%"));
    EXPECT_EQ(facetlook::textScaleTitle(500), QStringLiteral("500%"));

    // The translation is not one to one: stored 0, 1 and the unknown -7 are all shown as left, and
    // left is stored as 0. A stored 1 therefore survives only as long as nobody writes the
    // alignment back.
    const struct
    {
        int stored;
        unsigned field;
        int storedAgain;
    } alignments[] = {{0, LKTextFieldWebView::LeftAlignment, 0},
                      {1, LKTextFieldWebView::LeftAlignment, 0},
                      {2, LKTextFieldWebView::CenterAlignment, 2},
                      {3, LKTextFieldWebView::RightAlignment, 3},
                      {-7, LKTextFieldWebView::LeftAlignment, 0}};
    for (const auto &row : alignments) {
        EXPECT_EQ(facetlook::fieldAlignment(row.stored), row.field) << row.stored;
        EXPECT_EQ(facetlook::storedAlignment(facetlook::fieldAlignment(row.stored)), row.storedAgain)
            << row.stored;
    }
}

// --- The format bar on a real library -------------------------------------------------------------

class FacetFormat : public editortest::NoteEditorFixture
{
protected:
    // Makes one note per entry, with that many facets: {2, 2} is two notes of two facets each.
    // Each note is inserted at the current count, so the notes keep the order of the list, and the
    // stack is saved before an editor opens it.
    LKManualCase *stackOf(const QList<int> &facets)
    {
        LKManualCase *made = stack(QStringLiteral("Verbs"));
        for (int i = 0; i < facets.size(); ++i)
            made->insertNotes({noteWithFacets(facets.at(i), QStringLiteral("Verbs %1").arg(i))},
                              made->countOfNotes());
        Error error;
        EXPECT_TRUE(context()->save(&error)) << error.toString().toStdString();
        return made;
    }
    // Looked up afresh on each call and not kept, since the editing note changes as the editor
    // moves. It needs cases to be alive and a note to be open.
    LKNoteFacet *facet(int i) { return cases->editingNote()->orderedNoteFacets().at(i); }
    LKScalableText *text(int i) { return facet(i)->scalableText(); }
    UndoManager &undo() { return *context()->undoManager(); }
    LKTextFieldWebView *field(int i) { return item(i)->textFieldWebView(); }
    LKFacetFormatBar *bar(int i) { return item(i)->formatBar(); }
    // setCurrentIndex() does not emit activated(), which Qt sends only for a choice made by the
    // user, so the signal is emitted by hand. A failed assertion here leaves only this helper, not
    // the test that called it.
    void pick(QComboBox *combo, const QVariant &data)
    {
        const int index = combo->findData(data);
        ASSERT_GE(index, 0) << data.toString().toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index); // as a choice of the person
    }
    // Qt matches a window's shortcuts only while that window is active, so the tests on keys call
    // this before they send any.
    void activate()
    {
        QWidget *window = navigation->view()->window();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

// name() gives #rrggbb without alpha, so two colours that differ only in opacity compare as equal
// here.
QString colorName(const QVariant &stored)
{
    return stored.value<QColor>().name();
}

TEST_F(FacetFormat, EachControlIsStoredShownAndUndoneAsOneStep)
{
    openEditor(stackOf({2}));
    QColor nextColor;
    // Stands in for the colour dialog, so no window opens. It holds nextColor by reference, and a
    // row sets that variable just before it clicks.
    item(0)->setColorChooser(
        [&](const QColor &, const QString &) { return std::optional<QColor>(nextColor); });
    QString family;
    // Keeps the last family that is not private to the system. Any installed one will do, as long
    // as it differs from what the facet starts with.
    for (const QString &installed : QFontDatabase::families()) {
        if (!QFontDatabase::isPrivateFamily(installed))
            family = installed;
    }
    ASSERT_FALSE(family.isEmpty());

    // One control with three ways to read its value: from the stored facet, from the field and
    // from the bar. All are turned into text so that one loop can compare fonts, numbers and
    // colours alike.
    struct Row
    {
        const char *control;
        std::function<void()> use;
        // The facet's value, the field's and the bar's, each as text.
        std::function<QString()> stored, shown, barShows;
        QString after;
        QString undoName;
    };
    // Each row starts from the state the one before it left, because the loop ends with a redo.
    // The last row's check therefore runs with all five changes in place.
    const Row rows[] = {
        {"font",
         [&] {
             bar(0)->fillFontList();
             pick(bar(0)->fontFamilyComboBox(), family);
         },
         [&] { return text(0)->fontFamily(); }, [&] { return field(0)->fontFamily(); },
         [&] { return bar(0)->fontFamilyComboBox()->currentData().toString(); }, family, "Change Font"},
        {"size", [&] { pick(bar(0)->textSizeComboBox(), 400); },
         [&] { return QString::number(text(0)->scale()); },
         [&] { return QString::number(field(0)->textScale()); },
         [&] { return bar(0)->textSizeComboBox()->currentData().toString(); }, "400", "Change Text Size"},
        {"text colour",
         [&] {
             nextColor = QColor(200, 30, 40);
             bar(0)->textColorButton()->click();
         },
         [&] { return colorName(text(0)->textColor()); }, [&] { return field(0)->textColor().name(); },
         [&] { return bar(0)->look().textColor.name(); }, "#c81e28", "Change Text Colour"},
        {"alignment", [&] { bar(0)->alignmentButton(LKTextFieldWebView::CenterAlignment)->click(); },
         [&] { return QString::number(facetlook::fieldAlignment(text(0)->alignment())); },
         [&] { return QString::number(field(0)->textAlignment()); },
         [&] {
             return QString::number(
                 bar(0)->alignmentButton(LKTextFieldWebView::CenterAlignment)->isChecked() ? 2 : 0);
         },
         "2", "Change Alignment"},
        {"background",
         [&] {
             nextColor = QColor(255, 250, 205);
             bar(0)->backgroundColorButton()->click();
         },
         [&] { return colorName(facet(0)->backgroundColor()); },
         [&] { return field(0)->backgroundColor().name(); },
         [&] { return bar(0)->look().backgroundColor.name(); }, "#fffacd", "Change Background Colour"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.control);
        settle();
        const QString before = row.stored();
        const QString shownBefore = row.shown();
        // Without a real change at the start the row would prove nothing, and the count of undo
        // steps could not grow by one.
        ASSERT_NE(before, row.after);
        const int steps = undo().undoCount();

        row.use();
        settle();
        EXPECT_EQ(row.stored(), row.after);
        EXPECT_EQ(row.shown(), row.after);
        EXPECT_EQ(row.barShows(), row.after);
        // One use of a control has to be a single undo step; a change that also recorded its own
        // refresh of the field would show up as two.
        EXPECT_EQ(undo().undoCount(), steps + 1);
        EXPECT_EQ(undo().undoActionName(), row.undoName);
        EXPECT_EQ(text(1)->fontFamily(), QString()) << "the other facet is left alone";

        undo().undo();
        settle();
        EXPECT_EQ(row.stored(), before);
        EXPECT_EQ(row.shown(), shownBefore) << "the field follows the undo";
        undo().redo();
        settle();
        EXPECT_EQ(row.shown(), row.after);
    }

    // Picking what the facet has, or cancelling a colour, is no step.
    const int steps = undo().undoCount();
    bar(0)->alignmentButton(LKTextFieldWebView::CenterAlignment)->click();
    pick(bar(0)->textSizeComboBox(), 400);
    // An empty optional is the chooser's answer for a cancelled dialog, and it must leave both the
    // colour and the undo count as they are.
    item(0)->setColorChooser([](const QColor &, const QString &) { return std::optional<QColor>(); });
    bar(0)->textColorButton()->click();
    settle();
    EXPECT_EQ(undo().undoCount(), steps);

    // All of it reaches the library file.
    navigation.reset();
    cases.reset();
    Error error;
    ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    reopenLibrary();
    LKNote *note = nullptr;
    for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKNote::EntityName)))
        note = dynamic_cast<LKNote *>(object);
    ASSERT_TRUE(note);
    LKNoteFacet *stored = note->orderedNoteFacets().at(0);
    EXPECT_EQ(stored->scalableText()->fontFamily(), family);
    EXPECT_EQ(stored->scalableText()->scale(), 400);
    EXPECT_EQ(colorName(stored->scalableText()->textColor()), QStringLiteral("#c81e28"));
    EXPECT_EQ(stored->scalableText()->alignment(), facetlook::StoredCenter);
    EXPECT_EQ(colorName(stored->backgroundColor()), QStringLiteral("#fffacd"));
}

TEST_F(FacetFormat, ListsGoInAtTheCursorAndReachTheFacetWithTheText)
{
    openEditor(stackOf({2}));
    // Each list style is checked twice, once as the format under the cursor and once as a tag in
    // the stored HTML. The tag is left open, "<ul" and not "<ul>", so attributes may follow it.
    for (const auto &[segment, style, tag] :
         {std::tuple{int(LKFacetFormatBar::BulletListSegment), QTextListFormat::ListDisc, "<ul"},
          std::tuple{int(LKFacetFormatBar::NumberedListSegment), QTextListFormat::ListDecimal, "<ol"}}) {
        SCOPED_TRACE(tag);
        typeInto(0, QString());
        // The new paragraph gives the list a line of its own, so the button does not turn the text
        // already there into an item.
        QTest::keyClick(field(0), Qt::Key_Return);
        bar(0)->listButton(segment)->click();
        EXPECT_TRUE(field(0)->hasFocus()) << "the list button leaves the focus in the text";
        QTextList *list = field(0)->textCursor().currentList();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->format().style(), style);
        QTest::keyClicks(field(0), QStringLiteral("item"));
        // Moving the focus to the other facet ends the editing in this one, and only then is the
        // stored text compared.
        field(1)->setFocus();
        settle();
        EXPECT_TRUE(text(0)->htmlString().contains(QLatin1String(tag)))
            << text(0)->htmlString().toStdString();
        EXPECT_TRUE(text(0)->plainString().endsWith(QLatin1String("item")));
    }
}

TEST_F(FacetFormat, StyleKeysActInTheFieldAheadOfTheMenusAndEditorKeysActInTheEditor)
{
    LKManualCase *verbs = stackOf({2, 2});
    openEditor(verbs);
    activate();
    // The Stacks menu's Get Info has Ctrl+I in the window.
    auto *getInfo = new QAction(navigation->view()->window());
    getInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    int getInfoRuns = 0;
    QObject::connect(getInfo, &QAction::triggered, [&] { ++getInfoRuns; });
    navigation->view()->window()->addAction(getInfo);

    field(0)->setFocus();
    field(0)->selectAll();
    const struct
    {
        Qt::Key key;
        unsigned bit;
    } styles[] = {{Qt::Key_B, LKTextFieldWebView::BoldTextStyle},
                  {Qt::Key_I, LKTextFieldWebView::ItalicTextStyle},
                  {Qt::Key_U, LKTextFieldWebView::UnderlineTextStyle}};
    // The text stays selected between the two presses, so the second one meets the style that the
    // first one set and has to remove it.
    for (const auto &row : styles) {
        QTest::keyClick(field(0), row.key, Qt::ControlModifier);
        EXPECT_TRUE(field(0)->selectionTextStyle() & row.bit) << row.key;
        QTest::keyClick(field(0), row.key, Qt::ControlModifier);
        EXPECT_FALSE(field(0)->selectionTextStyle() & row.bit) << row.key << " toggles back";
    }
    EXPECT_EQ(getInfoRuns, 0);
    // With nothing selected a key styles what is typed next, and the B
    // button shows it.
    field(0)->moveCursor(QTextCursor::End);
    QTest::keyClick(field(0), Qt::Key_B, Qt::ControlModifier);
    QList<QToolButton *> buttons = item(0)->view()->findChildren<QToolButton *>();
    auto boldButton = std::find_if(buttons.begin(), buttons.end(),
                                   [](QToolButton *b) { return b->text() == QLatin1String("B"); });
    ASSERT_NE(boldButton, buttons.end());
    EXPECT_TRUE((*boldButton)->isChecked());
    QTest::keyClicks(field(0), QStringLiteral("bold"));
    field(1)->setFocus();
    settle();
    // Bold may be written as a tag or as a font weight in a style, and either form is accepted.
    EXPECT_TRUE(text(0)->htmlString().contains(QLatin1String("<b>bold</b>")) ||
                text(0)->htmlString().contains(QLatin1String("font-weight")))
        << text(0)->htmlString().toStdString();

    // The editor's own keys, with the focus in a facet's text.
    field(1)->setFocus();
    settle();
    // The flip acts on the selected facet, so the test first makes sure that the focus has
    // selected item 1; otherwise the key could flip another one or none.
    ASSERT_EQ(editor->selectedFacetsCollectionViewItem(), item(1));
    QTest::keyClick(field(1), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    settle();
    // The flip is animated and may or may not have ended by now, so being under way counts as well
    // as being done.
    EXPECT_TRUE(item(1)->viewFlipController()->isFlipping() || item(1)->facetIsFlipped())
        << "Ctrl+Alt+F shows the facet's info";

    field(0)->setFocus();
    QTest::keyClick(field(0), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_TRUE(editor->configurationIsVisible()) << "Ctrl+Alt+I shows the note's info";

    field(0)->setFocus();
    // The count is taken after the earlier keys have run, so the difference of one belongs to this
    // key alone.
    const int facets = cases->editingNote()->numberOfFacets();
    QTest::keyClick(field(0), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    settle(1.0);
    EXPECT_EQ(cases->editingNote()->numberOfFacets(), facets + 1) << "Ctrl+Shift+Return adds a facet";

    // The stack was made with two notes so that Alt+Right has somewhere to go. The note is
    // remembered because field() and text() follow the move.
    LKNote *first = cases->editingNote();
    field(0)->setFocus();
    QTest::keyClick(field(0), Qt::Key_Right, Qt::AltModifier);
    settle(1.0);
    EXPECT_NE(cases->editingNote(), first) << "Alt+Right shows the next note";
    EXPECT_EQ(getInfoRuns, 0);
}

TEST_F(FacetFormat, OddStoredLooksAreShownClampedOrInAFallbackFontAndNeverRewritten)
{
    LKManualCase *verbs = stackOf({3});
    LKNote *note = verbs->orderedNotes().at(0);
    const QString missing = QStringLiteral("No Such Family 7");
    ASSERT_FALSE(LKTextFieldWebView::isInstalledFontFamily(missing));
    // The odd values are set on the stored objects directly, since the bar offers only the five
    // steps and could not produce them.
    note->orderedNoteFacets().at(0)->scalableText()->setScale(50);
    note->orderedNoteFacets().at(1)->scalableText()->setScale(900);
    note->orderedNoteFacets().at(2)->scalableText()->setFontFamily(missing);
    Error error;
    ASSERT_TRUE(context()->save(&error));
    openEditor(verbs);

    const struct
    {
        int facet;
        qint64 fieldScale;
        double pixels; // at the editor's standard size of 14
        const char *sizeShown;
    } sizes[] = {{0, 100, 7, "50%"}, {1, 500, 70, "500%"}, {2, 300, 14, "100%"}};
    // The pixel size follows from the shown step: 14 * 0.5 = 7 for the stored 50, 14 * 5 = 70 for
    // the stored 900, and 14 for the facet left at the standard.
    for (const auto &row : sizes) {
        EXPECT_EQ(field(row.facet)->textScale(), row.fieldScale) << row.facet;
        EXPECT_EQ(field(row.facet)->containerPixelSize(), row.pixels) << row.facet;
        EXPECT_EQ(bar(row.facet)->textSizeComboBox()->currentText(), QLatin1String(row.sizeShown))
            << row.facet;
    }

    // The field keeps the stored name although it draws with the system's general font. If it took
    // over the fallback's name, the next write could lose the person's choice.
    EXPECT_EQ(field(2)->fontFamily(), missing);
    const QString shownFamily = QFontInfo(field(2)->document()->defaultFont()).family();
    EXPECT_TRUE(QFontDatabase::hasFamily(shownFamily)) << shownFamily.toStdString();
    EXPECT_EQ(shownFamily, QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    EXPECT_EQ(bar(2)->fontFamilyComboBox()->currentText(), missing + QStringLiteral(" (not installed)"));
    // Filling the list brings in the installed families, and the missing one must survive that as
    // the current entry, or opening the list would already change the facet.
    bar(2)->fillFontList();
    EXPECT_EQ(bar(2)->fontFamilyComboBox()->currentData().toString(), missing) << "still the facet's";

    // Typing, leaving and flipping write the text and nothing else.
    for (int i = 0; i < 3; ++i)
        typeInto(i, QStringLiteral("!"));
    field(0)->setFocus();
    // Flipping is one of the ways to leave a text, so it is tried beside a change of focus.
    // Neither may write the clamped 100 or 500 over the stored 50 and 900.
    item(1)->flipToBack();
    settle(1.0);
    EXPECT_EQ(text(0)->scale(), 50);
    EXPECT_EQ(text(1)->scale(), 900);
    EXPECT_EQ(text(2)->fontFamily(), missing);
    EXPECT_TRUE(text(2)->plainString().endsWith(QLatin1Char('!')));

    // A step asked for outside the five is stored as the nearest end.
    item(0)->changeTextScale(10);
    EXPECT_EQ(text(0)->scale(), 100);
    item(0)->changeTextScale(7000);
    EXPECT_EQ(text(0)->scale(), 500);
}

// --- Menus -------------------------------------------------------------------------------------------

TEST_F(FacetFormat, MenuItemsCarryTheirKeysAndAreEnabledWhereTheyApply)
{
    LKManualCase *verbs = stackOf({2, 2});
    openEditor(verbs);
    QMenu menu;
    menu.addActions(editor->menuActions());
    ActionRouter router;
    router.setDelegate(editor);
    router.attachMenu(&menu);
    // Finds an item by its selector and not by its title, since two of the titles change with the
    // state. The result is null when the menu has no such item, so the loop over the keys asserts
    // it first.
    const auto itemFor = [&](const QString &selector) -> QAction * {
        for (QAction *action : menu.actions()) {
            if (ActionRouter::selector(action) == selector)
                return action;
        }
        return nullptr;
    };
    const struct
    {
        const char *selector;
        QKeySequence key;
    } keys[] = {{"selectPreviousNote:", QKeySequence(Qt::ALT | Qt::Key_Left)},
                {"selectNextNote:", QKeySequence(Qt::ALT | Qt::Key_Right)},
                {"addNoteFacet:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
                {"flipNoteFacet:", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F)},
                {"toggleConfiguration:", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)},
                {"changeFlagStatus:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
                {"browseForVisualMedia:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
                {"browseForAudio:", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O)},
                {"beginScreenGrab:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)},
                {"beginCameraCapture:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)}};
    // Qt runs neither action when two in a window share a shortcut, so no key may appear twice in
    // the table.
    QSet<QKeySequence> seen;
    for (const auto &row : keys) {
        QAction *action = itemFor(QString::fromLatin1(row.selector));
        ASSERT_TRUE(action) << row.selector;
        EXPECT_EQ(action->shortcut(), row.key) << row.selector;
        EXPECT_FALSE(seen.contains(row.key)) << row.selector;
        seen.insert(row.key);
    }
    EXPECT_EQ(menu.actions().size(), int(std::size(keys)) + 2) << "and two separators";

    // State by state: which items are enabled, and the titles that follow.
    struct State
    {
        const char *name;
        std::function<void()> enter;
        QStringList enabled;
        QString facetInfoTitle, noteInfoTitle;
    };
    const QStringList facetCommands = {"flipNoteFacet:", "browseForVisualMedia:", "browseForAudio:",
                                       "beginScreenGrab:", "beginCameraCapture:"};
    const State states[] = {
        {"first note, no facet selected",
         [] {},
         {"selectNextNote:", "addNoteFacet:", "toggleConfiguration:", "changeFlagStatus:"},
         "Show Facet Info",
         "Show Note Info"},
        {"a facet selected",
         [&] {
             field(1)->setFocus();
             settle();
         },
         QStringList{"selectNextNote:", "addNoteFacet:", "toggleConfiguration:", "changeFlagStatus:"} +
             facetCommands,
         "Show Facet Info", "Show Note Info"},
        {"the note's info open",
         [&] {
             editor->toggleConfiguration();
             settle();
         },
         QStringList{"selectNextNote:", "addNoteFacet:", "toggleConfiguration:", "changeFlagStatus:"} +
             facetCommands,
         "Show Facet Info", "Hide Note Info"},
        {"the last note",
         [&] {
             editor->selectNextNote();
             settle(1.0);
             // With the selection cleared the commands on a facet must be disabled again, which
             // the enabled list of this state checks on the second note.
             grid()->clearSelection();
         },
         {"selectPreviousNote:", "addNoteFacet:", "toggleConfiguration:", "changeFlagStatus:"},
         "Show Facet Info",
         "Hide Note Info"},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        state.enter();
        // The menu is never popped up, so the test sends the signals an opening and closing menu
        // would send, and reads the items between the two.
        emit menu.aboutToShow();
        for (const auto &row : keys) {
            const QString selector = QString::fromLatin1(row.selector);
            EXPECT_EQ(itemFor(selector)->isEnabled(), state.enabled.contains(selector)) << row.selector;
        }
        EXPECT_EQ(itemFor(QStringLiteral("flipNoteFacet:"))->text(), state.facetInfoTitle);
        EXPECT_EQ(itemFor(QStringLiteral("toggleConfiguration:"))->text(), state.noteInfoTitle);
        emit menu.aboutToHide();
    }

    // A key whose command does not apply runs nothing; Next on the last
    // note bounces as its button does.
    LKNote *last = cases->editingNote();
    itemFor(QStringLiteral("browseForAudio:"))->trigger();
    EXPECT_FALSE(item(0)->fileBrowsingOpenPanel());
    // QAction::trigger() does nothing on a disabled action. Next was disabled while the menu
    // counted as open, so the bounce seen in isMoving() also shows that closing the menu enables
    // the items again, which their shortcuts need.
    itemFor(QStringLiteral("selectNextNote:"))->trigger();
    EXPECT_EQ(cases->editingNote(), last);
    EXPECT_TRUE(editor->isMoving());
    // The bounce has to end before Previous is triggered, so that the move is asked of an editor
    // at rest.
    settle(1.0);
    itemFor(QStringLiteral("selectPreviousNote:"))->trigger();
    settle(1.0);
    EXPECT_NE(cases->editingNote(), last);
}

// The application's answer to a help request, recorded.
class HelpRecorder : public Responder
{
public:
    HelpRecorder()
    {
        addAction(helppage::Selector,
                  [this](QObject *sender) { requests.append(helppage::request(sender)); });
    }
    QList<std::pair<QString, QString>> requests;
};

TEST_F(FacetFormat, TheInfoPanesHelpButtonAsksForTheNotesSettingsPage)
{
    openEditor(stackOf({2}));
    editor->toggleConfiguration();
    settle();
    auto *help = editor->view()->findChild<QToolButton *>(QStringLiteral("noteInfoHelpButton"));
    ASSERT_TRUE(help);
    ActionRouter &router = LKApplication::instance()->actionRouter();

    // Nobody to open help: the person is told.
    help->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first(), QStringLiteral("Help is not available."));

    HelpRecorder application;
    router.setDelegate(&application);
    help->click();
    // The router belongs to the application and outlives this test, while the recorder is a local
    // object. The delegate is cleared before the assertions, because a failing ASSERT returns at
    // once and would leave the router pointing at a destroyed object.
    router.setDelegate(nullptr);
    ASSERT_EQ(application.requests.size(), 1);
    EXPECT_EQ(application.requests.first().first, QStringLiteral("com.tarnwick.larkspan2.mac.help"));
    EXPECT_EQ(application.requests.first().second, QStringLiteral("configuringlarkspannotes"));
    // Still the single alert of the first click: a request that was answered must not also tell
    // the person that help is not available.
    EXPECT_EQ(alerts.shown.size(), 1);
}

} // namespace
} // namespace lk
