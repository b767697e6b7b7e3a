/*
 * Puts a full copy of the local object store into this client's folder in the shared location. The
 * base operation fixes the order of the steps: it gives ids to objects that lack one, empties and
 * refills a staging folder, then exchanges the finished copy for the previous one. The file-based
 * subclass carries out those steps, routing a store that the coordinator has open through a backup
 * instead of a raw file copy. External data files are split off into a folder common to all
 * clients, and a manifest in the copy lists them. A step records its own error and returns a
 * failing value, on which the main routine ends the run; the coordinator, guarded by a mutex, must
 * be set beforehand if ids are to be repaired or an open store recognised.
 */
#include "sync/QSXWholeStoreUploadOperation.h"

#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/StoreMaintenance.h"
#include "objectstore/predicate/Predicate.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXRemotePaths.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSynchronizationOperationManagedObjectContext.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace lk {

using DelegateCommunications::alertDelegateOnMainThread;

// Written into the external data folder of the uploaded copy, where it takes the place of the
// files that were moved out or dropped.
const QString QSXFileManagerBasedWholeStoreUploadOperation::ManifestFileName =
    QStringLiteral("manifest.plist");
// copyFolderExtras derives the support folder's name from the store file, so this fixed path fits
// a store such as "Data.sqlite". With another base name the sharing steps find no folder here, and
// the external data stays inside the copy.
const QString QSXFileManagerBasedWholeStoreUploadOperation::ExternalDataRelativePath =
    QStringLiteral(".Data_SUPPORT/_EXTERNAL_DATA");

namespace {

const QString SyncIDKey = QStringLiteral("qsxSyncID");

// True for the folder itself and for its direct children, not for anything deeper: with folder
// "/a/s", both "/a/s" and "/a/s/Data.db" match, while "/a/s/x/Data.db" does not. The paths are
// compared as text, so links are not resolved.
bool isSameOrInside(const QString &path, const QString &folder)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString root = QFileInfo(folder).absoluteFilePath();
    return file == root || QFileInfo(file).absolutePath() == root;
}

// What lstat says of path: the type, without following a link.
FileAttributes::Type typeOf(const QString &path)
{
    // An item whose attributes cannot be read counts as Other, which equals none of the types the
    // callers test for: it is neither skipped as a link nor treated as a regular file or a folder.
    const std::optional<FileAttributes> attributes = SharedFolderFiles::attributesOfItem(path);
    return attributes ? attributes->type : FileAttributes::Type::Other;
}

} // namespace

QSXWholeStoreUploadOperation::QSXWholeStoreUploadOperation(SyncEnvironment &environment,
                                                           std::weak_ptr<QSXOperationDelegate> delegate)
    : QSXOperation(environment, std::move(delegate))
{
}

QSXWholeStoreUploadOperation::~QSXWholeStoreUploadOperation()
{
    // The save observer captures a raw pointer to this object, so it has to be removed before the
    // object goes away.
    releaseBackgroundContext();
}

// A background context that already exists keeps the coordinator it was made with; a new
// coordinator takes effect there once that context has been released.
void QSXWholeStoreUploadOperation::configureBackgroundApplicationContextForPersistentStoreCoordinator(
    std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    std::lock_guard lock(m_mutex);
    m_primaryCoordinator = std::move(coordinator);
}

// Returns a shared pointer by value, so the caller keeps the coordinator alive after the lock is
// gone, even if another one is set meanwhile.
std::shared_ptr<PersistentStoreCoordinator>
QSXWholeStoreUploadOperation::primaryPersistentStoreCoordinator() const
{
    std::lock_guard lock(m_mutex);
    return m_primaryCoordinator;
}

// The one way out for a failed run. A negative code records no new error, which leaves in place
// the more precise one a step may have set, for example through failFileStep. The background
// context is released before the failure is reported, so pointers to it or to its objects are
// invalid after this call.
void QSXWholeStoreUploadOperation::fail(const char *method, const QString &message, int code,
                                        const Error &underlying)
{
    if (code >= 0)
        setErrorWithCode(method, code, underlying);
    releaseBackgroundContext();
    failStep(method, message);
}

