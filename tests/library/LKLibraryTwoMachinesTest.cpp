// Machines that share their library through one real folder: each has its
// own environment, a real LKLibrary on a SQLite store, and the shared-folder
// cloud mode with the real sync managers answering to the library.

#include "support/library/LibraryFixture.h"

#include "library/LKCloudResetSentinel.h"
#include "library/LKSharedFolderCloudMode.h"
#include "support/ChildProcess.h"
#include "support/sync/MemorySecretStore.h"
#include "sync/QSXDocumentSyncManager.h"
#include "sync/core/SyncEnvironment.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QTemporaryDir>

#include <vector>

namespace lk::librarytest {
namespace {

struct Machine
{
    Machine(const QString &name, const QString &container) : name(name)
    {
        environment = Environment::makeVirtual();
        environment->userDefaults().setObject(container, LKLibrary::CloudContainerFolderKey);
        SyncEnvironment::of(*environment).setSecretStore(std::make_shared<test::MemorySecretStore>());
        library = LKLibrary::withRootPath(
            QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Library.larkspan2lib")),
            *environment);
        library->setComputerNameSource([name] { return name; });
        library->setAlertPresenter(&alerts);
        auto mode = std::make_unique<LKSharedFolderCloudMode>(*library);
        cloud = mode.get();
        library->setCloudMode(std::move(mode));
        log = std::make_unique<NotificationLog>(
            environment->notificationCenter(),
            QStringList{LKLibrary::CloudResetDetectedNotification, LKLibrary::ModelVersionChangeDetectedNotification});
    }
    ~Machine()
    {
        log.reset();
        library.reset();
    }
    bool registered() const
    {
        return cloud->applicationSyncManager() &&
               cloud->applicationSyncManager()->state() == QSXApplicationSyncManager::Registered &&
               cloud->documentSyncManager() &&
               cloud->documentSyncManager()->state() == QSXDocumentSyncManager::Registered;
    }
    LKManagedObjectContext *context() const { return library->managedObjectContext(); }

    QString name;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    LKSharedFolderCloudMode *cloud = nullptr;
    test::FakeAlerts alerts;
    std::unique_ptr<NotificationLog> log;
    std::shared_ptr<LoadResult> load = std::make_shared<LoadResult>();
};

// The machines of one test (or of one process) on one shared folder.
class Rig
{
public:
    explicit Rig(const QString &container) : m_container(container) {}

    Machine &machine(const QString &name)
    {
        machines.push_back(std::make_unique<Machine>(name, m_container));
        return *machines.back();
    }
    // Turns the event loop, and the clocks of every machine a little, until
    // done() answers true or 30 s of real time have passed.
    bool pumpUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            pumpEventsUntil(done, 5);
            for (auto &m : machines)
                m->environment->virtualClock()->advance(0.05);
        }
        return true;
    }
    static LKLibrary::LoadCompletion recordInto(std::shared_ptr<LoadResult> result)
    {
        return [result](bool success, const Error &error) {
            ++result->calls;
            result->success = success;
            result->error = error;
        };
    }
    // The first machine starts the data set with its own library.
    bool startDataSet(Machine &m)
    {
        const int before = m.load->calls;
        m.library->loadWithCloudStorageAllowed(false, recordInto(m.load));
        if (!pumpUntil([&] { return m.load->calls == before + 1; }))
            return false;
        m.library->migrateDataToCloudAndLoadWithCompletionBlock(recordInto(m.load));
        return pumpUntil([&] { return m.load->calls == before + 2 && m.registered(); }) && m.load->success;
    }
    // A machine that joined the data set earlier: on its devices list.
    bool joinDataSet(Machine &m)
    {
        auto sentinel = LKCloudResetSentinel::make(*m.environment, cloudStore());
        bool written = false;
        sentinel->updateDevicesList([&] { written = true; });
        return pumpUntil([&] { return written; });
    }
    // Answers whether the load has answered (successfully or not).
    bool loadInCloudMode(Machine &m)
    {
        const int before = m.load->calls;
        m.library->loadWithCloudStorageAllowed(true, recordInto(m.load));
        return pumpUntil([&] { return m.load->calls > before && (!m.load->success || m.registered()); });
    }
    // Saves and waits for the synchronisation run the save started (an
    // earlier run still going may end first and take the handler).
    bool saveAndSync(Machine &m)
    {
        bool ended = false;
        m.library->saveAndSyncWithCompletionBlock([&] { ended = true; });
        return pumpUntil([&] { return ended && !m.cloud->synchronizationQueueIsBusy(); });
    }
    QString cloudStore() const { return QDir(m_container).filePath(LKLibrary::CloudStoreFolderName); }
    static QStringList texts(Machine &m)
    {
        QStringList found;
        for (ManagedObject *text : m.context()->executeFetchRequest(FetchRequest(QStringLiteral("LKScalableText"))))
            found << text->valueForKey(QStringLiteral("plainString")).toString();
        found.sort();
        return found;
    }
    static void addNote(Machine &m, const QString &text)
    {
        LKManagedObjectContext *c = m.context();
        auto *note = c->insert<LKNote>(LKNote::EntityName);
        auto *facet = c->insert<LKNoteFacet>(LKNoteFacet::EntityName);
        auto *scalable = c->insert<LKScalableText>(LKScalableText::EntityName);
        scalable->setPlainString(text);
        scalable->setHtmlString(text);
        facet->setScalableText(scalable);
        facet->setNote(note);
    }

