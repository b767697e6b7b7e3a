// Delimited text, read and written, against baselines doing the same work
// by hand in the same run:
//
// - DelimitedTextImport: 100,000 CSV lines (UTF-8, two or three fields, a
//   tenth of them quoted with commas or line breaks) imported into an empty
//   library (the child save, then the main save to disk), against decoding
//   the file, splitting it with a hand loop of the same rules and inserting
//   the rows our import writes (read back untimed from a store it wrote)
//   with prepared INSERTs into the tables of a store our code creates and
//   building the store's indexes after them, in one transaction. Ceiling 3.
// - DelimitedTextExport: those notes exported from a fresh child context,
//   against reading the same rows with SQL (every column) and writing the
//   same bytes in a plain loop (quote, join, UTF-16 with a mark, one write).
//   Ceiling 2.
//
// The ratios are printed by the layer's main (ArchiveBench.cpp).

#include "support/LoadedLibrary.h"
#include "support/ProcessMemory.h"

#include "foundation/Environment.h"
#include "importexport/delimited/LKDelimitedTextExporter.h"
#include "importexport/delimited/LKDelimitedTextImporter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace lk {
namespace {

// Counts CSV records, not line feeds: one record in twenty holds a line break inside quotes, so
// the default text has 105,000 line feeds for 100,000 records.
constexpr int LineCount = 100000;

// Builds the CSV text in memory. Record 0 starts with "word 0 side 0, with a comma" in quotes,
// record 10 has its line break inside the quotes, and record 1 is plain. Only the first field of a
// record is ever quoted, so the quoted and plain paths of a parser both run within one record.
QByteArray makeCsv(int lines = LineCount)
{
    // The fixed seed gives the same field counts on each call, so the timed runs and the peak
    // measurement with the default count read identical text.
    std::mt19937 random{42};
    QByteArray csv;
    for (int i = 0; i < lines; ++i) {
        // The remainder is 0 or 1, so a record has two or three fields.
        const int fields = 2 + int(random() % 2);
        const bool quoted = i % 10 == 0;
        for (int f = 0; f < fields; ++f) {
            if (f)
                csv += ',';
            QByteArray text = "word " + QByteArray::number(i) + " side " + QByteArray::number(f);
            // Records divisible by 10 are quoted, and those also divisible by 20 get the comma: 0,
            // 20 and 40 hold a comma, 10, 30 and 50 a line break.
            if (quoted && f == 0)
                text = "\"" + text + (i % 20 == 0 ? ", with a comma\"" : "\nwith a line break\"");
            csv += text;
        }
        csv += '\n';
    }
    return csv;
}

// One table of a saved store, held in memory so that the import baseline can write it again
// without reading it back while timed. Each row has exactly `columns` values in the order of
// SELECT *, which is the order the placeholders of `insert` expect.
struct Table
{
    QByteArray name;
    QByteArray insert;
    int columns = 0;
    std::vector<std::vector<QVariant>> rows;
};

// State shared by the four benchmarks, built once and then left alone apart from the files they
// write into the folder. Member order matters: members are destroyed in reverse, so the source
// library goes before the environment it was loaded with and before the temporary folder that
// holds its store.
struct DelimitedFixture
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QString csv;
    QString storePath;
    // The CREATE TABLE statements as the store itself recorded them, run by the baseline to make
    // its empty tables.
    QStringList schema;
    // The store's indexes, built by the baseline after its rows (the
    // cheaper order, and the one the store itself takes for a bulk save):
    // without them the baseline would write less than the store must.
    QStringList indexes;
    std::vector<Table> tables;
    // The export's source: the notes imported into one stack.
    std::unique_ptr<LKLibrary> source;
    ObjectID stackID;
    qint64 stackPk = 0;
    // The bytes our exporter wrote once during setup. PlainDelimitedWrite must produce exactly
    // these, which shows that both sides did the same work.
    QByteArray exportedBytes;

