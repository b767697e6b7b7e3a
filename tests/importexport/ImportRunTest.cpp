// Import runs without a sheet, cancelled runs, and the sheet that shows a
// runner's runs: real files through the real importers into a real library.

#include "importexport/LKImportJournal.h"
#include "importexport/LKImportRunner.h"
#include "importexport/LKImporterRegistry.h"
#include "importexport/ZipArchive.h"
#include "importexport/delimited/LKDelimitedTextImporter.h"
#include "importexport/sheets/LKImportViewController.h"
#include "importexport/studyarchive/LKStudyArchiveImporter.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/predicate/Predicate.h"
#include "support/ChildProcess.h"
#include "support/library/LibraryFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;
using librarytest::NotificationLog;

// Answers false both when the file cannot be opened and when fewer bytes than given are taken. The
// file closes as `out` leaves scope, so callers can hand the path on at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// There is no header line, so the number of lines is the number of notes expected from the import.
// Line i reads "front i,back i": csvOf(3) runs from "front 0,back 0" to "front 2,back 2", and the
// order checks below rebuild their expected texts from that numbering.
QByteArray csvOf(int lines)
{
    QByteArray csv;
    for (int i = 0; i < lines; ++i)
        csv += "front " + QByteArray::number(i) + ",back " + QByteArray::number(i) + "\n";
    return csv;
}

