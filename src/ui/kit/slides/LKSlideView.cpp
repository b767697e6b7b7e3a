#include "ui/kit/slides/LKSlideView.h"

#include "ui/kit/slides/SlideImages.h"
#include "ui/kit/slides/SlidePageStyle.h"
#include "ui/kit/slides/SlideTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lk {

namespace Style = SlidePageStyle;

// Measures with one document per row, left as last measured: the layout's
// final measure of a row is at the size it keeps, so drawing reuses it.
class LKSlideView::Measure : public SlideTextMeasure
{
public:
    explicit Measure(std::map<int, std::unique_ptr<SlideTextDocument>> &documents) : m_documents(documents) {}

    QSizeF measure(int row, const LKSlideFacet &facet, double fontSize, double width) override
    {
        std::unique_ptr<SlideTextDocument> &document = m_documents[row];
        if (!document)
            document = std::make_unique<SlideTextDocument>();
        document->setFacetText(facet.htmlText(), fontSize, facet.fontFamily(),
                               SlideLayout::alignmentFor(facet.textAlignment()));
        document->layOutAtWidth(std::max(0.0, width));
        return QSizeF(document->idealWidth(), document->size().height());
    }

private:
    std::map<int, std::unique_ptr<SlideTextDocument>> &m_documents;
};

LKSlideView::LKSlideView(const QSizeF &size) : m_size(size) {}

LKSlideView::~LKSlideView() = default;

void LKSlideView::setSlideFacets(const QList<LKSlideFacet> &facets)
{
    const bool sameList = m_facets.isSharedWith(facets) && !facets.isEmpty();
    m_facets = facets;
    if (!sameList)
        m_numberOfVisibleFacets = facets.size();
}

void LKSlideView::layout()
{
    SlideLayoutInput input;
    input.facets = m_facets;
    input.size = m_size;
    input.appearance = m_appearance;
    input.numberOfVisibleFacets = m_numberOfVisibleFacets;
    input.hasBeenGraded = m_hasBeenGraded;
    input.firstRoleOfNextSlide = m_firstRoleOfNextSlide;
    // Documents stay from one layout to the next (a view drawing slide after
    // slide reuses them); rows the facets no longer have go.
    m_documents.erase(m_documents.lower_bound(int(m_facets.size())), m_documents.end());
    m_pictures.clear();
    Measure measure(m_documents);
    m_layout = SlideLayout::compute(input, measure, &SlideImages::pictureSize);
    m_laidOut = true;
}

QStringList LKSlideView::mediaRectStrings() const
{
    QStringList strings;
    for (const QRectF &rect : m_layout.mediaRects)
        strings.append(SlideLayout::rectString(rect));
    return strings;
}

QImage LKSlideView::picture(const SlidePicture &picture, const QSize &pixels)
{
    const QString key = QStringLiteral("%1|%2x%3").arg(picture.path).arg(pixels.width()).arg(pixels.height());
    const auto found = m_pictures.constFind(key);
    if (found != m_pictures.constEnd())
        return *found;
    const QImage image = SlideImages::readPicture(picture.path, pixels);
    m_pictures.insert(key, image);
    return image;
}

void LKSlideView::drawRow(QPainter &painter, int index, const SlideRow &row)
{
    if (!row.isVisible)
        return;
    if (row.grade != SlideRow::Grade::None) {
        const bool correct = row.grade == SlideRow::Grade::Correct;
        painter.save();
        painter.setPen(QPen(correct ? Style::correctChoiceBorder() : Style::wrongChoiceBorder(),
                            Style::ChoiceBorderWidth));
        painter.setBrush(correct ? Style::correctChoiceFill() : Style::wrongChoiceFill());
        const double inset = Style::ChoiceBorderWidth / 2;
        painter.drawRoundedRect(row.rect.adjusted(inset, inset, -inset, -inset), Style::RowCornerRadius,
                                Style::RowCornerRadius);
        painter.restore();
    }

    const auto document = m_documents.find(index);
    if (row.hasText && document != m_documents.end() && !row.textRect.isEmpty()) {
        SlideTextDocument &text = *document->second;
        // The layout measured the text at its box's width and placed it at
        // the width of its widest line; laying it out again at that width
        // moves nothing unless a line's place depends on the width.
        if (!(text.textWidth() >= row.textRect.width() && text.drawsTheSameWhenWider()))
            text.layOutAtWidth(row.textRect.width());
        // Text that fits its box needs no clip. A clip is not free on a
        // printer: every clip, and every restore after one, is written into
        // the page again.
        const bool clips = row.overflows ||
                           !row.textBox.contains(QRectF(row.textRect.topLeft(),
                                                        QSizeF(row.textRect.width(), text.size().height())));
        // The palette is made once per view: a new one for every row costs
        // more than the row's text on a printer.
        if (m_textContext.palette.color(QPalette::Text) != row.textColor)
            m_textContext.palette.setColor(QPalette::Text, row.textColor);
        m_textContext.clip = row.textBox.translated(-row.textRect.topLeft());
        if (clips) {
            painter.save();
            painter.setClipRect(row.textBox, Qt::IntersectClip);
            painter.translate(row.textRect.topLeft());
            text.documentLayout()->draw(&painter, m_textContext);
            painter.restore();
        } else {
            const QTransform slide = painter.transform();
            painter.translate(row.textRect.topLeft());
            text.documentLayout()->draw(&painter, m_textContext);
            painter.setTransform(slide);
        }
    }

    for (const SlidePicture &shown : row.pictures) {
        const QSize pixels = painter.deviceTransform().mapRect(shown.rect).size().toSize();
        const QImage image = picture(shown, pixels);
        if (!image.isNull())
            painter.drawImage(shown.rect, image);
        if (shown.isPoster && !shown.movieBadge.isEmpty())
            painter.drawImage(shown.movieBadge, SlideImages::movieBadge());
    }

    if (row.choiceBadge >= 0) {
        const QImage badge = SlideImages::choiceBadge(row.choiceBadge);
        if (!badge.isNull())
            painter.drawImage(row.choiceBadgeRect, badge);
    }
}

