/*
 * Drives the import controller with scripted importers and checks which files run, the progress
 * reported, and the completion call with its error. A test fills the script, starts a run, lets
 * the background queue finish and then moves the test clock, because completion is held back for
 * 1.2 seconds after the work. The importers run off the main thread, so tests touch the script's
 * plain fields only before a run starts or once the queue is idle. The paths name no real files:
 * the importers merely record them.
 */
#include "importexport/sheets/LKImportViewController.h"

#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "library/AlertPresenter.h"
#include "objectstore/predicate/Predicate.h"
#include "support/library/LibraryFixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;
using librarytest::NotificationLog;

// What the fake importers of one test did, shared with the import queue.
struct Script
{
    // Held by an importer while it records its path and looks up how to answer. The tests read the
    // list without it, once the queue is idle.
    std::mutex mutex;
    QStringList imported;                  // paths, in the order they ran
    QMap<QString, Error> failures;         // path -> error answered
    QSet<QString> throwing;                // paths whose import throws
    // A default-made future is not valid, so tests that leave this alone run straight through.
    // Once the promise is kept, later imports pass without waiting too.
    std::shared_future<void> gate;         // when valid, imports wait for it
    // -1 means that no importer has looked yet, which keeps "never ran" apart from "ran and found
    // none".
    std::atomic<int> flaggedNotesSeen{-1}; // last-import notes the first importer saw
};

// Keeps only a reference to the script, so what it records outlives the importer, and the script
// must outlive every importer.
class ScriptedImporter : public LKImporter
{
public:
    explicit ScriptedImporter(Script &script, QStringList types) : m_script(script), m_types(std::move(types))
    {
    }
    QStringList types() const override { return m_types; }
    bool importFromPath(const QString &path, LKLibrary *library, Error *error) override
    {
        if (m_script.gate.valid())
            m_script.gate.wait();
        if (m_script.flaggedNotesSeen.load() < 0) {
            // The count goes through a child context made and used on the importing thread,
            // instead of fetching directly in the library's own context.
            ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement,
                                       library->managedObjectContext());
            m_script.flaggedNotesSeen = int(child.countForFetchRequest(FetchRequest(
                LKNote::EntityName, Predicate::withFormat(QStringLiteral("wasInLastImport = YES")))));
        }
        reportProgress(0.0);
        reportProgress(0.5);
        {
            std::lock_guard lock(m_script.mutex);
            // Recorded before the script's failure or exception takes effect, so a file that fails
            // still appears in the list.
            m_script.imported.append(path);
            if (m_script.throwing.contains(path))
                throw std::runtime_error("the importer gave way");
            if (m_script.failures.contains(path)) {
                *error = m_script.failures.value(path);
                // A failing file stops at half progress. The lock is released here and on the
                // throw above by the guard's destructor.
                return false;
            }
        }
        reportProgress(1.0);
        return true;
    }

private:
    Script &m_script;
    QStringList m_types;
};

class ImportExportImportController : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        controller = std::make_unique<LKImportViewController>();
        LKImporterRegistry registry;
        // Both entries claim "aaa" but build importers that answer different types, so a test can
        // tell which entry was chosen.
        registry.add({"aaa", "AAA"},
                     [this] { return std::make_unique<ScriptedImporter>(script, QStringList{"aaa"}); });
        registry.add({"aaa", "bbb"},
                     [this] { return std::make_unique<ScriptedImporter>(script, QStringList{"bbb"}); });
        controller->setRegistry(registry);
        controller->setLibrary(library.get());
    }
    void TearDown() override
    {
        // The controller holds a plain pointer to the library, so it goes before the base fixture
        // takes the library down.
        controller.reset();
        LibraryFixture::TearDown();
    }

    // Runs the import queue dry and the main queue after it.
    void drain()
    {
        // Leaves the clock alone: after this the work is done and its progress delivered, but a
        // successful run's completion is still pending until the test advances time.
        ASSERT_TRUE(pumpEventsUntil([&] { return controller->importQueueIsIdle(); }, 10000));
        runMainQueue();
    }

    struct Outcome
    {
        // Counted, not just flagged, so that a completion delivered twice is noticed.
        int calls = 0;
        bool success = false;
        Error error;
        QList<double> progress;
    };
    std::shared_ptr<Outcome> run(const QStringList &paths)
    {
        // Both callbacks share ownership, so the outcome stays valid for a late callback even if
        // the test has already let go of it.
        auto outcome = std::make_shared<Outcome>();
        controller->importFiles(
            paths, [outcome](double f) { outcome->progress.append(f); },
            [outcome](bool success, const Error &error) {
                ++outcome->calls;
                outcome->success = success;
                outcome->error = error;
            });
        return outcome;
    }

    // Declared before the controller, and so destroyed after it.
    Script script;
    std::unique_ptr<LKImportViewController> controller;
};