// Creates the context on first use and returns the same one until releaseBackgroundContext. The
// operation owns it, so the caller must not keep the pointer past that call. The result is null
// when no coordinator has been set.
ManagedObjectContext *QSXWholeStoreUploadOperation::backgroundApplicationContext()
{
    if (m_background)
        return m_background.get();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = primaryPersistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    Environment &environment = syncEnvironment().environment();
    // The library ignores the saves of this class of context and merges
    // them through the manager instead, as it does a run's.
    m_background =
        std::make_unique<QSXSynchronizationOperationManagedObjectContext>(coordinator, &environment);
    // Registering with the context as the sender limits the observer to saves of this one context;
    // saves of other contexts are not forwarded to the delegate.
    m_didSaveObserver = environment.notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, m_background.get(),
        [this](const Notification &notification) {
            // shared_from_this needs the operation to be owned by a shared_ptr at the time of the
            // save.
            auto self = std::static_pointer_cast<QSXWholeStoreUploadOperation>(shared_from_this());
            alertDelegateOnMainThread(
                syncEnvironment().environment().mainExecutor(), self, true,
                &QSXWholeStoreUploadOperationDelegate::backgroundManagedObjectContextDidSave, notification);
        });
    return m_background.get();
}

// Can be called repeatedly: clearing the token and the pointer turns a second call into a no-op.
// That matters because fail, mainBody and the destructor all call it. The observer goes first,
// since it is registered for the context that is destroyed next.
void QSXWholeStoreUploadOperation::releaseBackgroundContext()
{
    if (m_didSaveObserver.isValid()) {
        syncEnvironment().environment().notificationCenter().removeObserver(m_didSaveObserver);
        m_didSaveObserver = {};
    }
    m_background.reset();
}

// 1. Objects without a sync id (saved before the recorder gave them one)
// would be unknown to every change set: give them one before the copy.
bool QSXWholeStoreUploadOperation::repairMissingSyncIDs()
{
    const char *method = "QSXWholeStoreUploadOperation beginCheckForMissingSyncIDAttributes";
    log(60, method, QStringLiteral("Checking for objects without a qsxSyncID"));
    // Without a coordinator there are no objects to repair, and the upload carries on with the
    // files alone.
    std::shared_ptr<PersistentStoreCoordinator> coordinator = primaryPersistentStoreCoordinator();
    if (!coordinator)
        return true;
    ManagedObjectContext *context = backgroundApplicationContext();
    QList<const EntityDescription *> missing;
    // Suppose Note is a sub-entity of Item. If Item has the attribute, Item is queried and Note is
    // skipped; if Item lacks it and Note declares it, Note is queried.
    for (const EntityDescription *entity : coordinator->model().entities()) {
        // The topmost entity with the attribute counts its sub-entities'
        // objects too: one count per hierarchy, not one per entity.
        if (!entity->attributeNamed(SyncIDKey) ||
            (entity->superentity() && entity->superentity()->attributeNamed(SyncIDKey)))
            continue;
        // The default-constructed QVariant is the null in this comparison, so the query matches
        // objects whose id has no value.
        FetchRequest request(entity->name(),
                             Predicate::parse(QStringLiteral("%K == %@"), {SyncIDKey, QVariant()}));
        Error error;
        const qint64 count = context->countForFetchRequest(request, &error);
        if (count < 0) {
            // fail destroys the context that the local pointer refers to, so the method has to
            // return straight away. The same holds for the two failures further down.
            fail(method,
                 QStringLiteral("Unable to execute count for fetch request for entity %1: %2")
                     .arg(entity->name(), error.toString()),
                 QSXError::FetchError, error);
            return false;
        }
        if (count > 0)
            missing << entity;
    }
    // When nothing is missing there is no save, so the delegate gets no notification and the
    // repair counters stay untouched.
    if (missing.isEmpty())
        return true;

    const char *setMethod =
        "QSXWholeStoreUploadOperation beginSettingMissingSyncIDAttributesForEntityDescriptions";
    int repaired = 0;
    for (const EntityDescription *entity : std::as_const(missing)) {
        FetchRequest request(entity->name(),
                             Predicate::parse(QStringLiteral("%K == %@"), {SyncIDKey, QVariant()}));
        Error error;
        const QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
        if (error) {
            fail(setMethod,
                 QStringLiteral("Unable to execute fetch request for entity %1: %2")
                     .arg(entity->name(), error.toString()),
                 QSXError::FetchError, error);
            return false;
        }
        for (ManagedObject *object : objects) {
            object->setValue(QSXUtilities::uuidString(), SyncIDKey);
            ++repaired;
        }
    }
    // One save covers the objects of all entities. If it fails, the context is discarded together
    // with the new ids, and a later run finds the same objects again.
    Error error;
    if (!context->save(&error)) {
        fail(setMethod,
             QStringLiteral("Error saving background context during missing qsxSyncID updates: %1")
                 .arg(error.toString()),
             QSXError::SaveError, error);
        return false;
    }
    // Both values are set only after the save has succeeded, and the count goes before the flag,
    // so whoever sees the flag set finds the count already there.
    m_repaired.store(repaired);
    m_savedRepairs.store(true);
    log(60, setMethod, QStringLiteral("Gave %1 objects a qsxSyncID").arg(repaired));
    return true;
}

