// Merging a background save of 10,000 changed objects into a main context
// that holds them, against refetching the same objects after the save (turn
// each into a fault, fetch them all again). Both start from the same state:
// the main context has every object loaded and the other context has just
// saved new values for all of them. Only the merge and the refetch are
// timed: the did-save notification is released and the main context ends
// with the timer stopped in both. Printed as "ratio: merge_vs_refetch".

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"

#include <QTemporaryDir>

#include "support/BenchEnvironment.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

using namespace lk;

namespace {

constexpr int MergeObjectCount = 10000;

const char *MergeModelJson = R"({
  "name": "MergeBench", "versionIdentifier": "1",
  "entities": [
    {"name": "Item", "attributes": [
        {"name": "title", "type": "string"},
        {"name": "count", "type": "int64"},
        {"name": "ratio", "type": "double"},
        {"name": "modified", "type": "date"}]}
  ]})";

struct MergeSetup
{
    QTemporaryDir dir;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    NotificationCenter center;
    int round = 0;

    MergeSetup()
    {
        coordinator =
            std::make_shared<PersistentStoreCoordinator>(ManagedObjectModel::fromJson(MergeModelJson));
        coordinator->addSqliteStore(dir.filePath(QStringLiteral("Merge.sqlite")));
        ManagedObjectContext context(coordinator, &lk::bench::environment());
        for (int i = 0; i < MergeObjectCount; ++i) {
            ManagedObject *item = context.insertNewObject(QStringLiteral("Item"));
            item->setValue(QStringLiteral("item %1").arg(i), QStringLiteral("title"));
            item->setValue(qint64(i), QStringLiteral("count"));
            item->setValue(double(i) / 3, QStringLiteral("ratio"));
        }
        context.save();
    }

    // The other context changes every object and saves; answers its
    // did-save notification.
    Notification backgroundSave()
    {
        ++round;
        ManagedObjectContext background(coordinator, &lk::bench::environment());
        Notification saved;
        background.notificationCenter().addObserver(
            ManagedObjectContext::DidSaveNotification, &background,
            [&saved](const Notification &n) { saved = n; }, &saved);
        for (ManagedObject *item : background.executeFetchRequest(FetchRequest(QStringLiteral("Item")))) {
            item->setValue(QStringLiteral("item %1 round %2")
                               .arg(item->valueForKey(QStringLiteral("count")).toLongLong())
                               .arg(round),
                           QStringLiteral("title"));
            item->setValue(double(round), QStringLiteral("ratio"));
        }
        background.save();
        background.notificationCenter().removeObserversOwnedBy(&saved);
        return saved;
    }
};

MergeSetup &mergeSetup()
{
    static MergeSetup setup;
    return setup;
}

void MergeBackgroundSave(benchmark::State &state)
{
    MergeSetup &setup = mergeSetup();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ManagedObjectContext> main(std::in_place, setup.coordinator, &lk::bench::environment());
        const QList<ManagedObject *> items = main->executeFetchRequest(FetchRequest(QStringLiteral("Item")));
        std::optional<Notification> saved(setup.backgroundSave());
        state.ResumeTiming();
        main->mergeChangesFromContextDidSaveNotification(*saved);
        benchmark::DoNotOptimize(items.first()->valueForKey(QStringLiteral("title")));
        state.PauseTiming();
        if (!items.first()
                 ->valueForKey(QStringLiteral("title"))
                 .toString()
                 .endsWith(QString::number(setup.round)))
            state.SkipWithError("the merge lost the new values");
        // Neither the notification (its poster's) nor the context's end is
        // part of the merge.
        saved.reset();
        main.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MergeObjectCount);
}
BENCHMARK(MergeBackgroundSave)->Unit(benchmark::kMillisecond)->Iterations(10);

void RefetchChangedObjects(benchmark::State &state)
{
    MergeSetup &setup = mergeSetup();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ManagedObjectContext> main(std::in_place, setup.coordinator, &lk::bench::environment());
        const QList<ManagedObject *> items = main->executeFetchRequest(FetchRequest(QStringLiteral("Item")));
        setup.backgroundSave();
        state.ResumeTiming();
        for (ManagedObject *item : items)
            main->refreshObject(item, false);
        const QList<ManagedObject *> again = main->executeFetchRequest(FetchRequest(QStringLiteral("Item")));
        benchmark::DoNotOptimize(again.first()->valueForKey(QStringLiteral("title")));
        state.PauseTiming();
        if (!items.first()
                 ->valueForKey(QStringLiteral("title"))
                 .toString()
                 .endsWith(QString::number(setup.round)))
            state.SkipWithError("the refetch lost the new values");
        main.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MergeObjectCount);
}
BENCHMARK(RefetchChangedObjects)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

namespace lk::bench {

// Called by the object-store benchmarks' main after the runs.
void printMergeFigures(const RatioReporter &reporter)
{
    const auto merge = reporter.seconds.find("MergeBackgroundSave");
    const auto refetch = reporter.seconds.find("RefetchChangedObjects");
    if (merge == reporter.seconds.end() || refetch == reporter.seconds.end() || refetch->second <= 0)
        return;
    // Times are in the benchmarks' unit (ms) per iteration of 10,000 objects.
    std::printf("merge of a background save: %.3f us per object; refetch: %.3f us per object\n",
                merge->second * 1000.0 / MergeObjectCount, refetch->second * 1000.0 / MergeObjectCount);
    std::printf("ratio: merge_vs_refetch %.3f\n", merge->second / refetch->second);
}

} // namespace lk::bench
