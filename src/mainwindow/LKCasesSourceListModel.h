#pragma once

// The item model of the source list: the kit's LKObjectItemModel (rows keyed
// by node, rebuilt as inserts, removes and moves) with what the rows mean to
// the views: the item roles (title, icon, badge counts, headings), which
// rows may be selected, renamed and dragged, and the drag-and-drop rules
// (what a drag carries, where it may land, and as what operation).
//
//     LKCasesSourceListModel model(tree, context, environment);
//     view->setModel(&model);
//     model.setDragSource(event->source());          // Qt's drop calls lack it
//     model.dropMimeData(mime, Qt::MoveAction, childIndex, 0, parent);
//
// The tree behind it (the source list's view controller) answers for the
// nodes and carries out an accepted drop. A drag of case rows carries no
// data: the dragged nodes stay here until the next drag or a reset. Notes
// dragged from the card grid carry a keyed archive of index paths. A drop
// is Alt (copy) when its action is Qt::CopyAction.
//
// Badges are never counted here: a count still to come shows no number, and
// asking for it requests it from the tree's case counter.
//
// Threads: main thread only.

#include "mainwindow/sourcelist/LKCasesSourceListNode.h"
#include "mainwindow/sourcelist/SourceListRules.h"
#include "ui/kit/LKObjectItemModel.h"

#include <QPointer>

namespace lk {

class LKCaseCounter;

class LKCasesSourceListModel : public LKObjectItemModel
{
    Q_OBJECT

public:
    using NodePtr = LKCasesSourceListNodePtr;

    // Item roles beside Qt's.
    enum Role
    {
        // quint64; absent for a row without badges and while the case's
        // counts are being counted (a number comes when they arrive)
        CountRole = Qt::UserRole + 1,
        DueCountRole,
        IsGroupRole,
        NodeKindRole,
        // bool; the LIBRARY heading, which never shows a disclosure triangle
        HidesDisclosureRole,
    };

    // The drag type of case rows; no data travels under it.
    static const QString NodesMimeType; // "LKCaseSourceListNodesPasteBoardType"
    // Notes dragged from the card grid: a keyed archive of index paths.
    static const QString NoteIndexPathsMimeType; // "LKNoteCollectionViewIndexPaths"

    // What the model asks of the source list.
    class Tree : public LKObjectItemModel::Client
    {
    public:
        virtual NodePtr nodeForKey(const QString &rowKey) const = 0;
        virtual NodePtr libraryGroupNode() const = 0;
        virtual NodePtr stacksGroupNode() const = 0;
        virtual NodePtr trashRowNode() const = 0;
        // Null while there is no library.
        virtual LKCaseCounter *badgeCounter() const = 0;
        // Where a drag comes from: this outline's rows, the card grid, or
        // anything else (another program).
        virtual sourcelist::DragSource dragSourceOf(const QObject *source, bool hasCaseRows,
                                                    bool hasNotes) const = 0;
        // Carries out a drop the rules allow; false when it did nothing.
        virtual bool performDrop(sourcelist::DragSource source, const NodePtr &target, int childIndex, bool alt,
                                 const QByteArray &noteData) = 0;
        // A title typed into a row; the tree refuses a blank one.
        virtual void renameNode(const NodePtr &node, const QString &title) = 0;
    };

    LKCasesSourceListModel(Tree &tree, ManagedObjectContext *context, Environment &environment,
                           QObject *parent = nullptr);

    NodePtr nodeAtIndex(const QModelIndex &index) const;
    // The STACKS heading's row (invalid while there is none).
    QModelIndex stacksGroupIndex() const;
    // A row that shows a case: neither a heading nor a device.
    static bool isCaseNode(const NodePtr &node);

    // --- Roles and flags ----------------------------------------------------------
    QVariant nodeData(const NodePtr &node, int role) const;
    Qt::ItemFlags nodeFlags(const NodePtr &node) const;
    // A user's own case only: standard cases are made again at every load,
    // and groups and devices show no case.
    static bool nodeIsEditable(const NodePtr &node);

    // --- Drag and drop --------------------------------------------------------------
    // Starts a drag of the rows; false (and the dragged rows kept) when any
    // is not a user's case.
    bool writeItems(const QList<NodePtr> &nodes);
    const QList<NodePtr> &draggedNodes() const { return m_draggedNodes; }
    void clearDraggedNodes() { m_draggedNodes.clear(); }
    sourcelist::DropTarget dropTargetFor(const NodePtr &target, sourcelist::DragSource source) const;
    // A null target is no row.
    unsigned validateDrop(sourcelist::DragSource source, const NodePtr &target, bool alt) const;
    // Validates, then has the tree carry the drop out.
    bool acceptDrop(sourcelist::DragSource source, const NodePtr &target, int childIndex, bool alt,
                    const QByteArray &noteData = {});

    // The object a drag under way comes from (QDropEvent::source()), for the
    // drop calls below; Qt's model interface does not carry it.
    void setDragSource(const QObject *source) { m_dragSource = source; }
    // The operation (DragOperation) of dropping the data onto parent.
    unsigned dropOperation(const QMimeData *data, bool alt, const QModelIndex &parent) const;

    QStringList mimeTypes() const override;
    // The rows in the order given; null when they may not be dragged.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // Qt::EditRole: the row's new title.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    sourcelist::DragSource dragSourceOfData(const QMimeData *data) const;

    Tree &m_tree;
    QList<NodePtr> m_draggedNodes;
    QPointer<const QObject> m_dragSource;
};

} // namespace lk
