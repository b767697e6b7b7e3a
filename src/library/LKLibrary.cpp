/*
 * Prepares a library's folder, opens its SQLite store and an in-memory store behind one
 * coordinator, and gives the user interface a main-queue context with undo. A load runs from
 * loadWithCloudStorageAllowed() through reset() and, with cloud storage, a registration check, to
 * continueLoad(), which adds the stores, makes or reuses the context and fills in default objects.
 * Success answers from continueLoad(), failure through failLoad(), and both call the stored
 * completion. m_diskStore tells the steps whether the store opened, and m_loading keeps a second
 * load out until the first has answered. The coordinator, context and undo manager outlive a reset
 * and serve the next load.
 */
#include "library/LKLibrary.h"

#include "library/LKLibraryOpenProblem.h"
#include "objectstore/StoreFileErrors.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "library/LKLibraryCloudMode.h"
#include "library/LKLibraryOpenProblem.h"
#include "library/LKManagedObjectContext.h"
#include "library/internal/UndoRegistrationOff.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LibraryModelRegistration.h"
#include "model/entities/ManagedObjectModelExtensions.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/slideshow/LKSlideshow.h"
#include "sync/core/QSXSynchronizedManagedObject.h"
#include "sync/core/QSXUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lk {

const QString LKLibrary::WillResetNotification = QStringLiteral("LKLibraryWillResetNotification");
const QString LKLibrary::DidFinishLoadingNotification = QStringLiteral("LKLibraryDidFinishLoadingNotification");
const QString LKLibrary::WillMergeChangesNotification = QStringLiteral("LKLibraryWillMergeChangesNotification");
const QString LKLibrary::DidMergeChangesNotification = QStringLiteral("LKLibraryDidMergeChangesNotification");
const QString LKLibrary::WillMergeSyncChangesNotification =
    QStringLiteral("LKLibraryWillMergeSyncChangesNotification");
const QString LKLibrary::DidMergeSyncChangesNotification =
    QStringLiteral("LKLibraryDidMergeSyncChangesNotification");
// The load posts this or the next name itself when the registration check fails, and the observers
// set up in the constructor answer either one by halting synchronization.
const QString LKLibrary::CloudResetDetectedNotification =
    QStringLiteral("LKCloudResetSentinelDidDetectResetNotification");
const QString LKLibrary::ModelVersionChangeDetectedNotification =
    QStringLiteral("LKCloudResetSentinelDidDetectModelVersionChangeNotification");
const QString LKLibrary::SavingContextKey = QStringLiteral("savingContext");
const QString LKLibrary::NumberOfObjectsKey = QStringLiteral("numberOfObjects");
const QString LKLibrary::ErrorDomain = QStringLiteral("LKErrorDomain");
const QString LKLibrary::DataFileName = QStringLiteral("Data.sqlite");
const QString LKLibrary::ModelResourceName = QStringLiteral("LarkspanDataModelv3");
const QString LKLibrary::CloudContainerFolderKey = QStringLiteral("LKCloudContainerFolder");
// Looked for inside the container folder set in the user defaults. cloudStoreURL() answers with a
// path only when this folder is already there.
const QString LKLibrary::CloudStoreFolderName = QStringLiteral("MainStore");

namespace {

// Objects of the sync id fix-up saved and let go of at a time.
constexpr int SyncIdBatch = 5000;

} // namespace

// --- Creation -----------------------------------------------------------------

LKLibrary::LKLibrary(const QString &rootPath, Environment &environment)
    : m_environment(environment), m_rootPath(rootPath)
{
    reset();
    // Once the data set in the cloud folder was reset, or a newer model
    // wrote to it, nothing of ours may reach it any more.
    NotificationCenter &center = m_environment.notificationCenter();
    // The null sender takes these notifications from whoever posts them. Their tokens are kept
    // apart from m_contextObservers because reset() removes those, while these must last until the
    // destructor.
    for (const QString &name : {CloudResetDetectedNotification, ModelVersionChangeDetectedNotification})
        m_cloudObservers.append(
            center.addObserver(name, nullptr, [this](const Notification &) { haltSynchronization(); }, this));
}