    std::vector<std::unique_ptr<Machine>> machines;

private:
    QString m_container;
};

struct SharedContainer
{
    QTemporaryDir folder;
};

// The container folder is made before the rig that names it.
class LibraryTwoMachines : public ::testing::Test, protected SharedContainer, public Rig
{
protected:
    LibraryTwoMachines() : Rig(folder.path()) {}
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(cloudStore());
    }
    // Machine A starts the data set; machine B, on its devices list, loads it.
    bool twoMachinesSharing()
    {
        Machine &a = machine(QStringLiteral("Machine A"));
        Machine &b = machine(QStringLiteral("Machine B"));
        return startDataSet(a) && joinDataSet(b) && loadInCloudMode(b) && b.load->success;
    }
};

TEST_F(LibraryTwoMachines, AChangeOnOneAppearsOnTheOtherAndANewDataSetShutsThemOut)
{
    Machine &a = machine(QStringLiteral("Machine A"));
    Machine &b = machine(QStringLiteral("Machine B"));
    ASSERT_TRUE(startDataSet(a));
    EXPECT_TRUE(a.library->usingCloudStorage());
    EXPECT_FALSE(a.library->cloudStorageIsEmpty());

    ASSERT_TRUE(joinDataSet(b));
    ASSERT_TRUE(loadInCloudMode(b));
    ASSERT_TRUE(b.load->success) << b.load->error.toString().toStdString();

    // A change on A reaches B with B's next synchronisation, and back.
    addNote(a, QStringLiteral("written on A"));
    ASSERT_TRUE(saveAndSync(a));
    ASSERT_TRUE(saveAndSync(b));
    EXPECT_TRUE(texts(b).contains(QStringLiteral("written on A"))) << texts(b).join(u',').toStdString();
    addNote(b, QStringLiteral("written on B"));
    ASSERT_TRUE(saveAndSync(b));
    ASSERT_TRUE(saveAndSync(a));
    EXPECT_TRUE(texts(a).contains(QStringLiteral("written on B"))) << texts(a).join(u',').toStdString();

    // A third machine puts its own library in the folder: a new data set.
    Machine &c = machine(QStringLiteral("Machine C"));
    ASSERT_TRUE(startDataSet(c));

    // The running machines hear of it and synchronise no more ...
    ASSERT_TRUE(pumpUntil([&] { return a.log->count(LKLibrary::CloudResetDetectedNotification) == 1; }));
    EXPECT_TRUE(a.library->synchronizationHalted());
    EXPECT_FALSE(a.library->initiateSyncIfNeeded());
    // ... and a machine loading again is refused.
    ASSERT_TRUE(loadInCloudMode(b));
    EXPECT_FALSE(b.load->success);
    EXPECT_EQ(b.load->error.code(), LKLibrary::CloudDataResetError);
    EXPECT_TRUE(c.library->initiateSyncIfNeeded()) << "the new data set's machine goes on";
}

