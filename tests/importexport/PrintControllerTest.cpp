/*
 * Prints notes from a real library through the print controller and checks what comes out. The PDF
 * is read back in up to three ways: page objects for count and paper size, poppler's text, and a
 * rasterised page. Expected positions come from the controller's own print view, so that view must
 * still show the layout the file was printed with. The fixture's note colours tie a sampled pixel
 * to its note. Other tests drive the tab's widgets or cancel a job from its progress signal.
 */
#include "importexport/print/LKPrintViewController.h"
#include "importexport/print/LKSlidePrintLayoutManager.h"

#include "importexport/SlidePrintFixture.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QListView>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lk::importexporttest {
namespace {

// Page count and first media box of a PDF, read from its page objects.
struct PdfPages
{
    int count = 0;
    // In points. Without a matching media box it keeps QSizeF's invalid default of -1 by -1, which
    // fails the paper size checks.
    QSizeF size;
};

PdfPages readPdf(const QString &path)
{
    QFile file(path);
    PdfPages pages;
    if (!file.open(QIODevice::ReadOnly))
        return pages;
    const QByteArray data = file.readAll();
    const QString text = QString::fromLatin1(data);
    // The lookahead refuses a word character after Page, so "/Type /Page" counts and the page
    // tree's "/Type /Pages" does not.
    pages.count = int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
    // Takes the first box in the file whose origin is 0 0; the two captures are then its width and
    // height.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)"))
            .match(text);
    if (box.hasMatch())
        pages.size = QSizeF(box.captured(1).toDouble(), box.captured(2).toDouble());
    return pages;
}

// Page `page` of the PDF rasterised at 72 dots per inch (a pixel a point),
// or a null image when poppler's pdftoppm is missing.
QImage rasterise(const QString &pdf, int page, const QString &folder, int dotsPerInch = 72)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty())
        return {};
    // With -singlefile the tool adds just ".png" to this prefix, so the name is known in advance.
    // A later call for the same page and folder overwrites the picture, but the earlier QImage is
    // already in memory.
    const QString prefix = QDir(folder).filePath(QStringLiteral("page%1").arg(page));
    QProcess process;
    process.start(tool, {"-r", QString::number(dotsPerInch), "-f", QString::number(page), "-l",
                         QString::number(page), "-png", "-singlefile", pdf, prefix});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QImage(prefix + ".png");
}

// The text of a PDF as poppler's pdftotext reads it, or null when the tool
// is missing.
QString pdfText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

class ImportExportPrintController : public SlidePrintFixture
{
protected:
    // The base opens the library first, because the controller is handed its pointer. The fixed
    // paper and margins replace the printer's defaults.
    void SetUp() override
    {
        SlidePrintFixture::SetUp();
        controller = std::make_unique<LKPrintViewController>();
        controller->setLibrary(library.get());
        controller->printer().setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                                        QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    }
    // The controller goes first, as it was given a raw pointer to the library that belongs to the
    // base fixture.
    void TearDown() override
    {
        controller.reset();
        SlidePrintFixture::TearDown();
    }
    QString summary(const QString &name) const
    {
        for (const auto &item : controller->localizedSummaryItems())
            if (item.first == name)
                return item.second;
        return {};
    }

    std::unique_ptr<LKPrintViewController> controller;
};

