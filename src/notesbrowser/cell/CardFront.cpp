#include "notesbrowser/cell/CardFront.h"

#include "foundation/ImageIntake.h"
#include "model/graphics/ImageAdditions.h"
#include "notesbrowser/grid/CardGeometry.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace lk {

namespace {

// A card shows a few hundred characters at most; laying out more only costs
// time (a facet may hold megabytes of text).
constexpr qsizetype TextLayoutLimit = 4000;

// A picture that would take more than this at full size, in megabytes,
// is refused.
constexpr int DecodeAllocationLimitMB = 64;

QFont cardFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(24);
    return font;
}

QString layoutText(const QString &text)
{
    if (text.size() <= TextLayoutLimit)
        return text;
    qsizetype cut = TextLayoutLimit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

struct LaidOutText
{
    QTextLayout layout;
    double height = 0; // of the lines that fit, at most the rectangle's
};

// Lays text out in lines of width until they pass maxHeight; the lines that
// do not fit are left out.
void layOut(QTextLayout &layout, double width, double maxHeight, double &height)
{
    layout.beginLayout();
    height = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        if (height >= maxHeight)
            break;
    }
    layout.endLayout();
    height = std::min(height, maxHeight);
}

void drawTextPass(QPainter &painter, QTextLayout &layout, const QRectF &rect, const QColor &color)
{
    // No clip: only the lines that fit in rect are drawn, each laid out to
    // its width (a clip would slow every glyph down).
    painter.save();
    painter.setPen(color);
    const bool centred = layout.textOption().alignment() & Qt::AlignHCenter;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const bool lastVisible = i + 1 == layout.lineCount() || line.y() + 2 * line.height() > rect.height();
        if (line.y() + line.height() > rect.height() + 0.5)
            break;
        const bool truncated = lastVisible && line.textStart() + line.textLength() < layout.text().size();
        if (truncated) {
            // The last visible line ends in an ellipsis when text remains.
            const QFontMetricsF metrics(layout.font());
            const QString rest = layout.text().mid(line.textStart()).simplified();
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, rect.width());
            const double w = metrics.horizontalAdvance(elided);
            const double x = centred ? (rect.width() - w) / 2 : 0;
            painter.setFont(layout.font());
            painter.drawText(QPointF(rect.x() + x, rect.y() + line.y() + line.ascent()), elided);
            break;
        }
        line.draw(&painter, rect.topLeft());
        if (lastVisible)
            break;
    }
    painter.restore();
}

void drawText(QPainter &painter, const CardFrontSnapshot &snapshot, const CardGeometry &geometry, bool hasImage)
{
    const QRectF t = geometry.textRect();
    if (t.isNull() || t.width() <= 0 || t.height() <= 0)
        return;
    QTextLayout layout(layoutText(snapshot.text), cardFont());
    QTextOption option(snapshot.text.size() < CardTextLeftAlignedLength ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double b = 0;
    layOut(layout, t.width(), t.height(), b);
    // With an image the text sits against the media below it; otherwise a
    // little above the middle of its area.
    QRectF r = hasImage ? QRectF(t.left(), t.bottom() - b, t.width(), b)
                        : t.adjusted(0, (t.height() - b) * 0.45, 0, -(t.height() - b) * 0.45);
    r = CardGeometry::integral(r);
    drawTextPass(painter, layout, r, colorWithWhite(1.0, 0.5));
    // The dark pass, down and to the left: a light edge on the other side.
    drawTextPass(painter, layout, CardGeometry::integral(r.translated(-2, 2)), colorWithWhite(0.0, 0.6));
}

} // namespace

QImage decodeCardImage(const QString &path, int maximumPixels)
{
    if (path.isEmpty())
        return {};
    // Through the image intake: raster formats only, whatever the file was
    // stored as. Past the allocation limit at full size the picture is
    // refused rather than decoded that large just to be shrunk.
    ImageIntake::Limits limits;
    limits.maximumPixels = qint64(DecodeAllocationLimitMB) * 1024 * 1024 / 4;
    limits.scaleDownOversized = false;
    ImageIntake::Picture picture =
        ImageIntake::decodeFileFitted(path, QSize(maximumPixels, maximumPixels), limits);
    return picture.ok() ? std::move(picture.image) : QImage();
}

void decodeCardMedia(CardFrontSnapshot &snapshot)
{
    if (snapshot.image.isNull() && !snapshot.imagePath.isEmpty())
        snapshot.image = decodeCardImage(snapshot.imagePath, CardImageMaximumPixels);
    if (snapshot.videoPosterImage.isNull() && !snapshot.videoPosterPath.isEmpty())
        snapshot.videoPosterImage = decodeCardImage(snapshot.videoPosterPath, CardImageMaximumPixels);
}

void drawCardFront(QPainter &painter, const CardFrontSnapshot &snapshot)
{
    const QRectF bounds(QPointF(), snapshot.bounds.size());
    if (bounds.isEmpty())
        return;
    painter.save();
    if (!snapshot.background.isNull())
        painter.drawImage(bounds, snapshot.background);
    const bool hasImage = !snapshot.image.isNull();
    const bool hasPoster = !snapshot.videoPosterImage.isNull();
    const bool hasText = !CardGeometry::isBlankText(snapshot.text);
    const CardGeometry geometry(bounds, hasText, hasImage, hasPoster);
    if (hasText)
        drawText(painter, snapshot, geometry, hasImage);
    const double border = CardGeometry::borderWidth(snapshot.text.isNull());
    if (hasImage) {
        painter.save();
        ImageAdditions::drawBorderedImage(painter, snapshot.image, geometry.imageRect(), Qt::white, border);
        painter.restore();
    }
    if (hasPoster) {
        painter.save();
        const QRectF poster = geometry.videoPosterImageRect();
        ImageAdditions::drawBorderedImage(painter, snapshot.videoPosterImage, poster, Qt::black, border);
        if (!snapshot.badges.movie.isNull()) {
            const QSizeF size = snapshot.badges.movie.deviceIndependentSize();
            const QPointF origin(std::round(poster.center().x() - size.width() / 2),
                                 std::round(poster.center().y() - size.height() / 2));
            painter.drawImage(QRectF(origin, size), snapshot.badges.movie);
        }
        painter.restore();
    }
    if (snapshot.hasAudio && !snapshot.badges.audio.isNull())
        painter.drawImage(geometry.audioBadgeRect(), snapshot.badges.audio);
    if (snapshot.isDue && !snapshot.badges.due.isNull())
        painter.drawImage(geometry.bottomBadgeRectAtIndex(0), snapshot.badges.due);
    if (snapshot.isFlagged && !snapshot.badges.flagged.isNull())
        painter.drawImage(geometry.bottomBadgeRectAtIndex(snapshot.isDue ? 1 : 0), snapshot.badges.flagged);
    painter.restore();
}

} // namespace lk
