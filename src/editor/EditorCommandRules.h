#pragma once

// Which note editor commands are enabled, and the titles of the ones whose
// menu text follows the state. The controller describes its state in
// EditorCommandState; the tests drive the rules from a table.
//
//     const auto rule = editorcommands::validate(QStringLiteral("flipNoteFacet:"), state);
//     item->setEnabled(rule.enabled);
//     if (rule.title) item->setText(*rule.title);
//
// Threads: any (pure functions).

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace lk::editorcommands {

struct EditorCommandState
{
    bool canAddNote = false;
    bool configurationIsVisible = false;
    int selectedFacetCount = 0;
    // The one selected facet shows its back.
    bool selectedFacetIsFlipped = false;
    bool canSelectNextNote = false;
    bool canSelectPreviousNote = false;
    bool hasEditingNote = false;
    bool editingNoteIsFlagged = false;
    // Notes of the case the editing note is edited in (0 without one).
    int notesInEditingCase = 0;
    // The keyboard focus is inside the facets.
    bool focusInFacets = false;
    // The note has more than one facet.
    bool canDeleteNoteFacet = false;
    // The clipboard holds a copied facet.
    bool pasteboardHasFacet = false;
};

struct CommandRule
{
    bool enabled = false;
    // A title to show; none leaves the item's text alone.
    std::optional<QString> title;
};

// The rule for an action; an action the editor does not answer is never
// enabled.
CommandRule validate(const QString &selector, const EditorCommandState &state);

// The selectors the editor answers.
QList<QString> commandSelectors();

// The editor's items of the Notes menu, in order; an empty selector is a
// separator. Titles that follow the state are given in their first form
// ("Show Facet Info"); validation sets the other.
struct MenuCommand
{
    QString selector;
    QString title;
    QKeySequence shortcut;
};
QList<MenuCommand> menuCommands();

} // namespace lk::editorcommands
