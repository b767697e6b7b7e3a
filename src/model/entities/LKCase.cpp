/*
 * Implements what cases have in common: time stamps, note counts, icons, their place in the tree,
 * and the fetches that find them. Static functions on LKCase look up the class object of the
 * abstract entity and forward to LKCaseClass, whose fetches nearly all go through fetchCases;
 * without a class object they return null or an empty list. Whole-tree queries fetch the root
 * cases in order and append each root's ordered descendants. Counts are cached per case by
 * setCachedCounts and stay until clearCounts drops them.
 */
#include "model/entities/LKCase.h"

#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/SavingExtensions.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QSet>

#include <algorithm>

namespace lk {

void LKCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKCase, LKCaseClass>(EntityName, {}, {PathOfOrderIndexesKey});
}

const LKCaseClass *LKCase::caseClass(const QString &entityName, ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    // The cast yields null when the entity's class object is not one for cases, so callers have to
    // test the result.
    return dynamic_cast<const LKCaseClass *>(
        LKManagedObjectClass::forEntity(context->model().entityNamed(entityName)));
}

// --- Lifecycle -----------------------------------------------------------------

void LKCase::awakeFromInsert()
{
    generated::LKCase::awakeFromInsert();
    // The clock is read once, so a new case starts with two identical dates.
    const QDateTime now = environment().clock().now();
    setCreationDate(now);
    setLastModifiedDate(now);
}

void LKCase::willSave()
{
    generated::LKCase::willSave();
    // Unchanged and deleted objects are left alone; a stamp would turn an unchanged case into a
    // changed one.
    if (!hasChanges() || isDeleted())
        return;
    // Comparing first keeps the further willSave that the stamp causes from
    // writing again; all objects of one save carry its one date.
    const QDateTime date = SavingExtensions::dateOfCurrentSave(managedObjectContext());
    if (date.isValid() && lastModifiedDate() != date)
        setLastModifiedDate(date);
}

// --- Notes and counts ----------------------------------------------------------

QList<LKNote *> LKCase::orderedNotes() const
{
    QList<LKNote *> result = notes();
    // The sort is stable, so notes with the same creation date keep the order in which notes()
    // gave them.
    std::stable_sort(result.begin(), result.end(),
                     [](const LKNote *a, const LKNote *b) { return a->creationDate() < b->creationDate(); });
    return result;
}

bool LKCase::noteIsDueForStudy(const LKNote *note)
{
    if (!note)
        return false;
    const QList<LKFacetPermutation *> pairs = note->facetPermutations();
    // One due pair is enough to make the note due, and a pair without progress does not count. A
    // note with no pairs is therefore not due.
    return std::any_of(pairs.cbegin(), pairs.cend(), [](const LKFacetPermutation *pair) {
        const LKScheduleProgress *progress = pair->scheduleProgress();
        return progress && progress->isDueForStudy();
    });
}

// Counts afresh on each call and neither reads nor fills the cache.
quint64 LKCase::countOfNotesDueForStudy() const
{
    const QList<LKNote *> all = notes();
    return quint64(std::count_if(all.cbegin(), all.cend(), &LKCase::noteIsDueForStudy));
}

QList<LKCase *> LKCase::descendentCases() const
{
    // The case itself belongs to the result, so code that joins the descendants of several roots
    // gets the roots too. The cast is needed because the list holds non-const pointers.
    return {const_cast<LKCase *>(this)};
}

QList<LKCase *> LKCase::orderedDescendentCases() const
{
    return {const_cast<LKCase *>(this)};
}

std::optional<std::pair<quint64, quint64>> LKCase::knownCounts() const
{
    // The two counts are handed out together or not at all; having one of them is treated as
    // knowing neither.
    if (!m_cachedNoteCount || !m_cachedDueNoteCount)
        return std::nullopt;
    return std::make_pair(*m_cachedNoteCount, *m_cachedDueNoteCount);
}

void LKCase::setCachedCounts(quint64 notes, quint64 dueNotes)
{
    m_cachedNoteCount = notes;
    m_cachedDueNoteCount = dueNotes;
}

