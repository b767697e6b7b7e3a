#pragma once

// The items of the source list: one node per row, a group heading, a case
// or a device found for Wi-Fi sync.
//
//     auto stacks = LKCasesSourceListGroupNode::make(tr("STACKS"), cache);
//     stacks->addChild(cache.makeCasesSourceListNodeForCase(someCase));
//     stacks->insertChild(node, 0);   // re-parents the case, renumbers both parents
//
// Container nodes (groups and collection cases) keep their children in
// order and write the tree back into the data model when children come and
// go: the case's "collection" and the siblings' orderIndex, only where the
// value differs.
//
// Holding: a node of a case holds the case object only while it is in use,
// until 10 s after the last use (on the environment's scheduler, so a test
// advances the virtual clock); then it keeps only the permanent ObjectID and
// the context and fetches the case again when next asked. Smart cases,
// objects with a temporary ID and devices stay held. A deleted case reads
// as none (no title, no icon, not draggable).
//
// Ownership: nodes are shared (std::shared_ptr); a container owns its
// children, a child's parent is weak. A collection node makes its children
// on first use through the node cache (not owned), which may hand back
// nodes it kept from an earlier rebuild, so that outline rows keep their
// identity.
//
// Each node has a row key of its own (groups: "group:<index>", stable
// across a library reload; the others a serial number), which the item
// model uses to tell rows apart whatever becomes of the case's ObjectID.
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lk {

class LKCase;
class LKCasesSourceListContainerNode;
class LKCasesSourceListNode;
class ManagedObject;
class ManagedObjectContext;
class Scheduler;

using LKCasesSourceListNodePtr = std::shared_ptr<LKCasesSourceListNode>;

// The node factory of the source list.
class LKCasesSourceListNodeCache
{
public:
    virtual ~LKCasesSourceListNodeCache() = default;
    // A node for the case (reused when one is kept); null for an object
    // that is no case of a known kind.
    virtual LKCasesSourceListNodePtr makeCasesSourceListNodeForCase(LKCase *aCase) = 0;
};

// A device advertised on the local network, as the device browser lists it.
struct LKNetService
{
    QString name;
    QString type;
    QString domain;

    friend bool operator==(const LKNetService &a, const LKNetService &b)
    {
        return a.name == b.name && a.type == b.type && a.domain == b.domain;
    }
};

class LKCasesSourceListNode : public std::enable_shared_from_this<LKCasesSourceListNode>
{
public:
    enum class Kind
    {
        Group,
        Collection,
        Manual,
        Smart,
        Device
    };
    // Seconds a node holds its case after the last use.
    static constexpr double HoldInterval = 10.0;

    virtual ~LKCasesSourceListNode();
    LKCasesSourceListNode(const LKCasesSourceListNode &) = delete;
    LKCasesSourceListNode &operator=(const LKCasesSourceListNode &) = delete;

    // A node of the kind that fits the case (smart, manual or collection);
    // null for another object.
    static LKCasesSourceListNodePtr makeForCase(LKCase *aCase, LKCasesSourceListNodeCache *cache);

    Kind kind() const { return m_kind; }
    bool isContainer() const { return m_kind == Kind::Group || m_kind == Kind::Collection; }
    const QString &rowKey() const { return m_rowKey; }

    // The case, fetched again when only its ID is held; null for a deleted
    // case, a failed fetch, a group or a device. Each use holds the case for
    // another 10 s.
    LKCase *representedCase();
    bool holdsObject() const { return m_object != nullptr; }
    // The case's ID as held (the object's own while it is held).
    ObjectID representedObjectID() const;
    ManagedObjectContext *context() const { return m_context; }
    // Lets go of the case in favour of its permanent ID (not for smart
    // cases, temporary IDs, deleted objects or devices).
    void convertToWeakReference();

    virtual QList<LKCasesSourceListNodePtr> children() { return {}; }
    virtual bool isLeaf() const { return true; }
    bool isGroup() const { return m_kind == Kind::Group; }
    virtual QImage icon();
    // The case's title; none for a deleted case.
    virtual QString title();
    // Groups forget their children; collections rebuild theirs when next asked.
    virtual void refresh() {}

    // Whether this node is `node` or lies below it.
    bool descendsFromContainerNode(const LKCasesSourceListNode *node) const;
    // Every node below, in pre-order.
    QList<LKCasesSourceListNodePtr> allDescendents();

    LKCasesSourceListContainerNode *parent() const;
    std::shared_ptr<LKCasesSourceListContainerNode> parentPtr() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<LKCasesSourceListContainerNode> &parent) { m_parent = parent; }
    LKCasesSourceListNodeCache *casesSourceListNodeCache() const { return m_cache; }
    void setCasesSourceListNodeCache(LKCasesSourceListNodeCache *cache) { m_cache = cache; }

protected:
    LKCasesSourceListNode(Kind kind, ManagedObject *object, LKCasesSourceListNodeCache *cache);
    void setRowKey(const QString &key) { m_rowKey = key; }

private:
    void scheduleRelease();

    Kind m_kind;
    QString m_rowKey;
    LKCasesSourceListNodeCache *m_cache = nullptr;
    ManagedObject *m_object = nullptr;
    LKCase *m_case = nullptr; // m_object as a case
    ObjectID m_objectID;
    ManagedObjectContext *m_context = nullptr;
    Scheduler *m_scheduler = nullptr;
    double m_lastUse = 0;
    bool m_releasePending = false;
    std::weak_ptr<LKCasesSourceListContainerNode> m_parent;
};

