/*
 * Checks where slides land on printed pages, in three steps: which page, row and column each slide
 * gets, which rectangle in points belongs to that place, and which pixels a drawn page shows
 * there. The placement tests pass made-up slide sets to layoutSlideSets and compare tuples; a
 * fixture test takes the manager from notes through repeated layouts. The view tests get a
 * configured view from viewFor and query its rectangles. The drawing tests paint one page into an
 * image and sample it at the rectangles the view reports, so they lean on the geometry being
 * right.
 */
#include "importexport/print/LKSlidePrintLayoutManager.h"
#include "importexport/print/LKSlidePrintView.h"

#include "importexport/SlidePrintFixture.h"
#include "study/slideshow/LKSlideshow.h"

#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

namespace lk::importexporttest {
namespace {

using Place = std::tuple<unsigned, unsigned, unsigned, bool>; // page, row, column, turned

// Slide sets of the given sizes; each slide's one facet names its set and
// index in the text, so frames can be traced back.
QList<QList<QList<LKSlideFacet>>> sets(const QList<int> &sizes)
{
    // Sizes {2, 1} give the texts 0.0 and 0.1 in the first set and 1.0 in the second. A size of 0
    // still appends its set, with no slides in it.
    QList<QList<QList<LKSlideFacet>>> made;
    for (int s = 0; s < sizes.size(); ++s) {
        QList<QList<LKSlideFacet>> set;
        for (int i = 0; i < sizes[s]; ++i) {
            LKSlideFacet facet;
            facet.setHtmlText(QStringLiteral("%1.%2").arg(s).arg(i));
            set.append({facet});
        }
        made.append(set);
    }
    return made;
}

// The tuples keep the order in which the frames are returned, which is slide order and not page
// order: with layout 4 the second tuple is on page 2 and the third is back on page 1. Comparing
// ordered lists therefore also catches two slides that swapped places. The layout number indexes
// the table unchecked, so it must be from 0 to 14.
QList<Place> places(int layout, const QList<int> &sizes)
{
    const auto &d = LKSlidePrintLayoutManager::layouts()[layout];
    QList<Place> result;
    for (const LKSlidePrintFrame &f :
         LKSlidePrintLayoutManager::layoutSlideSets(sets(sizes), d.rows, d.columns, d.twoSidedMode))
        result.append({f.page, f.row, f.column, f.isFlipped()});
    return result;
}

// Three kinds of placement show up with two-slide sets. Layouts 0, 2, 7 and 14 put the slides one
// after the other, 4 and 8 put the second slide on the following page, and 3 puts it turned in the
// row below. In layout 8 the second slide also changes from column 0 to column 1, so the two meet
// when the sheet is turned over sideways.
TEST(ImportExportPrintPlacement, TheWorkedTableOfThreeTwoSlideSets)
{
    // Layout 8 traced: sets 0 and 1 take rows 0 and 1 of pages 1 and 2, which uses up both rows,
    // so set 2 opens pages 3 and 4. In layout 14 all three sets fit on page 1, one row each.
    const QList<QPair<int, QList<Place>>> table = {
        {0, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}}},
        {2, {{1, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 0}, {3, 0, 0, 0}, {3, 1, 0, 0}}},
        {3, {{1, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 0, 0}, {2, 1, 0, 1}, {3, 0, 0, 0}, {3, 1, 0, 1}}},
        {4, {{1, 0, 0, 0}, {2, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}},
        {7, {{1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {2, 0, 0, 0}, {2, 0, 1, 0}}},
        {8, {{1, 0, 0, 0}, {2, 0, 1, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 0, 0, 0}, {4, 0, 1, 0}}},
        {14, {{1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 2, 0, 0}, {1, 2, 1, 0}}},
    };
    for (const auto &[layout, expected] : table)
        EXPECT_EQ(places(layout, {2, 2, 2}), expected) << "layout " << layout;
}

TEST(ImportExportPrintPlacement, OddSetsTurnsAndPageBreaks)
{
    struct Case
    {
        const char *what;
        int layout;
        QList<int> sizes;
        QList<Place> expected;
    };
    // The second case shows that a foldable place takes a pair of rows. Slides 0 and 1 of the
    // three-slide set fill page 1, slide 2 gets row 0 of page 2, and row 1 there stays free for
    // the back it doesn't have, so the next set goes to page 3. In the last case the first set
    // covers rows 0 and 1 of a two-row page, which sends the next set to page 2 even though column
    // 1 of row 1 is free.
    const QList<Case> cases = {
        {"a three-slide set double-sided puts its third slide on the front, next column",
         8,
         {3, 2},
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}}},
        {"foldable: a three-slide set turns only its second slide",
         3,
         {3, 1},
         {{1, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 0, 0}, {3, 0, 0, 0}}},
        {"one-slide sets fill the rows of a page, then the next page",
         5,
         {1, 1, 1, 1},
         {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {2, 0, 0, 0}}},
        {"every set starts a new row of 8 by 4, and page 2 follows row 7",
         14,
         {2, 2, 2, 2, 2, 2, 2, 2, 1},
         {{1, 0, 0, 0},
          {1, 0, 1, 0},
          {1, 1, 0, 0},
          {1, 1, 1, 0},
          {1, 2, 0, 0},
          {1, 2, 1, 0},
          {1, 3, 0, 0},
          {1, 3, 1, 0},
          {1, 4, 0, 0},
          {1, 4, 1, 0},
          {1, 5, 0, 0},
          {1, 5, 1, 0},
          {1, 6, 0, 0},
          {1, 6, 1, 0},
          {1, 7, 0, 0},
          {1, 7, 1, 0},
          {2, 0, 0, 0}}},
        {"a set longer than a row wraps, and the next set starts a row further, on page 2",
         7,
         {3, 1},
         {{1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(places(c.layout, c.sizes), c.expected) << c.what;
}

TEST(ImportExportPrintPlacement, LayoutNumbersOutsideTheTableAreRefused)
{
    LKSlidePrintLayoutManager manager({});
    manager.setPrintLayout(10);
    EXPECT_EQ(manager.numberOfRows(), 3u);
    EXPECT_EQ(manager.numberOfColumns(), 2u);
    EXPECT_EQ(manager.twoSidedMode(), 1);
    // The numbers -1 and 15 lie directly on either side of the valid range 0 to 14. Layout 10 is
    // set beforehand so that a refused number has a known state to leave untouched.
    for (int bad : {-1, 15, 100}) {
        try {
            manager.setPrintLayout(bad);
            // Reached only when no exception was thrown, which is the failure here.
            ADD_FAILURE() << bad;
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), "Invalid layout in setPrintLayout:");
        }
    }
    EXPECT_EQ(manager.printLayout(), 10) << "a refused number changes nothing";
    manager.layout();
    EXPECT_TRUE(manager.slidePrintFrames().isEmpty()) << "no notes, no frames";
    EXPECT_EQ(manager.temporaryContext(), nullptr);
}

// The slide sets are read once out of a temporary slideshow, which then
// goes: printing holds plain values only, and another layout places the
// same slides again.
class ImportExportPrintManager : public SlidePrintFixture
{
};

TEST_F(ImportExportPrintManager, TheTemporaryContextGoesAfterTheLayoutAndOtherLayoutsReuseTheSets)
{
    const QList<LKNote *> notes = colouredNotes(3);
    // Counted before the manager exists, because the manager already holds its temporary slideshow
    // once it is constructed. The same count after the save at the end shows whether that
    // slideshow leaked into the library.
    const qint64 slideshows = countOf(LKSlideshow::EntityName);
    LKSlidePrintLayoutManager manager(notes);
    ASSERT_NE(manager.temporaryContext(), nullptr);
    ASSERT_NE(manager.slideshow(), nullptr);
    manager.setPrintLayout(0);
    manager.layout();
    EXPECT_EQ(manager.temporaryContext(), nullptr) << "dropped as soon as the sets are read";
    EXPECT_EQ(manager.slideshow(), nullptr);

    // Reduces frames to their slide texts and drops page, row and column, so that two layouts can
    // be compared for having the same slides in the same order.
    const auto texts = [](const QList<LKSlidePrintFrame> &frames) {
        QStringList made;
        for (const LKSlidePrintFrame &frame : frames) {
            QStringList facets;
            for (const LKSlideFacet &facet : frame.slideFacets)
                facets.append(facet.htmlText());
            made.append(facets.join(QLatin1Char('|')));
        }
        return made;
    };
    // This is a copy, so it still holds the first placement after the manager has been laid out
    // again.
    const QList<LKSlidePrintFrame> onePerPage = manager.slidePrintFrames();
    ASSERT_EQ(onePerPage.size(), 6) << "three notes of two slides";
    EXPECT_EQ(onePerPage.last().page, 6u);
    for (const QString &slide : texts(onePerPage))
        EXPECT_TRUE(slide.contains(QStringLiteral("side"))) << slide.toStdString();

    // The context and slideshow are gone by now, so this layout can only work from the sets read
    // during the first one.
    manager.setPrintLayout(14);
    manager.layout();
    const QList<LKSlidePrintFrame> eightByFour = manager.slidePrintFrames();
    EXPECT_EQ(texts(eightByFour), texts(onePerPage)) << "the same slides, placed again";
    for (const LKSlidePrintFrame &frame : eightByFour)
        EXPECT_EQ(frame.page, 1u);
    // Index 2 is the first slide of the second set, since each note gives two slides.
    EXPECT_EQ(eightByFour[2].row, 1u) << "each set starts a row";

    // Rows, columns and mode set one by one are what the next layout
    // places by; the layout number stays as it was.
    manager.setNumberOfRows(2);
    manager.setNumberOfColumns(1);
    manager.setTwoSidedMode(2);
    manager.layout();
    const QList<LKSlidePrintFrame> folded = manager.slidePrintFrames();
    ASSERT_EQ(folded.size(), 6);
    EXPECT_EQ(manager.printLayout(), 14);
    EXPECT_EQ(texts(folded), texts(onePerPage));
    // Each page holds one pair: slide 3 gives page 3 / 2 + 1 = 2 and row 3 % 2 = 1, and being odd
    // it is the turned back.
    for (int i = 0; i < folded.size(); ++i) {
        EXPECT_EQ(folded[i].page, unsigned(i / 2 + 1)) << i;
        EXPECT_EQ(folded[i].row, unsigned(i % 2)) << i;
        EXPECT_EQ(folded[i].isFlipped(), i % 2 == 1) << "the back turned below its front, " << i;
    }

    // Nothing of the temporary slideshow reached the library.
    library->saveAndSync(false);
    EXPECT_EQ(countOf(LKSlideshow::EntityName), slideshows);
    for (LKNote *note : notes)
        EXPECT_FALSE(note->isDeleted());
}

// --- Page geometry -----------------------------------------------------------------------

// By default A4 with half-inch margins: 595 x 842 points, content 523 x 770.
LKSlidePrintView viewFor(int layout, QList<LKSlidePrintFrame> frames = {},
                         QPageSize::PageSizeId paper = QPageSize::A4, double margin = 36)
{
    const auto &d = LKSlidePrintLayoutManager::layouts()[layout];
    LKSlidePrintView view;
    view.setNumberOfRows(d.rows);
    view.setNumberOfColumns(d.columns);
    view.setSlidePrintFrames(std::move(frames));
    view.setPageLayout(QPageLayout(QPageSize(paper), QPageLayout::Portrait,
                                   QMarginsF(margin, margin, margin, margin), QPageLayout::Point));
    // Comes last, when the grid, the frames and the paper are all set.
    view.updateLayout();
    return view;
}

TEST(ImportExportPrintView, PagesCellsAndSlideRects)
{
    LKSlidePrintFrame last;
    // The highest page number among the frames sets the page count: frames on pages 1 and 3 make
    // three pages, with page 2 counted although it has no frame.
    last.page = 3;
    LKSlidePrintView view = viewFor(7, {LKSlidePrintFrame{}, last});
    EXPECT_EQ(view.numberOfPages(), 3u);
    EXPECT_EQ(view.pageSize(), QSizeF(595, 842));
    EXPECT_EQ(view.viewSize(), QSizeF(595, 3 * 842));
    EXPECT_EQ(view.rectForPage(1), QRectF(0, 0, 595, 842)) << "page 1 at the top";
    EXPECT_EQ(view.rectForPage(3), QRectF(0, 2 * 842, 595, 842));
    EXPECT_EQ(view.contentRectForPage(2), QRectF(36, 842 + 36, 523, 770));
    // Cells of whole points: 261 x 385; row 0 at the top.
    EXPECT_EQ(view.rectForPageRowColumn(1, 0, 0), QRectF(36, 36, 261, 385));
    // Half of 523 x 770 is 261.5 x 385, floored to 261 x 385. Cell (1, 1) therefore starts at 36 +
    // 261 = 297 and 36 + 385 = 421.
    EXPECT_EQ(view.rectForPageRowColumn(1, 1, 1), QRectF(297, 421, 261, 385));
    // 5 % of the cell on each side, made whole outwards.
    EXPECT_EQ(view.slideRectForPageRowColumn(1, 1, 1), QRectF(310, 440, 235, 347));
    // The numbers come from the cell at (297, 421): 5 % is 13.05 across and 19.25 down, so the
    // exact edges are 310.05, 440.25, 544.95 and 786.75. Rounded outwards they are 310, 440, 545
    // and 787, a rect of 235 x 347. Page 2 only adds the 842 points of the page above it.
    EXPECT_EQ(view.slideRectForPageRowColumn(2, 1, 1), QRectF(310, 842 + 440, 235, 347));

    LKSlidePrintView empty = viewFor(0);
    EXPECT_EQ(empty.numberOfPages(), 0u) << "no frames, no pages";
    EXPECT_EQ(empty.viewSize().height(), 0);
}

TEST(ImportExportPrintView, RowsThatDoNotFillThePageLeaveTheGapAtTheTop)
{
    struct Case
    {
        const char *paper;
        QPageSize::PageSizeId id;
        double margin;
        double firstRowY; // page 1, row 0
        double cellHeight;
    };
    // Letter with quarter-inch margins: content 756 high, rows of 94, 4 over.
    // A4 with half-inch margins: content 770 high, rows of 96, 2 over.
    const Case cases[] = {
        {"Letter", QPageSize::Letter, 18, 18 + 4, 94},
        {"A4", QPageSize::A4, 36, 36 + 2, 96},
    };
    for (const Case &c : cases) {
        for (int layout = 0; layout < LKSlidePrintLayoutManager::NumberOfLayouts; ++layout) {
            const auto &d = LKSlidePrintLayoutManager::layouts()[layout];
            // The gap and the cell height in the cases are worked out for eight rows and hold for
            // no other row count.
            if (d.rows != 8)
                continue;
            LKSlidePrintFrame second;
            second.page = 2;
            // The frame on page 2 gives the view a second page, whose gap is checked below.
            const LKSlidePrintView view = viewFor(layout, {LKSlidePrintFrame{}, second}, c.id, c.margin);
            const QRectF content = view.contentRectForPage(1);
            const double w = std::floor(content.width() / d.columns);
            SCOPED_TRACE(std::string(c.paper) + ", layout " + std::to_string(layout));
            for (unsigned row = 0; row < 8; ++row) {
                EXPECT_EQ(view.rectForPageRowColumn(1, row, 0),
                          QRectF(c.margin, c.firstRowY + row * c.cellHeight, w, c.cellHeight))
                    << "row " << row;
            }
            const QRectF last = view.rectForPageRowColumn(1, 7, d.columns - 1);
            // On Letter the eighth row ends at 22 + 8 * 94 = 774, which is 792 less the margin of
            // 18. The leftover of the flooring must go above row 0 for this to hold.
            EXPECT_EQ(last.bottom(), content.bottom()) << "the last row ends on the bottom margin";
            EXPECT_EQ(last.left(), c.margin + (d.columns - 1) * w);
            EXPECT_EQ(view.rectForPageRowColumn(2, 0, 0).top(), view.pageSize().height() + c.firstRowY)
                << "the next page has the same gap";
        }
    }
}

// Every layout on Letter and on A4: the cells tile the content rect row by
// row without overlapping, each slide rect keeps 5 % of its cell free on
// every side (less the outward rounding to whole points), and the slide,
// scaled to fit, keeps its 4:3 or 8:3 shape inside it.
TEST(ImportExportPrintView, FifteenLayoutsOnLetterAndA4)
{
    const struct
    {
        const char *name;
        QPageSize::PageSizeId id;
        double margin;
    } papers[] = {{"Letter", QPageSize::Letter, 18}, {"A4", QPageSize::A4, 36}};
    for (const auto &paper : papers) {
        for (int layout = 0; layout < LKSlidePrintLayoutManager::NumberOfLayouts; ++layout) {
            SCOPED_TRACE(std::string(paper.name) + ", layout " + std::to_string(layout));
            const auto &d = LKSlidePrintLayoutManager::layouts()[layout];
            const LKSlidePrintView view = viewFor(layout, {LKSlidePrintFrame{}}, paper.id, paper.margin);
            const QRectF content = view.contentRectForPage(1);
            // The size of the slide in its own units, before scaling. Only its ratio to the slide
            // rect matters below.
            const QSizeF slideView = view.slideViewSize();
            QList<QRectF> cells;
            for (unsigned row = 0; row < d.rows; ++row) {
                for (unsigned column = 0; column < d.columns; ++column) {
                    const QRectF cell = view.rectForPageRowColumn(1, row, column);
                    EXPECT_TRUE(content.contains(cell)) << row << "," << column;
                    // Flooring to whole points may cost a cell less than one point in each
                    // direction.
                    EXPECT_GT(cell.width(), content.width() / d.columns - 1);
                    EXPECT_GT(cell.height(), content.height() / d.rows - 1);
                    // Compared with every cell before it. QRectF::intersects is false for rects
                    // that merely share an edge, so neighbours may touch.
                    for (const QRectF &other : cells)
                        EXPECT_FALSE(other.intersects(cell)) << row << "," << column;
                    cells.append(cell);

                    const QRectF slide = view.slideRectForPageRowColumn(1, row, column);
                    EXPECT_EQ(slide, slide.toAlignedRect().toRectF()) << "whole points";
                    // Rounding outwards can eat up to one point of the free border on each side,
                    // hence the 1 taken off.
                    EXPECT_GE(slide.left() - cell.left(), cell.width() * 0.05 - 1);
                    EXPECT_GE(cell.right() - slide.right(), cell.width() * 0.05 - 1);
                    EXPECT_GE(slide.top() - cell.top(), cell.height() * 0.05 - 1);
                    EXPECT_GE(cell.bottom() - slide.bottom(), cell.height() * 0.05 - 1);
                    // The smaller ratio decides, so that neither side sticks out. For layout 7 on
                    // A4 the rect is 235 x 347 and the slide 800 x 600: the ratios are 0.294 and
                    // 0.578, and the slide is drawn 235 x 176.25, filling the width.
                    const double scale =
                        std::min(slide.width() / slideView.width(), slide.height() / slideView.height());
                    EXPECT_LE(slideView.width() * scale, slide.width() + 1e-9);
                    EXPECT_LE(slideView.height() * scale, slide.height() + 1e-9);
                    EXPECT_TRUE(qFuzzyCompare(slideView.width() * scale, slide.width()) ||
                                qFuzzyCompare(slideView.height() * scale, slide.height()))
                        << "the slide fills its rect one way";
                }
            }
            const QRectF last = cells.constLast();
            EXPECT_EQ(last.bottom(), content.bottom()) << "the last row stands on the bottom margin";
            // Each column loses less than a point to the floor, so the strip left over on the
            // right is narrower than the number of columns: 523 over 4 columns gives cells of 130
            // and leaves 3.
            EXPECT_LE(content.right() - last.right(), d.columns) << "columns of whole points";
        }
    }
}

TEST(ImportExportPrintView, SlideViewSizesOfTheFifteenLayouts)
{
    for (int layout = 0; layout < LKSlidePrintLayoutManager::NumberOfLayouts; ++layout) {
        const auto &d = LKSlidePrintLayoutManager::layouts()[layout];
        // The default is 4:3. The two wide sizes, 1600 x 600 and 800 x 300, are 8:3, and 400 x 300
        // is 4:3 again at half the size. The two-sided mode plays no part in the expectation.
        QSizeF expected(800, 600);
        if (d.rows == 3 && d.columns == 1)
            expected = QSizeF(1600, 600);
        else if (d.rows == 8 && d.columns == 2)
            expected = QSizeF(800, 300);
        else if (d.rows == 8 && d.columns == 4)
            expected = QSizeF(400, 300);
        EXPECT_EQ(viewFor(layout).slideViewSize(), expected) << "layout " << layout;
    }
}

// --- Drawing a page ------------------------------------------------------------------------

// A slide of one facet without text: only its background and, when given,
// a picture.
LKSlidePrintFrame plainFrame(unsigned page, unsigned row, unsigned column, QColor color, bool flipped = false,
                             const QString &picture = {})
{
    LKSlideFacet facet;
    facet.setBackgroundColor(color);
    facet.setImageSource(picture);
    LKSlidePrintFrame frame;
    frame.page = page;
    frame.row = row;
    frame.column = column;
    frame.flipped = flipped;
    frame.slideFacets = {facet};
    return frame;
}

// The page drawn at 2 pixels per point.
QImage drawPage(const LKSlidePrintView &view, unsigned page)
{
    QImage image((view.pageSize() * 2).toSize(), QImage::Format_RGB32);
    // Magenta is in none of the slides, so a spot the view fails to paint can't pass for the white
    // of the paper.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.scale(2, 2);
    view.printPage(painter, page);
    return image;
}

TEST(ImportExportPrintView, EachSlideIsDrawnInItsCellFittedAndCentred)
{
    LKSlidePrintView view =
        viewFor(7, {plainFrame(1, 0, 0, QColor(0, 160, 0)), plainFrame(1, 0, 1, QColor(230, 160, 0)),
                    plainFrame(1, 1, 1, QColor(120, 0, 160)), plainFrame(2, 0, 0, Qt::gray)});
    const QImage page = drawPage(view, 1);
    // Takes a position in page points, as the view's rects give it, to its pixel in the doubled
    // image.
    auto at = [&](QPointF p) { return page.pixelColor((p * 2).toPoint()); };
    const QList<QPair<QPair<int, int>, QColor>> cells = {
        {{0, 0}, QColor(0, 160, 0)}, {{0, 1}, QColor(230, 160, 0)}, {{1, 1}, QColor(120, 0, 160)}};
    for (const auto &[rc, color] : cells) {
        const QRectF slide = view.slideRectForPageRowColumn(1, rc.first, rc.second);
        // The 4:3 slide fills the slide rect's width and is centred in its
        // height, with white above and below.
        const double drawnHeight = slide.width() * 600 / 800;
        // For cell (0, 0) the slide rect is 235 x 347 at (49, 55). The slide is 176.25 high, which
        // leaves 85.375 above and below it, so it starts at 140.375. The samples lie 6 points
        // inside and 4 points outside these edges, clear of any blending on the edge itself.
        const double top = slide.top() + (slide.height() - drawnHeight) / 2;
        EXPECT_TRUE(near(at({slide.center().x(), top + 6}), color)) << rc.first << "," << rc.second;
        EXPECT_TRUE(near(at({slide.center().x(), top + drawnHeight - 6}), color));
        EXPECT_EQ(at({slide.center().x(), top - 4}), QColor(Qt::white)) << "centred: space above";
        EXPECT_EQ(at({slide.center().x(), top + drawnHeight + 4}), QColor(Qt::white))
            << "centred: space below";
    }
    const QRectF empty = view.slideRectForPageRowColumn(1, 1, 0);
    EXPECT_EQ(at(empty.center()), QColor(Qt::white)) << "an empty cell stays white";
    EXPECT_EQ(at({2, 2}), QColor(Qt::white)) << "the margin is white, the whole page painted";
    // The sample point comes from page 1's rect because printPage draws every page from the top of
    // the image, without the offset of 842 points that page 2 has in the view.
    EXPECT_TRUE(
        near(drawPage(view, 2).pixelColor(view.slideRectForPageRowColumn(1, 0, 0).center().toPoint() * 2),
             Qt::gray))
        << "page 2 draws its own frames";
}

TEST(ImportExportPrintView, ATurnedSlideIsUpsideDownInTheSamePlace)
{
    // Declared first so that the folder and the picture in it outlast both drawings.
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.png");
    ASSERT_TRUE(redOverBlue(200, 200).save(picture));
    LKSlidePrintView upright = viewFor(3, {plainFrame(1, 1, 0, Qt::white, false, picture)});
    LKSlidePrintView turned = viewFor(3, {plainFrame(1, 1, 0, Qt::white, true, picture)});
    const QImage a = drawPage(upright, 1);
    const QImage b = drawPage(turned, 1);
    // Red and blue rows of each, within the slide's rect.
    const QRect slide = QRectF(upright.slideRectForPageRowColumn(1, 1, 0).topLeft() * 2,
                               upright.slideRectForPageRowColumn(1, 1, 0).size() * 2)
                            .toRect();
    // Averages the positions of the pixels close to one colour, looking at every second pixel each
    // way. Count tells how many matched; with none the result is a null point instead of a
    // division by zero, which is why each call is followed by a check of the count.
    auto centroid = [&](const QImage &image, QColor color, int *count) {
        qint64 sumY = 0;
        qint64 sumX = 0;
        *count = 0;
        for (int y = slide.top(); y <= slide.bottom(); y += 2)
            for (int x = slide.left(); x <= slide.right(); x += 2)
                if (near(image.pixelColor(x, y), color, 20)) {
                    sumY += y;
                    sumX += x;
                    ++*count;
                }
        return *count ? QPointF(double(sumX) / *count, double(sumY) / *count) : QPointF();
    };
    // Shared by the four calls below and overwritten by each, so it has to be checked before the
    // next call.
    int n = 0;
    const QPointF redA = centroid(a, Qt::red, &n);
    ASSERT_GT(n, 50);
    const QPointF blueA = centroid(a, Qt::blue, &n);
    ASSERT_GT(n, 50);
    const QPointF redB = centroid(b, Qt::red, &n);
    ASSERT_GT(n, 50);
    const QPointF blueB = centroid(b, Qt::blue, &n);
    ASSERT_GT(n, 50);
    EXPECT_LT(redA.y(), blueA.y()) << "upright: red above blue";
    EXPECT_GT(redB.y(), blueB.y()) << "turned: blue above red";
    // Turned about the slide's own centre: the picture's centre moves to
    // the point mirrored through the drawn slide's centre, inside the cell.
    const QPointF centreA = (redA + blueA) / 2;
    const QPointF centreB = (redB + blueB) / 2;
    const QPointF drawnCentre = QRectF(slide).center();
    // Half a turn about c takes a point p to 2c - p, so a point and its turned image add up to 2c.
    // The midpoint between the red and blue centroids is the same spot of the picture in both
    // drawings, which makes it such a pair. The slack of 6 pixels allows for the coarse sampling
    // and soft edges.
    EXPECT_NEAR(centreA.x() + centreB.x(), 2 * drawnCentre.x(), 6);
    EXPECT_NEAR(centreA.y() + centreB.y(), 2 * drawnCentre.y(), 6);
}

} // namespace
} // namespace lk::importexporttest
