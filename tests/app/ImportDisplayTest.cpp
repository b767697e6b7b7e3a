// On a real X display (Xvfb, the xcb platform): File > Import... of the
// main window opens the import panel, a CSV file is chosen in it and the
// Import button pressed, and the file's rows arrive as notes in the stack
// selected for the import. Offscreen this test skips.

#include "app/LKImportExportSheets.h"
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"
#include "mainwindow/LKMainWindowController.h"
#include "support/library/LibraryFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lk {
namespace {

using librarytest::LibraryFixture;

class ImportDisplay : public LibraryFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP()
                << "needs an X display: run under xvfb-run with QT_QPA_PLATFORM=xcb (ctest runs this as "
                   "app.import.UnderXvfb)";
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
    }
};

TEST_F(ImportDisplay, FileImportTakesACsvThroughTheRealPanel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csv = folder.filePath(QStringLiteral("words.csv"));
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBF"
                   "hund,dog\r\n\"katze, die\",cat\r\n");
    }
    library->saveAndSync(false);

    LKMainWindowController window(library.get());
    LKImportViewController importer;
    LKExportViewController exporter;
    importer.setLibrary(library.get());
    installImportExportSheets(window, importer, exporter, nullptr);
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.mainWindow()));

    window.importNotes(nullptr); // File > Import...
    QFileDialog *panel = importer.openPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(panel->nameFilters().join(' ').contains("*.csv"));
    auto *html = panel->findChild<QCheckBox *>(QStringLiteral("importTextAsHTML"));
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->isChecked());

    // Type the file's path where a user would and press the Import button.
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, csv);
    QPushButton *import = nullptr;
    for (auto *box : panel->findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("Import"))
                import = qobject_cast<QPushButton *>(button);
    ASSERT_TRUE(import);
    ASSERT_TRUE(import->isEnabled());
    QTest::mouseClick(import, Qt::LeftButton);

    ASSERT_TRUE(importer.isRunning()) << "the panel handed the file to the import controller";
    ASSERT_TRUE(pumpEventsUntil([&] { return importer.importQueueIsIdle(); }, 20000));
    runMainQueue();
    advance(1.2); // the run completes a moment after its last file
    runMainQueue();
    EXPECT_FALSE(importer.isRunning());
    QStringList fronts;
    for (LKNote *note : LKNote::allNotesInManagedObjectContext(context())) {
        if (note->wasInLastImport() && !note->orderedNoteFacets().isEmpty())
            fronts.append(note->orderedNoteFacets().first()->scalableText()->plainString());
    }
    fronts.sort();
    EXPECT_EQ(fronts, (QStringList{"hund", "katze, die"}));
    EXPECT_FALSE(importer.panel() && importer.panel()->isVisible()) << "the progress panel closed";
}

} // namespace
} // namespace lk
