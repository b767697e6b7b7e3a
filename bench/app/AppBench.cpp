// Start-up on a library of realistic size (bench/support/BenchLibrary.h):
//  - StartToWindow: the application delegate from launch to the main window
//    shown, on a copy of the benchmark library in the data folder, against
//    opening the same store and fetching the notes of the standard "all
//    notes" case sorted by date (OpenAndFetchAllNotes). Aim: 1.5x. The one
//    second the delegate waits after the load by design passes on a virtual
//    clock and is not counted; the daily update runs in the background and
//    is let finish outside the timing.

#include "support/BenchLibrary.h"
#include "support/RatioReporter.h"

#include "app/LKAppDelegate.h"
#include "app/LKImportViewController.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/VirtualClock.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LibraryModelRegistration.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/predicate/Predicate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace lk {
namespace {

class SilentAlerts : public AlertPresenter
{
public:
    void runModalAlert(const QString &message, const QString &) override
    {
        std::fprintf(stderr, "alert: %s\n", qPrintable(message));
    }
};

class NoImports : public LKImportViewController
{
public:
    void setLibrary(LKLibrary *) override {}
    void setHostWindow(QWidget *) override {}
    void setLabelString(const QString &) override {}
    void setMigratingLibrary(bool) override {}
    void importFiles(const QStringList &, Completion completion) override { completion(false, Error()); }
};

// A home whose data folder holds a copy of the benchmark library, started
// once so that its default objects are in it before anything is measured.
class HomeWithLibrary
{
public:
    HomeWithLibrary()
    {
        auto environment = makeEnvironment();
        m_root = LKAppDelegate::libraryRootPath(environment->paths());
        QDir().mkpath(m_root);
        QFile::copy(bench::BenchLibrary::shared().storePath(), QDir(m_root).filePath(LKLibrary::DataFileName));
        auto library = LKLibrary::withRootPath(m_root, *environment);
        library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
        library->saveAndSync(false);
        library.reset();
        environment->mainExecutor().runPending();
    }
    std::unique_ptr<Environment> makeEnvironment() const
    {
        return std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(m_home.path()));
    }
    QString dataFile() const { return QDir(m_root).filePath(LKLibrary::DataFileName); }

private:
    QTemporaryDir m_home;
    QString m_root;
};

HomeWithLibrary &home()
{
    static HomeWithLibrary h;
    return h;
}

void StartToWindow(benchmark::State &state)
{
    HomeWithLibrary &h = home();
    for (auto _ : state) {
        state.PauseTiming();
        auto environment = h.makeEnvironment();
        SilentAlerts alerts;
        NoImports importer;
        auto delegate = std::make_unique<LKAppDelegate>(*environment, alerts, importer);
        delegate->setExitHandler([](int) {});
        state.ResumeTiming();

        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        environment->virtualClock()->advance(0);
        environment->virtualClock()->advance(LKAppDelegate::LoadCompletionDelay);
        QCoreApplication::processEvents();
        if (!delegate->mainWindowController() || !delegate->mainWindowController()->window()->isVisible())
            state.SkipWithError("the main window was not shown");

        state.PauseTiming();
        delegate.reset(); // lets the daily update finish first
        environment->mainExecutor().runPending();
        environment.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void OpenAndFetchAllNotes(benchmark::State &state)
{
    HomeWithLibrary &h = home();
    auto environment = h.makeEnvironment();
    for (auto _ : state) {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(bench::BenchLibrary::shared().model());
        coordinator->addSqliteStore(h.dataFile());
        ManagedObjectContext context(coordinator, environment.get());
        const QList<ManagedObject *> notes = context.executeFetchRequest(
            FetchRequest(QStringLiteral("LKNote"), Predicate::withFormat(QStringLiteral("isTrash = NO")),
                         {SortDescriptor(QStringLiteral("creationDate"), true)}));
        if (notes.isEmpty())
            state.SkipWithError("no notes");
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(OpenAndFetchAllNotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    lk::registerLibraryClassesAndTransformers();
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"StartToWindow", "OpenAndFetchAllNotes"}});
    benchmark::Shutdown();
    return 0;
}
