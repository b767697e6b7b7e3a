/*
 * Runs one synchronization of a document with the other devices sharing its remote folder, as a
 * chain in which a finished step calls the next: compare integrity keys, list the other devices,
 * list and download their change sets, apply them to a background context, then publish this
 * device's own changes. Separate stores register which sets are applied and which are still
 * waiting, and after applying they are saved behind the document, so an interrupted run can be
 * repeated. The base's storage steps report an error until overridden; the file-based subclass at
 * the end works through the file system.
 */
#include "sync/QSXSynchronizationOperation.h"

#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/PropertyList.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/RelationshipDescription.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXDocumentRegistrationOperation.h"
#include "sync/QSXRemotePaths.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXDocumentSyncManagerBase.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/QSXSyncChangeSet.h"
#include "sync/core/QSXSynchronizationOperationManagedObjectContext.h"
#include "sync/core/QSXSynchronizedManagedObject.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>

namespace lk {

using DelegateCommunications::alertDelegateOnMainThread;
using Delegate = QSXSynchronizationOperationDelegate;

const QString QSXSyncConflict::ChangedAttributeValueKey = QStringLiteral("kQSXChangedAttributeValue");
const QString QSXSynchronizationOperation::LastSyncDateKey = QStringLiteral("kQSXLastSyncDate");

namespace {
const QString kSyncChangeModel = QStringLiteral("QSXSyncChange");
const QString kSyncChangeSetModel = QStringLiteral("QSXSyncChangeSet");
// The leading dot is part of the constant: paths are built by appending it to an identifier, and
// identifiers are recovered by chopping its length off a file name. Local copies and the shared
// folder use the same extension.
const QString kExtension = QStringLiteral(".syncchg");

// Turns an invalid QVariant, which stands for a cleared attribute, into one holding a null
// pointer, so that the conflict's information maps carry an explicit null for the delegate.
// setRecordedAttribute makes the opposite conversion when it reads a change.
QVariant orNull(const QVariant &value)
{
    return value.isValid() ? value : QVariant::fromValue(nullptr);
}

// Whether a value read from a peer's record fits the attribute's type
// exactly (a text where a date belongs is refused, not parsed).
bool fitsType(const AttributeDescription &attribute, const QVariant &value)
{
    if (!value.isValid())
        return true;
    const int type = value.metaType().id();
    switch (attribute.type()) {
    case AttributeType::String:
        return type == QMetaType::QString;
    case AttributeType::Date:
        return type == QMetaType::QDateTime;
    case AttributeType::Binary:
        return type == QMetaType::QByteArray;
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Bool:
        // Numeric attributes accept the listed number types and Bool interchangeably, so a Double
        // attribute takes an Int such as 3 and an Int16 attribute takes a LongLong; the range is
        // not examined here. The text "3" is a QString, matches none of them and is refused.
        return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
               type == QMetaType::ULongLong || type == QMetaType::Double || type == QMetaType::Float ||
               type == QMetaType::Bool || type == QMetaType::Short || type == QMetaType::UShort;
    case AttributeType::Transformable:
        return true;
    }
    return false;
}
} // namespace

// Conflicts

QSXSyncConflict QSXSyncConflict::syncConflictOfType(int type, const QString &entityName, const QString &key,
                                                    const QString &objectSyncID)
{
    QSXSyncConflict conflict;
    conflict.conflictType = type;
    conflict.entityName = entityName;
    conflict.relevantKey = key;
    conflict.objectSyncID = objectSyncID;
    return conflict;
}

QString QSXSyncConflict::conflictDescription() const
{
    return conflictType == AttributeConflict
               ? QStringLiteral("Both local and remote have changes to the same attribute")
               : QStringLiteral("Unknown");
}

QString QSXSyncConflict::description() const
{
    return QStringLiteral("QSXSyncConflict: %1 - entity %2 - key %3 - syncID %4")
        .arg(conflictDescription(), entityName, relevantKey, objectSyncID);
}

// The run

QSXSynchronizationOperation::QSXSynchronizationOperation(SyncEnvironment &environment,
                                                         std::weak_ptr<QSXOperationDelegate> delegate)
    : QSXOperation(environment, std::move(delegate))
{
}

QSXSynchronizationOperation::~QSXSynchronizationOperation()
{
    // The observer registered by backgroundApplicationContext captures this object, so it has to
    // be removed before the object goes; releaseStores does that and may run again after an
    // earlier call.
    releaseStores();
}

void QSXSynchronizationOperation::configureBackgroundApplicationContextForPersistentStoreCoordinator(
    std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    std::lock_guard lock(m_mutex);
    m_primaryCoordinator = std::move(coordinator);
}

std::shared_ptr<PersistentStoreCoordinator>
QSXSynchronizationOperation::primaryPersistentStoreCoordinator() const
{
    std::lock_guard lock(m_mutex);
    return m_primaryCoordinator;
}

void QSXSynchronizationOperation::resolveConflict(int type)
{
    // The answer is stored before the pause ends, since the waiting thread reads
    // mostRecentConflictResolutionType soon after it wakes in resolutionTypeForConflict. In the
    // other order it could act on the answer to the previous conflict.
    setMostRecentConflictResolutionType(type);
    endPause();
}

QList<QVariantMap> QSXSynchronizationOperation::synchronizationWarnings() const
{
    std::lock_guard lock(m_mutex);
    return m_warnings;
}

QString QSXSynchronizationOperation::syncChangeSetIdentifierForDate(const SyncEnvironment &,
                                                                    const QDateTime &date)
{
    // Builds a name whose text order is its time order. The seconds get six decimals and are
    // padded to ten digits before the point: 700000000.5 becomes 700000000.500000 with the point
    // at index 9, one zero is prepended, and the result is 0700000000.500000- followed by a UUID.
    // Without the padding 999999999 would sort after 1000000000. The comparisons of identifiers in
    // putEachDevicesSetsInPublishingOrder, isHeldBack and holdBackStream rest on this, and the
    // UUID separates two sets made at the same instant.
    const double seconds = Dates::timeIntervalSinceReferenceDate(date);
    // The C locale fixes the decimal separator as a point and writes no group separators, whatever
    // the user's settings; the search below and the text order between devices depend on it.
    QString number = QLocale::c().toString(seconds, 'f', 6);
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    if (point >= 0 && point < 10)
        number.prepend(QString(10 - point, QLatin1Char('0')));
    return number + QLatin1Char('-') + QSXUtilities::uuidString();
}

void QSXSynchronizationOperation::coreDataFactoryEncounteredError(QSCoreDataFactory *, const Error &error)
{
    log(1, "QSXSynchronizationOperation coreDataFactoryEncounteredError",
        QStringLiteral("Applied Sync Change Sets Factory Error: %1").arg(error.toString()));
}

void QSXSynchronizationOperation::fail(const char *method, const QString &message)
{
    // Releases the stores before failStep reports the failure, so that no context or observer of
    // this run is still open by then. The caller must return at once afterwards, as its pointers
    // to contexts and managed objects are no longer valid.
    releaseStores();
    failStep(method, message);
}

void QSXSynchronizationOperation::fail(const char *method, const QString &message, int code,
                                       const Error &underlying)
{
    // The error is set before the stores are released because callers pass errors taken from a
    // factory, and releaseStores destroys the factories.
    setErrorWithCode(method, code, underlying);
    fail(method, message);
}

std::unique_ptr<QSCoreDataFactory> QSXSynchronizationOperation::makeFactory(const QString &model,
                                                                            const QString &path)
{
    log(100, "QSXSynchronizationOperation makeFactory",
        QStringLiteral("Creating Core Data Factory (QSCoreDataFactory)"));
    auto factory = std::make_unique<QSCoreDataFactory>(model, &syncEnvironment().environment());
    factory->setDelegate(this);
    factory->setPersistentStoreType(QSCoreDataFactory::SQLiteStoreType);
    factory->setPersistentStoreDataPath(path);
    return factory;
}

ManagedObjectContext *QSXSynchronizationOperation::appliedSyncChangeSetsContext()
{
    // Opens the register of applied sets on first use and keeps its factory until releaseStores. A
    // null result means the store could not be opened, and m_appliedFactory then holds the reason
    // in mostRecentError; callers pass it from there to fail.
    if (!m_appliedFactory)
        m_appliedFactory = makeFactory(kSyncChangeSetModel, appliedSyncChangeSetsFileLocation);
    return m_appliedFactory->managedObjectContext().get();
}

ManagedObjectContext *QSXSynchronizationOperation::unappliedSyncChangeSetsContext()
{
    if (!m_unappliedFactory)
        m_unappliedFactory = makeFactory(kSyncChangeSetModel, unappliedSyncChangeSetsFileLocation);
    return m_unappliedFactory->managedObjectContext().get();
}

ManagedObjectContext *QSXSynchronizationOperation::localSyncChangesToMergeContext()
{
    // No file means that this device has nothing to merge or publish, so null is an ordinary
    // answer and the callers skip their local part. The test is repeated at each call, so a store
    // made during the run by localChangesForRecording is picked up.
    if (localSyncChangesToMergeLocation.isEmpty() || !QFileInfo::exists(localSyncChangesToMergeLocation))
        return nullptr;
    if (!m_localChangesFactory)
        m_localChangesFactory = makeFactory(kSyncChangeModel, localSyncChangesToMergeLocation);
    return m_localChangesFactory->managedObjectContext().get();
}

QSXSynchronizationOperationManagedObjectContext *QSXSynchronizationOperation::backgroundApplicationContext()
{
    // Builds the context in which remote changes are applied, on the document's own coordinator,
    // and returns null when no coordinator was configured. modelProblem, objectFor and the apply
    // methods use m_background without testing it, so applyUnappliedSyncChangeSets calls this
    // before the first set.
    if (m_background)
        return m_background.get();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = primaryPersistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    Environment &environment = syncEnvironment().environment();
    m_background =
        std::make_unique<QSXSynchronizationOperationManagedObjectContext>(coordinator, &environment);
    // The manager hears of the save on the main thread while this thread
    // waits, until the library has merged it.
    m_didSaveObserver = environment.notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, m_background.get(),
        [this](const Notification &notification) {
            auto self = std::static_pointer_cast<QSXSynchronizationOperation>(shared_from_this());
            alertDelegateOnMainThread(syncEnvironment().environment().mainExecutor(), self, true,
                                      &Delegate::backgroundManagedObjectContextDidSave, notification);
        });
    return m_background.get();
}

void QSXSynchronizationOperation::releaseStores()
{
    // Undoes the run's setup in dependency order and can be called repeatedly. The observer goes
    // first, as its callback uses this object; the cache of object pointers is emptied before the
    // context that owns those objects is destroyed; the store factories follow. Whatever has not
    // been saved by then is lost, which lets a failed run drop the register entries and document
    // changes it had only in memory.
    if (m_didSaveObserver.isValid()) {
        syncEnvironment().environment().notificationCenter().removeObserver(m_didSaveObserver);
        m_didSaveObserver = {};
    }
    m_objectsBySyncIDByEntity.clear();
    m_background.reset();
    m_setFactory.reset();
    m_localChangesFactory.reset();
    m_unappliedFactory.reset();
    m_appliedFactory.reset();
}

