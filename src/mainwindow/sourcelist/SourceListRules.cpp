/*
 * Decides, from plain values handed in by the caller, what the source list selects, what a drop
 * does, where a new case goes and which commands are enabled. The functions hold no state and do
 * not call each other. validateDrop answers while a drag hovers and noteDropAction names the
 * action once notes are dropped, so their answers for the Trash and for stacks have to agree when
 * either is changed.
 */
#include "mainwindow/sourcelist/SourceListRules.h"

namespace lk::sourcelist {

QList<int> filterProposedSelection(const QList<int> &rows, const QList<RowKind> &kinds)
{
    QList<int> devices;
    QList<int> cases;
    // The lists run in parallel: kinds[i] describes rows[i], not row number i. The loop ends with
    // the shorter list, so a row without a kind is dropped.
    for (qsizetype i = 0; i < rows.size() && i < kinds.size(); ++i) {
        if (kinds[i] == RowKind::Device)
            devices.append(rows[i]);
        else if (kinds[i] == RowKind::Case)
            cases.append(rows[i]);
    }
    // Rows {2, 5} as device and case give {5}; row 2 alone gives {2}; two devices give an empty
    // list.
    if (devices.size() == 1 && cases.isEmpty())
        return devices;
    return cases;
}

unsigned validateDrop(DragSource source, const DropTarget &target, bool alt)
{
    // Only case rows and STACKS take anything.
    if (target.kind == TargetKind::None || target.kind == TargetKind::Group)
        return DragNone;
    switch (source) {
    case DragSource::CaseRows:
        // This comes before the target kinds are looked at, since moving a case into itself or its
        // own descendants would make a cycle in the tree.
        if (target.underDraggedNode)
            return DragNone;
        if (target.kind == TargetKind::Trash)
            return DragDelete;
        if (target.kind == TargetKind::Stacks || target.kind == TargetKind::Collection)
            return DragMove;
        return DragNone;
    case DragSource::NoteGrid:
        if (target.kind == TargetKind::Stacks)
            return DragNone;
        if (target.kind == TargetKind::Trash)
            return DragDelete;
        // Alt matters for this one combination; deleting into the Trash and moving cases ignore
        // it.
        if (target.kind == TargetKind::Manual)
            return alt ? DragCopy : DragMove;
        return DragNone;
    case DragSource::Other:
        break;
    }
    return DragNone;
}

NoteDropAction noteDropAction(TargetKind target)
{
    switch (target) {
    case TargetKind::Trash:
        return NoteDropAction::Trash;
    case TargetKind::Manual:
        return NoteDropAction::Move;
    default:
        return NoteDropAction::Refuse;
    }
}

AddingParent parentForAddingCase(const QList<SelectedNodeForAdding> &selected)
{
    if (selected.size() != 1 || !selected.first().isCase)
        return AddingParent::Stacks;
    const SelectedNodeForAdding &node = selected.first();
    // The order matters for a user's collection that itself lies in a collection: the new case
    // goes into the selected one, not beside it.
    if (node.userCreated && node.canContainCases)
        return AddingParent::SelectedNode;
    if (node.inCollection)
        return AddingParent::SelectedNodeParent;
    return AddingParent::Stacks;
}

// Selectors are compared as whole strings, trailing colon included. A command added here also
// needs a branch in validateCommand, which otherwise reports it as disabled.
QList<QString> commandSelectors()
{
    return {QStringLiteral("addManualCase:"),
            QStringLiteral("addSmartCase:"),
            QStringLiteral("addCollectionCase:"),
            QStringLiteral("emptyTrash:"),
            QStringLiteral("updateDueStatusOfNotes:"),
            QStringLiteral("importSampleData:"),
            QStringLiteral("delete:"),
            QStringLiteral("paste:"),
            QStringLiteral("getInfo:"),
            QStringLiteral("addQuickNote:"),
            QStringLiteral("addQuickScreenGrab:")};
}

bool validateCommand(const QString &selector, const CommandState &state)
{
    if (selector == QLatin1String("addManualCase:") || selector == QLatin1String("addSmartCase:") ||
        selector == QLatin1String("addCollectionCase:"))
        return true;
    if (selector == QLatin1String("emptyTrash:"))
        return state.canDeleteTrashedNotes;
    // The count is tested as well, so an empty selection disables the command whatever the flag
    // says.
    if (selector == QLatin1String("updateDueStatusOfNotes:"))
        return state.rootCaseCount > 0 && state.allRootCasesAreManual;
    if (selector == QLatin1String("importSampleData:"))
        return state.canImportSampleData;
    if (selector == QLatin1String("addQuickNote:"))
        return state.canCaptureQuickly;
    if (selector == QLatin1String("addQuickScreenGrab:"))
        return state.canCaptureQuickly && state.canQuickScreenGrab;
    // Delete, paste and getInfo also need the outline to have the focus, unlike the commands
    // above, which do not depend on it.
    if (selector == QLatin1String("delete:"))
        return state.outlineIsFirstResponder && state.selectedNodeCount > 0 && state.canDeleteRootCases;
    if (selector == QLatin1String("paste:"))
        return state.outlineIsFirstResponder && state.canPaste;
    if (selector == QLatin1String("getInfo:"))
        return state.outlineIsFirstResponder && state.rootCasesAreConfigurable;
    return false;
}

} // namespace lk::sourcelist
