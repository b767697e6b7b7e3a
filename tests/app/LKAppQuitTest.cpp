// Ending the program without losing anything: settings and library edits
// on disk at every quit path and shortly after each change (a kill loses
// nothing older than a couple of seconds), the "Finishing…" panel of a slow
// quit, and a library that cannot be opened.

#include "AppFixture.h"

#include "support/ChildProcess.h"

#include "library/LKLibraryOpenProblem.h"
#include "app/LKTerminationSignal.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKTag.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <random>

#include <sys/prctl.h>
#include <unistd.h>

namespace lk::apptest {
namespace {

// Written both by the in-process quit test and by the spawned child, then read back from the
// settings file, so each side has to use the same key.
const QString RecentCollapsedKey = QStringLiteral("LKTestRecentCollapsed");

// What a later run would read from the settings file.
QVariant settingOnDisk(const Environment &environment, const QString &key)
{
    // A new UserDefaults on the same path has to take its values from the file. Asking the
    // environment's own object could return a value still held in memory and hide a missing write.
    return UserDefaults(environment.userDefaults().filePath()).objectForKey(key);
}

// Opens the library saved under home in an environment of its own, as the
// next run would, and hands its main context to check.
void inNextRun(const QString &home, const std::function<void(LKManagedObjectContext *)> &check)
{
    // The ASSERTs here return from this helper alone: if the library does not load, check is never
    // called, the failure is recorded, and the calling test goes on.
    auto environment = std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(home));
    auto library = LKLibrary::withRootPath(LKAppDelegate::libraryRootPath(environment->paths()), *environment);
    ASSERT_TRUE(library);
    bool loaded = false;
    library->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) { loaded = success; });
    // The load reports through the executor, so loaded keeps its false until the pending work has
    // run. The callback holds a reference to this local, which is why the queue is run before the
    // function can return.
    environment->mainExecutor().runPending();
    ASSERT_TRUE(loaded);
    check(library->managedObjectContext());
    // The library goes before the environment it was built on, and the queue is run once more so
    // that work left by its closing still finds that environment alive.
    library.reset();
    environment->mainExecutor().runPending();
}

QStringList stackTitles(LKManagedObjectContext *context)
{
    QStringList titles;
    for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
        titles.append(dynamic_cast<LKManualCase *>(object)->title());
    // The fetch asks for no order, so the titles are sorted to give the same list on each run.
    titles.sort();
    return titles;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file. Polling a
    // child's output relies on this, since the file may not be there yet.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LKAppQuitTest : public AppFixture
{
protected:
    // Waits (in real time, bounded) for the program to have ended.
    bool waitForExit()
    {
        // Real time bounds the loop at about 10 s because a raised signal arrives through the
        // event loop. Once exits has an entry it returns true at once, so a second call after a
        // finished quit costs nothing.
        QElapsedTimer waited;
        waited.start();
        while (exits.isEmpty() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            runMainQueue();
        }
        return !exits.isEmpty();
    }
};

// --- Settings and edits on disk --------------------------------------------------

TEST_F(LKAppQuitTest, EveryQuitPathWritesTheSettingsChangedJustBefore)
{
    // A row pairs a name for the failure trace with one way to quit. The functions reach the
    // delegate through the fixture when called, so they act on the one rebuilt for their row.
    struct Row
    {
        const char *name;
        std::function<void()> quit;
    };
    const std::vector<Row> rows{
        {"the Quit command (Ctrl+Q)", [this] { delegate->quitAction()->trigger(); }},
        {"closing the main window", [this] { delegate->mainWindowController()->window()->close(); }},
        {"SIGTERM",
         [this] {
             // The signal object lives only inside this function. Waiting for the exit here keeps
             // it alive until the signal has been delivered and terminate has run.
             LKTerminationSignal sigterm;
             // Without an installed handler, the raise below would take SIGTERM's default action
             // and end the whole test process.
             ASSERT_TRUE(sigterm.isInstalled());
             QObject::connect(&sigterm, &LKTerminationSignal::received, delegate.get(), &LKAppDelegate::terminate);
             ::raise(SIGTERM);
             waitForExit();
         }},
    };
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(application);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The framework has already set the fixture up once, so each row tears that down first and
        // starts on a fresh environment. Settings written by one way of quitting cannot then
        // satisfy the checks of the next.
        TearDown();
        SetUp();
        exits.clear();
        delegate->connectToApplication(*application);
        start();
        // Changed at once before quitting: no timer gets a chance to run.
        defaults().setBool(false, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey);
        defaults().setBool(true, RecentCollapsedKey);
        auto *stack = context()->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Verbs"));
        // Lets the context take note of the insert and the title now, so the quit starts with
        // unsaved changes in the library.
        context()->processPendingChanges();

        row.quit();
        ASSERT_TRUE(waitForExit());
        EXPECT_EQ(exits.first(), 0);
        // The settings are read from the file while the old environment still exists. The stack is
        // checked through a separate library opened on the same home.
        EXPECT_EQ(settingOnDisk(*environment, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey), QVariant(false));
        EXPECT_EQ(settingOnDisk(*environment, RecentCollapsedKey), QVariant(true));
        inNextRun(home(), [](LKManagedObjectContext *context) {
            EXPECT_TRUE(stackTitles(context).contains(QStringLiteral("Verbs")));
        });
    }
}

