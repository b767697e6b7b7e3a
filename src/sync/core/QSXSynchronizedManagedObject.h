#pragma once

#include "objectstore/ManagedObject.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

namespace lk {

class QSXSyncChange;

// The base of every synchronised entity. An object gets its sync id
// ("qsxSyncID", an attribute of every synchronised entity) at insertion, and
// while it saves in a recording context (a QSXSynchronizedManagedObjectContext
// with a document sync manager) it records what changed as QSXSyncChange
// records in the manager's sync-changes context:
// - an insertion: one record with every attribute, then the relationships;
// - an update: one record per changed attribute and per changed
//   relationship member;
// - a deletion: one record, unless the synchronisation run itself applied
//   the deletion (then the change-integrity store holds its id).
// Every relationship pair is recorded by one side only: the to-one side of
// a one-to-many pair; of two to-many or two to-one sides, the one whose name
// sorts first, case-insensitively.
//
// Attribute values are recorded through the value transformer the model
// names for the attribute, when one of that name is registered.
class QSXSynchronizedManagedObject : public ManagedObject
{
public:
    static const QString SyncIDKey; // "qsxSyncID"

    explicit QSXSynchronizedManagedObject(const EntityDescription *entity) : ManagedObject(entity) {}

    QString qsxSyncID() const;

    // While set, the object records nothing, not even its deletion. Held in
    // memory only; off for new and fetched objects.
    bool excludeFromSync() const { return m_excludeFromSync; }
    void setExcludeFromSync(bool exclude) { m_excludeFromSync = exclude; }

    // The sync-changes context for this object's context; null when the
    // context does not record.
    ManagedObjectContext *syncChangesMOC() const;

    // Property names whose updates are never recorded (none).
    virtual QSet<QString> keysForWhichSyncChangesWillNotBeCreated() const { return {}; }

    QVariant transformedValueOfAttribute(const QString &attributeName) const;
    QVariant reverseTransformedValueOfAttribute(const QString &attributeName, const QVariant &value) const;
    // Every non-transient attribute that has a value, transformed.
    QVariantMap dictionaryOfAllAttributes() const;

protected:
    void awakeFromInsert() override;
    void willSave() override;

    virtual void createSyncChangeForInsertion();
    virtual void createSyncChangeForDeletion();
    virtual void createSyncChangesForChangedProperties();
    // A new record of the type in syncChangesMOC with this object's id,
    // entity and the time; null when the context does not record.
    virtual QSXSyncChange *createSyncChangeForChangeType(qint32 type);
    virtual void createSyncChangesForAllRelationships();
    virtual void createSyncChangeIfApplicableForRelationship(const RelationshipDescription *relationship);
    virtual void createToOneRelationshipSyncChange(const RelationshipDescription *relationship);
    virtual void createToManyRelationshipSyncChanges(const RelationshipDescription *relationship);

private:
    bool m_excludeFromSync = false;
};

} // namespace lk
