/*
 * Runs whole-store uploads and downloads between simulated devices on one shared folder, with real
 * SQLite libraries, and checks what reaches the folder, what the receiver ends with and what
 * survives a failure. The tests drive a device through its document manager and wait by counting
 * delegate calls. A hooked manager and upload let a test replace the renames of the swap, step in
 * before the remote check or fail the local replacement. Downloads can also run as a bare
 * operation into a chosen folder. Two child roles upload from processes of their own, and one of
 * them kills itself in mid-swap.
 */
#include "SyncRigHelpers.h"

#include "foundation/OperationQueue.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/StoreMaintenance.h"
#include "objectstore/predicate/Predicate.h"
#include "support/ChildProcess.h"
#include "support/SqliteIntegrity.h"
#include "support/sync/EndDelegate.h"
#include "support/sync/RecordingTestModel.h"
#include "sync/QSXWholeStoreDownloadOperation.h"
#include "sync/QSXWholeStoreUploadOperation.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace lk {
namespace {

using test::integrityCheck;
using test::pumpUntil;
using test::SimulatedDevice;

// Bigger than the store's threshold, so kept as a file beside the store.
QByteArray image(char fill, int size = 140 * 1024)
{
    return QByteArray(size, fill);
}

// Fills the class and transformer registries by name before the model is parsed. The child roles
// call it too, since a registry filled in the test's process does not reach theirs.
std::shared_ptr<const ManagedObjectModel> recordingModel()
{
    for (const char *name : {"RecNote", "RecTag", "RecFolder", "RecFacet"})
        EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(QString::fromLatin1(name));
    ValueTransformer::setValueTransformer(std::make_shared<recordingtest::UpperCaseTransformer>(),
                                          QStringLiteral("RecUpperCaseTransformer"));
    return ManagedObjectModel::fromJson(recordingtest::recordingModelJson());
}

// "<title>:<image size>:<image first byte>" of every note with its facets, sorted.
QStringList contentOf(ManagedObjectContext &context)
{
    // A line is the sync id, the title and the facets, parted by spaces: a note "x" with one
    // image('x') gives "<id> x 143360:120". A note without a sync id therefore starts with a
    // space, which the repair test looks for. Both levels are sorted because neither the fetch nor
    // the relationship is asked for an order.
    QStringList lines;
    for (ManagedObject *note : context.executeFetchRequest(FetchRequest(QStringLiteral("RecNote")))) {
        QString line = note->valueForKey(QStringLiteral("qsxSyncID")).toString() + QLatin1Char(' ') +
                       note->valueForKey(QStringLiteral("title")).toString();
        QStringList facets;
        for (ManagedObject *facet : note->toMany(QStringLiteral("facets"))) {
            const QByteArray data = facet->valueForKey(QStringLiteral("image")).toByteArray();
            // A facet without an image gives "0:0"; the empty case is split off because front()
            // needs at least one byte.
            facets << QStringLiteral("%1:%2").arg(data.size()).arg(data.isEmpty() ? 0 : int(data.front()));
        }
        facets.sort();
        lines << line + QLatin1Char(' ') + facets.join(QLatin1Char(','));
    }
    lines.sort();
    return lines;
}

// The notes of a store file, read through a coordinator of its own.
QStringList contentOfStore(const std::shared_ptr<const ManagedObjectModel> &model, const QString &path,
                           Environment *environment)
{
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    SqliteStoreOptions options;
    // Read-only, so that looking at a copy in the shared folder does not change what the test goes
    // on to check.
    options.readOnly = true;
    Error error;
    // A store that does not open comes back as one line of text instead of a failed assertion, so
    // comparisons show the reason and callers can look for the "cannot open" prefix.
    if (!coordinator->addSqliteStore(path, options, &error))
        return {QStringLiteral("cannot open: ") + error.toString()};
    ManagedObjectContext context(coordinator, environment);
    return contentOf(context);
}

// The file-based upload with seams for the test: the renames of the swap,
// and a step just before the remote folder is looked at.
struct UploadHooks
{
    // Both renames return 0 or an errno value, and an empty function leaves the real call in
    // place. The value matters for exchange: EINVAL sends the swap on to two plain renames, while
    // EIO fails the upload.
    std::function<int(const QString &, const QString &)> exchange;
    std::function<int(const QString &, const QString &)> rename;
    std::function<void()> beforeRemoteCheck;
};

// Takes the hooks by value when it is made, so a change to the manager's hooks reaches the next
// upload and not one already created.
class HookedUpload : public QSXFileManagerBasedWholeStoreUploadOperation
{
public:
    HookedUpload(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate,
                 UploadHooks hooks)
        : QSXFileManagerBasedWholeStoreUploadOperation(environment, std::move(delegate)),
          m_hooks(std::move(hooks))
    {
    }

protected:
    // The hook plays another device that writes to the shared folder while this upload is already
    // under way. The result is still the real check's, made after the hook has run.
    int checkWhetherThisClientWholeStoreDirectoryExists() override
    {
        if (m_hooks.beforeRemoteCheck)
            m_hooks.beforeRemoteCheck();
        return QSXFileManagerBasedWholeStoreUploadOperation::
            checkWhetherThisClientWholeStoreDirectoryExists();
    }
    int exchangePaths(const QString &first, const QString &second) override
    {
        return m_hooks.exchange ? m_hooks.exchange(first, second)
                                : QSXFileManagerBasedWholeStoreUploadOperation::exchangePaths(first, second);
    }
    int renamePath(const QString &from, const QString &to) override
    {
        return m_hooks.rename ? m_hooks.rename(from, to)
                              : QSXFileManagerBasedWholeStoreUploadOperation::renamePath(from, to);
    }

private:
    UploadHooks m_hooks;
};

// Builds hooked uploads in place of the plain ones and can make the local replacement fail. Tests
// reach it through manager() and set its fields between requests.
class HookedManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    UploadHooks hooks;
    // Keeps the last upload alive after its queue is done with it, so that a test can read its
    // repair counters.
    std::shared_ptr<HookedUpload> lastUpload;
    bool failReplacement = false;

protected:
    // With the flag set, it reports EIO without touching either store, so what the test finds
    // afterwards is the work of the steps before the replacement and of the error handling after
    // it.
    bool replaceLocalStore(PersistentStoreCoordinator &coordinator, const QString &storePath,
                           const QString &replacementPath, Error *error) override
    {
        if (!failReplacement)
            return QSXFileManagerBasedDocumentSyncManager::replaceLocalStore(coordinator, storePath,
                                                                             replacementPath, error);
        *error = QSXUtilities::fileSystemError(EIO, storePath);
        return false;
    }

public:
    // The base class makes and configures its own operation, which serves here only as the source
    // of the four paths and is then dropped. A further path set on the plain operation has to be
    // copied here as well, or hooked uploads run without it. The manager passes itself as the
    // delegate through weak_from_this(), so it must be owned by a shared pointer.
    std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation() override
    {
        auto plain = std::dynamic_pointer_cast<QSXFileManagerBasedWholeStoreUploadOperation>(
            QSXFileManagerBasedDocumentSyncManager::wholeStoreUploadOperation());
        if (!plain)
            return nullptr;
        auto upload = std::make_shared<HookedUpload>(syncEnvironment(), weak_from_this(), hooks);
        upload->thisDocumentTemporaryWholeStoreThisClientDirectoryPath =
            plain->thisDocumentTemporaryWholeStoreThisClientDirectoryPath;
        upload->thisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFilePath =
            plain->thisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFilePath;
        upload->thisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFilePath =
            plain->thisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFilePath;
        upload->thisDocumentWholeStoreThisClientDirectoryPath =
            plain->thisDocumentWholeStoreThisClientDirectoryPath;
        lastUpload = upload;
        return upload;
    }
};

