/*
 * Shows a client's tree of keys as a Qt item model, reading a parent's rows when a view first asks
 * for them. A parent is either read whole, and compared with a new read at each refresh(), or
 * windowed: its count is known at once, its rows are read in blocks, and its client reports the
 * changes. Context notifications collect ids and schedule a refresh, which turns differences into
 * row moves, removes and inserts so that views keep their state. From contextWillReset() until
 * storesDidReload() or contextDidReset() the model is suspended and reads nothing from the client.
 */
#include "ui/kit/LKObjectItemModel.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

namespace {

const QString RefreshHook = QStringLiteral("LKObjectItemModel.refresh");

} // namespace

LKObjectItemModel::LKObjectItemModel(Client &client, ManagedObjectContext *context, Environment &environment,
                                     QObject *parent)
    : QAbstractItemModel(parent), m_client(client), m_context(context), m_environment(environment),
      m_root(std::make_unique<Node>())
{
    observe();
}

LKObjectItemModel::~LKObjectItemModel()
{
    // stopObserving() drops the context's observer and any waiting refresh; the owner-wide removal
    // also takes those that followLibrary() added.
    stopObserving();
    m_environment.notificationCenter().removeObserversOwnedBy(this);
}

void LKObjectItemModel::observe()
{
    if (!m_context)
        return;
    m_contextObserver = m_environment.notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, m_context,
        [this](const Notification &notification) { objectsDidChange(notification); }, this);
}

void LKObjectItemModel::stopObserving()
{
    // The library's observers stay; only the context's goes.
    if (m_contextObserver.isValid())
        m_environment.notificationCenter().removeObserver(std::exchange(m_contextObserver, {}));
    // A refresh asked for under the old context must not run after the switch.
    m_environment.scheduler().removeEndOfPassHooks(this);
}

void LKObjectItemModel::setContext(ManagedObjectContext *context)
{
    if (context == m_context)
        return;
    stopObserving();
    m_context = context;
    observe();
    // While suspended, the caller ends with storesDidReload() or
    // contextDidReset(), which read.
    if (!m_suspended)
        refresh();
}

void LKObjectItemModel::followLibrary(LKLibrary *library)
{
    if (m_library)
        return; // one library for the model's life
    m_library = library;
    if (!library)
        return;
    NotificationCenter &center = m_environment.notificationCenter();
    center.addObserver(
        LKLibrary::WillResetNotification, library, [this](const Notification &) { contextWillReset(); },
        this);
    center.addObserver(
        LKLibrary::DidFinishLoadingNotification, library,
        [this](const Notification &) {
            ManagedObjectContext *context = m_library->managedObjectContext();
            // Switched without setContext(), which would refresh at once if the model is not
            // suspended. storesDidReload() does the one refresh, after the keys have been carried
            // over.
            if (context != m_context) {
                stopObserving();
                m_context = context;
                observe();
            }
            storesDidReload();
        },
        this);
}

void LKObjectItemModel::objectsDidChange(const Notification &notification)
{
    // Nothing is lost by ignoring it: leaving suspension ends in a full refresh.
    if (m_suspended)
        return;
    for (const QString &key :
         {ManagedObjectContext::UpdatedObjectsKey, ManagedObjectContext::DeletedObjectsKey,
          ManagedObjectContext::InsertedObjectsKey}) {
        for (const QVariant &value : notification.userInfo.value(key).toList()) {
            // Ids are kept rather than object pointers, because the refresh runs later in the
            // pass. Ids without a row do no harm: emitChanged() looks for them among the rows
            // already read.
            if (auto *object = dynamic_cast<ManagedObject *>(objectFromVariant(value)))
                m_pendingUpdated.insert(object->objectID());
        }
    }
    scheduleRefresh();
}

void LKObjectItemModel::scheduleRefresh()
{
    m_environment.scheduler().atEndOfPass(this, RefreshHook, [this] { refresh(); });
}