// Runs the steps strictly in sequence and stops at the first failure. Until the last step the
// client's published folder is not touched, so a failure while staging leaves the previous upload
// as it was.
void QSXWholeStoreUploadOperation::mainBody()
{
    const char *method = "QSXWholeStoreUploadOperation mainBody";
    // repairMissingSyncIDs has already called fail on each of its failing paths, so a second
    // report here would be one too many. The steps below leave that call to this method.
    if (!repairMissingSyncIDs())
        return;
    // The repairs are saved by now, and the operation's own context should not stay open on the
    // store while it is being copied.
    releaseBackgroundContext();

    // 2
    log(60, method, QStringLiteral("Checking whether this client's temporary WholeStore directory exists"));
    // Three results are possible: 0 means the check failed, 1 means the folder exists, and -1
    // means it does not. Testing this value as a boolean would take "does not exist" for success.
    const int staging = checkWhetherThisClientTemporaryWholeStoreDirectoryExists();
    if (staging == 0) {
        fail(method,
             QStringLiteral("Error checking whether this client's temporary WholeStore directory exists"));
        return;
    }
    // A folder left by an earlier run is removed whole, since old files in it would otherwise be
    // published along with the new copy.
    if (staging == 1) {
        log(60, method, QStringLiteral("Deleting this client's temporary WholeStore directory"));
        if (!deleteThisClientTemporaryWholeStoreDirectory()) {
            fail(method, QStringLiteral("Failed to delete this client's temporary WholeStore directory"));
            return;
        }
    }
    log(60, method, QStringLiteral("Creating this client's temporary WholeStore directory"));
    if (!createThisClientTemporaryWholeStoreDirectory()) {
        fail(method, QStringLiteral("Failed to create this client's temporary WholeStore directory"));
        return;
    }
    // 3
    log(60, method, QStringLiteral("Uploading this client's WholeStore file to the temporary directory"));
    if (!uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory()) {
        fail(method, QStringLiteral("Failed to upload this client's  WholeStore file"));
        return;
    }
    // 4
    log(60, method,
        QStringLiteral("Uploading this client's AppliedSyncChangeSets file to the temporary directory"));
    if (!uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory()) {
        fail(method, QStringLiteral("Failed to upload this client's  AppliedSyncChangeSets file"));
        return;
    }
    // 5
    log(60, method, QStringLiteral("Checking whether this client's WholeStore directory exists"));
    // The answer chooses between exchanging folders and a plain rename in the last step, so it is
    // obtained just before that step.
    const int remote = checkWhetherThisClientWholeStoreDirectoryExists();
    if (remote == 0) {
        fail(method, QStringLiteral("Error checking whether this client's WholeStore directory exists"));
        return;
    }
    // 6
    log(60, method, QStringLiteral("Copying this client's temporary WholeStore directory into place"));
    if (!copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory(remote == 1)) {
        fail(method, QStringLiteral("Failed to copy this client's  WholeStore directory"));
        return;
    }
    log(50, method, QStringLiteral("Finished copying WholeStore directory"));
    operationDidCompleteSuccessfully();
}

// This and the following step methods are fallbacks for a subclass that does not override them.
// Each reports the omission and returns the failing value of its kind, 0 for a check and false for
// an action, so mainBody stops there.
int QSXWholeStoreUploadOperation::checkWhetherThisClientTemporaryWholeStoreDirectoryExists()
{
    methodNotOverridden(
        "QSXWholeStoreUploadOperation checkWhetherThisClientTemporaryWholeStoreDirectoryExists");
    return 0;
}

bool QSXWholeStoreUploadOperation::deleteThisClientTemporaryWholeStoreDirectory()
{
    methodNotOverridden("QSXWholeStoreUploadOperation deleteThisClientTemporaryWholeStoreDirectory");
    return false;
}

bool QSXWholeStoreUploadOperation::createThisClientTemporaryWholeStoreDirectory()
{
    methodNotOverridden("QSXWholeStoreUploadOperation createThisClientTemporaryWholeStoreDirectory");
    return false;
}

bool QSXWholeStoreUploadOperation::uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory()
{
    methodNotOverridden(
        "QSXWholeStoreUploadOperation uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory");
    return false;
}

