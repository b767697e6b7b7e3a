/*
 * Runs whole synchronisations between simulated devices on one shared folder and checks what each
 * library holds, which set files were published and which warnings or errors were reported. A test
 * edits a device's context, saves and calls sync(), which starts a run and pumps the event loop
 * until the delegate hears of its end; a change therefore reaches another device only when the
 * editing device has synced first. Faults belongs to a device's manager and is shared with its
 * runs, so a test can make a storage step fail, while writeSet() places hand-made sets in a
 * client's folder. Derived fixtures choose stores, password or model in their constructors,
 * because SetUp() reads these before it opens and registers the devices. Two roles registered at
 * start-up let a child process act as a further device.
 */
#include "SyncRigHelpers.h"

#include "foundation/Paths.h"
#include "objectstore/FetchRequest.h"
#include "support/ChildProcess.h"
#include "support/sync/RecordingTestModel.h"
#include "sync/PMQCryptor.h"
#include "sync/core/QSCoreDataFactory.h"
#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/QSXSyncChangeSet.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace lk {
namespace {

using recordingtest::recordingModelJson;
using test::pumpUntil;
using test::SimulatedDevice;

// Failures chosen by the test, shared by a device's runs.
struct Faults
{
    // Atomic, as a run may read these members on another thread while the test sets them.
    std::atomic<int> failDownloadNumber{0}; // 1-based within a run; 0: none
    std::atomic<bool> failUpload{false};
    std::atomic<bool> failAppliedSave{false};
    bool failRename = false; // the hand-over's, on the main thread
};

// The file-based run with storage steps that fail when the test says so.
class FaultyRun : public QSXFileManagerBasedSynchronizationOperation
{
public:
    // The run shares ownership of the faults, so they stay valid for it however long it lives, and
    // a value the test changes is seen at the run's next storage step.
    FaultyRun(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate,
              std::shared_ptr<Faults> faults)
        : QSXFileManagerBasedSynchronizationOperation(environment, std::move(delegate)),
          m_faults(std::move(faults))
    {
    }

protected:
    bool fetchSyncChangeSetWithIdentifier(const QString &identifier, const QString &client,
                                          const QString &location, QDateTime *modificationDate) override
    {
        // The count goes up before the comparison, so the first download is number 1 and the value
        // 0 never matches. With failDownloadNumber at 2, the first call goes through to the real
        // fetch and the second fails. Each run is a new object, so its count starts again from 0.
        if (++m_downloads == m_faults->failDownloadNumber.load()) {
            // As a failing copy: the remote file's date was read first.
            if (const std::optional<FileAttributes> remote = attributesOfSyncChangeSet(identifier, client))
                *modificationDate = remote->modificationDate();
            // The error has to be set before returning false, since the return value carries no
            // reason. The date stays as the caller passed it when the remote file has no
            // attributes to read.
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, "test"));
            return false;
        }
        return QSXFileManagerBasedSynchronizationOperation::fetchSyncChangeSetWithIdentifier(
            identifier, client, location, modificationDate);
    }
    bool uploadLocalSyncChangeSetFileAtLocation(const QString &path) override
    {
        // Fails before the real upload is called, so nothing is placed in the shared folder;
        // FailedTransfersLoseNothing relies on this when it expects the next run to publish the
        // set.
        if (m_faults->failUpload.load()) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, "test"));
            return false;
        }
        return QSXFileManagerBasedSynchronizationOperation::uploadLocalSyncChangeSetFileAtLocation(path);
    }
    bool saveAppliedSyncChangeSetsContext(ManagedObjectContext &context, Error *error) override
    {
        // Stands in for the save itself, so the register of applied sets stays unsaved. The caller
        // gets both false and a filled error, and the run is expected to end with
        // QSXError::SaveError.
        if (m_faults->failAppliedSave.load()) {
            *error = Error::withDescription(QStringLiteral("test"), 1, QStringLiteral("disc full"));
            return false;
        }
        return QSXFileManagerBasedSynchronizationOperation::saveAppliedSyncChangeSetsContext(context, error);
    }

private:
    std::shared_ptr<Faults> m_faults;
    // Used by this run alone, unlike the faults, which all runs of the manager share.
    int m_downloads = 0;
};

// The file-based manager with a whole-store upload that succeeds at once, so
// that a document's first registration lets its synchronisations go.
class RunningDocumentSyncManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    // Made with the manager and handed to every run it creates, so a fault stays set over several
    // runs until the test takes it back.
    std::shared_ptr<Faults> faults = std::make_shared<Faults>();
    std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation() override
    {
        return std::make_shared<test::TestTask<QSXWholeStoreUploadOperation>>(syncEnvironment(),
                                                                              weak_from_this());
    }
    std::shared_ptr<QSXSynchronizationOperation> synchronizationOperation() override
    {
        // The base class builds a run with its paths filled in. That run serves only as the source
        // of those paths and is dropped; the FaultyRun made below is the one returned.
        auto plain = std::dynamic_pointer_cast<QSXFileManagerBasedSynchronizationOperation>(
            QSXFileManagerBasedDocumentSyncManager::synchronizationOperation());
        // Null covers both cases: the base class gave no operation, or one of a type whose paths
        // cannot be copied.
        if (!plain)
            return nullptr;
        auto run = std::make_shared<FaultyRun>(syncEnvironment(), weak_from_this(), faults);
        // These paths are all that is carried over from the plain run. A further path added to the
        // base operation has to be copied here too, or the faulty run would work without it.
        run->thisDocumentDirectoryPath = plain->thisDocumentDirectoryPath;
        run->thisDocumentSyncChangesDirectoryPath = plain->thisDocumentSyncChangesDirectoryPath;
        run->thisDocumentSyncChangesThisClientDirectoryPath =
            plain->thisDocumentSyncChangesThisClientDirectoryPath;
        run->thisDocumentRecentSyncsThisClientFilePath = plain->thisDocumentRecentSyncsThisClientFilePath;
        run->encryptionDirectoryTestDataFilePath = plain->encryptionDirectoryTestDataFilePath;
        return run;
    }

protected:
    bool moveSyncChangesStore(const QString &from, const QString &to, Error *error) override
    {
        // The real move is skipped entirely, so the source store stays where it is. EXDEV is what
        // rename() reports when the two paths lie on different file systems.
        if (!faults->failRename)
            return QSXFileManagerBasedDocumentSyncManager::moveSyncChangesStore(from, to, error);
        *error = QSXUtilities::fileSystemError(EXDEV, from);
        return false;
    }
};

// The recording model with its classes, for a device's library.
std::shared_ptr<const ManagedObjectModel> recordingModel()
{
    // The class registry and the value transformers are held per process, so a child process has
    // to register them itself before it opens a library; SetUp() does the same for the test's own
    // process.
    for (const char *name : {"RecNote", "RecTag", "RecFolder", "RecFacet"})
        EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(QString::fromLatin1(name));
    ValueTransformer::setValueTransformer(std::make_shared<recordingtest::UpperCaseTransformer>(),
                                          QStringLiteral("RecUpperCaseTransformer"));
    return ManagedObjectModel::fromJson(recordingModelJson());
}

// "<qsxSyncID> <title>" of every note, sorted.
QStringList notesOf(ManagedObjectContext &context)
{
    QStringList lines;
    // The sync ID comes first on each line, so sorting orders the notes by ID and two devices with
    // the same notes give the same list, whatever order their stores return.
    // ASecondProcessConverges also cuts the ID off at the first space.
    for (ManagedObject *note : context.executeFetchRequest(FetchRequest(QStringLiteral("RecNote"))))
        lines << note->valueForKey(QStringLiteral("qsxSyncID")).toString() + QLatin1Char(' ') +
                     note->valueForKey(QStringLiteral("title")).toString();
    lines.sort();
    return lines;
}

// Device B in a process of its own: registers on the shared folder (its
// delegate synchronises once registered), synchronises once more and
// prints its notes.
const bool syncRoleRegistered = test::registerChildRole("sync-device", [](const QStringList &arguments) {
    // Expects the shared folder and then the client identifier, the reverse of the order
    // SimulatedDevice takes. The exit status tells the parent what went wrong: 2 for wrong
    // arguments, 1 when registration or the first run does not end in time, 3 when the second run
    // does not end or any run failed.
    if (arguments.size() != 2)
        return 2;
    SimulatedDevice device(arguments[1], arguments[0]);
    device.open({.model = recordingModel()});
    device.startSync();
    // Failures count as ends too, so a failed run stops the wait at once instead of using up the
    // whole minute.
    const auto ended = [&] {
        return device.delegate.count("Doc.DidFinishSynchronizing") +
               device.delegate.count("Doc.DidFailToSynchronize");
    };
    if (!pumpUntil([&] { return device.isRegistered() && ended() >= 1; }, 60000))
        return 1;
    device.documentSyncManager->initiateSynchronization();
    // The failure count covers the device's whole life, so a failure of the first run, which the
    // wait above lets pass, is also caught here.
    if (!pumpUntil([&] { return ended() >= 2; }, 60000) ||
        device.delegate.count("Doc.DidFailToSynchronize") > 0)
        return 3;
    // One note per line on standard output; the parent splits this at line ends and compares it
    // with its own notesOf().
    for (const QString &line : notesOf(*device.context))
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return 0;
});

