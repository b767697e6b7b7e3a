#pragma once

// The rules of the source list that need no widget: which rows a proposed
// selection keeps, what a drop onto a row does, where a new case goes and
// which commands are enabled. The controller describes rows and state in
// the small structs below; the tests drive the rules from tables.
//
// Threads: any (pure functions).

#include <QList>
#include <QString>

namespace lk::sourcelist {

// --- Selection -----------------------------------------------------------------

enum class RowKind
{
    Group,
    Case,
    Device
};

// The rows a proposed selection keeps: group rows never; one device alone;
// otherwise the case rows alone (a device next to cases, or two devices,
// drop out). Rows keep their order.
QList<int> filterProposedSelection(const QList<int> &rows, const QList<RowKind> &kinds);

// --- Drag and drop ----------------------------------------------------------------

// Our own drag operations; Qt's actions have no "delete".
enum DragOperation : unsigned
{
    DragNone = 0,
    DragCopy = 1,
    DragGeneric = 4,
    DragMove = 16,
    DragDelete = 32,
};

enum class DragSource
{
    CaseRows, // rows of this outline (our own drag type, from this view)
    NoteGrid, // notes from our own card grid
    Other,    // anything else, our types from another program included
};

enum class TargetKind
{
    None,       // no row: a device, or no represented case
    Group,      // LIBRARY, RECENT, DEVICES
    Stacks,     // the STACKS group
    Trash,      // the Trash row
    Collection, // a collection case
    Manual,     // a stack
    Smart,      // a smart stack other than the Trash
};

struct DropTarget
{
    TargetKind kind = TargetKind::None;
    // The target is one of the dragged rows or lies below one of them.
    bool underDraggedNode = false;
};

// What a drop of that source onto that target would do; alt is the Alt
// (Option) key as held when the drop is validated.
unsigned validateDrop(DragSource source, const DropTarget &target, bool alt);

// What an accepted drop of notes does.
enum class NoteDropAction
{
    Refuse,
    Trash,
    Move, // move (or copy) into the stack; trashed notes leave the Trash
};
NoteDropAction noteDropAction(TargetKind target);

// --- New cases ----------------------------------------------------------------------

struct SelectedNodeForAdding
{
    bool isCase = false;
    bool userCreated = false;
    bool canContainCases = false;
    bool inCollection = false;
};

enum class AddingParent
{
    Stacks,
    SelectedNode,       // the selected collection
    SelectedNodeParent, // the collection around the selected case
};

// STACKS unless exactly one node is selected and it is a user's collection
// (then that collection) or a case inside a collection (then its collection).
AddingParent parentForAddingCase(const QList<SelectedNodeForAdding> &selected);

// --- Commands ------------------------------------------------------------------------

struct CommandState
{
    bool outlineIsFirstResponder = false;
    int selectedNodeCount = 0;
    bool canDeleteRootCases = false;
    bool canDeleteTrashedNotes = false;
    bool rootCasesAreConfigurable = false;
    bool canPaste = false;
    int rootCaseCount = 0;
    bool allRootCasesAreManual = false;
    // Whether the quick note (the notes browser), the quick screen grab
    // (an editor that can grab) and the sample import have their owners.
    bool canCaptureQuickly = false;
    bool canQuickScreenGrab = false;
    bool canImportSampleData = false;
};

// Whether the source list enables the action; unknown actions never.
bool validateCommand(const QString &selector, const CommandState &state);

// The selectors the source list answers.
QList<QString> commandSelectors();

} // namespace lk::sourcelist