bool QSXWholeStoreUploadOperation::
    uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory()
{
    methodNotOverridden("QSXWholeStoreUploadOperation "
                        "uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory");
    return false;
}

int QSXWholeStoreUploadOperation::checkWhetherThisClientWholeStoreDirectoryExists()
{
    methodNotOverridden("QSXWholeStoreUploadOperation checkWhetherThisClientWholeStoreDirectoryExists");
    return 0;
}

bool QSXWholeStoreUploadOperation::copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory(
    bool)
{
    methodNotOverridden("QSXWholeStoreUploadOperation "
                        "copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory");
    return false;
}

// Finds an open store whose file is the given path or lies directly in it, which lets callers pass
// either a store file or the folder around it. A null result means the coordinator has nothing
// open there, and callers then copy the files directly.
PersistentStore *QSXWholeStoreUploadOperation::liveStoreAt(const QString &path) const
{
    std::shared_ptr<PersistentStoreCoordinator> coordinator = primaryPersistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    for (PersistentStore *store : coordinator->persistentStores()) {
        if (!store->path().isEmpty() && isSameOrInside(store->path(), path))
            return store;
    }
    return nullptr;
}

// Leaves a copy of one store file in the destination folder, by backup if the store is open and by
// a staged file copy if not. Both callers then look for the copy under the store's own file name
// in that folder.
bool QSXWholeStoreUploadOperation::snapshotStoreFile(const QString &storeFile,
                                                     const QString &destinationFolder, Error *error)
{
    std::shared_ptr<PersistentStoreCoordinator> coordinator = primaryPersistentStoreCoordinator();
    PersistentStore *live = liveStoreAt(storeFile);
    if (coordinator && live &&
        QFileInfo(live->path()).absoluteFilePath() == QFileInfo(storeFile).absoluteFilePath())
        return StoreMaintenance::copyStore(*coordinator, *live, destinationFolder, error);
    return SharedFolderFiles::createDirectory(destinationFolder, true, error) &&
           SharedFolderFiles::copyStaged(storeFile, slash(destinationFolder, QFileInfo(storeFile).fileName()),
                                         error);
}

// The file-based upload.

QString QSXFileManagerBasedWholeStoreUploadOperation::stagingSharedDirectoryPath() const
{
    // The folder sits beside the client's staging folder, not in it: "/t/ws/A" gives
    // "/t/ws/SharedExternalData". Moving the client folder therefore does not carry the shared
    // files along.
    return slash(QFileInfo(thisDocumentTemporaryWholeStoreThisClientDirectoryPath).path(),
                 QStringLiteral("SharedExternalData"));
}

QString QSXFileManagerBasedWholeStoreUploadOperation::remoteSharedDirectoryPath() const
{
    // Built in the same way from the published client folder, so all client folders with the same
    // parent resolve to one shared folder.
    return slash(QFileInfo(thisDocumentWholeStoreThisClientDirectoryPath).path(),
                 QStringLiteral("SharedExternalData"));
}

// Logs the cause, stores it as the operation's error and returns false, so that a step can fail in
// a single return statement. The call of fail in mainBody that follows adds its message and ends
// the run.
bool QSXFileManagerBasedWholeStoreUploadOperation::failFileStep(const char *method, const QString &message,
                                                                const Error &cause)
{
    log(1, method, QStringLiteral("%1: %2").arg(message, cause.toString()));
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, cause, method));
    return false;
}

int QSXFileManagerBasedWholeStoreUploadOperation::checkWhetherThisClientTemporaryWholeStoreDirectoryExists()
{
    // Absence is -1 and not 0, because mainBody reads 0 as a failed check and would abort the
    // first upload.
    return fileExists(thisDocumentTemporaryWholeStoreThisClientDirectoryPath) ? 1 : -1;
}

bool QSXFileManagerBasedWholeStoreUploadOperation::deleteThisClientTemporaryWholeStoreDirectory()
{
    Error error;
    if (removeItem(thisDocumentTemporaryWholeStoreThisClientDirectoryPath, &error))
        return true;
    return failFileStep(
        "QSXFileManagerBasedWholeStoreUploadOperation deleteThisClientTemporaryWholeStoreDirectory",
        QStringLiteral("Cannot remove the staging folder"), error);
}

bool QSXFileManagerBasedWholeStoreUploadOperation::createThisClientTemporaryWholeStoreDirectory()
{
    Error error;
    if (createDirectory(thisDocumentTemporaryWholeStoreThisClientDirectoryPath, true, &error))
        return true;
    return failFileStep(
        "QSXFileManagerBasedWholeStoreUploadOperation createThisClientTemporaryWholeStoreDirectory",
        QStringLiteral("Cannot create the staging folder"), error);
}

