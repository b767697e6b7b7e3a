#pragma once

// One item model over the object store, list or tree, for every list of
// library objects (the case tree, the note list, the slide stack).
//
//     class CaseTree : public LKObjectItemModel::Client {
//         QList<RowKey> childKeys(ManagedObjectContext &c, const RowKey *parent) override;
//         QVariant data(ManagedObjectContext &c, const RowKey &row, int column, int role) override;
//     };
//     LKObjectItemModel model(caseTree, context, environment);
//     treeView->setModel(&model);   // changes arrive as row inserts and moves
//
// Rows have stable keys: an ObjectID, or a key of the client's own for rows
// that are no object (a group heading). The client answers a parent's
// ordered child keys and a row's data; the model keeps keys, never a
// ManagedObject pointer, and the client resolves a key when it is asked.
//
// Changes: the model follows the context's ObjectsDidChangeNotification and
// re-reads, once per burst (at the end of the scheduler's pass), the parents
// whose children it has read. The difference reaches the views as row
// removes, moves (within a parent and across parents) and inserts by index,
// then dataChanged for listed rows the change names, never as a model
// reset, so views keep their selection, expansion and scroll position. A
// change that names no listed object and moves nothing emits nothing. A
// client that knows the indexes of a change says so directly
// (clientInsertedRows ...) and the model does not read for it.
//
// Reset and reload: contextWillReset() notes each key's URI form and stops
// reading (the objects and maybe the stores are going); contextDidReset()
// reads again with the same ids; after a reload onto new stores (and
// setContext() when the context is new too), storesDidReload() carries
// every key over by its URI form and drops the rows whose object no longer
// resolves.
// followLibrary() does this for a library's notifications.
//
// Keys under one parent are unique; a key that appears once before and once
// after a change under different parents is moved with its subtree.
//
// Windowed parents (long lists: a case of 100,000 notes): when the client
// answers childCount() for a parent (0 or more; the default -1 keeps the
// whole-list childKeys for short lists), the model takes only the count
// and reads keys through the ranged childKeys(parent, first, count), one
// window of WindowRows around a row whose data, flags, key or children
// are asked for. index() reads nothing: every row of a windowed parent is
// known by that parent and its row, so views may take the indexes of all
// rows (as list views do) for free. An unread row has no node, no key and
// no URI; the first screen of a list costs the count and that screen's
// windows. A windowed parent is never re-read as a
// whole: the context's changes refresh the data of its read rows only, and
// its rows come and go through the client's ranged calls
// (clientInsertedRows with keys or with a count of unread rows,
// clientRemovedRows, clientChangedRows), never a reset. A client answer or
// report that reaches past the count (more keys than asked, a range
// outside the rows) is refused and logged, and the rows stay as they
// were; a window answered short leaves rows with an empty key.
// The rows of a windowed parent share their flags: for an unread row the
// client's flags() and mayHaveChildren() are asked with an empty key, as
// views lay out every row by its flags (and trees by whether it may have
// children: Qt::ItemNeverHasChildren is added where it may not).
// Keys under a windowed parent are not checked for uniqueness (that would
// need every row); indexOf() finds read rows only.
//
// Threads: main thread only.

#include "foundation/NotificationCenter.h"
#include "objectstore/ObjectID.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace lk {

class Environment;
class LKLibrary;
class ManagedObjectContext;

// The key of one row.
struct RowKey
{
    ObjectID id;
    QString clientKey;

    static RowKey object(const ObjectID &id) { return RowKey{id, {}}; }
    static RowKey client(const QString &key) { return RowKey{{}, key}; }
    bool isObject() const { return !id.isNull(); }

    friend bool operator==(const RowKey &a, const RowKey &b)
    {
        return a.id == b.id && a.clientKey == b.clientKey;
    }
    friend bool operator!=(const RowKey &a, const RowKey &b) { return !(a == b); }
    friend size_t qHash(const RowKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.id, key.clientKey);
    }
};

class LKObjectItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // The ordered child keys of `parent` (null: the top level).
        virtual QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent) = 0;
        virtual QVariant data(ManagedObjectContext &context, const RowKey &row, int column, int role) = 0;
        // A windowed parent's number of rows; -1 (the default): not
        // windowed, read whole with childKeys(context, parent).
        virtual int childCount(ManagedObjectContext &, const RowKey *) { return -1; }
        // Rows first .. first + count - 1 of a windowed parent, in order.
        virtual QList<RowKey> childKeys(ManagedObjectContext &, const RowKey *, int, int) { return {}; }
        // Whether a row may have children; lists answer no.
        virtual bool mayHaveChildren(const RowKey &) const { return false; }
        virtual int columnCount() const { return 1; }
        virtual Qt::ItemFlags flags(const RowKey &) const { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }
    };

    LKObjectItemModel(Client &client, ManagedObjectContext *context, Environment &environment,
                      QObject *parent = nullptr);
    ~LKObjectItemModel() override;

    ManagedObjectContext *context() const { return m_context; }
    // Another context (null: none); the rows are read again from it.
    void setContext(ManagedObjectContext *context);

    RowKey keyAt(const QModelIndex &index) const;
    // The first row with that key, in tree order; invalid when unlisted.
    QModelIndex indexOf(const RowKey &key) const;

    // Re-reads every parent read so far, now.
    void refresh();

    void contextWillReset();
    void contextDidReset();
    void storesDidReload();
    // Follows the library's reset and load notifications (one library for
    // the model's life).
    void followLibrary(LKLibrary *library);

    static constexpr int WindowRows = 64;

    // Changes whose indexes the client knows.
    void clientInsertedRows(const QModelIndex &parent, int first, const QList<RowKey> &keys);
    // Rows not read yet (a windowed parent): read when a view asks.
    void clientInsertedRows(const QModelIndex &parent, int first, int count);
    void clientRemovedRows(const QModelIndex &parent, int first, int count);
    void clientChangedRow(const RowKey &key);
    // dataChanged for the read rows of the range.
    void clientChangedRows(const QModelIndex &parent, int first, int count);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Node
    {
        RowKey key;
        QString uri; // the key's URI form, kept across a reload
        Node *parent = nullptr;
        int row = 0;
        bool loaded = false;
        bool windowed = false; // rows read a window at a time; unread ones are null
        std::vector<std::unique_ptr<Node>> children;
        // Of a windowed parent: the internal pointer of all its rows' indexes
        // (a row is known by parent and row, read or not).
        std::unique_ptr<Node> mark;
        bool isMark = false;
    };

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node) const;
    void ensureLoaded(Node *node) const;
    Node *childAt(Node *node, int row) const;
    void readWindow(Node *node, int row) const;
    bool acceptsRange(Node *node, int first, int count, bool insertion, const char *what) const;
    // The read parent a ranged report is for, when the range fits it.
    Node *rangeTarget(const QModelIndex &parent, int first, int count, bool insertion,
                      const char *what) const;
    QList<RowKey> readChildren(Node *node) const;
    void renumber(Node *node, int from = 0) const;
    void observe();
    void stopObserving();
    void objectsDidChange(const Notification &notification);
    void scheduleRefresh();
    void reconcile(Node *node, const QList<RowKey> &wanted);
    void moveAcross(const QHash<Node *, QList<RowKey>> &wanted);
    void forEachLoaded(Node *node, const std::function<void(Node *)> &fn) const;
    void emitChanged(const QSet<ObjectID> &changed);

    Client &m_client;
    ManagedObjectContext *m_context = nullptr;
    Environment &m_environment;
    std::unique_ptr<Node> m_root;
    bool m_suspended = false;
    QSet<ObjectID> m_pendingUpdated;
    LKLibrary *m_library = nullptr;
    ObserverToken m_contextObserver;
};

} // namespace lk