// Both machines change the same text before either synchronises: each run
// that meets the other's change keeps its own, so the machine that
// synchronises last decides for both.
TEST_F(LibraryTwoMachines, InAConflictTheLocalChangeWins)
{
    ASSERT_TRUE(twoMachinesSharing());
    Machine &a = *machines[0];
    Machine &b = *machines[1];
    addNote(a, QStringLiteral("shared"));
    ASSERT_TRUE(saveAndSync(a));
    ASSERT_TRUE(saveAndSync(b));
    ASSERT_TRUE(texts(b).contains(QStringLiteral("shared")));

    auto edit = [](Machine &m, const QString &to) {
        for (ManagedObject *text : m.context()->executeFetchRequest(FetchRequest(QStringLiteral("LKScalableText"))))
            if (text->valueForKey(QStringLiteral("plainString")).toString() == QStringLiteral("shared"))
                static_cast<LKScalableText *>(text)->setPlainString(to);
    };
    edit(a, QStringLiteral("A's edit"));
    edit(b, QStringLiteral("B's edit"));
    ASSERT_TRUE(saveAndSync(a));
    ASSERT_TRUE(saveAndSync(b)) << "a conflict left unanswered would hold the run";
    EXPECT_TRUE(texts(b).contains(QStringLiteral("B's edit"))) << texts(b).join(u',').toStdString();
    ASSERT_TRUE(saveAndSync(a));
    EXPECT_TRUE(texts(a).contains(QStringLiteral("B's edit"))) << texts(a).join(u',').toStdString();
}

// A change set of A's that is damaged in the folder is held back on B, and
// B's person is told once, naming the file, though every later run of B
// still meets it; B's runs go on meanwhile.
TEST_F(LibraryTwoMachines, ADamagedChangeSetOfAPeerIsToldOnce)
{
    ASSERT_TRUE(twoMachinesSharing());
    Machine &a = *machines[0];
    Machine &b = *machines[1];

    const QString folderOfA = QStringLiteral("/SyncChanges/") + a.library->syncClientIdentifier() + u'/';
    auto setsOfA = [&] {
        QStringList found;
        QDirIterator it(cloudStore(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(folderOfA))
                found << path;
        }
        return found;
    };
    const QStringList before = setsOfA();
    addNote(a, QStringLiteral("held back"));
    ASSERT_TRUE(saveAndSync(a));
    QStringList fresh = setsOfA();
    for (const QString &path : before)
        fresh.removeAll(path);
    ASSERT_EQ(fresh.size(), 1) << fresh.join(u',').toStdString();
    {
        QFile damaged(fresh[0]);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(damaged.write(QByteArray(4096, '\x5a')), 4096);
    }

    ASSERT_TRUE(b.alerts.alerts.isEmpty()) << b.alerts.alerts.join(u'\n').toStdString();
    ASSERT_TRUE(saveAndSync(b));
    ASSERT_TRUE(pumpUntil([&] { return !b.alerts.alerts.isEmpty(); }));
    ASSERT_EQ(b.alerts.alerts.size(), 1);
    EXPECT_TRUE(b.alerts.alerts[0].contains(QFileInfo(fresh[0]).fileName())) << b.alerts.alerts[0].toStdString();
    EXPECT_FALSE(texts(b).contains(QStringLiteral("held back")));

    // The next run meets the same file: nothing more to tell.
    addNote(b, QStringLiteral("written on B meanwhile"));
    ASSERT_TRUE(saveAndSync(b));
    int turns = 0;
    pumpUntil([&] { return ++turns > 5; });
    EXPECT_EQ(b.alerts.alerts.size(), 1) << b.alerts.alerts.join(u'\n').toStdString();
    ASSERT_TRUE(saveAndSync(a));
    EXPECT_TRUE(texts(a).contains(QStringLiteral("written on B meanwhile")));
    EXPECT_TRUE(a.alerts.alerts.isEmpty()) << a.alerts.alerts.join(u'\n').toStdString();
}