TEST_F(LKAppQuitTest, EditsAreSavedShortlyAfterTheLastOne)
{
    start();
    auto *stack = context()->insert<LKManualCase>(LKManualCase::EntityName);
    stack->setTitle(QStringLiteral("First"));
    context()->processPendingChanges();
    advance(0);
    // An explicit save sets a clean baseline. The assertion after the wait makes sure that changes
    // seen later come from the edits below.
    library()->saveAndSync(false);
    advance(LKAppDelegate::LibrarySaveDelay + 1);
    ASSERT_FALSE(context()->hasChanges());

    stack->setTitle(QStringLiteral("Renamed"));
    context()->processPendingChanges();
    // With a delay of D, the rename at time 0 is due at D. At D - 0.5 it must still be unsaved.
    advance(LKAppDelegate::LibrarySaveDelay - 0.5);
    EXPECT_TRUE(context()->hasChanges());
    // A second edit in the middle of the wait starts it again: one save for both.
    stack->setOrderIndex(3);
    context()->processPendingChanges();
    // The second edit at D - 0.5 moves the due time to 2D - 0.5. Now it is 2D - 1, so unsaved
    // changes here show that the wait was restarted; the 0.6 that follows reaches 2D - 0.4, just
    // past the new due time.
    advance(LKAppDelegate::LibrarySaveDelay - 0.5);
    EXPECT_TRUE(context()->hasChanges());
    advance(0.6);
    EXPECT_FALSE(context()->hasChanges());
    inNextRun(home(), [](LKManagedObjectContext *context) {
        EXPECT_TRUE(stackTitles(context).contains(QStringLiteral("Renamed")));
    });
}

