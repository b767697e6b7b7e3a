#pragma once

#include "foundation/NotificationCenter.h"
#include "sync/QSXOperation.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/QSCoreDataFactory.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace lk {

class ManagedObject;
class ManagedObjectContext;
class PersistentStoreCoordinator;
class QSXSyncChange;
class QSXSyncChangeSet;
class QSXSynchronizationOperation;
class QSXSynchronizationOperationManagedObjectContext;

// Both this device and another changed one attribute of one object to
// different values; the run asks its manager which side wins.
class QSXSyncConflict
{
public:
    enum Type
    {
        UnknownConflict = 0,
        AttributeConflict = 1, // "Both local and remote have changes to the same attribute"
    };
    // The key of the recorded value in localInformation and remoteInformation.
    static const QString ChangedAttributeValueKey; // "kQSXChangedAttributeValue"

    static QSXSyncConflict syncConflictOfType(int type, const QString &entityName, const QString &key,
                                              const QString &objectSyncID);

    int conflictType = UnknownConflict;
    QString entityName;
    QString relevantKey;
    QString objectSyncID;
    QVariantMap localInformation;
    QVariantMap remoteInformation;

    QString conflictDescription() const;
    QString description() const;
};

// What the document sync manager hears from a run besides its end, all on
// the main thread. The run waits for each call except the progress; the
// did-save of its background context arrives while the saving run waits.
class QSXSynchronizationOperationDelegate : public virtual QSXOperationDelegate
{
public:
    virtual void synchronizationOperationProcessedChangeNumber(QSXSynchronizationOperation *, qint64 number,
                                                               qint64 total, const QString &progress)
    {
        Q_UNUSED(number);
        Q_UNUSED(total);
        Q_UNUSED(progress);
    }
    virtual void synchronizationOperationWillSaveSyncChangesWithCount(QSXSynchronizationOperation *, qint64)
    {
    }
    virtual void synchronizationOperationPausedToDetermineResolutionOfConflict(QSXSynchronizationOperation *,
                                                                               const QSXSyncConflict &)
    {
    }
    virtual void synchronizationOperationResumedFollowingResolutionOfConflict(QSXSynchronizationOperation *)
    {
    }
    virtual void backgroundManagedObjectContextDidSave(QSXSynchronizationOperation *, const Notification &) {}
};

// One synchronisation run of a document: checks the document's integrity
// key, lists the other devices' change sets not yet applied here, downloads
// them into "UnappliedSyncChanges", applies them in a background context on
// the document's coordinator (checking them against this device's own
// changes being published), saves the document and the registers of
// applied and unapplied sets, publishes this device's change set and writes
// the recent-sync file.
//
// Change sets come from other machines and are checked like any outside
// input: entity names and keys against the document's model, values against
// the attribute's type. An attribute value that does not fit is skipped with
// warning 8. A set that cannot be fetched or read, or that names an entity,
// attribute or relationship the model lacks (a newer version wrote it),
// holds back only its own device's stream: it and that device's later sets
// stay unapplied while every other set is applied and this device's changes
// are published; the run warns once per such file (warning 9 or 10, naming
// the device and the file). A held-back set whose file has left the shared
// folder is forgotten with its local copy, so the stream moves on; a
// replaced file is fetched again. Sets are applied in the order of their
// files' dates, one device's own sets in the order it published them.
//
// An object that arrives with a required to-one link to an object this
// device no longer has is deleted as well (with what holds a required link
// to it), and the deletion is recorded among this device's changes, so that
// every device ends without it (warning 7).
//
// Storage steps are virtual members that answer at once; here each fails
// with QSXError MethodNotOverriddenError. Everything runs on the operation's
// thread; the manager's answer to a conflict comes from the main thread.
class QSXSynchronizationOperation : public QSXOperation, public QSCoreDataFactoryDelegate
{
public:
    enum ConflictResolution
    {
        KeepBoth = 0,
        RemoteWins = 1,
        LocalWins = 2,
    };
    static const QString LastSyncDateKey; // "kQSXLastSyncDate"

    QSXSynchronizationOperation(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate);
    ~QSXSynchronizationOperation() override;

    // Set by the manager before queuing.
    QString integrityKey;
    QString localSyncChangesToMergeLocation; // empty: nothing to publish
    QString appliedSyncChangeSetsFileLocation;
    QString unappliedSyncChangesDirectoryLocation;
    QString unappliedSyncChangeSetsFileLocation;
    QString localRecentSyncFileLocation;
    void configureBackgroundApplicationContextForPersistentStoreCoordinator(
        std::shared_ptr<PersistentStoreCoordinator> coordinator);
    std::shared_ptr<PersistentStoreCoordinator> primaryPersistentStoreCoordinator() const;

    // The last conflict answer; 0 until answered.
    int mostRecentConflictResolutionType() const { return m_resolution.load(); }
    void setMostRecentConflictResolutionType(int type) { m_resolution.store(type); }
    // The manager's answer: stores it, then ends the pause.
    void resolveConflict(int type);

