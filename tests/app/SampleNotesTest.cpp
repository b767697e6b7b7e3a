// The sample notes through the real import controller and main window: the
// stacks they bring arrive, and the first of them is shown rather than
// "No Stack Selected".

#include "app/LKImportExportSheets.h"
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKCase.h"
#include "support/library/LibraryFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lk {
namespace {

class SampleNotes : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
    }
    QStringList rootTitles()
    {
        QStringList titles;
        for (LKCase *aCase : LKCase::rootUserCasesInManagedObjectContext(context()))
            titles.append(aCase->title());
        return titles;
    }
    // Runs the import to its end and what the program does right after.
    void finish(LKImportViewController &importer)
    {
        ASSERT_TRUE(importer.isRunning());
        for (int i = 0; i < 50 && importer.isRunning(); ++i) {
            ASSERT_TRUE(pumpEventsUntil([&] { return importer.importQueueIsIdle(); }, 20000));
            runMainQueue();
            advance(1.2);
            runMainQueue();
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(importer.isRunning());
        advance(0.1);
        runMainQueue();
    }
};

TEST_F(SampleNotes, TheFirstImportedStackIsShownUnlessSomethingIsSelected)
{
    LKManualCase *own = insert<LKManualCase>();
    own->setTitle(QStringLiteral("Mine"));
    library->saveAndSync(false);
    LKMainWindowController window(library.get());
    LKImportViewController importer;
    LKExportViewController exporter;
    importer.setLibrary(library.get());
    installImportExportSheets(window, importer, exporter, nullptr);
    window.showWindow();
    LKCasesViewController *cases = window.casesViewController();
    ASSERT_TRUE(cases);
    cases->setSelectedNodes({});
    cases->setSelectionInOutlineView();
    ASSERT_TRUE(cases->selectedCases().isEmpty());

    importSampleData(window, importer.runner(), nullptr);
    ASSERT_NO_FATAL_FAILURE(finish(importer));
    QStringList arrived = rootTitles();
    arrived.removeAll(QStringLiteral("Mine"));
    ASSERT_FALSE(arrived.isEmpty()) << rootTitles().join(", ").toStdString();
    ASSERT_EQ(cases->selectedCases().size(), 1);
    EXPECT_EQ(cases->selectedCases().first()->title(), arrived.first());

    // A second import while the person looks at their own stack leaves
    // their choice alone.
    cases->exposeCase(own);
    cases->setSelectedNodes({cases->nodeForCase(own)});
    cases->setSelectionInOutlineView();
    importSampleData(window, importer.runner(), nullptr);
    ASSERT_NO_FATAL_FAILURE(finish(importer));
    ASSERT_EQ(cases->selectedCases().size(), 1);
    EXPECT_EQ(cases->selectedCases().first()->title(), QStringLiteral("Mine"));
}

} // namespace
} // namespace lk