TEST_F(ImportExportPrintController, PrintsEachLayoutToPdfWithItsPagesAndPlaces)
{
    const QList<LKNote *> notes = colouredNotes(5); // five notes of two slides each
    // Layout 4 shows the rounding: two notes share a pair of pages, so five notes need three
    // pairs, which is 6 pages. Layout 14 has 8 times 4 = 32 places for 10 slides, hence one page.
    controller->setSelectedNotes(notes);
    // Five sets of two: 1 per page 10 pages; foldable one note a page;
    // double-sided two notes per pair of pages; 8 by 4 all on one page.
    const QList<QPair<int, int>> layouts = {{0, 10}, {3, 5}, {4, 6}, {8, 6}, {14, 1}};
    for (const int appearance : {0, 2}) {
        controller->setSlideAppearance(appearance);
        for (const auto &[layout, pages] : layouts) {
            controller->selectPrintLayout(layout);
            const QString pdf = temp.filePath(QStringLiteral("layout%1-%2.pdf").arg(layout).arg(appearance));
            Error error;
            ASSERT_TRUE(controller->printToFile(pdf, &error)) << layout << error.toString().toStdString();
            const PdfPages read = readPdf(pdf);
            EXPECT_EQ(read.count, pages) << "layout " << layout;
            EXPECT_NEAR(read.size.width(), 595, 1) << "A4";
            EXPECT_NEAR(read.size.height(), 842, 1);
            // Every facet of every slide is printed once, as text.
            const QString text = pdfText(pdf);
            if (text.isNull())
                continue;
            // A frame can hold several facets, so the facets are summed and not the frames. Text
            // left out and text printed twice both break the equality.
            int facets = 0;
            for (const LKSlidePrintFrame &frame : controller->printView()->slidePrintFrames())
                facets += int(frame.slideFacets.size());
            EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("N\\d side \\d"))), facets)
                << "layout " << layout << " appearance " << appearance;
            // The total above comes from the view's own frames and would still agree if the view
            // had lost a note, so the five are also looked for by name.
            for (int note = 0; note < 5; ++note)
                EXPECT_TRUE(text.contains(QStringLiteral("N%1 side 0").arg(note))) << layout << " " << note;
        }
    }
    // The loop leaves the view on layout 14 with appearance 2. Both are set back to what
    // layout8-0.pdf was printed with, since the rectangles used below come from the view and not
    // from the file.
    controller->setSlideAppearance(0);

    // Sampled from the rasterised PDF: the left edge of each slide shows
    // its note's colour. Layout 8 puts fronts on page 1, backs mirrored on 2.
    controller->selectPrintLayout(8);
    const QString pdf = temp.filePath("layout8-0.pdf");
    const QImage front = rasterise(pdf, 1, temp.path());
    if (front.isNull())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const QImage back = rasterise(pdf, 2, temp.path());
    const LKSlidePrintView *view = controller->printView();
    ASSERT_TRUE(view);
    // Slide rectangles are in points and the page was rasterised at 72 dots per inch, so they
    // index pixels directly. Pages count from 1, rows and columns from 0. Page 1 is asked for even
    // with the back image, which takes both sides of the sheet to share one grid.
    auto edge = [&](const QImage &image, unsigned row, unsigned column) {
        const QRectF slide = view->slideRectForPageRowColumn(1, row, column);
        return image.pixelColor(QPointF(slide.left() + 4, slide.center().y()).toPoint());
    };
    EXPECT_TRUE(near(edge(front, 0, 0), noteColor(0))) << edge(front, 0, 0).name().toStdString();
    EXPECT_TRUE(near(edge(front, 1, 0), noteColor(1)));
    // Turned over, the sheet swaps left and right, so the back of the note in column 0 must lie in
    // column 1 of page 2, in the same row.
    EXPECT_TRUE(near(edge(back, 0, 1), noteColor(0))) << "the back behind its front";
    EXPECT_TRUE(near(edge(back, 1, 1), noteColor(1)));
    EXPECT_EQ(edge(front, 0, 1), QColor(Qt::white)) << "a front page leaves the right column free";
    // The text is drawn, not clipped away: glyph pixels on each slide,
    // away from its background's colour.
    auto glyphs = [&](const QImage &image, unsigned row, unsigned column) {
        // A pixel counts when some channel differs from the slide's own sampled background by more
        // than near's default tolerance of 40.
        const QRect slide = view->slideRectForPageRowColumn(1, row, column).toAlignedRect();
        const QColor background = edge(image, row, column);
        int count = 0;
        for (int y = slide.top(); y <= slide.bottom(); ++y)
            for (int x = slide.left(); x <= slide.right(); ++x)
                count += near(image.pixelColor(x, y), background) ? 0 : 1;
        return count;
    };
    EXPECT_GT(glyphs(front, 0, 0), 10);
    EXPECT_GT(glyphs(front, 1, 0), 10);
    EXPECT_GT(glyphs(back, 0, 1), 10);
}