void LKCase::clearCounts()
{
    // The epoch rises on each clear, even when nothing was cached, so comparing an earlier value
    // with the current one shows whether a clear came in between.
    ++m_countsEpoch;
    m_cachedNoteCount.reset();
    m_cachedDueNoteCount.reset();
}

void LKCase::refresh()
{
    clearCounts();
}

// --- Icon ------------------------------------------------------------------------

QImage LKCase::applicationImageNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    return QImage(QStringLiteral(":/images/") + name);
}

QImage LKCase::icon() const
{
    if (!m_icon.isNull())
        return m_icon;
    // Without an icon of its own, the case takes one named after its entity: "LKSmartCase" loses
    // two letters and gives "SLSmartCase.png".
    return applicationImageNamed(QStringLiteral("SL%1.png").arg(entity()->name().mid(2)));
}

// --- Tree ----------------------------------------------------------------------------

QList<LKCase *> LKCase::ancestorCases() const
{
    QList<LKCase *> result;
    // The case itself is in the set from the start, so a loop that leads back to it ends the walk
    // too. The result runs from the nearest collection to the outermost.
    QSet<const LKCase *> seen{this};
    for (LKCollectionCase *c = collection(); c && !seen.contains(c); c = c->collection()) {
        // The guard only protects against a damaged store; addCase keeps
        // the tree free of cycles.
        seen.insert(c);
        result.append(c);
    }
    return result;
}

const QString LKCase::PathOfOrderIndexesKey = QStringLiteral("pathOfOrderIndexes");

QVariant LKCase::valueForKey(const QString &key) const
{
    // Sorting notes by their primary case's place in the tree goes through
    // key paths, so the path is a readable key.
    if (key == PathOfOrderIndexesKey)
        return pathOfOrderIndexes();
    return generated::LKCase::valueForKey(key);
}

QString LKCase::pathOfOrderIndexes() const
{
    // Builds a text whose string order is the tree order. The ancestors are walked backwards so
    // that the outermost index comes first: index 3 inside a root collection with index 12 gives
    // "00012 00003". A collection's path is a prefix of its members' paths and so sorts before
    // them.
    QString path;
    const QList<LKCase *> ancestors = ancestorCases();
    // Zero padding makes text compare like numbers, "00002" before "00010", where "10" would
    // precede "2". This holds for indexes from 0 to 99999; longer ones get more digits and break
    // the order.
    for (auto it = ancestors.crbegin(); it != ancestors.crend(); ++it)
        path += QString::asprintf("%5.5ld ", long((*it)->orderIndex()));
    path += QString::asprintf("%5.5ld", long(orderIndex()));
    return path;
}

void LKCase::changeCollection(LKCollectionCase *newCollection)
{
    // The old collection has to be read before setCollection replaces it, and is reindexed after
    // the case has moved. The new collection is not reindexed here.
    LKCollectionCase *previous = collection();
    setCollection(newCollection);
    if (previous)
        previous->reindex();
}

LKManagedObject *LKCase::parentForIndexing() const
{
    // A root case has no collection and gives null; such cases are numbered by
    // reindexParentlessInstancesInManagedObjectContext instead.
    return collection();
}

// --- Class operations on the abstract entity --------------------------------------

namespace {

const LKCaseClass *baseClass(ManagedObjectContext *context)
{
    return LKCase::caseClass(LKCase::EntityName, context);
}

} // namespace

LKCase *LKCase::fetchCaseWithUniqueId(const QString &uniqueId, ManagedObjectContext *context)
{
    const LKCaseClass *cls = baseClass(context);
    return cls ? cls->fetchCaseWithUniqueId(uniqueId, context) : nullptr;
}

QList<LKCase *> LKCase::rootCasesInManagedObjectContext(ManagedObjectContext *context)
{
    const LKCaseClass *cls = baseClass(context);
    return cls ? cls->rootCasesInManagedObjectContext(context) : QList<LKCase *>();
}

QList<LKCase *> LKCase::rootUserCasesInManagedObjectContext(ManagedObjectContext *context)
{
    const LKCaseClass *cls = baseClass(context);
    return cls ? cls->rootUserCasesInManagedObjectContext(context) : QList<LKCase *>();
}

