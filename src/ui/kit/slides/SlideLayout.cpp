/*
 * Computes where everything on a slide goes, without painting. compute() divides the slide into
 * one row per facet, picks each row's text and picture boxes, then has layoutText() shrink the
 * text and layoutPictures() fit the images. Text measuring and picture sizes come from the caller,
 * so the arithmetic here reads no file itself. The measurer may keep state per row, which makes
 * the order of measure calls matter.
 */
#include "ui/kit/slides/SlideLayout.h"

#include "model/entities/LKScalableText.h"
#include "ui/kit/slides/SlidePageStyle.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lk {

namespace Style = SlidePageStyle;

namespace {

constexpr double StandardFontSize = 18;

// A picture of natural size inside an area, never enlarged, on whole pixels.
QSizeF fitted(const QSize &natural, const QSizeF &area)
{
    // The smallest of the three ratios wins: 400x300 in 200x200 gives scale 0.5 and 200x150. The
    // floor of 1 below keeps a thin strip, such as 1000x1 at scale 0.1, from vanishing.
    if (natural.isEmpty() || area.isEmpty())
        return {};
    const double scale = std::min({1.0, area.width() / natural.width(), area.height() / natural.height()});
    return QSizeF(std::max(1.0, std::floor(natural.width() * scale)),
                  std::max(1.0, std::floor(natural.height() * scale)));
}

// Centring of a child of size inside a parent box: the offset that leaves
// equal room on both sides, cut to whole pixels, never below 0.
double centred(double parent, double child)
{
    return std::max(0.0, std::floor((parent - child) / 2));
}

// Finds the font size for one row, then places the text block in row.textBox, which must be set
// before. The size search leaves its last trial in the measurer, not necessarily the accepted
// size.
void layoutText(SlideRow &row, int index, const LKSlideFacet &facet, SlideAppearance appearance,
                bool hasMedia, SlideTextMeasure &measure)
{
    const QRectF box = row.textBox;
    const double start = fontSizeForTextScale(int(facet.textScale()), StandardFontSize);
    const double width = box.width();
    QSizeF measured;
    const auto fits = [&](double size) {
        measured = measure.measure(index, facet, size, width);
        return measured.height() <= box.height();
    };
    row.fontSize = SlideLayout::shrinkToFit(start, fits);
    // Measured again at the chosen size, because the search may have ended on a size that was too
    // large and drawing reuses the last measured document. This also yields the true height for
    // the overflow test when even the smallest size does not fit.
    measured = measure.measure(index, facet, row.fontSize, width);
    row.overflows = measured.height() > box.height();

    // Text without media is centred both ways. With media, column layout centres it across and
    // starts it at the top; otherwise it keeps the full box width and is centred down.
    const bool horizontally = !hasMedia || row.columnLayout;
    const bool vertically = !hasMedia || !row.columnLayout;
    double w = box.width();
    double x = box.left();
    if (horizontally) {
        w = std::min(std::ceil(measured.width()), box.width());
        // Offset from the right edge, so an odd pixel falls on the left: a width of 50 in a box of
        // 101 leaves 26 on the left and 25 on the right.
        x = box.right() - centred(box.width(), w) - w;
    }
    const double y = vertically ? box.top() + centred(box.height(), measured.height()) : box.top();
    row.textRect = QRectF(x, y, w, measured.height());
    row.alignment = SlideLayout::alignmentFor(facet.textAlignment());
    row.textColor = (appearance == SlideAppearance::Screen && facet.textColor().isValid())
                        ? facet.textColor()
                        : QColor(Qt::black);
    row.fontFamily = facet.fontFamily();
}

// Places the facet's image first and its poster second. mediaCount must equal the number of
// non-empty sources, since it decides how the box is divided.
void layoutPictures(SlideRow &row, const LKSlideFacet &facet, int mediaCount, bool hasText,
                    const SlideLayout::PictureSize &pictureSize)
{
    struct Source
    {
        QString source;
        bool poster;
    };
    QList<Source> sources;
    if (!facet.imageSource().isEmpty())
        sources.append({facet.imageSource(), false});
    if (!facet.videoPosterImageSource().isEmpty())
        sources.append({facet.videoPosterImageSource(), true});
    // Areas are paired with sources by index, so a source that is skipped below leaves its own
    // area empty and the other picture does not move.
    const QList<QRectF> areas = Style::pictureAreas(row.imageBox, mediaCount);
    for (int k = 0; k < sources.size() && k < areas.size(); ++k) {
        const QString path = SlideLayout::pathForSource(sources[k].source);
        if (path.isEmpty() || !pictureSize)
            continue;
        const QSize natural = pictureSize(path);
        const QRectF area = areas[k];
        const QSizeF size = fitted(natural, area.size());
        // An invalid natural size, meaning a file that could not be read, ends here as an empty
        // size.
        if (size.isEmpty())
            continue;
        SlidePicture picture;
        picture.path = path;
        picture.isPoster = sources[k].poster;
        double x = area.left();
        double y = area.top();
        if (mediaCount == 1) {
            y = area.top() + centred(area.height(), size.height());
            // A lone picture is centred across only in a column or without text; under ordinary
            // text it stays at the left edge.
            if (row.columnLayout || !hasText)
                x = area.right() - centred(area.width(), size.width()) - size.width();
        } else {
            // Two pictures share the box: each sits in the middle of its half.
            x = area.left() + centred(area.width(), size.width());
            y = area.top() + centred(area.height(), size.height());
        }
        picture.rect = QRectF(QPointF(x, y), size);
        if (picture.isPoster) {
            // Three quarters of the shorter side, up to the maximum: a 200x100 poster gives 75 if
            // the cap allows. A 1 pixel side gives 0, an empty rectangle that drawing skips.
            const double side = std::floor(
                std::min({size.width() * 0.75, size.height() * 0.75, Style::MovieBadgeMaximumSide}));
            picture.movieBadge = QRectF(x + std::floor((size.width() - side) / 2),
                                        y + std::floor((size.height() - side) / 2), side, side);
        }
        row.pictures.append(picture);
    }
}

} // namespace