// Makes the library and prepares its folder, but opens no store: that waits for
// loadWithCloudStorageAllowed(). Null means the folder could not be made or a directory sits where
// the data file belongs.
std::unique_ptr<LKLibrary> LKLibrary::withRootPath(const QString &rootPath, Environment &environment)
{
    std::unique_ptr<LKLibrary> library(new LKLibrary(rootPath, environment));
    if (!library->initializeLibraryIfNeeded())
        return nullptr;
    return library;
}

LKLibrary::~LKLibrary()
{
    // Cloud mode's managers go while the context they record is still here.
    m_cloudMode.reset();
    // The observers' functions hold a plain pointer to this library, so both sets must be gone
    // before its members are.
    removeManagedObjectContextObservers();
    for (ObserverToken token : std::as_const(m_cloudObservers))
        m_environment.notificationCenter().removeObserver(token);
    // Drops a store load retry that addPersistentStores() may still have waiting, as it is
    // scheduled with this library as its target.
    m_environment.scheduler().cancelPreviousRequests(this);
    // The editing context is a child of the main one, so it goes first.
    m_editingContext.reset();
    // The shared pointer is cleared before the context is taken apart, so that whoever asks for
    // the context from here on finds null. The context then lets go of its library before
    // m_contextOwner destroys it.
    if (LKManagedObjectContext *context = m_context.exchange(nullptr))
        context->setLibrary(nullptr);
    m_contextOwner.reset();
}

QString LKLibrary::dataFile() const
{
    return QDir(m_rootPath).filePath(DataFileName);
}

// Answers whether the library's folder can be used, and sets m_isNew when it holds no data file
// yet. The data file itself is made later, when the store is added.
bool LKLibrary::initializeLibraryIfNeeded()
{
    const QFileInfo root(m_rootPath);
    // Makes the parent folders, not the library's own. The result is not looked at, because a
    // failure here shows up again when mkdir() fails below.
    QDir().mkpath(root.absolutePath());
    const QFileInfo data(dataFile());
    // exists() follows links, so a link whose target is away, say on a disk that is not connected,
    // answers false. Testing for the link as well keeps such a library from being taken for a new
    // one.
    if (data.exists() || data.isSymLink()) {
        if (data.isDir()) {
            systemLog(QStringLiteral("There is a directory where the Library database was expected"));
            return false;
        }
        return true;
    }
    m_isNew = true;
    // An existing folder without a data file is used as it is, and still counts as new.
    if (root.isDir())
        return true;
    if (!QDir().mkdir(m_rootPath)) {
        // A plain file at the root path gets this far: isDir() was false, mkdir() fails, and
        // exists() picks the first wording. A parent that cannot be written to gives the second.
        const QString reason = root.exists() ? QStringLiteral("\"%1\" exists and is not a folder").arg(m_rootPath)
                                             : QStringLiteral("\"%1\" could not be made").arg(m_rootPath);
        systemLog(QStringLiteral("Could not create the initial library directories. %1").arg(reason));
        return false;
    }
    return true;
}

// The old mode's sentinel is removed before the new mode takes over. Null is accepted and leaves
// the library without a cloud mode, after which a load that allows cloud storage fails with the
// registration error.
void LKLibrary::setCloudMode(std::unique_ptr<LKLibraryCloudMode> cloudMode)
{
    if (m_cloudMode)
        m_cloudMode->removeSentinel();
    m_cloudMode = std::move(cloudMode);
}

// --- The stack --------------------------------------------------------------

std::shared_ptr<const ManagedObjectModel> LKLibrary::managedObjectModel()
{
    if (!m_model) {
        // The entity classes and transformers are registered before the model is read. A model
        // that could not be read stays null, so the next call tries again.
        registerLibraryClassesAndTransformers();
        m_model = ManagedObjectModelExtensions::managedObjectModelForFile(ModelResourceName);
    }
    return m_model;
}

