/*
 * Tests the tick rows of the export sheet, then the sheet itself against a small library. The row
 * tests work on bare row objects. The sheet tests choose cases, read the ticked titles, proposed
 * name and layout, and start exports that run on a queue. Each of those tests has to wait for the
 * queue to go idle and then run the main queue before it looks at the result. One test re-imports
 * the archive to check its content, and another swaps in a faulty exporter to follow the error
 * path.
 */
#include "importexport/LKCaseSelectionViewRow.h"
#include "importexport/LKLarkspanTwoArchiveImporter.h"
#include "importexport/sheets/LKExportViewController.h"

#include "foundation/MainExecutor.h"
#include "model/entities/LKCollectionCase.h"
#include "support/library/LibraryFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <stdexcept>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;

// A parent with three leaf children.
struct Family
{
    std::unique_ptr<LKCaseSelectionViewRow> parent = std::make_unique<LKCaseSelectionViewRow>();
    // Borrowed pointers: addChild() hands each row over to `parent`, so they last only as long as
    // it does.
    QList<LKCaseSelectionViewRow *> children;
    Family()
    {
        for (int i = 0; i < 3; ++i)
            children.append(parent->addChild(std::make_unique<LKCaseSelectionViewRow>()));
    }
    // The parent's state comes first, then the children's in order, so {1, 1, 0, 1} means a ticked
    // parent with its middle child unticked. 1 is ticked, 0 unticked and -1 mixed.
    QList<int> states() const
    {
        QList<int> s{parent->selectionState()};
        for (auto *c : children)
            s.append(c->selectionState());
        return s;
    }
};

