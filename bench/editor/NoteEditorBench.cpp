// Stepping the note editor from note to note, against reading the same
// notes' facet HTML with SQLite and filling four text documents.

#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKTextFieldWebView.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/VirtualClock.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/ManagedObjectContext.h"

#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lk::bench {

namespace {

// The benchmarks visit only the first Steps + 1 notes, 101 of 10,000; the others make any cost
// that grows with the size of the stack show up.
constexpr int NoteCount = 10000;
constexpr int FacetCount = 4;
constexpr int Steps = 100;

// One saved library of one stack of NoteCount notes of FacetCount text
// facets, opened once for the process.
struct EditorLibrary
{
    EditorLibrary()
    {
        environment = Environment::makeVirtual(folder.filePath(QStringLiteral("home")));
        library = LKLibrary::withRootPath(folder.filePath(QStringLiteral("Library")), *environment);
        bool loaded = false;
        library->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) { loaded = success; });
        drain(0);
        if (!loaded) {
            std::fprintf(stderr, "the benchmark library did not load\n");
            std::abort();
        }
        ManagedObjectContext *context = library->managedObjectContext();
        stack = context->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Stack"));
        stack->setUserCreated(true);
        QList<LKNote *> notes;
        for (int n = 0; n < NoteCount; ++n) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            for (int f = 0; f < FacetCount; ++f) {
                auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
                // The plain text names note and facet, such as "note 7 facet 3", which is what the
                // stepping benchmark compares to know that the right note is shown.
                text->setPlainString(QStringLiteral("note %1 facet %2").arg(n).arg(f));
                text->setHtmlString(QStringLiteral("<b>note %1</b> facet %2").arg(n).arg(f));
                facet->setScalableText(text);
                facet->setOrderIndex(f);
                facet->setNote(note);
            }
            notes.append(note);
        }
        // Inserted in one call in creation order, so the note at index n of the stack is the one
        // whose text says note n; the check after each step counts on it.
        stack->insertNotes(notes, 0);
        Error error;
        // The baseline reads the database file itself, so the rows must be on disk before it
        // starts.
        if (!context->save(&error)) {
            std::fprintf(stderr, "the benchmark library did not save: %s\n", qPrintable(error.toString()));
            std::abort();
        }
        // The first Steps + 1 notes' keys, in the stack's order.
        const QList<LKNote *> ordered = stack->orderedNotes();
        for (int i = 0; i <= Steps; ++i) {
            const QString uri = ordered.at(i)->objectID().uriRepresentation();
            // Takes the digits after the last p: a URI ending in p42 gives 42, the value the
            // baseline binds as the note's key.
            notePks.append(uri.mid(uri.lastIndexOf(QLatin1Char('p')) + 1).toLongLong());
        }
        storePath = folder.filePath(QStringLiteral("Library/") + LKLibrary::DataFileName);
    }

    // Runs queued blocks, moves virtual time on by the given seconds, then runs blocks until none
    // are left. The first pass lets blocks that start timers do so before the clock moves; the
    // closing loop catches blocks posted by those timers or by other blocks.
    void drain(double seconds)
    {
        environment->mainExecutor().runPending();
        environment->virtualClock()->advance(seconds);
        while (environment->mainExecutor().runPending() > 0) {
        }
    }

    // Declared first and so destroyed last: the folder is removed after the library and the
    // environment are gone.
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    LKManualCase *stack = nullptr;
    QList<qint64> notePks;
    QString storePath;
};

// Built on the first call. Both benchmarks call this ahead of their timed loop, so neither pays
// for making the 40,000 facets.
EditorLibrary &editorLibrary()
{
    static EditorLibrary made;
    return made;
}

// Ours: the editor on the first note, 100 steps to the next note (then
// 100 back in the next iteration), each until the four fields hold the new
// note's text, animations run to their end on the virtual clock. Not shown:
// nothing is painted.
void NoteEditorNextNote(benchmark::State &state)
{
    EditorLibrary &data = editorLibrary();
    LKCasesController cases(*data.library);
    LKFacetsViewController editor(*data.environment);
    editor.setLibrary(data.library.get());
    editor.view()->resize(1200, 800);
    cases.setRootCases({data.stack});
    data.drain(0);
    editor.setCasesController(&cases);
    // Starts at note 0, which is why the first step forward expects note 1.
    cases.editNoteAtIndexPath(IndexPath{0, 0});
    data.drain(1.0);
    bool forward = true;
    qint64 characters = 0;
    for (auto _ : state) {
        for (int step = 0; step < Steps; ++step) {
            if (forward)
                editor.selectNextNote();
            else
                editor.selectPreviousNote();
            data.drain(1.0);
            // Forward, steps 0 to 99 expect notes 1 to 100; backward, they expect 99 down to 0.
            // Each iteration thus ends where the next one begins.
            const int expected = forward ? step + 1 : Steps - step - 1;
            const QString want = QStringLiteral("note %1 facet 3").arg(expected);
            LKFacetsCollectionView *grid = editor.facetsCollectionView();
            if (grid->count() != FacetCount ||
                grid->itemAtIndex(3)->textFieldWebView()->plainString() != want) {
                state.SkipWithError("the editor did not show the next note");
                return;
            }
            characters += grid->itemAtIndex(0)->textFieldWebView()->plainString().size();
        }
        forward = !forward;
    }
    // After all the steps the pool still has to hold exactly four items, which shows that they
    // were reused rather than made anew for each note.
    if (editor.facetsCollectionView()->pooledItemCount() != FacetCount)
        state.SkipWithError("the editor made items it did not need");
    benchmark::DoNotOptimize(characters);
    // Detached while both are alive; cases and editor are locals of this function.
    editor.setCasesController(nullptr);
}
BENCHMARK(NoteEditorNextNote)->Unit(benchmark::kMillisecond);

// Baseline: the same 100 notes, each one's four facet HTML strings read in
// order by a prepared statement, and set into four text documents.
void NoteEditorNextNoteBaseline(benchmark::State &state)
{
    EditorLibrary &data = editorLibrary();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(data.storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        state.SkipWithError("the store does not open");
        // sqlite3_open_v2 can hand back a connection even when it fails, and that one has to be
        // closed too.
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt *statement = nullptr;
    const char *sql =
        "SELECT t.htmlString FROM LKNoteFacet f JOIN LKScalableText t ON t._pk = f.scalableText "
        "WHERE f.note = ? ORDER BY f.orderIndex";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    QTextDocument documents[FacetCount];
    qint64 characters = 0;
    for (auto _ : state) {
        for (int step = 1; step <= Steps; ++step) {
            // Keys 1 to 100 are the notes a forward run of the editor arrives at; key 0 is its
            // starting note.
            sqlite3_bind_int64(statement, 1, data.notePks.at(step));
            int facet = 0;
            // The limit on facet keeps the write within documents if a note has more rows than
            // FacetCount.
            while (sqlite3_step(statement) == SQLITE_ROW && facet < FacetCount) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
                documents[facet++].setHtml(QString::fromUtf8(text ? text : ""));
            }
            // A statement must be reset before a new key can be bound to it.
            sqlite3_reset(statement);
            characters += documents[0].toPlainText().size();
        }
    }
    benchmark::DoNotOptimize(characters);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(NoteEditorNextNoteBaseline)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace lk::bench
