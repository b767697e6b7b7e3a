#include "importexport/print/LKSlidePrintView.h"

#include "ui/kit/IntegralRect.h"
#include "ui/kit/slides/LKSlideView.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace lk {

LKSlidePrintView::LKSlidePrintView() = default;

void LKSlidePrintView::updateLayout()
{
    m_framesByPage.clear();
    unsigned pages = 0;
    for (int i = 0; i < m_frames.size(); ++i) {
        pages = std::max(pages, m_frames[i].page);
        m_framesByPage[m_frames[i].page].append(i);
    }
    m_numberOfPages = pages;
}

QSizeF LKSlidePrintView::pageSize() const
{
    // Qt's print dialog has no scaling factor: the paper size as it is.
    return m_pageLayout.isValid() ? m_pageLayout.fullRect(QPageLayout::Point).size() : QSizeF();
}

QSizeF LKSlidePrintView::viewSize() const
{
    const QSizeF page = pageSize();
    return QSizeF(page.width(), page.height() * m_numberOfPages);
}

QRectF LKSlidePrintView::rectForPage(unsigned page) const
{
    const QSizeF size = pageSize();
    return QRectF(QPointF(0, (double(page) - 1) * size.height()), size);
}

QRectF LKSlidePrintView::contentRectForPage(unsigned page) const
{
    if (!m_pageLayout.isValid())
        return {};
    return m_pageLayout.paintRect(QPageLayout::Point).translated(0, rectForPage(page).top());
}

QRectF LKSlidePrintView::rectForPageRowColumn(unsigned page, unsigned row, unsigned column) const
{
    const QRectF content = contentRectForPage(page);
    const float w = std::floor(float(content.width()) / float(std::max(m_columns, 1u)));
    const unsigned rows = std::max(m_rows, 1u);
    const float h = std::floor(float(content.height()) / float(rows));
    // The rows stand on the bottom of the content rect: what the whole-point
    // cells leave over stays above row 0, at the top of the page.
    return QRectF(column * w + content.x(), content.bottom() - double(rows - row) * h, w, h);
}

QRectF LKSlidePrintView::slideRectForPageRowColumn(unsigned page, unsigned row, unsigned column) const
{
    const QRectF cell = rectForPageRowColumn(page, row, column);
    const double dx = cell.width() * 0.05;
    const double dy = cell.height() * 0.05;
    return integralRectF(cell.adjusted(dx, dy, -dx, -dy));
}

QSizeF LKSlidePrintView::slideViewSize() const
{
    const float s = m_rows > 4 ? 0.5f : 1.0f;
    const float b = 2 * m_columns < m_rows ? 1600.0f : 800.0f;
    return QSizeF(std::floor(b * s), std::floor(600.0f * s));
}

QList<const LKSlidePrintFrame *> LKSlidePrintView::framesOnPage(unsigned page) const
{
    QList<const LKSlidePrintFrame *> frames;
    for (int index : m_framesByPage.value(page))
        frames.append(&m_frames[index]);
    return frames;
}

void LKSlidePrintView::printPage(QPainter &painter, unsigned page) const
{
    const QSizeF paper = pageSize();
    painter.fillRect(QRectF(QPointF(0, 0), paper), Qt::white);
    const QSizeF viewSize = slideViewSize();
    const double top = rectForPage(page).top();
    // One view draws the page's slides in turn: its text documents are
    // made once and refilled, not made again for every slide.
    LKSlideView view(viewSize);
    view.setSlideAppearance(m_appearance);
    // The page is white already: the white of the print appearances is not
    // painted a second time under every slide.
    view.setUnderlyingColor(Qt::white);
    const QTransform pageTransform = painter.transform();
    for (const LKSlidePrintFrame *frame : framesOnPage(page)) {
        const QRectF slide = slideRectForPageRowColumn(page, frame->row, frame->column).translated(0, -top);
        const float scale =
            std::min(float(slide.width() / viewSize.width()), float(slide.height() / viewSize.height()));
        if (!(scale > 0))
            continue;
        const float drawnWidth = float(viewSize.width()) * scale;
        const float drawnHeight = float(viewSize.height()) * scale;
        const float x = std::floor(float(slide.x()) + (float(slide.width()) - drawnWidth) / 2);
        const float y = std::floor((float(slide.height()) - drawnHeight) / 2 + float(slide.y()));

        view.setSlideFacets(frame->slideFacets);
        view.setNumberOfVisibleFacets(frame->slideFacets.size());
        view.layout();

        // A transform in place of a save and restore per slide: a printer
        // writes every restore into the page, a new transform only when
        // something is drawn with it.
        QTransform slideTransform = pageTransform;
        if (frame->isFlipped()) {
            slideTransform.translate(x + std::floor(drawnWidth), y + std::floor(drawnHeight));
            slideTransform.scale(-scale, -scale);
        } else {
            slideTransform.translate(x, y);
            slideTransform.scale(scale, scale);
        }
        painter.setTransform(slideTransform);
        view.draw(painter);
    }
    painter.setTransform(pageTransform);
}

