// A manual case's counts and ordered notes, on a saved library of one case
// holding LK_BENCH_CASE_NOTES notes (default 5,000), each with one facet:
//  - countOfNotes as a count fetch, against fetching the occurrences and
//    counting them (what a count without the store's help would cost);
//  - opening a case of LK_BENCH_OPEN_CASE_NOTES notes (default 10,000) on a
//    context opened afresh and reading each note's first facet text and
//    its pairs' progress, against hand-written SQL reading those values,
//    and against SQL reading every column of the rows the opening brings in.
// Run with scripts/bench (Release).

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKLongTermStudyScheduler.h"

#include "foundation/HeapArenas.h"
#include "support/BenchEnvironment.h"
#include "support/MachineLoad.h"
#include "support/OneStackLibrary.h"
#include "support/RatioReporter.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lk;

namespace {

// An unset, malformed, zero or negative LK_BENCH_CASE_NOTES falls back to 5,000, because
// qEnvironmentVariableIntValue answers 0 when it finds no number and the test accepts only values
// above 0.
int noteCount()
{
    const int n = qEnvironmentVariableIntValue("LK_BENCH_CASE_NOTES");
    return n > 0 ? n : 5000;
}

// One saved library on disk, reopened in a fresh context, shared by all runs.
struct Library
{
    // Declared first so that it is destroyed last: the context and the coordinator go before the
    // folder that holds their store file is removed.
    QTemporaryDir folder;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    LKManualCase *manualCase = nullptr;

    Library()
    {
        const QString path = folder.filePath(QStringLiteral("Data.sqlite"));
        const auto model = lk::bench::writeOneStackLibrary(path, noteCount());
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        coordinator->addSqliteStore(path);
        context = std::make_unique<ManagedObjectContext>(coordinator, &lk::bench::environment());
        // value(0) answers null for an empty result and the cast passes null on, so manualCase is
        // set only if the fetch found the case. The pointer is used only while context lives.
        manualCase = dynamic_cast<LKManualCase *>(
            context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)).value(0));
    }
};

// The static is built on the first call. Both count benchmarks call this before their loop, so
// writing and reopening the library stays out of the measured time, and a run filtered to other
// benchmarks does not build it.
Library &library()
{
    static Library shared;
    return shared;
}

void OursCountOfNotes(benchmark::State &state)
{
    LKManualCase *c = library().manualCase;
    for (auto _ : state) {
        // Clearing inside the loop keeps a round from answering with a count left by the round
        // before. The clearing is therefore part of the measured time.
        c->clearCounts();
        benchmark::DoNotOptimize(c->countOfNotes());
    }
}
BENCHMARK(OursCountOfNotes)->Unit(benchmark::kMicrosecond);

void BaselineCountByFetching(benchmark::State &state)
{
    LKManualCase *c = library().manualCase;
    // Built once before the loop, so parsing the format and binding the case are not measured,
    // only the fetch and the size of its result.
    const FetchRequest request(LKNoteOccurrence::EntityName,
                               Predicate::withFormat(QStringLiteral("manualCase = %@"), {objectVariant(c)}));
    for (auto _ : state)
        benchmark::DoNotOptimize(library().context->executeFetchRequest(request).size());
}
BENCHMARK(BaselineCountByFetching)->Unit(benchmark::kMicrosecond);

// --- Opening a large case and reading what its card grid shows ------------------

int openCaseNoteCount()
{
    // Same fallback rule as noteCount(), with 10,000. The variable is read again at each call,
    // both while the case is built and when a round checks its row count, so it must not change
    // during a run.
    const int n = qEnvironmentVariableIntValue("LK_BENCH_OPEN_CASE_NOTES");
    return n > 0 ? n : 10000;
}

// One case of openCaseNoteCount() notes, each with two facets and their
// texts, the four pairs two prompt facets give and long-term progress for
// the two scheduled ones, as the program writes them.
struct LargeCase
{
    // Lives as long as the shared LargeCase, since every round of the three benchmarks opens the
    // file in it again.
    QTemporaryDir folder;
    std::shared_ptr<const ManagedObjectModel> model;
    QString path;
    qint64 casePk = 0;

