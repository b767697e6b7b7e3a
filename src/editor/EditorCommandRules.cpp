/*
 * Decides from a snapshot of the editor's state whether a command is enabled and which title it
 * shows, and lists the commands and their menu items. The three functions share nothing but the
 * selector strings, so a selector added to one list also needs its rule in validate(), or its item
 * stays disabled. Titles are translated on each call, so they follow the translator installed at
 * that moment.
 */
#include "editor/EditorCommandRules.h"

#include <QCoreApplication>

namespace lk::editorcommands {

namespace {

// The context string is part of the key under which translations are looked up; changing it makes
// the titles fall back to their source text.
QString tr(const char *text)
{
    return QCoreApplication::translate("EditorCommandRules", text);
}

} // namespace

// Selectors are compared whole, including the trailing colon. An empty second member means the
// item keeps its present text.
CommandRule validate(const QString &s, const EditorCommandState &state)
{
    // With three facets selected oneSelected is false and anySelected true: deleting can be
    // enabled, while flipping and the media commands are not.
    const bool oneSelected = state.selectedFacetCount == 1;
    const bool anySelected = state.selectedFacetCount > 0;
    if (s == u"addNote:" || s == u"addNoteFromTemplate:")
        return {state.canAddNote, {}};
    if (s == u"toggleConfiguration:")
        return {true, state.configurationIsVisible ? tr("Hide Note Info") : tr("Show Note Info")};
    if (s == u"getInfo:" || s == u"addNoteFacet:" || s == u"applyTemplate:")
        return {true, {}};
    // The flipped flag counts only with exactly one facet selected; otherwise the disabled item
    // reads "Show Facet Info".
    if (s == u"flipNoteFacet:")
        return {oneSelected,
                oneSelected && state.selectedFacetIsFlipped ? tr("Hide Facet Info") : tr("Show Facet Info")};
    if (s == u"browseForVisualMedia:" || s == u"browseForAudio:" || s == u"beginScreenGrab:" ||
        s == u"beginCameraCapture:")
        return {oneSelected, {}};
    if (s == u"selectNextNote:")
        return {state.canSelectNextNote, {}};
    if (s == u"selectPreviousNote:")
        return {state.canSelectPreviousNote, {}};
    if (s == u"resetStudySchedule:")
        return {state.hasEditingNote, {}};
    if (s == u"changeFlagStatus:")
        return {true, state.editingNoteIsFlagged ? tr("Unflag Note") : tr("Flag Note")};
    // The editing note is itself one of the counted notes, so a count of 1 leaves no other note to
    // apply the template to.
    if (s == u"applyNoteTemplateToNotesInStack:")
        return {state.notesInEditingCase > 1, {}};
    if (s == u"delete:")
        return {state.focusInFacets && state.canDeleteNoteFacet && anySelected, {}};
    if (s == u"duplicate:")
        return {state.focusInFacets && anySelected && state.canAddNote, {}};
    // Unlike delete and duplicate, pasting requires that no facet is selected.
    if (s == u"paste:")
        return {state.focusInFacets && state.pasteboardHasFacet && !anySelected, {}};
    return {false, {}};
}

QList<QString> commandSelectors()
{
    return {QStringLiteral("selectPreviousNote:"),
            QStringLiteral("selectNextNote:"),
            QStringLiteral("addNote:"),
            QStringLiteral("addNoteFromTemplate:"),
            QStringLiteral("changeFlagStatus:"),
            QStringLiteral("resetStudySchedule:"),
            QStringLiteral("applyTemplate:"),
            QStringLiteral("applyNoteTemplateToNotesInStack:"),
            QStringLiteral("toggleConfiguration:"),
            QStringLiteral("addNoteFacet:"),
            QStringLiteral("delete:"),
            QStringLiteral("duplicate:"),
            QStringLiteral("paste:"),
            QStringLiteral("getInfo:"),
            QStringLiteral("flipNoteFacet:"),
            QStringLiteral("browseForVisualMedia:"),
            QStringLiteral("browseForAudio:"),
            QStringLiteral("beginScreenGrab:"),
            QStringLiteral("beginCameraCapture:")};
}

// The empty braces give a default item, whose empty selector marks a separator. The titles here
// must match the first form that validate() returns for the same selector.
QList<MenuCommand> menuCommands()
{
    return {
        {QStringLiteral("selectPreviousNote:"), tr("Previous Note"), QKeySequence(Qt::ALT | Qt::Key_Left)},
        {QStringLiteral("selectNextNote:"), tr("Next Note"), QKeySequence(Qt::ALT | Qt::Key_Right)},
        {},
        {QStringLiteral("addNoteFacet:"), tr("Add Facet"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
        {QStringLiteral("flipNoteFacet:"), tr("Show Facet Info"),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F)},
        {QStringLiteral("toggleConfiguration:"), tr("Show Note Info"),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)},
        {QStringLiteral("changeFlagStatus:"), tr("Flag Note"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {},
        {QStringLiteral("browseForVisualMedia:"), tr("Choose Image or Video..."),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {QStringLiteral("browseForAudio:"), tr("Choose Audio..."),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O)},
        {QStringLiteral("beginScreenGrab:"), tr("Screen Grab into Facet"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)},
        {QStringLiteral("beginCameraCapture:"), tr("Take Picture with Camera..."),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
    };
}

} // namespace lk::editorcommands