// A device in a process of its own that registers on the shared folder,
// inserts a note of the given title and publishes it.
const bool publisherRoleRegistered =
    test::registerChildRole("publishing-device", [](const QStringList &arguments) {
        // Arguments are the shared folder, the client identifier and the note's title. The exit
        // statuses mean the same as in the sync-device role.
        if (arguments.size() != 3)
            return 2;
        SimulatedDevice device(arguments[1], arguments[0]);
        device.open({.model = recordingModel()});
        device.startSync();
        const auto ended = [&] {
            return device.delegate.count("Doc.DidFinishSynchronizing") +
                   device.delegate.count("Doc.DidFailToSynchronize");
        };
        if (!pumpUntil([&] { return device.isRegistered() && ended() >= 1; }, 60000))
            return 1;
        // Inserted only after the first run has ended, so the note is certain to belong to the run
        // started below and not to the one that followed registration.
        device.context->insertNewObject(QStringLiteral("RecNote"))
            ->setValue(arguments[2], QStringLiteral("title"));
        device.save();
        device.documentSyncManager->initiateSynchronization();
        if (!pumpUntil([&] { return ended() >= 2; }, 60000) ||
            device.delegate.count("Doc.DidFailToSynchronize") > 0)
            return 3;
        return 0;
    });

// Devices A and B on one shared folder, each on a library of the recording
// model (notes with tags, a folder, facets, data and dates).
class Synchronization : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared.isValid());
        for (const char *name : {"RecNote", "RecTag", "RecFolder", "RecFacet"})
            EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(
                QString::fromLatin1(name));
        ValueTransformer::setValueTransformer(std::make_shared<recordingtest::UpperCaseTransformer>(),
                                              QStringLiteral("RecUpperCaseTransformer"));
        Error error;
        // With libraryModel set, model stays null and the devices are opened with that. Parsing
        // here instead of calling recordingModel() lets a model that cannot be read fail with its
        // error text.
        if (!libraryModel) {
            model = ManagedObjectModel::fromJson(recordingModelJson(), &error);
            ASSERT_TRUE(model) << error.toString().toStdString();
        }
        for (SimulatedDevice *device : {&a, &b}) {
            ASSERT_NO_FATAL_FAILURE(device->open({.stores = stores, .model = model}));
            // Without this a run would start by itself after registration, and the tests could not
            // tell their own runs, warnings and published sets from it.
            device->delegate.syncAfterRegistering = false;
            device->delegate.password = password;
            // Has to be in place before startSync(), as faults() casts the document manager to
            // this type without checking it.
            device->makeDocumentSyncManager = [](SyncEnvironment &sync) {
                return std::make_shared<RunningDocumentSyncManager>(sync);
            };
        }
        // Runs when both libraries are open and neither device has registered;
        // CopiedStoreSynchronization swaps B's store at this point. A fatal failure inside the
        // hook ends SetUp() here, which a plain call would not do.
        ASSERT_NO_FATAL_FAILURE(beforeRegistering());
        // A registers and comes to rest before B starts, so the two registrations never overlap.
        ASSERT_TRUE(registerAndSettle(a));
        ASSERT_TRUE(registerAndSettle(b));
    }

    // What a fixture of its own changes before SetUp: the devices' stores,
    // the encryption password both answer with, and work on the opened
    // libraries before they register.
    test::TestLibrary::Stores stores = test::TestLibrary::Stores::InMemory;
    std::optional<QString> password;
    // The library's own model instead of the recording one.
    bool libraryModel = false;
    virtual void beforeRegistering() {}

    static bool settled(SimulatedDevice &device)
    {
        // Both queues have to be empty, since either may still hold work after the delegate has
        // been told of a registration or a run. A device that has no document manager yet counts
        // as not settled.
        return device.documentSyncManager &&
               device.documentSyncManager->otherTasksQueue().operationCount() == 0 &&
               device.documentSyncManager->synchronizationQueue().operationCount() == 0;
    }
    static bool registerAndSettle(SimulatedDevice &device)
    {
        device.startSync();
        return pumpUntil([&] { return device.isRegistered() && settled(device); });
    }
    // Runs one synchronisation to its end; true when it finished.
    static bool sync(SimulatedDevice &device)
    {
        // Read before the run starts, because a failure can be reported inside
        // initiateSynchronization() itself. With 3 ends so far, the wait is over as soon as the
        // sum reaches 4.
        const int before = device.delegate.count("Doc.DidFinishSynchronizing") +
                           device.delegate.count("Doc.DidFailToSynchronize");
        device.documentSyncManager->initiateSynchronization();
        const bool ended = pumpUntil([&] {
            return device.delegate.count("Doc.DidFinishSynchronizing") +
                       device.delegate.count("Doc.DidFailToSynchronize") >
                   before;
        });
        // Looks at the last delegate call, so a run that failed gives false, and so does a wait
        // that timed out. A run that finished with warnings still gives true, as the warnings are
        // reported before the finish.
        return ended && device.delegate.calls.last() == QStringLiteral("Doc.DidFinishSynchronizing");
    }
    // Counts beginnings, so it includes the runs a folder watcher started and not just those asked
    // for through sync().
    static int runs(SimulatedDevice &device) { return device.delegate.count("Doc.DidBeginSynchronizing"); }
    static ManagedObject *noteTitled(SimulatedDevice &device, const QString &title)
    {
        const QList<ManagedObject *> found = device.context->executeFetchRequest(FetchRequest(
            QStringLiteral("RecNote"), Predicate::parse(QStringLiteral("title == %@"), {title})));
        // Null also when several notes share the title, so a duplicate fails a test just as a
        // missing note does.
        return found.size() == 1 ? found.first() : nullptr;
    }
    static ManagedObject *find(SimulatedDevice &device, const QString &entity, const QString &syncID)
    {
        Error error;
        const QList<ManagedObject *> found = device.context->executeFetchRequest(
            FetchRequest(entity, Predicate::parse(QStringLiteral("qsxSyncID == %@"), {syncID})), &error);
        return found.isEmpty() ? nullptr : found.first();
    }
    static QString syncID(const ManagedObject *object)
    {
        return object->valueForKey(QStringLiteral("qsxSyncID")).toString();
    }
    QSet<QString> syncIDs(const QSet<ManagedObject *> &objects)
    {
        // Two devices hold different objects for the same note or tag, so their sets can be
        // compared only by sync ID.
        QSet<QString> ids;
        for (const ManagedObject *object : objects)
            ids.insert(syncID(object));
        return ids;
    }
    ManagedObject *insertNote(SimulatedDevice &device, const QString &title)
    {
        // Leaves the note unsaved; the caller has to save the device before a sync can publish it.
        ManagedObject *note = device.context->insertNewObject(QStringLiteral("RecNote"));
        note->setValue(title, QStringLiteral("title"));
        return note;
    }
    QString warningTypes(SimulatedDevice &device)
    {
        // Joins the types of every run since the list was last cleared, in the order they were
        // reported. A test that does not clear in between sees the earlier ones again, as with "4"
        // and later "4,6" in the conflict test.
        QStringList types;
        for (const QList<QVariantMap> &run : std::as_const(device.delegate.synchronizationWarnings))
            for (const QVariantMap &warning : run)
                types << warning.value(QStringLiteral("kQSXSyncWarningType")).toString();
        return types.join(QLatin1Char(','));
    }

    // The set files a device has published.
    static QStringList published(SimulatedDevice &device)
    {
        // Gives an empty list both when the client has published nothing and when its folder does
        // not exist.
        return QDir(device.documentDirectory() + "/SyncChanges/" + device.clientIdentifier)
            .entryList(QDir::Files);
    }

    static Faults &faults(SimulatedDevice &device)
    {
        // Valid only once the device has registered and has a document manager. The cast is
        // unchecked and rests on makeDocumentSyncManager as SetUp() sets it.
        return *static_cast<RunningDocumentSyncManager &>(*device.documentSyncManager).faults;
    }
    // A set of A's as another program might write it: one record per entry.
    struct RecordSpec
    {
        // In the cases below, type 1 is an insertion with a map of values in attributes, type 2
        // changes the one attribute named by key, and type 10 is a deletion. For a relationship
        // record, relationships holds the other object's sync ID and related its entity. The tests
        // fill the fields by position, so their order matters.
        int type;
        QString entity, syncID, key;
        QVariant attributes, relationships;
        QString related;
    };
    QString writeSet(const QList<RecordSpec> &records, const QDateTime &mtime,
                     const QString &client = QStringLiteral("DeviceA-0001"))
    {
        // The file name is derived from the date, so two sets of one client need different dates
        // or the second would land on the first one's path. A's environment and folder are used
        // whatever the client, which lets a test publish for a device that was never opened.
        const QString identifier =
            QSXSynchronizationOperation::syncChangeSetIdentifierForDate(*a.syncEnvironment, mtime);
        const QString folder = a.documentDirectory() + "/SyncChanges/" + client;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/" + identifier + ".syncchg";
        {
            // The scope destroys the factory and its context before the file's times are set
            // below. Otherwise closing the store could still touch the file and replace the chosen
            // date with the present one.
            QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), a.environment.get());
            factory.setPersistentStoreType(QSCoreDataFactory::SQLiteStoreType);
            factory.setPersistentStoreDataPath(path);
            ManagedObjectContext &context = *factory.managedObjectContext();
            int n = 0;
            for (const RecordSpec &spec : records) {
                QSXSyncChange *change = QSXSyncChange::syncChangeOfType(spec.type, context);
                change->setObjectEntityName(spec.entity);
                change->setObjectSyncID(spec.syncID);
                change->setRelevantKey(spec.key);
                change->setChangedAttributes(spec.attributes);
                change->setChangedRelationships(spec.relationships);
                change->setRelatedObjectEntityName(spec.related);
                // Each record is stamped one millisecond after the one before, starting at mtime
                // plus 1 ms, so the records of a set have distinct times in the order of the list.
                change->setLocalTimeStamp(mtime.addMSecs(++n));
            }
            Error error;
            EXPECT_TRUE(context.save(&error)) << error.toString().toStdString();
        }
        // Sets access and modification time alike, in whole seconds; any milliseconds in mtime are
        // dropped here. The modification time matters because sets are applied in its order, not
        // in the order they were written.
        const timespec times[2] = {{mtime.toSecsSinceEpoch(), 0}, {mtime.toSecsSinceEpoch(), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return identifier;
    }

    std::shared_ptr<const ManagedObjectModel> model;
    test::SharedFolder shared;
    SimulatedDevice a{QStringLiteral("DeviceA-0001"), shared.path()};
    SimulatedDevice b{QStringLiteral("DeviceB-0002"), shared.path()};
};

