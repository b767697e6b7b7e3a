#pragma once

// Draws the print frames of a layout page by page: the printing path's
// page painter (a printer, the print preview, or an image in tests).
//
//     LKSlidePrintView view;
//     view.setSlidePrintFrames(manager.slidePrintFrames());
//     view.setNumberOfRows(manager.numberOfRows());
//     view.setNumberOfColumns(manager.numberOfColumns());
//     view.setPageLayout(printer.pageLayout());
//     view.updateLayout();                         // page count
//     LKSlidePrintJob job(view, printer);          // or printPage() per page
//
// Geometry is in points (1/72 inch) with y growing downwards: the pages
// stack from page 1 at the top, rectForPage(p) = (0, (p - 1) H, W, H); the
// content rect is the page layout's printable rect on that page; cells
// divide it into rows (row 0 at the top) and columns of whole points; a
// slide takes its cell less 5 % of the cell's size on every side.
//
// A slide is drawn by an LKSlideView of slideViewSize() (800 x 600, 1600
// x 600 for the tall single-column layouts, halved beyond four rows),
// scaled to fit its slide rect and centred there, turned by 180 degrees
// about its own centre when the frame is flipped. Drawing is vector on a
// vector device, so text stays text in a PDF. One slide view draws a page's
// frames in turn and goes with the page: printing any number of pages holds
// one slide.
//
// Threads: the thread that owns it (the main thread when printing).

#include "importexport/print/LKSlidePrintFrame.h"

#include <QHash>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QPainter;
class QPrinter;

namespace lk {

class LKSlidePrintView
{
public:
    LKSlidePrintView();

    const QList<LKSlidePrintFrame> &slidePrintFrames() const { return m_frames; }
    void setSlidePrintFrames(QList<LKSlidePrintFrame> frames) { m_frames = std::move(frames); }
    unsigned numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(unsigned pages) { m_numberOfPages = pages; }
    unsigned numberOfRows() const { return m_rows; }
    void setNumberOfRows(unsigned rows) { m_rows = rows; }
    unsigned numberOfColumns() const { return m_columns; }
    void setNumberOfColumns(unsigned columns) { m_columns = columns; }
    int slideAppearance() const { return m_appearance; }
    void setSlideAppearance(int appearance) { m_appearance = appearance; }
    const QPageLayout &pageLayout() const { return m_pageLayout; }
    void setPageLayout(const QPageLayout &layout) { m_pageLayout = layout; }

    // The page count is the highest page of the frames (0 without frames).
    void updateLayout();

    // --- Geometry, in points --------------------------------------------
    // The paper size (the page layout's full rect); zero without a layout.
    QSizeF pageSize() const;
    // W by N x H.
    QSizeF viewSize() const;
    QRectF rectForPage(unsigned page) const;
    QRectF contentRectForPage(unsigned page) const;
    QRectF rectForPageRowColumn(unsigned page, unsigned row, unsigned column) const;
    QRectF slideRectForPageRowColumn(unsigned page, unsigned row, unsigned column) const;
    QSizeF slideViewSize() const;

    // The frames on that page, in layout order.
    QList<const LKSlidePrintFrame *> framesOnPage(unsigned page) const;
    // Draws one page in page coordinates (points, (0, 0) at the paper's top
    // left corner): white, then each frame's slide.
    void printPage(QPainter &painter, unsigned page) const;

private:
    QList<LKSlidePrintFrame> m_frames;
    QHash<unsigned, QList<int>> m_framesByPage; // frame indexes, by page
    unsigned m_numberOfPages = 1;
    unsigned m_rows = 1;
    unsigned m_columns = 1;
    int m_appearance = 0;
    QPageLayout m_pageLayout;
};

// Prints a view onto a printer one page at a time, so that the caller can
// show progress and stop between pages.
//
//     LKSlidePrintJob job(view, printer);
//     if (!job.begin()) ... job.errorString()
//     while (!job.printNextPage()) { ... }        // true when the last is done
//     job.finish();                                // or job.cancel()
//
// The printer's from and to pages choose the pages (0 means all). A view
// without pages makes no job at all: begin() answers false and nothing,
// not even a blank page, reaches the printer.
class LKSlidePrintJob
{
public:
    LKSlidePrintJob(LKSlidePrintView &view, QPrinter &printer);
    ~LKSlidePrintJob();
    LKSlidePrintJob(const LKSlidePrintJob &) = delete;
    LKSlidePrintJob &operator=(const LKSlidePrintJob &) = delete;

    bool begin();
    // Prints the next page; true once every page is printed.
    bool printNextPage();
    // Ends the job; false when the printer reported a failure.
    bool finish();
    // Stops the job; a file being printed to is removed.
    void cancel();

    int pagesPrinted() const { return m_printed; }
    int pageCount() const { return int(m_pages.size()); }
    const QString &errorString() const { return m_errorString; }

    // begin, every page, finish.
    static bool printAll(LKSlidePrintView &view, QPrinter &printer, QString *errorString = nullptr);

private:
    LKSlidePrintView &m_view;
    QPrinter &m_printer;
    std::unique_ptr<QPainter> m_painter;
    QList<unsigned> m_pages;
    int m_printed = 0;
    QString m_errorString;
};

} // namespace lk
