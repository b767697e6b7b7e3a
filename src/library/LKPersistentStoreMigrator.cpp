/*
 * Copies object graphs from one SQLite store into another, through two contexts over the same
 * model. After beginMigration has opened both stores, roots are copied together with whatever
 * their relationships reach, except along snipped ones. Stitching can then set a snipped
 * relationship between copies that already exist, and endMigration closes the stores. A map from
 * source ID to copy ID ties the steps together: it keeps an object reached by several ways from
 * being copied twice, and it outlives the context resets that come with each save. Snips have to
 * be registered before the copying they are meant to limit.
 */
#include "library/LKPersistentStoreMigrator.h"

#include "foundation/Environment.h"
#include "library/LKLibrary.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/RelationshipDescription.h"

#include <QCoreApplication>

namespace lk {

namespace {

// Objects stitched between two saves.
constexpr int StitchBatch = 100;

using Pending = QList<std::pair<ManagedObject *, ManagedObject *>>;

} // namespace

LKPersistentStoreMigrator::LKPersistentStoreMigrator(std::shared_ptr<const ManagedObjectModel> model,
                                                     QString sourceStorePath, QString destinationStorePath,
                                                     Environment &environment)
    : m_environment(environment), m_model(std::move(model)), m_sourcePath(std::move(sourceStorePath)),
      m_destinationPath(std::move(destinationStorePath))
{
    m_sourceOptions.readOnly = true;
}

LKPersistentStoreMigrator::~LKPersistentStoreMigrator()
{
    // Repeating endMigration after an explicit call does no harm, since it tests each pointer and
    // leaves them all null.
    endMigration();
}

// Throws LKException when either store cannot be opened. Whatever was opened by then stays in the
// members until endMigration or the destructor releases it.
void LKPersistentStoreMigrator::beginMigration()
{
    setupContexts();
    m_migratedIDsBySourceID.clear();
    m_migratedIDsBySourceID.reserve(500);
    m_sourceObjectIDsOfUnsavedCounterparts.clear();
}

void LKPersistentStoreMigrator::setupContexts()
{
    Error error;
    m_destinationCoordinator = std::make_shared<PersistentStoreCoordinator>(m_model);
    {
        std::lock_guard lock(m_destinationCoordinator->mutex());
        m_destinationStore = m_destinationCoordinator->addSqliteStore(m_destinationPath, m_destinationOptions, &error);
    }
    if (!m_destinationStore)
        throw LKException(QStringLiteral("Destination Store was nil: %1").arg(error.toString()));
    m_destinationContext = std::make_unique<ManagedObjectContext>(m_destinationCoordinator, &m_environment);

    // Each store has its own coordinator, but both share m_model. That lets makeCopy and
    // linkRelationships use the attribute and relationship descriptions of a source object
    // directly on its copy.
    m_sourceCoordinator = std::make_shared<PersistentStoreCoordinator>(m_model);
    {
        std::lock_guard lock(m_sourceCoordinator->mutex());
        m_sourceStore = m_sourceCoordinator->addSqliteStore(m_sourcePath, m_sourceOptions, &error);
    }
    if (!m_sourceStore)
        throw LKException(QStringLiteral("Source Store was nil: %1").arg(error.toString()));
    m_sourceContext = std::make_unique<ManagedObjectContext>(m_sourceCoordinator, &m_environment);
}

void LKPersistentStoreMigrator::endMigration()
{
    // Contexts go first and stores after them, because the objects in a context are backed by its
    // store. The snipped relationships are not cleared here, so they still apply if the same
    // migrator begins again.
    if (m_destinationContext)
        m_destinationContext->reset();
    if (m_sourceContext)
        m_sourceContext->reset();
    m_destinationContext.reset();
    m_sourceContext.reset();
    if (m_destinationCoordinator && m_destinationStore)
        m_destinationCoordinator->removePersistentStore(m_destinationStore);
    if (m_sourceCoordinator && m_sourceStore)
        m_sourceCoordinator->removePersistentStore(m_sourceStore);
    m_destinationStore = nullptr;
    m_sourceStore = nullptr;
    m_destinationCoordinator.reset();
    m_sourceCoordinator.reset();
    m_migratedIDsBySourceID.clear();
    m_sourceObjectIDsOfUnsavedCounterparts.clear();
}

// Excludes one side only: the inverse is still followed from the other entity unless it is snipped
// there as well. The entity name must be exactly that of the objects concerned.
void LKPersistentStoreMigrator::snipRelationship(const QString &relationshipName, const QString &entityName)
{
    m_excludedRelationshipsByEntity[entityName].insert(relationshipName);
}

bool LKPersistentStoreMigrator::isSnipped(const QString &entityName, const QString &relationshipName) const
{
    const auto it = m_excludedRelationshipsByEntity.constFind(entityName);
    return it != m_excludedRelationshipsByEntity.constEnd() && it->contains(relationshipName);
}

// Gives null for a source object not copied yet. The registered object is tried first; after a
// save has reset the context, the copy is looked up again by its recorded ID.
ManagedObject *LKPersistentStoreMigrator::copyOf(const ObjectID &sourceID)
{
    const auto it = m_migratedIDsBySourceID.constFind(sourceID);
    if (it == m_migratedIDsBySourceID.constEnd())
        return nullptr;
    if (ManagedObject *registered = m_destinationContext->objectRegisteredForID(*it))
        return registered;
    return m_destinationContext->existingObjectWithID(*it);
}

ManagedObject *LKPersistentStoreMigrator::makeCopy(ManagedObject *source, Pending &toLink)
{
    const EntityDescription *entity = source->entity();
    ManagedObject *copy = m_destinationContext->insertNewObject(entity->name());
    // Recorded before any relationship is followed, so a cycle leading back to this object finds
    // the copy instead of making another. The ID is replaced by the permanent one in
    // saveDestinationContext.
    m_migratedIDsBySourceID.insert(source->objectID(), copy->objectID());
    m_sourceObjectIDsOfUnsavedCounterparts.append(source->objectID());
    for (const AttributeDescription *attribute : entity->attributes())
        copy->setAttributeValue(attribute, source->attributeValue(attribute));
    // Only the attributes are filled in so far; the relationships wait in the list for
    // linkRelationships.
    toLink.append(std::make_pair(source, copy));
    return copy;
}

void LKPersistentStoreMigrator::linkRelationships(ManagedObject *source, ManagedObject *copy, Pending &toLink)
{
    const QString entityName = source->entity()->name();
    // Making a copy also appends it to toLink, which is how the walk spreads from one object to
    // its neighbours.
    auto copyOrMake = [&](ManagedObject *related) {
        ManagedObject *existing = copyOf(related->objectID());
        return existing ? existing : makeCopy(related, toLink);
    };
    for (const RelationshipDescription *relationship : source->entity()->relationships()) {
        if (isSnipped(entityName, relationship->name()))
            continue;
        // The setters keep the inverse in step; setting a pair from both of
        // its sides gives the same graph, so the order of copying is free.
        if (relationship->isToMany()) {
            // Starts from the members the copy already has, so links set earlier from the other
            // side are kept.
            QSet<ManagedObject *> members = copy->toMany(relationship);
            for (ManagedObject *related : source->toMany(relationship))
                members.insert(copyOrMake(related));
            copy->setToMany(relationship, members);
        } else {
            ManagedObject *related = source->toOne(relationship);
            copy->setToOne(relationship, related ? copyOrMake(related) : nullptr);
        }
    }
}

ManagedObject *LKPersistentStoreMigrator::migrateRootObject(ManagedObject *source)
{
    if (!source)
        return nullptr;
    if (ManagedObject *existing = copyOf(source->objectID()))
        return existing;
    // Depth first with a list of its own rather than by recursion: a
    // library's graph is one connected whole, as deep as it is large.
    Pending toLink;
    ManagedObject *copy = makeCopy(source, toLink);
    // With A linked to B and B to C, linking A makes B and queues it, linking B finds A in the map
    // and makes C, and linking C finds B and adds nothing, which ends the loop.
    while (!toLink.isEmpty()) {
        const auto [from, to] = toLink.takeLast();
        linkRelationships(from, to, toLink);
    }
    return copy;
}

// The objects are fetched as faults because only their IDs are wanted. A failed fetch gives an
// empty list, just as an entity without objects does, so callers must look at the error to tell
// them apart.
QList<ObjectID> LKPersistentStoreMigrator::sourceIDsOfEntity(const QString &entityName, Error *error)
{
    FetchRequest request(entityName);
    request.returnsObjectsAsFaults = true;
    Error fetchError;
    const QList<ManagedObject *> objects = m_sourceContext->executeFetchRequest(request, &fetchError);
    QList<ObjectID> ids;
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return ids;
    }
    ids.reserve(objects.size());
    for (ManagedObject *object : objects)
        ids.append(object->objectID());
    return ids;
}

