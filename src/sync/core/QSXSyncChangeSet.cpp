/*
 * Creates and finds the records that describe change sets. Both factories first register the
 * entity classes through QSXSyncChange, since the casts to QSXSyncChangeSet depend on it.
 * Identifier, client, creation date and file name are written once at creation and have no setters
 * here; the date of application is set separately.
 */
#include "sync/core/QSXSyncChangeSet.h"

#include "objectstore/ManagedObjectContext.h"
#include "sync/core/ManagedObjectExtensions.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

namespace {
// The fetch in changeSetWithIdentifier() spells this key out again inside its predicate, so the
// two must be changed together.
const QString kIdentifier = QStringLiteral("syncChangeSetIdentifier");
const QString kClientIdentifier = QStringLiteral("clientIdentifier");
const QString kCreationDate = QStringLiteral("creationDate");
const QString kFileName = QStringLiteral("fileName");
const QString kLocalDateOfApplication = QStringLiteral("localDateOfApplication");
} // namespace

QString QSXSyncChangeSet::qs_entityName()
{
    return QStringLiteral("QSXyncChangeSet");
}

QString QSXSyncChangeSet::fileExtension()
{
    return QStringLiteral("syncchg");
}

// Does not look for an existing record: calling it twice with one identifier inserts two, so a
// caller who needs uniqueness checks beforehand. The date of application stays unset.
QSXSyncChangeSet *QSXSyncChangeSet::syncChangeSetWithIdentifier(const QString &identifier,
                                                                const QString &clientIdentifier,
                                                                const QDateTime &creationDate,
                                                                ManagedObjectContext &context)
{
    QSXSyncChange::registerEntityClasses();
    auto *set = dynamic_cast<QSXSyncChangeSet *>(
        ManagedObjectExtensions::objectInManagedObjectContext(qs_entityName(), context));
    if (!set)
        return nullptr;
    set->setValue(creationDate, kCreationDate);
    set->setValue(identifier, kIdentifier);
    // The file name is derived from the identifier: "A1" gives "A1.syncchg".
    set->setValue(identifier + QLatin1Char('.') + fileExtension(), kFileName);
    set->setValue(clientIdentifier, kClientIdentifier);
    return set;
}

QSXSyncChangeSet *QSXSyncChangeSet::changeSetWithIdentifier(const QString &identifier,
                                                            ManagedObjectContext &context)
{
    QSXSyncChange::registerEntityClasses();
    Error error;
    ManagedObject *found = ManagedObjectExtensions::firstObjectInManagedObjectContext(
        qs_entityName(), context, &error, QStringLiteral("syncChangeSetIdentifier == %@"), {identifier});
    // The error is checked before the result, which keeps a failed fetch, logged at level 1, apart
    // from a search without a match, which gives null silently.
    if (!error.isNull()) {
        QSXLog::log(SyncEnvironment::of(context.environment()), 1, "QSXSyncChangeSet changeSetWithIdentifier",
                    QStringLiteral("Error fetching a change set: %1").arg(error.toString()));
        return nullptr;
    }
    return dynamic_cast<QSXSyncChangeSet *>(found);
}

// A failed fetch also gives false, so false does not prove that the record is absent; the log
// tells the two cases apart.
bool QSXSyncChangeSet::hasSyncChangeSetWithIdentifer(const QString &identifier, ManagedObjectContext &context)
{
    return changeSetWithIdentifier(identifier, context) != nullptr;
}

QString QSXSyncChangeSet::syncChangeSetIdentifier() const
{
    return valueForKey(kIdentifier).toString();
}

QString QSXSyncChangeSet::clientIdentifier() const
{
    return valueForKey(kClientIdentifier).toString();
}

QDateTime QSXSyncChangeSet::creationDate() const
{
    return valueForKey(kCreationDate).toDateTime();
}

QString QSXSyncChangeSet::fileName() const
{
    return valueForKey(kFileName).toString();
}

QDateTime QSXSyncChangeSet::localDateOfApplication() const
{
    return valueForKey(kLocalDateOfApplication).toDateTime();
}

void QSXSyncChangeSet::setLocalDateOfApplication(const QDateTime &date)
{
    setValue(date, kLocalDateOfApplication);
}

} // namespace lk
