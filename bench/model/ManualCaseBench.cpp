// A manual case's counts and ordered notes, on a saved library of one case
// holding LK_BENCH_CASE_NOTES notes (default 5,000), each with one facet:
//  - countOfNotes as a count fetch, against fetching the occurrences and
//    counting them (what a count without the store's help would cost);
//  - orderedNoteOccurrences while kept, against fetching them afresh every
//    time (what the card grid would pay per redraw without the cache).
// Run with scripts/bench (Release).

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include "support/RatioReporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lk;

namespace {

int noteCount()
{
    const int n = qEnvironmentVariableIntValue("LK_BENCH_CASE_NOTES");
    return n > 0 ? n : 5000;
}

// One saved library on disk, reopened in a fresh context, shared by all runs.
struct Library
{
    QTemporaryDir folder;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    LKManualCase *manualCase = nullptr;

    Library()
    {
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        auto model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"));
        const QString path = folder.filePath(QStringLiteral("Data.sqlite"));
        {
            auto writer = std::make_shared<PersistentStoreCoordinator>(model);
            writer->addSqliteStore(path);
            ManagedObjectContext building(writer);
            auto *c = building.insert<LKManualCase>(LKManualCase::EntityName);
            QList<LKNote *> notes;
            for (int i = 0; i < noteCount(); ++i) {
                auto *note = building.insert<LKNote>(LKNote::EntityName);
                ManagedObject *facet = building.insertNewObject(LKNoteFacet::EntityName);
                facet->setToOne(LKNoteFacet::NoteKey, note);
                facet->setToOne(LKNoteFacet::ScalableTextKey,
                                building.insertNewObject(QStringLiteral("LKScalableText")));
                notes << note;
            }
            c->insertNotes(notes, 0);
            building.save();
        }
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        coordinator->addSqliteStore(path);
        context = std::make_unique<ManagedObjectContext>(coordinator);
        manualCase = dynamic_cast<LKManualCase *>(
            context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)).value(0));
    }
};

Library &library()
{
    static Library shared;
    return shared;
}

void OursCountOfNotes(benchmark::State &state)
{
    LKManualCase *c = library().manualCase;
    for (auto _ : state) {
        c->clearCounts();
        benchmark::DoNotOptimize(c->countOfNotes());
    }
}
BENCHMARK(OursCountOfNotes)->Unit(benchmark::kMicrosecond);

void BaselineCountByFetching(benchmark::State &state)
{
    LKManualCase *c = library().manualCase;
    const FetchRequest request(LKNoteOccurrence::EntityName,
                               Predicate::withFormat(QStringLiteral("manualCase = %@"), {objectVariant(c)}));
    for (auto _ : state)
        benchmark::DoNotOptimize(library().context->executeFetchRequest(request).size());
}
BENCHMARK(BaselineCountByFetching)->Unit(benchmark::kMicrosecond);

void OursOrderedOccurrencesKept(benchmark::State &state)
{
    LKManualCase *c = library().manualCase;
    c->orderedNoteOccurrences();
    for (auto _ : state)
        benchmark::DoNotOptimize(c->orderedNoteOccurrences().size());
}
BENCHMARK(OursOrderedOccurrencesKept)->Unit(benchmark::kMicrosecond);

void BaselineOrderedOccurrencesFetched(benchmark::State &state)
{
    LKManualCase *c = library().manualCase;
    for (auto _ : state) {
        c->clearCache();
        benchmark::DoNotOptimize(c->orderedNoteOccurrences().size());
    }
}
BENCHMARK(BaselineOrderedOccurrencesFetched)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({
        {"OursCountOfNotes", "BaselineCountByFetching"},
        {"OursOrderedOccurrencesKept", "BaselineOrderedOccurrencesFetched"},
        {"OursAllNotes", "RawAllNotes"},
        {"OursDueForStudy", "RawDueForStudy"},
    });
    benchmark::Shutdown();
    return 0;
}