    // Filled while applying; read by the manager when the run has ended.
    QList<QVariantMap> synchronizationWarnings() const;

    // "%010.6f-<uuid>" of the time in seconds since 2001-01-01 UTC.
    static QString syncChangeSetIdentifierForDate(const SyncEnvironment &environment, const QDateTime &date);

    void coreDataFactoryEncounteredError(QSCoreDataFactory *factory, const Error &error) override;

protected:
    void mainBody() override;
    // An encryption error over a failed authentication check.
    static bool isAuthenticationFailure(const Error &error);

    // Storage steps.
    virtual std::optional<QString> fetchRemoteIntegrityKey();
    virtual std::optional<QStringList> buildArrayOfClientDeviceIdentifiers();
    virtual std::optional<QStringList>
    buildArrayOfSyncChangeSetIdentifiersForClientIdentifier(const QString &client);
    // Copies (and decrypts) the remote set to location; *modificationDate is
    // the remote file's modification date.
    virtual bool fetchSyncChangeSetWithIdentifier(const QString &identifier, const QString &client,
                                                  const QString &location, QDateTime *modificationDate);
    // Whether this device's key still opens the shared folder's
    // password-test file. A set that fails its authentication check is a
    // damaged file only while the key does; when the key fails the test as
    // well, the key is wrong. The base knows no test file: true.
    virtual bool keyOpensPasswordTest();
    // Places the set file in this device's folder; with encryption an
    // encrypted copy is placed and the plain file stays.
    virtual bool uploadLocalSyncChangeSetFileAtLocation(const QString &path);
    virtual bool uploadRecentSyncFileAtLocation(const QString &path);
    // The size and modification time of a listed set's remote file, which
    // tell one file of that name from another.
    virtual std::optional<FileAttributes> attributesOfSyncChangeSet(const QString &identifier,
                                                                    const QString &client);
    // The saves of the run's end, in order; a test may fail one.
    virtual bool saveAppliedSyncChangeSetsContext(ManagedObjectContext &context, Error *error);

private:
    using ObjectsBySyncID = QHash<QString, ManagedObject *>;
    enum class SetOutcome
    {
        Applied,
        Unreadable,
        NewerVersion,
        Failed, // error set; the run fails
    };
    // A required to-one link that named an object this device lacks.
    struct DanglingLink
    {
        ManagedObject *object;
        QString key;
        QString relatedEntity;
        QString relatedID;
    };

    void fail(const char *method, const QString &message);
    void fail(const char *method, const QString &message, int code, const Error &underlying = {});

    // Steps of the run.
    void checkIntegrityKey();
    void fetchClients();
    void fetchChangeSetIdentifiers();
    void downloadUnappliedSyncChanges();
    bool addUnappliedSyncChangeSet(const QString &identifier, const QString &client, const QDateTime &date);
    void applyUnappliedSyncChangeSets();
    bool saveAfterApplying(ManagedObjectContext &unapplied);
    static void putEachDevicesSetsInPublishingOrder(QList<QSXSyncChangeSet *> &sets);
    bool applySets(const QList<QSXSyncChangeSet *> &sets);
    SetOutcome applyChangesInSet(QSXSyncChangeSet *set);
    SetOutcome readChangesInSet(QSXSyncChangeSet *set, QList<QSXSyncChange *> *changes);
    QString modelProblem(const QList<QSXSyncChange *> &changes, bool *newerVersion) const;
    bool applyCheckedChanges(QList<QSXSyncChange *> changes, ManagedObjectContext &setContext);
    void removeAppliedSetFile(QSXSyncChangeSet *set);

    // Held-back streams. The files already warned of, by identifier (client,
    // size, modification time), live in a hidden list beside the copies.
    bool isHeldBack(const QSXSyncChangeSet *set) const;
    void holdBackStream(const QString &client, const QString &identifier, int warningType);
    bool isStillListed(const QString &client, const QString &identifier) const;
    void forgetUnappliedSet(QSXSyncChangeSet *set, ManagedObjectContext &unapplied);
    void forgetHeldBackSetsGoneFromTheSharedFolder();
    QString heldBackListPath() const;
    void loadHeldBackList();
    void saveHeldBackList();

    // Crossed deletions, settled once every set is applied.
    bool deleteObjectsLinkedToDeletedObjects();
    ManagedObjectContext *localChangesForRecording();
    bool addSyncChangeSetToAppliedSyncChangeSets(QSXSyncChangeSet *set);
    void publishLocalSyncChanges();
    bool publishChangeSetFile(const QString &path, const QString &identifier);
    void uploadRecentSyncFile();