void LKObjectItemModel::contextWillReset()
{
    // The stores may go next: their ids' URI forms are read while they are
    // still there.
    if (!m_suspended) {
        // Only keys of objects have a URI; the other rows get an empty one, which
        // storesDidReload() skips. Null children are unread rows and have no key to save.
        forEachLoaded(m_root.get(), [](Node *node) {
            for (const std::unique_ptr<Node> &child : node->children) {
                if (child)
                    child->uri = child->key.isObject() ? child->key.id.uriRepresentation() : QString();
            }
        });
    }
    m_suspended = true;
    // These ids belong to the state that is going away, and the refresh after the reset compares
    // everything anew.
    m_pendingUpdated.clear();
    m_environment.scheduler().removeEndOfPassHooks(this);
}

void LKObjectItemModel::contextDidReset()
{
    m_suspended = false;
    refresh();
}

void LKObjectItemModel::storesDidReload()
{
    m_suspended = false;
    if (m_context) {
        // The same rows in new stores: carry each key over by its URI, so
        // that the views keep them; what no longer resolves goes.
        forEachLoaded(m_root.get(), [this](Node *node) {
            for (const std::unique_ptr<Node> &child : node->children) {
                if (!child || !child->key.isObject() || child->uri.isEmpty())
                    continue;
                // The URI is used up here, so a later reload cannot apply an old one.
                const ObjectID moved = m_context->objectIDForURIRepresentation(std::exchange(child->uri, {}));
                // The key changes inside the same node, so indexes that point to the node stay
                // good. A row whose object is gone keeps its old key, and under a parent read
                // whole the refresh below removes it, since the new read does not list it.
                if (!moved.isNull() && m_context->existingObjectWithID(moved))
                    child->key.id = moved;
            }
        });
    }
    refresh();
}

void LKObjectItemModel::forEachLoaded(Node *node, const std::function<void(Node *)> &fn) const
{
    // An unloaded parent ends the walk on its branch: this never causes a read. The function runs
    // on a parent before its children are visited.
    if (!node->loaded)
        return;
    fn(node);
    for (const std::unique_ptr<Node> &child : node->children) {
        if (child)
            forEachLoaded(child.get(), fn);
    }
}

QList<RowKey> LKObjectItemModel::readChildren(Node *node) const
{
    // Without a context the answer is an empty list, so a refresh after setContext(nullptr) takes
    // away the rows of parents read whole.
    if (!m_context || m_suspended)
        return {};
    QList<RowKey> keys = m_client.childKeys(*m_context, node == m_root.get() ? nullptr : &node->key);
    // One row per key under a parent.
    QSet<RowKey> seen;
    // [A, B, A] becomes [A, B]: the first place counts. moveAcross() and reconcile() find rows by
    // key and would mix up two rows with the same one.
    keys.removeIf([&seen](const RowKey &key) {
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    });
    return keys;
}

void LKObjectItemModel::ensureLoaded(Node *node) const
{
    if (node->loaded)
        return;
    // A leaf is marked as loaded without a read, so the client is not asked about it again here.
    if (node != m_root.get() && !m_client.mayHaveChildren(node->key)) {
        node->loaded = true;
        return;
    }
    // Set before the client is called, so a call back into the model for this parent does not
    // start a second read.
    node->loaded = true;
    if (m_context && !m_suspended) {
        const int count = m_client.childCount(*m_context, node == m_root.get() ? nullptr : &node->key);
        // A negative count means that the client wants this parent read whole. Zero is a real
        // answer and gives a windowed parent without rows.
        if (count >= 0) {
            // Only the count: the rows come a window at a time.
            node->windowed = true;
            // The new slots are null, which stands for an unread row. All of them share one mark
            // node as their index pointer, and the mark's parent leads back to this node.
            node->children.resize(size_t(count));
            node->mark = std::make_unique<Node>();
            node->mark->isMark = true;
            node->mark->parent = node;
            return;
        }
    }
    for (const RowKey &key : readChildren(node)) {
        auto child = std::make_unique<Node>();
        child->key = key;
        child->parent = node;
        node->children.push_back(std::move(child));
    }
    renumber(node);
}

