#pragma once

#include "objectstore/ManagedObject.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace lk {

class QSXSyncChangeDataFolder;

class ManagedObjectContext;

// One recorded change of one synchronised object, kept in a store of the
// "QSXSyncChange" model (a document's store of unsynchronised changes, or a
// change-set file). What the fields hold depends on the change type:
//
//   type                      relevantKey   changedAttributes      changedRelationships
//   1 insertion               -             name -> value map      -
//   2 attribute change        attribute     the value (or none)    -
//   3 to-one change           relationship  -                      related sync id (or none)
//   4/5 to-many added/removed relationship  -                      member's sync id
//   10 deletion               -             -                      -
//
// Attribute values are held as recorded (already passed through the
// attribute's value transformer). Data values of more than
// LargeDataThreshold bytes are never held in memory by a record: they are
// written to a file of the spill folder (QSXSyncChangeDataFolder) and held
// memory-mapped, once per record.
class QSXSyncChange : public ManagedObject
{
public:
    enum ChangeType : qint32
    {
        InsertionChange = 1,
        AttributeChange = 2,
        ToOneRelationshipChange = 3,
        ToManyRelationshipAddedChange = 4,
        ToManyRelationshipRemovedChange = 5,
        DeletionChange = 10,
    };
    static constexpr qsizetype LargeDataThreshold = 10000;

    explicit QSXSyncChange(const EntityDescription *entity) : ManagedObject(entity) {}

    // "QSXSyncChange": the entity and class name.
    static QString qs_entityName();
    // Makes the object store build records of the "QSXSyncChange" and
    // "QSXyncChangeSet" entities as QSXSyncChange and QSXSyncChangeSet
    // objects. Idempotent; done by every operation here that inserts a record.
    static void registerEntityClasses();

    // A new record in context, stamped now, of the given type; null when the
    // context's model has no "QSXSyncChange" entity.
    static QSXSyncChange *syncChangeOfType(qint32 type, ManagedObjectContext &context);

    qint32 changeType() const;
    void setChangeType(qint32 type);
    QString objectEntityName() const;
    void setObjectEntityName(const QString &name);
    QString objectSyncID() const;
    void setObjectSyncID(const QString &syncID);
    QString relevantKey() const;
    void setRelevantKey(const QString &key);
    QString relatedObjectEntityName() const;
    void setRelatedObjectEntityName(const QString &name);
    QDateTime localTimeStamp() const;
    void setLocalTimeStamp(const QDateTime &date);
    QVariant changedRelationships() const;
    void setChangedRelationships(const QVariant &value);

    // The stored value with its large data values spilled to mapped files,
    // on setting and on reading (a value read from the store is spilled on
    // its first read only).
    QVariant changedAttributes() const;
    void setChangedAttributes(const QVariant &value);

    // The object that made the record, while it lives; not stored, and not
    // kept alive by the record.
    ManagedObject *relevantManagedObject() const { return m_relevantManagedObject; }
    void setRelevantManagedObject(ManagedObject *object) { m_relevantManagedObject = object; }

    // For log lines: the entity and id, then the two change fields.
    QString description() const;
    // The change type's name and the entity name ("Insertion LKNote").
    QString shortDescription() const;

    // The data written to fileName in the spill folder and read back
    // mapped; the data itself when that fails.
    static QByteArray mappedDataFromData(QSXSyncChangeDataFolder &folder, const QByteArray &data,
                                         const QString &fileName);
    // A data value above the threshold becomes mapped; a map is copied with
    // its large top-level data values mapped; anything else is unchanged.
    // Values already mapped from the spill folder are kept as they are.
    static QVariant lowMemoryChangedAttributesFromAttributes(QSXSyncChangeDataFolder &folder,
                                                             const QVariant &attributes);

private:
    ManagedObject *m_relevantManagedObject = nullptr;
    // The stored value last read and what it gave, so that a stored value
    // is spilled once, not at every read.
    mutable QVariant m_lastStoredAttributes;
    mutable QVariant m_lastLowMemoryAttributes;
};

} // namespace lk