TEST_F(ImportExportImportController, ChoosesTheFirstImporterOfTheLowerCasedType)
{
    // The types are joined in the order of registration and duplicates stay in: {aaa, AAA}
    // followed by {aaa, bbb}.
    EXPECT_EQ(controller->importFileTypes(), (QStringList{"aaa", "AAA", "aaa", "bbb"}));
    ASSERT_TRUE(controller->importerForFileType(QStringLiteral("AAA")));
    // "AAA" is looked up as "aaa", which both entries claim; the first one registered wins.
    EXPECT_EQ(controller->importerForFileType(QStringLiteral("AAA"))->types(), QStringList{"aaa"});
    EXPECT_EQ(controller->importerForFileType(QStringLiteral("bbb"))->types(), QStringList{"bbb"});
    EXPECT_FALSE(controller->importerForFileType(QStringLiteral("zip")));

    // The standard registry: the program's own archive, whatever the case.
    LKImportViewController standard;
    EXPECT_TRUE(standard.importFileTypes().contains("larkspan2"));
    ASSERT_TRUE(standard.importerForFileType(QStringLiteral("LARKSPAN2")));
    EXPECT_TRUE(standard.importerForFileType(QStringLiteral("LARKSPAN2"))->canImportCases());
}

TEST_F(ImportExportImportController, ThreeFilesMoveThroughThirdsAndCompleteAfterTheDelay)
{
    NotificationLog log(environment->notificationCenter(),
                        {LKImportViewController::DidCompleteImportNotification});
    QWidget host;
    controller->setHostWindow(&host);
    const auto outcome = run({"/x/one.aaa", "/x/two.AAA", "/x/three.bbb"});
    // The panel is up as soon as the run is asked for, before the queue has been drained.
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(controller->panel()->parentWidget(), &host);
    drain();

    EXPECT_EQ(script.imported, (QStringList{"/x/one.aaa", "/x/two.AAA", "/x/three.bbb"}));
    // Each file fills a third: overall progress is (files done + the file's own fraction) / 3, so
    // the second file at 0.5 gives (1 + 0.5) / 3 = 1/2. The ten values are one opening 0 from the
    // controller and three reports from each file. A boundary such as 1/3 comes twice, as the end
    // of one file and the start of the next.
    const QList<double> expected = {0, 0, 1 / 6.0, 1 / 3.0, 1 / 3.0, 1 / 2.0, 2 / 3.0, 2 / 3.0, 5 / 6.0, 1};
    ASSERT_EQ(outcome->progress.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(outcome->progress[i], expected[i], 1e-9) << i;
    EXPECT_DOUBLE_EQ(controller->panelProgress(), 1.0);
    EXPECT_EQ(controller->panelLabel(), "Importing from three.bbb");

    // The two steps of 1.1 and 0.1 close in on the delay from both sides: nothing at 1.1 seconds,
    // everything at 1.2.
    advance(1.1);
    EXPECT_EQ(outcome->calls, 0) << "completion waits 1.2 s, the panel being modal meanwhile";
    EXPECT_EQ(log.count(LKImportViewController::DidCompleteImportNotification), 0);
    advance(0.1);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->progress.last(), 1.0);
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(log.count(LKImportViewController::DidCompleteImportNotification), 1);
}

TEST_F(ImportExportImportController, AFailureEndsTheRunOnceWithItsError)
{
    NotificationLog log(environment->notificationCenter(),
                        {LKImportViewController::DidCompleteImportNotification});
    struct Case
    {
        const char *what;
        QStringList paths;
        QStringList imported;
        qint64 code;
    };
    const Error bad = Error::withDescription(LKLibrary::ErrorDomain, 301, QStringLiteral("bad row"));
    script.failures.insert("/x/two.aaa", bad);
    script.throwing.insert("/x/throws.aaa");
    // The imported lists show where each run stops. A failing or throwing file is the last one
    // tried. An unclaimed type is found before any file runs, so even one.aaa, which comes first,
    // is not imported.
    const QList<Case> cases = {
        {"second of three fails",
         {"/x/one.aaa", "/x/two.aaa", "/x/three.aaa"},
         {"/x/one.aaa", "/x/two.aaa"},
         301},
        {"an importer throws", {"/x/throws.aaa", "/x/three.aaa"}, {"/x/throws.aaa"}, 0},
        {"a type no importer claims, among others", {"/x/one.aaa", "/x/photo.zzz", "/x/three.aaa"}, {}, 400},
    };
    // The same controller takes all three runs in turn, so each failure must also leave it ready
    // for the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script.imported.clear();
        const auto outcome = run(c.paths);
        drain();
        // Goes far past the 1.2 seconds, so that a second, delayed completion would show up in the
        // count.
        advance(5);
        EXPECT_EQ(script.imported, c.imported);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_FALSE(outcome->success);
        EXPECT_TRUE(outcome->error.is(LKLibrary::ErrorDomain, c.code))
            << outcome->error.toString().toStdString();
        EXPECT_FALSE(outcome->error.localizedDescription().isEmpty());
        if (c.code == 400) {
            // The alert keeps its two lines and adds which file, and what is taken.
            EXPECT_EQ(outcome->error.localizedDescription(), "Could not import file.");
            const QString information = AlertPresenter::informationForError(outcome->error);
            EXPECT_TRUE(information.startsWith("Check the file type and try again."))
                << information.toStdString();
            EXPECT_TRUE(information.contains("\u201cphoto.zzz\u201d")) << information.toStdString();
            EXPECT_TRUE(information.contains(".aaa")) << information.toStdString();
        }
        EXPECT_FALSE(controller->panel() && controller->panel()->isVisible());
        EXPECT_FALSE(controller->isRunning());
    }
    // The log has listened through all three runs: a failed import does not post the notification.
    EXPECT_EQ(log.count(LKImportViewController::DidCompleteImportNotification), 0);
}