std::shared_ptr<PersistentStoreCoordinator> LKLibrary::persistentStoreCoordinator()
{
    if (!m_coordinator) {
        if (auto model = managedObjectModel())
            m_coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(model));
    }
    return m_coordinator;
}

// Zero stands for a model that could not be read, and also for a version identifier that is not a
// number.
int LKLibrary::dataModelVersion()
{
    auto model = managedObjectModel();
    return model ? model->versionIdentifier().toInt() : 0;
}

void LKLibrary::makeManagedObjectContext()
{
    // Built in a local variable and published to m_context last, so that no reader of that pointer
    // meets a context without its undo manager or merge policy.
    auto context = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue,
                                                            persistentStoreCoordinator(), m_environment);
    context->performAndWait([&] {
        context->setLibrary(this);
        m_undoManager = std::make_unique<UndoManager>(m_environment.notificationCenter(),
                                                      &m_environment.scheduler());
        m_undoManager->setLevelsOfUndo(10);
        context->setUndoManager(m_undoManager.get());
        context->setMergePolicy(ManagedObjectContext::MergePolicy::StoreTrumps);
    });
    m_contextOwner = std::move(context);
    m_context.store(m_contextOwner.get());
}

// Opens a child of the main context for edits made in a sheet. There is one at a time: an editing
// context still open is destroyed first, and nothing here saves its changes.
void LKLibrary::beginEditingContext()
{
    LKManagedObjectContext *main = managedObjectContext();
    if (!main)
        throw LKException(QStringLiteral("An editing context needs a loaded library"));
    m_editingContext.reset();
    auto editing = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue, main);
    editing->setLibrary(this);
    editing->setMergePolicy(ManagedObjectContext::MergePolicy::ObjectTrumps);
    // Creating or configuring cases in a sheet is an edit the user can undo.
    editing->setParentRegistersUndo(true);
    m_editingContext = std::move(editing);
}

void LKLibrary::endEditingContext()
{
    // Nothing is saved here, so edits that are to be kept must be saved by the caller before this.
    m_editingContext.reset();
}

void LKLibrary::setLoading(bool loading)
{
    // exchange() returns the former value, so the signals go out once per real change: calling
    // with false twice in a row emits nothing the second time.
    if (m_loading.exchange(loading) == loading)
        return;
    emit isLoadedChanged();
    emit managedObjectContextChanged();
}

void LKLibrary::setMigrating(bool migrating)
{
    if (m_migrating.exchange(migrating) == migrating)
        return;
    emit isLoadedChanged();
    emit managedObjectContextChanged();
}

// Empties the library without destroying its context, coordinator or undo manager. The
// notification goes out first, while the stores are still attached and the context still has its
// objects.
void LKLibrary::reset()
{
    m_environment.notificationCenter().post(WillResetNotification, this);
    removeManagedObjectContextObservers();
    removePersistentStores();
    if (LKManagedObjectContext *context = managedObjectContext()) {
        // The context stays in place for the next load, since continueLoad() makes one only when
        // there is none. That is why its sync manager has to be taken off by hand here.
        context->reset();
        context->setDocumentSyncManager(nullptr);
    }
    // Every step of the history points at objects that are gone now.
    if (m_undoManager)
        m_undoManager->removeAllActions();
    // The standard cases lived in the context just reset.
    m_standardSmartCases.clear();
    m_standardManualCases.clear();
}

// The calls on the contexts below empty them and leave them alive, unlike m_editingContext.reset()
// elsewhere, which destroys the context. The child is emptied before its parent.
void LKLibrary::removePersistentStores()
{
    // Objects of the stores must be forgotten before the stores close.
    if (m_editingContext)
        m_editingContext->reset();
    if (LKManagedObjectContext *context = managedObjectContext())
        context->reset();
    if (m_coordinator) {
        for (PersistentStore *store : {m_inMemoryStore, m_diskStore}) {
            // A store is removed only while the coordinator still lists it, so a pointer to one
            // that has already been taken out does no more than get cleared below.
            if (store && m_coordinator->persistentStores().contains(store))
                m_coordinator->removePersistentStore(store);
        }
    }
    // continueLoad() and addPersistentStores() read a null m_diskStore as "not opened", so a
    // pointer left from an earlier load would pass for success.
    m_diskStore = nullptr;
    m_inMemoryStore = nullptr;
}