// The batch size counts roots, not copied objects, and one root may bring a large graph along.
// With 250 roots and a batch size of 100, saves come after 100, after 200 and at the end; a size
// of 0 leaves only the last. Without save, nothing is written and the contexts are not reset.
bool LKPersistentStoreMigrator::migrateEntityWithName(const QString &entityName, unsigned batchSize, bool save,
                                                      Error *error)
{
    Error fetchError;
    // Ids, not objects: the objects go with every reset between batches.
    const QList<ObjectID> ids = sourceIDsOfEntity(entityName, &fetchError);
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return false;
    }
    unsigned done = 0;
    for (const ObjectID &id : ids) {
        // A root that already came along with an earlier one is found in the map and costs only a
        // lookup, though it still counts towards the batch.
        migrateRootObject(m_sourceContext->objectWithID(id));
        ++done;
        if (batchSize != 0 && done % batchSize == 0 && save && !this->save(error))
            return false;
    }
    return save ? this->save(error) : true;
}

// Needs both ends to be copied already, as it makes no objects itself. Failures arrive in two
// ways: an object of the entity without a copy returns false with an error, while an unknown
// relationship or a related object without a copy throws.
bool LKPersistentStoreMigrator::stitchRelationship(const QString &relationshipName, const QString &entityName,
                                                   bool save, Error *error)
{
    const EntityDescription *entity = m_model->entityNamed(entityName);
    const RelationshipDescription *relationship = entity ? entity->relationshipNamed(relationshipName) : nullptr;
    if (!relationship)
        throw InvalidArgumentException(
            QStringLiteral("%1 has no relationship %2 to stitch").arg(entityName, relationshipName));
    Error fetchError;
    const QList<ObjectID> ids = sourceIDsOfEntity(entityName, &fetchError);
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return false;
    }
    auto copyOfRelated = [this](ManagedObject *related) {
        ManagedObject *copy = copyOf(related->objectID());
        if (!copy)
            throw LKException(QStringLiteral("A destination object was missing in migration"));
        return copy;
    };
    int done = 0;
    for (const ObjectID &id : ids) {
        // Both objects are taken from their IDs in each round, since a batch save resets the
        // contexts and ends the use of earlier pointers.
        ManagedObject *source = m_sourceContext->objectWithID(id);
        ManagedObject *copy = copyOf(id);
        if (!copy) {
            if (error)
                *error = Error::withDescription(
                    LKLibrary::ErrorDomain, LKLibrary::MigrationObjectMissingError,
                    QCoreApplication::translate("LKPersistentStoreMigrator", "Could not locate object during migration."));
            return false;
        }
        if (relationship->isToMany()) {
            QSet<ManagedObject *> members = copy->toMany(relationship);
            for (ManagedObject *related : source->toMany(relationship))
                members.insert(copyOfRelated(related));
            // Existing members were merged in above, so stitching adds links and removes none. An
            // empty to-one in the source likewise leaves the copy as it is.
            copy->setToMany(relationship, members);
        } else if (ManagedObject *related = source->toOne(relationship)) {
            copy->setToOne(relationship, copyOfRelated(related));
        }
        if (++done % StitchBatch == 0 && save && !this->save(error))
            return false;
    }
    return save ? this->save(error) : true;
}

