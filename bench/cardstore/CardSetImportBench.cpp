// The import of a downloaded card set into the library:
//  - CardSetImport: LKStoreCardSetImporter imports a set of 1,000 notes
//    (front and back text; 200 backs with a ~50 KB PNG) from its snapshot
//    through a child context into the main context of an empty library,
//    which is then saved to disk;
//  - PlainCardSetRows: prepared INSERTs of the rows our import wrote (read
//    back untimed from a store it saved) into the tables of a store our
//    code creates, the store's indexes built after them, in one
//    transaction, plus copying the 200 files and
//    making their 125 x 125 thumbnails with QImage.
#include "support/LoadedLibrary.h"

#include "cardstore/import/LKStoreCardSetImporter.h"
#include "cardstore/import/LKStoreCardSetSnapshot.h"
#include "foundation/Environment.h"
#include "library/LKLibrary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <random>
#include <vector>

namespace lk::cardstore {
namespace {

// The first ImageCount notes are the ones that get a picture, so ImageCount has to stay at or
// below NoteCount for the set to hold that many images.
constexpr int NoteCount = 1000;
constexpr int ImageCount = 200;

// Random pixels leave PNG almost nothing to compress, so the file size follows the pixel count and
// the copying and decoding work is realistic. The generator is seeded with the image's number: the
// same seed gives the same picture in every run, and different seeds give different files.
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

// Everything both benchmarks share, built once. The folder is declared first and so destroyed
// last, after the environment. Libraries from emptyLibrary are given a reference to that
// environment, so callers must drop them while the fixture still lives.
struct ImportFixture
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    LKStoreCardSetSnapshot snapshot;
    QStringList images;
    QStringList schema;
    // The store's indexes, built by the baseline after its rows (the
    // cheaper order, and the one the store itself takes for a bulk save):
    // without them the baseline would write less than the store must.
    QStringList indexes;
    // One table of the saved store: the INSERT text with its placeholders, and the rows to bind to
    // it. Each row holds exactly as many values as columns says, in the order of the table's own
    // columns.
    struct Table
    {
        QByteArray insert;
        int columns = 0;
        std::vector<std::vector<QVariant>> rows;
    };
    std::vector<Table> tables;

    // Writes the image files, describes the set in the snapshot, then runs one real import and
    // reads its rows back for the baseline. The order matters: the import needs the files on disk,
    // and readRows needs the store already saved.
    ImportFixture()
    {
        const QString media = folder.filePath(QStringLiteral("Downloaded"));
        QDir().mkpath(media);
        snapshot.title = QStringLiteral("Downloaded set");
        for (int i = 0; i < NoteCount; ++i) {
            LKStoreCardSetSnapshot::Note note;
            // Side 0 is the front and carries text only; side 1, added below, is the back and is
            // the one that may name an image file.
            note.sides.push_back({0, QStringLiteral("term number %1 with a few words").arg(i), {}, {}});
            QString image;
            // Notes 0 to 199 get a picture; from note 200 on the path stays unset. The file object
            // lives only in this block, so it is closed and its data written out well before the
            // import reads it.
            if (i < ImageCount) {
                image = QDir(media).filePath(QStringLiteral("%1.png").arg(i));
                QFile file(image);
                file.open(QIODevice::WriteOnly);
                file.write(noiseImage(i));
                images.append(image);
            }
            note.sides.push_back(
                {1, QStringLiteral("the definition of term %1, a little longer").arg(i), image, {}});
            snapshot.notes.push_back(std::move(note));
        }
        auto target = emptyLibrary(QStringLiteral("Rows"));
        // Without this import there are no rows for the baseline to insert, and any ratio would be
        // meaningless, so the program stops here.
        if (!importOnce(*target))
            std::abort();
        readRows(QDir(target->rootPath()).filePath(LKLibrary::DataFileName));
    }

    // Deletes what an earlier call left under the same name, then loads a library there, so each
    // import starts from an empty store. For "Import" the path is Import/Library.larkspan2lib in
    // the fixture's folder. A library returned earlier for that name must be gone before the next
    // call, as its files are removed.
    std::unique_ptr<LKLibrary> emptyLibrary(const QString &name)
    {
        QDir(folder.filePath(name)).removeRecursively();
        return bench::loadLibraryAt(folder.filePath(name + QStringLiteral("/Library.larkspan2lib")),
                                    *environment);
    }