// 1
void QSXSynchronizationOperation::mainBody()
{
    // Clears what an earlier run of this object left, above all m_heldBackFrom and
    // m_listedByClient, which decide what may be applied. The steps then call one another directly
    // on this thread, so mainBody returns after the run has completed, failed or been cancelled.
    m_objectsBySyncIDByEntity.clear();
    m_listedByClient.clear();
    m_heldBackFrom.clear();
    m_warnedFiles.clear();
    m_warnedFilesChanged = false;
    m_danglingLinks.clear();
    {
        std::lock_guard lock(m_mutex);
        m_warnings.clear();
        m_warnings.reserve(20);
    }
    checkIntegrityKey();
}

// 2
void QSXSynchronizationOperation::checkIntegrityKey()
{
    const char *method = "QSXSynchronizationOperation beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey";
    log(60, method, QStringLiteral("Fetching remote integrity key"));
    const std::optional<QString> remote = fetchRemoteIntegrityKey();
    if (!remote) {
        fail(method,
             QStringLiteral("Failed to fetch an integrity key: %1").arg(QSXError::description(error())));
        return;
    }
    // With no local key the comparison is skipped and the run goes on. Otherwise a difference ends
    // the run before a change set is read or published: with key k1 here and k2 in the folder,
    // nothing is downloaded.
    if (!integrityKey.isEmpty() && *remote != integrityKey) {
        log(1, method,
            QStringLiteral("The keys do not match: got %1, expecting %2").arg(*remote, integrityKey));
        fail(method, QStringLiteral("Integrity keys differ"), QSXError::IntegrityKeyMismatchError);
        return;
    }
    log(50, method, QStringLiteral("Integrity keys match, so continuing synchronization"));
    fetchClients();
}

// 3
void QSXSynchronizationOperation::fetchClients()
{
    const char *method = "QSXSynchronizationOperation beginFetchOfListOfClientDeviceIdentifiers";
    log(60, method, QStringLiteral("Starting to fetch list of client device identifiers"));
    const std::optional<QStringList> clients = buildArrayOfClientDeviceIdentifiers();
    if (!clients) {
        fail(method, QStringLiteral("Error fetching list of client device identifiers"));
        return;
    }
    m_otherClients.clear();
    // This device's own folder is left out: its sets came from here and their changes are already
    // in the document, so applying them could put older values over newer ones.
    for (const QString &client : *clients) {
        if (client != clientIdentifier())
            m_otherClients.append(client);
    }
    if (m_otherClients.isEmpty()) {
        log(100, method,
            QStringLiteral("No other clients are synchronizing with this document, so skipping to upload "
                           "local sync commands"));
        publishLocalSyncChanges();
        return;
    }
    fetchChangeSetIdentifiers();
}

// 5
void QSXSynchronizationOperation::fetchChangeSetIdentifiers()
{
    const char *method = "QSXSynchronizationOperation beginFetchOfListOfSyncChangeSetIdentifiers";
    log(60, method, QStringLiteral("Starting to fetch list of SyncChangeSet identifiers"));
    // The register is opened before the folders are listed because the listing is compared with
    // it: what it does not contain counts as unapplied. Without it, sets already applied would be
    // fetched and applied anew, so a failure to open it ends the run.
    ManagedObjectContext *applied = appliedSyncChangeSetsContext();
    if (!applied) {
        fail(method, QStringLiteral("Failed to open AppliedSyncChangeSets.qsxync"), QSXError::FetchError,
             m_appliedFactory->mostRecentError());
        return;
    }
    m_unappliedByClient.clear();
    for (const QString &client : std::as_const(m_otherClients)) {
        const std::optional<QStringList> identifiers =
            buildArrayOfSyncChangeSetIdentifiersForClientIdentifier(client);
        if (!identifiers) {
            // Another device's folder that cannot be read stops only that
            // device's stream, for as long as it cannot be read.
            log(1, method,
                QStringLiteral("Failed to fetch an array of client sync change set identifiers for client "
                               "identifier: %1; its sync change sets wait")
                    .arg(client));
            // The default-constructed identifier sorts before the real ones, so isHeldBack answers
            // true for each set of this client, including those registered by an earlier run.
            // Warning type 0 adds nothing to the user's warnings. Leaving the client out of
            // m_listedByClient matters too: forgetHeldBackSetsGoneFromTheSharedFolder reads that
            // as a failed listing, not as deleted files.
            holdBackStream(client, QString(), 0);
            continue;
        }
        log(100, method, QStringLiteral("Fetched an array of client sync change set identifiers"));
        m_listedByClient.insert(client, QSet<QString>(identifiers->begin(), identifiers->end()));
        QStringList unapplied;
        // Sets downloaded by an earlier run but still waiting are not in the applied register, so
        // they count as unapplied and are fetched afresh; a file replaced in the shared folder is
        // thereby picked up.
        for (const QString &identifier : *identifiers) {
            if (!QSXSyncChangeSet::hasSyncChangeSetWithIdentifer(identifier, *applied))
                unapplied.append(identifier);
        }
        if (!unapplied.isEmpty())
            m_unappliedByClient.append({client, unapplied});
    }
    log(60, method, QStringLiteral("Finished fetching client sync change set IDs"));
    downloadUnappliedSyncChanges();
}

// 6
void QSXSynchronizationOperation::downloadUnappliedSyncChanges()
{
    const char *method = "QSXSynchronizationOperation beginFetchOfUnappliedSyncChanges";
    log(60, method, QStringLiteral("Fetching unapplied sync change sets"));
    // The list of reported files is loaded first, since the clean-up works through it, and the
    // clean-up runs before the early exit below, so that a removed file is forgotten even when
    // there is nothing to download.
    loadHeldBackList();
    forgetHeldBackSetsGoneFromTheSharedFolder();
    if (m_unappliedByClient.isEmpty()) {
        saveHeldBackList();
        log(100, method, QStringLiteral("No unapplied sync change sets to download and apply"));
        publishLocalSyncChanges();
        return;
    }
    if (!unappliedSyncChangeSetsContext()) {
        fail(method, QStringLiteral("Failed to open UnappliedSyncChangeSets.qsxync"), QSXError::FetchError,
             m_unappliedFactory->mostRecentError());
        return;
    }
    QDir().mkpath(unappliedSyncChangesDirectoryLocation);
    int failed = 0;
    for (const auto &[client, identifiers] : std::as_const(m_unappliedByClient)) {
        for (const QString &identifier : identifiers) {
            const QString target = slash(unappliedSyncChangesDirectoryLocation, identifier + kExtension);
            if (QFileInfo::exists(target) && !QFile::remove(target))
                log(1, method,
                    QStringLiteral("Failed to remove existing downloaded but unapplied sync change set %1")
                        .arg(target));
            QDateTime modified;
            // Three outcomes are kept apart. A set that cannot be fetched or decrypted holds back
            // its device's stream and the loop goes on; a wrong key ends the run at once; a set
            // that was fetched but could not be entered in the register is counted in failed and
            // ends the run after the loop.
            if (!fetchSyncChangeSetWithIdentifier(identifier, client, target, &modified)) {
                QFile::remove(target);
                // A failed authentication alone does not show whether the file or the key is at
                // fault. keyOpensPasswordTest settles it with the shared test file: if that opens,
                // or gives no verdict, the set is treated as unreadable; if it is refused too, the
                // key is wrong.
                if (isAuthenticationFailure(error()) && !keyOpensPasswordTest()) {
                    // Not a damaged file: this device's key is wrong, and
                    // every encrypted set would fail alike. The run ends
                    // with the encryption error, which asks for the
                    // password again.
                    const Error authentication = *error().underlyingError();
                    // The underlying error was copied beforehand because fail replaces the
                    // operation's error with the new EncryptionError, which carries the copy as
                    // its cause.
                    fail(method,
                         QStringLiteral("The encryption key does not open the shared folder's files; the "
                                        "password must be given again"),
                         QSXError::EncryptionError, authentication);
                    return;
                }
                // A file of the shared folder that cannot be fetched (or
                // decrypted) holds back its device's stream from here on;
                // the next run tries it again.
                log(1, method,
                    QStringLiteral("Failed to fetch an unapplied sync change set %1 of %2; its device's "
                                   "later sets wait")
                        .arg(identifier, client));
                QFile::remove(target);
                holdBackStream(client, identifier, QSXUtilities::UnreadableChangeSetWarning);
            } else if (addUnappliedSyncChangeSet(identifier, client, modified)) {
                log(100, method, QStringLiteral("Fetched an unapplied sync change set"));
            } else {
                log(1, method, QStringLiteral("Failed to fetch an unapplied sync change set"));
                ++failed;
            }
        }
    }
    if (failed > 0) {
        // The local register failed: nothing recorded, the next run fetches
        // every set again.
        fail(method, QStringLiteral("One of more sync change sets failed to be fetched"));
        return;
    }
    log(60, method, QStringLiteral("Finished fetching unapplied sync change sets"));
    // The register is saved before anything is applied, so that the downloaded sets are on record
    // if the run stops later. A failed save is logged and the run continues, because unapplied
    // sets are found again by comparing the listing with the applied register.
    Error saveError;
    if (!unappliedSyncChangeSetsContext()->save(&saveError))
        log(1, method,
            QStringLiteral("Failed to save UnappliedSyncChanges.qsxync file: %1").arg(saveError.toString()));
    applyUnappliedSyncChangeSets();
}

bool QSXSynchronizationOperation::isAuthenticationFailure(const Error &error)
{
    // Looks for a chain of two errors: the sync layer's EncryptionError, as
    // fetchSyncChangeSetWithIdentifier sets it, with the cryptor's AuthenticationFailedError
    // beneath. The EncryptionError set for want of a cryptor does not count.
    const Error *underlying = error.underlyingError();
    return error.is(QSXError::Domain, QSXError::EncryptionError) && underlying &&
           underlying->is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError);
}

bool QSXSynchronizationOperation::keyOpensPasswordTest()
{
    return true;
}

bool QSXFileManagerBasedSynchronizationOperation::keyOpensPasswordTest()
{
    // Without a test file path, encryption or a cryptor there is nothing to judge by, and true
    // leaves the blame with the file that failed.
    if (encryptionDirectoryTestDataFilePath.isEmpty() || !shouldUseEncryption())
        return true;
    std::shared_ptr<PMQCryptor> crypt = cryptor();
    if (!crypt)
        return true;
    const QString plain = slash(tempFileDirectoryPath(), QSXRemoteNames::TestFile);
    QFile::remove(plain);
    Error failure;
    const bool opened = crypt->decryptFileAtLocation(encryptionDirectoryTestDataFilePath, plain, &failure);
    QFile::remove(plain);
    // Only a failed authentication speaks against the key; a test file that
    // cannot be read says nothing about it.
    return opened || !failure.is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError);
}