// A study archive of `groups` document folders of `perGroup` notes each,
// the notes numbered across the folders.
bool writeStudyArchive(const QString &zip, const QString &work, int groups, int perGroup)
{
    // Declared outside the group loop so the numbers run on: with three notes per group, G000
    // holds q0 to q2 and G001 starts at q3. A note placed in the wrong group therefore shows by
    // its text.
    int note = 0;
    for (int g = 0; g < groups; ++g) {
        // Padding to three digits makes name order match number order for up to 1000 groups;
        // without it G10 would sort before G2.
        const QString folder = work + QStringLiteral("/Archive/Groups/G%1").arg(g, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        // This first line is a header and makes no note: 40 groups of 3 are expected to add 120
        // notes, not 160.
        QByteArray csv = "1 Text,2 Text\n";
        for (int k = 0; k < perGroup; ++k, ++note)
            csv += "q" + QByteArray::number(note) + ",a" + QByteArray::number(note) + "\n";
        if (!writeFile(folder + QStringLiteral("/Data.csv"), csv))
            return false;
    }
    return ZipArchive::compressArchiveWithRootDirectory(work + QStringLiteral("/Archive"), zip);
}

// Notes in the library's file on disk, read with SQLite itself.
qint64 notesOnDisk(const QString &root)
{
    // Going round the library's own context means that unsaved objects are not counted. A failure
    // answers -1, which no real count can equal, so it fails the comparisons in the tests instead
    // of passing as an empty library.
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(QDir(root).filePath(LKLibrary::DataFileName));
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed to
        // free it. Closing a null handle does nothing.
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *count = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM LKNote", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        n = sqlite3_column_int64(count, 0);
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open. Finalizing a null statement, as after a failed prepare, does
    // nothing.
    sqlite3_finalize(count);
    sqlite3_close(db);
    return n;
}

// A second process: imports the CSV into the library in batches of 100,
// says so once four batches are saved, then hangs until it is killed.
const bool importUntilKilledRegistered =
    test::registerChildRole("import-until-killed", [](const QStringList &args) {
        // The exit codes tell the failures apart: 2 for missing arguments, 3 for a library that
        // did not load, 4 for an import that returned.
        if (args.size() < 2)
            return 2;
        std::unique_ptr<Environment> environment = Environment::makeVirtual();
        std::unique_ptr<LKLibrary> library = LKLibrary::withRootPath(args.at(0), *environment);
        bool loaded = false;
        library->loadWithCloudStorageAllowed(false, [&](bool ok, const Error &) { loaded = ok; });
        // The answer of the load may be waiting on the main executor, and no event loop runs in
        // this process. The queue is emptied by hand before `loaded` is read.
        while (environment->mainExecutor().runPending()) {
        }
        if (!loaded)
            return 3;
        LKDelimitedTextImporter importer;
        importer.setBatchSize(100);
        // The first report strictly between 0 and 1 is taken as the sign that batches are saved.
        // Since the block never returns from there, the import stays stuck in the middle: no
        // further batch is written and no tidying up at its end can run.
        importer.setImportProgressBlock([](double fraction) {
            if (fraction > 0 && fraction < 1) {
                std::printf("batches saved\n");
                // Output that goes to a file is buffered in blocks, so without the flush the
                // waiting parent would not see the line.
                std::fflush(stdout);
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        Error error;
        importer.importFromPath(args.at(1), library.get(), &error);
        return 4; // never reached while the test kills it in time
    });

class ImportExportImportRun : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        // One note exists and is saved before any import, so the baseline holds for the context
        // and for the file alike. It also lets a cancelled import show that it removed its own
        // notes and no others.
        noteWithFacets(1, QStringLiteral("kept"));
        library->saveAndSync(false);
        notesBefore = countOf(LKNote::EntityName);
    }

    // What a run's completion reported. The calls are counted so that a completion called twice,
    // or not at all, is noticed. It is held by shared pointer, so a late completion still has
    // somewhere to write if an assertion has already ended the test body.
    struct Outcome
    {
        int calls = 0;
        bool success = false;
        Error error;
    };
    LKImportRun fileRun(const QStringList &paths, const std::shared_ptr<Outcome> &outcome)
    {
        // No host window and no progress block are set here; a test that wants either adds it to
        // the returned run before starting it.
        LKImportRun run;
        run.library = library.get();
        run.paths = paths;
        run.completion = [outcome](bool success, const Error &error) {
            ++outcome->calls;
            outcome->success = success;
            outcome->error = error;
        };
        return run;
    }
    // The order matters. Events are pumped until the import queue is idle, then the main queue
    // runs what the import posted, then time moves just past CompletionDelay so that the delayed
    // completion is due, and the last pass runs what that released. Callers wrap this in
    // ASSERT_NO_FATAL_FAILURE, because a failed ASSERT in here leaves just this helper.
    void drain(LKImportRunner &runner)
    {
        ASSERT_TRUE(pumpEventsUntil([&] { return runner.importQueueIsIdle(); }, 60000));
        runMainQueue();
        advance(LKImportRunner::CompletionDelay + 0.1);
        runMainQueue();
    }

    QTemporaryDir temp;
    qint64 notesBefore = 0;
};

TEST_F(ImportExportImportRun, ARunNeedsNoSheetAndSavesItsNotes)
{
    // The log exists before the run starts, so it cannot miss a notification.
    NotificationLog log(environment->notificationCenter(), {LKImportRunner::DidCompleteImportNotification});
    const QString csv = temp.filePath(QStringLiteral("words.csv"));
    ASSERT_TRUE(writeFile(csv, csvOf(30)));
    LKImportRunner runner;
    auto outcome = std::make_shared<Outcome>();
    QList<double> progress;
    LKImportRun run = fileRun({csv}, outcome);
    run.progress = [&progress](double f) { progress.append(f); };
    runner.start(std::move(run));
    // Asked before any event is pumped: a started run counts as running straight away.
    EXPECT_TRUE(runner.isRunning());
    ASSERT_NO_FATAL_FAILURE(drain(runner));

    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->success) << outcome->error.toString().toStdString();
    EXPECT_FALSE(runner.isRunning());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_EQ(log.count(LKImportRunner::DidCompleteImportNotification), 1);
    EXPECT_EQ(countOf(LKNote::EntityName), notesBefore + 30);
    EXPECT_EQ(notesOnDisk(library->rootPath()), notesBefore + 30);
}

// Each importer stops at the batch after the cancel, saves nothing and
// answers the cancel's error.
TEST_F(ImportExportImportRun, ACancelledImporterStopsAtItsNextBatchAndSavesNothing)
{
    // Both files must be long enough for a report strictly between 0 and 1, since that is where
    // the cancel is set. If there were none, the import would succeed and `cancelledAt` would stay
    // at -1.
    const QString csv = temp.filePath(QStringLiteral("long.csv"));
    ASSERT_TRUE(writeFile(csv, csvOf(3000)));
    const QString archive = temp.filePath(QStringLiteral("groups.studyarch"));
    ASSERT_TRUE(writeStudyArchive(archive, temp.filePath(QStringLiteral("work")), 20, 10));
    const qint64 casesBefore = countOf(LKCase::EntityName);
    for (const QString &path : {csv, archive}) {
        SCOPED_TRACE(path.toStdString());
        // The importer is picked by suffix, csv or studyarch, and made anew for each file, so no
        // state passes from one import to the next.
        std::unique_ptr<LKImporter> importer =
            LKImporterRegistry::standard().importerForFileType(QFileInfo(path).suffix());
        ASSERT_TRUE(importer);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        importer->setCancellationFlag(cancelled);
        // The cancel comes with the first report past the start.
        double cancelledAt = -1;
        QList<double> after;
        importer->setImportProgressBlock([&](double f) {
            // The flag is tested first, so the report that sets it is not itself counted in
            // `after`. Reports of exactly 0 or 1 never trigger the cancel: at 1 there would be
            // nothing left to stop.
            if (cancelled->load())
                after.append(f);
            else if (f > 0 && f < 1) {
                cancelledAt = f;
                cancelled->store(true);
            }
        });
        Error error;
        EXPECT_FALSE(importer->importFromPath(path, library.get(), &error));
        EXPECT_TRUE(error.is(LKLibrary::ErrorDomain, LKImporter::CancelledError))
            << error.toString().toStdString();
        EXPECT_GT(cancelledAt, 0.0);
        // Stopped at once: at most the closing report came after it.
        EXPECT_LE(after.size(), 1);
        context()->processPendingChanges();
        EXPECT_EQ(countOf(LKNote::EntityName), notesBefore);
        EXPECT_EQ(countOf(LKCase::EntityName), casesBefore);
        // The save comes before the disk count on purpose: a note left behind unsaved in the
        // context would be written now and push the count above the baseline.
        library->saveAndSync(false);
        EXPECT_EQ(notesOnDisk(library->rootPath()), notesBefore);
    }
}

TEST_F(ImportExportImportRun, TheSheetShowsARunnersRunAsPlainTextAndItsCancelEndsItAsAFailure)
{
    NotificationLog log(environment->notificationCenter(), {LKImportRunner::DidCompleteImportNotification});
    // A name that would be markup if the label read it so.
    const QString csv = temp.filePath(QStringLiteral("<b>bold & <font color=red>co.csv"));
    ASSERT_TRUE(writeFile(csv, csvOf(20000)));
    LKImportRunner runner;
    // The sheet is attached before the run starts, so it is there to show the panel. The runner is
    // declared first and so outlives it.
    LKImportViewController sheet(runner);
    QWidget host;
    auto outcome = std::make_shared<Outcome>();
    LKImportRun run = fileRun({csv}, outcome);
    run.hostWindow = &host;
    runner.start(std::move(run));

    ASSERT_TRUE(sheet.panel());
    EXPECT_TRUE(sheet.panel()->isVisible());
    EXPECT_EQ(sheet.panel()->parentWidget(), &host);
    EXPECT_EQ(sheet.panelLabel(), "Importing from <b>bold & <font color=red>co.csv");
    auto *label = sheet.panel()->findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ASSERT_TRUE(sheet.cancelButton());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());

    // The click comes before the test pumps any events, with 20000 lines to read, so the import is
    // very unlikely to have ended first.
    sheet.cancelButton()->click();
    ASSERT_NO_FATAL_FAILURE(drain(runner));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->success);
    // A run answers with the runner's error constant, where an importer called directly is checked
    // against LKImporter's.
    EXPECT_TRUE(outcome->error.is(LKLibrary::ErrorDomain, LKImportRunner::CancelledError))
        << outcome->error.toString().toStdString();
    EXPECT_FALSE(sheet.panel()->isVisible());
    EXPECT_FALSE(runner.isRunning());
    // A cancelled run still calls its completion, but posts no notification of a completed import.
    EXPECT_EQ(log.count(LKImportRunner::DidCompleteImportNotification), 0);
    EXPECT_EQ(countOf(LKNote::EntityName), notesBefore);
    EXPECT_EQ(notesOnDisk(library->rootPath()), notesBefore);

    // The runner goes on with the next run, which the cancel did not touch.
    const QString small = temp.filePath(QStringLiteral("small.csv"));
    ASSERT_TRUE(writeFile(small, csvOf(3)));
    auto next = std::make_shared<Outcome>();
    runner.start(fileRun({small}, next));
    ASSERT_NO_FATAL_FAILURE(drain(runner));
    EXPECT_TRUE(next->success) << next->error.toString().toStdString();
    EXPECT_EQ(notesOnDisk(library->rootPath()), notesBefore + 3);
}