void LKObjectItemModel::renumber(Node *node, int from) const
{
    // Starts at the first row that an insert or remove shifted. Unread slots have no node to
    // number; readWindow() sets the row when it creates one.
    for (size_t i = size_t(from); i < node->children.size(); ++i) {
        if (Node *child = node->children[i].get())
            child->row = int(i);
    }
}

LKObjectItemModel::Node *LKObjectItemModel::childAt(Node *node, int row) const
{
    // The row has to be in range: nothing is checked here, as callers take it from an index or a
    // known count.
    if (!node->children[size_t(row)])
        readWindow(node, row);
    return node->children[size_t(row)].get();
}

void LKObjectItemModel::readWindow(Node *node, int row) const
{
    const int size = int(node->children.size());
    // Windows start at multiples of WindowRows, and the last one may be short. If a window had 100
    // rows, row 257 of 270 would give first 200 and count 70.
    const int first = row - row % WindowRows;
    const int count = std::min(WindowRows, size - first);
    QList<RowKey> keys;
    if (m_context && !m_suspended)
        keys = m_client.childKeys(*m_context, node == m_root.get() ? nullptr : &node->key, first, count);
    if (keys.size() != count && m_context && !m_suspended) {
        const bool tooMany = keys.size() > count;
        systemLog(QStringLiteral("The list's source answered %1 rows for rows %2 to %3 of %4; %5")
                      .arg(keys.size())
                      .arg(first)
                      .arg(first + count - 1)
                      .arg(size)
                      .arg(tooMany ? QStringLiteral("the rows past them are left out.")
                                   : QStringLiteral("the rest stay empty until it reports its change.")));
        if (tooMany)
            keys.resize(count);
    }
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Node> &slot = node->children[size_t(first + i)];
        if (slot)
            continue; // read before: keeps its node, and the views' indexes with it
        slot = std::make_unique<Node>();
        // Rows that a short answer leaves out get a node with an empty key. The slot is then no
        // longer null, so the client is not asked again each time a view touches it.
        slot->key = i < keys.size() ? keys[i] : RowKey();
        slot->parent = node;
        slot->row = first + i;
    }
}

LKObjectItemModel::Node *LKObjectItemModel::rangeTarget(const QModelIndex &parent, int first, int count,
                                                        bool insertion, const char *what) const
{
    // Rows not read yet have nothing to change; an empty report, nothing.
    Node *node = nodeOf(parent);
    // Both cases return null without a log line, unlike a refused range. An unloaded parent will
    // read the current state when it is first asked for.
    if (!node->loaded || count == 0)
        return nullptr;
    return acceptsRange(node, first, count, insertion, what) ? node : nullptr;
}

bool LKObjectItemModel::acceptsRange(Node *node, int first, int count, bool insertion, const char *what) const
{
    const int size = int(node->children.size());
    // With 10 rows, 3 can be removed at 0 to 7, while an insert may start at 0 to 10, just past
    // the end. Removing 12 of 10 gives a last of -2, which no first row can meet.
    const int last = insertion ? size : size - count;
    if (count > 0 && first >= 0 && first <= last)
        return true;
    systemLog(QStringLiteral("Refused a report of %1 rows %2 to %3 from the list's source: "
                             "the list has %4 rows.")
                  .arg(QString::fromLatin1(what))
                  .arg(first)
                  .arg(first + count - 1)
                  .arg(size));
    return false;
}