bool QSXFileManagerBasedWholeStoreUploadOperation::
    uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory()
{
    const char *method = "QSXFileManagerBasedWholeStoreUploadOperation "
                         "uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory";
    const QString source = localWholeStoreFileLocation;
    const QString destination = thisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFilePath;
    Error error;
    if (shouldUseEncryption()) {
        // The encrypted form is of one file: a folder (a store with its
        // external data) cannot be sent encrypted.
        if (!QFileInfo(source).isFile() || QFileInfo(source).isSymLink()) {
            log(1, method, QStringLiteral("Only a single-file store can be uploaded encrypted"));
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, method));
            return false;
        }
        // The plain snapshot gets a subfolder so that the encrypted file can bear the same name
        // without a clash: "plain/Data.db" is the input and "Data.db" the output.
        const QString temporary = tempFileDirectoryPath();
        const QString plainFolder = slash(temporary, QStringLiteral("plain"));
        if (!snapshotStoreFile(source, plainFolder, &error))
            return failFileStep(method, QStringLiteral("Cannot copy the store"), error);
        const QString encrypted = slash(temporary, QFileInfo(source).fileName());
        // A missing cryptor is handled like a failed encryption. The upload stops and never falls
        // back to sending the plain store.
        std::shared_ptr<PMQCryptor> cryptor = this->cryptor();
        if (!cryptor || !cryptor->encryptFileAtLocation(slash(plainFolder, QFileInfo(source).fileName()),
                                                        encrypted, &error)) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, error, method));
            return false;
        }
        // The encrypted file is not a store the coordinator has open, so this call ends in the
        // ordinary staged copy of a single file.
        if (!copyLocalWholeStoreAtPath(encrypted, destination, &error))
            return failFileStep(method, QStringLiteral("Cannot stage the encrypted store"), error);
        return true;
    }
    if (!copyLocalWholeStoreAtPath(source, destination, &error))
        return failFileStep(method, QStringLiteral("Cannot stage the store"), error);
    return true;
}

// Completes a backup with whatever else the store's folder holds. Items already present in the
// destination win, so the backup has to be written before this runs. The first item that cannot be
// copied ends the work with false and leaves a partial destination behind.
bool QSXFileManagerBasedWholeStoreUploadOperation::copyFolderExtras(const QString &source,
                                                                    const QString &destination,
                                                                    const QString &storeName, Error *error)
{
    const std::optional<QStringList> names = SharedFolderFiles::contentsOfDirectory(source, error);
    if (!names)
        return false;
    // completeBaseName drops only the last extension: "Data.sqlite" gives ".Data_SUPPORT", and
    // "My.Data.sqlite" gives ".My.Data_SUPPORT".
    const QString supportName =
        QStringLiteral(".") + QFileInfo(storeName).completeBaseName() + QStringLiteral("_SUPPORT");
    for (const QString &name : *names) {
        const QString from = slash(source, name);
        const QString to = slash(destination, name);
        // The second test catches names such as "Data.sqlite-wal". A journal copied from the
        // running store would not belong to the state that the backup holds.
        if (name == storeName || name.startsWith(storeName + QLatin1Char('-')))
            continue; // the store and its journals: the backup is the store
        // Links are left out, as their targets are paths on this device.
        if (typeOf(from) == FileAttributes::Type::SymbolicLink)
            continue;
        // The recursive call passes "_EXTERNAL_DATA" as the store name, which makes the rule above
        // skip that folder. The other contents of the support folder are copied by the call, and
        // the external data is dealt with separately below.
        if (name == supportName) {
            if (!SharedFolderFiles::createDirectory(to, true, error) ||
                !copyFolderExtras(from, to, QStringLiteral("_EXTERNAL_DATA"), error))
                return false;
            // The external data files came with the backup, consistent with
            // it; only what is not a file there (sub-folders) is added.
            const QString external = slash(from, QStringLiteral("_EXTERNAL_DATA"));
            // No error is passed on here: a store without an external data folder is normal and
            // simply gives an empty list.
            const std::optional<QStringList> inner = SharedFolderFiles::contentsOfDirectory(external);
            for (const QString &entry : inner.value_or(QStringList())) {
                const QString path = slash(external, entry);
                const QString copy = slash(slash(to, QStringLiteral("_EXTERNAL_DATA")), entry);
                if (typeOf(path) != FileAttributes::Type::Directory || QFileInfo::exists(copy))
                    continue;
                if (!SharedFolderFiles::createDirectory(slash(to, QStringLiteral("_EXTERNAL_DATA")), true,
                                                        error) ||
                    !SharedFolderFiles::copyStaged(path, copy, error))
                    return false;
            }
            continue;
        }
        if (QFileInfo::exists(to))
            continue;
        if (!SharedFolderFiles::copyStaged(from, to, error))
            return false;
    }
    return true;
}