bool QSXSynchronizationOperation::addUnappliedSyncChangeSet(const QString &identifier, const QString &client,
                                                            const QDateTime &date)
{
    const char *method = "QSXSynchronizationOperation addUnappliedSyncChangeSetWithIdentifier";
    ManagedObjectContext &context = *unappliedSyncChangeSetsContext();
    // A set that has waited since an earlier run is registered already, so its record is reused
    // instead of duplicated. An invalid date leaves its creationDate alone.
    if (QSXSyncChangeSet *known = QSXSyncChangeSet::changeSetWithIdentifier(identifier, context)) {
        // A file replaced under the same name takes its new place in order.
        if (date.isValid() && known->creationDate() != date)
            known->setValue(date, QStringLiteral("creationDate"));
        return true;
    }
    if (!QSXSyncChangeSet::syncChangeSetWithIdentifier(identifier, client, date, context)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::ObjectCreationError, method));
        log(1, method,
            QStringLiteral("Failed to add unapplied sync change set to UnappliedSyncChangeSets.qsxync."));
        return false;
    }
    log(9, method, QStringLiteral("Added sync change set to UnappliedSyncChangeSets.qsxync"));
    return true;
}

// Applying (the sets in the order their files were written, then by name)

void QSXSynchronizationOperation::applyUnappliedSyncChangeSets()
{
    const char *method = "QSXSynchronizationOperation beginApplyingUnappliedSyncChangeSets";
    log(100, method, QStringLiteral("Checking how many sync change sets need to be applied"));
    ManagedObjectContext &unapplied = *unappliedSyncChangeSetsContext();
    Error fetchError;
    // Reads the whole register, so sets left waiting by earlier runs are considered along with the
    // new downloads. The file date decides first and the identifier breaks ties, which gives sets
    // with equal dates a repeatable order.
    const QList<ManagedObject *> found = unapplied.executeFetchRequest(
        FetchRequest(QSXSyncChangeSet::qs_entityName(), nullptr,
                     {SortDescriptor(QStringLiteral("creationDate"), true),
                      SortDescriptor(QStringLiteral("syncChangeSetIdentifier"), true)}),
        &fetchError);
    if (!fetchError.isNull()) {
        fail(method, QStringLiteral("Failed to fetch unapplied sync change sets"), QSXError::FetchError,
             fetchError);
        return;
    }
    if (found.isEmpty()) {
        log(100, method,
            QStringLiteral("No other clients have uploaded any sync change sets, so proceeding to upload "
                           "local sync commands"));
        saveHeldBackList();
        publishLocalSyncChanges();
        return;
    }
    if (!backgroundApplicationContext()) {
        fail(method, QStringLiteral("No document to apply sync changes to"),
             QSXError::SyncChangesContextCreationError);
        return;
    }
    QList<QSXSyncChangeSet *> sets;
    for (ManagedObject *object : found)
        sets.append(static_cast<QSXSyncChangeSet *>(object));
    putEachDevicesSetsInPublishingOrder(sets);
    if (!applySets(sets)) {
        // applySets answers false both for an error and for a cancellation during a conflict
        // pause. The two end differently, but in both the contexts are dropped unsaved, so nothing
        // of the applied sets reaches the document.
        if (isCancelled()) {
            releaseStores();
            operationWasCancelled();
            return;
        }
        fail(method, QStringLiteral("Failed to apply unapplied sync change sets"));
        return;
    }
    // saveAfterApplying has already called fail when it answers false, so calling it again here
    // would end the operation twice.
    if (!saveAfterApplying(unapplied))
        return;
    saveHeldBackList();
    publishLocalSyncChanges();
}

// The sets go in the order of their files' dates, but one device's own sets
// in the order it published them (their identifiers begin with that time):
// a file written again later, damaged or put right, keeps its place in its
// device's stream, so no later set of that device passes it.
void QSXSynchronizationOperation::putEachDevicesSetsInPublishingOrder(QList<QSXSyncChangeSet *> &sets)
{
    // Each device's sets are sorted by identifier and dealt back into the places that device
    // already held, so the mix between devices stays as the dates gave it. Example: the dates give
    // A2, B1, A1 because the file of A1 was written again. Device A holds places 0 and 2; sorted,
    // its sets are A1 and A2, and the result is A1, B1, A2.
    QHash<QString, QList<qsizetype>> places;
    QHash<QString, QList<QSXSyncChangeSet *>> byDevice;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        places[sets[i]->clientIdentifier()].append(i);
        byDevice[sets[i]->clientIdentifier()].append(sets[i]);
    }
    for (auto it = byDevice.begin(); it != byDevice.end(); ++it) {
        std::sort(it->begin(), it->end(), [](const QSXSyncChangeSet *a, const QSXSyncChangeSet *b) {
            return a->syncChangeSetIdentifier() < b->syncChangeSetIdentifier();
        });
        const QList<qsizetype> &at = places[it.key()];
        for (qsizetype k = 0; k < at.size(); ++k)
            sets[at[k]] = it->at(k);
    }
}

// The document first, then this device's changes, the applied and the
// unapplied registers: a failure after the document leaves the sets to be
// applied again, which changes nothing twice.
bool QSXSynchronizationOperation::saveAfterApplying(ManagedObjectContext &unapplied)
{
    const char *method = "QSXSynchronizationOperation beginApplyingUnappliedSyncChangeSets";
    QSXSynchronizationOperationManagedObjectContext &background = *m_background;
    // Pending changes are processed first so that the count includes objects deleted through
    // relationship rules. The delegate is told the count while this thread waits, before the save
    // begins.
    background.processPendingChanges();
    const qint64 count = background.insertedObjects().size() + background.updatedObjects().size() +
                         background.deletedObjects().size();
    auto self = std::static_pointer_cast<QSXSynchronizationOperation>(shared_from_this());
    alertDelegateOnMainThread(syncEnvironment().environment().mainExecutor(), self, true,
                              &Delegate::synchronizationOperationWillSaveSyncChangesWithCount, count);
    Error saveError;
    // A later store is saved only when the earlier ones were. If the applied register went first
    // and the document's save then failed, the sets would count as applied although the document
    // lacks them, and later runs would skip them.
    if (!background.save(&saveError)) {
        fail(method, QStringLiteral("Failed to save background context: %1").arg(saveError.toString()),
             QSXError::SaveError, saveError);
        return false;
    }
    // A null context means there are no local changes to store. Otherwise the removals made during
    // conflict handling and the deletions recorded by deleteObjectsLinkedToDeletedObjects are
    // written here, in time for publishLocalSyncChanges to rename and upload the file.
    if (ManagedObjectContext *local = localSyncChangesToMergeContext(); local && !local->save(&saveError)) {
        fail(method,
             QStringLiteral(
                 "Failed to save unsynchroinzed sync changes context, after saving background context: %1")
                 .arg(saveError.toString()),
             QSXError::SaveError, saveError);
        return false;
    }
    if (!saveAppliedSyncChangeSetsContext(*appliedSyncChangeSetsContext(), &saveError)) {
        fail(method,
             QStringLiteral(
                 "Failed to save applied sync change sets context, after saving background context: %1")
                 .arg(saveError.toString()),
             QSXError::SaveError, saveError);
        return false;
    }
    if (!unapplied.save(&saveError)) {
        fail(method,
             QStringLiteral("Failed to save unapplied sync change sets context, after saving applied sync "
                            "change sets context: %1")
                 .arg(saveError.toString()),
             QSXError::SaveError, saveError);
        return false;
    }
    return true;
}

bool QSXSynchronizationOperation::saveAppliedSyncChangeSetsContext(ManagedObjectContext &context,
                                                                   Error *error)
{
    return context.save(error);
}

bool QSXSynchronizationOperation::applySets(const QList<QSXSyncChangeSet *> &sets)
{
    const char *method = "QSXSynchronizationOperation applyUnappliedSyncChangeSets";
    ManagedObjectContext &applied = *appliedSyncChangeSetsContext();
    ManagedObjectContext &unapplied = *unappliedSyncChangeSetsContext();
    const qsizetype n = sets.size();
    // Walks the sets in apply order. A set that does not fail the run ends in one of four ways:
    // dropped because it was applied before, left waiting in the register, forgotten because its
    // file is gone, or applied and moved to the applied register. Nothing is saved in the loop;
    // the changes gather in the contexts until saveAfterApplying.
    for (qsizetype i = 0; i < n; ++i) {
        QSXSyncChangeSet *set = sets[i];
        const QString identifier = set->syncChangeSetIdentifier();
        // A set already applied (listed again by an interrupted run) would
        // put older values over newer ones: it is dropped unapplied.
        if (QSXSyncChangeSet::hasSyncChangeSetWithIdentifer(identifier, applied)) {
            log(20, method,
                QStringLiteral("Sync change set %1 was applied before, so dropping it").arg(identifier));
            QFile::remove(slash(unappliedSyncChangesDirectoryLocation, set->fileName()));
            unapplied.deleteObject(set);
            continue;
        }
        // Tested at the set's turn and not beforehand, because a set that fails in this loop
        // starts holding back its device's later ones. The record and the copy stay.
        if (isHeldBack(set)) {
            log(20, method,
                QStringLiteral("Sync change set %1 waits behind an earlier set of %2")
                    .arg(identifier, set->clientIdentifier()));
            continue;
        }
        m_changeSetProgressString = QStringLiteral("Change set %1 of %2").arg(i + 1).arg(n);
        const SetOutcome outcome = applyChangesInSet(set);
        // Failed stops the loop for good, unlike the unreadable and newer-version outcomes, since
        // the background context may by now hold part of a set; the caller throws that context
        // away unsaved.
        if (outcome == SetOutcome::Failed)
            return false;
        if (outcome != SetOutcome::Applied) {
            m_setFactory.reset();
            // An unreadable set is kept waiting as long as its file is listed, because a readable
            // one may replace it. If the file has vanished there is nothing to wait for, and
            // holding the stream would block that device's later sets for good.
            if (isStillListed(set->clientIdentifier(), identifier))
                holdBackStream(set->clientIdentifier(), identifier,
                               outcome == SetOutcome::NewerVersion
                                   ? QSXUtilities::NewerVersionChangeSetWarning
                                   : QSXUtilities::UnreadableChangeSetWarning);
            else
                forgetUnappliedSet(set, unapplied);
            continue;
        }
        // Entering the set in the applied register and deleting it from the unapplied one belong
        // together, and both reach the disc in saveAfterApplying. The local copy is deleted ahead
        // of that; should the save of the document or of the applied register fail, the set is
        // still missing from that register on disc and is downloaded again.
        if (!addSyncChangeSetToAppliedSyncChangeSets(set))
            return false;
        m_setFactory.reset();
        if (m_warnedFiles.remove(identifier) > 0)
            m_warnedFilesChanged = true;
        removeAppliedSetFile(set);
        unapplied.deleteObject(set);
    }
    return deleteObjectsLinkedToDeletedObjects();
}