    LargeCase()
    {
        // Registered here as well, before the model is loaded and the first object inserted,
        // because a run filtered to the large case never goes through library().
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"));
        path = folder.filePath(QStringLiteral("Case.sqlite"));
        // The writing coordinator and context are local to the constructor, so they are gone
        // before a benchmark opens the file. Only the model, the path and the case's key are kept.
        auto writer = std::make_shared<PersistentStoreCoordinator>(model);
        writer->addSqliteStore(path);
        ManagedObjectContext building(writer, &lk::bench::environment());
        auto *manualCase = building.insert<LKManualCase>(LKManualCase::EntityName);
        manualCase->setTitle(QStringLiteral("Large"));
        building.insert<LKStudyScheduler>(LKLongTermStudyScheduler::EntityName)->setManualCase(manualCase);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Each round inserts 12 objects: a note, two facets, two texts, four pairs, two progress
        // records and an occurrence. With 10,000 notes that makes 120,000 objects, all pending in
        // one context until the single save below.
        for (int i = 0; i < openCaseNoteCount(); ++i) {
            auto *note = building.insert<LKNote>(LKNote::EntityName);
            LKNoteFacet *facets[2];
            for (int f = 0; f < 2; ++f) {
                auto *facet = building.insert<LKNoteFacet>(LKNoteFacet::EntityName);
                // The front facet gets index 0. The SQL benchmarks find a note's first facet by
                // orderIndex = 0, so the numbering must start there for them to read the same text
                // as orderedNoteFacets().first().
                facet->setOrderIndex(f);
                auto *text = building.insert<LKScalableText>(LKScalableText::EntityName);
                const QString plain = QStringLiteral("%1 %2").arg(f == 0 ? "front" : "back").arg(i);
                text->setPlainString(plain);
                text->setHtmlString(QStringLiteral("<p>%1</p>").arg(plain));
                facet->setScalableText(text);
                facet->setNote(note);
                facets[f] = facet;
            }
            // Each pass adds two pairs with the same prompt. For p = 0 the listed one is front to
            // back (facets[1 - 0]), and the other has the front as prompt, no response and the
            // progress record. For p = 1 the roles of the facets are swapped. The listed pairs
            // have no progress, so readers must expect pairs without one.
            for (int p = 0; p < 2; ++p) {
                auto *listed = building.insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
                listed->setPromptFacet(facets[p]);
                listed->setResponseFacet(facets[1 - p]);
                listed->setNote(note);
                auto *pair = building.insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
                pair->setPromptFacet(facets[p]);
                pair->setCanBeScheduled(true);
                pair->setNote(note);
                auto *progress =
                    building.insert<LKLongTermScheduleProgress>(LKLongTermScheduleProgress::EntityName);
                // Due dates repeat every 60 notes: note 0 is due now, note 59 in 59 days, note 60
                // now again. Both progress records of a note get the same date.
                progress->setDueDate(now.addSecs(qint64(i % 60) * 86400));
                // Notes 0, 10, 20 and so on are flagged, whatever their date. Both of their
                // records carry the flag, so a card's dueProgress comes to 2 for these notes and 0
                // for the others.
                progress->setIsDueForStudy(i % 10 == 0);
                progress->setFacetPermutation(pair);
            }
            auto *occurrence = building.insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
            occurrence->setOrderIndex(i);
            occurrence->setManualCaseIsPrimary(true);
            occurrence->setNote(note);
            occurrence->setManualCase(manualCase);
        }
        building.save();
        // Read after the save, because the SQL benchmarks bind this key as o.manualCase and it has
        // to be the one stored in the file.
        casePk = manualCase->objectID().key();
    }
};

// Built by whichever of the three large-case benchmarks runs first, and before its loop, so the
// building is never timed.
LargeCase &largeCase()
{
    static LargeCase shared;
    return shared;
}

// What one card of the grid reads.
struct CardRow
{
    qint64 note = 0;
    QString firstFacetText;
    int dueProgress = 0;
    // Invalid until the first progress record is seen. The readers test isValid() before
    // comparing, so the first date is taken as it is and later ones only if earlier.
    QDateTime earliestDue;
};

