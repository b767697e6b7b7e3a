// Object store against raw SQLite doing the same work in the same run:
//  - insert and save a library of 100,000 notes, each with 2 facets that
//    each have a scalable text (500,000 objects), in one save, against
//    prepared INSERTs of the same rows into the same tables and indexes in
//    one transaction;
//  - open the store and fetch every note sorted by creation date, against a
//    SELECT ... ORDER BY that reads the same columns into plain structs;
//  - resident bytes per materialised note (aim: under 1 KB).
// Run with scripts/bench (Release). LK_BENCH_NOTES overrides the note count.

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "foundation/Dates.h"
#include "foundation/HeapArenas.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include "support/BenchEnvironment.h"
#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <malloc.h>

using namespace lk;

namespace {

// Generates one set of random rows in memory and writes it twice, through the object store and
// through hand-written SQLite, so that each pair of timings covers the same data. The rows, the
// model, the table layout and the two filled files are function-local statics: each is built on
// first use and then shared. The write benchmarks therefore touch the rows before their loops
// start, and the open benchmarks do the same with the files. The main function runs the
// benchmarks, prints the ratios from what the reporter collected and measures heap use last. An
// LK_BENCH_NOTES that is unset, not a number, zero or negative gives 100,000 notes.
int noteCount()
{
    const int n = qEnvironmentVariableIntValue("LK_BENCH_NOTES");
    return n > 0 ? n : 100000;
}

// insertLibrary and writeRawLibrary both read these plain rows. The field order matters here,
// because library() fills a TextRow by position from a braced list.
struct TextRow
{
    QString syncID, uniqueId, plain, html;
};
struct FacetRow
{
    QString syncID, uniqueId;
    TextRow text;
};
// One NoteRow becomes five stored objects: the note, its two facets and a text for each facet.
struct NoteRow
{
    QString syncID, uniqueId;
    QDateTime created;
    FacetRow facets[2];
};

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Both writers walk this one vector, so they store identical ids, dates and texts. The ids are
// random and differ from run to run, but stay fixed within a run. Each note needs ten of them, a
// million for 100,000 notes, which is why callers build the rows before timing starts.
const std::vector<NoteRow> &library()
{
    static const std::vector<NoteRow> rows = [] {
        std::vector<NoteRow> r(static_cast<size_t>(noteCount()));
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
        for (size_t i = 0; i < r.size(); ++i) {
            r[i].syncID = uuid();
            // With 100,000 notes, note 12 falls on minute 95,028 and note 13 wraps round to minute
            // 2,947. As 7919 is prime, the dates stay distinct unless the note count is a multiple
            // of it, so the sorted order has no ties.
            r[i].uniqueId = uuid();
            // Creation dates out of key order so that the sort has work to do.
            r[i].created = base.addSecs(qint64((i * 7919) % r.size()) * 60);
            for (FacetRow &f : r[i].facets) {
                f.syncID = uuid();
                f.uniqueId = uuid();
                f.text = {uuid(), uuid(), QStringLiteral("word %1").arg(i),
                          QStringLiteral("<p>word %1</p>").arg(i)};
            }
        }
        return r;
    }();
    return rows;
}

// The static keeps the model alive to the end of the run. insertLibrary holds raw description
// pointers into it, and every coordinator in this file is made from this same model.
std::shared_ptr<const ManagedObjectModel> model()
{
    static auto m = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"));
    return m;
}

// --- Ours -------------------------------------------------------------------------

void insertLibrary(ManagedObjectContext &context)
{
    // Entities, attributes and relationships are looked up by name once, before the loop, so that
    // the cost of the name look-ups is not repeated for each of the five objects per note.
    const EntityDescription *noteEntity = model()->entityNamed(QStringLiteral("LKNote"));
    const EntityDescription *facetEntity = model()->entityNamed(QStringLiteral("LKNoteFacet"));
    const EntityDescription *textEntity = model()->entityNamed(QStringLiteral("LKScalableText"));
    auto attr = [](const EntityDescription *e, const char *name) { return e->attributeNamed(QLatin1String(name)); };
    const AttributeDescription *nSync = attr(noteEntity, "qsxSyncID"), *nId = attr(noteEntity, "uniqueId"),
                               *nCreated = attr(noteEntity, "creationDate"), *nModified = attr(noteEntity, "lastModifiedDate");
    const AttributeDescription *fSync = attr(facetEntity, "qsxSyncID"), *fId = attr(facetEntity, "uniqueId"),
                               *fOrder = attr(facetEntity, "orderIndex");
    const AttributeDescription *tSync = attr(textEntity, "qsxSyncID"), *tId = attr(textEntity, "uniqueId"),
                               *tPlain = attr(textEntity, "plainString"), *tHtml = attr(textEntity, "htmlString");
    const RelationshipDescription *facetNote = facetEntity->relationshipNamed(QStringLiteral("note"));
    const RelationshipDescription *textFacet = textEntity->relationshipNamed(QStringLiteral("noteFacet"));
    for (const NoteRow &row : library()) {
        ManagedObject *note = context.insertNewObject(noteEntity);
        note->setAttributeValue(nSync, row.syncID);
        note->setAttributeValue(nId, row.uniqueId);
        note->setAttributeValue(nCreated, row.created);
        // Both dates get the creation date. writeRawLibrary binds row.created twice to match, and
        // a change to one writer has to be made in the other as well.
        note->setAttributeValue(nModified, row.created);
        int order = 0;
        for (const FacetRow &f : row.facets) {
            ManagedObject *facet = context.insertNewObject(facetEntity);
            facet->setAttributeValue(fSync, f.syncID);
            facet->setAttributeValue(fId, f.uniqueId);
            facet->setAttributeValue(fOrder, order++);
            // Only the facet's side of the link is set here, and likewise only the text's side of
            // its link to the facet below. Objects are linked right after they are made, parent
            // first, so no second pass over the rows is needed.
            facet->setToOne(facetNote, note);
            ManagedObject *text = context.insertNewObject(textEntity);
            text->setAttributeValue(tSync, f.text.syncID);
            text->setAttributeValue(tId, f.text.uniqueId);
            text->setAttributeValue(tPlain, f.text.plain);
            text->setAttributeValue(tHtml, f.text.html);
            text->setToOne(textFacet, facet);
        }
    }
}

// Times opening a new store, creating the objects and one save of them all. RawInsertAndSave
// likewise times opening its file and creating the tables, so both sides start from an empty
// directory.
void OursInsertAndSave(benchmark::State &state)
{
    // Builds the shared rows before the loop; otherwise the first iteration would be charged for
    // generating them.
    library();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
        coordinator->addSqliteStore(dir.filePath(QStringLiteral("Data.sqlite")));
        auto context = std::make_unique<ManagedObjectContext>(coordinator, &lk::bench::environment());
        insertLibrary(*context);
        // A failed save marks the benchmark as failed, but the rest of this pass still runs, so
        // the clean-up below happens either way.
        Error error;
        if (!context->save(&error))
            state.SkipWithError(error.toString().toUtf8().constData());
        // Freeing the objects is not part of saving them.
        state.PauseTiming();
        // The context is released before the coordinator it was made with, and both before the
        // directory that holds the store's file is deleted.
        context.reset();
        coordinator.reset();
        dir.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(OursInsertAndSave)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- Raw baseline --------------------------------------------------------------------

void rawExec(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Parameter numbers start at 1, as SQLite counts them. SQLITE_TRANSIENT makes SQLite take its own
// copy of the bytes, which is needed because the UTF-8 buffer is freed on return, before the
// caller steps the statement.
void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The tables and indexes of our own store, as its file records them, and
// the codes it gives the three entities: the baseline writes the same rows
// into the same schema, so that the figure compares the work around the
// rows and not two different schemas.
struct OurSchema
{
    std::vector<QByteArray> tables, indexes;
    QByteArray noteCode, facetCode, textCode;
};

// Creates an empty store in a temporary directory, then reads the CREATE statements and entity
// codes back from its file. Everything is copied into byte arrays, so the result outlives the
// directory, which is deleted when the lambda returns. RawInsertAndSave calls this before its loop
// to keep the work out of the timing.
const OurSchema &ourSchema()
{
    static const OurSchema schema = [] {
        OurSchema s;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("schema.sqlite"));
        {
            // The inner block drops the coordinator before the file is opened directly through
            // SQLite below.
            auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
            coordinator->addSqliteStore(path);
        }
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_stmt *q = nullptr;
        // Indexes that SQLite makes by itself for a constraint have no SQL text and come back with
        // their table, so they are left out. For an index tbl_name is the name of its table, so
        // the filter also drops indexes on the three excluded tables. The rowid order replays the
        // statements in the order they were recorded.
        sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                               "tbl_name NOT IN ('_metadata', '_entities', '_sequences') ORDER BY rowid", -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            // The text pointer from SQLite is only valid until the next step, so the statement is
            // copied at once.
            const QByteArray sql(reinterpret_cast<const char *>(sqlite3_column_text(q, 1)));
            if (qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)), "index") == 0)
                s.indexes.push_back(sql);
            else
                s.tables.push_back(sql);
        }
        sqlite3_finalize(q);
        sqlite3_prepare_v2(db, "SELECT name, id FROM _entities", -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            const QByteArray name(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
            // The code is kept as decimal text because writeRawLibrary splices it straight into
            // its INSERT statements instead of binding it for every row.
            const QByteArray code = QByteArray::number(sqlite3_column_int64(q, 1));
            if (name == "LKNote")
                s.noteCode = code;
            else if (name == "LKNoteFacet")
                s.facetCode = code;
            else if (name == "LKScalableText")
                s.textCode = code;
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return s;
    }();
    return schema;
}