// --- Loading ----------------------------------------------------------------

void LKLibrary::loadWithCloudStorageAllowed(bool cloudStorageAllowed, LoadCompletion completion)
{
    // Starting a second load is a caller's error and throws. A load waiting for its retry still
    // counts as loading, so the retry clears the flag before it calls this again.
    if (m_loading.load() || m_migrating.load())
        throw LKException(QStringLiteral("Attempt to load a library that is already loading or migrating"));
    // After a downloaded store took the place of ours, whatever the context
    // still held belongs to the old store and must not reach the new one.
    if (!std::exchange(m_skipPreLoadSave, false))
        saveAndSync(false);
    // Has to follow the save above, as it empties the context and removes the stores that save
    // would write to.
    reset();
    m_synchronizationHalted = false;
    // Kept in a member because the answer may come long after this call returns: after the
    // registration check, from the main executor, or after several retries.
    m_loadCompletionBlock = std::move(completion);
    m_usingCloudStorage = cloudStorageAllowed;
    setLoading(true);

    if (!m_usingCloudStorage) {
        if (m_cloudMode) {
            // An earlier load may have used the cloud, so what it left in the cloud mode is taken
            // down before a local load.
            m_cloudMode->dropDocumentSyncManager();
            m_cloudMode->removeSentinel();
        }
        continueLoad();
        return;
    }

    // Without a cloud container (the usual case here) the registration with
    // the sync engine could only fail later, after a load that seemed to
    // succeed; the caller expects one answer per load, so give that one.
    const QString cloudStore = cloudStoreURL();
    if (!m_cloudMode || cloudStore.isEmpty()) {
        if (m_cloudMode)
            m_cloudMode->removeSentinel();
        failLoad(cloudRegistrationError());
        return;
    }

    m_cloudMode->installSentinel(cloudStore, dataModelVersion());
    // The answer may arrive after the library has been deleted, and the guarded pointer is null
    // then.
    QPointer<LKLibrary> self(this);
    m_cloudMode->checkCurrentDeviceRegistration([self](bool registered, bool modelVersionIsCurrent) {
        if (!self)
            return;
        if (registered && modelVersionIsCurrent) {
            self->continueLoad();
            return;
        }
        self->m_cloudMode->removeSentinel();
        // Two failures are told apart here. Registered with another model version gives the
        // version error; not registered gives the reset error, whatever the second flag says.
        const bool versionDiffers = registered;
        const Error error =
            versionDiffers
                ? cloudModelVersionError()
                : Error::withDescription(
                      ErrorDomain, CloudDataResetError,
                      tr("The library could not be opened because its data in the shared folder was reset from "
                         "another computer."),
                      tr("Wait until the program that copies the shared folder has finished, then open Larkspan "
                         "again."));
        self->failLoad(error);
        // Tested again because the completion that failLoad() runs may have deleted the library.
        // The notification reaches this library's own observers too, which halt synchronization.
        if (self)
            self->m_environment.notificationCenter().post(
                versionDiffers ? ModelVersionChangeDetectedNotification : CloudResetDetectedNotification);
    });
}

void LKLibrary::failLoad(const Error &error)
{
    // Cleared before the completion runs, so that the completion may itself start another load
    // without the exception.
    setLoading(false);
    if (m_loadCompletionBlock) {
        // Runs a copy, because a completion that starts a new load replaces m_loadCompletionBlock
        // while it is still running.
        LoadCompletion completion = m_loadCompletionBlock;
        completion(false, error);
    }
}