TEST_F(ImportExportImportController, ARunAskedForDuringAnotherWaitsWithItsOwnCallbacks)
{
    std::promise<void> open;
    // The first importer blocks on this until the promise is kept, so the second run is certain to
    // be asked for while the first is under way.
    script.gate = open.get_future().share();
    controller->setLabelString(QStringLiteral("Updating Library..."));
    controller->setHostWindow(nullptr);
    const auto first = run({"/x/first.aaa"});
    EXPECT_EQ(controller->panel()->windowModality(), Qt::ApplicationModal) << "no host: centred and modal";

    QWidget host;
    controller->setHostWindow(&host);
    // Label and host are changed while the first run is still going. The panel must keep the first
    // run's label, and the new values must show once the second run has its turn.
    controller->setLabelString(QStringLiteral("Importing..."));
    const auto second = run({"/x/second.aaa"});
    EXPECT_EQ(controller->waitingRuns(), 1);
    EXPECT_EQ(controller->panelLabel(), "Updating Library...");

    open.set_value();
    drain();
    // Completes the first run only. The waiting run starts after that and has a delay of its own.
    advance(1.2);
    EXPECT_EQ(first->calls, 1);
    EXPECT_TRUE(first->success);
    EXPECT_EQ(second->calls, 0);
    // These turns of the main queue and event loop let the waiting run start before the queue is
    // drained again.
    runMainQueue();
    QCoreApplication::processEvents();
    drain();
    EXPECT_EQ(controller->panelLabel(), "Importing...");
    EXPECT_EQ(controller->panel()->parentWidget(), &host);
    advance(1.2);
    // Still 1: the second run's completion went to its own callback and not to the first one's as
    // well.
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_TRUE(second->success);
    EXPECT_EQ(script.imported, (QStringList{"/x/first.aaa", "/x/second.aaa"}));
}

TEST_F(ImportExportImportController, ClearsTheLastImportFlagsBeforeImporting)
{
    LKNote *old = noteWithFacets(1, QStringLiteral("old"));
    old->setWasInLastImport(true);
    // Saved here so that the context starts the run without pending changes.
    library->saveAndSync(false);
    const auto outcome = run({"/x/one.aaa"});
    drain();
    advance(1.2);
    EXPECT_TRUE(outcome->success);
    // Zero shows both that the importer looked, since the value would otherwise still be -1, and
    // that the flag was already cleared by then.
    EXPECT_EQ(script.flaggedNotesSeen.load(), 0);
    EXPECT_FALSE(old->wasInLastImport());
    // The scripted importer adds nothing to the library, so a pending change here could only come
    // from clearing the flags.
    EXPECT_FALSE(context()->hasChanges()) << "saved before the import";
}

TEST_F(ImportExportImportController, ImportsAnObjectWithTheGivenImporter)
{
    class ObjectImporter : public LKImporter
    {
    public:
        bool importsFromFile() const override { return false; }
        bool importFromSourceObject(const QVariant &source, LKLibrary *, Error *) override
        {
            reportProgress(0.25);
            // Succeeds only if the source object reaches the importer unchanged.
            return source.toString() == "card set";
        }
    };
    // Captured by reference below, so each run has to be completed before this test returns.
    Outcome outcome;
    controller->importSourceObject(QStringLiteral("card set"), std::make_unique<ObjectImporter>(),
                                   [&](bool success, const Error &) {
                                       ++outcome.calls;
                                       outcome.success = success;
                                   });
    EXPECT_EQ(controller->panelLabel(), "Importing downloaded data...");
    drain();
    // The importer reports nothing beyond 0.25, and the panel stays there: success alone does not
    // move it to 1.
    EXPECT_DOUBLE_EQ(controller->panelProgress(), 0.25);
    advance(1.2);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);

    // The base importer of a non-file object answers no, with a clear error.
    controller->importSourceObject(QStringLiteral("x"), std::make_unique<LKImporter>(),
                                   [&](bool success, const Error &error) {
                                       ++outcome.calls;
                                       outcome.success = success;
                                       EXPECT_FALSE(error.localizedDescription().isEmpty());
                                   });
    drain();
    advance(1.2);
    // The counter carries on from the first run, so 2 means one completion for each.
    EXPECT_EQ(outcome.calls, 2);
}

} // namespace
} // namespace lk::importexporttest