void QSXSynchronizationOperation::removeAppliedSetFile(QSXSyncChangeSet *set)
{
    const char *method = "QSXSynchronizationOperation applyUnappliedSyncChangeSets";
    const QString file = slash(unappliedSyncChangesDirectoryLocation, set->fileName());
    if (!QFileInfo::exists(file)) {
        log(1, method,
            QStringLiteral(
                "Sync change set just applied no longer seems to exist on disc, which is strange, but "
                "not fatal, so continuing"));
    } else if (!QFile::remove(file)) {
        log(1, method,
            QStringLiteral("Failed to delete sync change set file from disc; not fatal, so continuing: %1")
                .arg(file));
    }
}

bool QSXSynchronizationOperation::addSyncChangeSetToAppliedSyncChangeSets(QSXSyncChangeSet *set)
{
    const char *method = "QSXSynchronizationOperation addSyncChangeSetToAppliedSyncChangeSets";
    ManagedObjectContext &applied = *appliedSyncChangeSetsContext();
    // Reuses a record of the same identifier if there is one, so the register does not gain a
    // duplicate; otherwise the client and file date are copied from the unapplied record. The date
    // of application comes from this device's clock, not from the file.
    QSXSyncChangeSet *record =
        QSXSyncChangeSet::changeSetWithIdentifier(set->syncChangeSetIdentifier(), applied);
    if (!record)
        record = QSXSyncChangeSet::syncChangeSetWithIdentifier(
            set->syncChangeSetIdentifier(), set->clientIdentifier(), set->creationDate(), applied);
    if (!record) {
        log(1, method,
            QStringLiteral("Unable to create sync change set in applied sync change sets context"));
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::ObjectCreationError, method));
        return false;
    }
    record->setLocalDateOfApplication(syncEnvironment().environment().clock().now());
    return true;
}

// Held-back streams

bool QSXSynchronizationOperation::isHeldBack(const QSXSyncChangeSet *set) const
{
    // A device without an entry is not held back. With an entry, the identifier on record and
    // those after it wait: if a device is held from 0700000200, its set 0700000100 is still
    // applied, while 0700000200 and 0700000300 are not.
    const auto found = m_heldBackFrom.constFind(set->clientIdentifier());
    return found != m_heldBackFrom.cend() && set->syncChangeSetIdentifier() >= *found;
}

void QSXSynchronizationOperation::holdBackStream(const QString &client, const QString &identifier,
                                                 int warningType)
{
    // Keeps the earliest identifier per device, so a second failure further along does not release
    // the sets between the two. With 0700000200 held, a failure of 0700000300 changes nothing and
    // one of 0700000100 moves the start back.
    const auto found = m_heldBackFrom.constFind(client);
    if (found == m_heldBackFrom.cend() || identifier < *found)
        m_heldBackFrom.insert(client, identifier);
    if (warningType == 0)
        return;
    // Warned of once per file: a file of the same name, size and date is the
    // one already reported. A file gone meanwhile needs no warning.
    const std::optional<FileAttributes> remote = attributesOfSyncChangeSet(identifier, client);
    if (!remote)
        return;
    const QVariantMap fingerprint{{QStringLiteral("client"), client},
                                  {QStringLiteral("size"), remote->size},
                                  {QStringLiteral("modified"), remote->modificationTimeNs}};
    const QVariantMap known = m_warnedFiles.value(identifier).toMap();
    if (known.value(QStringLiteral("client")).toString() == client &&
        known.value(QStringLiteral("size")).toLongLong() == remote->size &&
        known.value(QStringLiteral("modified")).toLongLong() == remote->modificationTimeNs)
        return;
    m_warnedFiles.insert(identifier, fingerprint);
    m_warnedFilesChanged = true;
    const QString file = identifier + kExtension;
    log(1, "QSXSynchronizationOperation holdBackStream",
        QStringLiteral("Sync change set %1 of %2 %3, so it and that device's later sets wait")
            .arg(file, client,
                 warningType == QSXUtilities::NewerVersionChangeSetWarning
                     ? QStringLiteral("was written by a newer version")
                     : QStringLiteral("cannot be read")));
    const QVariantMap warning = QSXUtilities::changeSetWarningOfType(warningType, client, file);
    std::lock_guard lock(m_mutex);
    m_warnings.append(warning);
}

bool QSXSynchronizationOperation::isStillListed(const QString &client, const QString &identifier) const
{
    // Answers from the listing made in this run by fetchChangeSetIdentifiers and does not look at
    // the folder again. A client whose listing failed has no entry and gets false too, so that
    // case has to be ruled out first: by isHeldBack in applySets and by listingFailed in
    // forgetHeldBackSetsGoneFromTheSharedFolder.
    const auto found = m_listedByClient.constFind(client);
    return found != m_listedByClient.cend() && found->contains(identifier);
}

// A damaged set whose file has left the shared folder can never be read:
// its copy and record go, and its device's later sets no longer wait.
void QSXSynchronizationOperation::forgetUnappliedSet(QSXSyncChangeSet *set, ManagedObjectContext &unapplied)
{
    log(1, "QSXSynchronizationOperation forgetUnappliedSet",
        QStringLiteral("Sync change set %1 of %2 cannot be read and is gone from the shared folder, so "
                       "forgetting it")
            .arg(set->syncChangeSetIdentifier(), set->clientIdentifier()));
    QFile::remove(slash(unappliedSyncChangesDirectoryLocation, set->fileName()));
    if (m_warnedFiles.remove(set->syncChangeSetIdentifier()) > 0)
        m_warnedFilesChanged = true;
    unapplied.deleteObject(set);
}

// Before the downloads: the sets held back earlier whose files were removed
// from the shared folder, or whose device's folder is gone, are forgotten
// with their copies (a replaced file is fetched again by the downloads).
void QSXSynchronizationOperation::forgetHeldBackSetsGoneFromTheSharedFolder()
{
    // Identifiers are collected first and removed in a second pass, since removing from
    // m_warnedFiles while iterating over it would invalidate the iterator.
    QStringList gone;
    for (auto it = m_warnedFiles.cbegin(); it != m_warnedFiles.cend(); ++it) {
        const QString client = it.value().toMap().value(QStringLiteral("client")).toString();
        // A device that is present but whose own folder could not be read says nothing about its
        // files, so its entries are kept. A device missing from m_otherClients altogether counts
        // as gone, and its entries go.
        const bool listingFailed = m_otherClients.contains(client) && !m_listedByClient.contains(client);
        if (!listingFailed && !isStillListed(client, it.key()))
            gone.append(it.key());
    }
    if (gone.isEmpty())
        return;
    // If the register cannot be opened, the copies and the list entries are removed all the same.
    // A record left behind is dropped later by applySets, which finds neither a copy nor a listing
    // for it.
    ManagedObjectContext *unapplied = unappliedSyncChangeSetsContext();
    for (const QString &identifier : std::as_const(gone)) {
        log(20, "QSXSynchronizationOperation forgetHeldBackSetsGoneFromTheSharedFolder",
            QStringLiteral("Held-back sync change set %1 is gone from the shared folder, so forgetting it")
                .arg(identifier));
        QFile::remove(slash(unappliedSyncChangesDirectoryLocation, identifier + kExtension));
        if (unapplied) {
            if (QSXSyncChangeSet *record = QSXSyncChangeSet::changeSetWithIdentifier(identifier, *unapplied))
                unapplied->deleteObject(record);
        }
        m_warnedFiles.remove(identifier);
    }
    m_warnedFilesChanged = true;
    Error saveError;
    if (unapplied && !unapplied->save(&saveError))
        log(1, "QSXSynchronizationOperation forgetHeldBackSetsGoneFromTheSharedFolder",
            QStringLiteral("Failed to save UnappliedSyncChanges.qsxync file: %1").arg(saveError.toString()));
}

QString QSXSynchronizationOperation::heldBackListPath() const
{
    return slash(unappliedSyncChangesDirectoryLocation, QStringLiteral(".HeldBackSyncChangeSets.plist"));
}

void QSXSynchronizationOperation::loadHeldBackList()
{
    m_warnedFiles.clear();
    m_warnedFilesChanged = false;
    if (QFileInfo::exists(heldBackListPath()))
        m_warnedFiles = PropertyList::fromFile(heldBackListPath()).toMap();
}

void QSXSynchronizationOperation::saveHeldBackList()
{
    if (!m_warnedFilesChanged)
        return;
    m_warnedFilesChanged = false;
    if (m_warnedFiles.isEmpty()) {
        QFile::remove(heldBackListPath());
        return;
    }
    QDir().mkpath(unappliedSyncChangesDirectoryLocation);
    if (!PropertyList::writeFile(m_warnedFiles, heldBackListPath(), PropertyList::Format::Xml))
        log(1, "QSXSynchronizationOperation saveHeldBackList",
            QStringLiteral("Failed to write %1; its sets may be warned of again").arg(heldBackListPath()));
}

// One set

QSXSynchronizationOperation::SetOutcome QSXSynchronizationOperation::applyChangesInSet(QSXSyncChangeSet *set)
{
    // Four stages, and the early ones leave the document alone: read the set whole, compare it
    // with the document's model, settle conflicts with the local changes, then apply. The first
    // two can answer NewerVersion or Unreadable, which hold the stream; the last two can answer
    // Failed, which ends the run.
    QList<QSXSyncChange *> changes;
    const SetOutcome read = readChangesInSet(set, &changes);
    if (read != SetOutcome::Applied)
        return read;
    // What the document's model lacks was written by a newer version; what
    // contradicts it cannot be applied either.
    bool newerVersion = false;
    if (const QString problem = modelProblem(changes, &newerVersion); !problem.isEmpty()) {
        log(1, "QSXSynchronizationOperation beginApplyingSyncChangesInChangeSet",
            QStringLiteral("Sync change set %1 %2").arg(set->syncChangeSetIdentifier(), problem));
        return newerVersion ? SetOutcome::NewerVersion : SetOutcome::Unreadable;
    }
    bool cancelled = false;
    QList<QSXSyncChange *> checked = syncChangesAfterCheckingForConflicts(changes, &cancelled);
    if (cancelled)
        return SetOutcome::Failed;
    // The changes belong to the context of m_setFactory, so that factory has to stay open until
    // applyCheckedChanges returns; applySets closes it afterwards.
    return applyCheckedChanges(std::move(checked), *m_setFactory->managedObjectContext())
               ? SetOutcome::Applied
               : SetOutcome::Failed;
}