// home: runs the program's delegate there; makes a stack and lets it be
// saved, then renames and reorders it and changes two settings, lets the
// short wait pass and says "ready"; runs until it is killed.
const bool editsThenWaits = test::registerChildRole("edit-then-wait", [](const QStringList &args) {
    // Runs in the spawned child on the home passed as its first argument. Exit code 2 means the
    // library did not load, and the waiting test then sees the child stop without "ready".
    DelegateOnHome program(args.value(0));
    if (!program.loaded())
        return 2;
    Environment *environment = program.environment.get();
    LKAppDelegate &delegate = *program.delegate;
    // The first daily update runs on a worker; saves wait for its end.
    pumpEventsUntil(
        [&] { return !delegate.scheduleManager() || !delegate.scheduleManager()->isUpdatingDueStatusInBackground(); },
        10000);
    // Runs what the finished update queued, and then the timers already due, so that the save
    // below is not held back by it.
    environment->mainExecutor().runPending();
    environment->virtualClock()->advance(0);
    LKManagedObjectContext *context = delegate.library()->managedObjectContext();
    auto *stack = context->insert<LKManualCase>(LKManualCase::EntityName);
    stack->setTitle(QStringLiteral("Stack"));
    stack->setOrderIndex(5);
    // Puts the stack on disk as "Stack" with order 5. The later edits are then changes to a saved
    // object, and a final order of 0 can only come from the second save.
    delegate.library()->saveAndSync(false);

    stack->setTitle(QStringLiteral("Renamed stack"));
    stack->setOrderIndex(0);
    context->processPendingChanges();
    environment->userDefaults().setBool(false, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey);
    environment->userDefaults().setBool(true, RecentCollapsedKey);
    // One step past the longer of the two delays makes both the library's and the settings' timers
    // due. No explicit save follows, so the new values reach the disk by those timers or not at
    // all.
    environment->virtualClock()->advance(std::max(LKAppDelegate::LibrarySaveDelay, LKAppDelegate::DefaultsSaveDelay) +
                                         0.1);
    environment->mainExecutor().runPending();
    std::printf("ready\n");
    // Output that goes to a file is buffered in full, and this process never exits normally to
    // flush it. Without the flush the test would not see "ready".
    std::fflush(stdout);
    // Idle until killed; killed with the test if that goes first.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between the first getppid and the prctl call, its death signal would
    // never come. A changed parent id reveals that case, and the child leaves by itself.
    if (::getppid() != parent)
        return 0;
    // pause returns after a handled signal, so the loop puts the process back to sleep instead of
    // letting it run off the end.
    for (;;)
        ::pause();
});

// The child reports "ready" after its delays have passed and is then killed with no chance to
// clean up. Whatever is found afterwards was therefore written by the delayed saves.
TEST(LKAppKilledAfterEditsTest, ARenameAReorderAndSettingsSurviveAKillSecondsLater)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString outputPath = QDir(home.path()).filePath(QStringLiteral("child-output.txt"));
    std::unique_ptr<test::SpawnedChild> child =
        test::SpawnedChild::start(QStringLiteral("edit-then-wait"), {home.path()}, outputPath);
    ASSERT_TRUE(child);
    // Also stops when the child has ended, so a failed start is reported at once instead of after
    // the full minute. The assertion that follows tells the two outcomes apart.
    pumpEventsUntil([&] { return contentsOf(outputPath).contains("ready") || !child->isRunning(); }, 60000);
    ASSERT_TRUE(contentsOf(outputPath).contains("ready")) << "the child stopped";
    child.reset(); // SIGKILL

    // Built only to find the settings file. It is dropped before inNextRun opens an environment of
    // its own on the same home.
    auto environment = std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(home.path()));
    EXPECT_EQ(settingOnDisk(*environment, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey), QVariant(false));
    EXPECT_EQ(settingOnDisk(*environment, RecentCollapsedKey), QVariant(true));
    environment.reset();
    inNextRun(home.path(), [](LKManagedObjectContext *context) {
        // Two things have to hold: a stack with the new title and order exists, and none still has
        // the old title. The flag is needed because an empty fetch would pass the loop without a
        // single check.
        bool found = false;
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKManualCase::EntityName))) {
            auto *stack = dynamic_cast<LKManualCase *>(object);
            if (stack->title() == QStringLiteral("Renamed stack")) {
                found = true;
                EXPECT_EQ(stack->orderIndex(), 0);
            }
            EXPECT_NE(stack->title(), QStringLiteral("Stack"));
        }
        EXPECT_TRUE(found);
    });
}

// --- A slow quit --------------------------------------------------------------------

