/*
 * Builds the rows of the source list and keeps the case model in step with them. A node reaches
 * its case through representedCase, which fetches it when only the ID is held and puts off its
 * timed release; icon and title go that way too. Containers write to the model when insertChild or
 * removeChild is called, while a collection's first build in ensureChildren only reads it.
 * Containers must be owned by a shared_ptr before children are added, because parent links come
 * from shared_from_this.
 */
#include "mainwindow/sourcelist/LKCasesSourceListNode.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

namespace {

const QString ReleaseKey = QStringLiteral("LKCasesSourceListNode.release");

// Counts up for the life of the process (n1, n2, n3), so a key is not handed out again when its
// node dies. Groups draw one as well before their constructor replaces it.
QString nextSerialKey()
{
    static quint64 serial = 0;
    return QStringLiteral("n%1").arg(++serial);
}

} // namespace

LKCasesSourceListNode::LKCasesSourceListNode(Kind kind, ManagedObject *object,
                                             LKCasesSourceListNodeCache *cache)
    : m_kind(kind), m_rowKey(nextSerialKey()), m_cache(cache)
{
    // Groups and devices come without an object. Their context and scheduler stay null, so
    // representedCase answers null and no release is ever scheduled.
    if (!object)
        return;
    m_context = object->managedObjectContext();
    if (m_context)
        m_scheduler = &m_context->environment().scheduler();
    if (object->objectID().isTemporary() || !m_context) {
        m_object = object; // not saved yet: only the object can find itself
        m_case = dynamic_cast<LKCase *>(object);
    } else
        m_objectID = object->objectID();
}

LKCasesSourceListNode::~LKCasesSourceListNode()
{
    // The scheduler is held by plain pointer, so it must still exist when a node with a pending
    // release is destroyed.
    if (m_releasePending && m_scheduler)
        m_scheduler->cancelPreviousRequests(this, ReleaseKey);
}

// The casts decide the kind. A null case fails all three and gives null as well.
LKCasesSourceListNodePtr LKCasesSourceListNode::makeForCase(LKCase *aCase, LKCasesSourceListNodeCache *cache)
{
    if (dynamic_cast<LKSmartCase *>(aCase))
        return std::make_shared<LKCasesSourceListCaseNode>(Kind::Smart, aCase, cache);
    if (dynamic_cast<LKManualCase *>(aCase))
        return std::make_shared<LKCasesSourceListCaseNode>(Kind::Manual, aCase, cache);
    if (dynamic_cast<LKCollectionCase *>(aCase))
        return std::make_shared<LKCasesSourceListCollectionCaseNode>(aCase, cache);
    return nullptr;
}

ObjectID LKCasesSourceListNode::representedObjectID() const
{
    return m_object ? m_object->objectID() : m_objectID;
}

// Takes the held object or fetches it by ID, then turns down one that has left its context or been
// deleted. A refusal changes no field and schedules nothing, so the next call simply tries again.
LKCase *LKCasesSourceListNode::representedCase()
{
    ManagedObject *object = m_object;
    if (!object && !m_objectID.isNull() && m_context)
        object = m_context->existingObjectWithID(m_objectID);
    if (!object || !object->managedObjectContext() || object->isDeleted())
        return nullptr;
    // Reached only after a fetch: the cast is done once and kept beside the object for later
    // calls.
    if (object != m_object) {
        m_object = object;
        m_case = dynamic_cast<LKCase *>(object);
    }
    scheduleRelease();
    return m_case;
}

void LKCasesSourceListNode::scheduleRelease()
{
    if (!m_scheduler)
        return;
    // One pending timer per node: a use inside the period only moves the
    // deadline, which the timer checks when it fires.
    m_lastUse = m_scheduler->clock().seconds();
    if (m_releasePending)
        return;
    m_releasePending = true;
    // Weak, so that a waiting timer does not keep a dropped node alive. Once locked, self holds
    // the node while the callback works through the captured this.
    std::weak_ptr<LKCasesSourceListNode> weak = weak_from_this();
    std::function<void()> fire;
    fire = [weak, this]() {
        auto self = weak.lock();
        if (!self)
            return;
        m_releasePending = false;
        // With uses at 0 s and 4 s, the timer set at 0 fires at 10 and finds 4 + 10 - 10 = 4 s
        // remaining, so it schedules again for those 4 s. The small tolerance below keeps rounding
        // from causing a pointless extra wait.
        const double remaining = m_lastUse + HoldInterval - m_scheduler->clock().seconds();
        if (remaining > 1e-6) {
            m_releasePending = true;
            std::weak_ptr<LKCasesSourceListNode> again = weak;
            m_scheduler->schedule(
                remaining,
                [again, this] {
                    if (auto node = again.lock()) {
                        m_releasePending = false;
                        convertToWeakReference();
                    }
                },
                FireMode::Default, this, ReleaseKey);
            return;
        }
        convertToWeakReference();
    };
    m_scheduler->schedule(HoldInterval, std::move(fire), FireMode::Default, this, ReleaseKey);
}