// The resets happen whether or not saving succeeded, and they keep memory bounded between batches.
// Pointers from either context must not be used afterwards, including copies returned by
// migrateRootObject.
bool LKPersistentStoreMigrator::save(Error *error)
{
    const bool saved = saveDestinationContext(error);
    m_destinationContext->reset();
    m_sourceContext->reset();
    return saved;
}

bool LKPersistentStoreMigrator::saveDestinationContext(Error *error)
{
    QList<ManagedObject *> copies;
    QList<ObjectID> sources;
    copies.reserve(m_sourceObjectIDsOfUnsavedCounterparts.size());
    for (const ObjectID &sourceID : std::as_const(m_sourceObjectIDsOfUnsavedCounterparts)) {
        // A source whose copy is not found is left out of both lists, so that they stay matched by
        // index for the loop below.
        if (ManagedObject *copy = copyOf(sourceID)) {
            copies.append(copy);
            sources.append(sourceID);
        }
    }
    // Permanent IDs are needed before the reset that follows saving: a temporary ID left in the
    // map could no longer lead copyOf to the stored object.
    if (!m_destinationContext->obtainPermanentIDsForObjects(copies, error))
        return false;
    for (qsizetype i = 0; i < copies.size(); ++i)
        m_migratedIDsBySourceID.insert(sources[i], copies[i]->objectID());
    m_sourceObjectIDsOfUnsavedCounterparts.clear();
    // With no changes the save is skipped and counts as a success.
    return m_destinationContext->hasChanges() ? m_destinationContext->save(error) : true;
}

} // namespace lk