// The same rows as ours (every column, the model's defaults where the
// library sets nothing, both sides of the facet's one-to-one with its text)
// in the same tables with the same indexes and connection settings, through
// prepared INSERTs in one transaction. Into empty tables, so the indexes
// are built after the rows in that transaction, as our store does for a
// save that fills a table.
void writeRawLibrary(const QString &path)
{
    // The schema is fetched before the file is opened; on a first call this builds the sample
    // store.
    const OurSchema &schema = ourSchema();
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    rawExec(db, "PRAGMA journal_mode=DELETE");
    rawExec(db, "PRAGMA synchronous=FULL");
    // A negative cache size is counted in KiB, so this allows 32 MiB of page cache.
    rawExec(db, "PRAGMA cache_size=-32768");
    for (const QByteArray &sql : schema.tables)
        rawExec(db, sql.constData());
    // The tables are created before this transaction. The rows and the indexes are written inside
    // it and reach the file with the one COMMIT at the end.
    rawExec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *n = nullptr, *f = nullptr, *t = nullptr;
    // The question marks are numbered from left to right and the bind calls below rely on that
    // order. Columns with fixed values, including the entity code, are literals in the text, so
    // only what varies from row to row is bound.
    const QByteArray noteSql =
        "INSERT INTO LKNote (_pk, _ent, _ver, qsxSyncID, uniqueId, creationDate, lastModifiedDate, isTrash, isFlagged, "
        "appearsInSlideshows, wasInLastImport, studyResponseFacetsSeparately, numberOfResponses, "
        "numberOfCorrectResponses, numberOfIncorrectResponses, numberOfConsecutiveCorrectResponses, "
        "numberOfConsecutiveIncorrectResponses) VALUES (?, " + schema.noteCode + ", 1, ?, ?, ?, ?, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0)";
    const QByteArray facetSql =
        "INSERT INTO LKNoteFacet (_pk, _ent, _ver, qsxSyncID, uniqueId, orderIndex, appearsInSlideshows, isFactual, "
        "canBePrompt, canBeCombinedOnSlide, note, scalableText) VALUES (?, " + schema.facetCode + ", 1, ?, ?, ?, 1, 1, 1, 0, ?, ?)";
    const QByteArray textSql =
        "INSERT INTO LKScalableText (_pk, _ent, _ver, qsxSyncID, uniqueId, plainString, htmlString, scale, alignment, "
        "noteFacet) VALUES (?, " + schema.textCode + ", 1, ?, ?, ?, ?, 300, 0, ?)";
    sqlite3_prepare_v2(db, noteSql.constData(), -1, &n, nullptr);
    sqlite3_prepare_v2(db, facetSql.constData(), -1, &f, nullptr);
    sqlite3_prepare_v2(db, textSql.constData(), -1, &t, nullptr);
    // Keys are counted from 1 for each table. Note 1 gets facets 1 and 2 with texts 1 and 2, note
    // 2 gets facets 3 and 4 with texts 3 and 4, so a facet and its text share the same number.
    qint64 noteKey = 0, facetKey = 0, textKey = 0;
    for (const NoteRow &row : library()) {
        sqlite3_bind_int64(n, 1, ++noteKey);
        bindText(n, 2, row.syncID);
        bindText(n, 3, row.uniqueId);
        sqlite3_bind_double(n, 4, Dates::timeIntervalSinceReferenceDate(row.created));
        sqlite3_bind_double(n, 5, Dates::timeIntervalSinceReferenceDate(row.created));
        sqlite3_step(n);
        // A statement has to be reset before it can be bound and stepped again. The reset keeps
        // the old bindings, which does no harm because every parameter is bound anew for the next
        // row.
        sqlite3_reset(n);
        int order = 0;
        for (const FacetRow &fr : row.facets) {
            sqlite3_bind_int64(f, 1, ++facetKey);
            bindText(f, 2, fr.syncID);
            bindText(f, 3, fr.uniqueId);
            sqlite3_bind_int64(f, 4, order++);
            sqlite3_bind_int64(f, 5, noteKey);
            // The text's key is advanced here, before the text row exists, because the facet row
            // already stores it. The text's INSERT then uses the same key and points back with
            // facetKey.
            sqlite3_bind_int64(f, 6, ++textKey);
            sqlite3_step(f);
            sqlite3_reset(f);
            sqlite3_bind_int64(t, 1, textKey);
            bindText(t, 2, fr.text.syncID);
            bindText(t, 3, fr.text.uniqueId);
            bindText(t, 4, fr.text.plain);
            bindText(t, 5, fr.text.html);
            sqlite3_bind_int64(t, 6, facetKey);
            sqlite3_step(t);
            sqlite3_reset(t);
        }
    }
    // The statements are finalized before the indexes are built and the connection is closed.
    sqlite3_finalize(n);
    sqlite3_finalize(f);
    sqlite3_finalize(t);
    for (const QByteArray &sql : schema.indexes)
        rawExec(db, sql.constData());
    rawExec(db, "COMMIT");
    sqlite3_close(db);
}

