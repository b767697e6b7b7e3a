// ratio: StartSession — the slideshow screen starting a session of kind 3
// (selected stacks) over 1,000 two-facet notes in one stack: configure,
// rebuild, set up, load the stack, until the current slide's picture is on
// the scene. The 0.4 s build delay passes on the virtual clock; the renders
// of the other slides and the save of the rebuilt slideshow, which the
// screen makes once the first slide is shown, come untimed, and each
// iteration checks that the save was made. Baseline: the slideshow builder
// building the same selection into a fresh slideshow, plus one render of
// its first slide.
//
// ratio: GradeToNextSlide — Shift+Up on the screen, timed until the next
// set is shown: every slide on screen shows its picture, none is waiting
// for one (the controller's 0.3 s advance passes on the virtual clock).
// The drawings of the set the move sends off screen, drawn ahead of need
// at the queue's lower priority, finish untimed before the next move, as
// they do in a session; GradeToNextSlideWithPrefetch times them too.
// Baseline: the controller's grade with forced advance and the same clock
// step, plus one direct render of the next slide.

#include "SlideshowScreenBench.h"

#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "library/AlertPresenter.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/controller/LKSlideController.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacet.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "studyscreens/screen/LKSlideshowViewController.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "support/LoadedLibrary.h"
#include "support/RatioReporter.h"

#include "foundation/MainExecutor.h"

#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace lk {
namespace {

constexpr int NoteCount = 1000;

class NoAlerts : public AlertPresenter
{
public:
    void runModalAlert(const QString &, const QString &) override {}
};

// A loaded library with one stack of NoteCount notes, and the screen in
// the main window, on a virtual clock.
struct ScreenSetup
{
    ScreenSetup()
    {
        environment = Environment::makeVirtual(home.path());
        library = bench::loadLibraryAt(home.filePath(QStringLiteral("Library.larkspan2lib")), *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        stack = context->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Biology"));
        stack->setUserCreated(true);
        stack->setStudyScheduler(
            LKStudyScheduler::insertNewSchedulerForStudyMode(LKStudyScheduler::LongTermStudyMode, context));
        QList<LKNote *> notes;
        for (int i = 0; i < NoteCount; ++i) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            for (int f = 0; f < 2; ++f) {
                auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
                text->setPlainString(QStringLiteral("Note %1 side %2").arg(i).arg(f));
                text->setHtmlString(text->plainString());
                facet->setScalableText(text);
                facet->setIsFactual(true);
                facet->setAppearsInSlideshows(true);
                facet->setCanBePrompt(true);
                facet->setOrderIndex(f);
                facet->setNote(note);
            }
            note->updateFacetPermutations();
            notes.append(note);
        }
        stack->insertNotes(notes, 0);
        library->saveAndSync(false);
        screen = new LKSlideshowViewController;
        screen->setAlertPresenter(&alerts);
        LKMainWindowController::Parts parts;
        parts.slideshowViewController = screen;
        window = std::make_unique<LKMainWindowController>(library.get(), parts);
        window->mainWindow()->resize(1100, 760);
        window->showWindow();
        window->setMode(LKMainWindowController::SlideshowMode);
        runMain();
    }
    ~ScreenSetup()
    {
        window.reset();
        runMain();
    }
    VirtualClock &clock() { return static_cast<VirtualClock &>(environment->clock()); }
    void runMain()
    {
        while (environment->mainExecutor().runPending()) {
        }
    }
    void advance(double seconds)
    {
        runMain();
        clock().advance(seconds);
        runMain();
    }
    // Until the slide's picture is on the scene; the rendering thread
    // wakes the event loop when it hands a picture over.
    void waitUntilDrawn(const std::function<bool()> &drawn)
    {
        runMain();
        if (drawn())
            return;
        pumpEventsUntil([&] {
            runMain();
            return drawn();
        });
    }
    void finishRenders()
    {
        SlideRenderQueue &queue = SlideRenderQueue::of(*environment);
        do {
            queue.waitUntilAllOperationsAreFinished();
            runMain();
        } while (queue.operationCount() > 0);
    }