TEST_F(Synchronization, AnInsertedNoteReachesTheOtherDeviceWhole)
{
    QByteArray payload(20000, Qt::Uninitialized);
    // The bytes run 3, 10, 17 and so on, wrapping at 256. As 7 is odd, every byte value turns up,
    // zero included, so a payload treated as text on the way would not come back equal.
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + 3);
    ManagedObject *note = insertNote(a, QStringLiteral("capital"));
    note->setValue(payload, QStringLiteral("payload"));
    // The 123 milliseconds are deliberate test data: a date cut to whole seconds in transit would
    // fail the comparison on B.
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    note->setValue(due, QStringLiteral("due"));
    ManagedObject *folder = a.context->insertNewObject(QStringLiteral("RecFolder"));
    folder->setValue(QStringLiteral("Inbox"), QStringLiteral("name"));
    note->setToOne(QStringLiteral("folder"), folder);
    for (const char *name : {"geo", "europe"}) {
        ManagedObject *tag = a.context->insertNewObject(QStringLiteral("RecTag"));
        tag->setValue(QString::fromLatin1(name), QStringLiteral("name"));
        note->addToMany(QStringLiteral("tags"), tag);
    }
    ManagedObject *facet = a.context->insertNewObject(QStringLiteral("RecFacet"));
    facet->setValue(1, QStringLiteral("position"));
    facet->setValue(QByteArray(30000, 'i'), QStringLiteral("image"));
    note->addToMany(QStringLiteral("facets"), facet);
    // One save covers the note, folder, tags and facet, so they leave in the same run, and B has
    // to restore the links between objects that are all new to it.
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));

    ManagedObject *copy = find(b, QStringLiteral("RecNote"), syncID(note));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("capital"));
    EXPECT_EQ(copy->valueForKey(QStringLiteral("payload")).toByteArray(), payload);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("due")).toDateTime(), due);
    EXPECT_EQ(syncIDs(copy->toMany(QStringLiteral("tags"))), syncIDs(note->toMany(QStringLiteral("tags"))));
    ASSERT_NE(copy->toOne(QStringLiteral("folder")), nullptr);
    EXPECT_EQ(syncID(copy->toOne(QStringLiteral("folder"))), syncID(folder));
    const QSet<ManagedObject *> facets = copy->toMany(QStringLiteral("facets"));
    ASSERT_EQ(facets.size(), 1);
    EXPECT_EQ((*facets.begin())->valueForKey(QStringLiteral("image")).toByteArray(), QByteArray(30000, 'i'));
    // The whole set has to reach B's context as one merge.
    EXPECT_EQ(b.delegate.count("Doc.DidMakeChangesInBackgroundContext"), 1);
    EXPECT_TRUE(b.delegate.synchronizationWarnings.isEmpty());
    // Nothing B applied goes back as B's own change.
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(QDir(b.documentDirectory() + "/SyncChanges/DeviceB-0002").entryList(QDir::Files).isEmpty());
}

TEST_F(Synchronization, ConflictsDeletionsAndRelationshipsConverge)
{
    ManagedObject *note = insertNote(a, QStringLiteral("start"));
    ManagedObject *tag = a.context->insertNewObject(QStringLiteral("RecTag"));
    tag->setValue(QStringLiteral("t"), QStringLiteral("name"));
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    const QString id = syncID(note);
    // note and other are the same note in two libraries. Both pointers are kept through the syncs
    // below, so the checks also show that merged values reach objects that are already loaded.
    ManagedObject *other = find(b, QStringLiteral("RecNote"), id);
    ASSERT_NE(other, nullptr);

    struct Case
    {
        const char *what;
        QString titleA, titleB; // empty: not edited
        int conflicts;
    };
    const Case cases[] = {{"different values", "fromA", "fromB", 1}, {"equal values", "same", "same", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The delegate's list keeps growing over the cases, so only the difference counts: 1 more
        // after the differing titles, 0 more after the equal ones.
        const qsizetype before = b.delegate.conflicts.size();
        note->setValue(c.titleA, QStringLiteral("title"));
        a.save();
        other->setValue(c.titleB, QStringLiteral("title"));
        b.save();
        // A publishes first, so B's run meets A's title while its own edit is still unpublished.
        // The second sync of A then brings B's value back, and only after that can the two
        // libraries agree.
        ASSERT_TRUE(sync(a));
        ASSERT_TRUE(sync(b)); // B syncs later: its value stands (answer 2)
        ASSERT_TRUE(sync(a));
        EXPECT_EQ(b.delegate.conflicts.size() - before, c.conflicts);
        EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), c.titleB);
        EXPECT_EQ(other->valueForKey(QStringLiteral("title")).toString(), c.titleB);
    }

    // To-many add and remove; a to-one set, then cleared.
    ManagedObject *otherTag = find(b, QStringLiteral("RecTag"), syncID(tag));
    ASSERT_NE(otherTag, nullptr);
    // The tag already exists on both devices, so these sets carry only the links and not the
    // objects.
    note->addToMany(QStringLiteral("tags"), tag);
    note->setToOne(QStringLiteral("pinned"), tag);
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(other->toMany(QStringLiteral("tags")).contains(otherTag));
    EXPECT_EQ(other->toOne(QStringLiteral("pinned")), otherTag);
    note->removeFromToMany(QStringLiteral("tags"), tag);
    note->setToOne(QStringLiteral("pinned"), nullptr);
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(other->toMany(QStringLiteral("tags")).isEmpty());
    EXPECT_EQ(other->toOne(QStringLiteral("pinned")), nullptr);

    // Remote deletion against a local edit: warning 4, gone on both.
    a.context->deleteObject(note);
    a.save();
    other->setValue(QStringLiteral("edited"), QStringLiteral("title"));
    b.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(warningTypes(b), QStringLiteral("4"));
    // lastIndexOf() gives -1 when there is no such call; the assertion below keeps the index one
    // before it within the list.
    const qsizetype finished = b.delegate.calls.lastIndexOf(QStringLiteral("Doc.DidFinishSynchronizing"));
    ASSERT_GT(finished, 0);
    EXPECT_EQ(b.delegate.calls[finished - 1], QStringLiteral("Doc.DidEncounterWarnings"));
    EXPECT_EQ(find(b, QStringLiteral("RecNote"), id), nullptr);
    // A hears of B's run without a warning of its own: the note was already gone there, and B's
    // late edit must not bring it back.
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(find(a, QStringLiteral("RecNote"), id), nullptr);
    EXPECT_EQ(warningTypes(a), QString());

    // Local deletion against a remote edit: warning 6.
    ManagedObject *tagOnB = find(b, QStringLiteral("RecTag"), syncID(tag));
    ASSERT_NE(tagOnB, nullptr);
    tag->setValue(QStringLiteral("renamed"), QStringLiteral("name"));
    a.save();
    b.context->deleteObject(tagOnB);
    b.save();
    // A's rename is published first, so B's run finds it while B's deletion of the same tag is
    // still waiting to go out. The deletion wins, and A loses its renamed tag at the next sync.
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(warningTypes(b), QStringLiteral("4,6"));
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(find(a, QStringLiteral("RecTag"), syncID(tag)), nullptr);
}