// Opens the set's copy and fetches its records in the order of applying;
// nothing of the document is touched before the set has been read whole.
QSXSynchronizationOperation::SetOutcome
QSXSynchronizationOperation::readChangesInSet(QSXSyncChangeSet *set, QList<QSXSyncChange *> *changes)
{
    const char *method = "QSXSynchronizationOperation beginApplyingSyncChangesInChangeSet";
    log(100, method, QStringLiteral("Applying change set %1").arg(set->syncChangeSetIdentifier()));
    const QString file = slash(unappliedSyncChangesDirectoryLocation, set->fileName());
    const auto unreadable = [&](const QString &why) {
        log(1, method,
            QStringLiteral("Sync change set %1 cannot be read: %2").arg(set->syncChangeSetIdentifier(), why));
        return SetOutcome::Unreadable;
    };
    m_setFactory.reset();
    if (!QFileInfo(file).isFile())
        return unreadable(QStringLiteral("no local copy"));
    m_setFactory = makeFactory(kSyncChangeModel, file);
    std::shared_ptr<ManagedObjectContext> context = m_setFactory->managedObjectContext();
    // A file that is no store (random bytes, cut short) opens no store.
    if (!context || !m_setFactory->mostRecentError().isNull())
        return unreadable(m_setFactory->mostRecentError().toString());
    Error fetchError;
    QList<ManagedObject *> fetched;
    // Damage inside a store may show up as an exception or as an error; both become Unreadable, so
    // a damaged file holds back one device and does not end the run.
    try {
        fetched = context->executeFetchRequest(
            FetchRequest(QSXSyncChange::qs_entityName(), nullptr,
                         {SortDescriptor(QStringLiteral("changeType"), true),
                          SortDescriptor(QStringLiteral("localTimeStamp"), true)}),
            &fetchError);
    } catch (const std::exception &exception) {
        return unreadable(QString::fromUtf8(exception.what()));
    }
    if (!fetchError.isNull())
        return unreadable(fetchError.toString());
    changes->reserve(fetched.size());
    for (ManagedObject *object : fetched)
        changes->append(static_cast<QSXSyncChange *>(object));
    log(100, method, QStringLiteral("There are %1 changes in this set").arg(changes->size()));
    return SetOutcome::Applied;
}

// Empty when the document's model has every entity, attribute and
// relationship the changes name, as they name them; otherwise what it
// lacks (*newerVersion) or what contradicts it (an abstract entity to
// insert, a related object of the wrong entity).
QString QSXSynchronizationOperation::modelProblem(const QList<QSXSyncChange *> &changes,
                                                  bool *newerVersion) const
{
    // Stops at the first problem and judges it: *newerVersion is true from the start and is turned
    // to false in the two cases that a newer model would not explain. It has a meaning only when
    // the returned text is not empty. Checking before applying lets the apply methods count on the
    // entities, attributes and relationships being there.
    const ManagedObjectModel &model = m_background->model();
    *newerVersion = true;
    const auto lacksEntity = [](const QString &name) {
        return QStringLiteral("names the entity \u201c%1\u201d, which the document does not have").arg(name);
    };
    for (const QSXSyncChange *change : changes) {
        const EntityDescription *entity = model.entityNamed(change->objectEntityName());
        if (!entity)
            return lacksEntity(change->objectEntityName());
        const int type = change->changeType();
        if (type == QSXSyncChange::AttributeChange && !entity->attributeNamed(change->relevantKey()))
            return QStringLiteral("names the attribute \u201c%1\u201d, which %2 does not have")
                .arg(change->relevantKey(), change->objectEntityName());
        if (type == QSXSyncChange::InsertionChange) {
            if (entity->isAbstract()) {
                *newerVersion = false;
                return QStringLiteral("inserts an object of the abstract entity \u201c%1\u201d")
                    .arg(entity->name());
            }
            // An insertion carries its attributes as a map, and one unknown name is enough to
            // refuse the set. If a newer version added an attribute "colour", the whole set waits
            // instead of losing that value.
            const QVariantMap attributes = change->changedAttributes().toMap();
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
                if (!entity->attributeNamed(it.key()))
                    return QStringLiteral("names the attribute \u201c%1\u201d, which %2 does not have")
                        .arg(it.key(), change->objectEntityName());
            }
        }
        // The comparison treats the to-one, added and removed types as one unbroken range of
        // numbers; a new change type placed between them would be checked as a to-many
        // relationship.
        if (type < QSXSyncChange::ToOneRelationshipChange ||
            type > QSXSyncChange::ToManyRelationshipRemovedChange)
            continue;
        const RelationshipDescription *relationship = entity->relationshipNamed(change->relevantKey());
        const bool toMany = type != QSXSyncChange::ToOneRelationshipChange;
        if (!relationship || relationship->isToMany() != toMany)
            return QStringLiteral("names the relationship \u201c%1\u201d, which %2 does not have")
                .arg(change->relevantKey(), change->objectEntityName());
        if (change->relatedObjectEntityName().isEmpty())
            continue;
        const EntityDescription *related = model.entityNamed(change->relatedObjectEntityName());
        if (!related)
            return lacksEntity(change->relatedObjectEntityName());
        if (!related->isKindOfEntity(relationship->destinationEntity())) {
            *newerVersion = false;
            return QStringLiteral("links %1 to an object of the entity \u201c%2\u201d")
                .arg(change->relevantKey(), related->name());
        }
    }
    return {};
}

bool QSXSynchronizationOperation::applyCheckedChanges(QList<QSXSyncChange *> changes,
                                                      ManagedObjectContext &setContext)
{
    // Checking for conflicts may have regrouped the changes by object, which breaks the order by
    // type over the set. Sorting again restores it, and the stable sort keeps the existing order
    // among one object's changes of the same type. Example: types 1 and 3 for X and 1 and 2 for Y
    // arrive as X1, X3, Y1, Y2 and leave as X1, Y1, Y2, X3.
    std::stable_sort(changes.begin(), changes.end(), [](const QSXSyncChange *a, const QSXSyncChange *b) {
        return a->changeType() < b->changeType();
    });
    auto self = std::static_pointer_cast<QSXSynchronizationOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    const qint64 total = changes.size();
    for (qint64 k = 0; k < total; ++k) {
        QSXSyncChange *change = changes[k];
        if (!applyChange(change))
            return false;
        // Released after use: a large set does not pile up in memory.
        setContext.refreshObject(change, false);
        alertDelegateOnMainThread(executor, self, false,
                                  &Delegate::synchronizationOperationProcessedChangeNumber, k + 1, total,
                                  m_changeSetProgressString);
    }
    // Delete rules take effect when pending changes are processed, so deletedObjects is complete
    // after this call. Doing it at the end of a set lets the next set see objects that went by
    // cascade as deleted.
    m_background->processPendingChanges();
    // Deletions the model cascaded are the run's too.
    for (ManagedObject *deleted : m_background->deletedObjects())
        m_background->recordDeletion(deleted);
    return true;
}

// Crossed deletions

// An object whose required to-one link named an object this device lacks
// (it deleted it, here or by an applied set) goes the way the link's delete
// rule would have sent it had the link existed at that deletion, and with it
// whatever holds a required link to it. A target that arrived in a later set
// of the run is linked after all. The deletions become this device's
// changes, so the other devices delete them too.
bool QSXSynchronizationOperation::deleteObjectsLinkedToDeletedObjects()
{
    if (m_danglingLinks.isEmpty())
        return true;
    const char *method = "QSXSynchronizationOperation deleteObjectsLinkedToDeletedObjects";
    QList<ManagedObject *> doomed;
    // Decides about each recorded link by the state the run ended up with. Nothing needs doing if
    // the object itself was deleted or if a later change gave it a living target; if the missing
    // target has arrived, it is linked now. What remains is doomed and reported to the user.
    for (const DanglingLink &link : std::as_const(m_danglingLinks)) {
        ManagedObject *object = link.object;
        if (object->isDeleted())
            continue;
        if (const ManagedObject *now = object->toOne(link.key); now && !now->isDeleted())
            continue;
        ManagedObject *target = objectFor(link.relatedEntity, link.relatedID);
        if (target && !target->isDeleted()) {
            object->setToOne(link.key, target);
            continue;
        }
        log(20, method,
            QStringLiteral("%1 %2 arrived linked to %3 %4, which this device has deleted, so deleting it too")
                .arg(object->entity()->name(), object->valueForKey(QStringLiteral("qsxSyncID")).toString(),
                     link.relatedEntity, link.relatedID));
        const QVariantMap warning =
            QSXUtilities::syncWarningOfType(QSXUtilities::RemoteRelationshipChangeLocallyDeletedWarning,
                                            object->entity()->name(), link.relatedEntity);
        {
            std::lock_guard lock(m_mutex);
            m_warnings.append(warning);
        }
        doomed.append(object);
    }
    m_danglingLinks.clear();
    // Deletions already present came from applying the sets, cascades included. The snapshot lets
    // the loop at the end record the new ones alone as this device's changes.
    const QList<ManagedObject *> deletedBefore = m_background->deletedObjects();
    const QSet<ManagedObject *> before(deletedBefore.begin(), deletedBefore.end());
    // Works outward in waves. For a doomed object it looks for relationships whose inverse is a
    // required to-one, because the objects at their far end could not stand without it, and those
    // make up the next wave. Example: C requires B and B requires A; with A doomed, the waves are
    // A, then B, then C.
    while (!doomed.isEmpty()) {
        QList<ManagedObject *> holders;
        for (ManagedObject *object : std::as_const(doomed)) {
            // Skipping deleted objects ends the loop even when two objects require each other, and
            // passes over holders listed twice.
            if (object->isDeleted())
                continue;
            for (const RelationshipDescription *relationship : object->entity()->relationships()) {
                const RelationshipDescription *inverse = relationship->inverseRelationship();
                if (!inverse || inverse->isToMany() || inverse->isOptional())
                    continue;
                if (relationship->isToMany())
                    holders += object->toMany(relationship->name()).values();
                else if (ManagedObject *holder = object->toOne(relationship->name()))
                    holders.append(holder);
            }
            // Deleted after its holders were collected, as the deletion may clear the
            // relationships they were found through.
            m_background->deleteObject(object);
        }
        m_background->processPendingChanges();
        doomed = holders;
    }
    // A local store is needed to pass the deletions on. If it cannot be opened the whole apply
    // step fails, because saving the document without it would leave the other devices with
    // objects this one has deleted.
    ManagedObjectContext *local = localChangesForRecording();
    if (!local) {
        setError(QSXError::errorWithCode(
            syncEnvironment(), QSXError::SyncChangesContextCreationError,
            m_localChangesFactory ? m_localChangesFactory->mostRecentError() : Error(), method));
        return false;
    }
    const QDateTime now = syncEnvironment().environment().clock().now();
    for (ManagedObject *deleted : m_background->deletedObjects()) {
        if (before.contains(deleted))
            continue;
        m_background->recordDeletion(deleted);
        // An object whose entity has no qsxSyncID attribute, or whose sync ID is empty, has no
        // identity that a sync change could name. Its deletion is recorded in the context but not
        // published.
        const QString syncID = deleted->entity()->attributeNamed(QStringLiteral("qsxSyncID"))
                                   ? deleted->valueForKey(QStringLiteral("qsxSyncID")).toString()
                                   : QString();
        if (syncID.isEmpty())
            continue;
        QSXSyncChange *change = QSXSyncChange::syncChangeOfType(QSXSyncChange::DeletionChange, *local);
        change->setObjectEntityName(deleted->entity()->name());
        change->setObjectSyncID(syncID);
        change->setLocalTimeStamp(now);
    }
    return true;
}