// Empty both when no container folder is set and when the container lacks the store folder. The
// caller treats the two alike, and cloudRegistrationError() words them by whether a folder is set.
QString LKLibrary::cloudStoreURL() const
{
    const QString container = m_environment.userDefaults().stringForKey(CloudContainerFolderKey);
    if (container.isEmpty())
        return {};
    const QString store = QDir(container).filePath(CloudStoreFolderName);
    return QFileInfo(store).isDir() ? store : QString();
}

Error LKLibrary::cloudModelVersionError()
{
    return Error::withDescription(
        ErrorDomain, CloudModelVersionError,
        tr("The library in the shared folder was written by a different version of Larkspan."),
        tr("Install the same version of Larkspan on every computer that shares the folder, then open Larkspan "
           "again."));
}

Error LKLibrary::cloudRegistrationError() const
{
    const QString folder = m_environment.userDefaults().stringForKey(CloudContainerFolderKey);
    const QString description =
        folder.isEmpty() ? tr("Larkspan could not find its data in the shared folder: no shared folder is set.")
                         : tr("Larkspan could not find its data in the shared folder \"%1\".")
                               .arg(QDir::toNativeSeparators(folder));
    return Error::withDescription(
        ErrorDomain, CloudRegistrationError, description,
        tr("Check that the shared folder exists, that you can read and write it, and that the program that "
           "copies it between your computers has finished; then open Larkspan again."));
}

Error LKLibrary::storeNotAddedError(const Error &storeError) const
{
    // The store's own text is in English and names SQLite: it stays in the
    // underlying error for the log, and the person reads a whole sentence
    // of ours with what to do. The cause is worked out once, here; whoever
    // shows the error reads it back from "StoreFileProblem".
    using Cause = LibraryOpenProblem::Cause;
    // A provisional error without text, made just to carry the store's error into the diagnosis.
    // The one returned is built afresh below, since its wording depends on the cause found.
    Error error = Error::withDescription(ErrorDomain, StoreNotAddedError, QString());
    if (!storeError.isNull())
        error = error.withUnderlyingError(storeError);
    const LibraryOpenProblem problem = LibraryOpenProblem::diagnose(error, dataFile());
    const QString file = QDir::toNativeSeparators(problem.storePath());

    QString description;
    QString suggestion;
    switch (problem.cause()) {
    case Cause::NoPermission:
        description = tr("Larkspan has no permission to open the library \"%1\".").arg(file);
        suggestion = tr("Give your user account permission to read and write the library folder and the files "
                        "in it, then open Larkspan again.");
        break;
    case Cause::Damaged:
    case Cause::CutShort:
        description = tr("The library \"%1\" is damaged.").arg(file);
        // The advice names the backup folder when one is known, and otherwise speaks of a backup
        // in general.
        suggestion = m_backupDirectory.isEmpty()
                         ? tr("Larkspan has not changed the file. Restore the library folder from a backup, or "
                              "move it away and open Larkspan again to start a new library.")
                         : tr("Larkspan has not changed the file. The dated backups of the library are in "
                              "\"%1\": restore the newest one, or move the library away and open Larkspan "
                              "again to start a new library.")
                               .arg(QDir::toNativeSeparators(m_backupDirectory));
        break;
    case Cause::NotAStore:
        description = tr("The file \"%1\" is damaged or is not a Larkspan library.").arg(file);
        suggestion = tr("Larkspan has not changed the file. Restore the library folder from a backup, or move it "
                        "away and open Larkspan again to start a new library.");
        break;
    case Cause::NewerVersion:
        description = tr("The library \"%1\" was written by a newer version of Larkspan.").arg(file);
        suggestion = tr("Open it with that version of Larkspan. This version has not changed the file.");
        break;
    case Cause::DiskFull:
        description = tr("The library \"%1\" could not be opened: the disk is full.").arg(file);
        suggestion = tr("Make room on the disk that holds it, then open Larkspan again. Larkspan has not changed "
                        "the file.");
        break;
    case Cause::None:
    case Cause::Unknown:
        description = tr("The library \"%1\" could not be opened.").arg(file);
        suggestion = tr("Check that the disk that holds it is connected and has free space, then open Larkspan "
                        "again. Larkspan has not changed the file.");
        break;
    }
    error = Error::withDescription(ErrorDomain, StoreNotAddedError, description, suggestion)
                .withUserInfoValue(StoreFileErrors::PathKey, problem.storePath());
    // A cause without a name leaves the key out, so readers of the error must be ready not to find
    // it.
    const QString name = LibraryOpenProblem::nameForCause(problem.cause());
    if (!name.isEmpty())
        error = error.withUserInfoValue(StoreFileErrors::ProblemKey, name);
    // The error was rebuilt from nothing above, so the store's own error has to be attached a
    // second time.
    return storeError.isNull() ? error : error.withUnderlyingError(storeError);
}