// Many groups, each its own case: every note lands in its own group's case,
// in the file's order, and the cases follow the folders.
TEST_F(ImportExportImportRun, AStudyArchiveOfManyGroupsPlacesEachNoteInItsCaseInOrder)
{
    const QString archive = temp.filePath(QStringLiteral("many.studyarch"));
    ASSERT_TRUE(writeStudyArchive(archive, temp.filePath(QStringLiteral("many")), 40, 3));
    LKStudyArchiveImporter importer;
    Error error;
    ASSERT_TRUE(importer.importFromPath(archive, library.get(), &error)) << error.toString().toStdString();
    library->saveAndSync(false);

    QMap<QString, QStringList> byCase;
    for (LKCase *root : LKCase::rootUserCasesInManagedObjectContext(context())) {
        auto *manual = dynamic_cast<LKManualCase *>(root);
        ASSERT_TRUE(manual);
        QStringList fronts;
        for (LKNote *note : manual->orderedNotes())
            fronts.append(note->orderedNoteFacets().value(0)->scalableText()->plainString());
        // Inserting under a title already present replaces the entry, so the size check that
        // follows also shows that the 40 titles differ.
        byCase.insert(manual->title(), fronts);
    }
    ASSERT_EQ(byCase.size(), 40);
    int note = 0;
    for (int g = 0; g < 40; ++g) {
        const QString title = QStringLiteral("G%1").arg(g, 3, 10, QLatin1Char('0'));
        QStringList expected;
        // The counter runs on across groups just as in writeStudyArchive: for G002 the expected
        // fronts are q6, q7 and q8.
        for (int k = 0; k < 3; ++k, ++note)
            expected.append(QStringLiteral("q%1").arg(note));
        EXPECT_EQ(byCase.value(title), expected) << title.toStdString();
    }
    EXPECT_EQ(notesOnDisk(library->rootPath()), notesBefore + 120);
}