using test::EndDelegate;

// A download run on its own (not put in place) into folder.
struct Fetched
{
    // True only when the delegate heard exactly one completion; on failure, error says why.
    bool ok = false;
    Error error;
    QString client;
    QString key;
    QString store;
    // Only the path that was asked for. The file is there just when the chosen client had an
    // applied register beside its store.
    QString applied;
};

// Blocks until the operation has ended, so its results can be read without waiting on delegate
// calls. No document manager takes part, and the library of the device that lends its environment
// is left alone.
Fetched fetchWholeStore(SyncEnvironment &sync, const QString &document, const QString &folder)
{
    auto delegate = std::make_shared<EndDelegate>();
    auto operation = std::make_shared<QSXFileManagerBasedWholeStoreDownloadOperation>(sync, delegate);
    operation->thisDocumentDirectoryPath = document;
    operation->thisDocumentWholeStoreDirectoryPath = document + QStringLiteral("/WholeStore");
    // The target folder is made here, but files from an earlier fetch are not cleared; callers
    // that reuse a folder remove it first.
    QDir().mkpath(folder);
    operation->localWholeStoreFileLocation = folder + QStringLiteral("/WholeStore.qsxync");
    operation->localAppliedSyncChangeSetsFileLocation =
        folder + QStringLiteral("/AppliedSyncChangeSets.qsxync");
    OperationQueue queue(QStringLiteral("download"), 1);
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    return {delegate->completed == 1,
            operation->error(),
            operation->requestedWholeStoreClientIdentifier(),
            operation->integrityKey(),
            operation->localWholeStoreFileLocation,
            operation->localAppliedSyncChangeSetsFileLocation};
}

// Devices A, B and a new device C on one shared folder, each on a SQLite
// library of the recording model kept in its library folder.
class WholeStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared.isValid());
        model = recordingModel();
        ASSERT_TRUE(model);
        for (SimulatedDevice *device : {&a, &b, &c}) {
            // open() makes its assertions in a function of its own, whose fatal failure would not
            // stop this loop without the wrapper.
            ASSERT_NO_FATAL_FAILURE(
                device->open({.stores = test::TestLibrary::Stores::Sqlite, .model = model}));
            // Without a run of its own after registering, a device synchronises when the test
            // asks, and the counted calls belong to that request.
            device->delegate.syncAfterRegistering = false;
            // Has to be set before the device makes its document manager, because manager() casts
            // to HookedManager without a check.
            device->makeDocumentSyncManager = [](SyncEnvironment &sync) {
                return std::make_shared<HookedManager>(sync);
            };
        }
    }

    // Valid only once the device has been started: before that there is no manager to dereference.
    static HookedManager &manager(SimulatedDevice &device)
    {
        return static_cast<HookedManager &>(*device.documentSyncManager);
    }
    // A device without a manager counts as not settled. Both queues must be empty, since
    // registration can be reported while work it queued is still waiting.
    static bool settled(SimulatedDevice &device)
    {
        return device.documentSyncManager &&
               device.documentSyncManager->otherTasksQueue().operationCount() == 0 &&
               device.documentSyncManager->synchronizationQueue().operationCount() == 0;
    }
    // Waiting for the queues too keeps the work that follows a registration, such as a first
    // upload, out of the counts a test takes next.
    static bool registerAndSettle(SimulatedDevice &device)
    {
        device.startSync();
        return pumpUntil([&] { return device.isRegistered() && settled(device); });
    }
    // Adds both outcomes, so a wait on this number ends when the run fails instead of lasting
    // until the time limit.
    static int ends(SimulatedDevice &device, const char *finished, const char *failed)
    {
        return device.delegate.count(finished) + device.delegate.count(failed);
    }
    // The counts grow over the whole test, so the wait is for more than the count before the
    // request: after two ended runs it waits for the third. Success is then read from the last
    // recorded call, which means that a run followed at once by another delegate call would be
    // reported as false.
    static bool sync(SimulatedDevice &device)
    {
        const int before = ends(device, "Doc.DidFinishSynchronizing", "Doc.DidFailToSynchronize");
        device.documentSyncManager->initiateSynchronization();
        return pumpUntil([&] {
                   return ends(device, "Doc.DidFinishSynchronizing", "Doc.DidFailToSynchronize") > before;
               }) &&
               device.delegate.calls.last() == QStringLiteral("Doc.DidFinishSynchronizing");
    }
    // Publishes the device's changes, then uploads; true when it finished.
    static bool upload(SimulatedDevice &device)
    {
        // An upload is refused while there are unsynchronised changes, so they are published
        // first. A false result can therefore come from this run as well as from the upload
        // itself.
        if (!sync(device))
            return false;
        const int before = ends(device, "Doc.DidFinishUploadingWholeStore", "Doc.DidFailToUploadWholeStore");
        device.documentSyncManager->initiateUploadOfWholeStore();
        return pumpUntil([&] {
                   return ends(device, "Doc.DidFinishUploadingWholeStore", "Doc.DidFailToUploadWholeStore") >
                          before;
               }) &&
               device.delegate.calls.last() == QStringLiteral("Doc.DidFinishUploadingWholeStore");
    }
    // Success means that the store files have been replaced. The device's context still belongs to
    // the old library, so a test that wants the new content calls reload() first.
    static bool download(SimulatedDevice &device)
    {
        const int before =
            ends(device, "Doc.DidFinishDownloadingWholeStore", "Doc.DidFailToDownloadWholeStore");
        device.documentSyncManager->initiateDownloadOfWholeStore();
        return pumpUntil([&] {
                   return ends(device, "Doc.DidFinishDownloadingWholeStore",
                               "Doc.DidFailToDownloadWholeStore") > before;
               }) &&
               device.delegate.calls.last() == QStringLiteral("Doc.DidFinishDownloadingWholeStore");
    }
    // The library loads again on its new store, with a new document
    // manager, as the library store does after a download.
    static bool reload(SimulatedDevice &device)
    {
        // The manager goes before the store and context it works with are replaced by reopen().
        // The new one has to register again before the device counts as ready.
        device.documentSyncManager.reset();
        device.reopen();
        device.registerDocumentSyncManager();
        return pumpUntil([&] { return device.isRegistered() && settled(device); });
    }

    // Leaves the note unsaved in the device's context, which owns it; the caller saves, often
    // after several notes.
    ManagedObject *insertNote(SimulatedDevice &device, const QString &title, const QByteArray &picture = {})
    {
        ManagedObject *note = device.context->insertNewObject(QStringLiteral("RecNote"));
        note->setValue(title, QStringLiteral("title"));
        // No picture means no facet at all, and so no external file beside the store.
        if (!picture.isEmpty()) {
            ManagedObject *facet = device.context->insertNewObject(QStringLiteral("RecFacet"));
            facet->setValue(1, QStringLiteral("position"));
            facet->setValue(picture, QStringLiteral("image"));
            note->addToMany(QStringLiteral("facets"), facet);
        }
        return note;
    }

    QString wholeStores() const { return a.documentDirectory() + QStringLiteral("/WholeStore"); }
    // A folder holding Data.sqlite when a library folder was uploaded, but a single file when the
    // upload was encrypted.
    QString clientCopy(const SimulatedDevice &device) const
    {
        return wholeStores() + QLatin1Char('/') + device.clientIdentifier +
               QStringLiteral("/WholeStore.qsxync");
    }
    // One folder for the external files of all devices, beside the folders named after the
    // clients. It must not be taken for a client's copy.
    QString sharedData() const { return wholeStores() + QStringLiteral("/SharedExternalData"); }
    static QString externalData(const SimulatedDevice &device)
    {
        return device.libraryFolder + QStringLiteral("/.Data_SUPPORT/_EXTERNAL_DATA");
    }
    // Hidden entries and, through QDir::System, broken links are listed too, so a forgotten
    // temporary file shows up in a comparison.
    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // The manifest stands in the copy where the external files would be and names those to be
    // fetched from the shared folder. It is sorted to compare with filesIn(), which lists by name.
    QStringList manifestOf(const SimulatedDevice &device) const
    {
        QStringList names =
            PropertyList::fromFile(clientCopy(device) + "/.Data_SUPPORT/_EXTERNAL_DATA/manifest.plist")
                .toStringList();
        names.sort();
        return names;
    }

    std::shared_ptr<const ManagedObjectModel> model;
    // Declared before the devices because their initialisers read its path; it is also destroyed
    // after them.
    test::SharedFolder shared;
    SimulatedDevice a{QStringLiteral("DeviceA-0001"), shared.path()};
    SimulatedDevice b{QStringLiteral("DeviceB-0002"), shared.path()};
    SimulatedDevice c{QStringLiteral("DeviceC-0003"), shared.path()};
};