// Copies the store by one of four routes, depending on whether the source is a file or a folder
// and whether the store is open. For a folder with external data it then splits that data into
// files to share and a manifest. Everything written stays in temporary or staging locations.
bool QSXFileManagerBasedWholeStoreUploadOperation::copyLocalWholeStoreAtPath(const QString &source,
                                                                             const QString &destination,
                                                                             Error *error)
{
    const QString externalSource = slash(source, ExternalDataRelativePath);
    PersistentStore *live = liveStoreAt(source);
    const bool isFolder = QFileInfo(source).isDir();

    // 3.1 and 3.3: the copy itself. A live store goes through the backup,
    // whatever else the folder holds is copied beside it.
    if (!isFolder) {
        // The backup writes into a folder, while the destination is a single file. The snapshot is
        // therefore made in the temporary directory, and the store file is then moved from there
        // to its final name.
        const QString folder = slash(tempFileDirectoryPath(), QStringLiteral("snapshot"));
        if (live && QFileInfo(live->path()).absoluteFilePath() == QFileInfo(source).absoluteFilePath()) {
            if (!snapshotStoreFile(source, folder, error))
                return false;
            return SharedFolderFiles::moveStaged(slash(folder, QFileInfo(source).fileName()), destination,
                                                 error);
        }
        return SharedFolderFiles::copyStaged(source, destination, error);
    }
    if (live) {
        // The backup comes first because copyFolderExtras skips what already exists. In the
        // reverse order, files read from the running store could take the place of consistent
        // ones.
        if (!StoreMaintenance::copyStore(*primaryPersistentStoreCoordinator(), *live, destination, error) ||
            !copyFolderExtras(source, destination, QFileInfo(live->path()).fileName(), error))
            return false;
    } else if (!SharedFolderFiles::copyStaged(source, destination, error)) {
        return false;
    }
    const QString externalCopy = slash(destination, ExternalDataRelativePath);
    // With no external data in the source or in the copy there is nothing to share, and the copy
    // is complete without a manifest.
    if (!QFileInfo(externalSource).isDir() || !QFileInfo(externalCopy).isDir())
        return true;

    // 3.2: what the copy holds, and what the other devices share already.
    const std::optional<QStringList> local = SharedFolderFiles::contentsOfDirectory(externalCopy, error);
    if (!local)
        return false;
    // Names alone decide: a file whose name is already in the shared folder is taken to be the
    // same file and is not sent again. A missing shared folder leaves the set empty, whereas one
    // that cannot be listed stops the upload.
    QSet<QString> shared;
    const QString remoteShared = remoteSharedDirectoryPath();
    if (fileExists(remoteShared)) {
        const std::optional<QStringList> names = contentsOfDirectory(remoteShared, error);
        if (!names)
            return false;
        shared = QSet<QString>(names->begin(), names->end());
    }
    // 3.4
    const QString stagingShared = stagingSharedDirectoryPath();
    // mainBody clears only the client's staging folder. This one lies beside it, so leftovers of
    // an earlier run have to be removed here or they would be published too.
    if (QFileInfo::exists(stagingShared))
        SharedFolderFiles::removeItem(stagingShared);
    if (!SharedFolderFiles::createDirectory(stagingShared, true, error))
        return false;
    // 3.5: files move by renaming; the manifest names every one.
    QStringList manifest;
    // Say the copy holds A, B and ".x", and A is shared already. A is deleted from the copy, B
    // moves to the staged shared folder, ".x" stays where it is, and the manifest lists A and B.
    for (const QString &name : *local) {
        const QString path = slash(externalCopy, name);
        // Whatever is skipped here, such as hidden files and sub-folders, remains in the copy and
        // travels with the client's own folder, so the manifest must not name it.
        if (name.startsWith(QLatin1Char('.')) || !isPlainPathComponent(name) ||
            typeOf(path) != FileAttributes::Type::Regular)
            continue;
        if (shared.contains(name)) {
            SharedFolderFiles::removeItem(path);
        } else if (!SharedFolderFiles::moveStaged(path, slash(stagingShared, name), error)) {
            return false;
        }
        // Reached for dropped files as well as moved ones, since a reader has to fetch both kinds
        // from the shared folder.
        manifest << name;
    }
    // 3.6
    return SharedFolderFiles::writeDataStaged(slash(externalCopy, ManifestFileName),
                                              PropertyList::toXml(QVariant(manifest), error), error);
}