TEST(ImportExportCaseSelectionRow, TicksSpreadDownAndUntickingAllChildrenUnticksTheParent)
{
    struct Case
    {
        const char *what;
        std::function<void(Family &)> act;
        QList<int> states;
    };
    const QList<Case> cases = {
        {"ticking the parent ticks every child",
         [](Family &f) { f.parent->setSelectionState(1); },
         {1, 1, 1, 1}},
        {"ticking a child never ticks its parent",
         [](Family &f) { f.children[0]->setSelectionState(1); },
         {0, 1, 0, 0}},
        {"unticking some leaves the parent ticked",
         [](Family &f) {
             f.parent->setSelectionState(1);
             f.children[1]->setSelectionState(0);
         },
         {1, 1, 0, 1}},
        {"unticking every child unticks the parent",
         [](Family &f) {
             // The loop passes through states in which some children are still ticked. As the case
             // above shows, the parent keeps its tick then and loses it with the last child.
             f.parent->setSelectionState(1);
             for (auto *c : f.children)
                 c->setSelectionState(0);
         },
         {0, 0, 0, 0}},
        {"mixed keeps the children's ticks",
         [](Family &f) {
             // Ticked before the parent turns mixed, to show that -1 is not passed down: the
             // children stay at 0, 0 and 1.
             f.children[2]->setSelectionState(1);
             f.parent->setSelectionState(-1);
         },
         {-1, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        // A new family per case, because each action starts from four unticked rows.
        Family family;
        c.act(family);
        EXPECT_EQ(family.states(), c.states) << c.what;
    }
    Family mixed;
    mixed.parent->setSelectionState(-1);
    auto *late = mixed.parent->addChild(std::make_unique<LKCaseSelectionViewRow>());
    EXPECT_EQ(late->selectionState(), 0) << "a child added under a mixed row keeps 0";
    EXPECT_EQ(late->parent(), mixed.parent.get());
}

class ImportExportExportSheet : public LibraryFixture
{
protected:
    // Builds Languages with French and German below it, and Maths beside it. The order indexes are
    // set explicitly because tests address rows by position: child(0) is French and child(1) is
    // German. The sheet comes last, when the library it points to is open and its cases are saved.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        languages = insert<LKCollectionCase>();
        languages->setTitle(QStringLiteral("Languages"));
        languages->setOrderIndex(0);
        french = stack(QStringLiteral("French"));
        french->changeCollection(languages);
        french->setOrderIndex(0);
        german = stack(QStringLiteral("German"));
        german->changeCollection(languages);
        german->setOrderIndex(1);
        maths = stack(QStringLiteral("Maths"));
        maths->setOrderIndex(1);
        for (LKManualCase *c : {french, german, maths})
            noteWithFacets(1, c->title())->addToManualCase(c);
        library->saveAndSync(false);
        sheet = std::make_unique<LKExportViewController>();
        sheet->setLibrary(library.get());
    }
    // The sheet holds a plain pointer to the library, so it has to go before the base class tears
    // the library down.
    void TearDown() override
    {
        sheet.reset();
        LibraryFixture::TearDown();
    }

    LKCaseSelectionViewRow *row(const QString &title)
    {
        std::function<LKCaseSelectionViewRow *(LKCaseSelectionViewRow *)> find =
            [&](LKCaseSelectionViewRow *r) {
                if (r->title() == title)
                    return r;
                for (auto *c : r->children())
                    if (auto *found = find(c))
                        return found;
                return static_cast<LKCaseSelectionViewRow *>(nullptr);
            };
        for (auto *r : sheet->rootCaseSelectionRows())
            if (auto *found = find(r))
                return found;
        return nullptr;
    }

    // A parent is listed before its children, which is the order the expected lists rely on.
    QStringList tickedTitles()
    {
        QStringList titles;
        for (LKCase *c : sheet->selectedCasesInOutlineView())
            titles.append(c->title());
        return titles;
    }

    QTemporaryDir temp;
    LKCollectionCase *languages = nullptr;
    LKManualCase *french = nullptr;
    LKManualCase *german = nullptr;
    LKManualCase *maths = nullptr;
    std::unique_ptr<LKExportViewController> sheet;
};

TEST_F(ImportExportExportSheet, StartsWithTheSelectedCasesTickedAndProposesAName)
{
    // German sits inside a collection, so the sheet has to search below the root rows to tick it.
    sheet->setSelectedCases({german});
    sheet->showExportSheet();
    ASSERT_TRUE(sheet->panel());
    EXPECT_TRUE(sheet->panel()->isVisible());
    EXPECT_EQ(sheet->formatPopUp()->count(), LKExportViewController::availableFormats().size());
    EXPECT_EQ(sheet->exportFormat(), 2u) << "only formats with an exporter are offered";
    EXPECT_EQ(tickedTitles(), QStringList{"German"}) << "found below the root and ticked";
    EXPECT_EQ(sheet->proposedFileName(), "German");
    EXPECT_EQ(sheet->caseSelectionOutlineView()->topLevelItem(0)->child(1)->checkState(0), Qt::Checked);

    // Ticking in the outline ticks the rows below.
    sheet->caseSelectionOutlineView()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tickedTitles(), (QStringList{"Languages", "French", "German"}));
    EXPECT_EQ(sheet->caseSelectionOutlineView()->topLevelItem(0)->child(0)->checkState(0), Qt::Checked);
    // Three ticked cases give the general name; one alone gave its own title, and none gives an
    // empty name.
    EXPECT_EQ(sheet->proposedFileName(), "Multiple Stacks");
    sheet->caseSelectionOutlineView()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(sheet->proposedFileName(), "");
    // With type 0 the name no longer depends on the ticks, which are all off at this point, and
    // the outline is disabled.
    sheet->setExportSelectionType(0);
    EXPECT_EQ(sheet->proposedFileName(), "Larkspan Notes");
    EXPECT_FALSE(sheet->caseSelectionOutlineView()->isEnabled());

    // Reopening resets the options and keeps the format.
    sheet->setExportHTMLText(true);
    sheet->setImageDimensions(1024);
    sheet->cancel();
    sheet->showExportSheet();
    EXPECT_FALSE(sheet->exportHTMLText());
    EXPECT_EQ(sheet->imageDimensions(), 600u);
    EXPECT_EQ(sheet->exportSelectionType(), 1u);
    EXPECT_EQ(sheet->exportFormat(), 2u);
}

