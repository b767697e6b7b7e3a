// Start-up, load errors, the loading panel, due-status updates, autosave,
// file opening and termination of the application delegate, on a virtual
// clock with fake alerts and a fake import controller.

#include "AppFixture.h"

#include "foundation/UndoManager.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKTag.h"
#include "study/scheduling/LKScheduleManager.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace lk::apptest {
namespace {

// LoadErrorTest compares this with the start of the first alert by startsWith, and the text is
// written out again here. A change to the delegate's wording for code 600 therefore has to be
// repeated in this constant.
const QString QuitWarning = QStringLiteral(
    "Syncing through the shared folder has been turned off on this computer. Quit now and wait a few minutes "
    "before you open Larkspan again.");
const QString UpgradeAlert =
    QStringLiteral("Syncing through the shared folder has been turned off on this computer until you install the "
                   "latest version of Larkspan.");
// Virtual seconds, chosen to fall just short of LoadingPanelDelay. The slow-load test checks at
// 1.9 that no panel exists, then advances by the rest plus 0.01. With a delay of two seconds that
// is 0.11 more, which ends at 2.01.
constexpr double LoadingPanelEarly = 1.9;
// Compared as a whole string. One test counts it once and another expects it to be absent; the
// count is what notices a changed wording, since the absence check would still pass.
const QString ImportQuestion = QStringLiteral("Would you like to import into your Larkspan 2 library?");

// --- Load errors -------------------------------------------------------------------

enum class Action
{
    None,
    Restart, // a new library is set up
    Reload,  // the same library is reset and loaded again
    Quit,
};

// One load error and what must follow from it. The fields from answer to flagAfter are checked
// straight after handleLoadError returns; alert and action are checked after the clock has moved
// on.
struct LoadErrorRow
{
    int code;
    // Passed as the second argument of handleLoadError: true for an error met at start-up, false
    // for one met while a library is already in use. For codes 601 and 605 it decides between
    // Restart and Reload.
    bool restart;
    bool answer;
    // The test sets the default to true before the error, so false here means that the handler
    // itself turned cloud storage off.
    bool cloudDefaultAfter;
    // The value right after the call. For Restart and Reload it does not last: the local load that
    // follows clears the flag again, which the test checks separately.
    bool flagAfter;
    QString alert; // the first alert's message ("load error N": the error itself)
    Action action;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of LoadErrorRow. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const LoadErrorRow &row, std::ostream *out)
{
    *out << "code " << row.code << (row.restart ? " at start-up" : " while running");
}

class LoadErrorTest : public AppFixture, public ::testing::WithParamInterface<LoadErrorRow>
{
};

// Runs one row in three stages: put the cloud default in place without triggering a switch, hand
// the error to the delegate and check what changes at once, then let time pass so that the alert
// and the follow-up action can run. The hook on the alert watches for an action that comes too
// early.
TEST_P(LoadErrorTest, ReactsByCodeAndActsOnlyOnceTheAlertIsClosed)
{
    const LoadErrorRow &row = GetParam();
    start();
    // Written while the library does not count as loaded, so that the
    // storage switch leaves it alone: only the error's reaction acts here.
    library()->setMigrating(true);
    defaults().setBool(true, LKAppDelegate::StoreDataInCloudKey);
    library()->setMigrating(false);
    // A QPointer becomes null when its object is destroyed. That tells a Restart, which replaces
    // the library object, from a Reload, which keeps it.
    QPointer<LKLibrary> before(library());
    // Created after start(), so the load done there is not counted. The single DidFinishLoading
    // expected for a Reload is thus the reload's own.
    NotificationLog log(environment->notificationCenter(),
                        {LKLibrary::WillResetNotification, LKLibrary::DidFinishLoadingNotification});
    bool actedDuringAlert = false;
    alerts.whileShown = [&](const AlertPresenter::Alert &) {
        // Time passes while the person reads.
        environment->virtualClock()->advance(5);
        // Either sign means that the action overtook the alert: the old library object is gone, or
        // its reset has been announced.
        if (!before || log.count(LKLibrary::WillResetNotification) > 0)
            actedDuringAlert = true;
    };

    // The return value, the default and the flag are read before the clock moves again, so the
    // handler has to settle them synchronously and may not leave them to the delayed action.
    EXPECT_EQ(delegate->handleLoadError(loadError(row.code), row.restart), row.answer);
    EXPECT_EQ(defaults().boolForKey(LKAppDelegate::StoreDataInCloudKey), row.cloudDefaultAfter);
    EXPECT_EQ(delegate->dataInconsistencyCausedCloudSyncToBeDisabled(), row.flagAfter);

    // The zero step runs what is already due, and the second step covers the wait between a
    // finished load and the main window, which the Restart case looks for.
    advance(0);
    advance(LKAppDelegate::LoadCompletionDelay);
    // The hook captures local variables by reference while alerts outlives this function body, so
    // it is removed before those variables go out of scope.
    alerts.whileShown = nullptr;
    // Stops the test here if no alert came, because first() must not be called on an empty list.
    ASSERT_FALSE(alerts.shown.isEmpty());
    EXPECT_TRUE(alerts.shown.first().startsWith(row.alert)) << alerts.shown.first().toStdString();
    EXPECT_FALSE(actedDuringAlert) << "the restart or reload waits for the alert to close";

    switch (row.action) {
    case Action::None:
        EXPECT_TRUE(before);
        EXPECT_EQ(log.count(LKLibrary::WillResetNotification), 0);
        EXPECT_TRUE(exits.isEmpty());
        break;
    case Action::Restart:
        EXPECT_FALSE(before) << "a new library replaced the old one";
        ASSERT_TRUE(library());
        EXPECT_TRUE(library()->isLoaded());
        EXPECT_FALSE(library()->usingCloudStorage());
        EXPECT_TRUE(exits.isEmpty());
        EXPECT_FALSE(delegate->dataInconsistencyCausedCloudSyncToBeDisabled()) << "cleared by the local load";
        ASSERT_TRUE(delegate->mainWindowController());
        EXPECT_EQ(delegate->mainWindowController()->library(), library());
        break;
    case Action::Reload:
        // The same object is still in place, unlike after a Restart. It has to announce at least
        // one reset, but must finish loading exactly once.
        EXPECT_EQ(library(), before.data());
        EXPECT_GE(log.count(LKLibrary::WillResetNotification), 1);
        EXPECT_EQ(log.count(LKLibrary::DidFinishLoadingNotification), 1);
        EXPECT_TRUE(library()->isLoaded());
        EXPECT_TRUE(exits.isEmpty());
        EXPECT_FALSE(delegate->dataInconsistencyCausedCloudSyncToBeDisabled()) << "cleared by the local load";
        break;
    case Action::Quit:
        EXPECT_EQ(exits.size(), 1);
        break;
    }
}

// Codes 601 and 605 differ in the alert and share the action. Codes 606 and 607 turn cloud storage
// off and set the flag, yet answer false and leave the running library alone. Codes 603 and 42
// change neither the default nor the flag. For 603 just the opening words are compared, since the
// alert goes on after the quotation mark.
INSTANTIATE_TEST_SUITE_P(
    Codes, LoadErrorTest,
    ::testing::Values(
        LoadErrorRow{600, true, true, false, true, QuitWarning, Action::Quit},
        LoadErrorRow{600, false, true, false, true, QuitWarning, Action::Quit},
        LoadErrorRow{601, true, true, false, true, UpgradeAlert, Action::Restart},
        LoadErrorRow{601, false, true, false, true, UpgradeAlert, Action::Reload},
        // The store could not be added: the alert that names the cause.
        LoadErrorRow{603, true, false, true, false, QStringLiteral("The library \u201c"), Action::None},
        LoadErrorRow{603, false, false, true, false, QStringLiteral("The library \u201c"), Action::None},
        LoadErrorRow{605, true, true, false, true, QStringLiteral("load error 605"), Action::Restart},
        LoadErrorRow{605, false, true, false, true, QStringLiteral("load error 605"), Action::Reload},
        LoadErrorRow{606, true, false, false, true, QStringLiteral("load error 606"), Action::None},
        LoadErrorRow{607, false, false, false, true, QStringLiteral("load error 607"), Action::None},
        LoadErrorRow{42, true, false, true, false, QStringLiteral("load error 42"), Action::None}),
    [](const ::testing::TestParamInfo<LoadErrorRow> &info) {
        // Gives names such as Code601Restart and Code601Running. GoogleTest needs them unique
        // within the suite, so a pair of code and restart may appear in one row only.
        return "Code" + std::to_string(info.param.code) + (info.param.restart ? "Restart" : "Running");
    });

class LKAppDelegateTest : public AppFixture
{
};

TEST_F(LKAppDelegateTest, LocalStartOpensTheWindowASecondAfterTheLoadWithTimersInPlace)
{
    launch();
    ASSERT_TRUE(library());
    EXPECT_TRUE(library()->isLoaded());
    EXPECT_EQ(library()->rootPath(), LKAppDelegate::libraryRootPath(environment->paths()));
    EXPECT_EQ(library()->backupDirectory(),
              QDir(environment->paths().documentsDirectory()).filePath(QStringLiteral("Larkspan Backups")));
    // The load has already finished inside launch(), but the window waits for LoadCompletionDelay,
    // which has not passed on the virtual clock.
    EXPECT_FALSE(delegate->mainWindowController());
    EXPECT_FALSE(delegate->loadingLibraryPanel()) << "no panel for a local load";

    int dueUpdates = 0;
    // Registered before the clock moves, so that the notification of an update that finishes very
    // quickly is still counted. The callback writes to a local variable, which is why the token is
    // removed further down, before the function ends.
    const ObserverToken token = environment->notificationCenter().addObserver(
        LKScheduleManager::DueNotesDidUpdateNotification, nullptr, [&](const Notification &) { ++dueUpdates; });
    advance(LKAppDelegate::LoadCompletionDelay);
    ASSERT_TRUE(delegate->mainWindowController());
    EXPECT_TRUE(delegate->mainWindowController()->window()->isVisible());
    // On an empty library the worker may already be done by now.
    EXPECT_TRUE(delegate->scheduleManager()->isUpdatingDueStatusInBackground() || dueUpdates > 0)
        << "the daily update started at once, in the background";
    // The background work does not depend on the virtual clock, so advancing that would not finish
    // it. Real events are pumped until the manager reports that it is done, with 10000 as the
    // limit, and the main queue is then run for what the worker left there.
    pumpEventsUntil([&] { return !delegate->scheduleManager()->isUpdatingDueStatusInBackground(); }, 10000);
    runMainQueue();
    EXPECT_GE(dueUpdates, 1) << "the daily update ends with its notification";
    environment->notificationCenter().removeObserver(token);

    // Once per run: a second call adds no timers or observers.
    const int pending = environment->scheduler().pendingCount();
    delegate->completeLibrarySetup();
    EXPECT_EQ(environment->scheduler().pendingCount(), pending);
}

TEST_F(LKAppDelegateTest, PrimaryContextAndModelAreTheLibrarysWhileItLives)
{
    launch();
    ASSERT_TRUE(library());
    EXPECT_EQ(LKAppDelegate::instance(), delegate.get());
    EXPECT_EQ(LKAppDelegate::primaryContext(), library()->managedObjectContext());
    EXPECT_EQ(LKAppDelegate::primaryModel(), library()->managedObjectModel());
    ASSERT_TRUE(LKAppDelegate::primaryModel());
    EXPECT_TRUE(LKAppDelegate::primaryModel()->entityNamed(LKNote::EntityName));
}

// Follows a cloud start with an outdated model through the fallback to local storage and on to
// Quit. The last part matters because a flag left set would make termination answer without
// preparing the library, as the "inconsistent data" row of the termination test shows.
TEST_F(LKAppDelegateTest, ModelVersionErrorAtStartSetsUpLocallyAndQuitThenSaves)
{
    useCloud();
    modelVersionIsCurrent = false;
    launch();
    advance(LKAppDelegate::LoadCompletionDelay); // the error is handled
    advance(0);                                  // the alert, then the local set-up
    // The replacement library has its own load, so the completion delay has to pass a second time
    // before the set-up counts as complete.
    advance(LKAppDelegate::LoadCompletionDelay);
    EXPECT_EQ(alerts.shown, QStringList{UpgradeAlert});
    ASSERT_TRUE(delegate->librarySetupCompleted());
    EXPECT_FALSE(library()->usingCloudStorage());
    EXPECT_FALSE(defaults().boolForKey(LKAppDelegate::StoreDataInCloudKey));
    EXPECT_FALSE(delegate->dataInconsistencyCausedCloudSyncToBeDisabled())
        << "the local set-up clears the flag, or Quit would skip the save";

    NotificationLog log(environment->notificationCenter(), {LKLibrary::WillPrepareForTerminationNotification});
    delegate->terminate();
    EXPECT_EQ(log.count(LKLibrary::WillPrepareForTerminationNotification), 1);
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(LKAppDelegateTest, PreviousLibraryIsTheFirstOfTwoPlaces)
{
    const Paths &paths = environment->paths();
    const QString first = QDir(paths.applicationSupportDirectory()).filePath(QStringLiteral("Larkspan/Library.larkspanlib"));
    const QString second =
        QDir(paths.applicationSupportDirectory()).filePath(QStringLiteral("Larkspan Vimble/Library.larkspanlib"));
    struct Row
    {
        bool makeFirst;
        bool makeSecond;
        QString expected;
    };
    for (const Row &row : {Row{false, false, QString()}, Row{false, true, second}, Row{true, false, first},
                           Row{true, true, first}}) {
        SCOPED_TRACE(QStringLiteral("first %1, second %2").arg(row.makeFirst).arg(row.makeSecond).toStdString());
        // Both places are emptied for each row. Otherwise the folder made for the second row would
        // still exist in the third, and its result would no longer rest on the first place alone.
        QDir(first).removeRecursively();
        QDir(second).removeRecursively();
        if (row.makeFirst)
            QDir().mkpath(first);
        if (row.makeSecond)
            QDir().mkpath(second);
        // When neither folder exists the expected value is a null QString. Qt treats null and
        // empty strings as equal, so an empty path passes as well.
        EXPECT_EQ(LKAppDelegate::previousLibraryPath(paths), row.expected);
    }
}

struct DueNotesRow
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ between rows.
    const char *name;
    bool cloudLibrary;
    QStringList files; // in UnappliedSyncChanges; null list: no folder
    // Decides by itself whether the folder is created: CloudEmptyFolder and CloudNoFolder have the
    // same empty list and differ only here. It must be true when files has entries, because
    // opening a QFile does not create missing folders.
    bool folder;
    // Whether updateDueNotes() is expected to start a background update.
    bool updates;
};

void PrintTo(const DueNotesRow &row, std::ostream *out)
{
    *out << row.name;
}

class DueNotesTest : public AppFixture, public ::testing::WithParamInterface<DueNotesRow>
{
};

// Uses launch() without advancing the clock. The delayed set-up, which starts the daily update by
// itself, has not run yet, so an update seen at the end comes from the explicit call.
TEST_P(DueNotesTest, PendingChangeSetsHoldTheCloudUpdateBack)
{
    const DueNotesRow &row = GetParam();
    if (row.cloudLibrary)
        useCloud();
    launch();
    ASSERT_TRUE(library()->isLoaded());
    ASSERT_EQ(library()->usingCloudStorage(), row.cloudLibrary);
    const QString folder = LKAppDelegate::unappliedSyncChangesDirectory(environment->paths());
    EXPECT_TRUE(folder.endsWith(QStringLiteral(".local/share/Larkspan/Documents/Larkspan/UnappliedSyncChanges")));
    if (row.folder)
        QDir().mkpath(folder);
    // The files stay empty, so the rows differ by file name and not by content.
    for (const QString &name : row.files) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    LKScheduleManager *manager = delegate->scheduleManager();
    ASSERT_TRUE(manager);
    ASSERT_FALSE(manager->isUpdatingDueStatusInBackground());
    delegate->updateDueNotes();
    // Read directly after the call, before the clock or the main queue moves on, to see whether
    // this call started the work.
    EXPECT_EQ(manager->isUpdatingDueStatusInBackground(), row.updates);
}

// A file ending in .syncchg holds the update back for a cloud library, while the same file has no
// effect on a local one. The name "syncchg" without a dot checks that the suffix is matched and
// not just the letters.
INSTANTIATE_TEST_SUITE_P(
    Folders, DueNotesTest,
    ::testing::Values(DueNotesRow{"CloudWithChangeSet", true, {QStringLiteral("a.syncchg")}, true, false},
                      DueNotesRow{"CloudWithOtherFiles", true, {QStringLiteral("a.txt"), QStringLiteral("syncchg")}, true, true},
                      DueNotesRow{"CloudEmptyFolder", true, {}, true, true},
                      DueNotesRow{"CloudNoFolder", true, {}, false, true},
                      DueNotesRow{"LocalWithChangeSet", false, {QStringLiteral("a.syncchg")}, true, true}),
    [](const ::testing::TestParamInfo<DueNotesRow> &info) { return std::string(info.param.name); });

TEST_F(LKAppDelegateTest, SlowCloudLoadShowsThePanelAfterTwoSecondsAndHidesItASecondAfterTheLoad)
{
    // An ordinary top-level window that the delegate knows nothing about in advance. It shows that
    // the panel hides windows other than the main one and brings them back.
    QWidget other;
    other.show();
    useCloud();
    // Has to be set before launch(). It keeps the cloud registration unanswered, and so the load
    // unfinished, until heldAnswer() is called below.
    holdRegistration = true;
    launch();
    ASSERT_TRUE(cloudMode);
    advance(LoadingPanelEarly);
    EXPECT_FALSE(delegate->loadingLibraryPanel());
    EXPECT_TRUE(other.isVisible());

    advance(LKAppDelegate::LoadingPanelDelay - LoadingPanelEarly + 0.01);
    ASSERT_TRUE(delegate->loadingLibraryPanel());
    EXPECT_TRUE(delegate->loadingLibraryPanel()->isVisible());
    EXPECT_FALSE(other.isVisible()) << "open windows are hidden behind the panel";

    // The answer is delivered and the main queue run without moving the clock, so the load ends at
    // this instant and the hide delay is measured from here.
    cloudMode->heldAnswer(true, true);
    runMainQueue();
    EXPECT_TRUE(library()->isLoaded());
    // The two steps end 0.1 before and 0.1 after the hide delay. With a delay of one second, the
    // panel is still there at 0.9 and gone at 1.1.
    advance(LKAppDelegate::LoadingPanelHideDelay - 0.1);
    EXPECT_TRUE(delegate->loadingLibraryPanel());
    advance(0.2);
    EXPECT_FALSE(delegate->loadingLibraryPanel());
    EXPECT_TRUE(other.isVisible()) << "and come back with it";
    EXPECT_TRUE(delegate->librarySetupCompleted());
    EXPECT_TRUE(delegate->mainWindowController()->window()->isVisible());
}

TEST_F(LKAppDelegateTest, QuickCloudLoadShowsNoPanel)
{
    useCloud();
    launch();
    // Goes a full second past the moment at which a slow load would bring up the panel, so a panel
    // timer left running after the quick load would be noticed.
    advance(LKAppDelegate::LoadingPanelDelay + 1);
    EXPECT_FALSE(delegate->loadingLibraryPanel());
    EXPECT_TRUE(library()->usingCloudStorage());
    EXPECT_TRUE(delegate->librarySetupCompleted());
}

// Goes through the states in which Quit can arrive. Only the loaded library is told to prepare for
// termination and gives the answer Later; in the other rows the answer is Now, with no preparation
// and no exit recorded by the fixture.
TEST_F(LKAppDelegateTest, TerminationAnswersNowOrLaterAndEndsOnce)
{
    struct Row
    {
        const char *name;
        bool setUp;
        // Brings the delegate into the row's state just before the question. A nullptr makes an
        // empty std::function, which must be tested before the call because calling it would
        // throw.
        std::function<void(LKAppDelegate &)> prepare;
        bool later;
        // The default is set to true before each question. It ends as false for inconsistent data
        // and during a migration, but stays true while loading.
        bool cloudDefaultAfter;
    };
    const std::vector<Row> rows{
        {"no library", false, nullptr, false, true},
        {"inconsistent data", true, [](LKAppDelegate &d) { d.cloudModelVersionBecameInconsistent(); }, false,
         false},
        {"migrating", true, [](LKAppDelegate &d) { d.library()->setMigrating(true); }, false, false},
        {"loading", true, [](LKAppDelegate &d) { d.library()->setLoading(true); }, false, true},
        {"loaded", true, nullptr, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Gives each row a fresh fixture. GoogleTest has already called SetUp() before the first
        // row and calls TearDown() after the last, so this order keeps the calls paired.
        TearDown();
        SetUp();
        if (row.setUp)
            start();
        defaults().setBool(true, LKAppDelegate::StoreDataInCloudKey);
        if (row.prepare)
            row.prepare(*delegate);
        NotificationLog log(environment->notificationCenter(), {LKLibrary::WillPrepareForTerminationNotification});
        const LKAppDelegate::TerminateReply reply = delegate->applicationShouldTerminate();
        EXPECT_EQ(reply == LKAppDelegate::TerminateReply::Later, row.later);
        EXPECT_EQ(defaults().boolForKey(LKAppDelegate::StoreDataInCloudKey), row.cloudDefaultAfter);
        EXPECT_EQ(log.count(LKLibrary::WillPrepareForTerminationNotification), row.later ? 1 : 0);
        // A local library answers inside the question.
        EXPECT_EQ(exits.size(), row.later ? 1 : 0);
        // The "no library" row has nothing to put back. For the others, the flags set by prepare
        // are cleared before the fixture is taken down.
        if (library()) {
            library()->setMigrating(false);
            library()->setLoading(false);
        }
    }
}

TEST_F(LKAppDelegateTest, CloudTerminationRepliesOnceWhicheverComesFirst)
{
    useCloud();
    start();
    ASSERT_TRUE(library()->usingCloudStorage());
    // Created here so that its absence at the end proves that termination removed it.
    QDir().mkpath(LKAppDelegate::copiedMediaDirectory(environment->paths()));
    NotificationLog log(environment->notificationCenter(), {LKLibrary::WillPrepareForTerminationNotification});

    delegate->terminate();
    EXPECT_TRUE(delegate->terminationPending());
    delegate->terminate(); // a second Quit
    EXPECT_EQ(log.count(LKLibrary::WillPrepareForTerminationNotification), 1) << "the second Quit starts nothing";
    // Nothing reports the end of synchronization during these steps, so the time limit alone has
    // to bring the reply. It is missing one second before the limit and present one second after
    // it.
    advance(LKLibrary::TerminationTimeLimit - 1);
    EXPECT_TRUE(exits.isEmpty()) << "the loop keeps running meanwhile";
    advance(2);
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_FALSE(QFileInfo::exists(LKAppDelegate::copiedMediaDirectory(environment->paths())));
    // The end of synchronization now arrives late, followed by a third Quit. Neither may add to
    // the one exit already recorded.
    library()->synchronizationDidEnd();
    delegate->terminate();
    EXPECT_EQ(exits.size(), 1);
}

// Closing the window has to reach the library's preparation just as Quit does. The library is
// local, so the exit is recorded without advancing the clock.
TEST_F(LKAppDelegateTest, ClosingTheMainWindowGoesThroughTermination)
{
    start();
    NotificationLog log(environment->notificationCenter(), {LKLibrary::WillPrepareForTerminationNotification});
    delegate->mainWindowController()->window()->close();
    EXPECT_EQ(log.count(LKLibrary::WillPrepareForTerminationNotification), 1);
    EXPECT_EQ(exits.size(), 1);
}

TEST_F(LKAppDelegateTest, ResigningActiveEndsTheUndoHistoryAndSavesUnlessAScreenGrabRuns)
{
    start();
    UndoManager *undo = context()->undoManager();
    ASSERT_TRUE(undo);
    // Pending changes are processed at once so that the insertion has reached the undo history by
    // the time canUndo() is asked.
    auto addTag = [this](const QString &label) {
        auto *tag = context()->insert<LKTag>(LKTag::EntityName);
        tag->setLabel(label);
        context()->processPendingChanges();
    };

    environment->notificationCenter().post(LKAppDelegate::ScreenGrabDidBeginNotification);
    addTag(QStringLiteral("during grab"));
    delegate->applicationDidResignActive();
    EXPECT_TRUE(context()->hasChanges());
    EXPECT_TRUE(undo->canUndo());

    environment->notificationCenter().post(LKAppDelegate::ScreenGrabDidEndNotification);
    // The tag from the grab is still unsaved, so the save that follows has to take both tags. That
    // is why both are looked up at the end.
    addTag(QStringLiteral("after grab"));
    delegate->applicationDidResignActive();
    EXPECT_FALSE(context()->hasChanges());
    // What the save itself stamps may be undoable; the edits before it are not.
    while (undo->canUndo())
        undo->undo();
    context()->processPendingChanges();
    EXPECT_TRUE(LKTag::tagWithLabel(QStringLiteral("after grab"), context()));
    EXPECT_TRUE(LKTag::tagWithLabel(QStringLiteral("during grab"), context()));
}

TEST_F(LKAppDelegateTest, AutosaveEveryMinute)
{
    start();
    // A screen grab holds back the save that follows an edit; the minute's
    // autosave after the grab takes it.
    environment->notificationCenter().post(LKAppDelegate::ScreenGrabDidBeginNotification);
    auto *tag = context()->insert<LKTag>(LKTag::EntityName);
    tag->setLabel(QStringLiteral("edit"));
    // The grab lasts until two seconds before the minute is up and the next step goes one second
    // past it, so the autosave falls after the grab has ended.
    advance(LKAppDelegate::AutoSaveInterval - 2);
    EXPECT_TRUE(context()->hasChanges());
    environment->notificationCenter().post(LKAppDelegate::ScreenGrabDidEndNotification);
    advance(3);
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(LKAppDelegateTest, ReloadSavesEditsFirst)
{
    start();
    auto *tag = context()->insert<LKTag>(LKTag::EntityName);
    tag->setLabel(QStringLiteral("unsaved before the reload"));
    delegate->reloadLibrary();
    // The reload does not have to be finished when reloadLibrary() returns; this runs what is due
    // without letting time pass.
    advance(0);
    ASSERT_TRUE(library()->isLoaded());
    // The lookup uses the context after the reload. The tag can be found there only if it was
    // saved before the library was reset.
    EXPECT_EQ(LKTag::tagWithLabel(QStringLiteral("unsaved before the reload"), context()) != nullptr, true);
}

// Files opened during a load are kept until the set-up is complete. A later request replaces the
// earlier one, so the question is asked once and only b is imported.
TEST_F(LKAppDelegateTest, TwoOpenRequestsWhileLoadingImportOnlyTheLatestOnce)
{
    useCloud();
    holdRegistration = true;
    launch();
    const QString a = QDir(home()).filePath(QStringLiteral("a.larkspan"));
    const QString b = QDir(home()).filePath(QStringLiteral("b.larkspan"));
    delegate->openFiles({a});
    delegate->openFiles({b});
    EXPECT_TRUE(importer.requests.isEmpty());
    EXPECT_EQ(delegate->filesForImport(), QStringList{b});
    delegate->applicationShouldHandleReopen(false); // does nothing while loading

    cloudMode->heldAnswer(true, true);
    advance(LKAppDelegate::LoadCompletionDelay);
    ASSERT_TRUE(delegate->librarySetupCompleted());
    EXPECT_EQ(alerts.shown.count(ImportQuestion), 1);
    ASSERT_EQ(importer.requests, QList<QStringList>{QStringList{b}});
    EXPECT_EQ(importer.hostWindow, delegate->mainWindowController()->window());
    importer.finish(true);
    EXPECT_EQ(replies.last(), LKAppDelegate::OpenReply::Success);
    // Another autosave interval passes to show that the delegate's recurring work does not start
    // the finished import again.
    advance(LKAppDelegate::AutoSaveInterval);
    EXPECT_EQ(importer.requests.size(), 1);
    EXPECT_TRUE(delegate->filesForImport().isEmpty());
}

TEST_F(LKAppDelegateTest, CancelledOrFailedImportsAreAnsweredSo)
{
    start();
    const QString file = QDir(home()).filePath(QStringLiteral("c.larkspan"));
    // AlternateReturn stands for declining the question. The importer must not be called, and the
    // request is still answered, with Cancel.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    delegate->openFiles({file});
    EXPECT_TRUE(importer.requests.isEmpty());
    EXPECT_EQ(replies, QList<LKAppDelegate::OpenReply>{LKAppDelegate::OpenReply::Cancel});

    alerts.returnCode = AlertPresenter::DefaultReturn;
    delegate->openFiles({file});
    // This time the question is accepted and the import itself fails. The error has to be shown
    // and also answered as Failure, which keeps it apart from a refusal.
    importer.finish(false, Error::withDescription(LKLibrary::ErrorDomain, 400, QStringLiteral("bad file")));
    EXPECT_EQ(alerts.errorCodes, QList<int>{400});
    EXPECT_EQ(replies.last(), LKAppDelegate::OpenReply::Failure);
}

TEST_F(LKAppDelegateTest, FirstStartImportsThePreviousLibraryAndOpenedFilesWaitForIt)
{
    const QString previous = QDir(LKAppDelegate::applicationSupportDirectory(environment->paths()))
                                 .filePath(QStringLiteral("Library.larkspanlib"));
    QDir().mkpath(previous);
    start();
    ASSERT_EQ(importer.requests, QList<QStringList>{QStringList{previous}});
    EXPECT_TRUE(importer.migrating);
    EXPECT_EQ(importer.label, QStringLiteral("Updating Library..."));
    EXPECT_FALSE(delegate->mainWindowController()) << "the window waits for the import";
    // The context has no undo manager while the old library is brought in, so the import cannot be
    // undone. The library's own is attached again once the import finishes.
    EXPECT_EQ(context()->undoManager(), nullptr);

    const QString opened = QDir(home()).filePath(QStringLiteral("d.larkspan"));
    delegate->openFiles({opened});
    EXPECT_EQ(importer.requests.size(), 1) << "no second import while the first runs";
    EXPECT_FALSE(alerts.shown.contains(ImportQuestion));

    // Finishing the migration sets off what was held back: the undo manager returns, the window
    // opens, and the waiting file becomes the second import request.
    importer.finish(true);
    EXPECT_EQ(context()->undoManager(), library()->undoManager());
    ASSERT_TRUE(delegate->mainWindowController());
    ASSERT_EQ(importer.requests.size(), 2);
    EXPECT_EQ(importer.requests.last(), QStringList{opened});
}

// Plays three runs over the same folders: one stopped halfway, one that completes, and one that
// must find nothing left to do. The marker file carries the state between them. It exists while a
// migration is unfinished and is removed at the end.
TEST_F(LKAppDelegateTest, AnInterruptedMigrationRunsAgainAndAFinishedOneNever)
{
    const QString previous = QDir(LKAppDelegate::applicationSupportDirectory(environment->paths()))
                                 .filePath(QStringLiteral("Library.larkspanlib"));
    QDir().mkpath(previous);
    start();
    ASSERT_EQ(importer.requests.size(), 1);
    const QString marker = LKAppDelegate::migrationMarkerPath(*library());
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Part of the old library has reached the main context when the
    // program is stopped: nothing of it may be saved, not by autosave nor
    // on the way out.
    noteWithFacets(1, QStringLiteral("half migrated"));
    // Goes past a full interval so that autosave has had its chance to write the half-migrated
    // note. The answer Now in the next step shows that termination does not wait for a save
    // either.
    advance(LKAppDelegate::AutoSaveInterval + 1);
    EXPECT_EQ(delegate->applicationShouldTerminate(), LKAppDelegate::TerminateReply::Now);
    delegate.reset();
    // Clears what the fake importer still holds from the first run, whose delegate has just been
    // destroyed, before a new delegate uses the same fake.
    importer.pending = {};
    runMainQueue();

    makeDelegate();
    start();
    ASSERT_EQ(importer.requests.size(), 2) << "the library is no longer new, yet the migration runs again";
    EXPECT_EQ(importer.requests.last(), QStringList{previous});
    EXPECT_EQ(countOf(LKNote::EntityName), 0) << "nothing of the interrupted run was saved";
    // Added before finish(), so this note belongs to the migration. The third run counts it from
    // the stored library, which shows that completion saved it.
    noteWithFacets(1, QStringLiteral("migrated"));
    importer.finish(true);
    EXPECT_FALSE(QFileInfo::exists(marker));

    delegate.reset();
    runMainQueue();
    makeDelegate();
    start();
    EXPECT_EQ(importer.requests.size(), 2) << "a finished migration never runs again";
    EXPECT_EQ(countOf(LKNote::EntityName), 1) << "the migrated notes were saved before the mark went";
}

// A failure counts as an end as well: the marker goes, so the next start does not try again. The
// fake importer outlives both delegates, and its count staying at 1 proves it.
TEST_F(LKAppDelegateTest, AFailedMigrationIsShownOnceAndNotRepeated)
{
    const QString previous = QDir(LKAppDelegate::applicationSupportDirectory(environment->paths()))
                                 .filePath(QStringLiteral("Library.larkspanlib"));
    QDir().mkpath(previous);
    start();
    ASSERT_EQ(importer.requests.size(), 1);
    importer.finish(false, Error::withDescription(LKLibrary::ErrorDomain, 100, QStringLiteral("Could not import")));
    EXPECT_EQ(alerts.errorCodes, QList<int>{100});
    EXPECT_FALSE(QFileInfo::exists(LKAppDelegate::migrationMarkerPath(*library())));
    delegate.reset();
    runMainQueue();
    makeDelegate();
    start();
    EXPECT_EQ(importer.requests.size(), 1);
}

TEST_F(LKAppDelegateTest, AFileWhereTheLibraryFolderGoesIsNamedAndTheProgramQuits)
{
    const QString blocker = LKAppDelegate::applicationSupportDirectory(environment->paths());
    // Creates only the parent folder, so that the library folder's own path is free to be taken by
    // a file.
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    {
        // The inner scope closes the file before launch(), so it is completely written when the
        // delegate tries to use the path as a folder.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    launch();
    EXPECT_FALSE(library());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.first().contains(LKAppDelegate::libraryRootPath(environment->paths())));
    // The exit code is 1 here, whereas the ordinary terminations above end with 0.
    EXPECT_EQ(exits, QList<int>{1});
}

} // namespace
} // namespace lk::apptest
