// The notes browser in list mode showing "All Notes" of the benchmark
// library (bench/support/BenchLibrary.h, 100,000 notes) at 1280 x 800:
//  - ListModeFirstScreen: from setRootCases({All Notes}) to the first
//    painted outline frame (the case row, then the first screen of note
//    rows with their facet texts, due and flag marks and tags): the cases
//    controller, the refresh with the facet columns sized from the grouped
//    facet counts, the windowed list model and the outline's paint,
//    against ListModeFirstScreenBaseline: a fresh SQLite connection reading
//    the ordered live note ids, then those rows' facet texts and flags,
//    painted as rows with QPainter. Ceiling 3.

#include "KeptFixture.h"
#include "support/BenchLibrary.h"
#include "support/LoadedLibrary.h"

#include "foundation/MainExecutor.h"
#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace lk {
namespace {

constexpr QSize ListScreen(1280, 800);

// What both benchmarks share: a library opened in a temporary folder, and what is read from it
// once. Members are destroyed in reverse order, so the library goes before the environment it was
// given and before the folder that holds its file. allNotes is a bare pointer obtained through the
// library's context and must not be used once the library is gone.
class LoadedForList
{
public:
    LoadedForList()
    {
        library = bench::loadLibraryAt(m_folder.filePath(QStringLiteral("Library.larkspan2lib")),
                                       *environment, bench::BenchLibrary::shared().storePath());
        allNotes = LKSmartCase::allNotesCaseInManagedObjectContext(library->managedObjectContext());
        storePath = library->dataFile();
        // Stored before any ShownList makes its browser, so the view mode is already in the
        // defaults when the browser is built.
        environment->userDefaults().setInteger(notesbrowser::ListMode,
                                               LKNotesCollectionViewController::ViewModeKey);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    LKSmartCase *allNotes = nullptr;
    QString storePath;
};

LoadedForList &loadedForList()
{
    return bench::keptFixture<LoadedForList>().get();
}

// One browser with its own controller, made anew for each timed round. The controller is declared
// first and so outlives the browser that is given a pointer to it. No root case is set here, since
// that is the first timed step.
struct ShownList
{
    explicit ShownList(LoadedForList &l) : controller(*l.library)
    {
        browser.setCasesController(&controller);
        browser.setLibrary(l.library.get());
        QWidget *view = browser.view();
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(ListScreen);
        view->show();
        // Delivers the events that showing and resizing posted, so that they do not fall into the
        // timed part.
        QCoreApplication::sendPostedEvents();
    }
    LKCasesController controller;
    LKNotesCollectionViewController browser;
};

// Carries the row count from ListModeFirstScreen to its baseline, which paints as many rows. Zero
// means that the first has not run.
int &firstScreenRows()
{
    static int rows = 0;
    return rows;
}

void ListModeFirstScreen(benchmark::State &state)
{
    LoadedForList &l = loadedForList();
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownList>(l);
        QImage frame(ListScreen, QImage::Format_ARGB32_Premultiplied);
        state.ResumeTiming();

        shown->controller.setRootCases({l.allNotes});
        // Work that setRootCases left as posted events runs here, on the clock and before the
        // paint.
        QCoreApplication::sendPostedEvents();
        frame.fill(Qt::black);
        {
            QPainter painter(&frame);
            shown->browser.outlineView()->viewport()->render(&painter);
        }
        benchmark::DoNotOptimize(frame);

        state.PauseTiming();
        LKNoteCollectionOutlineView *outline = shown->browser.outlineView();
        int rows = 0;
        // Walks down from the row under the top left corner until a row starts at or below the
        // viewport's bottom edge, so a row cut by that edge still counts. With rows of 150 in a
        // viewport 800 high, the tops 0 to 750 give 6. The case row counts too, hence the minimum
        // of 2 below.
        for (QModelIndex row = outline->indexAt(QPoint(1, 1));
             row.isValid() && outline->visualRect(row).top() < outline->viewport()->height();
             row = outline->indexBelow(row))
            ++rows;
        if (rows < 2)
            state.SkipWithError("the list showed no notes");
        firstScreenRows() = rows;
        // The browser's teardown, and what it left on the main executor, run off the clock and
        // before the next round begins.
        shown.reset();
        l.environment->mainExecutor().runPending();
        state.ResumeTiming();
    }
    state.counters["rows"] = firstScreenRows();
}
BENCHMARK(ListModeFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Aborts on SQL that does not compile, so callers use the statement unchecked. They own it and
// must finalize it.
sqlite3_stmt *prepareList(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "ListModeFirstScreenBaseline: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    return statement;
}

// Depends on the row count of ListModeFirstScreen from the same run. Filtered to run alone it is
// skipped and returns before the release at its end, which leaves the fixture to main.
void ListModeFirstScreenBaseline(benchmark::State &state)
{
    LoadedForList &l = loadedForList();
    const int rows = firstScreenRows();
    if (rows <= 0) {
        state.SkipWithError("run ListModeFirstScreen first");
        return;
    }
    const QByteArray path = l.storePath.toUtf8();
    for (auto _ : state) {
        // A new connection each round, so that opening the file and starting with an empty page
        // cache are timed as well.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::vector<qint64> ids;
        sqlite3_stmt *all = prepareList(db, "SELECT _pk FROM LKNote WHERE isTrash = 0 ORDER BY creationDate");
        while (sqlite3_step(all) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(all, 0));
        sqlite3_finalize(all);
        sqlite3_stmt *texts =
            prepareList(db, "SELECT t.plainString FROM LKNoteFacet f JOIN LKScalableText t ON "
                            "t.noteFacet = f._pk WHERE f.note = ? ORDER BY f.orderIndex");
        sqlite3_stmt *flag = prepareList(db, "SELECT isFlagged FROM LKNote WHERE _pk = ?");
        QImage frame(ListScreen, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        // Integer division: 9 rows get 88 pixels each and leave the last 8 black. The early return
        // above keeps the divisor positive.
        const int height = ListScreen.height() / rows;
        for (int i = 0; i < rows && i < int(ids.size()); ++i) {
            const QRect row(0, i * height, ListScreen.width(), height);
            sqlite3_bind_int64(flag, 1, ids[std::size_t(i)]);
            const bool flagged = sqlite3_step(flag) == SQLITE_ROW && sqlite3_column_int(flag, 0);
            // SQLite takes a new binding only on a statement that has been reset, and the next row
            // binds this one again.
            sqlite3_reset(flag);
            painter.fillRect(row.adjusted(0, 0, 0, -1), QColor(56, 56, 56));
            if (flagged)
                painter.fillRect(QRect(row.x() + 30, row.y() + 3, 10, 10), Qt::red);
            sqlite3_bind_int64(texts, 1, ids[std::size_t(i)]);
            int column = 0;
            while (sqlite3_step(texts) == SQLITE_ROW) {
                // fromUtf8 copies the bytes, which SQLite keeps valid only until the next step or
                // reset of the statement.
                const QString plain =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(texts, 0)));
                painter.setPen(QColor(230, 230, 230));
                // Facets stand side by side: column 0 starts at x = 100 and column 1 at 500, each
                // 396 wide, with 4 pixels between them.
                painter.drawText(QRect(100 + column * 400, row.y() + 2, 396, height - 4),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, plain);
                ++column;
            }
            sqlite3_reset(texts);
        }
        painter.end();
        // Statements go first, as sqlite3_close refuses a connection that still has unfinalized
        // ones.
        sqlite3_finalize(texts);
        sqlite3_finalize(flag);
        sqlite3_close(db);
        benchmark::DoNotOptimize(frame);
    }
    // The last benchmark of the loaded library.
    bench::keptFixture<LoadedForList>().release();
}
BENCHMARK(ListModeFirstScreenBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace lk
