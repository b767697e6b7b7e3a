/*
 * Decides from a plain snapshot of browser state whether a command is enabled and how its check
 * mark stands. Selectors are tried in order and the first match answers; a focus test in the
 * middle splits commands that work from anywhere from those that need the browser focused. Nothing
 * is stored between calls.
 */
#include "notesbrowser/browser/NotesBrowserRules.h"

namespace lk::notesbrowser {

int sanitizedViewMode(qint64 stored)
{
    // Compared at 64 bits before narrowing: 4294967298 would shrink to 2 and pass as list mode,
    // but here it falls back to stacked.
    return stored >= StackedMode && stored <= ListMode ? int(stored) : StackedMode;
}

namespace {

CommandValidation enabled(bool on)
{
    return CommandValidation{on, CommandValidation::Check::Keep};
}

// A toggle stays enabled in both states, so a filter that is on can be switched off again.
CommandValidation toggle(bool on)
{
    return CommandValidation{true, on ? CommandValidation::Check::On : CommandValidation::Check::Off};
}

} // namespace

CommandValidation validateBrowserCommand(const QString &selector, const BrowserCommandState &state,
                                         int itemTag)
{
    const bool one = state.selectedNoteCount == 1;
    const bool some = state.selectedNoteCount > 0;
    // The first matching row decides: the rows before the focus test hold
    // wherever the focus is.
    if (selector == u"addNote:" || selector == u"addNoteFromTemplate:")
        return enabled(state.canAddNote);
    if (selector == u"cycleFacets:")
        return enabled(state.viewMode == StackedMode && one && state.facetsOfSelectedNote > 1);
    if (selector == u"performFindPanelAction:")
        return enabled(true);
    if (selector == u"toggleShowDueNotesOnly:")
        return toggle(state.showDueNotesOnly);
    if (selector == u"toggleShowLastWrongNotesOnly:")
        return toggle(state.showLastWrongNotesOnly);
    if (selector == u"toggleShowFlaggedNotesOnly:")
        return toggle(state.showFlaggedNotesOnly);
    if (selector == u"changeViewMode:") {
        // A negative tag means no particular mode was asked about, so the check mark is left
        // alone. In list mode, tag 2 is checked and tag 1 unchecked, both enabled.
        if (itemTag < 0)
            return enabled(true);
        return toggle(itemTag == state.viewMode);
    }
    if (selector == u"applyNoteTemplateToNotesInStack:")
        return enabled(one && state.notesInCaseOfSelectedNote > 1);
    if (selector == u"quickScreenGrab:")
        return enabled(state.canQuickScreenGrab);
    // Rows below this line count only with focus in the browser: "copy:" is disabled without it
    // even when notes are selected. Moving a row across this test changes where its command works.
    if (!state.focusInBrowser)
        return enabled(false);
    if (selector == u"copy:")
        return enabled(some);
    if (selector == u"cut:")
        return enabled(state.canCutSelectedNotes);
    if (selector == u"delete:")
        return enabled(state.canDeleteSelectedNotes);
    if (selector == u"duplicate:")
        return enabled(some && state.canAddNote);
    if (selector == u"paste:")
        return enabled(state.canPaste);
    if (selector == u"getInfo:" || selector == u"editNoteInCollectionView:")
        return enabled(one);
    if (selector == u"applyTemplate:" || selector == u"resetStudySchedule:")
        return enabled(some);
    // Reached by selectors that match no row, which are therefore disabled.
    return enabled(false);
}

// Kept in step by hand with the rows of validateBrowserCommand; a selector listed here without a
// row there would always come out disabled.
QList<QString> browserCommandSelectors()
{
    return {
        QStringLiteral("addNote:"),
        QStringLiteral("addNoteFromTemplate:"),
        QStringLiteral("cycleFacets:"),
        QStringLiteral("performFindPanelAction:"),
        QStringLiteral("toggleShowDueNotesOnly:"),
        QStringLiteral("toggleShowLastWrongNotesOnly:"),
        QStringLiteral("toggleShowFlaggedNotesOnly:"),
        QStringLiteral("changeViewMode:"),
        QStringLiteral("applyNoteTemplateToNotesInStack:"),
        QStringLiteral("quickScreenGrab:"),
        QStringLiteral("copy:"),
        QStringLiteral("cut:"),
        QStringLiteral("delete:"),
        QStringLiteral("duplicate:"),
        QStringLiteral("paste:"),
        QStringLiteral("getInfo:"),
        QStringLiteral("editNoteInCollectionView:"),
        QStringLiteral("applyTemplate:"),
        QStringLiteral("resetStudySchedule:"),
    };
}

} // namespace lk::notesbrowser