// Each round gets a new coordinator and context, so no object loaded by an earlier round can be
// reused. Opening the store is untimed, as in the SQL versions; the timed part starts with the
// fetch of the case and follows its occurrences to notes, facets, texts, pairs and progress.
void ManualCaseOpenAndRead(benchmark::State &state)
{
    LargeCase &data = largeCase();
    for (auto _ : state) {
        state.PauseTiming();
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(data.model);
        coordinator->addSqliteStore(data.path);
        auto context = std::make_unique<ManagedObjectContext>(coordinator, &lk::bench::environment());
        state.ResumeTiming();

        auto *manualCase = dynamic_cast<LKManualCase *>(
            context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)).value(0));
        std::vector<CardRow> rows;
        for (LKNoteOccurrence *occurrence : manualCase->orderedNoteOccurrences()) {
            LKNote *note = occurrence->note();
            CardRow row;
            row.note = note->objectID().key();
            const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
            if (!facets.isEmpty() && facets.first()->scalableText())
                row.firstFacetText = facets.first()->scalableText()->plainString();
            for (LKFacetPermutation *pair : note->facetPermutations()) {
                // Null both for a pair without progress and for progress of another class. In this
                // data two of a note's four pairs get past the test.
                auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(pair->scheduleProgress());
                if (!progress)
                    continue;
                row.dueProgress += progress->isDueForStudy();
                if (!row.earliestDue.isValid() || progress->dueDate() < row.earliestDue)
                    row.earliestDue = progress->dueDate();
            }
            rows.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(rows.data());
        // Guards the comparison: a round that read fewer or more cards than were written would
        // give a time for different work.
        if (rows.size() != size_t(openCaseNoteCount()))
            state.SkipWithError("the case did not read back whole");

        state.PauseTiming();
        // Teardown is untimed. The case is used for the last time while its context still exists,
        // and the context goes before the coordinator it was made with.
        manualCase->clearCache();
        context.reset();
        coordinator.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ManualCaseOpenAndRead)->Unit(benchmark::kMillisecond);

// The same rows with the SQLite C API: the occurrences in order with their
// note's first facet text, then the progress of the case's pairs.
void RawManualCaseOpenAndRead(benchmark::State &state)
{
    LargeCase &data = largeCase();
    const QByteArray path = QFile::encodeName(data.path);
    // The left joins keep an occurrence whose note has no first facet or text, as the object
    // version does with an empty string. Each note has one facet with index 0, so each occurrence
    // gives exactly one row.
    const char *cardsSql = "SELECT o.note, t.plainString FROM LKNoteOccurrence o"
                           " LEFT JOIN LKNoteFacet f ON f.note = o.note AND f.orderIndex = 0"
                           " LEFT JOIN LKScalableText t ON t._pk = f.scalableText"
                           " WHERE o.manualCase = ?1 ORDER BY o.orderIndex";
    // The inner joins drop pairs without progress, leaving two rows a note, or 20,000 for 10,000
    // notes. No order is needed, because rows are matched to cards by note key.
    const char *progressSql = "SELECT p.note, s.isDueForStudy, s.dueDate FROM LKNoteOccurrence o"
                              " JOIN LKFacetPermutation p ON p.note = o.note"
                              " JOIN LKScheduleProgress s ON s.facetPermutation = p._pk"
                              " WHERE o.manualCase = ?1";
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // SQLite puts off reading the schema until a statement needs it. This small query forces
        // the read while the timer is paused, so the first prepare below does not pay for it.
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        state.ResumeTiming();

        std::vector<CardRow> rows;
        // Holds positions rather than pointers, because rows moves its elements when it grows.
        QHash<qint64, size_t> rowOfNote;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, cardsSql, -1, &s, nullptr) != SQLITE_OK) {
            // SkipWithError does not leave the function, hence the explicit return. The message
            // belongs to the connection, so it is read before the close.
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        sqlite3_bind_int64(s, 1, data.casePk);
        while (sqlite3_step(s) == SQLITE_ROW) {
            CardRow row;
            row.note = sqlite3_column_int64(s, 0);
            // The column's memory is valid only until the next step, so the text is copied into a
            // QString here. A NULL column gives a null pointer and length 0, which makes an empty
            // string.
            row.firstFacetText = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)),
                                                   sqlite3_column_bytes(s, 1));
            // The size before the push is the position the row is about to take: 0 for the first
            // note, 1 for the second. The key must be read before the row is moved away.
            rowOfNote.insert(row.note, rows.size());
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        if (sqlite3_prepare_v2(db, progressSql, -1, &s, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        sqlite3_bind_int64(s, 1, data.casePk);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // value() would answer 0, the first card, for an unknown note. Both queries select by
            // the same case key, so every note met here was entered by the first one.
            CardRow &row = rows[rowOfNote.value(sqlite3_column_int64(s, 0))];
            row.dueProgress += sqlite3_column_int(s, 1);
            // The column is read as seconds since 1970 with a fraction: 86400.25 becomes
            // 86,400,250 ms. Anything below a millisecond is cut off by the cast.
            const QDateTime due =
                QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(s, 2) * 1000.0), Qt::UTC);
            if (!row.earliestDue.isValid() || due < row.earliestDue)
                row.earliestDue = due;
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(rows.data());

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(RawManualCaseOpenAndRead)->Unit(benchmark::kMillisecond);