// A uploads; a new device C takes it: every object, attribute and external
// file comes back, the manifest goes, and the store is C's own.
TEST_F(WholeStore, ANewDeviceTakesTheNewestStoreWhole)
{
    ASSERT_TRUE(registerAndSettle(a));
    insertNote(a, QStringLiteral("with picture"), image('p'));
    // This note gets a second facet without an image, so the copy has to carry a relationship with
    // two members, one of them with an empty value.
    insertNote(a, QStringLiteral("with two"), image('q'))
        ->addToMany(QStringLiteral("facets"), a.context->insertNewObject(QStringLiteral("RecFacet")));
    insertNote(a, QStringLiteral("plain"));
    a.save();
    ASSERT_TRUE(upload(a));
    // Three facets but two images: the empty facet makes no file.
    ASSERT_EQ(filesIn(externalData(a)).size(), 2);

    // C had a library of its own, and a set it had fetched for it.
    insertNote(c, QStringLiteral("C's own"));
    c.save();
    ASSERT_TRUE(registerAndSettle(c));
    const QString helper = c.documentSyncManager->helperFileDirectoryLocation();
    // Both files belong to the library that is about to be replaced. Left in place, they would be
    // applied to a store they were not fetched for.
    ASSERT_TRUE(test::writeFile(helper + "/UnappliedSyncChanges/stale.syncchg", "stale"));
    ASSERT_TRUE(test::writeFile(helper + "/UnappliedSyncChangeSets.qsxync", "stale"));
    ASSERT_TRUE(download(c)) << c.delegate.downloadErrors.value(0).toString().toStdString();
    // Cuts off the calls made by C's own registration, so that the exact order of the download
    // alone is compared.
    const QStringList order =
        c.delegate.calls.mid(c.delegate.calls.indexOf("Doc.DidBeginDownloadingWholeStore"));
    EXPECT_EQ(order,
              QStringList({"Doc.DidBeginDownloadingWholeStore", "Doc.URLForDownloadedStore",
                           "Doc.WillReplaceStoreWithDownloadedStore",
                           "Doc.DidReplaceStoreWithDownloadedStore", "Doc.DidFinishDownloadingWholeStore"}));
    EXPECT_TRUE(filesIn(helper + "/UnappliedSyncChanges").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(helper + "/UnappliedSyncChangeSets.qsxync"));
    // The download also takes over the document's integrity key, which the next run compares with
    // the one in the shared folder.
    EXPECT_EQ(c.environment->userDefaults().stringForKey(
                  QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier("Larkspan")),
              a.documentSyncManager->integrityKey());

    ASSERT_TRUE(reload(c));
    EXPECT_EQ(contentOf(*c.context), contentOf(*a.context));
    EXPECT_EQ(filesIn(externalData(c)), filesIn(externalData(a)));
    // A plain copy of the file would carry A's store identifier, and two devices would then work
    // under one identity.
    EXPECT_NE(c.diskStore->identifier(), a.diskStore->identifier());
    // The next run finds nothing stale to apply and the key agrees.
    ASSERT_TRUE(sync(c));
    EXPECT_EQ(contentOf(*c.context), contentOf(*a.context));
}