// An object with a temporary ID or no context could not be fetched back, so it stays held. The ID
// and context are read from the object before the pointer is cleared, as they are all that is left
// to find it by.
void LKCasesSourceListNode::convertToWeakReference()
{
    if (!m_object || dynamic_cast<LKSmartCase *>(m_object) || !m_object->managedObjectContext() ||
        m_object->isDeleted() || m_object->objectID().isTemporary())
        return;
    m_objectID = m_object->objectID();
    m_context = m_object->managedObjectContext();
    m_object = nullptr;
    m_case = nullptr;
}

QImage LKCasesSourceListNode::icon()
{
    LKCase *aCase = representedCase();
    return aCase ? aCase->icon() : QImage();
}

QString LKCasesSourceListNode::title()
{
    LKCase *aCase = representedCase();
    return aCase ? aCase->title() : QString();
}

bool LKCasesSourceListNode::descendsFromContainerNode(const LKCasesSourceListNode *node) const
{
    if (!node)
        return false;
    for (const LKCasesSourceListNode *up = this; up; up = up->parent()) {
        if (up == node)
            return true;
    }
    return false;
}

// Goes through children(), so collections not yet built are built on the way down. With B and C
// below this node and D inside B, the answer is B, D, C.
QList<LKCasesSourceListNodePtr> LKCasesSourceListNode::allDescendents()
{
    QList<LKCasesSourceListNodePtr> all;
    for (const LKCasesSourceListNodePtr &child : children()) {
        all.append(child);
        all.append(child->allDescendents());
    }
    return all;
}

LKCasesSourceListContainerNode *LKCasesSourceListNode::parent() const
{
    // The parent is alive while anyone holds it; the tree's groups are held
    // by the source list.
    return m_parent.lock().get();
}

// --- Containers ---------------------------------------------------------------

QList<LKCasesSourceListNodePtr> LKCasesSourceListContainerNode::children()
{
    ensureChildren();
    return m_children;
}

void LKCasesSourceListContainerNode::insertChild(const LKCasesSourceListNodePtr &child, qsizetype index,
                                                 bool reindexHere)
{
    if (!child)
        return;
    // Must come before the insertion: a later first build would clear the list and lose the new
    // child.
    ensureChildren();
    auto self = std::static_pointer_cast<LKCasesSourceListContainerNode>(shared_from_this());
    // A placeholder holds the place while the child leaves its old parent,
    // which may be this container.
    index = std::clamp<qsizetype>(index, 0, m_children.size());
    // Moving A to index 2 in [A, B, C] gives [A, B, null, C]. Taking A out leaves [B, null, C] and
    // lowers the index to 1, so the result is [B, A, C].
    m_children.insert(index, nullptr);
    std::shared_ptr<LKCasesSourceListContainerNode> oldParent = child->parentPtr();
    child->setParent(nullptr);
    if (oldParent) {
        // The old list is edited directly. Going through removeChild would set the case's
        // collection to null in between, an extra change to the model.
        const qsizetype at = oldParent->m_children.indexOf(child);
        if (at >= 0) {
            oldParent->m_children.removeAt(at);
            if (oldParent.get() == this && at < index)
                --index; // the placeholder moved up with the rest
        }
    }
    m_children[index] = child;
    child->setParent(self);

    if (child->kind() != Kind::Device && child->kind() != Kind::Group) {
        if (LKCase *aCase = child->representedCase()) {
            // Under a group the target is null, which takes the case out of any collection it was
            // in.
            LKCollectionCase *target =
                kind() == Kind::Collection ? dynamic_cast<LKCollectionCase *>(representedCase()) : nullptr;
            if (aCase->collection() != target)
                aCase->setCollection(target);
        }
    }
    if (reindexHere)
        reindex();
    // The old parent is renumbered; when that is this container and the
    // caller renumbers it at the end (a rebuild appending many), once is
    // enough.
    if (oldParent && oldParent.get() != this)
        oldParent->reindex();
}

void LKCasesSourceListContainerNode::addChild(const LKCasesSourceListNodePtr &child, bool reindexHere)
{
    // Needed although insertChild builds too: the size is read before that call, and an unbuilt
    // collection would report 0 and put the child first.
    ensureChildren();
    insertChild(child, m_children.size(), reindexHere);
}