QList<LKCase *> LKCase::allCasesDescendentFromCase(LKCase *aCase, ManagedObjectContext *context)
{
    const LKCaseClass *cls = baseClass(context);
    return cls ? cls->allCasesDescendentFromCase(aCase, context) : QList<LKCase *>();
}

QList<LKCase *> LKCase::allCasesInManagedObjectContext(ManagedObjectContext *context)
{
    const LKCaseClass *cls = baseClass(context);
    return cls ? cls->allCasesInManagedObjectContext(context) : QList<LKCase *>();
}

QList<LKCase *> LKCase::allUserCasesInManagedObjectContext(ManagedObjectContext *context)
{
    const LKCaseClass *cls = baseClass(context);
    return cls ? cls->allUserCasesInManagedObjectContext(context) : QList<LKCase *>();
}

void LKCase::clearCountsOfAllCasesInManagedObjectContext(ManagedObjectContext *context)
{
    if (const LKCaseClass *cls = baseClass(context))
        cls->clearCountsOfAllCasesInManagedObjectContext(context);
}

// Flattens the given cases to their leaves, in order of first appearance. Given a collection
// holding a and b, followed by b again, the result is a, b.
QList<LKCase *> LKCase::uniqueLeafCasesDescendentFromCases(const QList<LKCase *> &cases)
{
    QList<LKCase *> result;
    QSet<LKCase *> seen;
    for (LKCase *given : cases) {
        if (!given)
            continue;
        for (LKCase *c : given->orderedDescendentCases()) {
            if (seen.contains(c))
                continue;
            // Collections are remembered along with leaves, though only cases that cannot contain
            // others reach the result.
            seen.insert(c);
            if (!c->canContainDescendentCases())
                result.append(c);
        }
    }
    return result;
}

QList<LKNote *> LKCase::notesInUniqueLeafCasesDescendentFromCases(const QList<LKCase *> &cases)
{
    QList<LKNote *> result;
    // Leaves are unique but notes are not compared, so a note that two leaves both hold appears
    // twice.
    for (LKCase *leaf : uniqueLeafCasesDescendentFromCases(cases))
        result += leaf->orderedNotes();
    return result;
}

// --- LKCaseClass ---------------------------------------------------------------------

QList<LKCase *> LKCaseClass::fetchCases(const PredicatePtr &predicate, ManagedObjectContext *context,
                                        bool byOrderIndex) const
{
    const EntityDescription *entity = entityInContext(context);
    if (!entity)
        return {};
    FetchRequest request;
    request.entity = entity;
    request.entityName = entity->name();
    request.predicate = predicate;
    // Without the descriptors the request asks for no order, so callers that show or number cases
    // must pass true.
    if (byOrderIndex)
        request.sortDescriptors = LKManagedObject::orderIndexSortDescriptors();
    Error error;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
    QList<LKCase *> result;
    // A failed fetch looks the same as one that found nothing; the error is not passed on.
    if (!error.isNull())
        return result;
    result.reserve(objects.size());
    for (ManagedObject *object : objects)
        if (auto *c = dynamic_cast<LKCase *>(object))
            result.append(c);
    return result;
}

LKCase *LKCaseClass::fetchCaseWithUniqueId(const QString &uniqueId, ManagedObjectContext *context) const
{
    const QList<LKCase *> found =
        fetchCases(Predicate::withFormat(QStringLiteral("uniqueId == %@"), {uniqueId}), context, false);
    // If several cases share the id, the last one fetched is taken, and this fetch asks for no
    // particular order.
    return found.isEmpty() ? nullptr : found.last();
}

void LKCaseClass::configureStandardCase(LKCase *aCase) const
{
    if (!aCase)
        return;
    // Besides limiting what the user may do, the cleared flag keeps a standard case out of
    // rootUserCasesInManagedObjectContext, which selects on userCreated.
    aCase->setUserCreated(false);
    aCase->setUserCanEdit(false);
    aCase->setCanRemove(false);
}