// What an upload leaves in the shared folder, case by case.
TEST_F(WholeStore, UploadsShareExternalDataByNameAndKeepTheRest)
{
    ASSERT_TRUE(registerAndSettle(a));
    // No external data: a plain copy without manifest.
    insertNote(a, QStringLiteral("small"));
    a.save();
    ASSERT_TRUE(upload(a));
    EXPECT_TRUE(QFileInfo(clientCopy(a) + "/Data.sqlite").isFile());
    EXPECT_FALSE(QFileInfo::exists(clientCopy(a) + "/.Data_SUPPORT/_EXTERNAL_DATA/manifest.plist"));
    EXPECT_TRUE(filesIn(sharedData()).isEmpty());

    // Files x and y, x already shared by another device; a hidden file and
    // a sub-folder beside them.
    insertNote(a, QStringLiteral("x"), image('x'));
    insertNote(a, QStringLiteral("y"), image('y'));
    a.save();
    const QStringList local = filesIn(externalData(a));
    // The list is sorted, so local[0] is the name shared beforehand and local[1] the one this
    // upload has to add.
    ASSERT_EQ(local.size(), 2);
    ASSERT_TRUE(QDir().mkpath(sharedData()));
    // The bytes differ on purpose from A's file of that name. That they are still there after the
    // upload shows that sharing goes by name and does not rewrite what exists.
    ASSERT_TRUE(test::writeFile(sharedData() + "/" + local[0], "as another device shared it"));
    ASSERT_TRUE(test::writeFile(externalData(a) + "/.hidden", "h"));
    ASSERT_TRUE(QDir().mkpath(externalData(a) + "/sub"));
    ASSERT_TRUE(test::writeFile(externalData(a) + "/sub/inner", "i"));
    ASSERT_TRUE(upload(a));
    EXPECT_EQ(filesIn(sharedData()), local);
    EXPECT_EQ(test::readFile(sharedData() + "/" + local[0]), "as another device shared it");
    EXPECT_EQ(test::readFile(sharedData() + "/" + local[1]),
              test::readFile(externalData(a) + "/" + local[1]));
    EXPECT_EQ(manifestOf(a), local);
    // Only the files named in the manifest move to the shared folder. The hidden file and the
    // sub-folder stay inside the client's copy, and the two images are not stored there a second
    // time.
    EXPECT_EQ(test::treeOf(clientCopy(a) + "/.Data_SUPPORT/_EXTERNAL_DATA"),
              QSet<QString>({"manifest.plist", ".hidden", "sub", "sub/inner"}));

    // Unchanged, a second upload adds nothing and replaces the folder whole.
    struct stat before
    {
    };
    // The inode number tells a file left alone from one replaced by an equal copy, which a
    // comparison of the bytes could not.
    ASSERT_EQ(::stat(QFile::encodeName(sharedData() + "/" + local[1]).constData(), &before), 0);
    // The marker lies beside WholeStore.qsxync in the client's folder. That it vanishes shows that
    // the whole client folder is swapped, not just the store inside it.
    const QString marker = wholeStores() + "/DeviceA-0001/marker";
    ASSERT_TRUE(test::writeFile(marker, "old"));
    ASSERT_TRUE(upload(a));
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(sharedData() + "/" + local[1]).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(filesIn(sharedData()), local);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The pattern keeps names without a slash. Hidden entries within a copy, such as
    // .Data_SUPPORT, belong there, while one directly in WholeStore would be a remainder of the
    // swap.
    EXPECT_TRUE(test::hiddenEntriesIn(wholeStores()).filter(QRegularExpression("^[^/]*$")).isEmpty())
        << test::hiddenEntriesIn(wholeStores()).join(' ').toStdString();

    // A name that another device shares meanwhile is never overwritten.
    insertNote(a, QStringLiteral("z"), image('z'));
    a.save();
    ASSERT_TRUE(sync(a));
    QStringList now = filesIn(externalData(a));
    // The store picks the file names itself, so the name for "z" is found as the one not in the
    // earlier list. The hidden file planted above is not in that list either and has to go first.
    now.removeOne(".hidden");
    QString added;
    for (const QString &name : now)
        if (!local.contains(name))
            added = name;
    ASSERT_FALSE(added.isEmpty());
    // Unlike the name shared before the upload above, which was accepted, this one turns up while
    // the upload is running. The upload must then fail, as it cannot take the other file for its
    // own.
    manager(a).hooks.beforeRemoteCheck = [&] { test::writeFile(sharedData() + "/" + added, "theirs"); };
    const QStringList copyBefore = contentOfStore(model, clientCopy(a) + "/Data.sqlite", a.environment.get());
    EXPECT_FALSE(upload(a));
    ASSERT_FALSE(a.delegate.uploadErrors.isEmpty());
    EXPECT_TRUE(a.delegate.uploadErrors.last().is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_EQ(test::readFile(sharedData() + "/" + added), "theirs");
    EXPECT_EQ(contentOfStore(model, clientCopy(a) + "/Data.sqlite", a.environment.get()), copyBefore);
}

// Objects saved without a sync id get one in one save before the copy; a
// store where every object has one is not saved.
TEST_F(WholeStore, MissingSyncIDsAreRepairedOnceBeforeTheCopy)
{
    ASSERT_TRUE(registerAndSettle(a));
    auto loose = a.newContext();
    for (const char *title : {"one", "two"}) {
        ManagedObject *note = loose->insertNewObject(QStringLiteral("RecNote"));
        note->setValue(QString::fromLatin1(title), QStringLiteral("title"));
        // Clears the id explicitly, so that the notes are saved without one and the upload has
        // something to repair.
        note->setValue(QVariant(), QStringLiteral("qsxSyncID"));
    }
    Error error;
    ASSERT_TRUE(loose->save(&error)) << error.toString().toStdString();
    // Two objects need an id but this count may rise only by one, which proves that both repairs
    // went into a single save.
    const int merges = a.delegate.count("Doc.DidMakeChangesInBackgroundContext");
    ASSERT_TRUE(upload(a));
    EXPECT_EQ(manager(a).lastUpload->repairedObjectCount(), 2);
    EXPECT_TRUE(manager(a).lastUpload->savedRepairs());
    EXPECT_EQ(a.delegate.count("Doc.DidMakeChangesInBackgroundContext"), merges + 1);
    for (const QString &line : contentOfStore(model, clientCopy(a) + "/Data.sqlite", a.environment.get()))
        EXPECT_FALSE(line.startsWith(' ')) << line.toStdString();

    ASSERT_TRUE(upload(a));
    EXPECT_EQ(manager(a).lastUpload->repairedObjectCount(), 0);
    EXPECT_FALSE(manager(a).lastUpload->savedRepairs());
}

// Equal times go to the first by name; no applied register, none here; a
// document without integrity key fails.
TEST_F(WholeStore, TheDownloadChoosesByTimeThenName)
{
    ASSERT_TRUE(registerAndSettle(a));
    ASSERT_TRUE(registerAndSettle(b));
    ASSERT_TRUE(upload(a));
    ASSERT_TRUE(upload(b));
    // Sets the time of WholeStore.qsxync itself, the entry whose age decides, and not that of the
    // client's folder. Access and modification time get the same value.
    const auto setTime = [&](SimulatedDevice &device, qint64 seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(clientCopy(device)).constData(), times, 0), 0);
    };
    // Equal times choose DeviceA by name; one second more on B chooses B. In the last row A is
    // newer, so the name and the time agree.
    const struct
    {
        qint64 a, b;
        const char *chosen;
    } cases[] = {{1700000000, 1700000000, "DeviceA-0001"},
                 {1700000000, 1700000001, "DeviceB-0002"},
                 {1700000002, 1700000001, "DeviceA-0001"}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.chosen);
        setTime(a, row.a);
        setTime(b, row.b);
        const QString folder = c.environment->paths().temporaryDirectory() + "/fetch";
        QDir(folder).removeRecursively();
        const Fetched fetched = fetchWholeStore(*c.syncEnvironment, a.documentDirectory(), folder);
        ASSERT_TRUE(fetched.ok) << fetched.error.toString().toStdString();
        EXPECT_EQ(fetched.client, QString::fromLatin1(row.chosen));
        EXPECT_EQ(fetched.key, a.documentSyncManager->integrityKey());
        // Whether a client has a register depends on its history, so the fetched copy is compared
        // with the chosen folder instead of with a fixed answer.
        EXPECT_EQ(QFileInfo::exists(fetched.applied),
                  QFileInfo::exists(wholeStores() + "/" + row.chosen + "/AppliedSyncChangeSets.qsxync"));
        EXPECT_EQ(integrityCheck(fetched.store + "/Data.sqlite"), "ok");
    }

    // Removes the key files but leaves their folder standing. The error expected below is
    // nevertheless the one for a missing key directory, so an empty folder counts as a missing
    // one.
    for (const QString &key : QDir(a.documentDirectory() + "/IntegrityKey").entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(a.documentDirectory() + "/IntegrityKey/" + key));
    const Fetched keyless = fetchWholeStore(*c.syncEnvironment, a.documentDirectory(),
                                            c.environment->paths().temporaryDirectory() + "/k");
    EXPECT_FALSE(keyless.ok);
    EXPECT_TRUE(keyless.error.is(QSXError::Domain, QSXError::RemoteIntegrityKeyDirectoryMissingError));
}

