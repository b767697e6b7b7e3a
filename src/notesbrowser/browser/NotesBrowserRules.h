#pragma once

// The rules of the notes browser that need no widget: which of its commands
// are enabled (and which menu items carry a check mark) for a given state.
// The controller describes its state in BrowserCommandState; the tests drive
// the rules from a table.
//
// Threads: any (pure functions).

#include <QList>
#include <QString>

namespace lk::notesbrowser {

// The browser's view modes, as stored in the user defaults.
enum ViewMode : int
{
    StackedMode = 0,
    SpreadMode = 1,
    ListMode = 2,
};

// A stored view mode outside 0..2 reads as stacked.
int sanitizedViewMode(qint64 stored);

struct BrowserCommandState
{
    int viewMode = StackedMode;
    int selectedNoteCount = 0;
    // Facets of the one selected note (0 unless exactly one is selected).
    int facetsOfSelectedNote = 0;
    // Notes of the leaf case of the one selected note.
    int notesInCaseOfSelectedNote = 0;
    bool canAddNote = false;
    bool canCutSelectedNotes = false;
    bool canDeleteSelectedNotes = false;
    bool canPaste = false;
    // The window's focus is inside the browser's view.
    bool focusInBrowser = false;
    bool showDueNotesOnly = false;
    bool showLastWrongNotesOnly = false;
    bool showFlaggedNotesOnly = false;
    // The editor can grab the screen into a note's last facet.
    bool canQuickScreenGrab = false;
};

struct CommandValidation
{
    bool enabled = false;
    // Whether a menu item shows a check mark; none: the item keeps its own.
    enum class Check
    {
        Keep,
        On,
        Off
    } check = Check::Keep;
};

// `itemTag` is the tag of a view-mode menu item (its mode), or -1.
CommandValidation validateBrowserCommand(const QString &selector, const BrowserCommandState &state,
                                         int itemTag = -1);

// The selectors the browser answers, in menu order.
QList<QString> browserCommandSelectors();

} // namespace lk::notesbrowser
