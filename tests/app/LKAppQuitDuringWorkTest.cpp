// Quitting while long work runs: the real application delegate and main
// window, a real import of a few thousand lines shown in the real progress
// panel, and each way of asking to quit while it goes. The program stays
// (window and all) until the import is over, then ends; the import is
// either whole or, when the person cancels it, not there at all.

#include "AppFixture.h"

#include "app/LKImportExportSheets.h"
#include "foundation/LongWork.h"
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"
#include "mainwindow/LKMainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace lk::apptest {
namespace {

constexpr int Lines = 3000;

class LKAppQuitDuringWorkTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        exits.clear();
        outcomes.clear();
        // The program's own runner and panel in place of the fixture's fake.
        runnerOwned = std::make_unique<LKImportRunner>();
        sheetOwned = std::make_unique<LKImportViewController>(*runnerOwned);
        delegate = std::make_unique<LKAppDelegate>(*environment, alerts, runner());
        delegate->setExitHandler([this](int status) { exits.append(status); });
        delegate->setMainWindowConfigurator([this](LKMainWindowController &window) {
            installImportExportSheets(window, sheet(), exporter, &alerts);
        });
        auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
        ASSERT_TRUE(application);
        delegate->connectToApplication(*application);
        start();
        csv = QDir(home()).filePath(QStringLiteral("words.csv"));
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < Lines; ++i)
            file.write("front " + QByteArray::number(i) + ",back " + QByteArray::number(i) + "\n");
    }
    void TearDown() override
    {
        delegate.reset();
        sheetOwned.reset();
        runnerOwned.reset();
        AppFixture::TearDown();
    }
    LKImportRunner &runner() { return *runnerOwned; }
    LKImportViewController &sheet() { return *sheetOwned; }
    QWidget *mainWindow() const { return delegate->mainWindowController()->window(); }
    void startImport()
    {
        mainWindow()->show();
        runner().setLibrary(library());
        runner().setHostWindow(mainWindow());
        runner().setLabelString(QStringLiteral("Importing..."));
        runner().importFiles({csv}, [this](bool success, const Error &error) {
            outcomes.append(success);
            lastError = error;
        });
        ASSERT_TRUE(runner().isRunning());
        ASSERT_TRUE(sheet().panel() && sheet().panel()->isVisible());
    }
    // Turns the event loop (and the virtual clock past the import's
    // closing delay) until the program ended or the time is up.
    bool runUntilExit(int ms = 120000)
    {
        QElapsedTimer waited;
        waited.start();
        while (exits.isEmpty() && waited.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            runMainQueue();
            advance(0.1);
        }
        return !exits.isEmpty();
    }

    std::unique_ptr<LKImportRunner> runnerOwned;
    std::unique_ptr<LKImportViewController> sheetOwned;
    LKExportViewController exporter;
    QString csv;
    QList<bool> outcomes;
    Error lastError;
};

TEST_F(LKAppQuitDuringWorkTest, EveryWayOfQuittingWaitsForTheImportThenEnds)
{
    struct Row
    {
        const char *name;
        std::function<void()> quit;
    };
    const std::vector<Row> rows{
        {"closing the main window", [this] { mainWindow()->close(); }},
        {"Ctrl+Q typed in the progress panel",
         [this] {
             // Delivered as the window system delivers it: to the panel's
             // focus, the blocked main window's shortcut never matching.
             // What the desktop binds to Quit (the offscreen platform binds
             // nothing).
             delegate->quitAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
             QCoreApplication::sendEvent(sheet().cancelButton(), &press);
         }},
        {"the Quit command", [this] { delegate->quitAction()->trigger(); }},
        {"SIGTERM or the session's end", [this] { delegate->terminate(); }},
    };
    bool first = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        startImport();
        row.quit();
        // Asked, and waiting with the progress on screen.
        EXPECT_TRUE(delegate->terminationPending());
        EXPECT_TRUE(exits.isEmpty());
        EXPECT_TRUE(mainWindow()->isVisible());
        ASSERT_TRUE(sheet().quitNote());
        EXPECT_TRUE(sheet().quitNote()->isVisible()) << "the panel says the program ends after the import";
        EXPECT_TRUE(LongWork::of(*environment).isBusy());

        ASSERT_TRUE(runUntilExit());
        EXPECT_EQ(exits.first(), 0);
        EXPECT_EQ(outcomes, QList<bool>{true});
        EXPECT_FALSE(LongWork::of(*environment).isBusy());
        delegate.reset();
        EXPECT_EQ(notesInNextRun(home()), Lines) << "the whole file";
    }
}

TEST_F(LKAppQuitDuringWorkTest, CancellingTheImportWhileTheQuitWaitsEndsWithNothingOfIt)
{
    startImport();
    mainWindow()->close();
    ASSERT_TRUE(exits.isEmpty());
    ASSERT_TRUE(sheet().cancelButton());
    sheet().cancelButton()->click();
    ASSERT_TRUE(runUntilExit());
    EXPECT_EQ(exits.first(), 0);
    EXPECT_EQ(outcomes, QList<bool>{false});
    EXPECT_EQ(lastError.code(), LKImportRunner::CancelledError);
    delegate.reset();
    EXPECT_EQ(notesInNextRun(home()), 0);
}

TEST_F(LKAppQuitDuringWorkTest, WithoutWorkAQuitDoesNotWait)
{
    delegate->terminate();
    ASSERT_TRUE(runUntilExit(20000));
    EXPECT_FALSE(sheet().quitNote() && sheet().quitNote()->isVisible());
}

} // namespace
} // namespace lk::apptest