// What a peer may leave in the shared folder; every case fails the download
// and leaves C's library as it was.
TEST_F(WholeStore, BadWholeStoresFailTheDownloadAndKeepTheLibrary)
{
    ASSERT_TRUE(registerAndSettle(a));
    insertNote(a, QStringLiteral("pictured"), image('m'));
    a.save();
    ASSERT_TRUE(upload(a));
    const QString pristine = a.environment->paths().temporaryDirectory() + "/pristine";
    // An intact copy of the whole tree, put back before each case so that damage from one row does
    // not reach the next.
    ASSERT_TRUE(SharedFolderFiles::copyStaged(wholeStores(), pristine));
    const QString sharedName = filesIn(sharedData()).value(0);
    ASSERT_FALSE(sharedName.isEmpty());

    ASSERT_TRUE(registerAndSettle(c));
    insertNote(c, QStringLiteral("C keeps this"));
    c.save();
    const QStringList cBefore = contentOf(*c.context);
    // Lies outside the shared folder, as the target of the link case. The download must neither
    // follow the link nor change the file.
    const QString secret = c.environment->paths().homeDirectory() + "/secret";
    ASSERT_TRUE(test::writeFile(secret, "not for peers"));

    const QString manifest = clientCopy(a) + "/.Data_SUPPORT/_EXTERNAL_DATA/manifest.plist";
    const auto writeManifest = [&](const QStringList &names) {
        ASSERT_TRUE(test::writeFile(manifest, PropertyList::toXml(QVariant(names))));
    };
    // A valid SQLite store can be made from this model, but its one entity is not in the recording
    // model. That case therefore tests the model check and not the file format.
    std::shared_ptr<const ManagedObjectModel> other =
        ManagedObjectModel::fromJson(R"({"name": "Other", "versionIdentifier": "1",
            "entities": [{"name": "Thing", "attributes": [{"name": "n", "type": "string"}]}]})");
    const struct
    {
        const char *name;
        // Runs after the pristine tree has been put back. The code beside it is the exact error
        // expected, so a download that fails for another reason does not pass.
        std::function<void()> damage;
        int code;
    } cases[] = {
        {"not SQLite", [&] { test::writeFile(clientCopy(a) + "/Data.sqlite", QByteArray(8192, 'g')); },
         QSXError::FileManagerError},
        {"another model",
         [&] {
             QFile::remove(clientCopy(a) + "/Data.sqlite");
             auto coordinator = std::make_shared<PersistentStoreCoordinator>(other);
             coordinator->addSqliteStore(clientCopy(a) + "/Data.sqlite");
         },
         QSXError::FileManagerError},
        {"parent in manifest", [&] { writeManifest({"../x"}); }, QSXError::UnexpectedFileLocationError},
        {"path in manifest", [&] { writeManifest({"a/b"}); }, QSXError::UnexpectedFileLocationError},
        {"missing shared file",
         [&] {
             // The first name is good, so the download may already have fetched one file when it
             // meets the absent one; it still has to fail as a whole.
             writeManifest({sharedName, "ABSENT-NAME"});
         },
         QSXError::FileManagerError},
        {"link in shared folder",
         [&] {
             // The name in the manifest stays valid and only the file behind it becomes a link.
             QFile::remove(sharedData() + "/" + sharedName);
             QFile::link(secret, sharedData() + "/" + sharedName);
         },
         QSXError::FileManagerError},
        {"only shared data", [&] { QDir(wholeStores() + "/DeviceA-0001").removeRecursively(); },
         QSXError::NoUploadedStoreError},
        {"huge manifest", [&] { test::writeFile(manifest, QByteArray(2 * 1024 * 1024, ' ')); },
         QSXError::FileManagerError},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(wholeStores()).removeRecursively();
        ASSERT_TRUE(SharedFolderFiles::copyStaged(pristine, wholeStores()));
        row.damage();
        const int failures = c.delegate.downloadErrors.size();
        EXPECT_FALSE(download(c));
        ASSERT_EQ(c.delegate.downloadErrors.size(), failures + 1);
        const Error &error = c.delegate.downloadErrors.last();
        EXPECT_TRUE(error.is(QSXError::Domain, row.code)) << error.toString().toStdString();
        // The manifest entry "../x", taken from _EXTERNAL_DATA, would land at .Data_SUPPORT/x in
        // the downloaded copy. Neither that file nor one at the top of the copy may appear.
        const QString downloads = c.environment->paths().temporaryDirectory() + "/Quorvel/Larkspan";
        EXPECT_FALSE(QFileInfo::exists(downloads + "/WholeStore.qsxync/.Data_SUPPORT/x"));
        EXPECT_FALSE(QFileInfo::exists(downloads + "/WholeStore.qsxync/x"));
        EXPECT_EQ(test::readFile(secret), "not for peers");
        // The calls are not cleared between rows, so zero means that no case so far got as far as
        // replacing C's store.
        EXPECT_EQ(c.delegate.count("Doc.WillReplaceStoreWithDownloadedStore"), 0);
        EXPECT_EQ(contentOf(*c.context), cBefore);
    }
    // The open context could still answer from memory; after reopening, the content comes from the
    // files on disk.
    c.reopen();
    EXPECT_EQ(contentOf(*c.context), cBefore);
}