TEST_F(LKAppQuitTest, AQuitThatTakesLongerThanASecondSaysFinishing)
{
    // Comes before start, so that the library loads with cloud storage and the quit has a sync to
    // wait for.
    useCloud();
    start();
    ASSERT_TRUE(library()->usingCloudStorage());
    delegate->terminate(); // the sync run does not end: the library's 10 s limit ends it
    // The virtual clock brackets the panel's delay: 0.2 s before it there is no panel, and after
    // another 0.4 s, 0.2 s past it, the panel must be up.
    advance(LKAppDelegate::FinishingPanelDelay - 0.2);
    EXPECT_FALSE(delegate->finishingPanel());
    advance(0.4);
    ASSERT_TRUE(delegate->finishingPanel());
    EXPECT_TRUE(delegate->finishingPanel()->isVisible());
    const QList<QLabel *> labels = delegate->finishingPanel()->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first()->text(), QStringLiteral("Finishing\u2026"));
    // Counted from the quit, the clock is now past the library's limit, as the delay and 0.2 s had
    // already gone by. The program ends once with status 0 and takes the panel down.
    advance(LKLibrary::TerminationTimeLimit);
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_FALSE(delegate->finishingPanel());
}

TEST_F(LKAppQuitTest, AQuickQuitShowsNoPanel)
{
    start();
    delegate->terminate();
    // The exit is recorded before terminate returns, with no turn of the clock or event loop.
    // Moving past the panel's delay afterwards shows that no leftover timer brings the panel up
    // late.
    EXPECT_EQ(exits, QList<int>{0});
    advance(LKAppDelegate::FinishingPanelDelay + 1);
    EXPECT_FALSE(delegate->finishingPanel());
}

// --- A library that cannot be opened ------------------------------------------------

// Real broken stores, made the way they happen.
class BrokenStores
{
public:
    // A real store of the program, saved with a few objects in it.
    static QByteArray realStore()
    {
        QTemporaryDir home;
        auto environment = Environment::makeVirtual(home.path());
        auto library = LKLibrary::withRootPath(LKAppDelegate::libraryRootPath(environment->paths()), *environment);
        library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
        environment->mainExecutor().runPending();
        // The labels make the store large enough for a cut to remove real content. "tag 7 " is 6
        // characters, repeated to 120; the 200 labels together hold 29,800 characters.
        for (int i = 0; i < 200; ++i) {
            auto *tag = library->managedObjectContext()->insert<LKTag>(LKTag::EntityName);
            tag->setLabel(QStringLiteral("tag %1 ").arg(i).repeated(20));
        }
        library->saveAndSync(false);
        // The path is taken while the library exists, but the file is read after the library has
        // closed and its queued work has run. The bytes are returned by value, as the temporary
        // home is deleted on return.
        const QString file = library->dataFile();
        library.reset();
        environment->mainExecutor().runPending();
        return contentsOf(file);
    }
    static QByteArray randomBytes()
    {
        // A fixed seed yields the same 64 KiB on each run, so a failure can be repeated. The array
        // may start uninitialized because the loop overwrites each byte.
        std::mt19937 random(47);
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random() & 0xff);
        return bytes;
    }
    static QByteArray cutInHalf()
    {
        const QByteArray whole = realStore();
        // Keeps the first half, so the file still begins as a real database does and differs from
        // random bytes.
        return whole.left(whole.size() / 2);
    }
    // A store whose recorded model version is later than this program's.
    static QByteArray newerVersion()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.sqlite"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(realStore());
        // Closed first, so the whole store is on disk before the separate sqlite3 process opens
        // it.
        file.close();
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {path, QStringLiteral("INSERT OR REPLACE INTO _metadata (key, value) "
                                           "VALUES ('modelVersionOrder', '999999')")});
        // Needs the sqlite3 command on the path. If it cannot start, takes too long or reports an
        // error, the result is empty, which the test using the rows rejects with an assertion.
        if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
            return {};
        return contentsOf(path);
    }
};