class LKCasesSourceListContainerNode : public LKCasesSourceListNode
{
public:
    // Inserts the child at the index (clamped), taking it from its old
    // parent first; an index proposed before that removal stays valid when
    // the child moves within this container. Sets the case's "collection"
    // to this node's case (none under a group); renumbers this container
    // when `reindex` and the old parent always.
    void insertChild(const LKCasesSourceListNodePtr &child, qsizetype index, bool reindex = true);
    void addChild(const LKCasesSourceListNodePtr &child, bool reindex = true);
    // Clears the case's "collection" and takes the child out.
    void removeChild(const LKCasesSourceListNodePtr &child, bool reindex = true);
    // orderIndex 0..n-1 over the children that are cases, written only where
    // it differs.
    void reindex();

    QList<LKCasesSourceListNodePtr> children() override;
    bool isLeaf() const override { return false; }
    // The children built so far, without building.
    const QList<LKCasesSourceListNodePtr> &builtChildren() const { return m_children; }

protected:
    using LKCasesSourceListNode::LKCasesSourceListNode;
    virtual void ensureChildren() {}
    // Forgets the children, which no longer count this node as their parent.
    void dropChildren();
    QList<LKCasesSourceListNodePtr> m_children;
};

class LKCasesSourceListGroupNode : public LKCasesSourceListContainerNode
{
public:
    static std::shared_ptr<LKCasesSourceListGroupNode> make(const QString &title, int groupIndex,
                                                            LKCasesSourceListNodeCache *cache);
    QString title() override { return m_title; }
    QImage icon() override { return {}; }
    // The old children no longer count this group as their parent.
    void refresh() override;
    int groupIndex() const { return m_groupIndex; }
    bool isHidden() const { return m_hidden; }
    void setIsHidden(bool hidden) { m_hidden = hidden; }

private:
    LKCasesSourceListGroupNode(const QString &title, int groupIndex, LKCasesSourceListNodeCache *cache);
    QString m_title;
    int m_groupIndex;
    bool m_hidden = false;
};

class LKCasesSourceListCollectionCaseNode : public LKCasesSourceListContainerNode
{
public:
    LKCasesSourceListCollectionCaseNode(LKCase *aCase, LKCasesSourceListNodeCache *cache);
    void refresh() override;
    bool childrenAreBuilt() const { return m_built; }

protected:
    void ensureChildren() override;

private:
    bool m_built = false;
};

class LKCasesSourceListCaseNode : public LKCasesSourceListNode
{
public:
    LKCasesSourceListCaseNode(Kind kind, LKCase *aCase, LKCasesSourceListNodeCache *cache);
};

class LKCasesSourceListDeviceNode : public LKCasesSourceListNode
{
public:
    explicit LKCasesSourceListDeviceNode(const LKNetService &service);
    const LKNetService &service() const { return m_service; }
    QString title() override { return m_service.name; }
    QImage icon() override;

private:
    LKNetService m_service;
};

} // namespace lk
