/*
 * Translates between the rows Qt asks about and the source list's nodes, and applies the drag and
 * drop rules to them. An index becomes a node through its row key, by asking m_tree. A drag starts
 * in mimeData(), which records the rows in m_draggedNodes; a drop is judged from its source, its
 * target and Alt, and only an allowed one reaches the tree. The drop methods read the source set
 * by setDragSource(), so that call comes first.
 */
#include "mainwindow/LKCasesSourceListModel.h"

#include "library/LKCaseCounter.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"

#include <QImage>
#include <QMimeData>

namespace lk {

using namespace sourcelist;

const QString LKCasesSourceListModel::NodesMimeType = QStringLiteral("LKCaseSourceListNodesPasteBoardType");
const QString LKCasesSourceListModel::NoteIndexPathsMimeType = QStringLiteral("LKNoteCollectionViewIndexPaths");

LKCasesSourceListModel::LKCasesSourceListModel(Tree &tree, ManagedObjectContext *context, Environment &environment,
                                               QObject *parent)
    : LKObjectItemModel(tree, context, environment, parent), m_tree(tree)
{
}

// Null counts as no case, so callers need not test for it first. A case node may still have no
// represented case, which the callers here test themselves.
bool LKCasesSourceListModel::isCaseNode(const NodePtr &node)
{
    return node && !node->isGroup() && node->kind() != LKCasesSourceListNode::Kind::Device;
}

QModelIndex LKCasesSourceListModel::stacksGroupIndex() const
{
    const NodePtr stacks = m_tree.stacksGroupNode();
    if (!stacks)
        return {};
    rowCount(); // the top level read, as the view reads it
    return indexOf(RowKey::client(stacks->rowKey()));
}

LKCasesSourceListModel::NodePtr LKCasesSourceListModel::nodeAtIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // Null also when the tree no longer has a node under the row's key.
    return m_tree.nodeForKey(keyAt(index).clientKey);
}

// --- Roles and flags -----------------------------------------------------------------

QVariant LKCasesSourceListModel::nodeData(const NodePtr &node, int role) const
{
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->title();
    case Qt::DecorationRole: {
        const QImage icon = node->icon();
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case CountRole:
    case DueCountRole: {
        // Never counted here: a count still coming shows no number.
        if (!isCaseNode(node))
            return {};
        LKCase *aCase = node->representedCase();
        if (!aCase)
            return {};
        // The pair is the count, then the due count. When it is not known the request goes out
        // from here, and the tree marks the case rows as changed once counts arrive, which brings
        // the view back to this role.
        if (const auto counts = aCase->knownCounts())
            return QVariant::fromValue<quint64>(role == CountRole ? counts->first : counts->second);
        if (LKCaseCounter *counter = m_tree.badgeCounter())
            counter->requestCounts(aCase);
        return {};
    }
    case IsGroupRole:
        return node->isGroup();
    case NodeKindRole:
        return int(node->kind());
    case HidesDisclosureRole:
        return node == m_tree.libraryGroupNode();
    default:
        return {};
    }
}

// The drop flag only lets a drag reach the row; validateDrop() decides what happens there.
// Headings cannot be selected. Editing and dragging go together, both for a user's own cases only.
Qt::ItemFlags LKCasesSourceListModel::nodeFlags(const NodePtr &node) const
{
    if (!node)
        return Qt::NoItemFlags;
    if (node->isGroup())
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (nodeIsEditable(node))
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return flags;
}

bool LKCasesSourceListModel::nodeIsEditable(const NodePtr &node)
{
    if (!isCaseNode(node))
        return false;
    LKCase *aCase = node->representedCase();
    return aCase && aCase->userCreated();
}

bool LKCasesSourceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const NodePtr node = nodeAtIndex(index);
    if (role != Qt::EditRole || !node)
        return false;
    m_tree.renameNode(node, value.toString());
    // True means that the title was passed on; renameNode() may still keep the old one.
    return true;
}

// --- Drag and drop -------------------------------------------------------------------