namespace {

// What drawing a slide changes of the caller's painter, put back when the
// slide is done. QPainter::save() and restore() would do the same, but a
// printer writes every restore into the page at once, drawn on or not;
// these setters are only written out when something is drawn next.
class PainterStateKeeper
{
public:
    explicit PainterStateKeeper(QPainter &painter)
        : m_painter(painter), m_hints(painter.renderHints()), m_pen(painter.pen()), m_brush(painter.brush()),
          m_font(painter.font()), m_transform(painter.transform())
    {
    }
    ~PainterStateKeeper()
    {
        m_painter.setRenderHints(~m_hints, false);
        m_painter.setRenderHints(m_hints, true);
        m_painter.setPen(m_pen);
        m_painter.setBrush(m_brush);
        m_painter.setFont(m_font);
        m_painter.setTransform(m_transform);
    }
    PainterStateKeeper(const PainterStateKeeper &) = delete;
    PainterStateKeeper &operator=(const PainterStateKeeper &) = delete;

private:
    QPainter &m_painter;
    QPainter::RenderHints m_hints;
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    QTransform m_transform;
};

} // namespace

void LKSlideView::draw(QPainter &painter)
{
    drawOver(painter, m_underlyingColor);
}

void LKSlideView::drawOver(QPainter &painter, const QColor &underlying)
{
    if (!m_laidOut)
        layout();
    const QRectF page(QPointF(0, 0), m_layout.size);
    if (page.width() < 1 || page.height() < 1)
        return;
    const PainterStateKeeper keeper(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Everything the layout places lies inside the slide (text that does
    // not fit is clipped to its own box), so the slide sets no clip of its
    // own: on a printer each clip is written into the page again after
    // every restore.
    if (!(underlying.isValid() && underlying == m_layout.background))
        painter.fillRect(page, m_layout.background);

    for (int i = 0; i < m_layout.rows.size(); ++i)
        drawRow(painter, i, m_layout.rows[i]);

    if (m_layout.showsRoles) {
        QFont font(Style::defaultFontFamily());
        font.setPixelSize(int(Style::roleFontSize(m_layout.size)));
        painter.setFont(font);
        painter.setPen(Style::roleLabelColor());
        const QFontMetricsF metrics(font);
        const QRectF current = Style::currentRoleRect(m_layout.size);
        const QRectF next = Style::nextRoleRect(m_layout.size);
        painter.drawText(current, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_layout.currentRole, Qt::ElideRight, current.width()));
        painter.drawText(next, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(m_layout.nextRole, Qt::ElideRight, next.width()));
    }

    if (m_layout.textOverflows) {
        // A dark cut with a light edge below it, at each corner.
        const double width = std::max(1.5, std::min(m_layout.size.width(), m_layout.size.height()) * 0.006);
        for (const QLineF &slit : Style::tuckSlits(m_layout.size)) {
            painter.setPen(QPen(QColor(255, 255, 255, 200), width, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(slit.translated(0, width));
            painter.setPen(QPen(QColor(60, 55, 50), width, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(slit);
        }
    }

    if (m_layout.drawsBorder) {
        const double inset = Style::PrintBorderWidth / 2;
        painter.setPen(QPen(Style::printBorderColor(), Style::PrintBorderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(page.adjusted(inset, inset, -inset, -inset));
    }
}

QImage LKSlideView::renderImage(double devicePixelRatio)
{
    if (!(devicePixelRatio > 0) || m_size.width() < 1 || m_size.height() < 1)
        return {};
    const QSize pixels = (m_size * devicePixelRatio).toSize();
    if (pixels.isEmpty() || double(pixels.width()) * pixels.height() > 16384.0 * 16384.0)
        return {};
    if (!m_laidOut)
        layout();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(devicePixelRatio);
    // An opaque background that covers every pixel leaves nothing to see
    // through: the picture then says so (no alpha channel), which lets the
    // stack draw and shadow it as the plain rectangle it is.
    const bool opaque = m_layout.background.isValid() && m_layout.background.alpha() == 255 &&
                        QSizeF(pixels) == m_layout.size * devicePixelRatio;
    image.fill(opaque ? m_layout.background : QColor(Qt::transparent));
    QPainter painter(&image);
    drawOver(painter, opaque ? m_layout.background : QColor());
    painter.end();
    if (opaque)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

} // namespace lk