TEST_F(Synchronization, AReplacedDocumentResetsTheHelperFolderBeforeTheFailure)
{
    const QString keys = a.documentDirectory() + "/IntegrityKey";
    // Swaps the document's key file for one of another name, so the shared folder no longer
    // matches the key A registered with, as if the document there had been replaced.
    ASSERT_TRUE(QDir(keys).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(keys));
    ASSERT_TRUE(test::writeFile(keys + "/ANewDocumentKey", "x"));
    a.save();
    // Gives the helper folder a recorded change that has not been published, so the check at the
    // end shows that the reset discards such changes too.
    insertNote(a, QStringLiteral("pending"));
    a.save();
    const QString helper = a.documentSyncManager->helperFileDirectoryLocation();
    QSet<QString> atFailure;
    EXPECT_FALSE(sync(a));
    ASSERT_EQ(a.delegate.synchronizationErrors.size(), 1);
    EXPECT_TRUE(
        a.delegate.synchronizationErrors[0].is(QSXError::Domain, QSXError::IntegrityKeyMismatchError));
    // Only the two folders are left, and both are empty: treeOf() also lists hidden entries and
    // everything inside subfolders.
    EXPECT_EQ(test::treeOf(helper), QSet<QString>({"UnappliedSyncChanges", "UnappliedSyncCommands"}));
}

// One device's damaged set holds back that device's stream only: the other
// devices' sets are applied, B's own change is published, and the run warns
// once for the file. When the file is put right or removed, the next run
// goes on without anyone's help.
TEST_F(Synchronization, ADamagedSetHoldsBackOnlyItsDevice)
{
    const QString folderOfA = a.documentDirectory() + "/SyncChanges/DeviceA-0001";
    const QString unappliedOnB =
        b.documentSyncManager->helperFileDirectoryLocation() + "/UnappliedSyncChanges";
    // An SQLite database of some other program.
    const auto foreignDatabase = [&](const QString &path) {
        // Without the removal sqlite3_open would open the published set itself and merely add a
        // table to it. The result is a sound SQLite file that lacks what a set needs, a different
        // case from bytes that are no database at all.
        QFile::remove(path);
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE recipes(name TEXT); INSERT INTO recipes VALUES('soup');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    enum class Then
    {
        PutRight,
        Removed
    };
    struct Case
    {
        const char *what;
        // Gets the file's whole content so that a case can derive its damage from it; the test
        // keeps the same bytes to put the file right later.
        std::function<void(const QString &path, const QByteArray &whole)> damage;
        Then then;
    };
    const Case cases[] = {
        {"random bytes, then put right",
         [](const QString &path, const QByteArray &) { test::writeFile(path, QByteArray(4096, '\x5a')); },
         Then::PutRight},
        {"cut short, then removed",
         [](const QString &path, const QByteArray &whole) {
             test::writeFile(path, whole.left(whole.size() / 2));
         },
         Then::Removed},
        {"another program's database, then put right",
         [&](const QString &path, const QByteArray &) { foreignDatabase(path); }, Then::PutRight},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        // A publishes three sets; the middle one is damaged in the folder.
        QStringList fromA;
        QString damaged;
        // Each pass saves and syncs once, so A's three notes travel in three separate sets. The
        // file of the second is found by comparing the folder's listing before and after that
        // sync.
        for (int i = 1; i <= 3; ++i) {
            const QStringList before = published(a);
            fromA << syncID(insertNote(a, QStringLiteral("a%1-%2").arg(i).arg(round)));
            a.save();
            ASSERT_TRUE(sync(a));
            const QStringList after = published(a);
            for (const QString &name : after)
                if (!before.contains(name) && i == 2)
                    damaged = folderOfA + "/" + name;
        }
        ASSERT_FALSE(damaged.isEmpty());
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        // Damaged before B has synced in this round, so B never had a good copy of the file.
        c.damage(damaged, whole);
        // A device C publishes a good set, and B has an edit of its own.
        const QString fromC = QStringLiteral("c-%1").arg(round);
        writeSet({{1, "RecNote", fromC, {}, QVariantMap{{"qsxSyncID", fromC}, {"title", "from C"}}, {}, {}}},
                 QDateTime::currentDateTimeUtc().addSecs(-30), QStringLiteral("DeviceC-0003"));
        const QString fromB = syncID(insertNote(b, QStringLiteral("b-%1").arg(round)));
        b.save();
        const qsizetype publishedByB = published(b).size();
        // Makes the counts below those of this round alone.
        b.delegate.synchronizationWarnings.clear();

        // The run succeeds although one file cannot be read. Of A's three sets only the first is
        // applied: the third is sound but comes after the damaged one, and applying it early would
        // break A's order.
        ASSERT_TRUE(sync(b));
        EXPECT_NE(find(b, QStringLiteral("RecNote"), fromA[0]), nullptr);
        EXPECT_EQ(find(b, QStringLiteral("RecNote"), fromA[1]), nullptr);
        EXPECT_EQ(find(b, QStringLiteral("RecNote"), fromA[2]), nullptr) << "a later set of A waits";
        EXPECT_NE(find(b, QStringLiteral("RecNote"), fromC), nullptr);
        EXPECT_NE(find(b, QStringLiteral("RecNote"), fromB), nullptr);
        EXPECT_EQ(published(b).size(), publishedByB + 1);
        ASSERT_EQ(b.delegate.synchronizationWarnings.size(), 1);
        ASSERT_EQ(b.delegate.synchronizationWarnings[0].size(), 1);
        const QVariantMap warning = b.delegate.synchronizationWarnings[0][0];
        EXPECT_EQ(warning.value(QSXUtilities::SyncWarningTypeKey).toInt(),
                  QSXUtilities::UnreadableChangeSetWarning);
        EXPECT_EQ(warning.value(QSXUtilities::SyncWarningClientIdentifierKey).toString(), "DeviceA-0001");
        EXPECT_EQ(warning.value(QSXUtilities::SyncWarningFileNameKey).toString(),
                  QFileInfo(damaged).fileName());
        EXPECT_TRUE(warning.value(QSXUtilities::SyncWarningMessageKey).toString().contains("DeviceA-0001"));

        // Once per file: the next run still waits, without a second warning.
        ASSERT_TRUE(sync(b));
        EXPECT_TRUE(b.delegate.synchronizationWarnings.size() == 1);
        EXPECT_EQ(find(b, QStringLiteral("RecNote"), fromA[2]), nullptr);
        // A gets B's change meanwhile.
        ASSERT_TRUE(sync(a));
        EXPECT_NE(find(a, QStringLiteral("RecNote"), fromB), nullptr);

        // Either way A's third set is released. Put right, the second note arrives as well; with
        // the file removed, its note stays missing on B and the stream goes on without it.
        if (c.then == Then::PutRight) {
            ASSERT_TRUE(test::writeFile(damaged, whole));
            ASSERT_TRUE(sync(b));
            EXPECT_NE(find(b, QStringLiteral("RecNote"), fromA[1]), nullptr);
        } else {
            ASSERT_TRUE(QFile::remove(damaged));
            ASSERT_TRUE(sync(b));
            EXPECT_EQ(find(b, QStringLiteral("RecNote"), fromA[1]), nullptr);
        }
        EXPECT_NE(find(b, QStringLiteral("RecNote"), fromA[2]), nullptr);
        EXPECT_EQ(b.delegate.synchronizationWarnings.size(), 1);
        // Nothing may be left waiting in B's helper folder, hidden names included, or it would
        // carry over into the next round.
        EXPECT_TRUE(QDir(unappliedOnB).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(unappliedOnB).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

// A set naming what only a newer version of the model has waits like a
// damaged one, with its own warning, until this device knows the names.
TEST_F(Synchronization, ASetOfANewerVersionWaits)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    const QString known = QStringLiteral("known-note");
    // Written straight into A's folder, while A itself takes no part in this test. B needs the
    // note first, as the cases below change it.
    writeSet({{1, "RecNote", known, {}, QVariantMap{{"qsxSyncID", known}, {"title", "made"}}, {}, {}}}, t0);
    ASSERT_TRUE(sync(b));
    ManagedObject *note = find(b, QStringLiteral("RecNote"), known);
    ASSERT_NE(note, nullptr);

    struct Case
    {
        const char *what;
        RecordSpec record;
    };
    const Case cases[] = {
        {"an entity", {1, "NoSuchEntity", "x", {}, QVariantMap{{"qsxSyncID", "x"}}, {}, {}}},
        {"an attribute", {2, "RecNote", known, "nosuchkey", QStringLiteral("x"), {}, {}}},
        {"an attribute of an insertion",
         {1, "RecNote", "y", {}, QVariantMap{{"qsxSyncID", "y"}, {"subtitle", "new"}}, {}, {}}},
        {"a relationship", {3, "RecNote", known, "nosuchlink", {}, known, "RecNote"}},
    };
    int step = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.delegate.synchronizationWarnings.clear();
        // Every case gets its own ten seconds so its sets come after those of the case before: the
        // first uses t0 plus 10, 11 and 12 seconds, the second 20, 21 and 22.
        step += 10;
        const QString title = QStringLiteral("title %1").arg(step);
        // The set starts with a good change of title, followed by the record with the unknown
        // name. As the title has to stay "made", the test shows that the set waits as a whole and
        // is not applied up to the unknown name.
        const QString newer =
            writeSet({{2, "RecNote", known, "title", title, {}, {}}, c.record}, t0.addSecs(step));
        writeSet({{2, "RecNote", known, "title", QStringLiteral("later"), {}, {}}}, t0.addSecs(step + 1));
        // Dated after both of A's sets and still applied at once, since only A's stream is held
        // back.
        writeSet({{2, "RecNote", known, "due", t0, {}, {}}}, t0.addSecs(step + 2),
                 QStringLiteral("DeviceC-0003"));
        ASSERT_TRUE(sync(b));
        EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("made"));
        EXPECT_EQ(note->valueForKey(QStringLiteral("due")).toDateTime(), t0);
        ASSERT_EQ(b.delegate.synchronizationWarnings.size(), 1);
        // value(0) gives an empty map when the run reported no warning, so the expectations below
        // fail instead of reading past the end of the list.
        const QVariantMap warning = b.delegate.synchronizationWarnings[0].value(0);
        EXPECT_EQ(warning.value(QSXUtilities::SyncWarningTypeKey).toInt(),
                  QSXUtilities::NewerVersionChangeSetWarning);
        EXPECT_EQ(warning.value(QSXUtilities::SyncWarningFileNameKey).toString(), newer + ".syncchg");
        EXPECT_TRUE(warning.value(QSXUtilities::SyncWarningMessageKey).toString().contains("newer version"));
        // The newer set leaves the folder (as after the other device's
        // update, a whole store replacing it): the stream moves on.
        ASSERT_TRUE(QFile::remove(a.documentDirectory() + "/SyncChanges/DeviceA-0001/" + newer + ".syncchg"));
        ASSERT_TRUE(sync(b));
        EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("later"));
        // Puts the title back for the next case and syncs at once. An edit left unpublished could
        // otherwise meet the next incoming title as a conflict.
        note->setValue(QStringLiteral("made"), QStringLiteral("title"));
        b.save();
        ASSERT_TRUE(sync(b));
    }
}