bool LKCasesSourceListModel::writeItems(const QList<NodePtr> &nodes)
{
    // All rows are checked before m_draggedNodes changes, so one row that may not be dragged, or a
    // null node, refuses the whole drag.
    for (const NodePtr &node : nodes) {
        LKCase *aCase = isCaseNode(node) ? node->representedCase() : nullptr;
        if (!aCase || !aCase->userCreated())
            return false;
    }
    m_draggedNodes = nodes;
    return true;
}

DropTarget LKCasesSourceListModel::dropTargetFor(const NodePtr &target, DragSource source) const
{
    DropTarget result;
    if (!target)
        return result;
    if (target->isGroup()) {
        result.kind = target == m_tree.stacksGroupNode() ? TargetKind::Stacks : TargetKind::Group;
    } else if (target->kind() != LKCasesSourceListNode::Kind::Device) {
        LKCase *aCase = target->representedCase();
        if (!aCase)
            return result;
        // The trash row shows a case too, so it is tested before the kinds of case; otherwise it
        // would be taken for one of those.
        if (target == m_tree.trashRowNode())
            result.kind = TargetKind::Trash;
        else if (dynamic_cast<LKCollectionCase *>(aCase))
            result.kind = TargetKind::Collection;
        else if (aCase->ownsContainedNotes())
            result.kind = TargetKind::Manual;
        else
            result.kind = TargetKind::Smart;
    }
    if (source == DragSource::CaseRows) {
        // Set when the target lies below at least one dragged row, so that the rules can tell a
        // drop of a case into its own branch.
        for (const NodePtr &dragged : m_draggedNodes)
            result.underDraggedNode =
                result.underDraggedNode || target->descendsFromContainerNode(dragged.get());
    }
    return result;
}

unsigned LKCasesSourceListModel::validateDrop(DragSource source, const NodePtr &target, bool alt) const
{
    return sourcelist::validateDrop(source, dropTargetFor(target, source), alt);
}

bool LKCasesSourceListModel::acceptDrop(DragSource source, const NodePtr &target, int childIndex, bool alt,
                                        const QByteArray &noteData)
{
    // Asked here as well, since a caller may come without having validated. performDrop() is only
    // reached for an operation other than DragNone.
    if (validateDrop(source, target, alt) == DragNone)
        return false;
    return m_tree.performDrop(source, target, childIndex, alt, noteData);
}

DragSource LKCasesSourceListModel::dragSourceOfData(const QMimeData *data) const
{
    // Null data counts as carrying neither kind of rows. m_dragSource turns null by itself if the
    // source object is destroyed during the drag.
    return m_tree.dragSourceOf(m_dragSource, data && data->hasFormat(NodesMimeType),
                               data && data->hasFormat(NoteIndexPathsMimeType));
}

unsigned LKCasesSourceListModel::dropOperation(const QMimeData *data, bool alt, const QModelIndex &parent) const
{
    return validateDrop(dragSourceOfData(data), nodeAtIndex(parent), alt);
}

QStringList LKCasesSourceListModel::mimeTypes() const
{
    return {NodesMimeType, NoteIndexPathsMimeType};
}

QMimeData *LKCasesSourceListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<NodePtr> nodes;
    for (const QModelIndex &index : indexes)
        if (index.column() == 0)
            nodes.append(nodeAtIndex(index));
    // The dragged rows are the model's drag state, not its data.
    if (nodes.isEmpty() || !const_cast<LKCasesSourceListModel *>(this)->writeItems(nodes))
        return nullptr;
    auto *mime = new QMimeData;
    mime->setData(NodesMimeType, QByteArray());
    return mime;
}

Qt::DropActions LKCasesSourceListModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions LKCasesSourceListModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool LKCasesSourceListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                             const QModelIndex &parent) const
{
    return dropOperation(data, action == Qt::CopyAction, parent) != DragNone;
}

bool LKCasesSourceListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                          const QModelIndex &parent)
{
    if (!data)
        return false;
    // The row goes on as the child index, with -1 for a drop onto the parent itself. The notes'
    // bytes are read even for a drag of case rows, where that format is absent and gives an empty
    // array.
    return acceptDrop(dragSourceOfData(data), nodeAtIndex(parent), row, action == Qt::CopyAction,
                      data->data(NoteIndexPathsMimeType));
}

} // namespace lk
