// Building the shared slideshow from one case of 10,000 notes (three
// combinable facets each, merged onto slides) against a baseline that only
// fetches the same notes with their facets and texts, both from a fresh
// context on the same SQLite library in the same run. Aim: at most 3x.
// LK_BENCH_NOTES overrides the note count.

#include "foundation/Environment.h"
#include "foundation/HeapArenas.h"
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
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "study/slideshow/StudyRandom.h"

#include "StudyBench.h"
#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace lk;

namespace {

// qEnvironmentVariableIntValue answers 0 for an unset or unparsable variable, so those, zero and
// negative counts all fall back to 10000. The variable is read anew on each call, in the setup
// loop and in the check after a build, so it has to stay the same for the whole run.
int noteCount()
{
    const int n = qEnvironmentVariableIntValue("LK_BENCH_NOTES");
    return n > 0 ? n : 10000;
}

// The environment of every context here, made by main: a virtual clock, so
// that the slideshow's dates are the same throughout a run.
Environment *g_environment = nullptr;

std::shared_ptr<const ManagedObjectModel> model()
{
    // Initialised once, so the registrations run a single time, ahead of loading the model, and
    // every coordinator shares one model object.
    static std::shared_ptr<const ManagedObjectModel> m = [] {
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        return std::shared_ptr<const ManagedObjectModel>(
            ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json")));
    }();
    return m;
}

// The library file, written once per run: one manual case holding every
// note as its primary case, and the shared slideshow set to build it.
const QString &libraryPath()
{
    // Static like the path, because the folder is deleted with this object and the path is only a
    // string: a local folder would take the library away before a benchmark opened it.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("Library.sqlite"));
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
        coordinator->addSqliteStore(p);
        ManagedObjectContext context(coordinator, g_environment);
        auto *aCase = context.insert<LKManualCase>(LKManualCase::EntityName);
        aCase->setTitle(QStringLiteral("Everything"));
        for (int i = 0; i < noteCount(); ++i) {
            auto *note = context.insert<LKNote>(LKNote::EntityName);
            for (int f = 0; f < 3; ++f) {
                auto *facet = context.insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = context.insert<LKScalableText>(LKScalableText::EntityName);
                // Note 7, facet 2 gets "note 7 side 2", 13 characters, so that facet adds 2 + 13 =
                // 15 to the baseline's sum.
                const QString s = QStringLiteral("note %1 side %2").arg(i).arg(f);
                text->setPlainString(s);
                text->setHtmlString(s);
                facet->setScalableText(text);
                facet->setOrderIndex(f);
                facet->setCanBeCombinedOnSlide(true);
                facet->setNote(note);
            }
            auto *occurrence = context.insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
            occurrence->setOrderIndex(i);
            occurrence->setManualCaseIsPrimary(true);
            occurrence->setNote(note);
            occurrence->setManualCase(aCase);
        }
        // These settings are saved with the library, so the build benchmark has only the selected
        // cases left to set.
        LKSlideshow *slideshow = LKSlideshow::sharedSlideshowInManagedObjectContext(&context);
        slideshow->setNoteSource(1);
        slideshow->setOnlyDueNotes(false);
        slideshow->setNoteOrder(1);
        slideshow->setMergeFacetsOnSlides(true);
        slideshow->setResponseSelectionMode(-1);
        Error error;
        if (!context.save(&error))
            std::fprintf(stderr, "setup save failed: %s\n", qPrintable(error.toString()));
        return p;
    }();
    return path;
}

// Each call makes a new coordinator over the same file; the first call of libraryPath() writes
// that file.
std::shared_ptr<PersistentStoreCoordinator> openLibrary()
{
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
    coordinator->addSqliteStore(libraryPath());
    return coordinator;
}

void BaselineFetchNotesWithFacets(benchmark::State &state)
{
    // Opened ahead of the loop, so opening the store is not timed.
    auto coordinator = openLibrary();
    for (auto _ : state) {
        // A new context in each iteration starts with no registered objects, so none fetched by
        // the previous pass are reused.
        ManagedObjectContext context(coordinator, g_environment);
        qint64 touched = 0;
        for (ManagedObject *object : context.executeFetchRequest(FetchRequest(LKNote::EntityName))) {
            // Reading the order index and the HTML reaches every facet and its text; the sum
            // exists only to keep these reads from being optimised away.
            for (LKNoteFacet *facet : static_cast<LKNote *>(object)->noteFacets())
                touched += facet->orderIndex() + facet->scalableText()->htmlString().size();
        }
        benchmark::DoNotOptimize(touched);
    }
}

void BuildSharedSlideshowMerged(benchmark::State &state)
{
    auto coordinator = openLibrary();
    // Seeded once per call, not per iteration: each call starts from the same random state, and
    // its iterations then carry on from there.
    seedStudyRandomGenerator(1);
    for (auto _ : state) {
        // The loop saves nothing itself, so each pass starts from the slideshow as the file holds
        // it.
        ManagedObjectContext context(coordinator, g_environment);
        LKSlideshow *slideshow = LKSlideshow::sharedSlideshowInManagedObjectContext(&context);
        QList<LKCase *> cases;
        for (ManagedObject *object : context.executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
            cases.append(static_cast<LKCase *>(object));
        LKSlideshowBuilder builder(slideshow);
        builder.setSelectedCases(cases);
        builder.build();
        // Merging puts a note's three facets into one set, so 10,000 notes must give 10,000
        // occurrences, not 30,000.
        if (slideshow->slideSetOccurrences().size() != noteCount())
            state.SkipWithError("the build did not place every note");
    }
}

// The function names are also the keys main passes to printRatios, so renaming one means changing
// it there too.
BENCHMARK(BaselineFetchNotesWithFacets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildSharedSlideshowMerged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    // Comes before the application object and the library make their allocations.
    lk::useOneHeapArena();
    QCoreApplication app(argc, argv);
    auto environment = Environment::makeVirtual();
    // The pointer is borrowed: main's local owns the environment, which outlives every benchmark's
    // context. It must be set before libraryPath(), whose context takes it.
    g_environment = environment.get();
    // Writes the library now, so that no benchmark pays for the setup.
    libraryPath();
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"BuildSharedSlideshowMerged", "BaselineFetchNotesWithFacets"}});
    // Its peak-memory line depends on a value DailyUpdate stores when it runs, so this has to
    // follow the benchmarks.
    lk::bench::printDailyUpdateRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