// A file of many batches: whole when it ends, nothing when it is cancelled
// after some batches were saved (they are deleted again), and in the
// stack's order across the batches either way.
TEST_F(ImportExportImportRun, ABatchedImportIsWholeOrNothing)
{
    // The target already holds a note, so the imported ones have to be appended after it, and
    // undoing a cancelled import must leave it in place.
    LKManualCase *target = stack(QStringLiteral("Target"));
    noteWithFacets(1, QStringLiteral("old"))->addToManualCase(target);
    library->saveAndSync(false);
    const qint64 before = countOf(LKNote::EntityName);
    const QString csv = temp.filePath(QStringLiteral("batches.csv"));
    // At 100 to a batch, 1050 lines make ten full batches and a last one of 50, so the short final
    // batch is covered too.
    ASSERT_TRUE(writeFile(csv, csvOf(1050)));
    const QString journal = QDir(library->rootPath()).filePath(LKImportJournal::FileName);

    // The cancelled pass comes first and `before` is not taken again, so anything it left behind
    // would also spoil the counts of the full pass.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled after four batches" : "to the end");
        LKDelimitedTextImporter importer;
        importer.setBatchSize(100);
        importer.setManualCaseObjectID(target->objectID());
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        importer.setCancellationFlag(cancelled);
        bool journalDuringImport = false;
        importer.setImportProgressBlock([&](double f) {
            if (f > 0 && f < 1) {
                journalDuringImport = journalDuringImport || QFile::exists(journal);
                if (cancel) {
                    // Four batches are on disk by now.
                    EXPECT_GE(notesOnDisk(library->rootPath()), before + 400);
                    cancelled->store(true);
                }
            }
        });
        Error error;
        const bool ok = importer.importFromPath(csv, library.get(), &error);
        EXPECT_TRUE(journalDuringImport);
        // The journal must be gone in both passes: after the batches of a cancelled import are
        // deleted, and after a finished one.
        EXPECT_FALSE(QFile::exists(journal));
        runMainQueue();
        context()->processPendingChanges();
        // The target may still hold the list and counts it cached before the import, so both are
        // dropped before its notes are read.
        target->clearCache();
        target->clearCounts();
        QStringList fronts;
        for (LKNote *note : target->orderedNotes())
            fronts.append(note->orderedNoteFacets().value(0)->scalableText()->plainString());
        if (cancel) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(error.is(LKLibrary::ErrorDomain, LKImporter::CancelledError))
                << error.toString().toStdString();
            EXPECT_EQ(notesOnDisk(library->rootPath()), before);
            EXPECT_EQ(fronts, QStringList{"old side 0"});
        } else {
            ASSERT_TRUE(ok) << error.toString().toStdString();
            EXPECT_EQ(notesOnDisk(library->rootPath()), before + 1050);
            ASSERT_EQ(fronts.size(), 1051);
            EXPECT_EQ(fronts.first(), "old side 0");
            // The old note keeps place 0, so line i of the file is expected at place i + 1.
            for (int i = 0; i < 1050; ++i)
                ASSERT_EQ(fronts.at(i + 1), QStringLiteral("front %1").arg(i)) << i;
            QList<int> indexes;
            for (LKNoteOccurrence *occurrence : target->orderedNoteOccurrences())
                indexes.append(occurrence->orderIndex());
            for (int i = 0; i < indexes.size(); ++i)
                ASSERT_EQ(indexes.at(i), i);
        }
    }
}

