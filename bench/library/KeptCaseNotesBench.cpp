// A stack's ordered occurrences read through its library context's keeper,
// on a saved library of one stack holding LK_BENCH_CASE_NOTES notes
// (default 5,000), each with one facet:
//  - OursOrderedOccurrencesKept: the occurrences while kept, against
//  - BaselineOrderedOccurrencesFetched: fetching them afresh every time
//    (what the card grid would pay per redraw without the keeper).
// Run with scripts/bench (Release).

#include "support/BenchEnvironment.h"
#include "support/OneStackLibrary.h"

#include "library/LKKeptCaseNotes.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace lk {
namespace {

int noteCount()
{
    const int n = qEnvironmentVariableIntValue("LK_BENCH_CASE_NOTES");
    return n > 0 ? n : 5000;
}

// One saved stack on disk, reopened in a fresh library context, shared by
// both benchmarks.
struct OneStack
{
    QTemporaryDir folder;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<LKManagedObjectContext> context;
    LKManualCase *manualCase = nullptr;

    OneStack()
    {
        const QString path = folder.filePath(QStringLiteral("Data.sqlite"));
        const auto model = lk::bench::writeOneStackLibrary(path, noteCount());
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        coordinator->addSqliteStore(path);
        context = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                           coordinator, bench::environment());
        manualCase = dynamic_cast<LKManualCase *>(
            context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)).value(0));
    }
};

OneStack &oneStack()
{
    static OneStack shared;
    return shared;
}

void OursOrderedOccurrencesKept(benchmark::State &state)
{
    LKManualCase *c = oneStack().manualCase;
    c->orderedNoteOccurrences();
    if (!oneStack().context->keptCaseNotes().hasCachedNoteOccurrences(*c))
        state.SkipWithError("the occurrences were not kept");
    for (auto _ : state)
        benchmark::DoNotOptimize(c->orderedNoteOccurrences().size());
}
BENCHMARK(OursOrderedOccurrencesKept)->Unit(benchmark::kMicrosecond);

void BaselineOrderedOccurrencesFetched(benchmark::State &state)
{
    LKManualCase *c = oneStack().manualCase;
    for (auto _ : state) {
        c->clearCache();
        benchmark::DoNotOptimize(c->orderedNoteOccurrences().size());
    }
}
BENCHMARK(BaselineOrderedOccurrencesFetched)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lk