TEST_F(Synchronization, PeerRecordsAreCheckedAgainstTheModel)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    const QString known = QStringLiteral("known-note");
    // Later sets by mtime, given in the wrong order: applied by mtime, the
    // insertion first within a set.
    writeSet({{2, "RecNote", known, "title", QStringLiteral("second"), {}, {}}}, t0.addSecs(20));
    // Together with the set above, the title goes from "made" to "first" to "second". Applied in
    // the order written, it would end as "first"; applied without putting the insertion first, the
    // change would find no note.
    writeSet({{2, "RecNote", known, "title", QStringLiteral("first"), {}, {}},
              {1, "RecNote", known, {}, QVariantMap{{"qsxSyncID", known}, {"title", "made"}}, {}, {}}},
             t0.addSecs(10));
    ASSERT_TRUE(sync(b));
    ManagedObject *note = find(b, QStringLiteral("RecNote"), known);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("second"));

    // A text in a date, a missing to-many member, an unknown object:
    // warnings, the rest applied.
    writeSet({{2, "RecNote", known, "due", QStringLiteral("2024-01-01"), {}, {}},
              {2, "RecNote", "nobody", "title", QStringLiteral("x"), {}, {}},
              {4, "RecNote", known, "tags", {}, QStringLiteral("missing-tag"), "RecTag"},
              {2, "RecNote", known, "title", QStringLiteral("third"), {}, {}}},
             t0.addSecs(30));
    ASSERT_TRUE(sync(b));
    // This record comes last in the set, after the ones that cannot be applied, so its value shows
    // that they did not stop the rest.
    EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("third"));
    EXPECT_FALSE(note->valueForKey(QStringLiteral("due")).isValid());
    EXPECT_TRUE(note->toMany(QStringLiteral("tags")).isEmpty());
    EXPECT_EQ(warningTypes(b), QStringLiteral("8,1"));
}

TEST_F(Synchronization, RecordsUpdateClearAndWarnAsTheyArrive)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    const QDateTime due = QDateTime::fromSecsSinceEpoch(1690000000, QTimeZone::utc());
    const QString known = QStringLiteral("known-note");
    writeSet({{1,
               "RecNote",
               known,
               {},
               QVariantMap{{"qsxSyncID", known}, {"title", "made"}, {"due", due}},
               {},
               {}}},
             t0);
    ASSERT_TRUE(sync(b));

    struct Case
    {
        const char *what;
        QList<RecordSpec> records;
        QString title;
        bool hasDue;
        QString warnings;
    };
    // The cases build on one another: "updated" from the first stays the expected title
    // throughout, and the date cleared by the second is still missing in the third.
    const Case cases[] = {
        {"an insertion of an object that exists updates it",
         {{1, "RecNote", known, {}, QVariantMap{{"qsxSyncID", known}, {"title", "updated"}}, {}, {}}},
         "updated",
         true,
         ""},
        {"a change recorded without a value clears the attribute",
         {{2, "RecNote", known, "due", QVariant(), {}, {}}},
         "updated",
         false,
         ""},
        {"a deletion of an object this device lacks warns",
         {{10, "RecNote", "nobody", {}, {}, {}, {}}},
         "updated",
         false,
         "3"},
    };
    int step = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.delegate.synchronizationWarnings.clear();
        // Dates the sets 10, 20 and 30 seconds after t0, so each is newer than everything B has
        // applied.
        writeSet(c.records, t0.addSecs(10 * ++step));
        ASSERT_TRUE(sync(b));
        const QList<ManagedObject *> notes = b.context->executeFetchRequest(FetchRequest(
            QStringLiteral("RecNote"), Predicate::parse(QStringLiteral("qsxSyncID == %@"), {known})));
        // Exactly one note: an insertion with a known sync ID must not create a second object
        // beside the first.
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes[0]->valueForKey(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(notes[0]->valueForKey(QStringLiteral("due")).isValid(), c.hasDue);
        EXPECT_EQ(warningTypes(b), c.warnings);
    }
}

// A run cancelled while it waits for the answer to a conflict reports
// nothing and saves nothing; the next run meets the same conflict.
TEST_F(Synchronization, CancellingDuringAConflictPauseSavesNothing)
{
    ManagedObject *note = insertNote(a, QStringLiteral("start"));
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    ManagedObject *other = find(b, QStringLiteral("RecNote"), syncID(note));
    ASSERT_NE(other, nullptr);
    // A's title is published while B's differing one is saved but not synced, so B's next run is
    // bound to meet a conflict.
    note->setValue(QStringLiteral("fromA"), QStringLiteral("title"));
    a.save();
    ASSERT_TRUE(sync(a));
    other->setValue(QStringLiteral("fromB"), QStringLiteral("title"));
    b.save();

    // The delegate now holds back its answer, which keeps the run waiting in the conflict until
    // the test cancels it.
    b.delegate.holdConflicts = true;
    // Taken before the run, so the comparison after the cancellation shows that neither a finish
    // nor a failure was reported.
    const int ends =
        b.delegate.count("Doc.DidFinishSynchronizing") + b.delegate.count("Doc.DidFailToSynchronize");
    const int merges = b.delegate.count("Doc.DidMakeChangesInBackgroundContext");
    b.documentSyncManager->initiateSynchronization();
    ASSERT_TRUE(pumpUntil([&] { return b.delegate.conflicts.size() == 1; }));
    // Cancelled only once the conflict has been reported; earlier, the run might not have reached
    // the pause at all. The wait that follows makes sure the operation has really left the queue
    // before anything is checked.
    b.documentSyncManager->synchronizationQueue().cancelAllOperations();
    ASSERT_TRUE(
        pumpUntil([&] { return b.documentSyncManager->synchronizationQueue().operationCount() == 0; }));
    EXPECT_EQ(b.delegate.count("Doc.DidFinishSynchronizing") + b.delegate.count("Doc.DidFailToSynchronize"),
              ends);
    EXPECT_EQ(b.delegate.count("Doc.DidMakeChangesInBackgroundContext"), merges);
    EXPECT_EQ(other->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("fromB"));
    EXPECT_TRUE(published(b).isEmpty());

    b.delegate.holdConflicts = false;
    ASSERT_TRUE(sync(b));
    // One conflict from the cancelled run and the same one again from this run: the cancelled run
    // did not mark A's set as applied.
    EXPECT_EQ(b.delegate.conflicts.size(), 2);
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("fromB"));
    EXPECT_EQ(other->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("fromB"));
}

