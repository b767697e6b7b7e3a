#pragma once

#include "objectstore/ManagedObject.h"

#include <QDateTime>
#include <QString>

namespace lk {

class ManagedObjectContext;

// One change set known to this client, in the registers of downloaded and
// of applied (or uploaded) change sets, stores of the "QSXSyncChangeSet"
// model. The entity is spelled "QSXyncChangeSet" in every such store.
class QSXSyncChangeSet : public ManagedObject
{
public:
    explicit QSXSyncChangeSet(const EntityDescription *entity) : ManagedObject(entity) {}

    // "QSXyncChangeSet" (not the class name).
    static QString qs_entityName();
    // The extension of change-set files: "syncchg".
    static QString fileExtension();

    // A new record for the change set; its file name is the identifier with
    // ".syncchg" added. Null when the context's model lacks the entity.
    static QSXSyncChangeSet *syncChangeSetWithIdentifier(const QString &identifier,
                                                         const QString &clientIdentifier,
                                                         const QDateTime &creationDate,
                                                         ManagedObjectContext &context);
    // The first record of that identifier; null when there is none or the
    // fetch fails (logged).
    static QSXSyncChangeSet *changeSetWithIdentifier(const QString &identifier,
                                                     ManagedObjectContext &context);
    static bool hasSyncChangeSetWithIdentifer(const QString &identifier, ManagedObjectContext &context);

    QString syncChangeSetIdentifier() const;
    QString clientIdentifier() const;
    QDateTime creationDate() const;
    QString fileName() const;
    QDateTime localDateOfApplication() const;
    void setLocalDateOfApplication(const QDateTime &date);
};

} // namespace lk