bool QSXFileManagerBasedWholeStoreUploadOperation::
    uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory()
{
    // The file is optional: an empty path or a missing file counts as success, and the upload then
    // goes out without it.
    if (localAppliedSyncChangeSetsFileLocation.isEmpty() ||
        !QFileInfo::exists(localAppliedSyncChangeSetsFileLocation))
        return true;
    Error error;
    if (copyItem(localAppliedSyncChangeSetsFileLocation,
                 thisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFilePath, &error))
        return true;
    return failFileStep("QSXFileManagerBasedWholeStoreUploadOperation "
                        "uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory",
                        QStringLiteral("Cannot stage the applied change sets"), error);
}

int QSXFileManagerBasedWholeStoreUploadOperation::checkWhetherThisClientWholeStoreDirectoryExists()
{
    return fileExists(thisDocumentWholeStoreThisClientDirectoryPath) ? 1 : -1;
}

// Swaps two existing paths in one atomic step, so a reader finds either the old or the new folder
// under the client's name, with no gap between. Returns 0 or the errno value, which the caller
// needs to tell an unsupported exchange from a real failure.
int QSXFileManagerBasedWholeStoreUploadOperation::exchangePaths(const QString &first, const QString &second)
{
    // errno is read within the same expression, before the temporary byte arrays are freed and
    // could alter it.
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                       QFile::encodeName(second).constData(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

// Renames without replacing: if the target exists the result is EEXIST. A plain rename would
// silently replace an empty folder there.
int QSXFileManagerBasedWholeStoreUploadOperation::renamePath(const QString &from, const QString &to)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

// Clears hidden folders of this client that an earlier swap did not get to remove. Problems are
// logged and not returned, because leftovers do not stand in the way of the new upload.
void QSXFileManagerBasedWholeStoreUploadOperation::removeStagingLeftovers(const QString &wholeStore,
                                                                          const QString &clientName)
{
    const char *method = "QSXFileManagerBasedWholeStoreUploadOperation removeStagingLeftovers";
    // The names of the swap below: the prefix, the device, "old-" for a
    // previous copy set aside, and a unique string (UUID, process, number).
    static const QRegularExpression unique(QStringLiteral(
        "^(old-)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-[0-9]+-[0-9A-F]+$"));
    const QString prefix = SharedFolderFiles::StagingPrefix + clientName + QLatin1Char('-');
    Error error;
    const std::optional<QStringList> names = contentsOfDirectory(wholeStore, &error);
    if (!names) {
        log(1, method, QStringLiteral("Cannot list %1: %2").arg(wholeStore, error.toString()));
        return;
    }
    QStringList leftovers;
    for (const QString &name : *names) {
        // The prefix alone is not enough when one device name begins with another. For client
        // "AB", a folder of client "AB-CD" passes the prefix test, but the rest then starts with
        // "CD-", which the pattern rejects, so the other device's folder is kept.
        if (name.startsWith(prefix) && unique.match(name.mid(prefix.size())).hasMatch())
            leftovers.append(slash(wholeStore, name));
    }
    if (leftovers.isEmpty())
        return;
    log(20, method,
        QStringLiteral("Removing what an interrupted upload left: %1")
            .arg(leftovers.join(QStringLiteral(", "))));
    // One coordination over all of them: no reader is inside while they go.
    if (files().removeItems(leftovers, &error) != leftovers.size())
        log(1, method,
            QStringLiteral("Cannot remove every leftover of an interrupted upload: %1")
                .arg(error.toString()));
}

// Publishes the staged copy. The order carries the guarantee: shared files first, then the new
// folder under a hidden name, then the switch to the client's name, and the old copy is deleted
// last.
bool QSXFileManagerBasedWholeStoreUploadOperation::
    copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory(bool replacing)
{
    const char *method = "QSXFileManagerBasedWholeStoreUploadOperation "
                         "copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory";
    const QString client = thisDocumentWholeStoreThisClientDirectoryPath;
    const QString wholeStore = QFileInfo(client).path();
    const QString clientName = QFileInfo(client).fileName();
    Error error;

    // The shared files first: once the new copy is visible, every name its
    // manifest lists is there. They are only ever added (a name that
    // appeared meanwhile fails the move, EEXIST).
    const QString stagingShared = stagingSharedDirectoryPath();
    if (QFileInfo::exists(stagingShared)) {
        const std::optional<QStringList> names =
            SharedFolderFiles::contentsOfDirectory(stagingShared, &error);
        if (!names)
            return failFileStep(method, QStringLiteral("Cannot list the staged shared files"), error);
        const QString remoteShared = remoteSharedDirectoryPath();
        if (!names->isEmpty() && !createDirectory(remoteShared, true, &error))
            return failFileStep(method, QStringLiteral("Cannot create the shared folder"), error);
        for (const QString &name : *names) {
            // If a move fails midway, the files added before it stay in the shared folder. The
            // next run finds their names there and drops its own copies instead of moving them
            // again.
            if (!moveItem(slash(stagingShared, name), slash(remoteShared, name), &error, wholeStore))
                return failFileStep(method, QStringLiteral("Cannot add the shared file %1").arg(name), error);
        }
    }

    // The new copy under a hidden name beside the old one, then one swap.
    if (!createDirectory(wholeStore, true, &error))
        return failFileStep(method, QStringLiteral("Cannot create the WholeStore folder"), error);
    // Has to run before the incoming folder exists, because that folder's name has the very form
    // this call removes.
    removeStagingLeftovers(wholeStore, clientName);
    // The incoming folder lies in the same parent as the client's folder, so the switch is a
    // rename within one directory. A rename cannot cross file systems, which the staging folder
    // might require.
    const QString incoming = slash(wholeStore, SharedFolderFiles::StagingPrefix + clientName +
                                                   QStringLiteral("-") + QSXUtilities::uuidString());
    if (!moveItem(thisDocumentTemporaryWholeStoreThisClientDirectoryPath, incoming, &error, wholeStore))
        return failFileStep(method, QStringLiteral("Cannot move the staged whole store"), error);
    // Each failure from here on calls this, so the hidden copy does not pile up. Its own result is
    // ignored, as the next upload's call of removeStagingLeftovers tries again.
    auto dropIncoming = [&] { SharedFolderFiles::removeItem(incoming); };

    QString old;
    if (!replacing) {
        // If the client's folder has appeared since the check in mainBody, this fails with EEXIST
        // and does not overwrite it.
        if (const int e = renamePath(incoming, client)) {
            dropIncoming();
            return failFileStep(method, QStringLiteral("Cannot move the whole store into place"),
                                QSXUtilities::fileSystemError(e, client));
        }
    } else {
        const int exchanged = exchangePaths(incoming, client);
        if (exchanged == 0) {
            // After the exchange the incoming path holds the previous copy, so this is now the one
            // to delete.
            old = incoming;
        } else if (exchanged == EINVAL || exchanged == ENOSYS) {
            // No exchange on this file system: the old copy aside, the new
            // one in; a failure puts the old one back.
            old = slash(wholeStore, SharedFolderFiles::StagingPrefix + clientName + QStringLiteral("-old-") +
                                        QSXUtilities::uuidString());
            if (const int e = renamePath(client, old)) {
                dropIncoming();
                return failFileStep(method, QStringLiteral("Cannot set the previous whole store aside"),
                                    QSXUtilities::fileSystemError(e, client));
            }
            // Between this rename and the one before it, the client's folder is absent for a
            // moment, unlike with the atomic exchange.
            if (const int e = renamePath(incoming, client)) {
                // If putting it back fails too, the previous copy remains under its hidden name,
                // which the log entry gives.
                if (renamePath(old, client) != 0)
                    log(1, method,
                        QStringLiteral("Cannot put the previous whole store back from %1").arg(old));
                dropIncoming();
                return failFileStep(method, QStringLiteral("Cannot move the whole store into place"),
                                    QSXUtilities::fileSystemError(e, client));
            }
        } else {
            // The exchange changed nothing when it failed, so the incoming path still holds the
            // new copy, and removing it leaves the published one intact.
            dropIncoming();
            return failFileStep(method, QStringLiteral("Cannot swap the whole store into place"),
                                QSXUtilities::fileSystemError(exchanged, client));
        }
    }
    // The previous copy goes last; a leftover stays hidden from readers.
    if (!old.isEmpty() && !SharedFolderFiles::removeItem(old, &error))
        log(1, method,
            QStringLiteral("Failed to delete this client's  WholeStore directory: %1").arg(error.toString()));
    // The new copy is already in place, so a failed removal of the old one is logged and does not
    // fail the upload.
    return true;
}

} // namespace lk