// Machine B in a process of its own: joins the data set, loads in cloud
// mode, checks that A's note arrived, and adds its own.
const bool childRegistered =
    test::registerChildRole("cloud-library-machine", [](const QStringList &arguments) {
        if (arguments.size() != 1)
            return 2;
        Rig rig(arguments[0]);
        Machine &b = rig.machine(QStringLiteral("Machine B"));
        if (!rig.joinDataSet(b) || !rig.loadInCloudMode(b) || !b.load->success)
            return 3;
        if (!rig.saveAndSync(b) || !Rig::texts(b).contains(QStringLiteral("written on A")))
            return 4;
        Rig::addNote(b, QStringLiteral("written in another process"));
        return rig.saveAndSync(b) ? 0 : 5;
    });

TEST_F(LibraryTwoMachines, AMachineInAnotherProcessSynchronisesThroughTheFolder)
{
    ASSERT_TRUE(childRegistered);
    Machine &a = machine(QStringLiteral("Machine A"));
    ASSERT_TRUE(startDataSet(a));
    addNote(a, QStringLiteral("written on A"));
    ASSERT_TRUE(saveAndSync(a));

    const QString output = QDir(a.environment->paths().temporaryDirectory()).filePath(QStringLiteral("b.txt"));
    auto b = test::SpawnedChild::start(QStringLiteral("cloud-library-machine"), {folder.path()}, output);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->waitForFinished(90000));
    ASSERT_TRUE(b->exitedNormally());
    ASSERT_EQ(b->exitCode(), 0);

    ASSERT_TRUE(saveAndSync(a));
    EXPECT_TRUE(texts(a).contains(QStringLiteral("written in another process"))) << texts(a).join(u',').toStdString();
}

// A machine that takes the data set's library in place of its own: the
// newest whole store replaces its store while the library is open, and it
// then works in the data set like the machine that uploaded it.
TEST_F(LibraryTwoMachines, AMachineTakingTheDataFromTheFolderGetsTheOthersLibrary)
{
    Machine &a = machine(QStringLiteral("Machine A"));
    Machine &b = machine(QStringLiteral("Machine B"));
    ASSERT_TRUE(startDataSet(a));
    addNote(a, QStringLiteral("written on A"));
    ASSERT_TRUE(saveAndSync(a));
    bool uploaded = false;
    a.library->uploadStoreToCloud([&] { uploaded = true; });
    ASSERT_TRUE(pumpUntil([&] { return uploaded; }));

    b.library->loadWithCloudStorageAllowed(false, recordInto(b.load));
    ASSERT_TRUE(pumpUntil([&] { return b.load->calls == 1; }));
    addNote(b, QStringLiteral("B's own"));
    b.library->save();
    const QString backups = QDir(b.environment->paths().homeDirectory()).filePath(QStringLiteral("Backups"));
    b.library->setBackupDirectory(backups);

    b.library->migrateDataFromCloudAndLoadWithCompletionBlock(recordInto(b.load));
    ASSERT_TRUE(pumpUntil([&] { return b.load->calls == 2 && (!b.load->success || b.registered()); }));
    ASSERT_TRUE(b.load->success) << b.load->error.toString().toStdString();
    EXPECT_TRUE(b.library->usingCloudStorage());
    EXPECT_FALSE(b.library->forceDownloadAfterRegistering());
    EXPECT_EQ(texts(b), QStringList{QStringLiteral("written on A")}) << "B's store was replaced";
    EXPECT_EQ(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1) << "B's own is kept aside";

    // From now on they synchronise as one data set.
    addNote(b, QStringLiteral("written on B"));
    ASSERT_TRUE(saveAndSync(b));
    ASSERT_TRUE(saveAndSync(a));
    EXPECT_TRUE(texts(a).contains(QStringLiteral("written on B"))) << texts(a).join(u',').toStdString();
}

} // namespace
} // namespace lk::librarytest