SlideAppearance SlideLayout::appearanceFor(int value)
{
    if (value == 0)
        return SlideAppearance::Screen;
    if (value == 2)
        return SlideAppearance::PrintWithoutBorder;
    return SlideAppearance::PrintWithBorder;
}

// Binary search over whole steps down from start, relying on fits() staying true for every size
// below one that fits. From 18, with 12 the largest fitting size, it tries 18, 10, 14, 12 and 13,
// then returns 12. The smallest size is returned without being tried if nothing larger fits, so
// the caller must check for overflow.
double SlideLayout::shrinkToFit(double start, const std::function<bool(double)> &fits)
{
    if (!(start > 1) || fits(start))
        return start;
    // Stepping down 1 px from start ends at start - last, the first size at
    // or below 1, whether it fits or not.
    const int last = int(std::ceil(start - 1));
    int tooLarge = 0;
    int accepted = last;
    while (accepted - tooLarge > 1) {
        const int middle = tooLarge + (accepted - tooLarge) / 2;
        if (fits(start - middle))
            accepted = middle;
        else
            tooLarge = middle;
    }
    return start - accepted;
}

QString SlideLayout::rectString(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
             QString::number(rect.height()));
}

QString SlideLayout::pathForSource(const QString &source)
{
    if (source.isEmpty())
        return {};
    // Absolute paths are taken before any URL parsing, so characters such as % or # in a file name
    // keep their literal meaning. Anything that is neither such a path nor a file URL gives an
    // empty string and thus no picture.
    if (source.startsWith(QLatin1Char('/')))
        return source;
    const QUrl url(source);
    if (url.isLocalFile())
        return url.toLocalFile();
    return {};
}

