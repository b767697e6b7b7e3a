// Start-up on a library of realistic size (bench/support/BenchLibrary.h):
//  - StartToWindow: the application delegate from launch to the main window
//    shown, on a copy of the benchmark library in the data folder, against
//    opening the same store and fetching the notes of the standard "all
//    notes" case sorted by date (OpenAndFetchAllNotes). Aim: 1.5x. The one
//    second the delegate waits after the load by design passes on a virtual
//    clock and is not counted; the daily update runs in the background and
//    is let finish outside the timing.
//  - ApplyTemplate: a note template applied to 10,000 notes the way the
//    program does it (confirmation switched off, batches of 50 in a child
//    context under the progress panel, the child saved into the main
//    context, then the main context saved), against a plain loop of
//    LKNoteTemplate::applyToNote over the same notes in the main context,
//    saved once (ApplyToNotesLoop). Aim: 1.5x. Each run flips the
//    template's effect, so both always write every note. Each benchmark
//    makes one untimed pass first: the first application in a process
//    grows the heap by some 30 MB for the child context's objects, paid in
//    page faults once (about half as long again as a later pass), which a
//    loop over objects the main context already holds never needs; timing
//    that pass would measure the order the two run in.
//  - QuitDuringDueUpdate: the first open of a fresh copy of the benchmark
//    library, its daily due-status update left to run for 1.5 s of real
//    time after it began, then Quit (terminate) to the end of the program (the exit
//    handler called and the delegate gone, which is what main does after
//    its loop), against the same quit of the same library once it is idle
//    (the update over and its save done: PlainQuitWhenIdle). Aim: 3x. The
//    quit cancels the update instead of waiting for its end; what it had
//    handed over is saved with the rest.

#include "support/BenchLibrary.h"
#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include "app/LKAppDelegate.h"
#include "app/LKTemplateApplier.h"
#include "foundation/Environment.h"
#include "foundation/HeapArenas.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "importexport/LKImportRunner.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LibraryModelRegistration.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/predicate/Predicate.h"
#include "study/scheduling/LKScheduleManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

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