// This device's changes being synchronised, made when there were none, so
// that the run's own deletions are published with them.
ManagedObjectContext *QSXSynchronizationOperation::localChangesForRecording()
{
    if (ManagedObjectContext *local = localSyncChangesToMergeContext())
        return local;
    // The path is assigned to the member and not kept locally, since
    // localSyncChangesToMergeContext and publishLocalSyncChanges find the store through it. The
    // new store lies beside the applied register.
    if (localSyncChangesToMergeLocation.isEmpty())
        localSyncChangesToMergeLocation =
            slash(QFileInfo(appliedSyncChangeSetsFileLocation).absolutePath(),
                  QSXDocumentSyncManagerBase::SyncChangesBeingSynchronizedFileName);
    m_localChangesFactory = makeFactory(kSyncChangeModel, localSyncChangesToMergeLocation);
    std::shared_ptr<ManagedObjectContext> context = m_localChangesFactory->managedObjectContext();
    return context && m_localChangesFactory->mostRecentError().isNull() ? context.get() : nullptr;
}

ManagedObject *QSXSynchronizationOperation::objectFor(const QString &entityName, const QString &syncID)
{
    // Loads an entity's objects once and indexes them by qsxSyncID, so a set with thousands of
    // changes costs one fetch per entity and not one per change. Insertions and deletions have to
    // update the index themselves. A null result can mean an unknown object or a failed fetch; the
    // failure is not cached, so the next call tries again.
    auto found = m_objectsBySyncIDByEntity.find(entityName);
    if (found == m_objectsBySyncIDByEntity.end()) {
        Error fetchError;
        const QList<ManagedObject *> objects =
            m_background->executeFetchRequest(FetchRequest(entityName), &fetchError);
        if (!fetchError.isNull()) {
            log(1, "QSXSynchronizationOperation backgroundApplicationContextObjectForEntityName",
                QStringLiteral("Error fetching objects: %1").arg(fetchError.toString()));
            return nullptr;
        }
        ObjectsBySyncID bySyncID;
        bySyncID.reserve(objects.size());
        for (ManagedObject *object : objects) {
            // Sub-entities answer the parent's fetch; each is cached under
            // its own entity too when first asked for.
            bySyncID.insert(object->valueForKey(QStringLiteral("qsxSyncID")).toString(), object);
        }
        found = m_objectsBySyncIDByEntity.insert(entityName, bySyncID);
    }
    // May return an object that has since been deleted, for instance by a cascade or through
    // another entity's index. Callers that need a living one test isDeleted.
    return found->value(syncID);
}

bool QSXSynchronizationOperation::applyChange(QSXSyncChange *change)
{
    // Returning true means the run may go on, whether or not the change had an effect. Deletion
    // has no failing case, and a type unknown here is passed over.
    switch (change->changeType()) {
    case QSXSyncChange::InsertionChange:
        return applyInsertion(change);
    case QSXSyncChange::AttributeChange:
        return applyAttributeChange(change);
    case QSXSyncChange::ToOneRelationshipChange:
        return applyToOneChange(change);
    case QSXSyncChange::ToManyRelationshipAddedChange:
    case QSXSyncChange::ToManyRelationshipRemovedChange:
        return applyToManyChange(change);
    case QSXSyncChange::DeletionChange:
        applyDeletion(change);
        return true;
    default:
        return true;
    }
}

bool QSXSynchronizationOperation::setRecordedAttribute(ManagedObject *object, const QString &key,
                                                       const QVariant &recorded, QString *why)
{
    const AttributeDescription *attribute = object->entity()->attributeNamed(key);
    if (!attribute) {
        *why = QStringLiteral("%1 has no attribute \u201c%2\u201d").arg(object->entity()->name(), key);
        return false;
    }
    QVariant value = recorded;
    if (value.metaType().id() == QMetaType::Nullptr)
        value = QVariant();
    if (attribute->type() == AttributeType::Transformable) {
        if (auto *synchronized = dynamic_cast<QSXSynchronizedManagedObject *>(object))
            value = synchronized->reverseTransformedValueOfAttribute(key, value);
    }
    if (!fitsType(*attribute, value)) {
        *why = QStringLiteral("a value of type %1 does not fit the %2 attribute \u201c%3\u201d")
                   .arg(QString::fromLatin1(value.typeName()),
                        AttributeDescription::typeName(attribute->type()), key);
        return false;
    }
    try {
        // Setting the value may throw. The exception becomes text in why, so that one refused
        // attribute costs a warning and not the run.
        object->setValue(value, key);
    } catch (const std::exception &exception) {
        *why = QString::fromUtf8(exception.what());
        return false;
    }
    return true;
}

bool QSXSynchronizationOperation::applyInsertion(QSXSyncChange *change)
{
    const char *method = "QSXSynchronizationOperation applyObjectInsertedSyncChange";
    log(100, method, QStringLiteral("Applying Insertion sync change"));
    const QString entity = change->objectEntityName();
    // Insertion is also update: an object that is already here, perhaps because the set was
    // applied before the register could be saved, takes the recorded values instead of gaining a
    // twin with the same sync ID.
    ManagedObject *object = objectFor(entity, change->objectSyncID());
    if (object) {
        log(9, method,
            QStringLiteral("Attempted to insert an object that already existed, updating existing object "
                           "instead.: %1")
                .arg(change->objectSyncID()));
    } else {
        try {
            object = m_background->insertNewObject(entity);
        } catch (const std::exception &) {
            object = nullptr;
        }
        if (!object) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::ObjectCreationError, method));
            return false;
        }
        // Entered in the index at once so that later changes, which name the object by its sync
        // ID, find it without a new fetch.
        m_objectsBySyncIDByEntity[entity].insert(change->objectSyncID(), object);
        log(9, method, QStringLiteral("Inserted object: %1").arg(change->objectSyncID()));
    }
    const QVariantMap attributes = change->changedAttributes().toMap();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (it.key() == QStringLiteral("qsxSyncID"))
            continue;
        QString why;
        if (!setRecordedAttribute(object, it.key(), it.value(), &why)) {
            log(1, method,
                QStringLiteral("Exception thrown while applying attribute change [%1] %2: %3")
                    .arg(it.key(), entity, why));
            addWarning(8, change, false, true);
        }
    }
    // The object takes the remote identity whatever the record carried.
    object->setValue(change->objectSyncID(), QStringLiteral("qsxSyncID"));
    m_background->processPendingChanges();
    log(9, method, QStringLiteral("Updated object: %1").arg(change->objectSyncID()));
    return true;
}

bool QSXSynchronizationOperation::applyAttributeChange(QSXSyncChange *change)
{
    const char *method = "QSXSynchronizationOperation applyAttributeChangeSyncChange";
    log(100, method, QStringLiteral("Applying Attribute Change sync change"));
    ManagedObject *object = objectFor(change->objectEntityName(), change->objectSyncID());
    // The object can be missing because this device deleted it or because an earlier change of the
    // run did. A change to something gone is no error: it is warned of and the set continues. The
    // index can still hold an object deleted by cascade, hence the test of isDeleted.
    if (!object || !object->managedObjectContext() || object->isDeleted()) {
        log(1, method,
            QStringLiteral("Object not found locally for attribute change [%1] %2")
                .arg(change->relevantKey(), change->objectEntityName()));
        addWarning(1, change, false, true);
        return true;
    }
    QString why;
    if (!setRecordedAttribute(object, change->relevantKey(), change->changedAttributes(), &why)) {
        log(1, method,
            QStringLiteral("Exception thrown while applying attribute change [%1] %2: %3")
                .arg(change->relevantKey(), change->objectEntityName(), why));
        addWarning(8, change, false, true);
        return true;
    }
    log(9, method, QStringLiteral("Changed attribute on object: %1").arg(change->objectSyncID()));
    return true;
}

ManagedObject *QSXSynchronizationOperation::objectOfRelationshipChange(QSXSyncChange *change,
                                                                       const char *method)
{
    ManagedObject *object = objectFor(change->objectEntityName(), change->objectSyncID());
    if (object && !object->isDeleted())
        return object;
    log(1, method,
        QStringLiteral("Object not found locally for relationship change [%1] %2")
            .arg(change->relevantKey(), change->objectEntityName()));
    addWarning(2, change, true, true);
    return nullptr;
}

ManagedObject *QSXSynchronizationOperation::relatedObjectOf(QSXSyncChange *change)
{
    // changedRelationships holds the sync ID of the object at the far end as text. Null comes back
    // when the change names none, when the object is unknown here or when it is deleted;
    // applyToOneChange looks at the ID again to tell the first case from the others.
    const QString relatedID = change->changedRelationships().toString();
    ManagedObject *related = relatedID.isEmpty() || change->relatedObjectEntityName().isEmpty()
                                 ? nullptr
                                 : objectFor(change->relatedObjectEntityName(), relatedID);
    return related && !related->isDeleted() ? related : nullptr;
}

void QSXSynchronizationOperation::failRelationshipChange(const std::exception &exception, const char *method)
{
    setError(QSXError::errorWithCode(
        syncEnvironment(), QSXError::FetchError,
        Error::withDescription(QSXError::Domain, QSXError::FetchError, QString::fromUtf8(exception.what())),
        method));
}

bool QSXSynchronizationOperation::applyToOneChange(QSXSyncChange *change)
{
    const char *method = "QSXSynchronizationOperation applyToOneRelationshipSyncChange";
    log(100, method, QStringLiteral("Applying Relationship Change sync change"));
    ManagedObject *object = objectOfRelationshipChange(change, method);
    if (!object)
        return true;
    ManagedObject *related = relatedObjectOf(change);
    const QString relatedID = change->changedRelationships().toString();
    // An ID without an object is a link that cannot be made yet. For a required relationship it is
    // noted and settled by deleteObjectsLinkedToDeletedObjects; for an optional one the link is
    // simply left empty.
    if (!related && !relatedID.isEmpty()) {
        // Settled once every set is applied: the object may arrive later in
        // the run, or be one this device deleted.
        const RelationshipDescription *relationship =
            object->entity()->relationshipNamed(change->relevantKey());
        if (relationship && !relationship->isOptional())
            m_danglingLinks.append(
                {object, change->relevantKey(), change->relatedObjectEntityName(), relatedID});
    }
    try {
        object->setToOne(change->relevantKey(), related);
    } catch (const std::exception &exception) {
        failRelationshipChange(exception, method);
        return false;
    }
    log(9, method, QStringLiteral("Changed to-one relationship on object: %1").arg(change->objectSyncID()));
    return true;
}

bool QSXSynchronizationOperation::applyToManyChange(QSXSyncChange *change)
{
    const char *method = "QSXSynchronizationOperation applyToManyRelationshipSyncChange";
    ManagedObject *object = objectOfRelationshipChange(change, method);
    if (!object)
        return true;
    ManagedObject *related = relatedObjectOf(change);
    if (!related)
        return true; // a member this device does not know is skipped
    try {
        // One change record carries one member, so a to-many relationship is altered member by
        // member, and members added on this device stay.
        if (change->changeType() == QSXSyncChange::ToManyRelationshipAddedChange)
            object->addToMany(change->relevantKey(), related);
        else
            object->removeFromToMany(change->relevantKey(), related);
    } catch (const std::exception &exception) {
        failRelationshipChange(exception, method);
        return false;
    }
    log(9, method, QStringLiteral("Changed to-many relationships on object: %1").arg(change->objectSyncID()));
    return true;
}