TEST_F(Synchronization, FailedTransfersLoseNothing)
{
    // The second of three downloads fails: the first set is applied, the
    // two others wait (their order matters), and the next run fetches and
    // applies them.
    QStringList ids;
    // Saving and syncing inside the loop gives three separate sets, and so three downloads for B.
    for (int i = 0; i < 3; ++i) {
        ids << syncID(insertNote(a, QStringLiteral("n%1").arg(i)));
        a.save();
        ASSERT_TRUE(sync(a));
    }
    faults(b).failDownloadNumber = 2;
    // A failed download does not fail the run: it still finishes, with a single warning and the
    // sets fetched before the failure applied.
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(warningTypes(b), QStringLiteral("9"));
    const QString helper = b.documentSyncManager->helperFileDirectoryLocation();
    EXPECT_NE(find(b, QStringLiteral("RecNote"), ids[0]), nullptr);
    EXPECT_EQ(find(b, QStringLiteral("RecNote"), ids[1]), nullptr);
    EXPECT_EQ(find(b, QStringLiteral("RecNote"), ids[2]), nullptr);
    faults(b).failDownloadNumber = 0;
    ASSERT_TRUE(sync(b));
    for (const QString &id : std::as_const(ids))
        EXPECT_NE(find(b, QStringLiteral("RecNote"), id), nullptr);
    EXPECT_TRUE(QDir(helper + "/UnappliedSyncChanges").entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The applied register cannot be saved: code 11, the same set applied
    // again next run.
    ManagedObject *note = find(a, QStringLiteral("RecNote"), ids[0]);
    note->setValue(QStringLiteral("again"), QStringLiteral("title"));
    a.save();
    ASSERT_TRUE(sync(a));
    faults(b).failAppliedSave = true;
    // Here the run does fail, unlike after a failed download. Without a saved register B cannot
    // know which sets it has applied.
    EXPECT_FALSE(sync(b));
    EXPECT_TRUE(b.delegate.synchronizationErrors.last().is(QSXError::Domain, QSXError::SaveError));
    faults(b).failAppliedSave = false;
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(find(b, QStringLiteral("RecNote"), ids[0])->valueForKey(QStringLiteral("title")).toString(),
              QStringLiteral("again"));

    // The publishing upload fails: the next run publishes the same set, dated
    // by its placing, and B gets it.
    note->setValue(QStringLiteral("published late"), QStringLiteral("title"));
    a.save();
    faults(a).failUpload = true;
    // The change has left A's context by now and waits in a set not yet placed, so the next run
    // has to pick up that set without a new edit.
    EXPECT_FALSE(sync(a));
    faults(a).failUpload = false;
    // Two seconds are taken off so that a file time rounded down still counts as later than this
    // moment.
    const QDateTime beforePlacing = QDateTime::currentDateTimeUtc().addSecs(-2);
    ASSERT_TRUE(sync(a));
    const QString folder = a.documentDirectory() + "/SyncChanges/DeviceA-0001";
    // QDir::Time sorts the newest file first, so first() is the set that was just placed.
    QFileInfoList sets = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    ASSERT_FALSE(sets.isEmpty());
    EXPECT_GE(sets.first().lastModified().toUTC(), beforePlacing);
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(find(b, QStringLiteral("RecNote"), ids[0])->valueForKey(QStringLiteral("title")).toString(),
              QStringLiteral("published late"));
}

TEST_F(Synchronization, AFailedHandOverFailsOnceAndQueuesNothing)
{
    const QString id = syncID(insertNote(a, QStringLiteral("kept back")));
    a.save();
    faults(a).failRename = true;
    const int failures = a.delegate.count("Doc.DidFailToSynchronize");
    // Called directly and checked without pumping the event loop: the failure has to be reported
    // before the call returns, and no operation may be left in the queue. sync() would hide this
    // by waiting.
    a.documentSyncManager->initiateSynchronization();
    EXPECT_EQ(a.delegate.count("Doc.DidFailToSynchronize"), failures + 1);
    EXPECT_TRUE(a.delegate.synchronizationErrors.last().is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_EQ(a.documentSyncManager->synchronizationQueue().operationCount(), 0);
    const QString helper = a.documentSyncManager->helperFileDirectoryLocation();
    // The store must not have been moved to its name for a running synchronisation, or the next
    // attempt would find a leftover there.
    EXPECT_FALSE(QFileInfo::exists(helper + "/SyncChangesBeingSynchronized.syncchg"));
    faults(a).failRename = false;
    // The recorded change is still in place after the failed move, so an ordinary run publishes
    // it.
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_NE(find(b, QStringLiteral("RecNote"), id), nullptr);
}

// A watches the shared folder; a device in another process registers and
// publishes, and A's run starts by itself and applies the change.
TEST_F(Synchronization, AnotherProcessPublishingStartsARunByItself)
{
    ASSERT_TRUE(publisherRoleRegistered);
    ASSERT_TRUE(a.documentSyncManager->enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients());
    // At this point only B is watched; A's own folder is not in the list.
    EXPECT_EQ(a.documentSyncManager->watchedClientDirectoryIdentifiers(), QStringList({"DeviceB-0002"}));
    const int before = runs(a);
    const QString output = a.environment->paths().temporaryDirectory() + QStringLiteral("/c-output.txt");
    auto c =
        test::SpawnedChild::start("publishing-device", {shared.path(), "DeviceC-0003", "from C"}, output);
    ASSERT_TRUE(c);
    // A never calls sync() in this test. Pumping the event loop lets its watcher notice the new
    // set and start the run; the long limit leaves room for the other process to start, register
    // and synchronise twice.
    EXPECT_TRUE(pumpUntil([&] { return noteTitled(a, QStringLiteral("from C")) != nullptr; }, 90000));
    // The note can reach A before the other process has ended, so its exit is awaited separately
    // before its status is read.
    ASSERT_TRUE(pumpUntil([&] { return !c->isRunning(); }, 60000));
    ASSERT_TRUE(c->exitedNormally());
    EXPECT_EQ(c->exitCode(), 0) << c->output().toStdString();
    EXPECT_TRUE(a.documentSyncManager->watchedClientDirectoryIdentifiers().contains("DeviceC-0003"));
    EXPECT_GT(runs(a), before);
}

// A client folder that goes (its client deleted) and comes back (the client
// registers again) is watched again: what the client then publishes starts
// A's run.
TEST_F(Synchronization, AClientFolderMadeAgainIsWatchedAgain)
{
    ASSERT_TRUE(a.documentSyncManager->enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients());
    const QString folderOfB = a.documentDirectory() + "/SyncChanges/DeviceB-0002";
    const auto watchesB = [&] {
        return a.documentSyncManager->watchedClientDirectoryIdentifiers().contains("DeviceB-0002");
    };
    ASSERT_TRUE(watchesB());
    ASSERT_TRUE(QDir(folderOfB).removeRecursively());
    // The loss of the folder has to be noticed before it is made again, otherwise the old watch
    // and a new one could not be told apart.
    ASSERT_TRUE(pumpUntil([&] { return !watchesB(); }));
    ASSERT_TRUE(QDir().mkpath(folderOfB));
    ASSERT_TRUE(pumpUntil(watchesB));
    // The folder changes may have started runs of A on their own. They have to be over before the
    // count is taken, so that the rise checked at the end comes from B's set.
    ASSERT_TRUE(pumpUntil([&] { return settled(a); }));

    const int before = runs(a);
    const QString id = syncID(insertNote(b, QStringLiteral("after coming back")));
    b.save();
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(pumpUntil([&] { return find(a, QStringLiteral("RecNote"), id) != nullptr; }));
    EXPECT_GT(runs(a), before);
}

// With both devices watching, a change causes B's runs and no more: B's
// runs publish nothing, so A's watcher stays quiet.
TEST_F(Synchronization, TwoWatchingDevicesDoNotStartEachOther)
{
    for (SimulatedDevice *device : {&a, &b})
        ASSERT_TRUE(device->documentSyncManager
                        ->enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients());
    // Counted after both watchers are on and before the change is made, so the differences below
    // cover just what this one change set off.
    const int runsOfA = runs(a), runsOfB = runs(b);
    const QString id = syncID(insertNote(a, QStringLiteral("watched")));
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(pumpUntil([&] { return find(b, QStringLiteral("RecNote"), id) != nullptr; }));
    ASSERT_TRUE(pumpUntil([&] { return settled(a) && settled(b); }));
    const int settledA = runs(a), settledB = runs(b);
    // The condition is never true, so this pumps the event loop for the full 1.5 seconds. Two
    // devices that set each other off would show further runs in that time.
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(runs(a), settledA);
    EXPECT_EQ(runs(b), settledB);
    // A's only run is the one the test asked for. B's number is a range, since one publication may
    // reach its watcher as more than one folder change.
    EXPECT_EQ(settledA - runsOfA, 1);
    EXPECT_GE(settledB - runsOfB, 1);
    EXPECT_LE(settledB - runsOfB, 3);
    EXPECT_TRUE(published(b).isEmpty());
}

// Both devices answer the encryption pauses with one password: what lies in
// the shared folder is ciphertext, and each applies the other's sets.
class EncryptedSynchronization : public Synchronization
{
protected:
    // Has to happen in the constructor: the base SetUp() copies the password to both delegates
    // before registration asks for it.
    EncryptedSynchronization() { password = QStringLiteral("a shared secret"); }
};

TEST_F(EncryptedSynchronization, SetsTravelEncrypted)
{
    ASSERT_TRUE(a.applicationSyncManager->shouldUseEncryption());
    ASSERT_TRUE(b.applicationSyncManager->shouldUseEncryption());
    ManagedObject *note = insertNote(a, QStringLiteral("a private title"));
    a.save();
    ASSERT_TRUE(sync(a));
    const QStringList sets = published(a);
    ASSERT_EQ(sets.size(), 1);
    QFile file(a.documentDirectory() + "/SyncChanges/DeviceA-0001/" + sets.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every SQLite database file begins with this text, so its absence shows that the set is not
    // lying there as a plain database. The title is looked for as well, as text is stored readable
    // in a plain one.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("a private title"));
    // The plain set is gone from the helper folder once its copy is placed.
    const QString helper = a.documentSyncManager->helperFileDirectoryLocation();
    // The store that records new changes may stay, because it is not a set on its way out. Any
    // other name would be a plain copy left behind.
    for (const QString &name : QDir(helper).entryList({QStringLiteral("*.syncchg")}, QDir::Files))
        EXPECT_EQ(name, QStringLiteral("UnsynchronizedSyncChanges.syncchg"));

    ASSERT_TRUE(sync(b));
    ManagedObject *copy = find(b, QStringLiteral("RecNote"), syncID(note));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("a private title"));
    copy->setValue(QStringLiteral("edited on B"), QStringLiteral("title"));
    b.save();
    ASSERT_TRUE(sync(b));
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("edited on B"));
}

// Three devices on one encrypted folder; C is given a key made from a wrong
// password. Every set it downloads then fails its check: that is a wrong
// key, not damaged files, so the run ends with the encryption error and the
// password is asked for again. With the right one C catches up; a damaged
// set among good ones is still only held back.
TEST_F(EncryptedSynchronization, AWrongKeyEndsTheRunAndAsksForThePasswordAgain)
{
    // Set up by hand the way SetUp() does for A and B, including the manager type and the
    // password, as the fixture itself knows only two devices.
    SimulatedDevice c{QStringLiteral("DeviceC-0003"), shared.path()};
    ASSERT_NO_FATAL_FAILURE(c.open({.stores = stores, .model = model}));
    c.delegate.syncAfterRegistering = false;
    c.delegate.password = password;
    c.makeDocumentSyncManager = [](SyncEnvironment &sync) {
        return std::make_shared<RunningDocumentSyncManager>(sync);
    };
    ASSERT_TRUE(registerAndSettle(c));
    c.delegate.registerDocumentAfterApplication = false;

    insertNote(a, QStringLiteral("from A"));
    a.save();
    ASSERT_TRUE(sync(a));
    insertNote(b, QStringLiteral("from B"));
    b.save();
    ASSERT_TRUE(sync(b));

    // The salt is the genuine one, so the key set below is wrong only because of the password. It
    // is set in C's environment alone; A and B keep the right key.
    QFile saltFile(c.applicationDirectory() + QStringLiteral("/Encryption/salt.qsxync"));
    ASSERT_TRUE(saltFile.open(QIODevice::ReadOnly));
    const QByteArray salt = saltFile.readAll();
    ASSERT_TRUE(PMQCryptor(*c.syncEnvironment).setPassword(QStringLiteral("not the password"), salt));
    // Both counts are taken before the failing run, because registration has already asked for the
    // password once.
    const int asked = c.delegate.count("App.DidPauseToRequestPassword");
    const int registered = c.delegate.count("App.DidFinishRegistering");

    EXPECT_FALSE(sync(c)) << warningTypes(c).toStdString();
    ASSERT_FALSE(c.delegate.synchronizationErrors.isEmpty());
    const Error failure = c.delegate.synchronizationErrors.last();
    EXPECT_TRUE(failure.is(QSXError::Domain, QSXError::EncryptionError)) << failure.toString().toStdString();
    // No set is reported as unreadable: the failure is put down to the key and not to the files.
    EXPECT_TRUE(c.delegate.synchronizationWarnings.isEmpty());
    EXPECT_EQ(noteTitled(c, QStringLiteral("from A")), nullptr);
    // The password request is back, answered with the right password.
    ASSERT_TRUE(pumpUntil([&] {
        return c.delegate.count("App.DidFinishRegistering") > registered && c.isRegistered() && settled(c);
    }));
    EXPECT_EQ(c.delegate.count("App.DidPauseToRequestPassword"), asked + 1);

    // The sets that failed under the wrong key were not marked as applied or given up, so this run
    // fetches and applies them.
    ASSERT_TRUE(sync(c));
    EXPECT_NE(noteTitled(c, QStringLiteral("from A")), nullptr);
    EXPECT_NE(noteTitled(c, QStringLiteral("from B")), nullptr);
    EXPECT_TRUE(c.delegate.synchronizationWarnings.isEmpty());

    // One damaged set of A's among B's good one: held back, and the run
    // goes on.
    insertNote(a, QStringLiteral("damaged on the way"));
    a.save();
    ASSERT_TRUE(sync(a));
    insertNote(b, QStringLiteral("second from B"));
    b.save();
    ASSERT_TRUE(sync(b));
    const QStringList setsOfA = published(a);
    ASSERT_FALSE(setsOfA.isEmpty());
    // Set names are made from dates, so the last in sorted order is taken as the newest, the one
    // holding the note inserted above.
    QStringList sorted = setsOfA;
    sorted.sort();
    const QString damaged = a.documentDirectory() + "/SyncChanges/DeviceA-0001/" + sorted.last();
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // XOR with a value other than zero always changes the byte, so the set is certain to be
    // damaged while its length stays the same.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    // Reading moved the position to the end of the file; without going back, the write would
    // append a second copy and leave the original bytes intact.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const int asking = c.delegate.count("App.DidPauseToRequestPassword");
    ASSERT_TRUE(sync(c));
    EXPECT_NE(noteTitled(c, QStringLiteral("second from B")), nullptr);
    EXPECT_EQ(noteTitled(c, QStringLiteral("damaged on the way")), nullptr);
    EXPECT_EQ(warningTypes(c), QString::number(QSXUtilities::UnreadableChangeSetWarning));
    // One set that fails among others that decrypt is treated as a damaged file, so C is not asked
    // for the password again.
    EXPECT_EQ(c.delegate.count("App.DidPauseToRequestPassword"), asking);
}

// B's library starts as a file copy of A's, so both stores carry one store
// identifier and the same object ids.
class CopiedStoreSynchronization : public Synchronization
{
protected:
    // The stores have to be files here, as an in-memory store leaves nothing to copy.
    CopiedStoreSynchronization() { stores = test::TestLibrary::Stores::Sqlite; }
    void beforeRegistering() override
    {
        insertNote(a, QStringLiteral("loaded on A"));
        insertNote(a, QStringLiteral("never loaded on A"));
        a.save();
        const QString copy = b.libraryFolder + QStringLiteral("/Copy.sqlite");
        // In write-ahead mode, saved rows may still be only in the -wal file. Copying the main
        // file alone could give B a library without the two notes. The file need not exist, hence
        // the check.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            if (QFileInfo::exists(a.storePath + suffix)) {
                ASSERT_TRUE(QFile::copy(a.storePath + suffix, copy + suffix));
            }
        }
        // reopen() opens the store named by storePath, so the path is changed first. B then
        // registers with the copied library.
        b.storePath = copy;
        ASSERT_NO_FATAL_FAILURE(b.reopen());
    }
};