// Rows and schema are prepared before the loop, so a timed pass holds only writeRawLibrary: open,
// create tables, insert, index, commit and close.
void RawInsertAndSave(benchmark::State &state)
{
    library();
    ourSchema();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        writeRawLibrary(dir.filePath(QStringLiteral("raw.sqlite")));
        state.PauseTiming();
        dir.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(RawInsertAndSave)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- Open and fetch sorted ------------------------------------------------------------

struct Stores
{
    QTemporaryDir dir;
    QString ours, raw;
    // Fills both files with the same rows, so the two fetch benchmarks read equal data. The inner
    // block ends the context and the coordinator before the raw file is written and before a
    // benchmark opens the store again.
    Stores()
    {
        ours = dir.filePath(QStringLiteral("Data.sqlite"));
        raw = dir.filePath(QStringLiteral("raw.sqlite"));
        {
            auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
            coordinator->addSqliteStore(ours);
            ManagedObjectContext context(coordinator, &lk::bench::environment());
            insertLibrary(context);
            context.save();
        }
        writeRawLibrary(raw);
    }
};

// The open benchmarks and the heap measurement share these files. They are written on the first
// call and stay until the static is destroyed at exit, which removes the directory.
Stores &stores()
{
    static Stores s;
    return s;
}

// Start-up on the same file after a clean close and after an unclean one
// (the file changed since the last clean close, as a crash after writing
// leaves it), when the open runs SQLite's quick check before anything
// writes: open for writing and fetch every note sorted, as a library's
// start does.
void openForWritingAndFetch(benchmark::State &state, bool unclean)
{
    // Fetching the path first makes the one-time filling of the files happen outside the loop.
    const QString path = stores().ours;
    for (auto _ : state) {
        // A null time argument sets the file's times to the present moment. The touch is repeated
        // before each open with the timer stopped, after the previous pass has destroyed its
        // context and coordinator.
        if (unclean) {
            state.PauseTiming();
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
            state.ResumeTiming();
        }
        // The coordinator, context and result list belong to the loop body, so tearing them down
        // counts towards the time. The raw version likewise closes its connection and frees its
        // notes inside the loop.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
        if (!coordinator->addSqliteStore(path))
            state.SkipWithError("the store did not open");
        ManagedObjectContext context(coordinator, &lk::bench::environment());
        const QList<ManagedObject *> notes = context.executeFetchRequest(
            FetchRequest(QStringLiteral("LKNote"), nullptr, {SortDescriptor(QStringLiteral("creationDate"), true)}));
        // The count shows that the whole library was read, so a fetch that came back short cannot
        // pass as a fast one.
        if (notes.size() != noteCount())
            state.SkipWithError("wrong number of notes");
        benchmark::DoNotOptimize(notes.data());
    }
}

void OursOpenAndFetchSorted(benchmark::State &state)
{
    openForWritingAndFetch(state, false);
}
BENCHMARK(OursOpenAndFetchSorted)->Unit(benchmark::kMillisecond)->Iterations(3);

void OpenAfterUncleanShutdown(benchmark::State &state)
{
    openForWritingAndFetch(state, true);
}
BENCHMARK(OpenAfterUncleanShutdown)->Unit(benchmark::kMillisecond)->Iterations(3);

// Holds one value for each of the 17 selected columns, so the baseline converts and keeps a whole
// row instead of just stepping over it.
struct RawNote
{
    qint64 key, entity, version;
    QString syncID, uniqueId;
    QDateTime created, modified;
    bool flags[5];
    int counts[5];
};

// Opening, preparing, sorting, copying into structs and closing are all timed, to stand against
// the same span in openForWritingAndFetch.
void RawOpenAndFetchSorted(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(stores().raw);
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT _pk, _ent, _ver, qsxSyncID, uniqueId, creationDate, lastModifiedDate, isTrash, "
                           "isFlagged, appearsInSlideshows, wasInLastImport, studyResponseFacetsSeparately, "
                           "numberOfResponses, numberOfCorrectResponses, numberOfIncorrectResponses, "
                           "numberOfConsecutiveCorrectResponses, numberOfConsecutiveIncorrectResponses "
                           "FROM LKNote ORDER BY creationDate",
                           -1, &s, nullptr);
        std::vector<RawNote> notes;
        // The lambda copies the statement pointer, so it has to come after the prepare call that
        // sets it. QString makes its own copy of the text, which SQLite may discard at the next
        // step.
        auto text = [s](int c) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
        };
        while (sqlite3_step(s) == SQLITE_ROW) {
            RawNote n;
            n.key = sqlite3_column_int64(s, 0);
            n.entity = sqlite3_column_int64(s, 1);
            n.version = sqlite3_column_int64(s, 2);
            n.syncID = text(3);
            n.uniqueId = text(4);
            n.created = Dates::dateWithTimeIntervalSinceReferenceDate(sqlite3_column_double(s, 5));
            n.modified = Dates::dateWithTimeIntervalSinceReferenceDate(sqlite3_column_double(s, 6));
            // Columns 7 to 11 hold the five flags and 12 to 16 the five counters, in SELECT order.
            // For i = 2 this reads appearsInSlideshows from column 9 and
            // numberOfIncorrectResponses from column 14. Adding a column before them shifts both
            // offsets.
            for (int i = 0; i < 5; ++i) {
                n.flags[i] = sqlite3_column_int64(s, 7 + i) != 0;
                n.counts[i] = int(sqlite3_column_int64(s, 12 + i));
            }
            notes.push_back(std::move(n));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (int(notes.size()) != noteCount())
            state.SkipWithError("wrong number of raw notes");
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(RawOpenAndFetchSorted)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Memory -------------------------------------------------------------------------

// Heap bytes in use: resident memory that earlier runs freed is reused
// without showing in the process's resident size, so count what is live.
qint64 residentBytes()
{
    // Large blocks that malloc maps separately are counted in hblkhd and not in uordblks, so the
    // two are added; a big result list would otherwise be missed.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Divides the heap growth across one unsorted fetch by the number of notes. The first reading
// comes after the store and context are open, so their fixed cost stays out, and the second while
// the list and objects are still alive. Growth of 80,000,000 bytes over 100,000 notes gives 800,
// printed as a ratio of 0.781. An empty result gives 0 instead of dividing by zero.
double residentBytesPerNote()
{
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model());
    coordinator->addSqliteStore(stores().ours);
    ManagedObjectContext context(coordinator, &lk::bench::environment());
    const qint64 before = residentBytes();
    const QList<ManagedObject *> notes = context.executeFetchRequest(FetchRequest(QStringLiteral("LKNote")));
    const qint64 after = residentBytes();
    return notes.isEmpty() ? 0 : double(after - before) / double(notes.size());
}



} // namespace