// The swap: where the file system cannot exchange two names, the old copy
// is renamed aside and the new one in; at every rename a complete copy is
// there, and a failed rename leaves the previous copy downloadable.
TEST_F(WholeStore, TheSwapAlwaysLeavesAWholeCopy)
{
    ASSERT_TRUE(registerAndSettle(a));
    insertNote(a, QStringLiteral("first"));
    a.save();
    ASSERT_TRUE(upload(a));
    const QStringList first = contentOf(*a.context);

    // Complete copies in WholeStore, hidden ones included.
    const auto completeCopies = [&] {
        // Counts folders whose store passes SQLite's integrity check, whether under the client's
        // name or a hidden one. SharedExternalData has no such store and adds nothing.
        int complete = 0;
        for (const QString &name :
             QDir(wholeStores()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (integrityCheck(wholeStores() + "/" + name + "/WholeStore.qsxync/Data.sqlite") == "ok")
                ++complete;
        return complete;
    };
    // Atomic because the hooks may run on the upload's thread while the test reads the results on
    // its own.
    std::atomic<int> renames{0};
    std::atomic<bool> alwaysComplete{true};
    // EINVAL stands for a file system that cannot exchange two names, which makes the upload take
    // the path with two renames.
    manager(a).hooks.exchange = [](const QString &, const QString &) { return EINVAL; };
    manager(a).hooks.rename = [&](const QString &from, const QString &to) {
        ++renames;
        // Checked on both sides of the rename. Before the first one there are two whole copies,
        // the old in place and the new under a hidden name; after it both are hidden, but both are
        // still whole.
        if (completeCopies() < 1)
            alwaysComplete = false;
        const int e =
            ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ? errno : 0;
        if (completeCopies() < 1)
            alwaysComplete = false;
        return e;
    };
    insertNote(a, QStringLiteral("second"));
    a.save();
    ASSERT_TRUE(upload(a));
    // One rename moves the old copy aside and one brings the new copy in. More would mean that the
    // way back was taken.
    EXPECT_EQ(renames.load(), 2);
    EXPECT_TRUE(alwaysComplete.load());
    EXPECT_EQ(contentOfStore(model, clientCopy(a) + "/Data.sqlite", a.environment.get()),
              contentOf(*a.context));
    EXPECT_EQ(QDir(wholeStores()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"DeviceA-0001"}));
    const QStringList second = contentOf(*a.context);

    // The new copy cannot go in: the old one is put back. Then an exchange
    // that fails outright: nothing changes either.
    int call = 0;
    // The first call moves the old copy aside, the second, which should bring the new one in,
    // fails, and the third puts the old one back with a real rename.
    manager(a).hooks.rename = [&call](const QString &from, const QString &to) {
        if (++call == 2)
            return EIO;
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ? errno : 0;
    };
    insertNote(a, QStringLiteral("third"));
    a.save();
    EXPECT_FALSE(upload(a));
    // Drops the rename hook as well, so that the next upload meets only the failing exchange.
    manager(a).hooks = {};
    manager(a).hooks.exchange = [](const QString &, const QString &) { return EIO; };
    EXPECT_FALSE(upload(a));
    EXPECT_TRUE(a.delegate.uploadErrors.last().is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_EQ(QDir(wholeStores()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"DeviceA-0001"}));
    const Fetched fetched = fetchWholeStore(*c.syncEnvironment, a.documentDirectory(),
                                            c.environment->paths().temporaryDirectory() + "/f");
    ASSERT_TRUE(fetched.ok) << fetched.error.toString().toStdString();
    // Both uploads failed, so the folder still offers the content from before "third" was added.
    EXPECT_EQ(contentOfStore(model, fetched.store + "/Data.sqlite", c.environment.get()), second);
    EXPECT_NE(second, first);
}

// A failed swap on the receiving device keeps its old library whole:
// nothing of it is removed before the new store is safely in place.
TEST_F(WholeStore, AFailedReplacementKeepsTheOldLibrary)
{
    ASSERT_TRUE(registerAndSettle(a));
    insertNote(a, QStringLiteral("from A"), image('a'));
    a.save();
    ASSERT_TRUE(upload(a));
    // C gets an external file of its own, so that losing it during a failed replacement would be
    // noticed.
    insertNote(c, QStringLiteral("C's"), image('c'));
    c.save();
    ASSERT_TRUE(registerAndSettle(c));
    const QStringList before = contentOf(*c.context);
    const QStringList external = filesIn(externalData(c));
    // Can be set only now, as the manager does not exist before C has registered.
    manager(c).failReplacement = true;
    EXPECT_FALSE(download(c));
    ASSERT_FALSE(c.delegate.downloadErrors.isEmpty());
    EXPECT_TRUE(c.delegate.downloadErrors.last().is(QSXError::Domain, QSXError::FileManagerError));
    // The delegate is told before the replacement and not after it, which places the failure
    // exactly between the two calls.
    EXPECT_EQ(c.delegate.count("Doc.WillReplaceStoreWithDownloadedStore"), 1);
    EXPECT_EQ(c.delegate.count("Doc.DidReplaceStoreWithDownloadedStore"), 0);
    EXPECT_EQ(filesIn(externalData(c)), external);
    c.reopen();
    EXPECT_EQ(contentOf(*c.context), before);
}

// Saves go on on another thread while the upload copies the store.
TEST_F(WholeStore, AnUploadDuringSavesIsConsistent)
{
    ASSERT_TRUE(registerAndSettle(a));
    // Twenty notes with 140 KiB each give the copy enough work to overlap with the saves of the
    // other thread.
    for (int i = 0; i < 20; ++i)
        insertNote(a, QStringLiteral("n%1").arg(i), image(char('a' + i % 20)));
    a.save();
    ASSERT_TRUE(sync(a));
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread saver([&] {
        // The context has a private queue and is used only through performAndWait(), so the saver
        // never touches device A's own context.
        auto background = a.newContext(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        while (!stop) {
            background->performAndWait([&] {
                ManagedObject *facet = background->insertNewObject(QStringLiteral("RecFacet"));
                // The size grows by one byte with each successful save, 133120 and then 133121, so
                // no two saved values are equal.
                facet->setValue(image('s', 130 * 1024 + saves.load()), QStringLiteral("image"));
                if (background->save())
                    ++saves;
            });
        }
    });
    const int before = a.delegate.count("Doc.DidFinishUploadingWholeStore");
    a.documentSyncManager->initiateUploadOfWholeStore();
    const bool ended = pumpUntil([&] {
        return a.delegate.count("Doc.DidFinishUploadingWholeStore") +
                   a.delegate.count("Doc.DidFailToUploadWholeStore") >
               before;
    });
    // The thread is stopped and joined before the next assertion. An ASSERT returns from the test,
    // and destroying a thread that is still joinable would end the whole process.
    stop = true;
    saver.join();
    ASSERT_TRUE(ended);
    ASSERT_EQ(a.delegate.count("Doc.DidFinishUploadingWholeStore"), before + 1)
        << a.delegate.uploadErrors.value(0).toString().toStdString();
    // Without at least one save the upload would have met no writer, and the test would prove
    // nothing.
    EXPECT_GT(saves.load(), 0);
    EXPECT_EQ(integrityCheck(clientCopy(a) + "/Data.sqlite"), "ok");
    // Every external value the copy names is in the shared folder.
    for (const QString &name : manifestOf(a))
        EXPECT_TRUE(QFileInfo::exists(sharedData() + "/" + name)) << name.toStdString();
}

// A first upload refused for pending changes no longer holds the runs back
// in silence: the next synchronisation request uploads, then runs.
TEST_F(WholeStore, ARefusedFirstUploadRunsAgainOnTheNextRequest)
{
    // The delegate holds its answers back until answerPending(), which lets the test act while the
    // registration is paused.
    a.delegate.answerLater = true;
    a.startSync();
    // The encryption pause is answered; the document's pause waits.
    ASSERT_TRUE(pumpUntil([&] {
        // The condition answers whatever is pending on each pass. It looks for the document's
        // pause first, because otherwise it would answer that one too and leave no time to record
        // a change.
        if (a.delegate.count("Doc.DidPauseAsRemoteFileStructureDoesNotExist") == 1)
            return true;
        a.delegate.answerPending();
        return false;
    }));
    // Saved during the pause, so the change is pending when the first upload starts, and the
    // upload is refused.
    insertNote(a, QStringLiteral("recorded meanwhile"));
    a.save();
    a.delegate.answerPending();
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("Doc.DidFailToUploadWholeStore") == 1; }));
    EXPECT_TRUE(
        a.delegate.uploadErrors[0].is(QSXError::Domain, QSXError::UnsynchronizedChangesPreventUploadError));
    // The refused upload leaves the queue suspended, so a synchronisation request has to bring
    // about the upload before any run can start.
    EXPECT_TRUE(a.documentSyncManager->synchronizationQueue().isSuspended());

    // Empties the record so that the positions compared below belong to the second attempt.
    a.delegate.calls.clear();
    a.documentSyncManager->initiateSynchronization();
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("Doc.DidFinishSynchronizing") == 1; }));
    const QStringList &calls = a.delegate.calls;
    // A call that never came has index -1 and would pass this comparison, hence the separate check
    // that follows.
    EXPECT_LT(calls.indexOf("Doc.DidFinishUploadingWholeStore"), calls.indexOf("Doc.DidFinishSynchronizing"));
    EXPECT_NE(calls.indexOf("Doc.DidFinishUploadingWholeStore"), -1);
    EXPECT_FALSE(a.documentSyncManager->synchronizationQueue().isSuspended());
    EXPECT_TRUE(QFileInfo(clientCopy(a) + "/Data.sqlite").isFile());
}

