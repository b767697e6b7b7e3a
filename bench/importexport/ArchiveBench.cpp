// The program's own archive, written and read, against baselines doing the
// same work by hand in the same run:
//
// - LarkspanArchiveExport: a case of 1,000 notes (two text facets; 200 with
//   a ~50 KB image) exported from a fresh child context, against writing
//   the same Data.plist bytes with libplist (tree built untimed), the same
//   200 media files, and zipping them with a plain minizip loop at the same
//   level. Ceiling 2.
// - LarkspanArchiveImport: that archive imported into an empty library (the
//   child save, then the main save to disk), against unzipping it with a
//   plain minizip loop, reading the plist with libplist, making the 200
//   thumbnails with QImage and inserting the rows our import writes (read
//   back untimed from a store it wrote) with prepared INSERTs into the
//   tables of a store our code creates and building the store's indexes
//   after them, in one transaction. Ceiling 3.

#include "support/BenchEnvironment.h"
#include "support/LoadedLibrary.h"
#include "support/ProcessMemory.h"
#include "support/RatioReporter.h"

#include "foundation/Environment.h"
#include "foundation/HeapArenas.h"
#include "importexport/LKLarkspanTwoArchiveExporter.h"
#include "importexport/LKLarkspanTwoArchiveImporter.h"
#include "importexport/ZipArchive.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LibraryModelRegistration.h"

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <zlib.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>
#include <vector>