// The printed text has the size its layout gives it: the slide's 18-pixel
// text scaled as the slide is, on Letter and A4. Read from the PDF
// rasterised at 144 dots per inch: the ink of the first slide's text.
TEST_F(ImportExportPrintController, PrintedTextHasTheSizeItsLayoutGives)
{
    controller->setSelectedNotes(colouredNotes(2));
    controller->setSlideAppearance(2); // black text on white paper
    for (const QPageSize::PageSizeId paper : {QPageSize::Letter, QPageSize::A4}) {
        controller->printer().setPageLayout(QPageLayout(QPageSize(paper), QPageLayout::Portrait,
                                                        QMarginsF(18, 18, 18, 18), QPageLayout::Point));
        for (const int layout : {0, 7, 13}) {
            SCOPED_TRACE(QStringLiteral("paper %1 layout %2").arg(int(paper)).arg(layout).toStdString());
            controller->selectPrintLayout(layout);
            const QString pdf = temp.filePath(QStringLiteral("size-%1-%2.pdf").arg(int(paper)).arg(layout));
            ASSERT_TRUE(controller->printToFile(pdf));
            const QImage page = rasterise(pdf, 1, temp.path(), 144);
            if (page.isNull())
                GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
            const LKSlidePrintView *view = controller->printView();
            const QRectF slide = view->slideRectForPageRowColumn(1, 0, 0);
            const QSizeF viewSize = view->slideViewSize();
            // The smaller ratio fits the whole slide into its place without distortion. A view of
            // 400 by 300 in a place of 200 by 100 would give min(0.5, 0.33), so 0.33.
            const double scale =
                std::min(slide.width() / viewSize.width(), slide.height() / viewSize.height());
            QRect ink;
            const QRect area(slide.topLeft().toPoint() * 2, slide.size().toSize() * 2);
            // Uniting one-pixel rectangles grows ink into the bounding box of the dark pixels; the
            // first hit sets the box, as a null QRect adds nothing to a union. Grey values from
            // 128 up are left out.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(page.pixel(x, y)) < 128)
                        ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty()) << "no text printed";
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(18);
            // The tight box measures the ink of the string, not its line height or advance,
            // because the raster shows only ink. Halving the found size turns pixels at 144 dots
            // per inch back into points, the unit of the tolerances.
            const QRectF glyphs = QFontMetricsF(font).tightBoundingRect(QStringLiteral("N0 side 0"));
            EXPECT_NEAR(ink.height() / 2.0, glyphs.height() * scale, 1.5);
            EXPECT_NEAR(ink.width() / 2.0, glyphs.width() * scale, 3);
        }
    }
}

