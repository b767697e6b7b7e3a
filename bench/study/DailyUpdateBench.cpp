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
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace lk;

namespace {

using ConcurrencyType = ManagedObjectContext::ConcurrencyType;
using bench::processCpuSeconds;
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
QString freshCopy(const QString &name = QStringLiteral("Work.sqlite"))
{
    const QString p = workFolder().filePath(name);
    QFile::remove(p);
    QFile::copy(pristinePath(), p);
    // On the disk before the clock runs: the first save's sync would else
    // write the whole copy.
    QFile copy(p);
    if (copy.open(QIODevice::ReadWrite))
        ::fsync(copy.handle());
    // Opened and closed once, as the program leaves a library it closes: a
    // file it has never closed is checked page by page when it is opened,
    // which is the opening's cost and not the update's (the baseline's file
    // was checked on its first pass only).
    {
        PersistentStoreCoordinator coordinator(bench::BenchLibrary::shared().model());
        coordinator.addSqliteStore(p);
    }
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

// One pass of the baseline: the pairs and their progress fetched into a
// fresh context. Answers the number of pairs.
qint64 fetchPairsWithProgress(const QString &path)
{
    Opened opened = open(path);
    const QList<ManagedObject *> pairs = opened.context->executeFetchRequest(FetchRequest(LKFacetPermutation::EntityName));
    // One fetch registers every progress, so that each pair finds its
    // own without a read of its own.
    opened.context->executeFetchRequest(FetchRequest(LKScheduleProgress::EntityName));
    qint64 due = 0;
    for (ManagedObject *object : pairs) {
        if (LKScheduleProgress *p = static_cast<LKFacetPermutation *>(object)->scheduleProgress())
            due += p->isDueForStudy() + (p->dueDate() < environment().clock().now());
    }
    benchmark::DoNotOptimize(due);
    return pairs.size();
}

// One daily update as the program runs it: a private-queue child of the
// main context does the due selection of every case and pushes it into
// the main context, which then saves it to the file. Answers an error, or
// an empty text.
QString runDailyUpdate(const QString &path)
{
    Opened opened = open(path);
    ManagedObjectContext &context = *opened.context;
    LKScheduleManager *manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(&context);
    if (!manager)
        return QStringLiteral("the library has no due-notes manager");
    manager->updateDueStatusOfAllNotesIfNewDay();
    pumpEventsUntil([&] { return !manager->isUpdatingDueStatusInBackground(); });
    if (!manager->dateOfLastDueStatusUpdate().isValid())
        return QStringLiteral("the daily update did not run");
    Error error;
    if (!context.save(&error))
        return error.toString();
    return {};
}

// The two sides take turns, a baseline pass and then an update, three
// times: a machine whose speed drifts over the minutes of a run (other work
// on it, a busy host) then slows both alike instead of whichever ran
// during the slow minutes. Each benchmark below reports its own passes.
struct Passes
{
    std::vector<double> baselineSeconds;
    std::vector<double> updateSeconds;
    // CPU seconds of all threads, steadier than real time on a busy machine.
    double baselineCpuSeconds = 0;
    double updateCpuSeconds = 0;
    qint64 pairCount = 0;
    double peakMB = 0;
    double startMB = 0;
    QString error;
};

constexpr int PassCount = 3;

const Passes &passes()
{
    static const Passes measured = [] {
        Passes p;
        const QString baselinePath = freshCopy(QStringLiteral("Baseline.sqlite"));
        for (int i = 0; i < PassCount && p.error.isEmpty(); ++i) {
            startFromReturnedMemory();
            double cpu = processCpuSeconds();
            auto start = std::chrono::steady_clock::now();
            p.pairCount = fetchPairsWithProgress(baselinePath);
            p.baselineSeconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            p.baselineCpuSeconds += processCpuSeconds() - cpu;

            const QString path = freshCopy();
            startFromReturnedMemory();
            p.startMB = residentKB("VmRSS:") / 1024.0;
            cpu = processCpuSeconds();
            start = std::chrono::steady_clock::now();
            p.error = runDailyUpdate(path);
            p.updateSeconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            p.updateCpuSeconds += processCpuSeconds() - cpu;
            p.peakMB = std::max(p.peakMB, residentKB("VmHWM:") / 1024.0);
            std::fprintf(stderr, "pass %d: baseline %.2f s, update %.2f s\n", i + 1, p.baselineSeconds.back(),
                         p.updateSeconds.back());
        }
        return p;
    }();
    return measured;
}

void BaselineFetchPairsWithProgress(benchmark::State &state)
{
    const Passes &p = passes();
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(p.baselineSeconds.at(i++));
    state.counters["pairs"] = double(p.pairCount);
    state.counters["all_threads_cpu_ms"] = 1000.0 * p.baselineCpuSeconds / double(p.baselineSeconds.size());
}

void DailyUpdate(benchmark::State &state)
{
    const Passes &p = passes();
    if (!p.error.isEmpty()) {
        state.SkipWithError(qPrintable(p.error));
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(p.updateSeconds.at(i++));
    state.counters["peakMB"] = p.peakMB;
    state.counters["startMB"] = p.startMB;
    state.counters["all_threads_cpu_ms"] = 1000.0 * p.updateCpuSeconds / double(p.updateSeconds.size());
    g_updatePeakMB = p.peakMB;
}

// A few passes each: one pass takes seconds.
BENCHMARK(BaselineFetchPairsWithProgress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PassCount);
BENCHMARK(DailyUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PassCount);

} // namespace

namespace lk::bench {

void printDailyUpdateRatios(const RatioReporter &reporter)
{
    reporter.printRatios({{"DailyUpdate", "BaselineFetchPairsWithProgress"}});
    if (g_updatePeakMB > 0)
        std::printf("ratio: DailyUpdatePeakMB_per_500 %.3f\n", g_updatePeakMB / 500.0);
}

} // namespace lk::bench