TEST_F(CopiedStoreSynchronization, RunDeletionsAreNotRecordedAgainAndTheCopyRecordsItsOwn)
{
    ManagedObject *unloaded = noteTitled(a, QStringLiteral("never loaded on A"));
    ASSERT_NE(unloaded, nullptr);
    const QString loadedID = syncID(noteTitled(a, QStringLiteral("loaded on A")));
    // The IDs are taken now because reset() below drops the loaded objects, after which the
    // pointer must not be used.
    const QString unloadedID = syncID(unloaded);
    const ObjectID unloadedOnA = unloaded->objectID();
    ManagedObject *copyOnB = find(b, QStringLiteral("RecNote"), unloadedID);
    ASSERT_NE(copyOnB, nullptr);
    // The precondition of the whole test: the two libraries know the note by the very same object
    // ID, so the ID alone does not tell whose note it is.
    ASSERT_EQ(copyOnB->objectID().uriRepresentation(), unloadedOnA.uriRepresentation());
    // Empties A's context; the fetch that follows loads one of the notes again. That leaves one
    // deletion for an object A has in memory and one for an object it has not.
    a.context->reset();
    ASSERT_NE(find(a, QStringLiteral("RecNote"), loadedID), nullptr);

    // A third device deletes both notes; A's run applies the deletions.
    writeSet({{10, "RecNote", loadedID, {}, {}, {}, {}}, {10, "RecNote", unloadedID, {}, {}, {}, {}}},
             QDateTime::currentDateTimeUtc().addSecs(-60), QStringLiteral("DeviceC-0003"));
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(find(a, QStringLiteral("RecNote"), loadedID), nullptr);
    EXPECT_EQ(find(a, QStringLiteral("RecNote"), unloadedID), nullptr);
    // The merged deletion was seen by A's recorder and not recorded: A has
    // nothing to publish. The note A never loaded is still guarded on A.
    ASSERT_TRUE(sync(a));
    EXPECT_TRUE(published(a).isEmpty());
    EXPECT_TRUE(a.syncEnvironment->changeIntegrityStore().containsDeletionRecordForObjectID(unloadedOnA));

    // B deletes the same object itself: B records and publishes it.
    b.context->deleteObject(copyOnB);
    b.save();
    // Looked at before the sync, while the change is still in B's store of recorded changes.
    ManagedObjectContext *changes = b.documentSyncManager->syncChangesMocForDocumentMoc(b.context.get());
    ASSERT_NE(changes, nullptr);
    const QList<ManagedObject *> deletions = changes->executeFetchRequest(FetchRequest(
        QStringLiteral("QSXSyncChange"), Predicate::parse(QStringLiteral("changeType == 10"), {})));
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0]->valueForKey(QStringLiteral("objectSyncID")).toString(), unloadedID);
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(published(b).size(), 1);
}