// Has no return value: the caller looks at m_diskStore. When that is null, this method has already
// arranged what follows, either a retry or the failure answer, and the caller just has to stop.
void LKLibrary::addPersistentStores()
{
    Error storeError;
    std::shared_ptr<PersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (coordinator) {
        SqliteStoreOptions options;
        // In this mode SQLite deletes its rollback journal at the end of a transaction, where
        // write-ahead logging would keep extra files beside the database while it is open.
        options.journalMode = SqliteStoreOptions::JournalMode::Delete;
        std::lock_guard lock(coordinator->mutex());
        m_diskStore = coordinator->addSqliteStore(dataFile(), options, &storeError);
    } else {
        storeError = Error::withDescription(ErrorDomain, StoreNotAddedError,
                                            tr("The data model \"%1\" could not be read.").arg(ModelResourceName));
    }
    if (m_diskStore) {
        {
            // The in-memory store is added once the disk store has opened, so a failed attempt
            // leaves none behind. The coordinator's lock is taken anew, as the first one ended
            // with its block.
            std::lock_guard lock(coordinator->mutex());
            m_inMemoryStore = coordinator->addInMemoryStore();
        }
        reportUnreferencedFiles();
        return;
    }

    ++m_loadErrorCount;
    // A local load gives up at the first failure. A cloud load tries again until the count reaches
    // the maximum: with a maximum of 3, the first two failures each schedule a retry and the third
    // reports the error. The count then starts from zero for the next load.
    if (!m_usingCloudStorage || m_loadErrorCount >= MaximumStoreLoadAttempts) {
        m_loadErrorCount = 0;
        cancelLoadingWithError(storeNotAddedError(storeError));
        return;
    }
    systemLog(QStringLiteral("Could not load disk store. Delaying next load to allow the shared folder to sync. Error: %1")
                  .arg(storeError.toString()));
    reset();
    QPointer<LKLibrary> self(this);
    // The retry goes through the whole load again, registration check included, with the same
    // completion, so the caller still gets a single answer. Passing this as the target lets the
    // destructor cancel it.
    m_environment.scheduler().schedule(
        StoreLoadRetryDelay,
        [self] {
            if (!self)
                return;
            self->setLoading(false);
            self->loadWithCloudStorageAllowed(true, self->m_loadCompletionBlock);
        },
        FireMode::Default, this);
}

void LKLibrary::reportUnreferencedFiles()
{
    const PersistentStore *store = m_diskStore;
    if (!store || store->unreferencedFilesMoved() == 0)
        return;
    // The store moves each file once, so a later open moves none and says
    // nothing: the person is told once.
    presentNotice(tr("Some files in the library belonged to nothing in it and were put aside."),
                  tr("%n file(s) that nothing in the library refers to were moved to the folder \u201c%1\u201d. "
                     "Nothing was deleted: look at them there, and remove the folder when you no longer need them.",
                     nullptr, store->unreferencedFilesMoved())
                      .arg(QDir::toNativeSeparators(store->unreferencedFilesFolder())));
}