    // The conflict check (one set's remote changes against the local ones).
    QList<QSXSyncChange *> syncChangesAfterCheckingForConflicts(const QList<QSXSyncChange *> &remote,
                                                                bool *cancelled);
    QList<QSXSyncChange *> remoteSyncChangesForObject(const QList<QSXSyncChange *> &remote,
                                                      const QList<QSXSyncChange *> &local, bool *cancelled);
    int resolutionTypeForConflict(const QSXSyncConflict &conflict);
    void addWarning(int type, const QSXSyncChange *change, bool withRelated, bool withAttributes);

    // Applying one change; false (with error set) for a set that names what
    // the model lacks.
    bool applyChange(QSXSyncChange *change);
    bool applyInsertion(QSXSyncChange *change);
    bool applyAttributeChange(QSXSyncChange *change);
    bool applyToOneChange(QSXSyncChange *change);
    bool applyToManyChange(QSXSyncChange *change);
    void applyDeletion(QSXSyncChange *change);
    // Sets one attribute from a recorded value; false when the key is no
    // attribute of the object or the value does not fit its type.
    bool setRecordedAttribute(ManagedObject *object, const QString &key, const QVariant &recorded,
                              QString *why);
    ManagedObject *objectFor(const QString &entityName, const QString &syncID);
    // The two relationship changes' common steps: the changed object (null,
    // logged and warned of, when this device lacks it), the object the
    // change names (null when none or deleted), and a failure of setting it.
    ManagedObject *objectOfRelationshipChange(QSXSyncChange *change, const char *method);
    ManagedObject *relatedObjectOf(QSXSyncChange *change);
    void failRelationshipChange(const std::exception &exception, const char *method);

    ManagedObjectContext *appliedSyncChangeSetsContext();
    ManagedObjectContext *unappliedSyncChangeSetsContext();
    ManagedObjectContext *localSyncChangesToMergeContext();
    QSXSynchronizationOperationManagedObjectContext *backgroundApplicationContext();
    std::unique_ptr<QSCoreDataFactory> makeFactory(const QString &model, const QString &path);
    void releaseStores();

    mutable std::mutex m_mutex; // guards the warnings and the coordinator
    QList<QVariantMap> m_warnings;
    std::shared_ptr<PersistentStoreCoordinator> m_primaryCoordinator;
    std::atomic<int> m_resolution{0};

    QStringList m_otherClients;
    QList<QPair<QString, QStringList>> m_unappliedByClient;
    // Every set each device lists now; a device whose folder could not be
    // listed is absent (and held back whole).
    QHash<QString, QSet<QString>> m_listedByClient;
    // Where a device's stream stops for this run: its sets from this
    // identifier on wait (a device's identifiers begin with the time it
    // published them, so they sort in its order). Empty: all of them.
    QHash<QString, QString> m_heldBackFrom;
    QVariantMap m_warnedFiles;
    bool m_warnedFilesChanged = false;
    QList<DanglingLink> m_danglingLinks;
    QString m_changeSetProgressString;

    std::unique_ptr<QSCoreDataFactory> m_appliedFactory;
    std::unique_ptr<QSCoreDataFactory> m_unappliedFactory;
    std::unique_ptr<QSCoreDataFactory> m_localChangesFactory;
    std::unique_ptr<QSCoreDataFactory> m_setFactory;
    std::unique_ptr<QSXSynchronizationOperationManagedObjectContext> m_background;
    ObserverToken m_didSaveObserver;
    QHash<QString, ObjectsBySyncID> m_objectsBySyncIDByEntity;
};

// The run on a shared folder reached through the file system. Runs at the
// lowest thread priority.
class QSXFileManagerBasedSynchronizationOperation : public QSXSynchronizationOperation
{
public:
    QSXFileManagerBasedSynchronizationOperation(SyncEnvironment &environment,
                                                std::weak_ptr<QSXOperationDelegate> delegate);

    // Set by the file-based document manager before queuing.
    QString thisDocumentDirectoryPath;
    QString thisDocumentSyncChangesDirectoryPath;
    QString thisDocumentSyncChangesThisClientDirectoryPath;
    QString thisDocumentRecentSyncsThisClientFilePath;
    // The application's password-test file ("Encryption/test.qsxync").
    QString encryptionDirectoryTestDataFilePath;

protected:
    std::optional<QString> fetchRemoteIntegrityKey() override;
    bool keyOpensPasswordTest() override;
    std::optional<QStringList> buildArrayOfClientDeviceIdentifiers() override;
    std::optional<QStringList>
    buildArrayOfSyncChangeSetIdentifiersForClientIdentifier(const QString &client) override;
    bool fetchSyncChangeSetWithIdentifier(const QString &identifier, const QString &client,
                                          const QString &location, QDateTime *modificationDate) override;
    bool uploadLocalSyncChangeSetFileAtLocation(const QString &path) override;
    bool uploadRecentSyncFileAtLocation(const QString &path) override;
    std::optional<FileAttributes> attributesOfSyncChangeSet(const QString &identifier,
                                                            const QString &client) override;
};

} // namespace lk
