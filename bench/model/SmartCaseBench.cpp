// Opening the standard "All Notes" and "Due for Study" smart cases on the
// shared benchmark library (bench/support/BenchLibrary.h, LK_BENCH_NOTES
// notes, default 100,000): the note count and the first screen (50 notes,
// in the case's order) on a context opened afresh for every iteration,
// against the same query written by hand with the SQLite C API on the same
// file, reading the same rows into plain structs.
// Run with scripts/bench (Release).

#include "model/entities/LKNote.h"
#include "model/entities/LKSmartCase.h"

#include "support/BenchLibrary.h"
#include "support/RatioReporter.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

using namespace lk;

namespace {

constexpr int ScreenSize = 50;
// Both sides of Due for Study time the same number of passes: left to pick
// its own count, a side whose first pass takes over half a second is timed
// on that one pass alone, and one slow pass then decides the ratio.
constexpr int DueForStudyPasses = 5;

// What a card grid shows of a note on its first screen.
struct NoteRow
{
    qint64 key = 0;
    QString uniqueId;
    QDateTime creationDate;
    bool isFlagged = false;
    QDateTime due;
};

// --- Ours ---------------------------------------------------------------------------

// Opens the library afresh and makes the standard cases (not timed), then
// times the count and the first screen of the case.
void openCase(benchmark::State &state, LKSmartCase *(*find)(ManagedObjectContext *), bool withDue)
{
    const bench::BenchLibrary &library = bench::BenchLibrary::shared();
    std::vector<NoteRow> screen;
    quint64 count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::OpenedLibrary opened = library.open();
        LKSmartCase::createStandardSmartCasesInManagedObjectContext(opened.context.get());
        LKSmartCase *smartCase = find(opened.context.get());
        state.ResumeTiming();

        // What the cases controller asks of an unfiltered smart case for a
        // screen: its count and the notes shown, a window at a time.
        count = smartCase->countOfNotes();
        const QList<LKNote *> notes = smartCase->orderedNotesInRange(0, ScreenSize);
        screen.clear();
        for (qsizetype i = 0; i < notes.size() && i < ScreenSize; ++i) {
            const LKNote *note = notes.at(i);
            NoteRow row;
            row.uniqueId = note->uniqueId();
            row.creationDate = note->creationDate();
            row.isFlagged = note->isFlagged();
            if (withDue)
                row.due = note->nextDueForStudyDate();
            screen.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(screen.data());

        state.PauseTiming();
        opened.context.reset();
        opened.coordinator.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = double(count);
    if (count == 0 || screen.size() != size_t(std::min<quint64>(count, ScreenSize)))
        state.SkipWithError("the case did not answer its notes");
}

void OursAllNotes(benchmark::State &state)
{
    openCase(state, &LKSmartCase::allNotesCaseInManagedObjectContext, false);
}
BENCHMARK(OursAllNotes)->Unit(benchmark::kMillisecond);

void OursDueForStudy(benchmark::State &state)
{
    openCase(state, &LKSmartCase::dueForStudyCaseInManagedObjectContext, true);
}
BENCHMARK(OursDueForStudy)->Unit(benchmark::kMillisecond)->Iterations(DueForStudyPasses);

// --- Raw baseline --------------------------------------------------------------------

// Dates are stored as seconds since the epoch (REAL).
QDateTime dateColumn(sqlite3_stmt *s, int column)
{
    if (sqlite3_column_type(s, column) == SQLITE_NULL)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(s, column) * 1000.0), Qt::UTC);
}

QString textColumn(sqlite3_stmt *s, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)),
                             sqlite3_column_bytes(s, column));
}

// A connection opened afresh, as ours opens its store afresh: both start
// with the schema read and nothing of the tables in SQLite's page cache.
sqlite3 *openRawConnection()
{
    sqlite3 *connection = nullptr;
    const QByteArray path = QFile::encodeName(bench::BenchLibrary::shared().storePath());
    sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(connection, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    return connection;
}

// The count, then the first screen; both statements are prepared afresh
// every time, as our store builds its SQL for each fetch.
void rawCase(benchmark::State &state, const char *countSql, const char *screenSql, bool withDue)
{
    std::vector<NoteRow> screen;
    qint64 count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = openRawConnection();
        state.ResumeTiming();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, countSql, -1, &s, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        if (sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);

        if (sqlite3_prepare_v2(db, screenSql, -1, &s, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        sqlite3_bind_int(s, 1, ScreenSize);
        screen.clear();
        while (sqlite3_step(s) == SQLITE_ROW) {
            NoteRow row;
            row.key = sqlite3_column_int64(s, 0);
            row.uniqueId = textColumn(s, 1);
            row.creationDate = dateColumn(s, 2);
            row.isFlagged = sqlite3_column_int(s, 3) != 0;
            if (withDue)
                row.due = dateColumn(s, 4);
            screen.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(screen.data());
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["notes"] = double(count);
    if (count == 0 || screen.size() != size_t(std::min<qint64>(count, ScreenSize)))
        state.SkipWithError("the query did not answer its notes");
}

void RawAllNotes(benchmark::State &state)
{
    rawCase(state, "SELECT COUNT(*) FROM LKNote WHERE isTrash = 0",
            "SELECT _pk, uniqueId, creationDate, isFlagged FROM LKNote WHERE isTrash = 0 "
            "ORDER BY creationDate LIMIT ?",
            false);
}
BENCHMARK(RawAllNotes)->Unit(benchmark::kMillisecond);

// The notes with a pair marked due, by their earliest due date (missing
// dates last).
void RawDueForStudy(benchmark::State &state)
{
    rawCase(state,
            "SELECT COUNT(*) FROM LKNote n WHERE n.isTrash = 0 AND n._pk IN ("
            " SELECT f.note FROM LKScheduleProgress p JOIN LKFacetPermutation f ON f._pk = p.facetPermutation"
            " WHERE p.isDueForStudy = 1)",
            "SELECT n._pk, n.uniqueId, n.creationDate, n.isFlagged, MIN(p.dueDate) AS due"
            " FROM LKNote n JOIN LKFacetPermutation f ON f.note = n._pk"
            " JOIN LKScheduleProgress p ON p._pk = f.scheduleProgress"
            " WHERE n.isTrash = 0 AND n._pk IN ("
            " SELECT f.note FROM LKScheduleProgress p JOIN LKFacetPermutation f ON f._pk = p.facetPermutation"
            " WHERE p.isDueForStudy = 1) GROUP BY n._pk"
            " ORDER BY due IS NULL, due LIMIT ?",
            true);
}
BENCHMARK(RawDueForStudy)->Unit(benchmark::kMillisecond)->Iterations(DueForStudyPasses);

} // namespace