// Holds two expected causes because the full load can learn more than a look at the file. The
// alert is checked against the message part, the file alone against the last field.
struct BrokenStoreRow
{
    const char *name;
    std::function<QByteArray()> make;
    LibraryOpenProblem::Cause cause;
    const char *messagePart;
    // What the file alone tells, without the store's word.
    LibraryOpenProblem::Cause fromFileAlone;
};

std::vector<BrokenStoreRow> brokenStoreRows()
{
    using Cause = LibraryOpenProblem::Cause;
    // The two causes differ in two rows. An empty file is Damaged when loaded but NotAStore by
    // itself, and a newer store looks Unknown from outside because its version is recorded in a
    // table.
    return {
        {"random bytes", &BrokenStores::randomBytes, Cause::NotAStore, "is not a Larkspan library", Cause::NotAStore},
        {"an empty file", [] { return QByteArray(); }, Cause::Damaged, "is damaged", Cause::NotAStore},
        {"a store cut in half", &BrokenStores::cutInHalf, Cause::CutShort, "is incomplete", Cause::CutShort},
        {"a newer version's store", &BrokenStores::newerVersion, Cause::NewerVersion,
         "was made by a newer version of Larkspan", Cause::Unknown},
    };
}

class LKLibraryOpenFailureTest : public AppFixture
{
protected:
    QString dataFile() const
    {
        // Worked out from the environment's default root, not from the open library. It goes on
        // naming the broken file after the program has moved to another library.
        return QDir(LKAppDelegate::libraryRootPath(environment->paths())).filePath(LKLibrary::DataFileName);
    }
    void putStore(const QByteArray &bytes) const
    {
        // Nothing has launched yet, so the library's folder has to be made first. The file closes
        // when the function returns, before the program reads it.
        QDir().mkpath(QFileInfo(dataFile()).absolutePath());
        QFile file(dataFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Launches and lets the failed load reach its reaction.
    void launchAndFail()
    {
        launch();
        // The result of the load is handled after a delay on the virtual clock. Without this step
        // neither the alert nor the exit would have happened yet.
        advance(LKAppDelegate::LoadCompletionDelay);
    }
};

TEST_F(LKLibraryOpenFailureTest, EachBrokenStoreGetsOnePlainAlertAndTheProgramEndsAtOnce)
{
    for (const BrokenStoreRow &row : brokenStoreRows()) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        exits.clear();
        const QByteArray bytes = row.make();
        // Only the empty-file row may have no bytes. For the others, empty means the broken store
        // could not be made, and the test would otherwise check the wrong case.
        ASSERT_TRUE(!bytes.isEmpty() || QByteArray(row.name) == "an empty file");
        putStore(bytes);
        AlertPresenter::Alert shown;
        // Keeps a copy of the alert as it is shown, during launchAndFail, for the checks on its
        // text and buttons.
        alerts.whileShown = [&](const AlertPresenter::Alert &alert) { shown = alert; };

        launchAndFail();
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_TRUE(shown.message.contains(QString::fromUtf8(row.messagePart))) << shown.message.toStdString();
        // The two counts are added, so the path may stand in the message or in the information,
        // but not in both and not twice in one.
        EXPECT_EQ(shown.message.count(dataFile()) + shown.information.count(dataFile()), 1)
            << "the file is named once";
        EXPECT_FALSE(shown.message.contains(QStringLiteral("SQLite"))) << "no raw database text";
        EXPECT_FALSE(shown.information.isEmpty()) << "says what to do";
        EXPECT_EQ(shown.defaultButton, QStringLiteral("Quit"));
        EXPECT_EQ(shown.alternateButton, QStringLiteral("New Library"));
        EXPECT_EQ(shown.otherButton, QStringLiteral("Open Other Library\u2026"));
        // Quit, answered: the end comes without waiting for anything.
        EXPECT_EQ(exits, QList<int>{1});
        EXPECT_EQ(contentsOf(dataFile()), bytes) << "the file is left as it was";
        // Diagnoses again with a bare open error that carries no named problem and no database
        // code, leaving the file's contents as the one source for the cause.
        EXPECT_EQ(LibraryOpenProblem::diagnose(
                      Error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError), dataFile())
                      .cause(),
                  row.fromFileAlone)
            << "told from the file alone";
    }
}