// Encrypted: one file goes up encrypted and comes back; a folder cannot.
TEST_F(WholeStore, EncryptedUploadsTakeOneFile)
{
    // Both devices need the same password, as C has to decrypt what A encrypted.
    a.delegate.password = c.delegate.password = QStringLiteral("secret");
    ASSERT_TRUE(registerAndSettle(a));
    ASSERT_TRUE(a.documentSyncManager->shouldUseEncryption());
    // The first upload, of the library folder, was refused.
    ASSERT_FALSE(a.delegate.uploadErrors.isEmpty());
    EXPECT_TRUE(a.delegate.uploadErrors[0].is(QSXError::Domain, QSXError::EncryptionError));

    // Names the SQLite file itself in place of the library folder. The note added next has no
    // picture, so nothing outside that file is needed.
    a.delegate.wholeStoreToUpload = a.storePath;
    insertNote(a, QStringLiteral("sealed"));
    a.save();
    ASSERT_TRUE(upload(a)) << a.delegate.uploadErrors.last().toString().toStdString();
    EXPECT_TRUE(QFileInfo(clientCopy(a)).isFile());
    // No metadata can be read from the uploaded file, so it is not an ordinary SQLite store lying
    // open in the shared folder.
    EXPECT_TRUE(StoreMaintenance::metadataForSqliteStore(clientCopy(a)).isEmpty());

    ASSERT_TRUE(registerAndSettle(c));
    ASSERT_TRUE(download(c)) << c.delegate.downloadErrors.value(0).toString().toStdString();
    ASSERT_TRUE(reload(c));
    EXPECT_EQ(contentOf(*c.context), contentOf(*a.context));
}