// Every column of every row that opening the case brings in (its
// occurrences, their notes, facets, texts, pairs and progress records, as
// the card grid's prefetch paths ask), read with the SQLite C API into
// values, and the same card values worked out from them: what a store that
// keeps whole rows must read at least, against the few columns above.
struct WholeRows
{
    std::vector<QVariantList> rows;
    QHash<QByteArray, int> column;
    // Answers -1 for a column the query did not return. That is no valid index for
    // QVariantList::at, so callers may name only columns of the table they read.
    int at(const char *name) const { return column.value(QByteArray(name), -1); }
};

// Runs one query and copies every value into out. It answers false if the statement does not
// compile, leaving out unchanged and the message on db for the caller to report.
bool readWholeRows(sqlite3 *db, const char *sql, qint64 casePk, WholeRows &out)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(s, 1, casePk);
    const int columns = sqlite3_column_count(s);
    // Names are looked up once per query. Each query selects the columns of a single table, so no
    // name occurs twice and overwrites another's position.
    for (int c = 0; c < columns; ++c)
        out.column.insert(QByteArray(sqlite3_column_name(s, c)), c);
    while (sqlite3_step(s) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // SQLite types each value, not each column, so the type is asked for every cell.
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                row.append(qlonglong(sqlite3_column_int64(s, c)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(s, c));
                break;
            case SQLITE_TEXT:
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                             sqlite3_column_bytes(s, c)));
                break;
            case SQLITE_BLOB:
                row.append(QByteArray(static_cast<const char *>(sqlite3_column_blob(s, c)),
                                      sqlite3_column_bytes(s, c)));
                break;
            default:
                // NULL becomes an invalid QVariant instead of being left out, which keeps later
                // values at the positions recorded in column.
                row.append(QVariant());
            }
        }
        out.rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return true;
}

