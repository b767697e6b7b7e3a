// The cases controller on the benchmark library (bench/support/BenchLibrary.h):
//  - FilterAllNotes: "All Notes" selected, filtered by two words through the
//    controller (every box computed, as the browser asks for them), against
//    FilterAllNotesDirect: one fetch of the live notes with the same word
//    predicate on the library's main context. Ceiling: 2x.

#include "support/BenchLibrary.h"
#include "support/LoadedLibrary.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/predicate/Predicate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace lk {
namespace {

const QString FirstWord = QStringLiteral("front");
const QString SecondWord = QStringLiteral("77");

// A loaded library on a copy of the benchmark library.
class LoadedLibraryCopy
{
public:
    LoadedLibraryCopy()
    {
        library = bench::loadLibraryAt(m_folder.filePath(QStringLiteral("Library.larkspan2lib")), *environment,
                                       bench::BenchLibrary::shared().storePath());
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
};

LoadedLibraryCopy &loaded()
{
    static LoadedLibraryCopy c;
    return c;
}

void FilterAllNotes(benchmark::State &state)
{
    LoadedLibraryCopy &copy = loaded();
    LKCasesController controller(*copy.library);
    LKSmartCase *allNotes = LKSmartCase::allNotesCaseInManagedObjectContext(copy.library->managedObjectContext());
    qsizetype matched = 0;
    for (auto _ : state) {
        controller.setRootCases(QList<LKCase *>{allNotes});
        controller.setNoteFilterString(FirstWord + QLatin1Char(' ') + SecondWord);
        matched = 0;
        const QList<LKCase *> boxes = controller.leafCases();
        for (qsizetype b = 0; b < boxes.size(); ++b)
            matched += controller.filteredNotesInLeafCaseAtIndex(quint64(b)).size();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["notes"] = double(matched);
}
BENCHMARK(FilterAllNotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void FilterAllNotesDirect(benchmark::State &state)
{
    LoadedLibraryCopy &copy = loaded();
    ManagedObjectContext *context = copy.library->managedObjectContext();
    const PredicatePtr predicate = Predicate::withFormat(
        QStringLiteral("isTrash == NO AND ((ANY noteFacets.scalableText.plainString CONTAINS[cd] %@ AND ANY "
                       "noteFacets.scalableText.plainString CONTAINS[cd] %@) OR (ANY tags.label CONTAINS[cd] %@ "
                       "AND ANY tags.label CONTAINS[cd] %@))"),
        {FirstWord, SecondWord, FirstWord, SecondWord});
    qsizetype matched = 0;
    for (auto _ : state) {
        const QList<ManagedObject *> notes = context->executeFetchRequest(FetchRequest(LKNote::EntityName, predicate));
        matched = notes.size();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["notes"] = double(matched);
}
BENCHMARK(FilterAllNotesDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace lk