    // Runs two imports and one export before anything is timed. A failure in writing the CSV,
    // importing or exporting aborts the process, since no ratio would mean anything without this
    // data.
    DelimitedFixture()
    {
        csv = folder.filePath(QStringLiteral("cards.csv"));
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly) || out.write(makeCsv()) < 0)
            std::abort();
        // Closing flushes the buffered bytes, so the importer opens a complete file.
        out.close();

        // The rows our import writes, for the import baseline.
        {
            auto target = emptyLibrary(QStringLiteral("Rows"));
            // No stack is set on this importer, just as in DelimitedTextImport, so the rows
            // collected here are of the kind the timed import writes.
            LKDelimitedTextImporter importer;
            Error error;
            if (!importer.importFromPath(csv, target.get(), &error))
                std::abort();
            // The save has to come before readRows, which opens the store through its own SQLite
            // connection and can see only what has been committed to disk.
            target->saveAndSync(false);
            readRows(QDir(target->rootPath()).filePath(LKLibrary::DataFileName));
        }

        // The export's source library.
        source = emptyLibrary(QStringLiteral("Source"));
        auto *stack = source->managedObjectContext()->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Bench"));
        stack->setUserCreated(true);
        // The stack is saved before its ID is taken. That ID then tells the importer where to put
        // the notes, and later lets exportOnce find the stack from another context.
        source->saveAndSync(false);
        stackID = stack->objectID();
        LKDelimitedTextImporter importer;
        importer.setManualCaseObjectID(stackID);
        Error error;
        if (!importer.importFromPath(csv, source.get(), &error))
            std::abort();
        source->saveAndSync(false);
        storePath = QDir(source->rootPath()).filePath(LKLibrary::DataFileName);
        // pkOfStack opens storePath and looks for an occurrence row, so it works only after the
        // path is set and the imported notes are saved.
        stackPk = pkOfStack();
        const QString exported = folder.filePath(QStringLiteral("ours.csv"));
        if (!exportOnce(exported))
            std::abort();
        QFile in(exported);
        in.open(QIODevice::ReadOnly);
        exportedBytes = in.readAll();
    }

    // Deletes whatever an earlier call left under the same name and loads a library there, so a
    // name can be reused for each iteration. A library still open under that name must be released
    // first, as DelimitedTextImport does with its target.
    std::unique_ptr<LKLibrary> emptyLibrary(const QString &name)
    {
        QDir(folder.filePath(name)).removeRecursively();
        return bench::loadLibraryAt(folder.filePath(name + QStringLiteral("/Library.larkspan2lib")),
                                    *environment);
    }

    // Exports the stack through a child context made for this call, so no objects registered in a
    // child by an earlier export are reused. Returns false if the ID finds no object, if that
    // object is not an LKCase, or if the exporter fails.
    bool exportOnce(const QString &path)
    {
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement,
                                     source->managedObjectContext());
        auto *stack = dynamic_cast<LKCase *>(child.existingObjectWithID(stackID));
        LKDelimitedTextExporter exporter;
        Error error;
        return stack && exporter.exportCases({stack}, &child, path, &error);
    }

    // Finds the integer key that the SQL of the export baseline needs, as it cannot use an
    // ObjectID. One row is enough because the source notes were all imported into the one stack.
    // Gives 0 if there is no occurrence.
    qint64 pkOfStack()
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, "SELECT manualCase FROM LKNoteOccurrence LIMIT 1", -1, &q, nullptr);
        qint64 pk = 0;
        if (sqlite3_step(q) == SQLITE_ROW)
            pk = sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
        sqlite3_close(db);
        return pk;
    }

    // Copies the schema, the index statements and the contents of a store into memory. It appends
    // to the lists, so calling it twice on one fixture would double the tables and rows.
    void readRows(const QString &store)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL",
                           -1, &q, nullptr);
        // The names are gathered first because the same statement variable is used again below to
        // read each table.
        QList<QByteArray> names;
        while (sqlite3_step(q) == SQLITE_ROW) {
            names.append(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
            schema.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 1))));
        }
        sqlite3_finalize(q);
        // SQLite keeps a null sql for the indexes it makes itself for UNIQUE and PRIMARY KEY
        // constraints. They are left out because creating the table makes them again.
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
                           &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            indexes.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))));
        sqlite3_finalize(q);
        for (const QByteArray &name : names) {
            Table table;
            table.name = name;
            sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\"").constData(), -1, &q, nullptr);
            // The column count is known once the statement is prepared, so an empty table still
            // gets a valid INSERT. With three columns the placeholders become ?,?,?.
            table.columns = sqlite3_column_count(q);
            QByteArray marks;
            for (int c = 0; c < table.columns; ++c)
                marks += c ? ",?" : "?";
            table.insert = "INSERT INTO \"" + name + "\" VALUES (" + marks + ")";
            while (sqlite3_step(q) == SQLITE_ROW) {
                std::vector<QVariant> row;
                for (int c = 0; c < table.columns; ++c) {
                    // SQLite types each value, not each column, so the type is asked for every
                    // cell. Keeping it in the QVariant lets the baseline bind the value back with
                    // the same storage class.
                    switch (sqlite3_column_type(q, c)) {
                    case SQLITE_INTEGER:
                        // The cast to qint64 makes the variant's type LongLong, which is the case
                        // the binding switch in PlainDelimitedRead tests for.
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
                        // A null becomes an invalid QVariant, which falls to the default branch
                        // when bound and is written as null again.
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

// The fixture is made on the first call and kept until the process exits. The benchmarks call this
// before their loops, so the setup is not counted in their times.
DelimitedFixture &delimitedFixture()
{
    static DelimitedFixture made;
    return made;
}

// --- Import --------------------------------------------------------------------------------------

void DelimitedTextImport(benchmark::State &state)
{
    DelimitedFixture &f = delimitedFixture();
    for (auto _ : state) {
        state.PauseTiming();
        // Deleting the old library and loading an empty one happen with the clock stopped; only
        // the import and its save are timed.
        auto target = f.emptyLibrary(QStringLiteral("Import"));
        state.ResumeTiming();
        LKDelimitedTextImporter importer;
        Error error;
        if (!importer.importFromPath(f.csv, target.get(), &error))
            state.SkipWithError("the import failed");
        target->saveAndSync(false);
        state.PauseTiming();
        // The library is released untimed, and before the next iteration would delete its folder.
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(DelimitedTextImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same reading rules as the importer's parser, by hand.
std::vector<std::vector<QString>> splitByHand(const QString &text)
{
    // Walks the text once. The input a,,b gives three fields with an empty middle one, while a,
    // followed by a line end gives only one, because an empty last field is dropped.
    std::vector<std::vector<QString>> rows;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        std::vector<QString> fields;
        QString field;
        bool quoting = false;
        bool rowEnded = false;
        while (!rowEnded) {
            // Reached when the text ends without a line break or inside an open quote. What was
            // gathered so far still becomes the last field, and the row is kept.
            if (i >= n) {
                if (!field.isEmpty())
                    fields.push_back(field);
                break;
            }
            const QChar c = text[i];
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                // Takes the whole run of CR and LF characters at once, so CRLF ends one row rather
                // than two and blank lines between records make no rows. Within quotes the run is
                // copied into the field unchanged.
                qsizetype end = i;
                while (end < n && (text[end] == QLatin1Char('\n') || text[end] == QLatin1Char('\r')))
                    ++end;
                if (quoting) {
                    field.append(QStringView(text).sliced(i, end - i));
                } else {
                    if (!field.isEmpty())
                        fields.push_back(field);
                    rowEnded = true;
                }
                i = end;
            } else if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote character and leaves the quoting state
                // alone: "a""b" reads as a"b. The bounds test lets a quote at the very end of the
                // text count as a closing one.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field.append(c);
                    i += 2;
                } else {
                    // A single quote only switches the state and is not stored, so quoting may
                    // also begin or end in the middle of a field.
                    quoting = !quoting;
                    ++i;
                }
            } else if (c == QLatin1Char(',') && !quoting) {
                fields.push_back(field);
                field.clear();
                ++i;
                // Spaces after a separator are skipped, so a,  b gives b without its leading
                // spaces. Those at the start of a row are kept.
                while (i < n && text[i] == QLatin1Char(' '))
                    ++i;
            } else {
                field.append(c);
                ++i;
            }
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// The hand-written side of the import ratio. It parses the CSV for its cost, then inserts the
// stored rows from the fixture, since the parsed fields alone lack the keys and other columns the
// store holds.
void PlainDelimitedRead(benchmark::State &state)
{
    DelimitedFixture &f = delimitedFixture();
    const QString store = f.folder.filePath(QStringLiteral("plain.sqlite"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(store);
        state.ResumeTiming();
        QFile in(f.csv);
        in.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(in.readAll());
        const std::vector<std::vector<QString>> rows = splitByHand(text);
        // Nothing below uses the split rows, so without this the compiler could drop the work of
        // making them.
        benchmark::DoNotOptimize(rows.data());
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(store).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        for (const QString &sql : f.schema)
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        // One transaction covers all rows and indexes, so they are committed together once. Left
        // to autocommit, each INSERT would be its own transaction and pay for its own commit.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Table &table : f.tables) {
            sqlite3_stmt *insert = nullptr;
            sqlite3_prepare_v2(db, table.insert.constData(), -1, &insert, nullptr);
            for (const std::vector<QVariant> &row : table.rows) {
                for (int c = 0; c < table.columns; ++c) {
                    // Row values count from 0 but SQLite parameters from 1, hence c + 1 in each
                    // bind below.
                    const QVariant &v = row[size_t(c)];
                    switch (v.typeId()) {
                    case QMetaType::LongLong:
                        sqlite3_bind_int64(insert, c + 1, v.toLongLong());
                        break;
                    case QMetaType::Double:
                        sqlite3_bind_double(insert, c + 1, v.toDouble());
                        break;
                    case QMetaType::QString: {
                        // The UTF-8 bytes live only to the end of this case, before the statement
                        // is stepped. SQLITE_TRANSIENT makes SQLite take its own copy; a static
                        // binding would leave it a dangling pointer.
                        const QByteArray bytes = v.toString().toUtf8();
                        sqlite3_bind_text(insert, c + 1, bytes.constData(), int(bytes.size()),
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
                        // Nulls must be bound explicitly, because sqlite3_reset keeps the old
                        // bindings and the value of the previous row would otherwise be written
                        // again.
                        sqlite3_bind_null(insert, c + 1);
                    }
                }
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
        // The indexes are built inside the same transaction, so the final commit covers them too.
        for (const QString &sql : std::as_const(f.indexes))
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(PlainDelimitedRead)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Export --------------------------------------------------------------------------------------

void DelimitedTextExport(benchmark::State &state)
{
    DelimitedFixture &f = delimitedFixture();
    const QString path = f.folder.filePath(QStringLiteral("out.csv"));
    for (auto _ : state) {
        // Each pass covers the child context, finding the stack, the export and the file written,
        // all inside exportOnce.
        if (!f.exportOnce(path))
            state.SkipWithError("the export failed");
    }
}
BENCHMARK(DelimitedTextExport)->Unit(benchmark::kMillisecond)->Iterations(1);

// A query result with its columns found by name, so the code below does not depend on the column
// order of the store. Asking for a name the query did not return throws std::out_of_range.
struct WholeRows
{
    std::map<QByteArray, int> columns;
    std::vector<std::vector<QVariant>> rows;
    int at(const char *name) const { return columns.at(QByteArray(name)); }
};

// Runs one query with the case key bound to ?1 and copies every column of every row. It appends to
// `out`, so the caller passes an empty one. Returns false if the SQL does not compile, for example
// when a table is missing; the error text can then still be read from the connection.
bool readWholeRows(sqlite3 *db, const char *sql, qint64 casePk, WholeRows &out)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(s, 1, casePk);
    const int columns = sqlite3_column_count(s);
    // Each query selects the columns of a single table, so names do not collide. In a join
    // selecting from two tables, a repeated name would keep only its last position.
    for (int c = 0; c < columns; ++c)
        out.columns[QByteArray(sqlite3_column_name(s, c))] = c;
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(s, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(s, c));
                break;
            case SQLITE_TEXT:
                row.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c))));
                break;
            case SQLITE_BLOB:
                row.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(s, c)),
                                            sqlite3_column_bytes(s, c)));
                break;
            default:
                row.emplace_back();
            }
        }
        out.rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return true;
}

// The hand-written side of the export ratio: loads four tables, joins them in memory with hashes,
// and builds the whole text before writing it. The result is checked against our own export after
// the loop.
void PlainDelimitedWrite(benchmark::State &state)
{
    DelimitedFixture &f = delimitedFixture();
    const QByteArray store = QFile::encodeName(f.storePath);
    const QString path = f.folder.filePath(QStringLiteral("plain.csv"));
    // Results are picked by position below: 0 occurrences, 2 facets, 3 texts. The notes at 1 are
    // read for their cost only. Just the occurrences are ordered in SQL, as they set the order of
    // the lines; facets are sorted later, note by note.
    const char *sqls[] = {
        "SELECT o.* FROM LKNoteOccurrence o WHERE o.manualCase = ?1 ORDER BY o.orderIndex",
        "SELECT n.* FROM LKNote n JOIN LKNoteOccurrence o ON o.note = n._pk WHERE o.manualCase = ?1",
        "SELECT f.* FROM LKNoteFacet f JOIN LKNoteOccurrence o ON o.note = f.note WHERE o.manualCase = ?1",
        "SELECT t.* FROM LKScalableText t JOIN LKNoteFacet f ON t._pk = f.scalableText"
        " JOIN LKNoteOccurrence o ON o.note = f.note WHERE o.manualCase = ?1",
    };
    // Declared outside the loop so that the last output is still there for the comparison, which
    // runs after timing has ended.
    QByteArray written;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(store.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Made anew in each iteration because readWholeRows adds to what it is given.
        WholeRows tables[4];
        for (int i = 0; i < 4; ++i) {
            if (!readWholeRows(db, sqls[i], f.stackPk, tables[i])) {
                // The message belongs to the connection, so it is passed on before the connection
                // is closed.
                state.SkipWithError(sqlite3_errmsg(db));
                sqlite3_close(db);
                return;
            }
        }
        sqlite3_close(db);
        const WholeRows &occurrences = tables[0], &facets = tables[2], &texts = tables[3];
        // Maps the key of a text to its plain string, so each facet finds its text with one lookup
        // instead of a search through all rows.
        QHash<qint64, QString> plainOfText;
        for (const auto &t : texts.rows)
            plainOfText.insert(t[size_t(texts.at("_pk"))].toLongLong(),
                               t[size_t(texts.at("plainString"))].toString());
        // Collects for each note its facets as pairs of order index and text. A facet whose text
        // is not found gets an empty string and so still takes up a field.
        QHash<qint64, std::vector<std::pair<qint64, QString>>> facetsOfNote;
        for (const auto &row : facets.rows)
            facetsOfNote[row[size_t(facets.at("note"))].toLongLong()].emplace_back(
                row[size_t(facets.at("orderIndex"))].toLongLong(),
                plainOfText.value(row[size_t(facets.at("scalableText"))].toLongLong()));
        QString text;
        for (const auto &o : occurrences.rows) {
            // A reference, so that the sort works in place without copying the list. A note
            // without facets gets an empty list here and becomes an empty line.
            auto &list = facetsOfNote[o[size_t(occurrences.at("note"))].toLongLong()];
            // The facet query gives no order, so the fields are put in place here: (1, b) and (0,
            // a) come out as a,b.
            std::sort(list.begin(), list.end(),
                      [](const auto &a, const auto &b) { return a.first < b.first; });
            for (size_t i = 0; i < list.size(); ++i) {
                const QString &field = list[i].second;
                // Quotes are added only where a comma, quote or line feed would otherwise be
                // misread. The text say "hi" becomes "say ""hi""", with the inner quotes doubled
                // before the outer ones are added.
                if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                    field.contains(QLatin1Char('\n'))) {
                    QString quoted = field;
                    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
                    text += QLatin1Char('"') + quoted + QLatin1Char('"');
                } else {
                    text += field;
                }
                // Commas go between fields only, whereas the line feed below follows every note,
                // the last one included.
                if (i + 1 < list.size())
                    text += QLatin1Char(',');
            }
            text += QLatin1Char('\n');
        }
        // FF FE is the byte order mark of little-endian UTF-16. The units are copied in the
        // machine's own order, so the mark is right on a little-endian machine. Each unit takes
        // two bytes, hence size times 2.
        written = QByteArray("\xFF\xFE") +
                  QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(written);
    }
    // A speed ratio means little if the two sides wrote different files, so any differing byte
    // marks this benchmark as failed.
    if (written != f.exportedBytes)
        state.SkipWithError("the baseline wrote other bytes than the export");
}
BENCHMARK(PlainDelimitedWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The process's peak resident size while the 100,000 lines are imported
// into an empty library and saved, in MB, from /proc. Run before the
// benchmarks above make their fixture, so that the peak is the import's.
// LARKSPAN_BENCH_PEAK_LINES imports that many lines instead (a one-off
// look at a larger file; the ratio is then not the one guarded).
double delimitedImportPeakMB()
{
    QTemporaryDir folder;
    // Declared before the library so that it is destroyed after it.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    const QString csv = folder.filePath(QStringLiteral("peak.csv"));
    bool linesGiven = false;
    // An unset or unreadable variable clears linesGiven. Together with the test for a positive
    // count below, that makes values such as 0 or -5 fall back to LineCount.
    const int lines = qEnvironmentVariableIntValue("LARKSPAN_BENCH_PEAK_LINES", &linesGiven);
    {
        // The inner scope closes and flushes the file and frees the generated text before the
        // import begins.
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(makeCsv(linesGiven && lines > 0 ? lines : LineCount)) < 0)
            std::abort();
    }
    auto target =
        bench::loadLibraryAt(folder.filePath(QStringLiteral("Peak/Library.larkspan2lib")), *environment);
    // Called after the CSV is written and the library is loaded, right before the import; moving
    // either step below it would put that step's memory into the measured part.
    bench::startFromReturnedMemory();
    LKDelimitedTextImporter importer;
    Error error;
    // A failed import is reported on stderr and does not stop the run; the function still returns
    // the peak reached up to then.
    if (!importer.importFromPath(csv, target.get(), &error))
        std::fprintf(stderr, "the peak import failed: %s\n", qPrintable(error.toString()));
    target->saveAndSync(false);
    // VmHWM is the high-water mark the kernel keeps for the process, so it still shows the peak
    // after memory has been freed. It is in kB: 204800 gives 200.0 MB.
    return bench::residentKB("VmHWM:") / 1024.0;
}

} // namespace lk
