// Predicates over a library of 100,000 notes (LK_BENCH_NOTES overrides),
// each note with one facet and its text, two pairs and their schedule
// progress; one note in ten is in the trash and one pair in five is due.
//  - count "isTrash = NO AND ANY facetPermutations.scheduleProgress.isDueForStudy = YES"
//    through a context (translated to SQL) against a hand-written SQL count of
//    the same meaning on the same file (aim: at most 2x);
//  - the same predicate evaluated in memory over the loaded notes against a
//    hand-written C++ check of the same condition (aim: at most 10x);
//  - "SELF IN %@" over a selection of half the notes, evaluated in memory
//    over every note (as a fetch does over a context's changed objects),
//    against a hand-written set look-up (aim: at most 10x).
// Ratios are printed as "ratio: <name> <value>" when the run ends.

#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/predicate/Predicate.h"

#include "support/BenchEnvironment.h"
#include "support/MachineLoad.h"
#include "foundation/HeapArenas.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>

using namespace lk;

namespace {

// Builds one library with a known number of matching notes and answers the same questions about it
// twice, once through predicates and once by hand. The file is written on first use; the in-memory
// benchmarks share a second static that loads its notes and their relations. Each benchmark
// prepares its inputs first and hands only the repeated work to measure, which stores the mean
// time under a name. Each pass checks its count against the expected one, and the ratios are
// printed when the global that holds the times is destroyed. This format string serves both the
// SQL and the in-memory case, so both test one condition.
const QString DuePredicate =
    QStringLiteral("isTrash = NO AND ANY facetPermutations.scheduleProgress.isDueForStudy = YES");

int noteCount()
{
    // The conversion gives 0 for a variable that is unset or not a number, so those cases fall
    // back to 100,000 just as zero and negative values do.
    const int n = qEnvironmentVariableIntValue("LK_BENCH_NOTES");
    return n > 0 ? n : 100000;
}

// Loaded once and shared by every coordinator here. The first call has to come after main has
// created the application object, because the fallback path is worked out from the executable's
// directory.
std::shared_ptr<const ManagedObjectModel> model()
{
    static auto m = [] {
        QString path = QStringLiteral(":/models/LarkspanDataModelv3.json");
        if (!QFile::exists(path)) {
            // Without the resource library linked, read the file of the source tree.
            path = QCoreApplication::applicationDirPath() +
                   QStringLiteral("/../../../resources/models/LarkspanDataModelv3.json");
        }
        return ManagedObjectModel::fromJsonFile(path);
    }();
    return m;
}

// Seconds per iteration of each measurement; the ratios are printed when
// the program ends.
struct Ratios
{
    std::map<std::string, double> seconds;
    // Runs after main returns, since the object is a global, so the ratios appear whichever main
    // function is linked in. A pair is printed only if both of its benchmarks ran and the baseline
    // took measurable time; with a filter the others are left out. Means of 30 ms and 20 ms print
    // as 1.500.
    ~Ratios()
    {
        const std::pair<const char *, const char *> pairs[] = {{"OursCountDue", "RawCountDue"},
                                                               {"OursEvaluateDue", "HandCheckDue"},
                                                               {"OursEvaluateSelection", "HandCheckSelection"}};
        for (const auto &[ours, baseline] : pairs) {
            const auto a = seconds.find(ours), b = seconds.find(baseline);
            if (a != seconds.end() && b != seconds.end() && b->second > 0)
                std::printf("ratio: %s %.3f\n", ours, a->second / b->second);
        }
        std::fflush(stdout);
    }
} ratios;

std::map<std::string, double> &timings()
{
    return ratios.seconds;
}

// Takes its own clock readings around the work and stores the mean seconds per pass under the
// given name. The name has to match the one in the pairs of ~Ratios, or that ratio is not printed.
// A later run under the same name replaces the earlier figure.
template <typename F> void measure(benchmark::State &state, const char *name, F &&work)
{
    double total = 0;
    qint64 runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    // Without a pass there is no mean to store, and the check avoids a division by zero.
    if (runs > 0)
        timings()[name] = total / double(runs);
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Writes the store file and works out, while creating the objects, how many notes the due
// predicate has to find. The other benchmarks open this file again through its path, and the
// directory lasts as long as the static in library().
struct Library
{
    QTemporaryDir dir;
    QString path;
    qint64 expected = 0;

    Library()
    {
        path = dir.filePath(QStringLiteral("Data.sqlite"));
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
        coordinator->addSqliteStore(path);
        ManagedObjectContext context(coordinator, &lk::bench::environment());
        // Gives each object fresh ids whatever its entity, so the entities used here must all have
        // both attributes.
        auto make = [&](const char *entity) {
            ManagedObject *o = context.insertNewObject(QString::fromLatin1(entity));
            o->setValue(uuid(), QStringLiteral("uniqueId"));
            o->setValue(uuid(), QStringLiteral("qsxSyncID"));
            return o;
        };
        for (int i = 0; i < noteCount(); ++i) {
            ManagedObject *note = make("LKNote");
            const bool trash = i % 10 == 0;
            note->setValue(trash, QStringLiteral("isTrash"));
            ManagedObject *facet = make("LKNoteFacet");
            facet->setToOne(QStringLiteral("note"), note);
            ManagedObject *text = make("LKScalableText");
            text->setValue(QStringLiteral("word %1").arg(i), QStringLiteral("plainString"));
            facet->setToOne(QStringLiteral("scalableText"), text);
            bool due = false;
            for (int k = 0; k < 2; ++k) {
                ManagedObject *pair = make("LKFacetPermutation");
                pair->setToOne(QStringLiteral("note"), note);
                ManagedObject *progress = make("LKLongTermScheduleProgress");
                // A note has a due pair when its number leaves 0 or 2 on division by 5. Note 2
                // gives 4 and 5, so its second pair is due; note 3 gives 6 and 7, so neither is.
                const bool isDue = (i * 2 + k) % 5 == 0;
                progress->setValue(isDue, QStringLiteral("isDueForStudy"));
                pair->setToOne(QStringLiteral("scheduleProgress"), progress);
                due = due || isDue;
            }
            // Of notes 0 to 9, numbers 0, 2, 5 and 7 have a due pair, but 0 is in the trash, so
            // three in ten count. For 100,000 notes that makes 30,000.
            expected += (!trash && due) ? 1 : 0;
        }
        Error error;
        if (!context.save(&error))
            std::fprintf(stderr, "library save failed: %s\n", qPrintable(error.toString()));
    }
};

Library &library()
{
    static Library l;
    return l;
}

// The store, the context and the parsed predicate are made once before measuring, so the figure
// covers the count request alone, including its translation on each pass if the context does one.
void OursCountDue(benchmark::State &state)
{
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
    coordinator->addSqliteStore(library().path);
    ManagedObjectContext context(coordinator, &lk::bench::environment());
    const FetchRequest request(QStringLiteral("LKNote"), Predicate::withFormat(DuePredicate));
    measure(state, "OursCountDue", [&] {
        const qint64 n = context.countForFetchRequest(request);
        if (n != library().expected)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(OursCountDue)->Unit(benchmark::kMillisecond)->Iterations(5);

// The query one would write by hand for the same meaning, on the same file.
void RawCountDue(benchmark::State &state)
{
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
    auto *store = dynamic_cast<SqliteStore *>(coordinator->addSqliteStore(library().path));
    // Table and column names are asked of the open store instead of being written out, so the
    // query follows the store's own naming. The reference belongs to the store, and the
    // coordinator above stays in scope while it is used.
    const SqliteSchema &schema = store->schema();
    auto table = [&](const char *entity) {
        return SqliteSchema::quoted(
            schema.tableName(model()->entityNamed(QString::fromLatin1(entity))->rootEntity()));
    };
    auto column = [&](const char *entity, const char *property) {
        return SqliteSchema::quoted(schema.columnName(
            model()->entityNamed(QString::fromLatin1(entity))->propertyNamed(QString::fromLatin1(property))));
    };
    // EXISTS carries the meaning of ANY: a note counts once however many of its pairs are due,
    // where a plain join would yield a row for each due pair. All seven names are substituted in
    // one call, so a percent sign inside a name is not taken for another placeholder.
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM %1 AS n WHERE n.%2 = 0 AND EXISTS (SELECT 1 FROM %3 AS f "
                       "JOIN %4 AS s ON s._pk = f.%5 WHERE f.%6 = n._pk AND s.%7 = 1)")
            .arg(table("LKNote"), column("LKNote", "isTrash"), table("LKFacetPermutation"),
                 table("LKLongTermScheduleProgress"), column("LKFacetPermutation", "scheduleProgress"),
                 column("LKFacetPermutation", "note"), column("LKLongTermScheduleProgress", "isDueForStudy"));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(library().path).constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    // The statement is prepared once and only stepped here. Its value is read before the reset,
    // which ends the row and readies the statement for the next pass.
    measure(state, "RawCountDue", [&] {
        sqlite3_step(stmt);
        const qint64 n = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        if (n != library().expected)
            state.SkipWithError("wrong raw count");
        benchmark::DoNotOptimize(n);
    });
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(RawCountDue)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every note with its pairs and their progress in memory.
struct Loaded
{
    // The notes are plain pointers to objects of the context, so they are usable only while it
    // lives. Members are destroyed in reverse order, which drops the list first, then the context,
    // then the coordinator.
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    QList<ManagedObject *> notes;
    Loaded()
    {
        coordinator = std::make_shared<PersistentStoreCoordinator>(model());
        coordinator->addSqliteStore(library().path);
        context = std::make_unique<ManagedObjectContext>(coordinator, &lk::bench::environment());
        notes = context->executeFetchRequest(FetchRequest(QStringLiteral("LKNote")));
        // Follows the relationships that the predicate will follow, so that fetching them from the
        // file happens here and not in the first timed pass.
        for (ManagedObject *note : notes)
            for (ManagedObject *pair : note->toMany(QStringLiteral("facetPermutations")))
                benchmark::DoNotOptimize(pair->toOne(QStringLiteral("scheduleProgress")));
    }
};

// Its constructor calls library(), so that static is complete first and is destroyed later: the
// store's directory is still there when this context and coordinator go.
Loaded &loaded()
{
    static Loaded l;
    return l;
}

void OursEvaluateDue(benchmark::State &state)
{
    const auto predicate = Predicate::withFormat(DuePredicate);
    const QList<ManagedObject *> &notes = loaded().notes;
    measure(state, "OursEvaluateDue", [&] {
        qint64 n = 0;
        for (ManagedObject *note : notes)
            n += predicate->evaluate(objectVariant(note)) ? 1 : 0;
        if (n != library().expected)
            state.SkipWithError("wrong in-memory count");
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(OursEvaluateDue)->Unit(benchmark::kMillisecond)->Iterations(5);

void HandCheckDue(benchmark::State &state)
{
    const QList<ManagedObject *> &notes = loaded().notes;
    // The keys are built once outside the measured work, so the loop does not pay for making
    // strings.
    const QString isTrash = QStringLiteral("isTrash"), pairs = QStringLiteral("facetPermutations"),
                  progress = QStringLiteral("scheduleProgress"), isDue = QStringLiteral("isDueForStudy");
    measure(state, "HandCheckDue", [&] {
        qint64 n = 0;
        for (ManagedObject *note : notes) {
            // Trashed notes are passed over before their pairs are looked at, and the search below
            // stops at the first due pair, so each note adds at most one. A pair without progress
            // counts as not due.
            if (note->valueForKey(isTrash).toBool())
                continue;
            for (ManagedObject *pair : note->toMany(pairs)) {
                ManagedObject *p = pair->toOne(progress);
                if (p && p->valueForKey(isDue).toBool()) {
                    ++n;
                    break;
                }
            }
        }
        if (n != library().expected)
            state.SkipWithError("wrong hand count");
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(HandCheckDue)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every other note, as a selection handed to a fetch.
QVariantList selection()
{
    QVariantList list;
    const QList<ManagedObject *> &notes = loaded().notes;
    // Takes positions 0, 2, 4 and so on, so an odd number of notes rounds up: five notes give
    // three. The checks in both selection benchmarks use (size + 1) / 2 for that reason.
    for (qsizetype i = 0; i < notes.size(); i += 2)
        list.append(objectVariant(notes.at(i)));
    return list;
}

void OursEvaluateSelection(benchmark::State &state)
{
    // The inner QVariant makes the whole list a single argument for the one placeholder; passed
    // bare, each note would be an argument of its own.
    const auto predicate = Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(selection())});
    const QList<ManagedObject *> &notes = loaded().notes;
    measure(state, "OursEvaluateSelection", [&] {
        qint64 n = 0;
        for (ManagedObject *note : notes)
            n += predicate->evaluate(objectVariant(note)) ? 1 : 0;
        if (n != (notes.size() + 1) / 2)
            state.SkipWithError("wrong selection count");
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(OursEvaluateSelection)->Unit(benchmark::kMillisecond)->Iterations(5);

void HandCheckSelection(benchmark::State &state)
{
    // Compares objects by address. That works because the selection and the notes tested come from
    // the same loaded list; the set is filled before measuring, so only the look-ups are timed.
    QSet<const ManagedObject *> chosen;
    for (const QVariant &v : selection())
        chosen.insert(static_cast<const ManagedObject *>(objectFromVariant(v)));
    const QList<ManagedObject *> &notes = loaded().notes;
    measure(state, "HandCheckSelection", [&] {
        qint64 n = 0;
        for (ManagedObject *note : notes)
            n += chosen.contains(note) ? 1 : 0;
        if (n != (notes.size() + 1) / 2)
            state.SkipWithError("wrong hand selection count");
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(HandCheckSelection)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The object-store benchmarks of this executable bring their own main; this
// one serves when they are not linked in.
__attribute__((weak)) int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // No custom reporter is passed, because the ratios come from the times that measure stored and
    // are printed after this function returns.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