void QSXSynchronizationOperation::applyDeletion(QSXSyncChange *change)
{
    const char *method = "QSXSynchronizationOperation applyObjectDeletedSyncChange";
    log(100, method, QStringLiteral("Applying Deletion sync change"));
    ManagedObject *object = objectFor(change->objectEntityName(), change->objectSyncID());
    if (!object || object->isDeleted()) {
        log(1, method,
            QStringLiteral("Object not found locally for deletion sync change [%1] %2")
                .arg(change->objectSyncID(), change->objectEntityName()));
        addWarning(3, change, false, false);
        return;
    }
    m_background->deleteObject(object);
    // Taken out of the index so that a later insertion with the same sync ID makes a new object
    // instead of filling the deleted one.
    m_objectsBySyncIDByEntity[change->objectEntityName()].remove(change->objectSyncID());
}

void QSXSynchronizationOperation::addWarning(int type, const QSXSyncChange *change, bool withRelated,
                                             bool withAttributes)
{
    QVariantMap attributes;
    if (withAttributes) {
        // The recorded value takes two shapes: an insertion carries a map of attributes, used as
        // it is, while an attribute change carries a single value, filed under its key. For
        // example, the value 5 for the key "order" gives a map with order set to 5. An invalid
        // value leaves the map empty.
        const QVariant recorded = change->changedAttributes();
        if (recorded.metaType().id() == QMetaType::QVariantMap)
            attributes = recorded.toMap();
        else if (recorded.isValid())
            attributes.insert(change->relevantKey(), recorded);
    }
    const QVariantMap warning = QSXUtilities::syncWarningOfType(
        type, change->objectEntityName(), withRelated ? change->relatedObjectEntityName() : QString(),
        attributes);
    std::lock_guard lock(m_mutex);
    m_warnings.append(warning);
}

// Conflicts

QList<QSXSyncChange *>
QSXSynchronizationOperation::syncChangesAfterCheckingForConflicts(const QList<QSXSyncChange *> &remote,
                                                                  bool *cancelled)
{
    const char *method = "QSXSynchronizationOperation syncChangesAfterCheckingForConflicts";
    QStringList identifiers;
    QHash<QString, QList<QSXSyncChange *>> remoteByObject;
    for (QSXSyncChange *change : remote) {
        const QString id = change->objectSyncID();
        if (!remoteByObject.contains(id))
            identifiers.append(id);
        remoteByObject[id].append(change);
    }
    log(100, method,
        QStringLiteral("Affected Object identifiers: %1").arg(identifiers.join(QStringLiteral(", "))));
    ManagedObjectContext *local = localSyncChangesToMergeContext();
    if (!local)
        return remote;
    Error fetchError;
    QVariantList ids;
    for (const QString &id : std::as_const(identifiers))
        ids.append(id);
    const QList<ManagedObject *> localChanges = local->executeFetchRequest(
        FetchRequest(QSXSyncChange::qs_entityName(),
                     Predicate::parse(QStringLiteral("objectSyncID IN %@"), {QVariant(ids)}),
                     {SortDescriptor(QStringLiteral("changeType"), true)}),
        &fetchError);
    if (!fetchError.isNull())
        return remote;
    QHash<QString, QList<QSXSyncChange *>> localByObject;
    for (ManagedObject *object : localChanges) {
        auto *change = static_cast<QSXSyncChange *>(object);
        localByObject[change->objectSyncID()].append(change);
    }
    QList<QSXSyncChange *> result;
    result.reserve(remote.size());
    for (const QString &id : std::as_const(identifiers)) {
        result += remoteSyncChangesForObject(remoteByObject.value(id), localByObject.value(id), cancelled);
        if (*cancelled)
            return {};
    }
    return result;
}

QList<QSXSyncChange *>
QSXSynchronizationOperation::remoteSyncChangesForObject(const QList<QSXSyncChange *> &remote,
                                                        const QList<QSXSyncChange *> &local, bool *cancelled)
{
    if (local.isEmpty())
        return remote;
    ManagedObjectContext &localContext = *localSyncChangesToMergeContext();
    QList<QSXSyncChange *> result = remote;
    const auto hasType = [](const QList<QSXSyncChange *> &changes, int type) {
        return std::any_of(changes.begin(), changes.end(),
                           [type](const QSXSyncChange *c) { return c->changeType() == type; });
    };
    // A remote deletion wins over what this device did to the object: its local changes are
    // removed from the local store and so are not published, and the lost attribute edits are
    // reported one by one.
    if (hasType(remote, QSXSyncChange::DeletionChange)) {
        for (QSXSyncChange *l : local) {
            if (l->changeType() == QSXSyncChange::AttributeChange)
                addWarning(4, l, false, true);
        }
        for (QSXSyncChange *l : local)
            localContext.deleteObject(l);
    }
    // The reverse case: this device deleted the object, so the remote attribute changes have
    // nothing to act on and are taken out of the result with a warning.
    if (hasType(remote, QSXSyncChange::AttributeChange) && hasType(local, QSXSyncChange::DeletionChange)) {
        for (QSXSyncChange *r : remote) {
            if (r->changeType() == QSXSyncChange::AttributeChange) {
                addWarning(6, r, false, true);
                result.removeAll(r);
            }
        }
    }
    for (QSXSyncChange *r : remote) {
        if (r->changeType() != QSXSyncChange::AttributeChange)
            continue;
        for (QSXSyncChange *l : local) {
            if (l->changeType() != QSXSyncChange::AttributeChange || l->relevantKey() != r->relevantKey())
                continue;
            const QVariant localValue = l->changedAttributes();
            const QVariant remoteValue = r->changedAttributes();
            // Both sides set the same value, so there is nothing to ask; the local change is
            // dropped, as it would publish what the other device has published already.
            if (localValue.isValid() && localValue == remoteValue) {
                localContext.deleteObject(l);
                continue;
            }
            QSXSyncConflict conflict =
                QSXSyncConflict::syncConflictOfType(QSXSyncConflict::AttributeConflict, l->objectEntityName(),
                                                    l->relevantKey(), l->objectSyncID());
            conflict.localInformation = {{QSXSyncConflict::ChangedAttributeValueKey, orNull(localValue)}};
            conflict.remoteInformation = {{QSXSyncConflict::ChangedAttributeValueKey, orNull(remoteValue)}};
            const int answer = resolutionTypeForConflict(conflict);
            // The pause may have ended by cancellation and not by an answer, so this is tested
            // before the answer is used.
            if (isCancelled()) {
                *cancelled = true;
                return {};
            }
            // RemoteWins drops the local change, so the remote value is applied and this local
            // change is not published. LocalWins drops the remote change, so the document keeps
            // its value and the local change goes out later. Another answer leaves both in place.
            if (answer == RemoteWins)
                localContext.deleteObject(l);
            else if (answer == LocalWins)
                result.removeAll(r);
        }
    }
    return result;
}

int QSXSynchronizationOperation::resolutionTypeForConflict(const QSXSyncConflict &conflict)
{
    auto self = std::static_pointer_cast<QSXSynchronizationOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    // The pause begins before the delegate is asked, because the delegate may call resolveConflict
    // from within that call. If the pause began afterwards, its end would already have passed and
    // waitWhilePaused would wait for an answer that was given.
    beginPause();
    alertDelegateOnMainThread(executor, self, true,
                              &Delegate::synchronizationOperationPausedToDetermineResolutionOfConflict,
                              conflict);
    waitWhilePaused();
    alertDelegateOnMainThread(executor, self, true,
                              &Delegate::synchronizationOperationResumedFollowingResolutionOfConflict);
    return mostRecentConflictResolutionType();
}

// Publishing

void QSXSynchronizationOperation::publishLocalSyncChanges()
{
    const char *method = "QSXSynchronizationOperation beginUploadOfLocalSyncChanges";
    const QString helper = QFileInfo(appliedSyncChangeSetsFileLocation).absolutePath();
    // The local-changes store is saved; the file moves now.
    m_localChangesFactory.reset();
    // A set whose upload failed in an earlier run is still here, named as
    // published: it goes first, so that no published set is ever lost.
    const QStringList leftovers =
        QDir(helper).entryList({QStringLiteral("*") + kExtension}, QDir::Files, QDir::Name);
    // The listing is sorted by name, which for identifiers is the order of publishing, so older
    // leftovers go up first. The two names skipped here carry the extension but are not
    // identifiers.
    for (const QString &name : leftovers) {
        if (name == QStringLiteral("UnsynchronizedSyncChanges.syncchg") ||
            name == QStringLiteral("SyncChangesBeingSynchronized.syncchg"))
            continue;
        log(100, method,
            QStringLiteral("Publishing sync change set %1 left by an earlier failed upload").arg(name));
        if (!publishChangeSetFile(slash(helper, name), name.chopped(kExtension.size())))
            return;
    }
    if (localSyncChangesToMergeLocation.isEmpty() || !QFileInfo::exists(localSyncChangesToMergeLocation)) {
        log(100, method, QStringLiteral("No local sync changes file to push on this sync"));
        uploadRecentSyncFile();
        return;
    }
    log(100, method, QStringLiteral("Renaming sync changes file ready for upload"));
    // The identifier is fixed at this moment and becomes the file name, so the set's place in this
    // device's stream is the time of publishing, not of the edits. If the upload then fails, the
    // changes stay under that name, and the next run sends them as a leftover with the same
    // identifier instead of as a second set.
    const QString identifier =
        syncChangeSetIdentifierForDate(syncEnvironment(), syncEnvironment().environment().clock().now());
    const QString renamed =
        slash(QFileInfo(localSyncChangesToMergeLocation).absolutePath(), identifier + kExtension);
    if (!QFile::rename(localSyncChangesToMergeLocation, renamed)) {
        fail(method, QStringLiteral("Failed to move local sync changes to merge file"),
             QSXError::FileManagerError,
             QSXUtilities::fileSystemError(EACCES, localSyncChangesToMergeLocation));
        return;
    }
    if (!publishChangeSetFile(renamed, identifier))
        return;
    uploadRecentSyncFile();
}

