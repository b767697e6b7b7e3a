// The card grid showing "All Notes" of the benchmark library
// (bench/support/BenchLibrary.h, 100,000 notes) in a 1280 x 800 grid:
//  - AllNotesFirstScreen: from setRootCases({All Notes}) on the loaded
//    library to the first frame with every visible front drawn (cases
//    controller, grid data source, reload with the grouped facet counts,
//    layout, the visible cells drawn at once, the viewport rendered),
//    against AllNotesFirstScreenBaseline: a fresh SQLite connection reading
//    the ordered live note ids, then the first screen's first-facet texts,
//    drawn with QPainter over the card background at the same card
//    rectangles, with the same thumbnails decoded. Ceiling 3.
//  - FirstScreenGrowth (with LK_BENCH_NOTES above 100,000):
//    AllNotesFirstScreen over AllNotesFirstScreenAt100k, the same first
//    screen of a 100,000-note library in the same run. Ceiling 1.5: the
//    first screen's work follows what it shows, not the library's size.
//  - AllNotesShownPeakMB_per_300: the peak resident size while All Notes is
//    shown stacked and scrolled through 20 screens (VmHWM reset first), in
//    units of 300 MB. Below 1.

#include "KeptFixture.h"
#include "support/BenchLibrary.h"
#include "support/LoadedLibrary.h"
#include "support/ProcessMemory.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/cell/CardFront.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/datasource/LKNotesGridDataSource.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace lk {

double g_allNotesShownPeakMB = 0;