namespace lk {
namespace {

constexpr int NoteCount = 1000;
constexpr int ImageCount = 200;

// Makes a PNG of random pixels. Noise hardly compresses, so the file stays close to its raw size
// of 115 x 115 pixels at 3 bytes, 39,675 bytes. The seed is the image's number, which makes the
// images differ from one another but stay the same in every run.
QByteArray noiseImage(int seed)
{
    std::mt19937 random{quint32(seed)};
    QImage image(115, 115, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What the four archive benchmarks share: a source library with the case, the archive exported
// from it, and the contents of that archive and of an imported store taken apart for the
// baselines. The constructor makes it all, so a benchmark that fetches the fixture before its loop
// keeps this work untimed.
struct Fixture
{
    // First member, hence destroyed last: the library and its environment let go of their files
    // before the folder is deleted.
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    // Kept as an ID, not a pointer, because each export looks the case up in a context of its own.
    ObjectID caseID;
    QString archive;
    // What the baselines write and insert, made untimed.
    QByteArray dataPlist;
    QList<QPair<QString, QByteArray>> media;
    QStringList schema;
    // The store's indexes, built by the baseline after its rows (the
    // cheaper order, and the one the store itself takes for a bulk save):
    // without them the baseline would write less than the store must.
    QStringList indexes;
    // The rows of one table in a form the baseline can replay: an INSERT text with one placeholder
    // per column, and the values with their SQLite types kept in the QVariant.
    struct Table
    {
        QByteArray insert;
        int columns = 0;
        std::vector<std::vector<QVariant>> rows;
    };
    std::vector<Table> tables;

    // Each step feeds the next: build and save the library, export it, unpack the export, import
    // it into a second library, then read that library's rows. A failed export or import aborts,
    // since the baselines would have nothing comparable to work on.
    Fixture()
    {
        library = bench::loadLibraryAt(folder.filePath(QStringLiteral("Source/Library.larkspan2lib")),
                                       *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        auto *stack = context->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Bench"));
        stack->setUserCreated(true);
        for (int i = 0; i < NoteCount; ++i) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            for (int f = 0; f < 2; ++f) {
                auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
                text->setPlainString(QStringLiteral("Note %1 side %2").arg(i).arg(f));
                text->setHtmlString(text->plainString());
                facet->setScalableText(text);
                facet->setOrderIndex(f);
                facet->setNote(note);
                if (f == 0 && i < ImageCount)
                    facet->setImageMediaFile(facet->addMediaFileForKey(
                        QStringLiteral("imageMediaFile"), noiseImage(i), QStringLiteral("png"), 0));
            }
            note->addToManualCase(stack);
        }
        library->saveAndSync(false);
        caseID = stack->objectID();
        archive = folder.filePath(QStringLiteral("Bench.larkspan2"));
        if (!exportOnce(archive))
            std::abort();

        // The archive's contents, for the export baseline.
        const QString unpacked = folder.filePath(QStringLiteral("unpacked"));
        QDir().mkpath(unpacked);
        ZipArchive::uncompressArchiveAtPath(archive, unpacked);
        QFile plist(unpacked + QStringLiteral("/Archive/Data.plist"));
        plist.open(QIODevice::ReadOnly);
        dataPlist = plist.readAll();
        for (const QString &name : QDir(unpacked + QStringLiteral("/Archive/Media")).entryList(QDir::Files)) {
            QFile file(unpacked + QStringLiteral("/Archive/Media/") + name);
            file.open(QIODevice::ReadOnly);
            media.append({name, file.readAll()});
        }

        // The rows our import writes, for the import baseline.
        auto target = emptyLibrary(QStringLiteral("Rows"));
        LKLarkspanTwoArchiveImporter importer;
        Error error;
        if (!importer.importFromPath(archive, target.get(), &error))
            std::abort();
        // The import saves its child context only; this save puts the rows into the file that
        // readRows opens next.
        target->saveAndSync(false);
        readRows(QDir(target->rootPath()).filePath(LKLibrary::DataFileName));
    }

    // Returns a newly made library in a folder of the given name, deleting what an earlier call
    // left there. A library from an earlier call with the same name must have been destroyed by
    // then, as its files are removed under it.
    std::unique_ptr<LKLibrary> emptyLibrary(const QString &name)
    {
        QDir(folder.filePath(name)).removeRecursively();
        return bench::loadLibraryAt(folder.filePath(name + QStringLiteral("/Library.larkspan2lib")),
                                    *environment);
    }

    // Exports the case through a new child context, so each call fetches its objects through the
    // parent again instead of finding them ready in a context used before. The context and the
    // exporter end with the call.
    bool exportOnce(const QString &path)
    {
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->managedObjectContext());
        auto *stack = dynamic_cast<LKCase *>(child.existingObjectWithID(caseID));
        LKLarkspanTwoArchiveExporter exporter;
        Error error;
        return exporter.exportCases({stack}, &child, path, &error);
    }

    // Takes a store apart into what is needed to write it again without our code: the statements
    // that made its tables and indexes, and the rows of each table. It opens a read-only
    // connection of its own, so the store must have been saved before.
    void readRows(const QString &store)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL",
                           -1, &q, nullptr);
        QStringList names;
        while (sqlite3_step(q) == SQLITE_ROW) {
            names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))));
            schema.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 1))));
        }
        sqlite3_finalize(q);
        // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL text; they
        // come back with their tables, so the condition leaves just those made by CREATE INDEX.
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
                           &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            indexes.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))));
        sqlite3_finalize(q);
        for (const QString &name : names) {
            Table table;
            // SELECT * and an INSERT without column names both go by the declared column order, so
            // values read here land in the same columns later.
            const QByteArray select = "SELECT * FROM \"" + name.toUtf8() + "\"";
            sqlite3_prepare_v2(db, select.constData(), -1, &q, nullptr);
            table.columns = sqlite3_column_count(q);
            QByteArray marks;
            for (int c = 0; c < table.columns; ++c)
                marks += c ? ",?" : "?";
            table.insert = "INSERT INTO \"" + name.toUtf8() + "\" VALUES (" + marks + ")";
            while (sqlite3_step(q) == SQLITE_ROW) {
                std::vector<QVariant> row;
                for (int c = 0; c < table.columns; ++c) {
                    // In SQLite the type belongs to the value, not the column, so each value is
                    // asked for its own; the baseline then binds it with the type it was stored
                    // with.
                    switch (sqlite3_column_type(q, c)) {
                    case SQLITE_INTEGER:
                        // The cast fixes the QVariant's type to LongLong, the case that
                        // PlainArchiveRead's binding looks for.
                        row.emplace_back(qint64(sqlite3_column_int64(q, c)));
                        break;
                    case SQLITE_FLOAT:
                        row.emplace_back(sqlite3_column_double(q, c));
                        break;
                    case SQLITE_TEXT:
                        row.emplace_back(
                            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, c))));
                        break;
                    case SQLITE_BLOB:
                        // The bytes are copied, since SQLite's pointer is good only until the next
                        // step.
                        row.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(q, c)),
                                                    sqlite3_column_bytes(q, c)));
                        break;
                    default:
                        // An invalid QVariant stands for NULL and falls into the default branch
                        // when bound.
                        row.emplace_back();
                    }
                }
                table.rows.push_back(std::move(row));
            }
            sqlite3_finalize(q);
            tables.push_back(std::move(table));
        }
        sqlite3_close(db);
    }
};