// The child must belong to this container, with the children already built: its collection and
// parent are cleared before the list is searched, and nothing is built here.
void LKCasesSourceListContainerNode::removeChild(const LKCasesSourceListNodePtr &child, bool reindexHere)
{
    if (!child)
        return;
    if (child->kind() != Kind::Device && child->kind() != Kind::Group) {
        if (LKCase *aCase = child->representedCase(); aCase && aCase->collection())
            aCase->setCollection(nullptr);
    }
    child->setParent(nullptr);
    m_children.removeOne(child);
    if (reindexHere)
        reindex();
}

void LKCasesSourceListContainerNode::reindex()
{
    int counter = 0;
    for (const LKCasesSourceListNodePtr &child : std::as_const(m_children)) {
        if (!child || child->kind() == Kind::Device || child->kind() == Kind::Group)
            continue;
        LKCase *aCase = child->representedCase();
        // A child without a case uses up no number: case, deleted case, case are numbered 0 and 1,
        // with no gap.
        if (!aCase)
            continue;
        if (aCase->orderIndex() != counter)
            aCase->setOrderIndex(counter);
        ++counter;
    }
}

void LKCasesSourceListContainerNode::dropChildren()
{
    for (const LKCasesSourceListNodePtr &child : std::as_const(m_children)) {
        // A node reused through the cache may already hang under another container, and that newer
        // link must survive. The cases' collection and order are not touched here.
        if (child && child->parent() == this)
            child->setParent(nullptr);
    }
    m_children.clear();
}

void LKCasesSourceListGroupNode::refresh()
{
    // Groups have no ensureChildren of their own, so the group stays empty until children are
    // added again.
    dropChildren();
}

void LKCasesSourceListCollectionCaseNode::refresh()
{
    m_built = false;
    dropChildren();
}

LKCasesSourceListGroupNode::LKCasesSourceListGroupNode(const QString &title, int groupIndex,
                                                       LKCasesSourceListNodeCache *cache)
    : LKCasesSourceListContainerNode(Kind::Group, nullptr, cache), m_title(title), m_groupIndex(groupIndex)
{
    // Replaces the serial key. Groups shown together need different indexes, or their rows would
    // share a key.
    setRowKey(QStringLiteral("group:%1").arg(groupIndex));
}

std::shared_ptr<LKCasesSourceListGroupNode>
LKCasesSourceListGroupNode::make(const QString &title, int groupIndex, LKCasesSourceListNodeCache *cache)
{
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<LKCasesSourceListGroupNode>(
        new LKCasesSourceListGroupNode(title, groupIndex, cache));
}

LKCasesSourceListCollectionCaseNode::LKCasesSourceListCollectionCaseNode(LKCase *aCase,
                                                                         LKCasesSourceListNodeCache *cache)
    : LKCasesSourceListContainerNode(Kind::Collection, aCase, cache)
{
}

// Fills the list and sets the parents directly. addChild would call back into this method before
// m_built is set, without end.
void LKCasesSourceListCollectionCaseNode::ensureChildren()
{
    if (m_built)
        return;
    auto *collection = dynamic_cast<LKCollectionCase *>(representedCase());
    // m_built stays false, so the next call asks for the case again.
    if (!collection)
        return; // deleted: nothing, and nothing kept
    auto self = std::static_pointer_cast<LKCasesSourceListContainerNode>(shared_from_this());
    m_children.clear();
    // Without a cache the collection counts as built and empty; after setting one, refresh() is
    // needed to get the children.
    if (LKCasesSourceListNodeCache *cache = casesSourceListNodeCache()) {
        for (LKCase *child : collection->orderedCases()) {
            if (LKCasesSourceListNodePtr node = cache->makeCasesSourceListNodeForCase(child)) {
                m_children.append(node);
                node->setParent(self);
            }
        }
    }
    m_built = true;
}

LKCasesSourceListCaseNode::LKCasesSourceListCaseNode(Kind kind, LKCase *aCase,
                                                     LKCasesSourceListNodeCache *cache)
    : LKCasesSourceListNode(kind, aCase, cache)
{
}

LKCasesSourceListDeviceNode::LKCasesSourceListDeviceNode(const LKNetService &service)
    : LKCasesSourceListNode(Kind::Device, nullptr, nullptr), m_service(service)
{
}

QImage LKCasesSourceListDeviceNode::icon()
{
    // A device has no case to ask for an icon, so a fixed application image serves.
    return LKCase::applicationImageNamed(QStringLiteral("SLDevice.png"));
}

} // namespace lk
