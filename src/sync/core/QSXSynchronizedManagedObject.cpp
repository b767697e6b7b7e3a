/*
 * Turns the save of a synchronised object into change records. willSave is the entry: it has the
 * manager discard what this save already recorded for the object, then branches on inserted,
 * updated and deleted. The branches create their records through createSyncChangeForChangeType,
 * which finds the sync-changes context, stamps the record with identity and entity and reports it
 * to the document sync manager; the branch then fills in key and value. Without a recording
 * context that function answers null, which its callers take as nothing to record.
 */
#include "sync/core/QSXSynchronizedManagedObject.h"

#include "foundation/UniqueId.h"
#include "objectstore/ValueTransformer.h"
#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/QSXDocumentSyncManagerBase.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/QSXUtilities.h"

namespace lk {

const QString QSXSynchronizedManagedObject::SyncIDKey = QStringLiteral("qsxSyncID");

namespace {
// Null means that the value is used as it is: for a name that is no attribute of the entity, and
// for an attribute whose model entry names no transformer.
std::shared_ptr<const ValueTransformer> transformerOf(const AttributeDescription *attribute)
{
    if (!attribute || attribute->valueTransformerName().isEmpty())
        return nullptr;
    return ValueTransformer::valueTransformerForName(attribute->valueTransformerName());
}
} // namespace

QString QSXSynchronizedManagedObject::qsxSyncID() const
{
    return valueForKey(SyncIDKey).toString();
}

ManagedObjectContext *QSXSynchronizedManagedObject::syncChangesMOC() const
{
    auto *context = dynamic_cast<QSXSynchronizedManagedObjectContext *>(managedObjectContext());
    if (!context || !context->documentSyncManager())
        return nullptr;
    return context->documentSyncManager()->syncChangesMocForDocumentMoc(context);
}

QVariant QSXSynchronizedManagedObject::transformedValueOfAttribute(const QString &attributeName) const
{
    const AttributeDescription *attribute = entity()->attributeNamed(attributeName);
    // A key that is no attribute of the entity is still read, by key lookup, and then returned
    // untransformed because transformerOf answers null.
    const QVariant current = attribute ? attributeValue(attribute) : valueForKey(attributeName);
    if (auto transformer = transformerOf(attribute))
        return transformer->transformedValue(current);
    return current;
}

QVariant QSXSynchronizedManagedObject::reverseTransformedValueOfAttribute(const QString &attributeName,
                                                                          const QVariant &value) const
{
    if (auto transformer = transformerOf(entity()->attributeNamed(attributeName)))
        return transformer->reverseTransformedValue(value);
    return value;
}

QVariantMap QSXSynchronizedManagedObject::dictionaryOfAllAttributes() const
{
    QVariantMap attributes;
    for (const AttributeDescription *attribute : entity()->attributes()) {
        if (attribute->isTransient())
            continue;
        const QVariant transformed = transformedValueOfAttribute(attribute->name());
        // The test is on the transformed value, so an attribute whose transformer answers null is
        // left out as well.
        if (transformed.isValid() && !transformed.isNull())
            attributes.insert(attribute->name(), transformed);
    }
    return attributes;
}

// The id exists from insertion on, before any willSave, so that another object in the same save
// can name this one as a relationship target whichever of the two is visited first.
void QSXSynchronizedManagedObject::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    // Time-ordered, so that the index of sync identities grows at its end.
    setValue(UniqueId::orderedProcessUniqueString(), SyncIDKey);
}

void QSXSynchronizedManagedObject::willSave()
{
    ManagedObject::willSave();
    if (m_excludeFromSync)
        return;
    auto *context = dynamic_cast<QSXSynchronizedManagedObjectContext *>(managedObjectContext());
    if (context && context->documentSyncManager()) {
        // Discarding has to come before the three branches; after them it would reach the records
        // just made. The branches are independent tests, not alternatives, and run in this order.
        context->documentSyncManager()->discardSyncChangesMadeInThisSave(context, this);
        if (isInserted())
            createSyncChangeForInsertion();
        if (isUpdated())
            createSyncChangesForChangedProperties();
        if (isDeleted())
            createSyncChangeForDeletion();
        return;
    }
    // Every object of a large save passes here: the line is only built
    // for a verbosity that writes it.
    const SyncEnvironment &syncEnvironment = SyncEnvironment::of(environment());
    if (syncEnvironment.logVerbosity() < 9)
        return;
    const QString className = entity()->managedObjectClassName();
    QSXLog::log(
        syncEnvironment, 9, "QSXSynchronizedManagedObject willSave",
        context ? QStringLiteral("Skipping sync change creation for %1 because our managedObjectContext has "
                                 "no documentSyncManager.")
                      .arg(className)
                : QStringLiteral("Skipping sync change creation for %1 because our managedObjectContext is "
                                 "not a QSXSynchronizedManagedObjectContext.")
                      .arg(className));
}

QSXSyncChange *QSXSynchronizedManagedObject::createSyncChangeForChangeType(qint32 type)
{
    ManagedObjectContext *syncChanges = syncChangesMOC();
    if (!syncChanges)
        return nullptr;
    QSXSyncChange *change = QSXSyncChange::syncChangeOfType(type, *syncChanges);
    if (!change)
        return nullptr;
    change->setObjectSyncID(qsxSyncID());
    change->setObjectEntityName(entity()->name());
    change->setRelevantManagedObject(this);
    // The static cast relies on syncChangesMOC: it answered non-null above only because this
    // context passed its dynamic cast and has a manager, so neither is checked again.
    auto *context = static_cast<QSXSynchronizedManagedObjectContext *>(managedObjectContext());
    // The manager hears of the record before the caller has set its key, attributes or related
    // object, so it cannot count on them here.
    context->documentSyncManager()->syncChangeMade(context, this, change);
    return change;
}