// Three machines on the library's own model, all in this process.
class CrossedDeletions : public Synchronization
{
protected:
    // Set in the constructor so that the base SetUp() skips the recording model and opens A and B
    // with a null one.
    CrossedDeletions() { libraryModel = true; }
    void SetUp() override
    {
        // A fatal failure in the base SetUp() returns only from that function. The wrapper stops
        // this one too, so C is not opened on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(Synchronization::SetUp());
        ASSERT_NO_FATAL_FAILURE(c.open({.stores = stores}));
        c.delegate.syncAfterRegistering = false;
        c.makeDocumentSyncManager = [](SyncEnvironment &sync) {
            return std::make_shared<RunningDocumentSyncManager>(sync);
        };
        ASSERT_TRUE(registerAndSettle(c));
    }
    // A facet with its text, on a note.
    static ManagedObject *addFacet(SimulatedDevice &device, ManagedObject *note, const QString &text)
    {
        // Saves nothing, so the caller decides which save, and so which set, the facet belongs to.
        ManagedObject *facet = device.context->insertNewObject(QStringLiteral("LKNoteFacet"));
        ManagedObject *scalable = device.context->insertNewObject(QStringLiteral("LKScalableText"));
        scalable->setValue(text, QStringLiteral("plainString"));
        scalable->setValue(text, QStringLiteral("htmlString"));
        facet->setToOne(QStringLiteral("scalableText"), scalable);
        facet->setToOne(QStringLiteral("note"), note);
        return facet;
    }
    // How many notes, facets, texts and pairs the device holds.
    static QString census(SimulatedDevice &device)
    {
        // Gives the four counts in the order of the list: "1 1 1 0" is one note with one facet and
        // its text, and no pair.
        QStringList counts;
        for (const char *entity : {"LKNote", "LKNoteFacet", "LKScalableText", "LKFacetPermutation"})
            counts << QString::number(
                device.context->countForFetchRequest(FetchRequest(QString::fromLatin1(entity))));
        return counts.join(QLatin1Char(' '));
    }
    SimulatedDevice c{QStringLiteral("DeviceC-0003"), shared.path()};
};

// A deletes a note while B gives it a facet (with its text) and a pair. In
// either publishing order every run succeeds, every machine ends without
// the note and all it held, and they all go on synchronising.
TEST_F(CrossedDeletions, ANoteDeletedWhileAnotherMachineAddsToItIsGoneEverywhere)
{
    // Both orders run on the same libraries. The first pass ends with every machine empty, so the
    // second starts from the same state.
    for (const bool additionFirst : {true, false}) {
        SCOPED_TRACE(additionFirst ? "the addition published first" : "the deletion published first");
        ManagedObject *note = a.context->insertNewObject(QStringLiteral("LKNote"));
        addFacet(a, note, QStringLiteral("front"));
        a.save();
        for (SimulatedDevice *device : {&a, &b, &c})
            ASSERT_TRUE(sync(*device));
        ManagedObject *noteOnB = find(b, QStringLiteral("LKNote"), syncID(note));
        ASSERT_NE(noteOnB, nullptr);
        ASSERT_EQ(census(c), QStringLiteral("1 1 1 0"));

        // Neither side syncs between these edits, so the deletion and the additions are made
        // without knowledge of each other.
        a.context->deleteObject(note);
        a.save();
        ManagedObject *facet = addFacet(b, noteOnB, QStringLiteral("back"));
        ManagedObject *pair = b.context->insertNewObject(QStringLiteral("LKFacetPermutation"));
        pair->setToOne(QStringLiteral("note"), noteOnB);
        pair->setToOne(QStringLiteral("promptFacet"), facet);
        b.save();

        SimulatedDevice &first = additionFirst ? b : a;
        SimulatedDevice &second = additionFirst ? a : b;
        // Two rounds are needed: in the first, the machine that syncs first cannot yet see what
        // the second is about to publish, and it meets that set only in the second round.
        for (int round = 0; round < 2; ++round) {
            for (SimulatedDevice *device : {&first, &second, &c})
                ASSERT_TRUE(sync(*device)) << qPrintable(device->clientIdentifier) << " round " << round;
        }
        // The facet and pair added on B must go with the note; a "0 1 1 1" would mean that orphans
        // had stayed behind.
        for (SimulatedDevice *device : {&a, &b, &c})
            EXPECT_EQ(census(*device), QStringLiteral("0 0 0 0")) << qPrintable(device->clientIdentifier);
    }
    // A machine that received the crossed changes warns of the object it
    // deleted after them (type 7).
    EXPECT_TRUE(warningTypes(c).contains(QStringLiteral("7"))) << qPrintable(warningTypes(c));

    ManagedObject *later = c.context->insertNewObject(QStringLiteral("LKNote"));
    addFacet(c, later, QStringLiteral("later"));
    c.save();
    // C goes first because it is the one with something to publish; A and B can then both fetch it
    // in a single round.
    for (SimulatedDevice *device : {&c, &a, &b})
        ASSERT_TRUE(sync(*device));
    for (SimulatedDevice *device : {&a, &b, &c})
        EXPECT_EQ(census(*device), QStringLiteral("1 1 1 0")) << qPrintable(device->clientIdentifier);
}

// B is another process on the same folder: A edits and syncs, B syncs and
// reports its notes, and both hold the same.
TEST_F(Synchronization, ASecondProcessConverges)
{
    ASSERT_TRUE(syncRoleRegistered);
    for (int i = 0; i < 3; ++i)
        insertNote(a, QStringLiteral("note %1").arg(i));
    a.save();
    ASSERT_TRUE(sync(a));
    // Cuts the sync ID off the first line of the sorted list, so the edited note is the one with
    // the lowest ID, whichever of the three that is.
    ManagedObject *edited =
        find(a, QStringLiteral("RecNote"), notesOf(*a.context).first().section(' ', 0, 0));
    edited->setValue(QStringLiteral("edited on A"), QStringLiteral("title"));
    a.save();
    // The insertion and the edit travel in two sets, so the new process has to apply both, in
    // order, to end with the edited title.
    ASSERT_TRUE(sync(a));

    const QString output = a.environment->paths().temporaryDirectory() + QStringLiteral("/c-output.txt");
    auto c = test::SpawnedChild::start("sync-device", {shared.path(), "DeviceC-0003"}, output);
    ASSERT_TRUE(c);
    ASSERT_TRUE(pumpUntil([&] { return !c->isRunning(); }, 90000));
    ASSERT_TRUE(c->exitedNormally());
    ASSERT_EQ(c->exitCode(), 0) << c->output().toStdString();
    // The output ends with a line break; skipping empty parts drops the empty piece after it,
    // which would otherwise count as one more note.
    const QStringList reported = QString::fromUtf8(c->output()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both lists come from notesOf() and are sorted the same way, so equal lists mean the same
    // notes with the same IDs and titles.
    EXPECT_EQ(reported, notesOf(*a.context));
}

} // namespace
} // namespace lk