Qt::Alignment SlideLayout::alignmentFor(qint64 code)
{
    if (code == 3)
        return Qt::AlignRight;
    if (code == 2)
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// Lays out all facets, including those not yet revealed, so rows keep their places as the visible
// count grows. Visibility only affects the row flag, the overflow mark, the media rectangles and
// the roles.
SlideLayoutResult SlideLayout::compute(const SlideLayoutInput &input, SlideTextMeasure &measure,
                                       const PictureSize &pictureSize)
{
    SlideLayoutResult result;
    result.size = input.size;
    result.appearance = appearanceFor(input.appearance);
    const bool screen = result.appearance == SlideAppearance::Screen;
    const bool pictures = result.appearance != SlideAppearance::PrintWithoutBorder;
    if (screen) {
        const QColor first = input.facets.isEmpty() ? QColor() : input.facets.first().backgroundColor();
        result.background = first.isValid() ? first : Style::defaultBackgroundColor();
    } else {
        result.background = Qt::white;
    }
    result.drawsBorder = result.appearance == SlideAppearance::PrintWithBorder;
    result.showsRoles = pictures;

    const int count = int(input.facets.size());
    // Clamped because the count is stored unchecked; the role lookups at the end index facets with
    // it.
    const qint64 visible = std::clamp<qint64>(input.numberOfVisibleFacets, 0, count);
    const QList<QRectF> rects = Style::rowRects(Style::rowContainer(input.size), count);
    bool multipleChoice = false;
    for (int i = 0; i < count; ++i) {
        const LKSlideFacet &facet = input.facets[i];
        SlideRow row;
        row.rect = rects[i];
        row.isVisible = i < visible;
        const bool hasText = !facet.htmlText().isEmpty();
        const int mediaCount =
            (facet.imageSource().isEmpty() ? 0 : 1) + (facet.videoPosterImageSource().isEmpty() ? 0 : 1);
        // Set from the first choice onwards, so rows before it get their boxes with the flag still
        // false.
        if (facet.choiceIndex() >= 0)
            multipleChoice = true;
        const bool showsPictures = pictures && mediaCount > 0;

        // A lone facet with text and media goes into columns when its text, at page font size and
        // the usual width, is short enough. This trial must come before layoutText(), whose final
        // measure has to be the row's last.
        if (count == 1 && mediaCount > 0 && hasText) {
            const QRectF usual = Style::textBox(row.rect, Style::RowVariant::TextAndPictures, multipleChoice);
            row.columnLayout = measure.measure(i, facet, Style::PageFontSize, usual.width()).height() <
                               Style::ColumnLayoutTextHeight;
        }
        Style::RowVariant variant = Style::RowVariant::TextAndPictures;
        if (!showsPictures)
            variant = Style::RowVariant::TextOnly;
        else if (!hasText)
            variant = Style::RowVariant::PicturesOnly;
        else if (row.columnLayout)
            variant = Style::RowVariant::Column;
        if (hasText)
            row.textBox = Style::textBox(row.rect, variant, multipleChoice);
        if (showsPictures)
            row.imageBox = Style::imageBox(row.rect, variant, multipleChoice);

        row.hasText = hasText;
        if (hasText)
            layoutText(row, i, facet, result.appearance, mediaCount > 0, measure);
        if (showsPictures)
            layoutPictures(row, facet, mediaCount, hasText, pictureSize);
        // A choice index above 4 still makes the slide multiple choice, but has no badge.
        if (pictures && facet.choiceIndex() >= 0 && facet.choiceIndex() <= 4) {
            row.choiceBadge = int(facet.choiceIndex());
            row.choiceBadgeRect = Style::choiceBadgeRect(row.rect);
        }
        // Correct is tested first, so a right answer is marked whether or not the user chose it; a
        // wrong one is marked only if chosen.
        if (input.hasBeenGraded) {
            if (facet.isCorrectChoice())
                row.grade = SlideRow::Grade::Correct;
            else if (facet.isUsersChoice())
                row.grade = SlideRow::Grade::Wrong;
        }
        if (row.isVisible) {
            result.textOverflows = result.textOverflows || row.overflows;
            for (const SlidePicture &picture : row.pictures)
                result.mediaRects.append(picture.rect);
        }
        result.rows.append(row);
    }

    result.isMultipleChoice = multipleChoice;
    // Multiple choice leaves both roles empty. Otherwise, with 1 of 2 facets visible, the current
    // role is that of facet 0 and the next that of facet 1; with both visible, the next comes from
    // the following slide.
    if (!multipleChoice) {
        if (visible > 0 && count > 0)
            result.currentRole = input.facets[int(std::min<qint64>(count, visible)) - 1].role();
        result.nextRole = visible < count ? input.facets[int(visible)].role() : input.firstRoleOfNextSlide;
    }
    return result;
}

} // namespace lk
