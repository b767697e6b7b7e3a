#pragma once

#include "support/library/LibraryFixture.h"

#include "app/LKAppDelegate.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "importexport/LKImportRunner.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "study/scheduling/LKScheduleManager.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lk::apptest {

using librarytest::FakeCloudMode;
using librarytest::NotificationLog;
using test::FakeAlerts;

// An import controller that keeps each request until the test answers it.
class FakeImporter : public LKImportRunner
{
public:
    void setLibrary(LKLibrary *library) override { this->library = library; }
    void setHostWindow(QWidget *window) override { hostWindow = window; }
    void setLabelString(const QString &label) override { this->label = label; }
    void setMigratingLibrary(bool migrating) override { this->migrating = migrating; }
    void importFiles(const QStringList &paths, Completion completion) override
    {
        requests.append(paths);
        pending = std::move(completion);
    }
    // Answers the request in flight.
    void finish(bool success, const Error &error = {})
    {
        Completion completion = std::exchange(pending, {});
        ASSERT_TRUE(completion) << "no import in flight";
        completion(success, error);
    }

    LKLibrary *library = nullptr;
    QWidget *hostWindow = nullptr;
    QString label;
    bool migrating = false;
    QList<QStringList> requests;
    Completion pending;
};

// The environment of the real program started by a test: its own home and
// runtime folder, nothing of the user's folders.
inline QProcessEnvironment programEnvironment(const QString &home, const QString &runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The notes the next start on the home finds in its library; -1 when it
// does not load.
inline qint64 notesInNextRun(const QString &home)
{
    auto environment =
        std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(home));
    auto library =
        LKLibrary::withRootPath(LKAppDelegate::libraryRootPath(environment->paths()), *environment);
    if (!library)
        return -1;
    bool loaded = false;
    library->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) { loaded = success; });
    environment->mainExecutor().runPending();
    const qint64 count =
        loaded ? library->managedObjectContext()->countForFetchRequest(FetchRequest(LKNote::EntityName)) : -1;
    library.reset();
    environment->mainExecutor().runPending();
    return count;
}

// The application delegate on a home of its own, on a virtual clock,
// launched and through its set-up: what a child process of a test runs.
struct DelegateOnHome
{
    std::unique_ptr<Environment> environment;
    std::unique_ptr<FakeAlerts> alerts;
    FakeImporter importer;
    std::unique_ptr<LKAppDelegate> delegate;

    explicit DelegateOnHome(const QString &home)
        : environment(
              std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(home))),
          alerts(std::make_unique<FakeAlerts>(environment->scheduler())),
          delegate(std::make_unique<LKAppDelegate>(*environment, *alerts, importer))
    {
        delegate->setExitHandler([](int) {});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        environment->virtualClock()->advance(LKAppDelegate::LoadCompletionDelay + 0.5);
        environment->mainExecutor().runPending();
    }
    ~DelegateOnHome()
    {
        delegate.reset();
        environment->mainExecutor().runPending();
    }
    bool loaded() const { return delegate->library() && delegate->library()->isLoaded(); }
};

// The application delegate in the library fixture's environment, not yet
// launched; its library is the one the fixture's helpers (context(),
// insert(), countOf() ...) work on. Its alerts hold the modal depth while
// they are up, as the real presenter's do.
class AppFixture : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        alerts.holdModalDepthOn(environment->scheduler());
        makeDelegate();
    }
    void TearDown() override
    {
        delegate.reset();
        LibraryFixture::TearDown();
    }
    void makeDelegate()
    {
        delegate = std::make_unique<LKAppDelegate>(*environment, alerts, importer);
        delegate->setExitHandler([this](int status) { exits.append(status); });
        delegate->setLibraryConfigurator([this](LKLibrary &library) {
            if (!cloud)
                return;
            auto mode = std::make_unique<FakeCloudMode>();
            cloudMode = mode.get();
            cloudMode->holdRegistrationAnswer = holdRegistration;
            cloudMode->modelVersionIsCurrent = modelVersionIsCurrent;
            cloudMode->registered = registered;
            library.setCloudMode(std::move(mode));
        });
        QObject::connect(delegate.get(), &LKAppDelegate::openFilesReplied,
                         [this](LKAppDelegate::OpenReply reply) { replies.append(reply); });
    }
    // A cloud container and "LKStoreDataInCloud" on, so that set-up loads
    // in cloud mode through a fake.
    void useCloud()
    {
        cloud = true;
        const QString container = QDir(home()).filePath(QStringLiteral("SharedLibrary"));
        QDir().mkpath(QDir(container).filePath(LKLibrary::CloudStoreFolderName));
        defaults().setObject(container, LKLibrary::CloudContainerFolderKey);
        defaults().setBool(true, LKAppDelegate::StoreDataInCloudKey);
    }
    // Launches and lets the first pass start the set-up.
    void launch()
    {
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        advance(0);
    }
    // Launches and runs until the set-up has completed (local load).
    void start()
    {
        launch();
        advance(LKAppDelegate::LoadCompletionDelay);
        ASSERT_TRUE(delegate->librarySetupCompleted());
        waitForDailyUpdate();
    }
    // The daily update started by the set-up runs on a worker, and the
    // save that follows its end would take a test's edits with it: tests
    // start after both.
    void waitForDailyUpdate()
    {
        LKScheduleManager *manager = delegate->scheduleManager();
        if (manager)
            pumpEventsUntil([manager] { return !manager->isUpdatingDueStatusInBackground(); }, 10000);
        // What its notification schedules (the source list saves and
        // refreshes) runs on the next pass.
        advance(0);
    }
    QString home() const { return environment->paths().homeDirectory(); }
    UserDefaults &defaults() const { return environment->userDefaults(); }
    LKLibrary *library() const { return delegate->library(); }
    LKManagedObjectContext *context() const override { return library()->managedObjectContext(); }
    static Error loadError(int code)
    {
        return Error::withDescription(LKLibrary::ErrorDomain, code,
                                      QStringLiteral("load error %1").arg(code));
    }

    FakeImporter importer;
    std::unique_ptr<LKAppDelegate> delegate;
    QList<int> exits;
    QList<LKAppDelegate::OpenReply> replies;
    bool cloud = false;
    bool holdRegistration = false;
    bool modelVersionIsCurrent = true;
    bool registered = true;
    FakeCloudMode *cloudMode = nullptr;
};

} // namespace lk::apptest
