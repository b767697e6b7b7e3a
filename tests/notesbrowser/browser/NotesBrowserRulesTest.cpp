/*
 * Checks the rules behind the browser's commands without building a browser or a library: which
 * command is enabled in which state, which check mark it carries, and how a stored view mode
 * number is read. Each test passes plain state values straight to the functions and compares what
 * comes back, so a failure here points at a rule and not at the wiring of the views.
 */
#include "notesbrowser/browser/NotesBrowserRules.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

using namespace notesbrowser;
using Check = CommandValidation::Check;

TEST(NotesBrowserRules, EveryCommandIsEnabledByItsRow)
{
    // The states are copies of one another with a few fields changed, so two rows with the same
    // selector show which condition decides. For example, "cycleFacets:" is on in one and off in
    // oneFacet, which differ just in the facet count.
    BrowserCommandState none;
    none.focusInBrowser = true;
    BrowserCommandState one = none;
    one.selectedNoteCount = 1;
    one.facetsOfSelectedNote = 2;
    one.notesInCaseOfSelectedNote = 3;
    one.canAddNote = true;
    one.canCutSelectedNotes = true;
    one.canDeleteSelectedNotes = true;
    BrowserCommandState two = one;
    two.selectedNoteCount = 2;
    // The count of notes in the case stays 3 from the copy, so "applyNoteTemplateToNotesInStack:"
    // being off in this state does not come from that count.
    two.facetsOfSelectedNote = 0;
    BrowserCommandState unfocused = one;
    unfocused.focusInBrowser = false;
    BrowserCommandState spread = one;
    spread.viewMode = SpreadMode;
    BrowserCommandState oneFacet = one;
    oneFacet.facetsOfSelectedNote = 1;
    BrowserCommandState aloneInCase = one;
    aloneInCase.notesInCaseOfSelectedNote = 1;
    // Copied from none, not from one: pasting has to work with no note selected.
    BrowserCommandState pasting = none;
    pasting.canPaste = true;
    BrowserCommandState readOnly = two; // e.g. a smart stack: nothing may be cut or added
    readOnly.canAddNote = false;
    readOnly.canCutSelectedNotes = false;
    readOnly.canDeleteSelectedNotes = false;

    struct Row
    {
        QString selector;
        BrowserCommandState state;
        bool enabled;
    };
    // "quickScreenGrab:" and "selectAll:" are expected off even in one, which has the focus, a
    // selected note and leave to add, cut and delete.
    const Row rows[] = {
        {QStringLiteral("addNote:"), one, true},
        {QStringLiteral("addNote:"), readOnly, false},
        {QStringLiteral("addNoteFromTemplate:"), unfocused, true}, // wherever the focus is
        {QStringLiteral("cycleFacets:"), one, true},
        {QStringLiteral("cycleFacets:"), spread, false},
        {QStringLiteral("cycleFacets:"), oneFacet, false},
        {QStringLiteral("cycleFacets:"), two, false},
        {QStringLiteral("performFindPanelAction:"), BrowserCommandState{}, true},
        {QStringLiteral("toggleShowDueNotesOnly:"), BrowserCommandState{}, true},
        {QStringLiteral("changeViewMode:"), BrowserCommandState{}, true},
        {QStringLiteral("applyNoteTemplateToNotesInStack:"), one, true},
        {QStringLiteral("applyNoteTemplateToNotesInStack:"), unfocused, true},
        {QStringLiteral("applyNoteTemplateToNotesInStack:"), aloneInCase, false},
        {QStringLiteral("applyNoteTemplateToNotesInStack:"), two, false},
        {QStringLiteral("quickScreenGrab:"), one, false},
        // From here on only with the focus in the browser.
        {QStringLiteral("copy:"), two, true},
        {QStringLiteral("copy:"), none, false},
        {QStringLiteral("copy:"), unfocused, false},
        {QStringLiteral("cut:"), one, true},
        {QStringLiteral("cut:"), readOnly, false},
        {QStringLiteral("delete:"), one, true},
        {QStringLiteral("delete:"), readOnly, false},
        {QStringLiteral("delete:"), unfocused, false},
        {QStringLiteral("duplicate:"), two, true},
        {QStringLiteral("duplicate:"), readOnly, false},
        {QStringLiteral("paste:"), pasting, true},
        {QStringLiteral("paste:"), one, false},
        {QStringLiteral("getInfo:"), one, true},
        {QStringLiteral("getInfo:"), two, false},
        {QStringLiteral("editNoteInCollectionView:"), one, true},
        {QStringLiteral("editNoteInCollectionView:"), unfocused, false},
        {QStringLiteral("applyTemplate:"), two, true},
        {QStringLiteral("applyTemplate:"), none, false},
        {QStringLiteral("resetStudySchedule:"), two, true},
        {QStringLiteral("resetStudySchedule:"), none, false},
        {QStringLiteral("selectAll:"), one, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(validateBrowserCommand(row.selector, row.state).enabled, row.enabled)
            << row.selector.toStdString();

    // Every selector the browser answers has a row above.
    for (const QString &selector : browserCommandSelectors()) {
        // The reverse check: a selector added to the browser's list without a row in the table
        // fails here. Those beginning with "toggle" are excused, since the next test looks at
        // switches by their check marks.
        const bool listed = std::any_of(std::begin(rows), std::end(rows),
                                        [&](const Row &row) { return row.selector == selector; });
        const bool toggles = selector.startsWith(QStringLiteral("toggle"));
        EXPECT_TRUE(listed || toggles) << selector.toStdString();
    }
}

TEST(NotesBrowserRules, SwitchesAndModeItemsCarryTheirCheckMarks)
{
    // Just one switch is on, so a switch that read its neighbour's flag would show up as a wrong
    // On or Off below.
    BrowserCommandState state;
    state.showFlaggedNotesOnly = true;
    state.viewMode = ListMode;
    EXPECT_EQ(validateBrowserCommand(QStringLiteral("toggleShowFlaggedNotesOnly:"), state).check, Check::On);
    EXPECT_EQ(validateBrowserCommand(QStringLiteral("toggleShowDueNotesOnly:"), state).check, Check::Off);
    EXPECT_EQ(validateBrowserCommand(QStringLiteral("toggleShowLastWrongNotesOnly:"), state).check,
              Check::Off);
    // The third argument is the mode the menu item stands for. It is compared with the state's
    // mode, so ListMode gives On and StackedMode gives Off for the same state.
    EXPECT_EQ(validateBrowserCommand(QStringLiteral("changeViewMode:"), state, ListMode).check, Check::On);
    EXPECT_EQ(validateBrowserCommand(QStringLiteral("changeViewMode:"), state, StackedMode).check,
              Check::Off);
    // The segmented control (no tag) keeps its own state.
    EXPECT_EQ(validateBrowserCommand(QStringLiteral("changeViewMode:"), state).check, Check::Keep);
}

TEST(NotesBrowserRules, StoredViewModesOutsideTheThreeReadAsStacked)
{
    // The rows cover the three valid numbers, the nearest invalid one on either side (3 and -1)
    // and one far outside. The stored number may be anything the defaults hold, hence the wide
    // integer type.
    const std::pair<qint64, int> rows[] = {{0, StackedMode}, {1, SpreadMode},   {2, ListMode},
                                           {3, StackedMode}, {-1, StackedMode}, {1000000, StackedMode}};
    for (const auto &[stored, mode] : rows)
        EXPECT_EQ(sanitizedViewMode(stored), mode) << stored;
}

} // namespace
} // namespace lk
