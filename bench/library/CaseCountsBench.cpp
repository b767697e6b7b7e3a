// The badges of the source list on a library of realistic size: the
// benchmark library (bench/support/BenchLibrary.h) with its notes spread
// over 500 stacks, beside the 9 standard smart cases.
//  - SourceListCounts: the note and due counts of all 509 cases dropped,
//    asked of the case counter (LKCaseCounter) and waited for until every
//    case knows its numbers, against
//  - SourceListCountsRawSql: one hand-written grouped SQL query per kind of
//    case over the same file through a read-only connection: the stacks'
//    counts grouped by stack, and the nine standard cases' counts as sums
//    over the notes in one pass.
// Ceiling: 2x.

#include "support/BenchLibrary.h"
#include "support/LoadedLibrary.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "library/LKCaseCounter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/FetchRequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace lk {
namespace {

constexpr int StackCount = 500;

// A loaded copy of the benchmark library whose notes lie in 500 stacks.
class FiveHundredStacks
{
public:
    FiveHundredStacks()
    {
        const QString root = m_folder.filePath(QStringLiteral("Library.larkspan2lib"));
        dataFile = QDir(root).filePath(LKLibrary::DataFileName);
        library = bench::loadLibraryAt(root, *environment, bench::BenchLibrary::shared().storePath());
        ManagedObjectContext *context = library->managedObjectContext();
        QList<LKManualCase *> stacks;
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
            stacks.append(static_cast<LKManualCase *>(object));
        for (qsizetype i = stacks.size(); i < StackCount; ++i) {
            auto *made = context->insert<LKManualCase>(LKManualCase::EntityName);
            made->setTitle(QStringLiteral("Stack %1").arg(i));
            made->setUserCreated(true);
            made->setOrderIndex(int(i));
            stacks.append(made);
        }
        const QList<ManagedObject *> occurrences =
            context->executeFetchRequest(FetchRequest(LKNoteOccurrence::EntityName));
        for (qsizetype i = 0; i < occurrences.size(); ++i)
            static_cast<LKNoteOccurrence *>(occurrences[i])->setManualCase(stacks.at(i % StackCount));
        library->saveAndSync(false);
        if (context->hasChanges())
            std::abort();
        cases = LKCase::allCasesInManagedObjectContext(context);
        for (LKSmartCase *standard : LKSmartCase::createStandardSmartCasesInManagedObjectContext(context))
            if (!cases.contains(standard))
                cases.append(standard);
        counter = std::make_unique<LKCaseCounter>(*library);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    std::unique_ptr<LKCaseCounter> counter;
    QString dataFile;
    QList<LKCase *> cases;
};

FiveHundredStacks &stacks()
{
    static FiveHundredStacks s;
    return s;
}

void SourceListCounts(benchmark::State &state)
{
    FiveHundredStacks &s = stacks();
    for (auto _ : state) {
        LKCase::clearCountsOfAllCasesInManagedObjectContext(s.library->managedObjectContext());
        for (LKCase *aCase : std::as_const(s.cases))
            s.counter->requestCounts(aCase);
        s.counter->waitUntilIdle();
    }
    int known = 0;
    for (LKCase *aCase : std::as_const(s.cases))
        known += aCase->knownCounts() ? 1 : 0;
    state.counters["cases"] = double(s.cases.size());
    if (known != s.cases.size() || s.cases.size() < StackCount + 9)
        state.SkipWithError("not every case was counted");
}
BENCHMARK(SourceListCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Seconds since 2001-01-01 UTC, as the store keeps dates.
double storedDate(const QDateTime &date)
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(epoch.msecsTo(date)) / 1000.0;
}

void SourceListCountsRawSql(benchmark::State &state)
{
    FiveHundredStacks &s = stacks();
    const double twoDaysAgo = storedDate(s.environment->clock().now().addDays(-2));
    static const char *const Stacks =
        "SELECT o.manualCase, COUNT(*), "
        " SUM(EXISTS (SELECT 1 FROM LKFacetPermutation p JOIN LKScheduleProgress s ON s._pk = "
        "p.scheduleProgress"
        "  WHERE p.note = o.note AND s.isDueForStudy = 1))"
        " FROM LKNoteOccurrence o WHERE o.manualCase IS NOT NULL GROUP BY o.manualCase";
    // The nine standard cases, each counted and counted among the due notes.
    static const char *const Standard =
        "SELECT SUM(a), SUM(a AND due), SUM(l), SUM(l AND due), SUM(t), SUM(t AND due), SUM(a AND due),"
        " SUM(a AND due), SUM(r), SUM(r AND due), SUM(w), SUM(w AND due), SUM(n), SUM(n AND due),"
        " SUM(i), SUM(i AND due), SUM(f), SUM(f AND due) FROM ("
        " SELECT isTrash = 0 AS a, isTrash = 1 AS t,"
        "  isTrash = 0 AND NOT EXISTS (SELECT 1 FROM LKNoteOccurrence o WHERE o.note = n._pk) AS l,"
        "  isTrash = 0 AND EXISTS (SELECT 1 FROM LKFacetPermutation p WHERE p.note = n._pk"
        "   AND p.mostRecentlyStudiedDate > ?1) AS r,"
        "  isTrash = 0 AND numberOfConsecutiveIncorrectResponses > 0 AS w,"
        "  isTrash = 0 AND creationDate > ?1 AS n, isTrash = 0 AND wasInLastImport = 1 AS i,"
        "  isTrash = 0 AND isFlagged = 1 AS f,"
        "  EXISTS (SELECT 1 FROM LKFacetPermutation p JOIN LKScheduleProgress s ON s._pk = p.scheduleProgress"
        "   WHERE p.note = n._pk AND s.isDueForStudy = 1) AS due"
        " FROM LKNote n)";
    const QByteArray file = s.dataFile.toUtf8();
    qint64 rows = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *q = nullptr;
        rows = 0;
        if (sqlite3_prepare_v2(db, Stacks, -1, &q, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        while (sqlite3_step(q) == SQLITE_ROW)
            rows += sqlite3_column_int64(q, 1) >= 0;
        sqlite3_finalize(q);
        if (sqlite3_prepare_v2(db, Standard, -1, &q, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        sqlite3_bind_double(q, 1, twoDaysAgo);
        while (sqlite3_step(q) == SQLITE_ROW)
            for (int c = 0; c < 18; ++c)
                benchmark::DoNotOptimize(sqlite3_column_int64(q, c));
        sqlite3_finalize(q);
        sqlite3_close(db);
    }
    if (rows != StackCount)
        state.SkipWithError("the stacks were not all counted");
}
BENCHMARK(SourceListCountsRawSql)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace lk