// The application manager's download of a document by identifier puts the
// store at a destination of the caller's, replacing what was there only
// once the new one is in place; with no document manager for it, the
// applied register is left out.
TEST_F(WholeStore, ADocumentDownloadPlacesTheStoreAtItsDestination)
{
    ASSERT_TRUE(registerAndSettle(a));
    insertNote(a, QStringLiteral("wanted"), image('w'));
    a.save();
    ASSERT_TRUE(upload(a));
    ASSERT_TRUE(registerAndSettle(c));

    const QString parent = c.environment->paths().homeDirectory() + "/Elsewhere";
    const QString destination = parent + "/Copy";
    ASSERT_TRUE(QDir().mkpath(destination));
    ASSERT_TRUE(test::writeFile(destination + "/old", "what was there"));
    // Counts both endings over the whole test: the first request brings the sum to 1 and the
    // refused one below to 2.
    const auto ended = [&] {
        return c.delegate.count("App.DidFinishDownloadingDocument") +
               c.delegate.count("App.DidFailToDownloadDocument");
    };
    c.applicationSyncManager->requestDownloadOfDocumentWithIdentifier(SimulatedDevice::DocumentIdentifier,
                                                                      destination);
    ASSERT_TRUE(pumpUntil([&] { return ended() == 1; }));
    ASSERT_EQ(c.delegate.count("App.DidFinishDownloadingDocument"), 1)
        << c.delegate.applicationErrors.value(0).toString().toStdString();
    EXPECT_EQ(c.delegate.count("App.WillReplaceWholeStoreFile"), 1);
    EXPECT_EQ(c.delegate.count("PreConfiguredDocumentSyncManagerForDownloadedDocument"), 1);
    EXPECT_FALSE(QFileInfo::exists(destination + "/old"));
    // Hidden entries are listed as well, so neither a staged copy nor the old folder under another
    // name may be left beside the destination.
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Copy"}));
    EXPECT_EQ(contentOfStore(model, destination + "/Data.sqlite", c.environment.get()),
              contentOf(*a.context));
    // The placed store has been given an identifier of its own and does not go on as A's.
    EXPECT_NE(StoreMaintenance::metadataForSqliteStore(destination + "/Data.sqlite").value("storeIdentifier"),
              a.diskStore->identifier());

    // An identifier that is not one plain name touches nothing.
    c.applicationSyncManager->requestDownloadOfDocumentWithIdentifier(QStringLiteral("../Larkspan"),
                                                                      destination);
    // The identifier "../Larkspan" would lead out of the folder where documents are looked up. The
    // request ends in an error, and the store placed before is still whole.
    ASSERT_TRUE(pumpUntil([&] { return ended() == 2; }));
    ASSERT_EQ(c.delegate.count("App.DidFailToDownloadDocument"), 1);
    EXPECT_TRUE(
        c.delegate.applicationErrors.last().is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
    EXPECT_EQ(contentOfStore(model, destination + "/Data.sqlite", c.environment.get()),
              contentOf(*a.context));
}

// A uploads again and again in a process of its own while C downloads: every
// download C makes is a whole, intact store.
const bool uploaderRoleRegistered =
    test::registerChildRole("whole-store-uploader", [](const QStringList &arguments) {
        // The order is shared folder, client identifier, stop file. Exit code 2 means wrong
        // arguments, 1 no first upload, 3 a run and 4 an upload that did not finish in time; 0 is
        // a normal stop.
        if (arguments.size() != 3)
            return 2;
        SimulatedDevice device(arguments[1], arguments[0]);
        device.open({.stores = test::TestLibrary::Stores::Sqlite, .model = recordingModel()});
        device.delegate.syncAfterRegistering = false;
        device.startSync();
        // On an empty shared folder the registration brings the first upload with it, so the loop
        // starts from a store that is already there.
        if (!pumpUntil(
                [&] {
                    return device.isRegistered() &&
                           device.delegate.count("Doc.DidFinishUploadingWholeStore") == 1;
                },
                60000))
            return 1;
        const QString stopFile = arguments[2];
        // The stop file is looked for only between rounds, so an upload under way is finished
        // first. The limit of 200 rounds ends the process even if no one writes the file.
        for (int round = 0; !QFileInfo::exists(stopFile) && round < 200; ++round) {
            ManagedObject *note = device.context->insertNewObject(QStringLiteral("RecNote"));
            note->setValue(QStringLiteral("round %1").arg(round), QStringLiteral("title"));
            ManagedObject *facet = device.context->insertNewObject(QStringLiteral("RecFacet"));
            // Each round adds one note with exactly one picture, a relation the test uses to count
            // the external files. The fill runs through the alphabet, so round 27 has 'b' again.
            facet->setValue(QByteArray(140 * 1024, char('a' + round % 26)), QStringLiteral("image"));
            note->addToMany(QStringLiteral("facets"), facet);
            device.save();
            const int ended = device.delegate.count("Doc.DidFinishSynchronizing");
            device.documentSyncManager->initiateSynchronization();
            // Waits for the finished call alone; a failed run shows up as a timeout and exit code
            // 3.
            if (!pumpUntil([&] { return device.delegate.count("Doc.DidFinishSynchronizing") > ended; },
                           60000))
                return 3;
            const int uploads = device.delegate.count("Doc.DidFinishUploadingWholeStore");
            device.documentSyncManager->initiateUploadOfWholeStore();
            if (!pumpUntil(
                    [&] { return device.delegate.count("Doc.DidFinishUploadingWholeStore") > uploads; },
                    60000))
                return 4;
        }
        return 0;
    });

TEST_F(WholeStore, DownloadsBesideAnUploadingProcessAreWhole)
{
    ASSERT_TRUE(uploaderRoleRegistered);
    const QString stop = c.environment->paths().temporaryDirectory() + "/stop";
    const QString output = c.environment->paths().temporaryDirectory() + "/uploader.txt";
    auto uploader =
        test::SpawnedChild::start("whole-store-uploader", {shared.path(), "DeviceA-0001", stop}, output);
    ASSERT_TRUE(uploader);
    // Stops waiting when the child has ended too. The loop below then makes no download, and the
    // checks at the end report it.
    ASSERT_TRUE(pumpUntil(
        [&] { return QFileInfo(clientCopy(a) + "/Data.sqlite").isFile() || !uploader->isRunning(); }, 60000));
    int downloads = 0;
    for (; downloads < 25 && uploader->isRunning(); ++downloads) {
        const QString folder =
            c.environment->paths().temporaryDirectory() + QStringLiteral("/d%1").arg(downloads);
        const Fetched fetched = fetchWholeStore(*c.syncEnvironment, a.documentDirectory(), folder);
        ASSERT_TRUE(fetched.ok) << fetched.error.toString().toStdString();
        EXPECT_EQ(integrityCheck(fetched.store + "/Data.sqlite"), "ok");
        // Opening the store as well as checking its integrity shows that the copy also fits the
        // model.
        const QStringList content =
            contentOfStore(model, fetched.store + "/Data.sqlite", c.environment.get());
        ASSERT_FALSE(content.value(0).startsWith("cannot open")) << content.value(0).toStdString();
        // Every picture came back from the shared folder.
        EXPECT_EQ(filesIn(fetched.store + "/.Data_SUPPORT/_EXTERNAL_DATA").size(), content.size());
        QDir(folder).removeRecursively();
    }
    // Asks the uploader to stop after its current round; the wait leaves it time to finish and
    // return 0.
    test::writeFile(stop, "stop");
    ASSERT_TRUE(pumpUntil([&] { return !uploader->isRunning(); }, 60000));
    EXPECT_TRUE(uploader->exitedNormally());
    EXPECT_EQ(uploader->exitCode(), 0);
    // Fewer downloads would mean that the uploader ended early and hardly ran beside them.
    EXPECT_GT(downloads, 3);
}

// A uploads once, then dies (kill -9) in the middle of its next swap, with
// the new copy under its hidden name in WholeStore.
const bool crashingUploaderRoleRegistered =
    test::registerChildRole("crashing-uploader", [](const QStringList &arguments) {
        // The order is shared folder, then client identifier. None of the exit codes stands for
        // success, because the process is meant to die by its own signal.
        if (arguments.size() != 2)
            return 2;
        SimulatedDevice device(arguments[1], arguments[0]);
        device.open({.stores = test::TestLibrary::Stores::Sqlite, .model = recordingModel()});
        device.delegate.syncAfterRegistering = false;
        device.makeDocumentSyncManager = [](SyncEnvironment &sync) {
            return std::make_shared<HookedManager>(sync);
        };
        device.startSync();
        if (!pumpUntil(
                [&] {
                    return device.isRegistered() &&
                           device.delegate.count("Doc.DidFinishUploadingWholeStore") == 1;
                },
                60000))
            return 1;
        // Installed only after the first upload has finished, so one whole copy is in place.
        // SIGKILL cannot be caught, so no destructor or clean-up runs and the staged folder stays
        // as it was; the return value only completes the function.
        static_cast<HookedManager &>(*device.documentSyncManager).hooks.exchange = [](const QString &,
                                                                                      const QString &) {
            ::raise(SIGKILL);
            return EIO;
        };
        device.context->insertNewObject(QStringLiteral("RecNote"))
            ->setValue(QStringLiteral("never swapped in"), QStringLiteral("title"));
        device.save();
        // Published first: an upload waits for unsynchronised changes.
        device.documentSyncManager->initiateSynchronization();
        if (!pumpUntil([&] { return device.delegate.count("Doc.DidFinishSynchronizing") == 1; }, 60000))
            return 4;
        device.documentSyncManager->initiateUploadOfWholeStore();
        // The condition never holds, so this just keeps the process alive for the upload. Getting
        // past it means the swap was never tried.
        pumpUntil([] { return false; }, 60000);
        return 3;
    });

// What the killed swap left is skipped by readers and removed by the next
// upload of the same device, and only that: another device's hidden
// folder, or one of another naming, stays.
TEST_F(WholeStore, TheNextUploadRemovesWhatAKilledSwapLeft)
{
    ASSERT_TRUE(crashingUploaderRoleRegistered);
    const QString output = c.environment->paths().temporaryDirectory() + "/crashing.txt";
    auto uploader = test::SpawnedChild::start("crashing-uploader", {shared.path(), "DeviceA-0001"}, output);
    ASSERT_TRUE(uploader);
    ASSERT_TRUE(pumpUntil([&] { return !uploader->isRunning(); }, 90000));
    // Ending by a signal is the expected case here. A normal exit means the role stopped before
    // the swap, and its code says where.
    ASSERT_FALSE(uploader->exitedNormally()) << "exit code " << uploader->exitCode();
    const auto hidden = [&] {
        QStringList names;
        for (const QString &name :
             QDir(wholeStores()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.startsWith(QLatin1Char('.')))
                names << name;
        return names;
    };
    const QStringList leftovers = hidden();
    // Exactly one hidden folder is left: the new copy, complete but not yet exchanged with the old
    // one.
    ASSERT_EQ(leftovers.size(), 1);
    EXPECT_TRUE(leftovers[0].startsWith(".lkstaging-DeviceA-0001-")) << leftovers[0].toStdString();

    // Readers take the last whole copy, never the hidden one.
    const Fetched fetched = fetchWholeStore(*c.syncEnvironment, a.documentDirectory(),
                                            c.environment->paths().temporaryDirectory() + "/f");
    ASSERT_TRUE(fetched.ok) << fetched.error.toString().toStdString();
    EXPECT_EQ(integrityCheck(fetched.store + "/Data.sqlite"), "ok");
    // The first upload was made before any note existed, so the last whole copy is empty. The note
    // "never swapped in" would show that the staged copy had been read.
    EXPECT_TRUE(contentOfStore(model, fetched.store + "/Data.sqlite", c.environment.get()).isEmpty());

    // One name has another device's identifier, the other has this device's but no UUID at its
    // end. Both must survive, so the clean-up has to match the identifier and the form of the
    // ending.
    const QStringList kept = {".lkstaging-DeviceB-0002-" + QSXUtilities::uuidString(),
                              ".lkstaging-DeviceA-0001-notes"};
    for (const QString &name : kept)
        ASSERT_TRUE(QDir().mkpath(wholeStores() + "/" + name));
    // This device A has the identifier of the killed process but a library of its own, and it is
    // the identifier that ties the leftover to it.
    ASSERT_TRUE(registerAndSettle(a));
    insertNote(a, QStringLiteral("after the crash"));
    a.save();
    ASSERT_TRUE(upload(a));
    QStringList expected = kept;
    expected.sort();
    // Only the killed upload's folder is gone. The upload's own staging folder has not stayed
    // behind either.
    EXPECT_EQ(hidden(), expected);
    EXPECT_EQ(contentOfStore(model, clientCopy(a) + "/Data.sqlite", a.environment.get()),
              contentOf(*a.context));
}

} // namespace
} // namespace lk