void LKObjectItemModel::refresh()
{
    // A direct call does the work of a refresh still waiting for the end of the pass.
    m_environment.scheduler().removeEndOfPassHooks(this);
    if (m_suspended)
        return;
    // Taken out before the client is called, so ids that arrive during the reads are kept for the
    // next refresh.
    const QSet<ObjectID> changed = std::exchange(m_pendingUpdated, {});
    // Every read first, so that all parents are compared with one state.
    QHash<Node *, QList<RowKey>> wanted;
    forEachLoaded(m_root.get(), [&](Node *node) {
        // A windowed parent is never read whole: its client reports its rows.
        if (!node->windowed && (node == m_root.get() || m_client.mayHaveChildren(node->key)))
            wanted.insert(node, readChildren(node));
    });
    // The usual case of a reload: nothing moved. Comparing in order is
    // cheaper than the sets and maps a real change needs.
    bool unchanged = true;
    for (auto it = wanted.constBegin(); unchanged && it != wanted.constEnd(); ++it) {
        const std::vector<std::unique_ptr<Node>> &children = it.key()->children;
        // The sizes are compared first, which keeps at() within the new list. Children can be used
        // without a null test because windowed parents, the ones with unread slots, are not in
        // wanted.
        unchanged = qsizetype(children.size()) == it.value().size();
        for (size_t i = 0; unchanged && i < children.size(); ++i)
            unchanged = children[i]->key == it.value().at(qsizetype(i));
    }
    if (unchanged) {
        // The same rows may still show new values, so the changed ids are reported here too.
        emitChanged(changed);
        return;
    }
    // Moves between parents come before the comparison of each parent. Otherwise a moved row would
    // be removed at its old place, with its loaded children, and come back as a new, unread one.
    moveAcross(wanted);
    std::function<void(Node *)> walk = [&](Node *node) {
        auto it = wanted.constFind(node);
        // A parent is settled before its children, so the branches it removes are gone before the
        // walk goes down.
        if (it != wanted.constEnd())
            reconcile(node, it.value());
        for (const std::unique_ptr<Node> &child : node->children) {
            // New rows are unread; their children come when asked for.
            if (child && child->loaded)
                walk(child.get());
        }
    };
    walk(m_root.get());
    emitChanged(changed);
}

void LKObjectItemModel::moveAcross(const QHash<Node *, QList<RowKey>> &wanted)
{
    // Keys listed exactly once before and once after, under other parents.
    QHash<RowKey, Node *> before; // key -> its node
    QSet<RowKey> ambiguous;
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        for (const std::unique_ptr<Node> &child : it.key()->children) {
            // A key listed under two parents has no single origin or goal. It is left to
            // reconcile(), which treats each parent by itself.
            if (before.contains(child->key))
                ambiguous.insert(child->key);
            before.insert(child->key, child.get());
        }
    }
    QHash<RowKey, Node *> after; // key -> its new parent
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        for (const RowKey &key : it.value()) {
            if (after.contains(key))
                ambiguous.insert(key);
            after.insert(key, it.key());
        }
    }
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (ambiguous.contains(it.key()))
            continue;
        Node *node = before.value(it.key());
        Node *to = it.value();
        // No node means a new key, which reconcile() inserts. The same parent means at most a
        // change of order, which is also done there.
        if (!node || node->parent == to)
            continue;
        bool intoItself = false;
        // Climbs from the new parent to the root. If A is to go under B while B is still below A,
        // the move would cut both off from the tree, so it is left out and reconcile() removes and
        // inserts instead.
        for (Node *up = to; up; up = up->parent)
            intoItself = intoItself || up == node;
        if (intoItself)
            continue;
        Node *from = node->parent;
        // Read for each move, since earlier moves may have renumbered this parent's rows.
        const int row = node->row;
        // The row goes to the end of its new parent; reconcile() brings it to its wanted place
        // afterwards.
        const int end = int(to->children.size());
        // Qt answers false for a move it does not accept. Nothing has been changed by then, so
        // skipping it is enough.
        if (!beginMoveRows(indexOfNode(from), row, row, indexOfNode(to), end))
            continue;
        std::unique_ptr<Node> taken = std::move(from->children[size_t(row)]);
        from->children.erase(from->children.begin() + row);
        // The rows are numbered before endMoveRows(), because views ask for indexes as soon as it
        // is called and indexOfNode() builds them from the stored row.
        renumber(from, row);
        taken->parent = to;
        to->children.push_back(std::move(taken));
        renumber(to, end);
        endMoveRows();
    }
}