    QTemporaryDir home;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    LKManualCase *stack = nullptr;
    NoAlerts alerts;
    LKSlideshowViewController *screen = nullptr;
    std::unique_ptr<LKMainWindowController> window;
};

// Made on first use; released before the application object goes, as the
// window and the library must be.
std::unique_ptr<ScreenSetup> &setupHolder()
{
    static std::unique_ptr<ScreenSetup> made;
    return made;
}

ScreenSetup &setup()
{
    std::unique_ptr<ScreenSetup> &made = setupHolder();
    if (!made)
        made = std::make_unique<ScreenSetup>();
    return *made;
}

void startSession(ScreenSetup &s)
{
    s.screen->setSelectedCases({s.stack});
    s.screen->beginStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    s.advance(LKSlideshowViewController::BuildDelay + 0.01);
    LKSlideLayoutView *stack = s.screen->slideLayoutView();
    s.waitUntilDrawn([stack] {
        LKSlideLayerManager *current = stack->currentSlideLayerManager();
        return current && current->isDrawn();
    });
}

void StartSession(benchmark::State &state)
{
    ScreenSetup &s = setup();
    for (auto _ : state) {
        startSession(s);
        state.PauseTiming();
        s.finishRenders();
        s.advance(1);
        // The save comes after the first slide, untimed, but it must come.
        if (s.screen->rebuiltSlideshowIsUnsaved() || s.library->managedObjectContext()->hasChanges())
            state.SkipWithError("the rebuilt slideshow was not saved");
        state.ResumeTiming();
    }
}

void StartSessionBaseline(benchmark::State &state)
{
    ScreenSetup &s = setup();
    LKSlideshow *show = LKSlideshow::sharedSlideshowInManagedObjectContext(s.library->managedObjectContext());
    for (auto _ : state) {
        LKSlideController configure(s.environment->scheduler());
        configure.setSlideshow(show);
        configure.configureStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
        LKSlideshowBuilder builder(show);
        builder.setSelectedCases({s.stack});
        builder.build();
        const LKSlide *slide = show->orderedSlideSetOccurrences().first()->slideSet()->firstSlide();
        SlideRenderRequest request;
        request.facets = LKSlideFacet::makeSlideFacetsForSlide(slide);
        request.size = QSizeF(640, 480);
        request.numberOfVisibleFacets = 1;
        benchmark::DoNotOptimize(SlideRenderQueue::renderNow(request));
    }
}

// One Shift+Up; timed until the next set is shown, or, with
// withPrefetch, until every drawing the move asked for has ended.
void gradeToNextSlide(benchmark::State &state, bool withPrefetch)
{
    ScreenSetup &s = setup();
    startSession(s);
    s.finishRenders();
    s.advance(1);
    LKSlideLayoutView *stack = s.screen->slideLayoutView();
    for (auto _ : state) {
        LKSlideController *controller = s.screen->slideController();
        if (!controller->canSelectNextSlideSet()) {
            state.PauseTiming();
            startSession(s);
            s.finishRenders();
            s.advance(1);
            state.ResumeTiming();
        }
        const qint64 next = controller->slideSetOccurrenceIndex() + 1;
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier);
        s.screen->handleKeyPress(&up);
        s.advance(LKSlideController::GradeAdvanceDelay + 0.01);
        if (withPrefetch)
            s.finishRenders();
        else
            s.waitUntilDrawn([stack] { return stack->slidesOnScreenAreDrawn(); });
        if (s.screen->displayedSlideSetOccurrenceIndex() != next)
            state.SkipWithError("the screen did not move on");
        state.PauseTiming();
        s.finishRenders();
        s.advance(1);
        state.ResumeTiming();
    }
}

void GradeToNextSlide(benchmark::State &state)
{
    gradeToNextSlide(state, false);
}

void GradeToNextSlideWithPrefetch(benchmark::State &state)
{
    gradeToNextSlide(state, true);
}

void GradeToNextSlideBaseline(benchmark::State &state)
{
    ScreenSetup &s = setup();
    LKSlideshow *show = LKSlideshow::sharedSlideshowInManagedObjectContext(s.library->managedObjectContext());
    if (show->orderedSlideSetOccurrences().isEmpty()) {
        // Run on its own, the baseline needs the session built, and saved
        // (the screen saves after the first slide, as time passes).
        startSession(s);
        s.finishRenders();
        s.advance(1);
    }
    LKSlideController controller(s.environment->scheduler());
    controller.setSlideshow(show);
    controller.setupSlideshow();
    for (auto _ : state) {
        if (!controller.canSelectNextSlideSet()) {
            state.PauseTiming();
            controller.setupSlideshow();
            controller.moveToSlideSetOccurrenceAtIndex(0);
            s.advance(1);
            state.ResumeTiming();
        }
        controller.gradeCurrentSlideSetCorrectAndForceAdvance(true);
        s.advance(LKSlideController::GradeAdvanceDelay + 0.01);
        SlideRenderRequest request;
        request.facets = LKSlideFacet::makeSlideFacetsForSlide(controller.currentSlide());
        request.size = QSizeF(640, 480);
        request.numberOfVisibleFacets = 1;
        benchmark::DoNotOptimize(SlideRenderQueue::renderNow(request));
        state.PauseTiming();
        s.advance(1);
        state.ResumeTiming();
    }
}

BENCHMARK(StartSessionBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StartSession)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GradeToNextSlideBaseline)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(GradeToNextSlide)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(GradeToNextSlideWithPrefetch)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

void runSlideshowScreenBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"StartSession", "StartSessionBaseline"},
                          {"GradeToNextSlide", "GradeToNextSlideBaseline"},
                          {"OpenStatistics", "OpenStatisticsBaseline"}});
    // The window and the library go while the application object still
    // exists, and their temporary folders with them.
    setupHolder().reset();
    releaseStatisticsSetup();
}

} // namespace lk