TEST_F(LKLibraryOpenFailureTest, ANewLibraryIsMadeBesideTheBrokenOneWhichStaysAsItWas)
{
    const QByteArray bytes = BrokenStores::randomBytes();
    putStore(bytes);
    // Answers the alert with its alternate button, "New Library". It has to be set before the
    // launch, because the alert is answered while the load's failure is being handled.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    launchAndFail();
    // The first step runs what is due right after the answer, and the second covers the completion
    // delay of the new library's own load.
    advance(0);
    advance(LKAppDelegate::LoadCompletionDelay);
    ASSERT_TRUE(library());
    EXPECT_TRUE(library()->isLoaded());
    const QString beside = QDir(QFileInfo(LKAppDelegate::libraryRootPath(environment->paths())).absolutePath())
                               .filePath(QStringLiteral("Library 2.larkspan2lib"));
    EXPECT_EQ(library()->rootPath(), beside);
    EXPECT_TRUE(delegate->mainWindowController());
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_EQ(contentsOf(dataFile()), bytes);
    EXPECT_EQ(alerts.shown.size(), 1);

    // The next run opens the new library without a word.
    delegate.reset();
    // Work left by the old delegate runs before the next one is made. The alert list is then
    // cleared, so the last check counts the second run alone.
    runMainQueue();
    alerts.shown.clear();
    makeDelegate();
    start();
    EXPECT_EQ(library()->rootPath(), beside);
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(LKLibraryOpenFailureTest, OpenOtherLibraryAsksAgainWhenTheChoiceIsCancelled)
{
    putStore(BrokenStores::cutInHalf());
    const QString other = QDir(home()).filePath(QStringLiteral("Elsewhere/My Library.larkspan2lib"));
    // The chosen folder exists but is empty, so a successful load here means that a new library
    // was made inside it.
    QDir().mkpath(other);
    int asked = 0;
    // The first call returns an empty path, as a cancelled dialog would, and the second returns
    // the folder. The sequence is alert, cancel, alert, folder: two alerts and two questions.
    delegate->setLibraryFolderChooser([&]() -> QString { return ++asked == 1 ? QString() : other; });
    alerts.returnCode = AlertPresenter::OtherReturn;
    launchAndFail();
    advance(0);
    advance(LKAppDelegate::LoadCompletionDelay);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(alerts.shown.size(), 2) << "a cancelled choice asks again";
    ASSERT_TRUE(library());
    EXPECT_TRUE(library()->isLoaded());
    EXPECT_EQ(library()->rootPath(), other);
    EXPECT_EQ(defaults().stringForKey(LKAppDelegate::LibraryFolderKey), other);
}

// --- Telling the cause ----------------------------------------------------------------

TEST(LibraryOpenProblemTest, TheStoresOwnWordWinsOnTheErrorOrOneItWraps)
{
    using Cause = LibraryOpenProblem::Cause;
    const Error storeOpen(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError);
    // Stands for the library's own error around the store's. It names no problem itself, so the
    // cause has to be found in the error beneath it.
    const Error wrapper = Error::withDescription(LKLibrary::ErrorDomain, LKLibrary::StoreNotAddedError, "not added");
    struct Row
    {
        const char *problem;
        Cause cause;
    };
    const std::vector<Row> rows{
        {"damaged", Cause::Damaged},         {"notAStore", Cause::NotAStore},
        {"newerVersion", Cause::NewerVersion}, {"noPermission", Cause::NoPermission},
        {"diskFull", Cause::DiskFull},       {"cutShort", Cause::CutShort},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.problem);
        // The error and the call name different paths on purpose. Finding "/data/Data.sqlite" in
        // the result shows that the path in the error wins over the argument.
        const Error named = storeOpen.withUserInfoValue(LibraryOpenProblem::StoreFileProblemKey, row.problem)
                                .withUserInfoValue(LibraryOpenProblem::StoreFilePathKey, "/data/Data.sqlite");
        // Each named problem is tried directly and wrapped one level deep, and both forms must
        // give the same cause and path.
        for (const Error &error : {named, wrapper.withUnderlyingError(named)}) {
            const LibraryOpenProblem problem = LibraryOpenProblem::diagnose(error, "/elsewhere/Data.sqlite");
            EXPECT_EQ(problem.cause(), row.cause);
            EXPECT_EQ(problem.storePath(), QStringLiteral("/data/Data.sqlite"));
            EXPECT_TRUE(problem.alert().message.contains(QStringLiteral("/data/Data.sqlite")));
        }
    }
}

