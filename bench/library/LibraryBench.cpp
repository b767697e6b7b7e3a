// The library store on a library of realistic size (bench/support/BenchLibrary.h):
//  - LibraryLoad: loading an LKLibrary on a copy of the library, to its
//    completion handler, against opening the same store and fetching its
//    notes sorted by date as the object-store benchmark does. Aim: 1.5x.
//    LibraryLoadOverOpenStore sets the same load against only opening the
//    store, which says what the load adds (model, defaults, standard cases).
//  - SaveAndSync: saveAndSync(false) of 10,000 edited notes against a plain
//    save of the main context with the same edits. Aim: 1.2x.
//  - the peak memory of giving sync ids to a whole library stored without them
//    (SyncIdPeakMB; a run filtered to other benchmarks leaves it out).

#include "support/BenchLibrary.h"
#include "support/MachineLoad.h"
#include "support/ProcessMemory.h"
#include "support/RatioReporter.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/HeapArenas.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <regex>
#include <string>

namespace lk {
namespace {

// A library folder holding a copy of the benchmark library, loaded once so
// that its default objects are in it before anything is measured.
class LibraryCopy
{
public:
    LibraryCopy()
    {
        QDir().mkpath(root());
        QFile::copy(bench::BenchLibrary::shared().storePath(),
                    QDir(root()).filePath(LKLibrary::DataFileName));
        auto library = LKLibrary::withRootPath(root(), *environment);
        library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
    }
    QString root() const { return m_folder.filePath(QStringLiteral("Library.larkspan2lib")); }
    QString dataFile() const { return QDir(root()).filePath(LKLibrary::DataFileName); }

    QTemporaryDir m_folder;
    // A home of its own: nothing touches the real user defaults.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
};

LibraryCopy &copy()
{
    static LibraryCopy c;
    return c;
}

void LibraryLoad(benchmark::State &state)
{
    LibraryCopy &library = copy();
    for (auto _ : state) {
        auto loaded = LKLibrary::withRootPath(library.root(), *library.environment);
        bool success = false;
        loaded->loadWithCloudStorageAllowed(false, [&](bool ok, const Error &) { success = ok; });
        if (!success)
            state.SkipWithError("the library did not load");
        state.PauseTiming();
        loaded.reset();
        library.environment->mainExecutor().runPending();
        state.ResumeTiming();
    }
}
BENCHMARK(LibraryLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void OpenAndFetchSorted(benchmark::State &state)
{
    LibraryCopy &library = copy();
    for (auto _ : state) {
        auto coordinator =
            std::make_shared<PersistentStoreCoordinator>(bench::BenchLibrary::shared().model());
        coordinator->addSqliteStore(library.dataFile());
        ManagedObjectContext context(coordinator, library.environment.get());
        const QList<ManagedObject *> notes = context.executeFetchRequest(FetchRequest(
            QStringLiteral("LKNote"), nullptr, {SortDescriptor(QStringLiteral("creationDate"), true)}));
        if (notes.size() != bench::BenchLibrary::shared().noteCount())
            state.SkipWithError("wrong number of notes");
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(OpenAndFetchSorted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Only the opening: the store added and a context made, nothing read.
void OpenStore(benchmark::State &state)
{
    LibraryCopy &library = copy();
    for (auto _ : state) {
        auto coordinator =
            std::make_shared<PersistentStoreCoordinator>(bench::BenchLibrary::shared().model());
        if (!coordinator->addSqliteStore(library.dataFile()))
            state.SkipWithError("the store did not open");
        ManagedObjectContext context(coordinator, library.environment.get());
        benchmark::DoNotOptimize(&context);
    }
}
BENCHMARK(OpenStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same 10,000 notes are flagged and unflagged in turn, so every round
// saves 10,000 real changes.
void editNotes(LKManagedObjectContext &context, const QList<ManagedObject *> &notes, int round)
{
    for (ManagedObject *object : notes)
        static_cast<LKNote *>(object)->setIsFlagged(round % 2 == 0);
    context.processPendingChanges();
}

template <bool ThroughLibrary> void saveEditedNotes(benchmark::State &state)
{
    LibraryCopy &library = copy();
    auto loaded = LKLibrary::withRootPath(library.root(), *library.environment);
    loaded->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
    LKManagedObjectContext &context = *loaded->managedObjectContext();
    FetchRequest request(QStringLiteral("LKNote"));
    request.fetchLimit = 10000;
    const QList<ManagedObject *> notes = context.executeFetchRequest(request);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editNotes(context, notes, round++);
        state.ResumeTiming();
        if (ThroughLibrary)
            loaded->saveAndSync(false);
        else
            context.save();
        if (context.hasChanges())
            state.SkipWithError("the edits were not saved");
    }
}
void SaveAndSync(benchmark::State &state)
{
    saveEditedNotes<true>(state);
}
void PlainSave(benchmark::State &state)
{
    saveEditedNotes<false>(state);
}
BENCHMARK(PlainSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(SaveAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// Loads a copy of the library whose objects have no sync ids, which gives
// every object one; answers the peak resident memory it added, in MB.
double syncIdPeakMB()
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Library.larkspan2lib"));
    QDir().mkpath(root);
    const QString data = QDir(root).filePath(LKLibrary::DataFileName);
    QFile::copy(copy().dataFile(), data);
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(data).constData(), &db);
    // Every table of an entity hierarchy with sync ids.
    sqlite3_stmt *tables = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c "
                       "WHERE m.type = 'table' AND c.name = 'qsxSyncID'",
                       -1, &tables, nullptr);
    std::vector<std::string> names;
    while (sqlite3_step(tables) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(tables, 0)));
    sqlite3_finalize(tables);
    for (const std::string &name : names)
        sqlite3_exec(db, ("UPDATE \"" + name + "\" SET qsxSyncID = NULL").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);

    bench::startFromReturnedMemory();
    const double before = bench::residentKB("VmRSS:");
    auto library = LKLibrary::withRootPath(root, *copy().environment);
    library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
    const double peak = bench::residentKB("VmHWM:");
    return (peak - before) / 1024.0;
}

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({
        {"LibraryLoad", "OpenAndFetchSorted"},
        {"SaveAndSync", "PlainSave"},
        {"FilterAllNotes", "FilterAllNotesDirect"},
        {"DevicesList", "DevicesListPlainReadWrite"},
        {"SourceListCounts", "SourceListCountsRawSql"},
        {"OursOrderedOccurrencesKept", "BaselineOrderedOccurrencesFetched"},
    });
    if (reporter.seconds.count("LibraryLoad") && reporter.seconds.count("OpenStore"))
        std::printf("ratio: LibraryLoadOverOpenStore %.3f\n",
                    reporter.seconds["LibraryLoad"] / reporter.seconds["OpenStore"]);
    // The memory figure builds the whole benchmark library (minutes): a run
    // filtered to other benchmarks leaves it out, unless the filter also
    // matches its name, SyncIdPeakMB.
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "." || filter == "all" ||
        std::regex_search("SyncIdPeakMB", std::regex(filter, std::regex::extended)))
        std::printf("setAllSyncingIDs peak resident MB over the loaded process (%d notes): %.1f\n",
                    lk::bench::BenchLibrary::shared().noteCount(), lk::syncIdPeakMB());
    benchmark::Shutdown();
    return 0;
}