void LKLibrary::cancelLoadingWithError(const Error &error)
{
    systemLog(QStringLiteral("Store load error: %1").arg(error.toString()));
    QPointer<LKLibrary> self(this);
    // The reset and the answer are handed to the main executor, not run inside
    // addPersistentStores(), whose caller still reads m_diskStore afterwards. m_loading stays true
    // until they run.
    m_environment.mainExecutor().post([self, error] {
        if (!self)
            return;
        // Comes before failLoad(), so that the completion finds the library already emptied.
        self->reset();
        self->failLoad(error);
    });
}

void LKLibrary::continueLoad()
{
    if (m_cloudMode && m_usingCloudStorage && m_cloudMode->hasSentinel())
        m_cloudMode->updateDevicesList(nullptr);

    addPersistentStores();
    // No answer is given here: the retry or the posted failure gives it.
    if (!m_diskStore)
        return;
    // After an earlier load the context is still there, emptied by reset(), and is used again
    // along with its undo manager.
    if (!managedObjectContext())
        makeManagedObjectContext();
    LKManagedObjectContext &context = *managedObjectContext();

    // The shared manager doubles as a marker. None means the store has not had its default objects
    // yet; one with an empty sync id means setAllSyncingIDs() has not reached its end.
    LKScheduleManager *manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(&context);
    if (!manager)
        addDefaultObjects();
    else if (manager->qsxSyncID().isEmpty())
        setAllSyncingIDs();

    LKNoteTemplate::makeDefaultTemplatesInManagedObjectContext(&context);

    {
        UndoRegistrationOff off(context);
        m_standardSmartCases = LKSmartCase::createStandardSmartCasesInManagedObjectContext(&context);
        m_standardManualCases = LKManualCase::createStandardManualCasesInManagedObjectContext(&context);
    }
    // The default templates above are made with undo registration on, so the history is emptied
    // here, or the person's first undo could take back part of the setup.
    if (m_undoManager)
        m_undoManager->removeAllActions();

    // Comes after the standard cases are made, so whoever reacts to isLoadedChanged finds them
    // there.
    setLoading(false);
    // Observing starts this late so that the saves made during setup, of the default objects and
    // the sync ids, do not reach managedObjectContextDidSave().
    addManagedObjectContextObservers();
    m_removeSyncDataAfterRegistering = false;

    if (m_usingCloudStorage && m_cloudMode) {
        configureForSync();
        registerForSync();
    }

    // The completion runs before DidFinishLoadingNotification is posted, so the caller of the load
    // hears of it ahead of the observers. It runs as a copy for the same reason as in failLoad().
    if (m_loadCompletionBlock) {
        LoadCompletion completion = m_loadCompletionBlock;
        completion(true, Error());
    }
    m_environment.notificationCenter().post(DidFinishLoadingNotification, this);
    emit managedObjectContextChanged();
}

// Fills a store that has no shared manager yet, with undo registration off so that none of it can
// be undone. The manager made here is what sends later loads down the other branch of
// continueLoad().
void LKLibrary::addDefaultObjects()
{
    LKManagedObjectContext &context = *managedObjectContext();
    {
        UndoRegistrationOff off(context);
        LKNoteFacetRole::setupDefaultNoteFacetRolesInManagedObjectContext(&context);
        LKNoteTemplate::makeDefaultTemplatesInManagedObjectContext(&context);
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(&context);
        LKSlideshow::sharedSlideshowInManagedObjectContext(&context);
    }
    // A failure here is repaired or reported by the next saveAndSync().
    context.save();
    m_defaultObjectsAdded = true;
}