void LKObjectItemModel::reconcile(Node *node, const QList<RowKey> &wanted)
{
    // Can be used throughout: the steps below change the rows inside this parent, not the parent's
    // own row. Take [A, B, C, D] and a wanted [C, A, E]. D and then B are removed, C moves from
    // row 1 to row 0, and E is inserted at row 2.
    const QModelIndex parentIndex = indexOfNode(node);
    const QSet<RowKey> wantedSet(wanted.begin(), wanted.end());
    std::vector<std::unique_ptr<Node>> &children = node->children;

    // Removes, as runs from the end.
    for (int last = int(children.size()) - 1; last >= 0;) {
        // Working from the end keeps the row numbers still to be visited unchanged by each
        // removal.
        if (wantedSet.contains(children[size_t(last)]->key)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wantedSet.contains(children[size_t(first - 1)]->key))
            --first;
        beginRemoveRows(parentIndex, first, last);
        children.erase(children.begin() + first, children.begin() + last + 1);
        renumber(node, first);
        endRemoveRows();
        last = first - 1;
    }

    // Moves: the rows left, into the wanted order.
    QSet<RowKey> present;
    for (const std::unique_ptr<Node> &child : children)
        present.insert(child->key);
    QList<RowKey> order;
    // The wanted keys that already have a row, in wanted order. After the removes this list and
    // the children hold the same keys, so both have the same length.
    for (const RowKey &key : wanted) {
        if (present.contains(key))
            order.append(key);
    }
    for (int i = 0; i < int(order.size()); ++i) {
        if (children[size_t(i)]->key == order[i])
            continue;
        // Rows before i are already in place, so the key sought is further down and the loop finds
        // it.
        int j = i + 1;
        while (children[size_t(j)]->key != order[i])
            ++j;
        // Rows only move up here, so i is the row's place both before and after the move. For a
        // move down in one parent, Qt counts the target before the row is taken out.
        beginMoveRows(parentIndex, j, j, parentIndex, i);
        std::unique_ptr<Node> moved = std::move(children[size_t(j)]);
        children.erase(children.begin() + j);
        children.insert(children.begin() + i, std::move(moved));
        renumber(node, i);
        endMoveRows();
    }

    // Inserts, as runs.
    for (int i = 0; i < int(wanted.size());) {
        // present holds the rows from before the inserts. Everything above i already matches
        // wanted, so a position in wanted is also the row to insert at.
        if (present.contains(wanted[i])) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < int(wanted.size()) && !present.contains(wanted[last + 1]))
            ++last;
        beginInsertRows(parentIndex, i, last);
        // New rows start unloaded; the client is asked for their children when a view wants them.
        for (int k = i; k <= last; ++k) {
            auto child = std::make_unique<Node>();
            child->key = wanted[k];
            child->parent = node;
            children.insert(children.begin() + k, std::move(child));
        }
        renumber(node, i);
        endInsertRows();
        i = last + 1;
    }
}

void LKObjectItemModel::emitChanged(const QSet<ObjectID> &changed)
{
    if (changed.isEmpty())
        return;
    const int lastColumn = columnCount() - 1;
    // Runs after the rows have settled, so the indexes name the new places. Unread rows are passed
    // over, as they have shown no old value.
    forEachLoaded(m_root.get(), [&](Node *node) {
        for (const std::unique_ptr<Node> &child : node->children) {
            if (child && child->key.isObject() && changed.contains(child->key.id)) {
                const QModelIndex first = indexOfNode(child.get());
                emit dataChanged(first, first.siblingAtColumn(lastColumn));
            }
        }
    });
}