// --- Printing -----------------------------------------------------------------------------

LKSlidePrintJob::LKSlidePrintJob(LKSlidePrintView &view, QPrinter &printer) : m_view(view), m_printer(printer)
{
}

LKSlidePrintJob::~LKSlidePrintJob()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

bool LKSlidePrintJob::begin()
{
    m_view.setPageLayout(m_printer.pageLayout());
    m_view.updateLayout();
    const unsigned count = m_view.numberOfPages();
    unsigned from = 1;
    unsigned to = count;
    if (m_printer.fromPage() > 0 && m_printer.toPage() > 0) {
        from = std::max(from, unsigned(m_printer.fromPage()));
        to = std::min(to, unsigned(m_printer.toPage()));
    }
    m_pages.clear();
    for (unsigned page = from; page <= to; ++page)
        m_pages.append(page);
    if (m_pages.isEmpty()) {
        m_errorString = QCoreApplication::translate("LKSlidePrintView", "There is nothing to print.");
        return false;
    }
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&m_printer)) {
        m_errorString = QCoreApplication::translate("LKSlidePrintView", "The printer could not be started.");
        m_painter.reset();
        return false;
    }
    return true;
}

bool LKSlidePrintJob::printNextPage()
{
    if (!m_painter || m_printed >= m_pages.size())
        return true;
    if (m_printed > 0 && !m_printer.newPage()) {
        m_errorString =
            QCoreApplication::translate("LKSlidePrintView", "The printer could not start a new page.");
        return true;
    }
    // The painter starts at the printable area's corner in device pixels;
    // pages are drawn in points from the paper's corner.
    const QPageLayout &layout = m_view.pageLayout(); // the printer's, as begin() read it
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    const double perPoint = m_printer.resolution() / 72.0;
    m_painter->save();
    m_painter->scale(perPoint, perPoint);
    if (layout.mode() == QPageLayout::StandardMode)
        m_painter->translate(-paint.topLeft());
    m_view.printPage(*m_painter, m_pages[m_printed]);
    m_painter->restore();
    ++m_printed;
    return m_printed >= m_pages.size();
}

bool LKSlidePrintJob::finish()
{
    if (!m_painter)
        return false;
    const bool ended = m_painter->end();
    m_painter.reset();
    if (!m_errorString.isEmpty())
        return false;
    if (!ended || m_printer.printerState() == QPrinter::Error) {
        m_errorString = QCoreApplication::translate("LKSlidePrintView", "The printer reported an error.");
        return false;
    }
    return true;
}

void LKSlidePrintJob::cancel()
{
    m_printer.abort();
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    // A half-written file is of no use to anyone.
    if (!m_printer.outputFileName().isEmpty())
        QFile::remove(m_printer.outputFileName());
}

bool LKSlidePrintJob::printAll(LKSlidePrintView &view, QPrinter &printer, QString *errorString)
{
    LKSlidePrintJob job(view, printer);
    bool ok = job.begin();
    if (ok) {
        while (!job.printNextPage()) {
        }
        ok = job.finish();
    }
    if (!ok && errorString)
        *errorString = job.errorString();
    return ok;
}

} // namespace lk