void LKLibrary::setAllSyncingIDs()
{
    LKManagedObjectContext &context = *managedObjectContext();
    context.processPendingChanges();

    // The due-status manager goes last: its id is the mark that the fix-up
    // is done, so an interrupted run starts again at the next load.
    std::vector<const EntityDescription *> entities = managedObjectModel()->entities();
    // Entities for which the test is true move to the front and keep their order: A,
    // LKScheduleManager, B becomes A, B, LKScheduleManager.
    std::stable_partition(entities.begin(), entities.end(), [](const EntityDescription *entity) {
        return entity->name() != QLatin1String("LKScheduleManager");
    });
    const PredicatePtr withoutId = Predicate::withFormat(QStringLiteral("%K == nil OR %K == ''"),
                                                         {QSXSynchronizedManagedObject::SyncIDKey,
                                                          QSXSynchronizedManagedObject::SyncIDKey});

    // Each batch is read, given its ids and saved in a context of its own
    // that is then let go, so that memory holds one batch however large the
    // library: the main context would keep every object it ever fetched.
    for (const EntityDescription *entity : entities) {
        // Only entities without subentities that have the sync id attribute are gone through. As
        // the request leaves subentities out as well, an object is fetched under one entity.
        if (!entity->subentities().isEmpty() || entity->isAbstract() ||
            !entity->attributeNamed(QSXSynchronizedManagedObject::SyncIDKey))
            continue;
        // The fetch needs no offset, because saved objects no longer match withoutId. With 12000
        // objects the rounds take 5000, 5000 and 2000, and the short last one ends the loop; with
        // exactly 10000, a third round finds none and ends it.
        for (;;) {
            // Attached straight to the coordinator, not to the main context, so the main context
            // does not learn of the new ids by itself. The refresh at the end makes up for that.
            LKManagedObjectContext batch(ManagedObjectContext::ConcurrencyType::Confinement,
                                         persistentStoreCoordinator(), m_environment);
            FetchRequest request(entity->name(), withoutId);
            request.includesSubentities = false;
            request.fetchLimit = SyncIdBatch;
            Error error;
            const QList<ManagedObject *> objects = batch.executeFetchRequest(request, &error);
            if (!error.isNull())
                systemLog(QStringLiteral("Could not fetch %1 to give them sync ids: %2")
                              .arg(entity->name(), error.toString()));
            for (ManagedObject *object : objects)
                object->setValue(QSXUtilities::uuidString(), QSXSynchronizedManagedObject::SyncIDKey);
            if (!objects.isEmpty() && !batch.save(&error)) {
                // Left for the next load to try again; the library works without.
                systemLog(QStringLiteral("Could not save sync ids of %1: %2").arg(entity->name(), error.toString()));
                // Leaving the loop is needed: the unsaved objects would still match, and the same
                // batch would be fetched again without end.
                break;
            }
            if (objects.size() < SyncIdBatch)
                break;
        }
    }
    // What the main context had read before (the manager, for one) is read
    // again with its id.
    for (ManagedObject *object : context.registeredObjects()) {
        // Objects with unsaved changes are passed over, because a refresh that does not merge
        // would throw those changes away.
        if (!object->hasChanges())
            context.refreshObject(object, false);
    }
}

void LKLibrary::addManagedObjectContextObservers()
{
    // Makes a repeated call harmless: without it a save would be handled once for each time the
    // observers were added.
    removeManagedObjectContextObservers();
    NotificationCenter &center = m_environment.notificationCenter();
    // With a null sender, saves of other contexts are reported as well as those of the main one,
    // so the handler has to tell them apart itself.
    m_contextObservers.append(center.addObserver(
        ManagedObjectContext::DidSaveNotification, nullptr,
        [this](const Notification &notification) { managedObjectContextDidSave(notification); }, this));
    // Nothing to do before another context saves; observed as the
    // counterpart of the did-save observer.
    m_contextObservers.append(
        center.addObserver(ManagedObjectContext::WillSaveNotification, nullptr, [](const Notification &) {}, this));
}

void LKLibrary::removeManagedObjectContextObservers()
{
    for (ObserverToken token : std::as_const(m_contextObservers))
        m_environment.notificationCenter().removeObserver(token);
    // The tokens are spent once removed. Emptying the list lets this be called again, as reset(),
    // the next load and the destructor do.
    m_contextObservers.clear();
}

} // namespace lk