namespace lk::bench {
// Declared by hand here, so a change to its parameters has to be made in both places or the
// program no longer links.
void printMergeFigures(const RatioReporter &reporter); // MergeBench.cpp
}

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    // The heap setting is made before the application object and the benchmarks start allocating.
    lk::useOneHeapArena();
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own options out of the argument list.
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair is the measured benchmark followed by its baseline, given by registered name;
    // renaming a benchmark function means changing it here too. The last pair sets the unclean
    // start against the clean one instead of against raw SQLite.
    reporter.printRatios({
        {"OursInsertAndSave", "RawInsertAndSave"},
        {"OursOpenAndFetchSorted", "RawOpenAndFetchSorted"},
        {"OpenAfterUncleanShutdown", "OursOpenAndFetchSorted"},
    });
    lk::bench::printMergeFigures(reporter);
    // Runs after the benchmarks, so the files usually exist already. If a filter skipped the
    // benchmarks that use them, they are written during this call, before the first heap reading.
    const double perNote = residentBytesPerNote();
    std::printf("heap bytes per materialised note (object, values, identity map, result list): %.0f\n", perNote);
    std::printf("ratio: NoteResidentBytesPer1KB %.3f\n", perNote / 1024.0);
    benchmark::Shutdown();
    return 0;
}