    // The timed work of CardSetImport, also used once by the constructor to produce the baseline's
    // rows. A failed import returns false before anything is saved.
    bool importOnce(LKLibrary &library)
    {
        LKStoreCardSetImporter importer;
        Error error;
        if (!importer.importFromSourceObject(QVariant::fromValue(snapshot), &library, &error))
            return false;
        library.saveAndSync(false);
        return true;
    }

    // Fills schema, indexes and tables from a saved store through SQLite directly, on a read-only
    // connection of its own. The single statement handle q is reused, so each query is finalized
    // before the next one is prepared.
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
        // Indexes that SQLite makes by itself for UNIQUE or PRIMARY KEY constraints have no SQL
        // text. They are left out because CREATE TABLE makes them again.
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
                           &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            indexes.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))));
        sqlite3_finalize(q);
        for (const QString &name : names) {
            Table table;
            const QByteArray select = "SELECT * FROM \"" + name.toUtf8() + "\"";
            sqlite3_prepare_v2(db, select.constData(), -1, &q, nullptr);
            table.columns = sqlite3_column_count(q);
            QByteArray marks;
            // One placeholder per column: three columns give "?,?,?". The INSERT names no columns,
            // so it relies on SELECT * returning them in declaration order.
            for (int c = 0; c < table.columns; ++c)
                marks += c ? ",?" : "?";
            table.insert = "INSERT INTO \"" + name.toUtf8() + "\" VALUES (" + marks + ")";
            while (sqlite3_step(q) == SQLITE_ROW) {
                std::vector<QVariant> row;
                for (int c = 0; c < table.columns; ++c) {
                    // SQLite types each value, not each column, so the type is asked for every
                    // cell. The QVariant type chosen here is what PlainCardSetRows later switches
                    // on: an integer must be stored as qint64 to come back as LongLong.
                    switch (sqlite3_column_type(q, c)) {
                    case SQLITE_INTEGER:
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
                        row.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(q, c)),
                                                    sqlite3_column_bytes(q, c)));
                        break;
                    default:
                        // NULL becomes an invalid QVariant, which the baseline binds as NULL again
                        // through its default case.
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

// Built on the first call, which both benchmarks make ahead of their loops, so the set-up is never
// timed.
ImportFixture &fixture()
{
    static ImportFixture made;
    return made;
}

void CardSetImport(benchmark::State &state)
{
    ImportFixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = f.emptyLibrary(QStringLiteral("Import"));
        state.ResumeTiming();
        if (!f.importOnce(*target))
            state.SkipWithError("the import failed");
        // Closing the library is not timed, but it has to happen before the next round, when
        // emptyLibrary deletes the folder under it.
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(CardSetImport)->Unit(benchmark::kMillisecond)->Iterations(5);

void PlainCardSetRows(benchmark::State &state)
{
    ImportFixture &f = fixture();
    const QString store = f.folder.filePath(QStringLiteral("plain.sqlite"));
    const QString copies = f.folder.filePath(QStringLiteral("PlainMedia"));
    for (auto _ : state) {
        state.PauseTiming();
        // Both leftovers must go: CREATE TABLE fails on a table that exists, and QFile::copy does
        // not overwrite a file.
        QFile::remove(store);
        QDir(copies).removeRecursively();
        QDir().mkpath(copies);
        state.ResumeTiming();
        for (const QString &image : std::as_const(f.images)) {
            const QString copy = QDir(copies).filePath(QFileInfo(image).fileName());
            QFile::copy(image, copy);
            QByteArray png;
            QBuffer out(&png);
            out.open(QIODevice::WriteOnly);
            QImage(copy).scaled(125, 125, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&out, "PNG");
            benchmark::DoNotOptimize(png.data());
        }
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(store).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        // No transaction is open yet, so each CREATE TABLE commits by itself; the rows and indexes
        // share the one begun below.
        for (const QString &sql : std::as_const(f.schema))
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const ImportFixture::Table &table : f.tables) {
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
                        // The UTF-8 bytes die at the end of this case, before sqlite3_step runs,
                        // so SQLite is told to take its own copy.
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
                        // Bindings survive sqlite3_reset, so NULL must be bound explicitly;
                        // otherwise the column would keep the previous row's value.
                        sqlite3_bind_null(insert, c + 1);
                    }
                }
                sqlite3_step(insert);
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
BENCHMARK(PlainCardSetRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace lk::cardstore
