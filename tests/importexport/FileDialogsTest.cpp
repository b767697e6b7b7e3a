// File > Import... and File > Export... through the file dialogs the user
// sees: each test finds the dialog shown on screen, as a person would, types
// a path in it and presses its button, then checks what arrived on disk or
// in the library. Runs offscreen; the same panels on a real display are
// walked by app.import.UnderXvfb and tests/e2e/import-export-walk.

#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "support/library/LibraryFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;

// The file dialog on screen: the modal one, else a visible top-level one.
QFileDialog *shownFileDialog()
{
    // The modal dialog comes first because it is the one taking input. The second pass checks
    // visibility, since a file dialog can live on after it has been closed.
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
        return dialog;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Goes by the button's role and not its label, so one helper serves both the import and the export
// panel. Answers null when no button box holds such a button, and callers must check for that.
QAbstractButton *acceptButton(QFileDialog *dialog)
{
    for (auto *box : dialog->findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                return button;
    return nullptr;
}

// Puts the path into the dialog's name field and presses its accept button.
void choose(QFileDialog *dialog, const QString &path)
{
    // Qt's own widget dialog gives its name field this object name. A native platform dialog has
    // no such child, and the assertion below then ends the helper.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    // As pasted: typed keys need a focused window, which offscreen has not.
    name->setText(path);
    QAbstractButton *accept = acceptButton(dialog);
    ASSERT_TRUE(accept);
    // A click on a disabled button does nothing, and the test would then fail much later with a
    // misleading message.
    ASSERT_TRUE(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
}

class ImportExportFileDialogs : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        // A fatal failure inside a helper returns only from that helper. This wrapper stops SetUp
        // as well, so the lines below never work on a library that failed to open.
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        target = stack(QStringLiteral("Words"));
        library->saveAndSync(false);
    }

    QTemporaryDir temp;
    // The export test uses the stack made in SetUp; the import test points this at a new one for
    // each round.
    LKManualCase *target = nullptr;
};

TEST_F(ImportExportFileDialogs, TheOpenPanelImportsTheChosenFileWithOrWithoutHtml)
{
    const QString csv = temp.filePath(QStringLiteral("words.csv"));
    {
        // The inner scope closes the file, which flushes the row to disk before the importer reads
        // it.
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<b>hund</b>,dog\n");
    }
    LKImportViewController importer;
    importer.setLibrary(library.get());
    for (const bool html : {false, true}) {
        // A new stack for each round lets both rounds expect exactly one note in it.
        target = stack(html ? QStringLiteral("As HTML") : QStringLiteral("As text"));
        library->saveAndSync(false);
        importer.setImportCase(target);
        importer.showImportSheet(); // File > Import...
        // The QPointer turns null if the panel is deleted on closing, so the later visibility
        // check holds whether the panel is hidden or destroyed.
        QPointer<QFileDialog> panel = shownFileDialog();
        ASSERT_TRUE(panel) << "an open panel is on screen";
        EXPECT_EQ(panel, importer.openPanel());
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_TRUE(panel->nameFilters().join(' ').contains("*.csv"));
        auto *option = panel->findChild<QCheckBox *>(QStringLiteral("importTextAsHTML"));
        ASSERT_TRUE(option);
        EXPECT_FALSE(option->isChecked()) << "every Import... starts without the HTML option";
        if (html)
            option->click();
        ASSERT_NO_FATAL_FAILURE(choose(panel, csv));
        EXPECT_FALSE(panel && panel->isVisible()) << "the panel closes on Import";
        // The order matters: the background work ends first, then the main queue takes what that
        // work posted, and only then does the clock pass the completion delay.
        ASSERT_TRUE(pumpEventsUntil([&] { return importer.importQueueIsIdle(); }, 20000));
        runMainQueue();
        advance(LKImportViewController::CompletionDelay);
        runMainQueue();
        EXPECT_FALSE(importer.isRunning());
        const QList<LKNote *> notes = target->orderedNotes();
        ASSERT_EQ(notes.size(), 1) << "html " << html;
        LKScalableText *front = notes[0]->orderedNoteFacets().first()->scalableText();
        EXPECT_EQ(front->plainString(), html ? "hund" : "<b>hund</b>");
    }

    // Cancel imports nothing and starts no run.
    importer.showImportSheet();
    QPointer<QFileDialog> panel = shownFileDialog();
    ASSERT_TRUE(panel);
    panel->reject();
    runMainQueue();
    EXPECT_FALSE(importer.isRunning());
    // One note from each of the two rounds above, and none from the cancelled panel.
    EXPECT_EQ(countOf(LKNote::EntityName), 2);
}

TEST_F(ImportExportFileDialogs, TheSavePanelWritesTheExportWhereTheUserTyped)
{
    noteWithFacets(2, QStringLiteral("card"))->addToManualCase(target);
    library->saveAndSync(false);
    LKExportViewController exporter;
    exporter.setLibrary(library.get());
    exporter.setSelectedCases({target});
    exporter.showExportSheet(); // File > Export...
    ASSERT_TRUE(exporter.formatPopUp());
    // The entry is found by its stored value, whatever its label or position. findData answers -1
    // when there is none.
    const int csv = exporter.formatPopUp()->findData(3u);
    ASSERT_GE(csv, 0) << "comma-separated text is offered";
    exporter.formatPopUp()->setCurrentIndex(csv);
    exporter.exportSelection(); // the sheet's Export button

    QPointer<QFileDialog> panel = shownFileDialog();
    ASSERT_TRUE(panel) << "a save panel is on screen";
    EXPECT_EQ(panel, exporter.savePanel());
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->defaultSuffix(), "csv");
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), exporter.proposedFileName());

    // Typed without an extension, so "chosen" must arrive on disk as "chosen.csv".
    const QString path = temp.filePath(QStringLiteral("chosen"));
    ASSERT_NO_FATAL_FAILURE(choose(panel, path));
    ASSERT_TRUE(pumpEventsUntil([&] { return exporter.exportQueueIsIdle(); }, 20000));
    runMainQueue();
    QFile written(path + QStringLiteral(".csv"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the default suffix is added to the typed name";
    const QByteArray bytes = written.readAll();
    // These two bytes are the UTF-16 little-endian byte order mark. Asserting them also guarantees
    // that the pointer and length arithmetic below stays within the data.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the mark and counts two bytes to a unit: a 10-byte file would give (10 - 2) / 2 = 4
    // units, enough for "card". The units are read in the host's byte order, which fits the mark
    // on a little-endian machine.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("card"))) << text.toStdString();
    EXPECT_FALSE(exporter.progressPanel() && exporter.progressPanel()->isVisible());
}

} // namespace
} // namespace lk::importexporttest
