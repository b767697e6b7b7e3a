// The daily due update over the shared benchmark library (100,000 notes,
// about 200,000 scheduled pairs) against a baseline that only fetches the
// same prompt/response pairs and their schedule progress, both through our
// object store on a fresh coordinator and main-queue context over the same
// file in the same run. Aims: at most 3x, and a peak memory of the update
// under 500 MB. See README.md.

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/VirtualClock.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/scheduling/LKScheduleProgress.h"

#include "StudyBench.h"
#include "support/BenchLibrary.h"
#include "support/ProcessMemory.h"
#include "support/RatioReporter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace lk;

namespace {

using ConcurrencyType = ManagedObjectContext::ConcurrencyType;
using bench::residentKB;
using bench::startFromReturnedMemory;

// Both benchmarks run on a virtual clock set to the moment the library's
// dates were spread around, so that "today" is the library's today.
Environment &environment()
{
    static const std::unique_ptr<Environment> env = [] {
        auto made = Environment::makeVirtual();
        const QDateTime builtAt = bench::BenchLibrary::shared().builtAt();
        made->virtualClock()->advance(double(made->clock().now().msecsTo(builtAt)) / 1000.0);
        return made;
    }();
    return *env;
}

QTemporaryDir &workFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// The shared library with the due-notes manager that every library has
// (the shared fixture holds only notes and cases), saved once per run. The
// manager has never run an update, so the daily update runs at once.
const QString &pristinePath()
{
    static const QString path = [] {
        const bench::BenchLibrary &library = bench::BenchLibrary::shared();
        const QString p = workFolder().filePath(QStringLiteral("Pristine.sqlite"));
        if (!QFile::copy(library.storePath(), p))
            std::fprintf(stderr, "cannot copy the benchmark library\n");
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(library.model());
        coordinator->addSqliteStore(p);
        ManagedObjectContext context(coordinator, &environment());
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(&context);
        Error error;
        if (!context.save(&error))
            std::fprintf(stderr, "cannot add the due-notes manager: %s\n", qPrintable(error.toString()));
        return p;
    }();
    return path;
}

// A fresh copy of the pristine library, so that an iteration that saves
// leaves the next one the same work.
QString freshCopy()
{
    const QString p = workFolder().filePath(QStringLiteral("Work.sqlite"));
    QFile::remove(p);
    QFile::copy(pristinePath(), p);
    // On the disk before the clock runs: the first save's sync would else
    // write the whole copy.
    QFile copy(p);
    if (copy.open(QIODevice::ReadWrite))
        ::fsync(copy.handle());
    return p;
}

// The library opened the way the program opens it: a coordinator with the
// SQLite store and an in-memory store, and a main-queue main context.
struct Opened
{
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

Opened open(const QString &path)
{
    Opened opened;
    opened.coordinator = std::make_shared<PersistentStoreCoordinator>(bench::BenchLibrary::shared().model());
    opened.coordinator->addSqliteStore(path);
    opened.coordinator->addInMemoryStore();
    opened.context = std::make_unique<ManagedObjectContext>(ConcurrencyType::MainQueue, opened.coordinator,
                                                            &environment());
    return opened;
}

double g_updatePeakMB = 0;

void BaselineFetchPairsWithProgress(benchmark::State &state)
{
    const QString path = freshCopy();
    qint64 pairCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startFromReturnedMemory();
        state.ResumeTiming();
        Opened opened = open(path);
        const QList<ManagedObject *> pairs =
            opened.context->executeFetchRequest(FetchRequest(LKFacetPermutation::EntityName));
        // One fetch registers every progress, so that each pair finds its
        // own without a read of its own.
        opened.context->executeFetchRequest(FetchRequest(LKScheduleProgress::EntityName));
        qint64 due = 0;
        for (ManagedObject *object : pairs) {
            if (LKScheduleProgress *p = static_cast<LKFacetPermutation *>(object)->scheduleProgress())
                due += p->isDueForStudy() + (p->dueDate() < environment().clock().now());
        }
        benchmark::DoNotOptimize(due);
        pairCount = pairs.size();
    }
    state.counters["pairs"] = double(pairCount);
}

// The daily update as the program runs it: a private-queue child of the
// main context does the due selection of every case and pushes it into
// the main context, which then saves it to the file.
void DailyUpdate(benchmark::State &state)
{
    double peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshCopy();
        startFromReturnedMemory();
        const double startMB = residentKB("VmRSS:") / 1024.0;
        state.ResumeTiming();
        {
            Opened opened = open(path);
            ManagedObjectContext &context = *opened.context;
            LKScheduleManager *manager =
                LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(&context);
            if (!manager) {
                state.SkipWithError("the library has no due-notes manager");
                break;
            }
            manager->updateDueStatusOfAllNotesIfNewDay();
            pumpEventsUntil([&] { return !manager->isUpdatingDueStatusInBackground(); });
            if (!manager->dateOfLastDueStatusUpdate().isValid()) {
                state.SkipWithError("the daily update did not run");
                break;
            }
            Error error;
            if (!context.save(&error)) {
                state.SkipWithError(qPrintable(error.toString()));
                break;
            }
        }
        peakMB = std::max(peakMB, residentKB("VmHWM:") / 1024.0);
        state.counters["startMB"] = startMB;
    }
    state.counters["peakMB"] = peakMB;
    g_updatePeakMB = peakMB;
}

// A few iterations each: one pass takes seconds, and the machine's load varies.
BENCHMARK(BaselineFetchPairsWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(DailyUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

namespace lk::bench {

void printDailyUpdateRatios(const RatioReporter &reporter)
{
    reporter.printRatios({{"DailyUpdate", "BaselineFetchPairsWithProgress"}});
    if (g_updatePeakMB > 0)
        std::printf("ratio: DailyUpdatePeakMB_per_500 %.3f\n", g_updatePeakMB / 500.0);
}

} // namespace lk::bench
