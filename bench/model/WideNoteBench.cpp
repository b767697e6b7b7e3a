// The prompt/response pairs of one wide note (a CSV row of many fields):
//  - WideNotePairs: a note given 300 facets at once (addNoteFacets, what
//    the importers call), which makes its 300 x 300 pairs, in a fresh
//    in-memory context;
//  - WideNotePairsBaseline: the same 300 facets with their texts inserted
//    plainly and, in a plain loop, the same number of pair objects with
//    their note, prompt and response set.
// The ratio (ceiling 3) is printed by the layer's main (ManualCaseBench.cpp).

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetBatch.h"
#include "model/entities/LKScalableText.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "study/scheduling/LKFacetPermutation.h"

#include "support/BenchEnvironment.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace lk;

namespace {

constexpr int FacetCount = 300;

std::shared_ptr<PersistentStoreCoordinator> memoryCoordinator()
{
    registerLibraryEntityClasses();
    registerStandardValueTransformers();
    static const auto model =
        ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"));
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    coordinator->addInMemoryStore();
    return coordinator;
}

void WideNotePairs(benchmark::State &state)
{
    qsizetype pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto coordinator = memoryCoordinator();
        auto context = std::make_unique<ManagedObjectContext>(coordinator, &bench::environment());
        auto *note = context->insert<LKNote>(LKNote::EntityName);
        state.ResumeTiming();
        addNoteFacets(note, FacetCount, [](LKNoteFacet *facet, int i) {
            facet->scalableText()->setAllTextWithPlainText(QString::number(i));
        });
        pairs = note->facetPermutations().size();
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(WideNotePairs)->Unit(benchmark::kMillisecond)->Iterations(3);

void WideNotePairsBaseline(benchmark::State &state)
{
    // One prompt per facet, each with every other facet and with none.
    const int pairCount = FacetCount * FacetCount;
    for (auto _ : state) {
        state.PauseTiming();
        auto coordinator = memoryCoordinator();
        auto context = std::make_unique<ManagedObjectContext>(coordinator, &bench::environment());
        auto *note = context->insert<LKNote>(LKNote::EntityName);
        state.ResumeTiming();
        QList<LKNoteFacet *> facets;
        for (int i = 0; i < FacetCount; ++i) {
            auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
            auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
            text->setPlainString(QString::number(i));
            facet->setScalableText(text);
            facet->setOrderIndex(i);
            facet->setNote(note);
            facets.append(facet);
        }
        for (int k = 0; k < pairCount; ++k) {
            auto *pair = context->insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
            pair->setNote(note);
            pair->setPromptFacet(facets.at(k / FacetCount));
            pair->setResponseFacet(k % FacetCount == k / FacetCount ? nullptr : facets.at(k % FacetCount));
        }
        context->processPendingChanges();
        benchmark::DoNotOptimize(note->facetPermutations().size());
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(WideNotePairsBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
