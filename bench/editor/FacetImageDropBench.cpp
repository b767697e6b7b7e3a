// A photo dropped on a facet card, from the drop's data to the saved
// library, against the bare work: decoding the photo once, its thumbnail
// and one SQLite insert of the file and the thumbnail.

#include "support/ProcessMemory.h"

#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/ImageAdditions.h"
#include "objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lk::bench {

namespace {

// A 4000 x 3000 photo-like JPEG (smooth gradients with fine detail), made
// once per process.
struct Photo
{
    Photo()
    {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x / 16) & 0xFF, (y / 12) & 0xFF, ((x * y) >> 9) & 0xFF);
        }
        path = folder.filePath(QStringLiteral("photo.jpg"));
        if (!image.save(path, "jpeg", 90)) {
            std::fprintf(stderr, "the benchmark photo could not be written\n");
            std::abort();
        }
    }
    QTemporaryDir folder;
    QString path;
};

const Photo &photo()
{
    static const Photo made;
    return made;
}

struct DropTarget
{
    DropTarget()
    {
        environment = Environment::makeVirtual(folder.filePath(QStringLiteral("home")));
        library = LKLibrary::withRootPath(folder.filePath(QStringLiteral("Library")), *environment);
        bool loaded = false;
        library->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) { loaded = success; });
        while (environment->mainExecutor().runPending() > 0) {
        }
        if (!loaded) {
            std::fprintf(stderr, "the benchmark library did not load\n");
            std::abort();
        }
        ManagedObjectContext *context = library->managedObjectContext();
        auto *note = context->insert<LKNote>(LKNote::EntityName);
        facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
        facet->setScalableText(context->insert<LKScalableText>(LKScalableText::EntityName));
        facet->setNote(note);
        save();
        grid = std::make_unique<LKFacetsCollectionView>(*environment);
        grid->setContent({facet});
        data.setUrls({QUrl::fromLocalFile(photo().path)});
    }
    void save()
    {
        Error error;
        if (!library->managedObjectContext()->save(&error)) {
            std::fprintf(stderr, "the benchmark library did not save: %s\n", qPrintable(error.toString()));
            std::abort();
        }
    }
    // The drop itself, until the facet holds the photo and its thumbnail
    // and the library is saved.
    void drop()
    {
        if (!grid->itemAtIndex(0)->readFromPasteboard(&data) || !facet->imageThumbnailMediaFile()) {
            std::fprintf(stderr, "the drop did not store the photo\n");
            std::abort();
        }
        save();
    }

    QTemporaryDir folder;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    LKNoteFacet *facet = nullptr;
    std::unique_ptr<LKFacetsCollectionView> grid;
    QMimeData data;
};

// Ours: the drop's data through the card's paste steps, the intake (read
// within bounds, typed by content, one decode), the thumbnail, and the save.
void FacetImageDrop(benchmark::State &state)
{
    DropTarget target;
    for (auto _ : state)
        target.drop();
}
BENCHMARK(FacetImageDrop)->Unit(benchmark::kMillisecond);

struct BareStore
{
    BareStore()
    {
        const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("bare.sqlite")));
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "CREATE TABLE media (data BLOB, thumbnail BLOB)", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
            std::fprintf(stderr, "the baseline store could not be made\n");
            std::abort();
        }
        sqlite3_prepare_v2(db, "INSERT INTO media (data, thumbnail) VALUES (?, ?)", -1, &insert, nullptr);
    }
    ~BareStore()
    {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void drop()
    {
        QFile file(photo().path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const QImage image = QImage::fromData(bytes);
        const QImage thumbnail = image.scaled(125, 125, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumbnail.save(&buffer, "png");
        sqlite3_bind_blob(insert, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, png.constData(), int(png.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "the baseline insert failed\n");
            std::abort();
        }
        sqlite3_reset(insert);
    }

    QTemporaryDir folder;
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
};

// Baseline: QImage load, scaled to fit 125 x 125 (smooth), PNG encode, one
// INSERT of the file's bytes and the thumbnail.
void FacetImageDropBaseline(benchmark::State &state)
{
    BareStore store;
    for (auto _ : state)
        store.drop();
}
BENCHMARK(FacetImageDropBaseline)->Unit(benchmark::kMillisecond);

// Memory: the peak resident growth of one drop against one bare drop,
// each from a returned heap, printed as its own ratio line.
void FacetImageDropPeakResident(benchmark::State &state)
{
    photo();
    double ours = 0, bare = 0;
    for (auto _ : state) {
        {
            DropTarget target;
            startFromReturnedMemory();
            const double before = residentKB("VmRSS:");
            target.drop();
            ours = residentKB("VmHWM:") - before;
        }
        {
            BareStore store;
            startFromReturnedMemory();
            const double before = residentKB("VmRSS:");
            store.drop();
            bare = residentKB("VmHWM:") - before;
        }
    }
    state.counters["oursMB"] = ours / 1024;
    state.counters["baselineMB"] = bare / 1024;
    if (bare > 0) {
        std::fflush(stdout);
        std::printf("\nratio: FacetImageDropPeakResident %.3f\n", ours / bare);
        std::fflush(stdout);
    }
}
BENCHMARK(FacetImageDropPeakResident)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace lk::bench