void QSXSynchronizedManagedObject::createSyncChangeForInsertion()
{
    if (QSXSyncChange *change = createSyncChangeForChangeType(QSXSyncChange::InsertionChange))
        change->setChangedAttributes(dictionaryOfAllAttributes());
    // Relationships are not in the attribute map; each applicable one follows as records of its
    // own.
    createSyncChangesForAllRelationships();
}

void QSXSynchronizedManagedObject::createSyncChangesForAllRelationships()
{
    for (const RelationshipDescription *relationship : entity()->relationships())
        createSyncChangeIfApplicableForRelationship(relationship);
}

void QSXSynchronizedManagedObject::createSyncChangesForChangedProperties()
{
    const QSet<QString> skipped = keysForWhichSyncChangesWillNotBeCreated();
    for (const QString &key : changedKeys()) {
        if (skipped.contains(key)) {
            QSXLog::log(SyncEnvironment::of(environment()), 9,
                        "QSXSynchronizedManagedObject createSyncChangesForChangedProperties",
                        QStringLiteral("Not creating a change for %1.%2")
                            .arg(entity()->managedObjectClassName(), key));
            continue;
        }
        const PropertyDescription *property = entity()->propertyNamed(key);
        if (!property || property->isTransient())
            continue;
        if (property->isRelationship()) {
            createSyncChangeIfApplicableForRelationship(
                static_cast<const RelationshipDescription *>(property));
        } else if (QSXSyncChange *change = createSyncChangeForChangeType(QSXSyncChange::AttributeChange)) {
            change->setRelevantKey(key);
            const QVariant transformed = transformedValueOfAttribute(key);
            // A cleared attribute still gets its record, with the key but no value.
            if (transformed.isValid() && !transformed.isNull())
                change->setChangedAttributes(transformed);
        }
    }
}

void QSXSynchronizedManagedObject::createSyncChangeIfApplicableForRelationship(
    const RelationshipDescription *relationship)
{
    if (!relationship || relationship->isTransient())
        return;
    if (const RelationshipDescription *inverse = relationship->inverseRelationship()) {
        // In a one-to-many pair the many side stops here. With parent.children and child.parent, a
        // child that moves is recorded once, by the child's own to-one side.
        if (relationship->isToMany() && !inverse->isToMany())
            return;
        // Both sides are of the same kind, so the names decide. Of "authors" and "Books",
        // "authors" sorts first when case is ignored and is recorded, while "Books" returns here;
        // a case-sensitive comparison would pick the other one, as capitals sort before small
        // letters.
        if (relationship->isToMany() == inverse->isToMany() &&
            relationship->name().compare(inverse->name(), Qt::CaseInsensitive) > 0)
            return;
    }
    if (relationship->isToMany())
        createToManyRelationshipSyncChanges(relationship);
    else
        createToOneRelationshipSyncChange(relationship);
}

void QSXSynchronizedManagedObject::createToOneRelationshipSyncChange(
    const RelationshipDescription *relationship)
{
    QSXSyncChange *change = createSyncChangeForChangeType(QSXSyncChange::ToOneRelationshipChange);
    if (!change)
        return;
    change->setRelatedObjectEntityName(relationship->destinationEntity()->name());
    change->setRelevantKey(relationship->name());
    // With no target the record stays, without a related id, so that a to-one set to nothing is
    // recorded too.
    if (auto *target = dynamic_cast<QSXSynchronizedManagedObject *>(toOne(relationship)))
        change->setChangedRelationships(target->qsxSyncID());
}

void QSXSynchronizedManagedObject::createToManyRelationshipSyncChanges(
    const RelationshipDescription *relationship)
{
    const QSet<ManagedObject *> current = toMany(relationship);
    const QSet<ManagedObject *> committed =
        isInserted() ? QSet<ManagedObject *>() : committedToMany(relationship);
    auto record = [&](qint32 type, ManagedObject *member) {
        // The member is checked before a record is made, since createSyncChangeForChangeType
        // reports each new record at once and an unsynchronised member has no sync id to put in
        // it.
        auto *synchronized = dynamic_cast<QSXSynchronizedManagedObject *>(member);
        if (!synchronized)
            return;
        if (QSXSyncChange *change = createSyncChangeForChangeType(type)) {
            change->setRelatedObjectEntityName(relationship->destinationEntity()->name());
            change->setRelevantKey(relationship->name());
            change->setChangedRelationships(synchronized->qsxSyncID());
        }
    };
    // Two set differences: with committed {A, B} and current {B, C}, this loop records C as added,
    // the next records A as removed, and B gives nothing. For an inserted object the committed set
    // is empty, so its members all count as added.
    for (ManagedObject *member : current) {
        if (!committed.contains(member))
            record(QSXSyncChange::ToManyRelationshipAddedChange, member);
    }
    for (ManagedObject *member : committed) {
        if (!current.contains(member))
            record(QSXSyncChange::ToManyRelationshipRemovedChange, member);
    }
}

void QSXSynchronizedManagedObject::createSyncChangeForDeletion()
{
    QSXChangeIntegrityStoreManager &integrity =
        QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(environment());
    // An entry in the store marks a deletion that the synchronisation run applied; recording it
    // would send another device's change out again as one made here. The entry is removed on use,
    // so it suppresses one deletion only.
    if (integrity.containsDeletionRecordForObjectID(objectID())) {
        integrity.removeObjectIDFromDeletionIntegrityStore(objectID());
        return;
    }
    createSyncChangeForChangeType(QSXSyncChange::DeletionChange);
}

} // namespace lk