QString LKCaseClass::standardIconNameForUniqueId(const QString &uniqueId) const
{
    // "LKAllNotesSmartCase" on LKSmartCase: drop the two-letter prefix and
    // the class name without its prefix ("SmartCase") from the end.
    const qsizetype suffix = std::max<qsizetype>(className().size() - 2, 0);
    // "LKAllNotesSmartCase" has 19 characters and the suffix 9, which leaves 8: "AllNotes", so
    // "SLAllNotes.png". The lower bound of 0 matters for short ids, as a negative length would
    // make mid() return the whole rest.
    const qsizetype length = std::max<qsizetype>(uniqueId.size() - 2 - suffix, 0);
    return QStringLiteral("SL%1.png").arg(uniqueId.mid(2, length));
}

// Finds the case with this id or creates it, so repeated calls do not add a second one as long as
// the fetch finds the first. The title and the flags are set on creation alone; an existing case
// keeps its own.
LKCase *LKCaseClass::standardCaseWithUniqueId(const QString &uniqueId, const QString &title,
                                              ManagedObjectContext *context) const
{
    const EntityDescription *entity = entityInContext(context);
    if (!entity)
        return nullptr;
    LKCase *aCase = fetchCaseWithUniqueId(uniqueId, context);
    if (!aCase) {
        // An abstract entity cannot have instances, so here an existing case can be found but none
        // created.
        if (entity->isAbstract())
            return nullptr;
        aCase = dynamic_cast<LKCase *>(context->insertNewObject(entity));
        if (!aCase)
            return nullptr;
        aCase->setUniqueId(uniqueId);
        aCase->setTitle(title);
        configureStandardCase(aCase);
    }
    // The icons are set for found cases as well as new ones, both from the same image.
    const QImage image = LKCase::applicationImageNamed(standardIconNameForUniqueId(uniqueId));
    aCase->setIcon(image);
    aCase->setHighlightedIcon(image);
    return aCase;
}

QList<LKCase *> LKCaseClass::rootCasesInManagedObjectContext(ManagedObjectContext *context) const
{
    return fetchCases(Predicate::withFormat(QStringLiteral("collection = NIL")), context, true);
}

QList<LKCase *> LKCaseClass::rootUserCasesInManagedObjectContext(ManagedObjectContext *context) const
{
    return fetchCases(Predicate::withFormat(QStringLiteral("userCreated = YES && collection = NIL")), context,
                      true);
}

QList<LKCase *> LKCaseClass::allCasesDescendentFromCase(LKCase *aCase, ManagedObjectContext *context) const
{
    // The context serves as a precondition only; the descendants come from the case itself.
    if (!aCase || !context)
        return {};
    return aCase->orderedDescendentCases();
}

QList<LKCase *> LKCaseClass::allCasesInManagedObjectContext(ManagedObjectContext *context) const
{
    QList<LKCase *> result;
    // Each root is followed directly by its descendants before the next root begins, so the list
    // reads like the fully expanded tree.
    for (LKCase *root : rootCasesInManagedObjectContext(context))
        result += root->orderedDescendentCases();
    return result;
}

QList<LKCase *> LKCaseClass::allUserCasesInManagedObjectContext(ManagedObjectContext *context) const
{
    QList<LKCase *> result;
    // The user filter applies to the roots alone; descendants are added without looking at their
    // userCreated flag.
    for (LKCase *root : rootUserCasesInManagedObjectContext(context))
        result += root->orderedDescendentCases();
    return result;
}

void LKCaseClass::clearCountsOfAllCasesInManagedObjectContext(ManagedObjectContext *context) const
{
    // The null predicate sets no condition, so cases inside collections are reached as well as
    // roots.
    for (LKCase *c : fetchCases(nullptr, context, false))
        c->clearCounts();
}

void LKCaseClass::reindexParentlessInstancesInManagedObjectContext(ManagedObjectContext *context) const
{
    // This calls the static function of LKCase rather than this object's own method, so the roots
    // come from the abstract entity's class whichever class object is asked, and they share one
    // numbering.
    const QList<LKCase *> roots = LKCase::rootUserCasesInManagedObjectContext(context);
    LKManagedObject::reindexInstances(QList<ManagedObject *>(roots.cbegin(), roots.cend()));
}

} // namespace lk