void LKObjectItemModel::clientInsertedRows(const QModelIndex &parent, int first, const QList<RowKey> &keys)
{
    Node *node = nodeOf(parent);
    if (!node->loaded || keys.isEmpty())
        return;
    // Row numbers of a windowed parent are also positions in the client's source, so a wrong one
    // is refused rather than adjusted. In a parent read whole it is clamped: an insert at 12 in a
    // list of 10 goes to 10, and a later refresh corrects the order.
    if (node->windowed) {
        if (!acceptsRange(node, first, int(keys.size()), true, "inserted"))
            return;
    }
    first = std::clamp(first, 0, int(node->children.size()));
    beginInsertRows(parent, first, first + int(keys.size()) - 1);
    for (int k = 0; k < int(keys.size()); ++k) {
        auto child = std::make_unique<Node>();
        child->key = keys[k];
        child->parent = node;
        node->children.insert(node->children.begin() + first + k, std::move(child));
    }
    renumber(node, first);
    endInsertRows();
}

void LKObjectItemModel::clientInsertedRows(const QModelIndex &parent, int first, int count)
{
    Node *node = rangeTarget(parent, first, count, true, "inserted");
    if (!node)
        return;
    // Only a windowed parent may hold null slots. The comparison in refresh() uses each child's
    // key without a null test.
    if (!node->windowed) {
        systemLog(QStringLiteral("Refused unread rows for a list that is read whole."));
        return;
    }
    beginInsertRows(parent, first, first + count - 1);
    std::vector<std::unique_ptr<Node>> unread(static_cast<size_t>(count));
    // The slots are owning pointers and cannot be copied, so a vector of empty ones is moved in
    // with a single insert.
    node->children.insert(node->children.begin() + first, std::make_move_iterator(unread.begin()),
                          std::make_move_iterator(unread.end()));
    renumber(node, first);
    endInsertRows();
}

void LKObjectItemModel::clientRemovedRows(const QModelIndex &parent, int first, int count)
{
    Node *node = rangeTarget(parent, first, count, false, "removed");
    if (!node)
        return;
    beginRemoveRows(parent, first, first + count - 1);
    // Erasing the nodes also frees their loaded children, so it has to happen between the begin
    // and end calls.
    node->children.erase(node->children.begin() + first, node->children.begin() + first + count);
    renumber(node, first);
    endRemoveRows();
}

void LKObjectItemModel::clientChangedRows(const QModelIndex &parent, int first, int count)
{
    Node *node = rangeTarget(parent, first, count, false, "changed");
    if (!node)
        return;
    // Runs of read rows; an unread row has nothing on screen to update.
    for (int row = first; row < first + count;) {
        if (!node->children[size_t(row)]) {
            ++row;
            continue;
        }
        // For a report of rows 4 to 9 with row 6 unread, two signals go out: 4 to 5 and 7 to 9.
        int last = row;
        while (last + 1 < first + count && node->children[size_t(last + 1)])
            ++last;
        emit dataChanged(indexOfNode(node->children[size_t(row)].get()),
                         indexOfNode(node->children[size_t(last)].get()).siblingAtColumn(columnCount() - 1));
        row = last + 1;
    }
}

void LKObjectItemModel::clientChangedRow(const RowKey &key)
{
    // Does not stop at the first match, because the same key may be listed under several parents.
    forEachLoaded(m_root.get(), [&](Node *node) {
        for (const std::unique_ptr<Node> &child : node->children) {
            if (child && child->key == key) {
                const QModelIndex first = indexOfNode(child.get());
                emit dataChanged(first, first.siblingAtColumn(columnCount() - 1));
            }
        }
    });
}