bool QSXSynchronizationOperation::publishChangeSetFile(const QString &path, const QString &identifier)
{
    const char *method = "QSXSynchronizationOperation beginUploadOfLocalSyncChanges";
    log(100, method, QStringLiteral("Adding local sync change set into AppliedSyncChanges"));
    ManagedObjectContext *applied = appliedSyncChangeSetsContext();
    if (!applied) {
        fail(method, QStringLiteral("Failed to open AppliedSyncChangeSets.qsxync"), QSXError::FetchError,
             m_appliedFactory->mostRecentError());
        return false;
    }
    // The set is registered as applied, and the register saved, before the upload. A leftover from
    // a failed upload is therefore on record already and goes directly to the upload; if the save
    // was what failed, the entry is made now.
    if (!QSXSyncChangeSet::hasSyncChangeSetWithIdentifer(identifier, *applied)) {
        const QDateTime now = syncEnvironment().environment().clock().now();
        QSXSyncChangeSet *record =
            QSXSyncChangeSet::syncChangeSetWithIdentifier(identifier, clientIdentifier(), now, *applied);
        if (!record) {
            fail(method,
                 QStringLiteral("Unable to create sync change set in applied sync change sets context"),
                 QSXError::ObjectCreationError);
            return false;
        }
        record->setLocalDateOfApplication(now);
        Error saveError;
        if (!saveAppliedSyncChangeSetsContext(*applied, &saveError)) {
            fail(method,
                 QStringLiteral(
                     "Failed to save applied sync change sets context, after adding local merged changes: %1")
                     .arg(saveError.toString()),
                 QSXError::SaveError, saveError);
            return false;
        }
    }
    log(60, method, QStringLiteral("Starting to upload local sync changes"));
    if (!uploadLocalSyncChangeSetFileAtLocation(path)) {
        fail(method, QStringLiteral("Failed to upload local sync changes files"));
        return false;
    }
    // With encryption the plain file stays behind the encrypted copy.
    if (QFileInfo::exists(path))
        QFile::remove(path);
    log(60, method, QStringLiteral("Uploaded local sync changes file"));
    return true;
}

void QSXSynchronizationOperation::uploadRecentSyncFile()
{
    const char *method = "QSXSynchronizationOperation beginUploadOfRecentSyncFile";
    // The stores are closed before the operation completes. From here the run ends as a success:
    // failing to write or upload the file with the date does not undo the sets that were already
    // exchanged.
    releaseStores();
    const QVariantMap content{{LastSyncDateKey, syncEnvironment().environment().clock().now()}};
    if (!PropertyList::writeFile(content, localRecentSyncFileLocation, PropertyList::Format::Xml)) {
        log(1, method,
            QStringLiteral(
                "Failed to write RecentSync file to helper file location, but not absolutely fatal so "
                "continuing"));
        operationDidCompleteSuccessfully();
        return;
    }
    if (!uploadRecentSyncFileAtLocation(localRecentSyncFileLocation))
        log(1, method,
            QStringLiteral("Failed to upload RecentSync file, but not absolutely fatal so continuing: %1")
                .arg(error().toString()));
    operationDidCompleteSuccessfully();
}

// Storage steps of the base

std::optional<QString> QSXSynchronizationOperation::fetchRemoteIntegrityKey()
{
    // The storage steps of the base report a missing override and return the same failure value
    // that a real fetch or upload would, so a subclass that lacks one does not appear to have
    // exchanged data.
    methodNotOverridden("QSXSynchronizationOperation fetchRemoteIntegrityKey");
    return std::nullopt;
}

std::optional<QStringList> QSXSynchronizationOperation::buildArrayOfClientDeviceIdentifiers()
{
    methodNotOverridden("QSXSynchronizationOperation buildArrayOfClientDeviceIdentifiers");
    return std::nullopt;
}

std::optional<QStringList>
QSXSynchronizationOperation::buildArrayOfSyncChangeSetIdentifiersForClientIdentifier(const QString &)
{
    methodNotOverridden(
        "QSXSynchronizationOperation buildArrayOfSyncChangeSetIdentifiersForClientIdentifier");
    return std::nullopt;
}

bool QSXSynchronizationOperation::fetchSyncChangeSetWithIdentifier(const QString &, const QString &,
                                                                   const QString &, QDateTime *)
{
    methodNotOverridden("QSXSynchronizationOperation fetchSyncChangeSetWithIdentifier");
    return false;
}

bool QSXSynchronizationOperation::uploadLocalSyncChangeSetFileAtLocation(const QString &)
{
    methodNotOverridden("QSXSynchronizationOperation uploadLocalSyncChangeSetFileAtLocation");
    return false;
}

bool QSXSynchronizationOperation::uploadRecentSyncFileAtLocation(const QString &)
{
    methodNotOverridden("QSXSynchronizationOperation uploadRecentSyncFileAtLocation");
    return false;
}

std::optional<FileAttributes> QSXSynchronizationOperation::attributesOfSyncChangeSet(const QString &,
                                                                                     const QString &)
{
    methodNotOverridden("QSXSynchronizationOperation attributesOfSyncChangeSet");
    return std::nullopt;
}

// The file-based run

QSXFileManagerBasedSynchronizationOperation::QSXFileManagerBasedSynchronizationOperation(
    SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate)
    : QSXSynchronizationOperation(environment, std::move(delegate))
{
    setThreadPriority(0.0);
}

std::optional<QString> QSXFileManagerBasedSynchronizationOperation::fetchRemoteIntegrityKey()
{
    return winningRemoteIntegrityKey(slash(thisDocumentDirectoryPath, QSXRemoteNames::IntegrityKey),
                                     "QSXFileManagerBasedSynchronizationOperation fetchRemoteIntegrityKey");
}

std::optional<QStringList> QSXFileManagerBasedSynchronizationOperation::buildArrayOfClientDeviceIdentifiers()
{
    Error failure;
    const std::optional<QStringList> names =
        contentsOfDirectory(thisDocumentSyncChangesDirectoryPath, &failure);
    if (!names) {
        setError(QSXError::errorWithCode(
            syncEnvironment(), QSXError::FileManagerError, failure,
            "QSXFileManagerBasedSynchronizationOperation buildArrayOfClientDeviceIdentifiers"));
        return std::nullopt;
    }
    QStringList clients;
    // Directory entries become path components in later steps, so hidden names and those that
    // QSXPathComponents::check refuses are left out. A skipped name is not an error. This device's
    // own folder may still be in the list; fetchClients removes it.
    for (const QString &name : *names) {
        if (!name.startsWith(QLatin1Char('.')) && QSXPathComponents::check(syncEnvironment(), name, nullptr))
            clients.append(name);
    }
    return clients;
}

std::optional<QStringList>
QSXFileManagerBasedSynchronizationOperation::buildArrayOfSyncChangeSetIdentifiersForClientIdentifier(
    const QString &client)
{
    Error failure;
    const std::optional<QStringList> names =
        contentsOfDirectory(slash(thisDocumentSyncChangesDirectoryPath, client), &failure);
    if (!names) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                         "QSXFileManagerBasedSynchronizationOperation "
                                         "buildArrayOfSyncChangeSetIdentifiersForClientIdentifier"));
        return std::nullopt;
    }
    QStringList identifiers;
    // Turns file names into identifiers: 0700000000.500000-X.syncchg loses its extension, and the
    // rest is checked as a path component. Names that begin with a dot or lack the extension are
    // passed over without an error.
    for (const QString &name : *names) {
        if (name.startsWith(QLatin1Char('.')) || !name.endsWith(kExtension))
            continue;
        const QString identifier = name.chopped(kExtension.size());
        if (!identifier.isEmpty() && QSXPathComponents::check(syncEnvironment(), identifier, nullptr))
            identifiers.append(identifier);
    }
    return identifiers;
}

bool QSXFileManagerBasedSynchronizationOperation::fetchSyncChangeSetWithIdentifier(
    const QString &identifier, const QString &client, const QString &location, QDateTime *modificationDate)
{
    const char *method = "QSXFileManagerBasedSynchronizationOperation fetchSyncChangeSetWithIdentifier";
    const QString remote =
        slash(slash(thisDocumentSyncChangesDirectoryPath, client), identifier + kExtension);
    Error failure;
    // The attributes are read first because the file's modification time becomes the set's
    // creationDate, by which sets of different devices are ordered. A file that has vanished since
    // the listing fails here.
    const std::optional<FileAttributes> attributes = attributesOfItem(remote, &failure);
    if (!attributes) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return false;
    }
    *modificationDate = attributes->modificationDate();
    // Unencrypted sets are copied straight to their place. Encrypted ones are copied to the
    // temporary folder and decrypted from there into location, so the waiting copy is plain in
    // both cases and readChangesInSet needs no key.
    if (!shouldUseEncryption()) {
        if (!copyItem(remote, location, &failure)) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
            return false;
        }
        return true;
    }
    const QString copy = slash(tempFileDirectoryPath(), QFileInfo(location).fileName());
    QFile::remove(copy);
    if (!copyItem(remote, copy, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return false;
    }
    std::shared_ptr<PMQCryptor> crypt = cryptor();
    // The cryptor's own error is attached as the cause, which isAuthenticationFailure examines to
    // tell a refused key from other trouble. With no cryptor there is no such cause, and the set
    // counts as unreadable.
    if (!crypt || !crypt->decryptFileAtLocation(copy, location, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
        QFile::remove(copy);
        return false;
    }
    QFile::remove(copy);
    return true;
}

std::optional<FileAttributes>
QSXFileManagerBasedSynchronizationOperation::attributesOfSyncChangeSet(const QString &identifier,
                                                                       const QString &client)
{
    return attributesOfItem(
        slash(slash(thisDocumentSyncChangesDirectoryPath, client), identifier + kExtension));
}

bool QSXFileManagerBasedSynchronizationOperation::uploadLocalSyncChangeSetFileAtLocation(const QString &path)
{
    const char *method = "QSXFileManagerBasedSynchronizationOperation uploadLocalSyncChangeSetFileAtLocation";
    const QString name = QFileInfo(path).fileName();
    Error failure;
    QString source = path;
    if (shouldUseEncryption()) {
        source = slash(tempFileDirectoryPath(), name);
        std::shared_ptr<PMQCryptor> crypt = cryptor();
        if (!crypt || !crypt->encryptFileAtLocation(path, source, &failure)) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
            return false;
        }
    }
    const QString destination = slash(thisDocumentSyncChangesThisClientDirectoryPath, name);
    // The move is tried first and the device's folder is made only after a failure. The conditions
    // run in order: if the folder exists, the fault lies elsewhere and the step fails; otherwise
    // the folder is created and the move tried once more. This serves a device's first upload.
    if (!moveItem(source, destination, &failure)) {
        if (fileExists(thisDocumentSyncChangesThisClientDirectoryPath) ||
            !createDirectory(thisDocumentSyncChangesThisClientDirectoryPath, true, &failure) ||
            !moveItem(source, destination, &failure)) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
            return false;
        }
    }
    // Dated by its placing, not by its last recording save: other devices
    // order sets, and the vacuum ages them, by this time.
    ::utimensat(AT_FDCWD, QFile::encodeName(destination).constData(), nullptr, 0);
    return true;
}

bool QSXFileManagerBasedSynchronizationOperation::uploadRecentSyncFileAtLocation(const QString &path)
{
    const char *method = "QSXFileManagerBasedSynchronizationOperation uploadRecentSyncFileAtLocation";
    Error failure;
    // An older file from this device is removed before the copy, and a missing one is no obstacle.
    // If the copy then fails, the folder is without the file until a later run;
    // uploadRecentSyncFile logs that and still completes.
    if (fileExists(thisDocumentRecentSyncsThisClientFilePath) &&
        !removeItem(thisDocumentRecentSyncsThisClientFilePath, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return false;
    }
    if (!copyItem(path, thisDocumentRecentSyncsThisClientFilePath, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return false;
    }
    return true;
}

} // namespace lk