TEST(LibraryOpenProblemTest, WithoutTheStoresWordTheCodesAndTheFileTell)
{
    using Cause = LibraryOpenProblem::Cause;
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.sqlite"));
    {
        // The inner block closes the file, so the complete store is on disk before it is
        // diagnosed.
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(BrokenStores::realStore());
    }
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    auto storeError = [](qint64 code, int sqliteCode) {
        Error error(ManagedObjectContext::ErrorDomain, code);
        // A code of 0 leaves the key out altogether, which stands for an error with no word from
        // SQLite.
        return sqliteCode ? error.withUserInfoValue(QStringLiteral("NSSQLiteErrorDomain"), sqliteCode) : error;
    };
    struct Row
    {
        const char *name;
        Error error;
        QString path;
        Cause cause;
    };
    // The file is intact in all rows but the last, so a definite cause there comes from the error.
    // SQLite's 13 (full), 8 (read-only) and 11 (corrupt) each decide it, even though the file
    // itself is sound; 14 (cannot open) on a missing file decides nothing.
    const std::vector<Row> rows{
        {"an iCloud error is none of these", Error::withDescription(LKLibrary::ErrorDomain, LKLibrary::CloudDataResetError, "reset"), whole, Cause::None},
        {"incompatible version", storeError(ManagedObjectContext::PersistentStoreIncompatibleVersionError, 0), whole,
         Cause::NewerVersion},
        {"disk full", storeError(ManagedObjectContext::PersistentStoreOpenError, 13), whole, Cause::DiskFull},
        {"read-only database", storeError(ManagedObjectContext::PersistentStoreOpenError, 8), whole,
         Cause::NoPermission},
        {"corrupt, whole file", storeError(ManagedObjectContext::PersistentStoreOpenError, 11), whole, Cause::Damaged},
        {"nothing to tell", storeError(ManagedObjectContext::PersistentStoreOpenError, 0), whole, Cause::Unknown},
        {"cannot open a missing file", storeError(ManagedObjectContext::PersistentStoreOpenError, 14), missing,
         Cause::Unknown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LibraryOpenProblem::diagnose(row.error, row.path).cause(), row.cause);
    }
}

TEST(LibraryOpenProblemTest, AFolderWithoutPermissionIsToldApart)
{
    // Root can enter a folder whatever its mode, so the refusal this test depends on would not
    // occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Library.larkspan2lib"));
    QDir().mkpath(folder);
    {
        QFile file(QDir(folder).filePath(QStringLiteral("Data.sqlite")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(BrokenStores::realStore());
    }
    // Takes all access from the folder, not from the file, so the store inside can no longer be
    // reached even though its own mode is unchanged.
    QFile::setPermissions(folder, {});
    const Error error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError);
    const LibraryOpenProblem problem = LibraryOpenProblem::diagnose(error, QDir(folder).filePath("Data.sqlite"));
    // Access is given back before the checks, so the temporary folder can be removed whether they
    // pass or fail. The diagnosis is already complete and keeps its result.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(problem.cause(), LibraryOpenProblem::Cause::NoPermission);
    EXPECT_TRUE(problem.alert().information.contains(QStringLiteral("permission")));
}

} // namespace
} // namespace lk::apptest
