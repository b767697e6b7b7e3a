// Study archives of many groups, against the same notes in one group:
//
// - StudyArchiveManyGroups: a study archive of 20,000 notes (two text
//   facets each) in 20,000 document folders, imported into an empty
//   library (the child save, then the main save to disk);
// - StudyArchiveOneGroup: the same 20,000 notes in one document folder,
//   imported the same way.
//
// Each folder becomes a manual case of its own, so the many groups write
// 20,000 more cases; the work per note must stay the same, not grow with
// the cases made before it. Ceiling 2. The ratio is printed by the layer's
// main (ArchiveBench.cpp).

#include "support/LoadedLibrary.h"

#include "foundation/Environment.h"
#include "importexport/ZipArchive.h"
#include "importexport/studyarchive/LKStudyArchiveImporter.h"
#include "library/LKLibrary.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace lk {
namespace {

constexpr int ArchiveNoteCount = 20000;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        std::abort();
}

struct StudyArchiveFixture
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QString manyGroups;
    QString oneGroup;

    StudyArchiveFixture()
    {
        manyGroups = makeArchive(QStringLiteral("Many"), ArchiveNoteCount);
        oneGroup = makeArchive(QStringLiteral("One"), 1);
    }

    // The notes spread evenly over `groups` document folders.
    QString makeArchive(const QString &name, int groups)
    {
        const QString root = folder.filePath(name);
        const QString groupsFolder = root + QStringLiteral("/Archive/Groups");
        QDir().mkpath(root + QStringLiteral("/Archive/Ungrouped"));
        const int perGroup = ArchiveNoteCount / groups;
        int note = 0;
        for (int g = 0; g < groups; ++g) {
            const QString document =
                groupsFolder + QStringLiteral("/Group %1").arg(g, 5, 10, QLatin1Char('0'));
            QDir().mkpath(document);
            QByteArray csv = "1 Text,2 Text\n";
            for (int k = 0; k < perGroup; ++k, ++note)
                csv += "front " + QByteArray::number(note) + ",back " + QByteArray::number(note) + "\n";
            writeFile(document + QStringLiteral("/Data.csv"), csv);
        }
        const QString zip = folder.filePath(name + QStringLiteral(".studyarch"));
        Error error;
        if (!ZipArchive::compressArchiveWithRootDirectory(root + QStringLiteral("/Archive"), zip, &error))
            std::abort();
        QDir(root).removeRecursively();
        return zip;
    }

    std::unique_ptr<LKLibrary> emptyLibrary()
    {
        QDir(folder.filePath(QStringLiteral("Target"))).removeRecursively();
        return bench::loadLibraryAt(folder.filePath(QStringLiteral("Target/Library.larkspan2lib")),
                                    *environment);
    }

    void importOnce(benchmark::State &state, const QString &archive)
    {
        state.PauseTiming();
        auto target = emptyLibrary();
        state.ResumeTiming();
        LKStudyArchiveImporter importer;
        Error error;
        if (!importer.importFromPath(archive, target.get(), &error))
            state.SkipWithError(qPrintable(QStringLiteral("the import failed: ") + error.toString()));
        target->saveAndSync(false);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
};

StudyArchiveFixture &studyArchiveFixture()
{
    static StudyArchiveFixture made;
    return made;
}

void StudyArchiveManyGroups(benchmark::State &state)
{
    StudyArchiveFixture &f = studyArchiveFixture();
    for (auto _ : state)
        f.importOnce(state, f.manyGroups);
}
BENCHMARK(StudyArchiveManyGroups)->Unit(benchmark::kMillisecond)->Iterations(1);

void StudyArchiveOneGroup(benchmark::State &state)
{
    StudyArchiveFixture &f = studyArchiveFixture();
    for (auto _ : state)
        f.importOnce(state, f.oneGroup);
}
BENCHMARK(StudyArchiveOneGroup)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace lk