// Built at the first call, by whichever benchmark runs first, and shared for the rest of the
// process.
Fixture &fixture()
{
    static Fixture made;
    return made;
}

// --- Export ------------------------------------------------------------------------------------

void LarkspanArchiveExport(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString path = f.folder.filePath(QStringLiteral("out.larkspan2"));
    for (auto _ : state) {
        if (!f.exportOnce(path))
            state.SkipWithError("the export failed");
    }
}
BENCHMARK(LarkspanArchiveExport)->Unit(benchmark::kMillisecond)->Iterations(5);

// Adds one entry to an open zip. A folder is an entry without data, stored rather than compressed;
// a file is deflated at zlib's default level. The negative window size asks for raw deflate
// without the zlib header, the form zip entries hold.
void addFileToZip(zipFile zip, const QByteArray &name, const QByteArray &data, bool folder)
{
    zip_fileinfo info{};
    zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                            folder ? 0 : Z_DEFLATED, folder ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                            Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0x800, 0);
    if (!data.isEmpty())
        zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
    zipCloseFileInZip(zip);
}

void PlainArchiveWrite(benchmark::State &state)
{
    Fixture &f = fixture();
    plist_t tree = nullptr;
    // Parsed once before the loop, so that the iterations time the writing of the XML and not the
    // building of the tree.
    plist_from_xml(f.dataPlist.constData(), uint32_t(f.dataPlist.size()), &tree);
    const QString work = f.folder.filePath(QStringLiteral("plain"));
    const QString zipPath = f.folder.filePath(QStringLiteral("plain.zip"));
    for (auto _ : state) {
        QDir(work).removeRecursively();
        QDir().mkpath(work + QStringLiteral("/Archive/Media"));
        char *xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(tree, &xml, &length);
        QFile plist(work + QStringLiteral("/Archive/Data.plist"));
        plist.open(QIODevice::WriteOnly);
        plist.write(xml, length);
        // Closed here so that its buffered bytes have reached the file when the zip loop reads it
        // back; the media files close at the end of their scope.
        plist.close();
        // plist_to_xml allocates the text and leaves it to the caller to free.
        std::free(xml);
        for (const auto &[name, data] : f.media) {
            QFile file(work + QStringLiteral("/Archive/Media/") + name);
            file.open(QIODevice::WriteOnly);
            file.write(data);
        }
        zipFile zip = zipOpen64(QFile::encodeName(zipPath).constData(), APPEND_STATUS_CREATE);
        // The top folder needs an entry of its own, because the iterator lists only what lies
        // below it.
        addFileToZip(zip, "/Archive/", {}, true);
        QDirIterator it(work + QStringLiteral("/Archive"), QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // Names are made relative to the archive folder and put back under it: a.png in the
            // Media folder becomes /Archive/Media/a.png.
            const QByteArray name = ("/Archive/" + QDir(work + "/Archive").relativeFilePath(path)).toUtf8();
            if (info.isDir()) {
                // The closing slash marks the entry as a folder, the sign PlainArchiveRead goes by
                // as well.
                addFileToZip(zip, name + "/", {}, true);
            } else {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                addFileToZip(zip, name, file.readAll(), false);
            }
        }
        // Writes the central directory, without which a reader cannot find the entries.
        zipClose(zip, nullptr);
    }
    plist_free(tree);
}
BENCHMARK(PlainArchiveWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- Import ------------------------------------------------------------------------------------

void LarkspanArchiveImport(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = f.emptyLibrary(QStringLiteral("Import"));
        state.ResumeTiming();
        LKLarkspanTwoArchiveImporter importer;
        Error error;
        if (!importer.importFromPath(f.archive, target.get(), &error))
            state.SkipWithError("the import failed");
        target->saveAndSync(false);
        state.PauseTiming();
        // Destroyed here, off the clock, and before the next round's emptyLibrary deletes the
        // folder it works in.
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(LarkspanArchiveImport)->Unit(benchmark::kMillisecond)->Iterations(5);

// Does the import's work by hand in four stages: unzip, parse the plist, make thumbnails, write
// the rows. The rows inserted are the ones the fixture read back, so turning the plist into rows
// is not part of the baseline's time.
void PlainArchiveRead(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString work = f.folder.filePath(QStringLiteral("plainread"));
    const QString store = f.folder.filePath(QStringLiteral("plain.sqlite"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        // With the last round's store still there, the CREATE TABLE statements would fail and the
        // rows would meet the old ones.
        QFile::remove(store);
        state.ResumeTiming();
        // Unzip.
        unzFile unz = unzOpen64(QFile::encodeName(f.archive).constData());
        std::vector<char> buffer(256 * 1024);
        for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
            char name[1024];
            unz_file_info64 info;
            unzGetCurrentFileInfo64(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            const QString path = work + QLatin1Char('/') + QString::fromUtf8(name);
            // Folder entries are made and skipped. QFile does not create missing folders, so a
            // folder's entry has to come before the files in it.
            if (path.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(path);
                continue;
            }
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            unzOpenCurrentFile(unz);
            // A count of 0 means the end of the entry and a negative one an error; both end the
            // loop.
            for (int n; (n = unzReadCurrentFile(unz, buffer.data(), unsigned(buffer.size()))) > 0;)
                out.write(buffer.data(), n);
            unzCloseCurrentFile(unz);
        }
        unzClose(unz);
        // The plist.
        QFile plistFile(work + QStringLiteral("/Archive/Data.plist"));
        plistFile.open(QIODevice::ReadOnly);
        const QByteArray xml = plistFile.readAll();
        plist_t tree = nullptr;
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &tree);
        plist_free(tree);
        // The thumbnails.
        for (const QString &name : QDir(work + QStringLiteral("/Archive/Media")).entryList(QDir::Files)) {
            QImage image(work + QStringLiteral("/Archive/Media/") + name);
            QByteArray png;
            QBuffer out(&png);
            out.open(QIODevice::WriteOnly);
            // Scaling to fit also enlarges: the fixture's 115 x 115 images come out at 125 x 125.
            // The PNG is not used further; the rows below come ready from the fixture.
            image.scaled(125, 125, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&out, "PNG");
        }
        // The rows.
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(store).constData(), &db);
        // Set before BEGIN, because SQLite does not change the journal mode inside a transaction.
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        for (const QString &sql : f.schema)
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        // One transaction for all rows means one commit, where each INSERT by itself would be
        // committed separately. IMMEDIATE takes the write lock at once instead of at the first
        // INSERT.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Fixture::Table &table : f.tables) {
            sqlite3_stmt *insert = nullptr;
            sqlite3_prepare_v2(db, table.insert.constData(), -1, &insert, nullptr);
            for (const std::vector<QVariant> &row : table.rows) {
                for (int c = 0; c < table.columns; ++c) {
                    const QVariant &v = row[size_t(c)];
                    switch (v.typeId()) {
                    case QMetaType::LongLong:
                        sqlite3_bind_int64(insert, c + 1, v.toLongLong());
                        break;
                    case QMetaType::Double:
                        sqlite3_bind_double(insert, c + 1, v.toDouble());
                        break;
                    case QMetaType::QString: {
                        const QByteArray text = v.toString().toUtf8();
                        // text ends with this case, before sqlite3_step runs, so SQLite has to
                        // take its own copy; the same goes for blob below.
                        sqlite3_bind_text(insert, c + 1, text.constData(), int(text.size()),
                                          SQLITE_TRANSIENT);
                        break;
                    }
                    case QMetaType::QByteArray: {
                        const QByteArray blob = v.toByteArray();
                        sqlite3_bind_blob(insert, c + 1, blob.constData(), int(blob.size()),
                                          SQLITE_TRANSIENT);
                        break;
                    }
                    default:
                        sqlite3_bind_null(insert, c + 1);
                    }
                }
                sqlite3_step(insert);
                // Makes the statement ready for the next row. Old bindings stay, but the loop
                // above sets every column again.
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
        for (const QString &sql : std::as_const(f.indexes))
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(PlainArchiveRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The export's peak resident growth with 200 media of 1 MB each, read from
// a library opened afresh (so no medium is in memory before the export).
double exportPeakGrowthMB()
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    const QString root = folder.filePath(QStringLiteral("Large/Library.larkspan2lib"));
    {
        auto library = bench::loadLibraryAt(root, *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        auto *stack = context->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Large"));
        std::mt19937 random{7};
        for (int i = 0; i < ImageCount; ++i) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
            auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
            text->setPlainString(QStringLiteral("Large %1").arg(i));
            facet->setScalableText(text);
            facet->setNote(note);
            // Left uninitialised because the loop below fills every byte. Random bytes do not
            // compress, so 200 media of 1,048,576 bytes give the export some 200 MB to write out.
            QByteArray bytes(1 << 20, Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random());
            facet->setAudioMediaFile(facet->addMediaFileForKey(QStringLiteral("audioMediaFile"), bytes,
                                                               QStringLiteral("wav"), 1.0));
            note->addToManualCase(stack);
        }
        library->saveAndSync(false);
        library.reset();
        // Runs the blocks still queued after the library is gone, so that none is left over when
        // the same folder is opened again.
        while (environment->mainExecutor().runPending()) {
        }
    }
    auto library = bench::loadLibraryAt(root, *environment);
    bench::startFromReturnedMemory();
    // VmRSS is the resident size now and VmHWM the highest mark, both in KB; the mark read at the
    // end less this value is the growth.
    const double before = bench::residentKB("VmRSS:");
    {
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->managedObjectContext());
        LKLarkspanTwoArchiveExporter exporter;
        Error error;
        if (!exporter.exportCases(LKCase::rootUserCasesInManagedObjectContext(&child), &child,
                                  folder.filePath(QStringLiteral("Large.larkspan2")), &error))
            std::fprintf(stderr, "the large export failed: %s\n", qPrintable(error.toString()));
    }
    return (bench::residentKB("VmHWM:") - before) / 1024.0;
}

} // namespace
} // namespace lk

namespace lk {
double delimitedImportPeakMB(); // DelimitedTextBench.cpp
} // namespace lk

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    // Has to be set before the QGuiApplication is made, which reads it; with offscreen no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Comes ahead of everything that opens a library here: the fixture and the large export.
    lk::registerLibraryClassesAndTransformers();
    benchmark::Initialize(&argc, argv);
    // Before any fixture is made, so that the peak is the import's own.
    const double importPeak = lk::delimitedImportPeakMB();
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair is the measured benchmark and the one it is divided by. The names not defined here
    // are registered by other sources of the program and must match theirs exactly.
    reporter.printRatios({
        {"LarkspanArchiveExport", "PlainArchiveWrite"},
        {"LarkspanArchiveImport", "PlainArchiveRead"},
        {"DelimitedTextImport", "PlainDelimitedRead"},
        {"DelimitedTextExport", "PlainDelimitedWrite"},
        {"ExportSlideImages", "ExportSlideImagesBaseline"},
        {"PrintSlides", "PrintSlidesBaseline"},
        {"StudyArchiveManyGroups", "StudyArchiveOneGroup"},
    });
    const double growth = lk::exportPeakGrowthMB();
    std::printf("export of 200 media of 1 MB: peak resident growth %.1f MB\n", growth);
    // The growth as a share of 64 MB: 32 MB prints 0.500, and more than 64 MB prints above 1.
    std::printf("ratio: LarkspanArchiveExportPeakMB_per_64 %.3f\n", growth / 64.0);
    std::printf("import of 100,000 CSV lines: peak resident size %.1f MB\n", importPeak);
    // Here the whole resident size counts, not its growth: 250 MB prints 0.500.
    std::printf("ratio: DelimitedTextImportPeakMB_per_500 %.3f\n", importPeak / 500.0);
    benchmark::Shutdown();
    return 0;
}