RowKey LKObjectItemModel::keyAt(const QModelIndex &index) const
{
    // For a row of a windowed parent this may read its window. An invalid index gives an empty
    // key, not the root's.
    return index.isValid() ? nodeOf(index)->key : RowKey();
}

QModelIndex LKObjectItemModel::indexOf(const RowKey &key) const
{
    QModelIndex found;
    forEachLoaded(m_root.get(), [&](Node *node) {
        // The walk cannot be broken off, so once a row is found the remaining calls return at
        // once. Only rows already read are searched: an unread row gives an invalid index even if
        // the client has its key.
        if (found.isValid())
            return;
        for (const std::unique_ptr<Node> &child : node->children) {
            if (child && child->key == key) {
                found = indexOfNode(child.get());
                return;
            }
        }
    });
    return found;
}

LKObjectItemModel::Node *LKObjectItemModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the root, as Qt's models have it.
    if (!index.isValid())
        return m_root.get();
    auto *node = static_cast<Node *>(index.internalPointer());
    // A row of a windowed parent is known by its parent and row: read now.
    if (node->isMark)
        return childAt(node->parent, index.row());
    return node;
}

QModelIndex LKObjectItemModel::indexOfNode(const Node *node) const
{
    if (!node || node == m_root.get())
        return {};
    // The rows of a windowed parent all carry its mark, read or not, so
    // that an index stays the same index when its row is read.
    if (node->parent && node->parent->windowed)
        return createIndex(node->row, 0, node->parent->mark.get());
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

QModelIndex LKObjectItemModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column 0 has children, the usual rule for Qt's tree models.
    if (column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    Node *node = nodeOf(parent);
    // The first question about a parent loads it. With a windowed parent that costs a count, and
    // making indexes for its rows reads none of them.
    ensureLoaded(node);
    if (row < 0 || row >= int(node->children.size()))
        return {};
    if (node->windowed)
        return createIndex(row, column, node->mark.get()); // nothing read for it yet
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex LKObjectItemModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // A mark's parent is the windowed parent itself, as a row's is.
    return indexOfNode(static_cast<Node *>(child.internalPointer())->parent);
}

int LKObjectItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    Node *node = nodeOf(parent);
    ensureLoaded(node);
    return int(node->children.size());
}

int LKObjectItemModel::columnCount(const QModelIndex &) const
{
    return m_client.columnCount();
}

bool LKObjectItemModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.isValid() && static_cast<Node *>(parent.internalPointer())->isMark &&
        !static_cast<Node *>(parent.internalPointer())->parent->children[size_t(parent.row())] &&
        !m_client.mayHaveChildren(RowKey()))
        return false; // an unread row of a list: nothing to read for it
    // Has to count, so asking this loads the parent's children, or their number if it is windowed.
    return rowCount(parent) > 0;
}

QVariant LKObjectItemModel::data(const QModelIndex &index, int role) const
{
    // During suspension the rows stay in place and only their data is blank, so views keep their
    // indexes across the reset.
    if (!index.isValid() || !m_context || m_suspended)
        return {};
    // This is where a windowed row that a view draws gets read: nodeOf() fetches its whole window,
    // and the neighbours in it are then ready.
    return m_client.data(*m_context, nodeOf(index)->key, index.column(), role);
}

Qt::ItemFlags LKObjectItemModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A view's layout asks every row's flags (a tree's for every row it
    // lays out): an unread row of a windowed parent answers for an empty
    // key rather than read its window.
    auto *node = static_cast<Node *>(index.internalPointer());
    if (node->isMark) {
        Node *row = node->parent->children[size_t(index.row())].get();
        const RowKey key = row ? row->key : RowKey();
        Qt::ItemFlags flags = m_client.flags(key);
        // Spares a tree's layout asking every row for children.
        if (!m_client.mayHaveChildren(key))
            flags |= Qt::ItemNeverHasChildren;
        return flags;
    }
    return m_client.flags(node->key);
}

} // namespace lk