class NoImports : public LKImportRunner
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
        QFile::copy(bench::BenchLibrary::shared().storePath(),
                    QDir(m_root).filePath(LKLibrary::DataFileName));
        auto library = LKLibrary::withRootPath(m_root, *environment);
        library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
        library->saveAndSync(false);
        library.reset();
        environment->mainExecutor().runPending();
    }
    std::unique_ptr<Environment> makeEnvironment() const
    {
        return std::make_unique<Environment>(std::make_unique<VirtualClock>(),
                                             Paths::underHome(m_home.path()));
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
        auto coordinator =
            std::make_shared<PersistentStoreCoordinator>(bench::BenchLibrary::shared().model());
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

// A home of its own with a copy of the benchmark library as HomeWithLibrary
// left it (never updated), opened by a delegate up to its main window.
struct FreshStart
{
    QTemporaryDir ownHome;
    std::unique_ptr<Environment> environment;
    SilentAlerts alerts;
    NoImports importer;
    std::unique_ptr<LKAppDelegate> delegate;
    bool exited = false;

    bool start()
    {
        environment =
            std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(ownHome.path()));
        const QString root = LKAppDelegate::libraryRootPath(environment->paths());
        QDir().mkpath(root);
        if (!QFile::copy(home().dataFile(), QDir(root).filePath(LKLibrary::DataFileName)))
            return false;
        delegate = std::make_unique<LKAppDelegate>(*environment, alerts, importer);
        delegate->setExitHandler([this](int) { exited = true; });
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        environment->virtualClock()->advance(0);
        environment->virtualClock()->advance(LKAppDelegate::LoadCompletionDelay);
        return delegate->mainWindowController() != nullptr;
    }
    bool updating() const
    {
        LKScheduleManager *manager = delegate->scheduleManager();
        return manager && manager->isUpdatingDueStatusInBackground();
    }
    // Lets the program run (the update hands its cases over on the main
    // thread) for up to seconds, or until the update is over.
    void run(double seconds, bool untilUpdateEnds, bool untilUpdateStarts = false)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < qint64(seconds * 1000) && (!untilUpdateEnds || updating()) &&
               (!untilUpdateStarts || !updating())) {
            environment->mainExecutor().runPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Quit to the end of the program.
    bool quit()
    {
        if (!delegate)
            return false;
        delegate->terminate();
        while (!exited) {
            environment->mainExecutor().runPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        delegate.reset();
        environment->mainExecutor().runPending();
        return exited;
    }
};

constexpr double SecondsToTheUpdate = 60.0;
constexpr double SecondsIntoTheUpdate = 1.5;

// One timed quit per iteration; prepare (untimed) brings a fresh start to
// the moment of the quit and answers an error, or nothing.
void timeQuits(benchmark::State &state, const std::function<const char *(FreshStart &)> &prepare)
{
    for (auto _ : state) {
        state.PauseTiming();
        FreshStart run;
        const char *error = run.start() ? prepare(run) : "the library did not open";
        if (error) {
            // Timing must not resume after an error: the benchmark library
            // aborts the whole program on that.
            state.SkipWithError(error);
            run.quit();
            break;
        }
        state.ResumeTiming();
        run.quit();
    }
}

void QuitDuringDueUpdate(benchmark::State &state)
{
    timeQuits(state, [](FreshStart &run) -> const char * {
        // The update's start waits for the load; its length depends on the
        // machine (under 10 s on a quiet one), so the quit comes a fixed
        // time after the update began rather than after the launch.
        run.run(SecondsToTheUpdate, false, true);
        if (!run.updating())
            return "the due-status update did not start";
        run.run(SecondsIntoTheUpdate, true);
        return run.updating() ? nullptr : "the due-status update was over before the quit";
    });
}
BENCHMARK(QuitDuringDueUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PlainQuitWhenIdle(benchmark::State &state)
{
    timeQuits(state, [](FreshStart &run) -> const char * {
        run.run(600, true);
        // What the update's end and the edits' short wait save.
        run.environment->virtualClock()->advance(0);
        run.environment->virtualClock()->advance(LKAppDelegate::LibrarySaveDelay + 0.5);
        run.environment->mainExecutor().runPending();
        return nullptr;
    });
}
BENCHMARK(PlainQuitWhenIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A library of its own with 10,000 one-facet notes and two templates, one
// that flags and one that unflags.
class TemplateLibrary
{
public:
    static constexpr int NoteCount = 10000;

    TemplateLibrary()
    {
        environment = Environment::makeVirtual(m_home.path());
        library = LKLibrary::withRootPath(
            QDir(m_home.path()).filePath(QStringLiteral("Larkspan/Library.larkspan2lib")), *environment);
        library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
        environment->mainExecutor().runPending();
        ManagedObjectContext *context = library->managedObjectContext();
        for (int i = 0; i < NoteCount; ++i) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
            auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
            text->setPlainString(QStringLiteral("note %1").arg(i));
            facet->setScalableText(text);
            facet->setNote(note);
            // Every note of a real library has its prompt/response pairs;
            // without them the first measured run would be making them.
            note->updateFacetPermutations();
            notes.append(note);
        }
        for (bool flag : {true, false}) {
            auto *noteTemplate = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
            noteTemplate->setTitle(flag ? QStringLiteral("Flag") : QStringLiteral("Unflag"));
            noteTemplate->setPropertyList(QVariantMap{{QStringLiteral("isFlagged"), flag}});
            templates.append(noteTemplate);
        }
        library->saveAndSync(false);
        environment->userDefaults().setBool(true, LKTemplateApplier::SuppressApplyTemplateWarningKey);
    }
    // The template that changes every note from its present state.
    LKNoteTemplate *nextTemplate() { return templates.at(flips++ % 2); }

    QTemporaryDir m_home;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    QList<LKNote *> notes;
    QList<LKNoteTemplate *> templates;
    int flips = 0;
};

TemplateLibrary &templateLibrary()
{
    static TemplateLibrary t;
    return t;
}

void ApplyTemplate(benchmark::State &state)
{
    TemplateLibrary &t = templateLibrary();
    SilentAlerts alerts;
    LKTemplateApplier applier(*t.environment, alerts, [&t] { return t.library.get(); });
    auto applyOnce = [&] {
        applier.continueApplyingTemplate(t.nextTemplate(), t.notes);
        t.library->saveAndSync(false);
    };
    applyOnce(); // untimed (see the top)
    for (auto _ : state)
        applyOnce();
    if (t.notes.first()->isFlagged() == (t.flips % 2 == 0))
        state.SkipWithError("the template was not applied");
}
BENCHMARK(ApplyTemplate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void ApplyToNotesLoop(benchmark::State &state)
{
    TemplateLibrary &t = templateLibrary();
    auto applyOnce = [&t] {
        LKNoteTemplate *noteTemplate = t.nextTemplate();
        for (LKNote *note : std::as_const(t.notes))
            noteTemplate->applyToNote(note);
        t.library->saveAndSync(false);
    };
    applyOnce(); // untimed (see the top)
    for (auto _ : state)
        applyOnce();
}
BENCHMARK(ApplyToNotesLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    QApplication app(argc, argv);
    lk::registerLibraryClassesAndTransformers();
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"StartToWindow", "OpenAndFetchAllNotes"},
                          {"ApplyTemplate", "ApplyToNotesLoop"},
                          {"QuitDuringDueUpdate", "PlainQuitWhenIdle"}});
    benchmark::Shutdown();
    return 0;
}
