// The notes browser showing the benchmark library's 100 stacks
// (bench/support/BenchLibrary.h, 100,000 notes) in the stacked grid at
// 1280 x 800, when another context's save of 100 changed notes merges in
// (50 facet texts edited, 25 notes added to stacks, 25 notes trashed out of
// theirs):
//  - MergeReload100: timed from the did-merge notification to the next
//    drawn frame (the viewport rendered with every visible front drawn),
//    the browser reacting as the window has it react: the cases
//    controller's kept notes of the changed stacks brought up to date from
//    the merged save, the editing note refreshed, the browser refreshed (a
//    batch update of the grid).
//  - MergeReload100Baseline: the same merge of another 100 notes on the
//    same state, reloaded whole: the kept notes dropped and the grid's
//    every box reloaded, then the same frame. Ceiling 0.5.

#include "KeptFixture.h"
#include "support/BenchLibrary.h"
#include "support/LoadedLibrary.h"

#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace lk {
namespace {

constexpr QSize MergeScreen(1280, 800);
constexpr int EditedTexts = 50;
constexpr int AddedNotes = 25;
constexpr int TrashedNotes = 25;

class LoadedForMerge
{
public:
    LoadedForMerge()
    {
        library = bench::loadLibraryAt(m_folder.filePath(QStringLiteral("Library.larkspan2lib")),
                                       *environment, bench::BenchLibrary::shared().storePath());
        environment->userDefaults().setInteger(notesbrowser::StackedMode,
                                               LKNotesCollectionViewController::ViewModeKey);
        for (LKManualCase *stack : LKManualCase::allManualCasesInManagedObjectContext(context()))
            stacks.append(stack);
        if (stacks.size() != 100) {
            std::fprintf(stderr, "MergeReload100: the benchmark library has %d stacks\n", int(stacks.size()));
            std::abort();
        }
        controller = std::make_unique<LKCasesController>(*library);
        browser = std::make_unique<LKNotesCollectionViewController>();
        browser->setCasesController(controller.get());
        browser->setLibrary(library.get());
        QWidget *view = browser->view();
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(MergeScreen);
        view->show();
        controller->setRootCases(stacks);
        settle();
        // On screen: its first frame is drawn before any merge, so that
        // the first merge timed does not pay for the first paint (which
        // the baseline, run later on the same browser, never does).
        QImage first(MergeScreen, QImage::Format_ARGB32_Premultiplied);
        drawFrame(first);
    }
    ~LoadedForMerge()
    {
        browser.reset();
        controller.reset();
    }

    ManagedObjectContext *context() const { return library->managedObjectContext(); }
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        if (LKNoteCollectionView *grid = browser->grid())
            grid->layoutIfNeeded();
        LKLayerTransaction::flush(*environment);
        environment->mainExecutor().runPending();
    }
    void drain()
    {
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        environment->mainExecutor().runPending();
    }
    // The grid's viewport drawn, every visible front drawn at once.
    void drawFrame(QImage &frame)
    {
        settle();
        frame.fill(Qt::black);
        QPainter painter(&frame);
        browser->grid()->viewport()->render(&painter);
    }

    // Another context on the library's coordinator changes 100 notes not
    // changed before and saves; the save merges into the main context.
    void changeInAnotherContext()
    {
        LKManagedObjectContext other(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->persistentStoreCoordinator(), *environment);
        auto stackAt = [&](int i) {
            return dynamic_cast<LKManualCase *>(other.objectWithID(stacks.at(i % stacks.size())->objectID()));
        };
        // Picks notes from the middle of the stacks, a new row each round.
        auto noteAt = [&](int i) -> LKNote * {
            const QList<LKNote *> notes = stackAt(i)->orderedNotes();
            const qsizetype place = qsizetype(500 + m_round);
            return place < notes.size() ? notes.at(place) : nullptr;
        };
        for (int i = 0; i < EditedTexts; ++i) {
            if (LKNote *note = noteAt(i * 2)) {
                const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
                if (!facets.isEmpty() && facets.first()->scalableText())
                    facets.first()->scalableText()->setPlainString(
                        QStringLiteral("edited %1 in round %2").arg(i).arg(m_round));
            }
        }
        for (int i = 0; i < TrashedNotes; ++i) {
            LKManualCase *stack = stackAt(i * 4 + 1);
            if (LKNote *note = noteAt(i * 4 + 1))
                note->trashFromCase(stack);
        }
        for (int i = 0; i < AddedNotes; ++i) {
            auto *note = other.insert<LKNote>(LKNote::EntityName);
            for (int f = 0; f < 2; ++f) {
                auto *facet = other.insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = other.insert<LKScalableText>(LKScalableText::EntityName);
                text->setPlainString(QStringLiteral("added %1 side %2 round %3").arg(i).arg(f).arg(m_round));
                text->setHtmlString(text->plainString());
                facet->setScalableText(text);
                facet->setOrderIndex(f);
                facet->setNote(note);
            }
            stackAt(i * 4 + 3)->insertNotes({note}, 0);
        }
        Error error;
        if (!other.save(&error)) {
            std::fprintf(stderr, "MergeReload100: %s\n", qPrintable(error.toString()));
            std::abort();
        }
        ++m_round;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    QList<LKCase *> stacks;
    std::unique_ptr<LKCasesController> controller;
    std::unique_ptr<LKNotesCollectionViewController> browser;

private:
    int m_round = 0;
};

LoadedForMerge &loadedForMerge()
{
    return bench::keptFixture<LoadedForMerge>().get();
}

// One merge per iteration, timed from its did-merge notification to the
// drawn frame; `react` is what the merge sets off.
void timeMerges(benchmark::State &state, const std::function<void(LoadedForMerge &)> &react)
{
    LoadedForMerge &l = loadedForMerge();
    QImage frame(MergeScreen, QImage::Format_ARGB32_Premultiplied);
    NotificationCenter &center = l.environment->notificationCenter();
    QElapsedTimer timer;
    bool merged = false;
    const ObserverToken token = center.addObserver(LKLibrary::DidMergeChangesNotification, l.library.get(),
                                                   [&](const Notification &) {
                                                       timer.start();
                                                       merged = true;
                                                       react(l);
                                                   });
    for (auto _ : state) {
        l.drain();
        merged = false;
        l.changeInAnotherContext();
        while (!merged && l.environment->mainExecutor().runPending()) {
        }
        if (!merged) {
            state.SkipWithError("the save did not merge");
            break;
        }
        l.drawFrame(frame);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame);
    }
    center.removeObserver(token);
    l.drain();
}

void MergeReload100(benchmark::State &state)
{
    timeMerges(state, [](LoadedForMerge &l) {
        l.controller->clearCachedNotesOfChangedCases();
        l.controller->refreshEditingNote();
        l.browser->refresh();
    });
}
BENCHMARK(MergeReload100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void MergeReload100Baseline(benchmark::State &state)
{
    timeMerges(state, [](LoadedForMerge &l) {
        l.controller->clearCachedNotes();
        l.controller->refreshEditingNote();
        l.browser->grid()->reloadData();
    });
    // The last benchmark of the browser on screen.
    bench::keptFixture<LoadedForMerge>().release();
}
BENCHMARK(MergeReload100Baseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
} // namespace lk