namespace {

constexpr QSize Screen(1280, 800);

class LoadedAllNotes
{
public:
    explicit LoadedAllNotes(int noteCount = bench::BenchLibrary::requestedNoteCount())
    {
        library =
            bench::loadLibraryAt(m_folder.filePath(QStringLiteral("Library.larkspan2lib")), *environment,
                                 bench::BenchLibrary::withNoteCount(noteCount).storePath());
        allNotes = LKSmartCase::allNotesCaseInManagedObjectContext(library->managedObjectContext());
        storePath = library->dataFile();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    LKSmartCase *allNotes = nullptr;
    QString storePath;
};

LoadedAllNotes &loaded()
{
    return bench::keptFixture<LoadedAllNotes>().get();
}

// The default library's size, for the growth of the first screen.
struct LoadedAllNotesAt100k : LoadedAllNotes
{
    LoadedAllNotesAt100k() : LoadedAllNotes(bench::BenchLibrary::DefaultNoteCount) {}
};

// The grid of one showing.
struct Shown
{
    explicit Shown(LoadedAllNotes &l) : controller(*l.library), source(&controller), view(*l.environment)
    {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(Screen);
        view.show();
    }
    void settle(Environment &environment)
    {
        QCoreApplication::sendPostedEvents();
        view.layoutIfNeeded();
        LKLayerTransaction::flush(environment);
        environment.mainExecutor().runPending();
    }
    LKCasesController controller;
    LKNotesGridDataSource source;
    LKNoteCollectionView view;
};

void drainRenderQueue(Environment &environment)
{
    environment.part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
    environment.mainExecutor().runPending();
}

// What the first screen shows, for the baseline: each visible card's
// rectangle on screen and its thumbnail file.
struct FirstScreenCard
{
    QRectF rect;
    QString thumbnail;
};

std::vector<FirstScreenCard> &firstScreenCards()
{
    static std::vector<FirstScreenCard> cards;
    return cards;
}

// The first screen of `l`, timed; the cards it showed kept for the
// baseline when `keepCards`.
void timeFirstScreen(benchmark::State &state, LoadedAllNotes &l, bool keepCards)
{
    std::size_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<Shown>(l);
        QImage frame(Screen, QImage::Format_ARGB32_Premultiplied);
        state.ResumeTiming();

        shown->controller.setRootCases({l.allNotes});
        shown->view.setDataSource(&shown->source);
        shown->settle(*l.environment);
        frame.fill(Qt::black);
        {
            QPainter painter(&frame);
            shown->view.viewport()->render(&painter);
        }
        benchmark::DoNotOptimize(frame);

        state.PauseTiming();
        std::vector<FirstScreenCard> shownCards;
        for (const LKNoteIndexPath &path : shown->view.notesInRect(shown->view.visibleDocumentRect())) {
            for (LKNoteCollectionViewCell *cell : shown->view.noteAtIndexPath(path)->cells) {
                if (cell->drawingOperation())
                    state.SkipWithError("a visible front was not drawn at once");
                shownCards.push_back({cell->sceneBoundingRect(), cell->imagePath()});
            }
        }
        cells = shownCards.size();
        if (keepCards)
            firstScreenCards() = std::move(shownCards);
        drainRenderQueue(*l.environment);
        shown.reset();
        drainRenderQueue(*l.environment);
        state.ResumeTiming();
    }
    state.counters["visibleCells"] = double(cells);
}

void AllNotesFirstScreenAt100k(benchmark::State &state)
{
    timeFirstScreen(state, bench::keptFixture<LoadedAllNotesAt100k>().get(), false);
    // Its library goes before the larger one is measured.
    bench::keptFixture<LoadedAllNotesAt100k>().release();
}
// Only where the benchmark library is larger: the same first screen at
// 100,000 notes, for the growth.
[[maybe_unused]] const bool g_growthRegistered = bench::BenchLibrary::requestedNoteCount() >
                                                 bench::BenchLibrary::DefaultNoteCount &&
                                                     benchmark::RegisterBenchmark("AllNotesFirstScreenAt100k",
                                                                                  AllNotesFirstScreenAt100k)
                                                         ->Unit(benchmark::kMillisecond)
                                                         ->UseRealTime()
                                                         ->Iterations(3);

void AllNotesFirstScreen(benchmark::State &state)
{
    timeFirstScreen(state, loaded(), true);
}
BENCHMARK(AllNotesFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "AllNotesFirstScreenBaseline: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    return statement;
}

void AllNotesFirstScreenBaseline(benchmark::State &state)
{
    LoadedAllNotes &l = loaded();
    const std::vector<FirstScreenCard> cards = firstScreenCards();
    if (cards.empty()) {
        state.SkipWithError("run AllNotesFirstScreen first");
        return;
    }
    const QImage background = l.environment->part<CardArtwork>().background(CardBackground::StackedFront);
    const QByteArray path = l.storePath.toUtf8();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::vector<qint64> ids;
        sqlite3_stmt *all = prepare(db, "SELECT _pk FROM LKNote WHERE isTrash = 0 ORDER BY creationDate");
        while (sqlite3_step(all) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(all, 0));
        sqlite3_finalize(all);
        sqlite3_stmt *text =
            prepare(db, "SELECT t.plainString FROM LKNoteFacet f JOIN LKScalableText t ON "
                        "t.noteFacet = f._pk WHERE f.note = ? ORDER BY f.orderIndex LIMIT 1");
        QImage frame(Screen, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < cards.size() && i < ids.size(); ++i) {
            sqlite3_bind_int64(text, 1, ids[i]);
            QString plain;
            if (sqlite3_step(text) == SQLITE_ROW)
                plain = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(text, 0)));
            sqlite3_reset(text);
            const QRectF rect = cards[i].rect;
            painter.drawImage(rect, background);
            painter.setPen(Qt::black);
            painter.drawText(rect.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, plain);
            if (!cards[i].thumbnail.isEmpty()) {
                const QImage thumbnail = decodeCardImage(cards[i].thumbnail, CardImageMaximumPixels);
                painter.drawImage(
                    QRectF(rect.x() + 6, rect.center().y(), rect.width() - 12, rect.height() / 3), thumbnail);
            }
        }
        painter.end();
        sqlite3_finalize(text);
        sqlite3_close(db);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(AllNotesFirstScreenBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void AllNotesShownPeakMB(benchmark::State &state)
{
    LoadedAllNotes &l = loaded();
    for (auto _ : state) {
        drainRenderQueue(*l.environment);
        bench::startFromReturnedMemory();
        {
            Shown shown(l);
            shown.controller.setRootCases({l.allNotes});
            shown.view.setDataSource(&shown.source);
            shown.settle(*l.environment);
            QScrollBar *bar = shown.view.verticalScrollBar();
            for (int screen = 1; screen <= 20; ++screen) {
                bar->setValue(screen * Screen.height());
                shown.settle(*l.environment);
                drainRenderQueue(*l.environment);
            }
            g_allNotesShownPeakMB = bench::residentKB("VmHWM:") / 1024.0;
            drainRenderQueue(*l.environment);
        }
        drainRenderQueue(*l.environment);
    }
    state.counters["peakMB"] = g_allNotesShownPeakMB;
    // The last benchmark of the loaded library.
    bench::keptFixture<LoadedAllNotes>().release();
}
BENCHMARK(AllNotesShownPeakMB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace lk