// kill -9 between two batches: the batches saved are in the file, and the
// next start takes them out again; the library's own notes stay.
TEST_F(ImportExportImportRun, AnImportKilledBetweenBatchesIsSweptAtTheNextStart)
{
    const qint64 before = notesOnDisk(library->rootPath());
    const QString csv = temp.filePath(QStringLiteral("killed.csv"));
    ASSERT_TRUE(writeFile(csv, csvOf(3000)));
    const QString root = library->rootPath();
    // The library is closed here before the child opens the same files, and the path is copied
    // beforehand because the library object is gone afterwards.
    library.reset();
    runMainQueue();

    const QString output = temp.filePath(QStringLiteral("child.out"));
    auto child = test::SpawnedChild::start(QStringLiteral("import-until-killed"), {root, csv}, output);
    ASSERT_TRUE(child);
    QElapsedTimer waited;
    waited.start();
    // The wait ends on the child's message, on its early exit or after 60 seconds of real time;
    // the assertion after it tells the first from the others and prints what the child wrote.
    while (!child->output().contains("batches saved") && child->isRunning() && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(child->output().contains("batches saved")) << child->output().toStdString();
    child.reset(); // kill -9 and reap

    EXPECT_GE(notesOnDisk(root), before + 400) << "the batches saved before the kill are in the file";
    EXPECT_TRUE(QFile::exists(QDir(root).filePath(LKImportJournal::FileName)));

    ASSERT_NO_FATAL_FAILURE(openLibrary());
    Error error;
    // Opening the library is followed by an explicit sweep, which deletes the notes of the
    // unfinished import and then the journal. The counts are checked in the file and in the
    // context, so the two must agree.
    ASSERT_TRUE(LKImportJournal::sweep(library.get(), &error)) << error.toString().toStdString();
    EXPECT_FALSE(QFile::exists(QDir(root).filePath(LKImportJournal::FileName)));
    EXPECT_EQ(notesOnDisk(root), before);
    EXPECT_EQ(countOf(LKNote::EntityName), before);

    // A run of the runner sweeps too, before it imports: nothing left here.
    const QString small = temp.filePath(QStringLiteral("after.csv"));
    ASSERT_TRUE(writeFile(small, csvOf(2)));
    LKImportRunner runner;
    auto outcome = std::make_shared<Outcome>();
    runner.start(fileRun({small}, outcome));
    ASSERT_NO_FATAL_FAILURE(drain(runner));
    EXPECT_TRUE(outcome->success);
    // Exactly two more: the earlier sweep left nothing behind, and the sweep at the start of this
    // run took none of the library's own notes.
    EXPECT_EQ(notesOnDisk(root), before + 2);
}

} // namespace
} // namespace lk::importexporttest