TEST_F(ImportExportPrintController, NothingToPrintMakesNoJobAndDeletedNotesAreLeftOut)
{
    const QString pdf = temp.filePath("none.pdf");
    Error error;
    EXPECT_FALSE(controller->printToFile(pdf, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "not even a blank page";

    // An empty stack prints nothing either.
    LKManualCase *empty = stack("Empty");
    library->saveAndSync(false);
    controller->setSelectedCases({empty});
    controller->setPrintSource(1);
    EXPECT_FALSE(controller->printToFile(pdf, &error));
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // A selected note deleted while the dialog is open is left out.
    const QList<LKNote *> notes = colouredNotes(3);
    controller->setSelectedNotes(notes);
    controller->setPrintSource(0);
    // The controller's selection was made with three notes and is not set again. Two notes of two
    // slides remain, and at one slide a page they give 4 frames and 4 pages.
    context()->deleteObject(notes[1]);
    controller->selectPrintLayout(0);
    EXPECT_EQ(summary("Number of Notes"), "2");
    EXPECT_EQ(controller->printView()->slidePrintFrames().size(), 4);
    ASSERT_TRUE(controller->printToFile(pdf, &error)) << error.toString().toStdString();
    EXPECT_EQ(readPdf(pdf).count, 4);

    // A file that cannot be written: an error naming it, nothing else lost.
    EXPECT_FALSE(controller->printToFile(temp.filePath("no/such/folder/out.pdf"), &error));
    EXPECT_TRUE(error.localizedDescription().contains("out.pdf")) << error.toString().toStdString();
}

TEST_F(ImportExportPrintController, ABadStoredLayoutFallsBackAndTheSummaryFollows)
{
    controller->setSelectedNotes(colouredNotes(2));
    // Layouts run from 0 to 14, so 20 matches none. Once updateView has run, the layout must have
    // become 0.
    controller->setPrintLayout(20);
    controller->updateView();
    EXPECT_EQ(controller->printLayout(), 0);
    controller->setSlideAppearance(1);
    controller->selectPrintLayout(3);
    const QList<QPair<QString, QString>> expected = {{"Layout", "2 Rows Foldable"},
                                                     {"Rows", "2"},
                                                     {"Columns", "1"},
                                                     {"Appearance", "Black & White"},
                                                     {"Note Source", "Selected Notes"},
                                                     {"Number of Notes", "2"}};
    EXPECT_EQ(controller->localizedSummaryItems(), expected);
}

TEST_F(ImportExportPrintController, TheTabLaysOutOnRealChangesOnly)
{
    controller->setSelectedNotes(colouredNotes(2));
    QWidget *tab = controller->view();
    tab->resize(900, 600);
    tab->show();
    ASSERT_TRUE(controller->galleryView());
    EXPECT_EQ(controller->galleryView()->model()->rowCount(), 15);
    EXPECT_EQ(controller->galleryView()->model()->index(13, 0).data().toString(), "8 by 2");
    EXPECT_FALSE(
        controller->galleryView()->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull())
        << "the layout icons are resources";

    // Updates the view before the count is read, so that a layout still due from showing the tab
    // is not taken for one caused by the changes below.
    controller->updateView();
    const int before = controller->layoutCount();
    controller->galleryView()->setCurrentIndex(controller->galleryView()->model()->index(4, 0));
    EXPECT_EQ(controller->printLayout(), 4);
    EXPECT_EQ(controller->layoutCount(), before + 1) << "another layout lays out again";
    // Source 0 and appearance 0 are already in force. One is set through the pop-up and one
    // through the setter, and neither may lay out again.
    controller->sourcePopUp()->setCurrentIndex(controller->sourcePopUp()->findData(0));
    controller->setSlideAppearance(0);
    EXPECT_EQ(controller->layoutCount(), before + 1) << "the value it had changes nothing";
    controller->appearancePopUp()->setCurrentIndex(controller->appearancePopUp()->findData(1));
    EXPECT_EQ(controller->slideAppearance(), 1);
    EXPECT_EQ(controller->layoutCount(), before + 2);
    EXPECT_TRUE(controller->previewWidget()->isVisibleTo(tab));

    // Selected stacks with no notes: the tab says there is nothing to print.
    controller->setSelectedCases({});
    controller->sourcePopUp()->setCurrentIndex(controller->sourcePopUp()->findData(1));
    EXPECT_EQ(controller->printSource(), 1);
    EXPECT_TRUE(controller->nothingToPrintLabel()->isVisibleTo(tab));
    EXPECT_FALSE(controller->previewWidget()->isVisibleTo(tab));
    tab->hide();
}

TEST_F(ImportExportPrintController, ALongJobShowsProgressAndCanBeCancelled)
{
    controller->setSelectedNotes(colouredNotes(12));
    controller->selectPrintLayout(0); // 24 pages
    QList<int> done;
    // The slot runs inside printToFile, on the same thread, so the cancel arrives while the job is
    // under way. Had it been heeded late, a 4 would follow in done.
    QObject::connect(controller.get(), &LKPrintViewController::pagePrinted, controller.get(),
                     [&](int printed, int total) {
                         done.append(printed);
                         EXPECT_EQ(total, 24);
                         if (printed == 3)
                             controller->cancelPrinting();
                     });
    const QString pdf = temp.filePath("cancelled.pdf");
    Error error;
    // A cancel returns false just as a failure does, but leaves the error null; a caller needs
    // both values to tell the two apart.
    EXPECT_FALSE(controller->printToFile(pdf, &error, true));
    EXPECT_TRUE(error.isNull()) << "a cancel is not an error to report";
    EXPECT_EQ(done, (QList<int>{1, 2, 3}));
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "the half-printed file is removed";
}

} // namespace
} // namespace lk::importexporttest