void RawManualCaseWholeRows(benchmark::State &state)
{
    LargeCase &data = largeCase();
    const QByteArray path = QFile::encodeName(data.path);
    // The order matters: results are picked by position below. Only the occurrences are sorted,
    // since they alone set the order of the cards. For 10,000 notes the queries return 10,000,
    // 10,000, 20,000, 20,000, 40,000 and 20,000 rows, 120,000 in all.
    const char *sqls[] = {
        "SELECT o.* FROM LKNoteOccurrence o WHERE o.manualCase = ?1 ORDER BY o.orderIndex",
        "SELECT n.* FROM LKNote n JOIN LKNoteOccurrence o ON o.note = n._pk WHERE o.manualCase = ?1",
        "SELECT f.* FROM LKNoteFacet f JOIN LKNoteOccurrence o ON o.note = f.note WHERE o.manualCase = ?1",
        "SELECT t.* FROM LKScalableText t JOIN LKNoteFacet f ON t._pk = f.scalableText"
        " JOIN LKNoteOccurrence o ON o.note = f.note WHERE o.manualCase = ?1",
        "SELECT p.* FROM LKFacetPermutation p JOIN LKNoteOccurrence o ON o.note = p.note WHERE o.manualCase "
        "= ?1",
        "SELECT s.* FROM LKScheduleProgress s JOIN LKFacetPermutation p ON s.facetPermutation = p._pk"
        " JOIN LKNoteOccurrence o ON o.note = p.note WHERE o.manualCase = ?1",
    };
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        state.ResumeTiming();

        // Declared inside the loop so that each round fills empty tables. They are freed at the
        // end of the body, after the timer has resumed, so releasing them counts too.
        WholeRows tables[6];
        for (int i = 0; i < 6; ++i) {
            if (!readWholeRows(db, sqls[i], data.casePk, tables[i])) {
                state.SkipWithError(sqlite3_errmsg(db));
                sqlite3_close(db);
                return;
            }
        }
        const WholeRows &occurrences = tables[0], &facets = tables[2], &texts = tables[3], &pairs = tables[4],
                        &progress = tables[5];
        // These hashes do the joins in memory: text key to plain string, then note to the text of
        // its facet with index 0, and pair to note. Each must be filled before the loop that looks
        // things up in it.
        QHash<qint64, QString> plainOfText;
        for (const QVariantList &t : texts.rows)
            plainOfText.insert(t.at(texts.at("_pk")).toLongLong(), t.at(texts.at("plainString")).toString());
        QHash<qint64, QString> firstTextOfNote;
        for (const QVariantList &f : facets.rows)
            if (f.at(facets.at("orderIndex")).toLongLong() == 0)
                firstTextOfNote.insert(f.at(facets.at("note")).toLongLong(),
                                       plainOfText.value(f.at(facets.at("scalableText")).toLongLong()));
        QHash<qint64, qint64> noteOfPair;
        for (const QVariantList &p : pairs.rows)
            noteOfPair.insert(p.at(pairs.at("_pk")).toLongLong(), p.at(pairs.at("note")).toLongLong());
        std::vector<CardRow> rows;
        QHash<qint64, size_t> rowOfNote;
        for (const QVariantList &o : occurrences.rows) {
            CardRow row;
            row.note = o.at(occurrences.at("note")).toLongLong();
            row.firstFacetText = firstTextOfNote.value(row.note);
            rowOfNote.insert(row.note, rows.size());
            rows.push_back(std::move(row));
        }
        for (const QVariantList &s : progress.rows) {
            // Goes from the progress record to its pair, from the pair to its note and from the
            // note to its card. All six queries are limited to the same case, so each step finds
            // its entry.
            CardRow &row =
                rows[rowOfNote.value(noteOfPair.value(s.at(progress.at("facetPermutation")).toLongLong()))];
            row.dueProgress += s.at(progress.at("isDueForStudy")).toInt();
            const QDateTime due = QDateTime::fromMSecsSinceEpoch(
                qint64(s.at(progress.at("dueDate")).toDouble() * 1000.0), Qt::UTC);
            if (!row.earliestDue.isValid() || due < row.earliestDue)
                row.earliestDue = due;
        }
        benchmark::DoNotOptimize(rows.data());
        // Keeps the compiler from treating whole rows as unused, such as those of the notes, from
        // which no card value is taken.
        benchmark::DoNotOptimize(tables);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(RawManualCaseWholeRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    // Must run before the ratios are printed, because the reporter collects the times they are
    // worked out from.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Benchmarks are matched by the function names given to BENCHMARK, so renaming one of those
    // functions means changing its name here too.
    reporter.printRatios({
        {"OursCountOfNotes", "BaselineCountByFetching"},
        {"OursAllNotes", "RawAllNotes"},
        {"OursDueForStudy", "RawDueForStudy"},
        {"ManualCaseOpenAndRead", "RawManualCaseOpenAndRead"},
        {"WideNotePairs", "WideNotePairsBaseline"},
    });
    // ManualCaseOpenAndRead already has a ratio in the list above, so this second comparison is
    // printed under a name of its own.
    reporter.printRatio("ManualCaseOpenAndReadWholeRows", "ManualCaseOpenAndRead", "RawManualCaseWholeRows");
    benchmark::Shutdown();
    return 0;
}