TEST_F(ImportExportExportSheet, TheExplanationFollowsTheFormatAndEverythingFitsInTheSheet)
{
    sheet->setSelectedCases({german});
    sheet->showExportSheet();
    QDialog *panel = sheet->panel();
    QLabel *explanation = sheet->formatExplanation();
    ASSERT_TRUE(panel && explanation);
    auto *buttons = panel->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    for (unsigned format : LKExportViewController::availableFormats()) {
        SCOPED_TRACE(format);
        // Goes through the pop-up by the format stored in its item, not through a setter, so the
        // link from the control to exportFormat() is tested too.
        sheet->formatPopUp()->setCurrentIndex(sheet->formatPopUp()->findData(format));
        ASSERT_EQ(sheet->exportFormat(), format);
        // Qt applies layout changes through posted events, so the geometry read before this call
        // could still belong to the previous explanation.
        QCoreApplication::processEvents();
        EXPECT_EQ(explanation->text(), LKExportViewController::explanationForFormat(format));
        EXPECT_FALSE(explanation->text().isEmpty());
        // Below the tree, whole, and the buttons inside the sheet.
        const QRect tree = sheet->caseSelectionOutlineView()->geometry();
        EXPECT_GE(explanation->geometry().top(), tree.bottom());
        // A wrapped label needs more height the narrower it is. Less than heightForWidth() would
        // cut off the text.
        EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width()));
        EXPECT_GE(buttons->geometry().top(), explanation->geometry().bottom());
        EXPECT_LE(buttons->geometry().bottom(), panel->height());
    }
    // The archive and the delimited text say different things.
    if (LKExportViewController::availableFormats().contains(3u)) {
        EXPECT_NE(LKExportViewController::explanationForFormat(2),
                  LKExportViewController::explanationForFormat(3));
    }
}

TEST_F(ImportExportExportSheet, ExportsTheTickedCasesLeavingOutOnesDeletedMeanwhile)
{
    sheet->setSelectedCases({languages, maths});
    sheet->showExportSheet();
    // The rows are built while Maths still exists, so its deletion below leaves the sheet with a
    // ticked row whose case is gone.
    sheet->cancel();
    context()->deleteObject(maths);
    library->saveAndSync(false);
    EXPECT_EQ(tickedTitles(), (QStringList{"Languages", "French", "German"}))
        << "a deleted case contributes nothing";

    const QString path = temp.filePath("out.larkspan2");
    // Counts the completion calls, since a second call would go unnoticed if only `success` were
    // checked.
    int calls = 0;
    bool success = false;
    QList<double> progress;
    sheet->exportToPath(
        path, [&](double f) { progress.append(f); },
        [&](bool ok, const Error &error) {
            ++calls;
            success = ok;
            EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
        });
    ASSERT_TRUE(sheet->progressPanel());
    EXPECT_TRUE(sheet->progressPanel()->isVisible());
    ASSERT_TRUE(pumpEventsUntil([&] { return sheet->exportQueueIsIdle(); }, 20000));
    // An idle queue does not mean that the completion has run: it may still be waiting on the main
    // queue, so this has to come before the checks.
    runMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(success);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_FALSE(sheet->progressPanel()->isVisible());

    LKLarkspanTwoArchiveImporter importer;
    Error error;
    ASSERT_TRUE(importer.importFromPath(path, library.get(), &error)) << error.toString().toStdString();
    // The library still holds its own Languages, and Maths was deleted. The import adds one more
    // root, which makes two.
    const QList<LKCase *> roots = LKCase::rootUserCasesInManagedObjectContext(context());
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[1]->title(), "Languages");

    // A destination that cannot be written: one failure with the zip's error.
    calls = 0;
    // An empty progress function is allowed. `success` is still true from the first export, so the
    // check below passes only if this callback ran and reported failure.
    sheet->exportToPath(temp.filePath("no/such/folder/x.larkspan2"), {}, [&](bool ok, const Error &failure) {
        ++calls;
        success = ok;
        EXPECT_FALSE(failure.localizedDescription().isEmpty());
    });
    ASSERT_TRUE(pumpEventsUntil([&] { return sheet->exportQueueIsIdle(); }, 20000));
    runMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(success);
}

// An exporter that throws (a library fault, a bad_alloc) or fails without
// saying why ends the export once with the sheet's own error: the progress
// sheet closes, the file at the destination stays as it was, and the next
// export runs.
class MisbehavingExporter : public LKExporter
{
public:
    enum class Way
    {
        ThrowsStd,
        ThrowsOther,
        FailsSilently,
    };
    explicit MisbehavingExporter(Way way) : m_way(way) {}
    QString exportType() const override { return QStringLiteral("larkspan2"); }
    // Touches neither the destination nor the Error, so a message that reaches the completion has
    // to come from the sheet.
    bool exportCases(const QList<LKCase *> &, ManagedObjectContext *, const QString &, Error *) override
    {
        switch (m_way) {
        case Way::ThrowsStd:
            throw std::runtime_error("exporter fault");
        case Way::ThrowsOther:
            // Not derived from std::exception, so a handler for that type alone would let it
            // through.
            throw 42;
        case Way::FailsSilently:
            return false;
        }
        return false;
    }

private:
    Way m_way;
};

TEST_F(ImportExportExportSheet, AnExporterThatThrowsFailsTheExportOnce)
{
    const QString path = temp.filePath("kept.larkspan2");
    {
        // The inner scope closes the file and so flushes the text before an export gets near the
        // path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous export");
    }
    sheet->setSelectedCases({maths});
    for (MisbehavingExporter::Way way :
         {MisbehavingExporter::Way::ThrowsStd, MisbehavingExporter::Way::ThrowsOther,
          MisbehavingExporter::Way::FailsSilently}) {
        // Set anew in each pass; `way` is captured by value because the factory may be called
        // after this statement has ended.
        sheet->setExporterFactory([way] { return std::make_unique<MisbehavingExporter>(way); });
        int calls = 0;
        // Starts as true, so only a completion that reports failure can turn it to false.
        bool success = true;
        Error error;
        sheet->exportToPath(path, {}, [&](bool ok, const Error &failure) {
            ++calls;
            success = ok;
            error = failure;
        });
        ASSERT_TRUE(pumpEventsUntil([&] { return sheet->exportQueueIsIdle(); }, 20000));
        runMainQueue();
        EXPECT_EQ(calls, 1) << int(way);
        EXPECT_FALSE(success) << int(way);
        EXPECT_EQ(error.code(), 0) << int(way);
        EXPECT_EQ(error.localizedDescription(), "An unexpected error occurred during the export.")
            << int(way);
        ASSERT_TRUE(sheet->progressPanel());
        EXPECT_FALSE(sheet->progressPanel()->isVisible()) << int(way);
        // Read back in each pass, so the way of failing that damaged the file can be told from the
        // others.
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "the previous export") << int(way);
    }

    // An empty function removes the faulty factory, and the export that follows succeeds with the
    // sheet's own exporter.
    sheet->setExporterFactory({});
    bool success = false;
    sheet->exportToPath(path, {}, [&](bool ok, const Error &) { success = ok; });
    ASSERT_TRUE(pumpEventsUntil([&] { return sheet->exportQueueIsIdle(); }, 20000));
    runMainQueue();
    EXPECT_TRUE(success) << "a failed export leaves the sheet ready for the next";
}

} // namespace
} // namespace lk::importexporttest
