/*
 * Draws the card pictures in code rather than loading them. The constructor paints two plain
 * fronts and the backs at the main screen's scale, then derives the front backgrounds by shading a
 * front and, for notes with several facets, laying it over a second one. Selection overlays are
 * kept apart and blended over a background the first time a selected card asks for it; after that
 * the result comes from a hash. The drawing helpers work in points, because blank() sets the pixel
 * ratio before a painter opens; multipleFacetsBackgroundImage() is the exception and works in
 * pixels.
 */
#include "notesbrowser/cell/CardArtwork.h"

#include "foundation/OperationQueue.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace lk {

double MainScreenScaleFactor()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The ratio multiplies every bitmap size, so a zero, negative, infinite or NaN value falls
    // back to 1.
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
}

QColor colorWithWhite(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

namespace {

// A transparent bitmap of size points at scale, ready to draw in points.
QImage blank(QSizeF size, double scale)
{
    // Fractions of a pixel are cut off: 12 points at scale 1.1 give 13 pixels. At least one pixel
    // a side keeps the image from being null, which a QPainter could not open.
    QImage image(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the drawings leave parts of it untouched.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

const QRectF CardRect(0, 0, CardArtwork::CardWidth, CardArtwork::CardHeight);

QPainterPath cardShape()
{
    QPainterPath path;
    // The 1 point inset leaves room for the 1.5 point outline, which reaches 0.75 to either side
    // of the path and so stays inside the bitmap.
    path.addRoundedRect(CardRect.adjusted(1, 1, -1, -1), 10, 10);
    return path;
}

QImage drawFront(double scale, QColor paper)
{
    QImage image = blank(CardRect.size(), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(cardShape(), paper);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1.5));
    p.drawPath(cardShape());
    return image;
}

QImage drawBack(double scale, bool gradient)
{
    QImage image = blank(CardRect.size(), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = cardShape();
    if (gradient) {
        QLinearGradient fill(CardRect.topLeft(), CardRect.bottomRight());
        fill.setColorAt(0, QColor(70, 96, 150));
        fill.setColorAt(1, QColor(38, 56, 98));
        p.fillPath(shape, fill);
    } else {
        p.fillPath(shape, QColor(58, 80, 128));
    }
    // A diamond lattice inside a white inner frame.
    p.setClipPath(shape);
    p.setPen(QPen(QColor(255, 255, 255, 40), 2));
    // Each step draws one falling and one rising 45 degree line, 420 points wide. Starting at -420
    // lets the slanted lines reach the left edge too; the first falling one ends in the
    // bottom-left corner. Those that run past the card are cut by the clip.
    for (double d = -CardRect.height(); d < CardRect.width() + CardRect.height(); d += 24) {
        p.drawLine(QPointF(d, 0), QPointF(d + CardRect.height(), CardRect.height()));
        p.drawLine(QPointF(d, CardRect.height()), QPointF(d + CardRect.height(), 0));
    }
    // The clip has to go before the outline is drawn, or the outer half of that stroke would be
    // lost.
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 170), 4));
    p.drawRoundedRect(CardRect.adjusted(18, 18, -18, -18), 6, 6);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.5));
    p.drawPath(shape);
    return image;
}

QImage drawOverlay(double scale, QColor color)
{
    QImage image = blank(CardRect.size(), scale);
    QPainter p(&image);
    // Fills the corners as well; highlightedBackground() trims the overlay to the card's shape
    // when it blends it.
    p.fillRect(CardRect, color);
    return image;
}

QImage drawDot(double scale, double size, QColor color)
{
    QImage image = blank(QSizeF(size, size), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Half a point of margin keeps the smoothed edge inside the bitmap: a 12 point dot spans 0.5
    // to 11.5.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    return image;
}

QImage drawFlag(double scale, double size)
{
    QImage image = blank(QSizeF(size, size), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 60, 20), 1.2));
    p.drawLine(QPointF(2, 1), QPointF(2, size));
    QPainterPath cloth;
    cloth.moveTo(2.5, 1);
    cloth.lineTo(size - 1, 3.5);
    cloth.lineTo(2.5, 7);
    cloth.closeSubpath();
    p.fillPath(cloth, QColor(236, 134, 22));
    return image;
}

QImage drawAudio(double scale, double size)
{
    QImage image = drawDot(scale, size, QColor(40, 40, 40, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath speaker;
    // These coordinates are fixed for a badge of 32 points, centred on y = 16; they do not follow
    // size.
    speaker.moveTo(8, 13);
    speaker.lineTo(12, 13);
    speaker.lineTo(17, 8);
    speaker.lineTo(17, 24);
    speaker.lineTo(12, 19);
    speaker.lineTo(8, 19);
    speaker.closeSubpath();
    p.drawPath(speaker);
    p.setPen(QPen(Qt::white, 1.8));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, from three o'clock. Starting at -60 and sweeping
    // 120 gives a wave that opens to the right of the speaker.
    p.drawArc(QRectF(15, 11, 6, 10), -60 * 16, 120 * 16);
    p.drawArc(QRectF(15, 8, 10, 16), -60 * 16, 120 * 16);
    return image;
}

QImage drawMovie(double scale)
{
    const double size = 40;
    QImage image = drawDot(scale, size, QColor(0, 0, 0, 150));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath play;
    // The corners average to (20, 20), the centre of the 40 point disc, so the triangle looks
    // centred.
    play.moveTo(15, 11);
    play.lineTo(30, 20);
    play.lineTo(15, 29);
    play.closeSubpath();
    p.fillPath(play, Qt::white);
    return image;
}

int highlightKey(CardBackground kind, int state)
{
    // Four slots per kind keep the keys apart as long as state is below 4: ExposedFront is 3, so
    // its state 2 gets 3 * 4 + 2 = 14.
    return int(kind) * 4 + state;
}

} // namespace

QImage CardArtwork::cellBackgroundImage(const QImage &image, float gradientAlpha, float widthScale,
                                        float verticalComponentScale, double scale)
{
    const QSizeF size = image.deviceIndependentSize();
    QImage out = blank(size, scale);
    QPainter p(&out);
    p.drawImage(QRectF(QPointF(), size), image);
    // SourceAtop keeps the alpha already there, so the shade does not spill into the transparent
    // corners.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // Dark at the top-left corner, fading towards the far side: in y-down
    // points from (0, 0) to (W × ws, H × vs), padded beyond both ends.
    const double w = size.width();
    const double h = size.height();
    // The end point sets both the length and the slant of the fade. Scales of 1.0 and 0.5 on a 300
    // x 420 card end it at (300, 210), and everything past that has the final colour.
    QLinearGradient shade(QPointF(0, 0), QPointF(w * widthScale, h * verticalComponentScale));
    shade.setSpread(QGradient::PadSpread);
    shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, gradientAlpha));
    // The far side keeps a twentieth of the shade: 0.15 fades to 0.0075, not to nothing.
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, gradientAlpha * 0.05f));
    p.fillRect(QRectF(QPointF(), size), shade);
    return out;
}

QImage CardArtwork::multipleFacetsBackgroundImage(const QImage &image, const QImage &hiddenFacet, double scale)
{
    const QSizeF size = image.deviceIndependentSize();
    // 3.5 pixels more, in whole pixels.
    const int pixelWidth = int(size.width() * scale + 3.5);
    // At scale 2 a 300 point card gives int(603.5) = 603 pixels, while the front itself covers
    // 600.
    QImage out(pixelWidth, std::max(1, int(size.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        // The hidden card goes down first, so the front covers all but a narrow strip at its
        // right.
        p.drawImage(QRectF(3.5, 0, size.width() * scale, size.height() * scale), hiddenFacet);
        p.drawImage(QRectF(0, 0, size.width() * scale, size.height() * scale), image);
    }
    // Set after painting, because the rectangles above are already in pixels; set earlier, the
    // painter would scale them a second time.
    out.setDevicePixelRatio(scale);
    return out;
}

CardArtwork::CardArtwork(Environment &)
    : m_scale(MainScreenScaleFactor())
    , m_renderQueue(std::make_unique<OperationQueue>(QStringLiteral("card fronts"), RenderThreads))
{
    const double s = m_scale;
    const QImage front = drawFront(s, QColor(250, 248, 240));
    const QImage hiddenFacet = drawFront(s, QColor(226, 222, 210));
    const QImage exposed = cellBackgroundImage(front, 0.15f, 1.0f, 0.5f, s);
    const QImage stacked = cellBackgroundImage(front, 0.25f, 1.0f, 0.5f, s);
    m_backgrounds.insert(int(CardBackground::Back), drawBack(s, true));
    m_backgrounds.insert(int(CardBackground::BackNoGradient), drawBack(s, false));
    m_backgrounds.insert(int(CardBackground::PlainFront), cellBackgroundImage(front, 0.05f, 0.15f, 1.0f, s));
    m_backgrounds.insert(int(CardBackground::ExposedFront), exposed);
    m_backgrounds.insert(int(CardBackground::ExposedFrontMulti), multipleFacetsBackgroundImage(exposed, hiddenFacet, s));
    m_backgrounds.insert(int(CardBackground::StackedFront), stacked);
    m_backgrounds.insert(int(CardBackground::StackedFrontMulti), multipleFacetsBackgroundImage(stacked, hiddenFacet, s));
    // Starts from the exposed front, which is shaded already, so the two shadows add up: at the
    // top-left corner 1 - 0.85 * 0.8 = 0.32.
    m_backgrounds.insert(int(CardBackground::HiddenFacetSpreadFront), cellBackgroundImage(exposed, 0.2f, 0.25f, 0.005f, s));
    m_highlight = drawOverlay(s, QColor(56, 117, 215, 110));
    m_highlightInactive = drawOverlay(s, QColor(120, 120, 120, 90));
    m_badges.audio = drawAudio(s, 32);
    m_badges.due = drawDot(s, 12, QColor(214, 48, 38));
    m_badges.flagged = drawFlag(s, 12);
    m_badges.movie = drawMovie(s);
}

// Defined here because the header only declares OperationQueue, and unique_ptr needs the full type
// to delete it.
CardArtwork::~CardArtwork() = default;

QImage CardArtwork::background(CardBackground kind) const
{
    return m_backgrounds.value(int(kind));
}

QImage CardArtwork::highlightedBackground(CardBackground kind, int selectionState)
{
    if (selectionState == 0)
        return background(kind);
    // Any state other than 0 and 2 counts as 1, in the key as in the choice of overlay below, so
    // both tests must change together.
    const int key = highlightKey(kind, selectionState == 2 ? 2 : 1);
    const auto found = m_highlighted.constFind(key);
    if (found != m_highlighted.constEnd())
        return *found;
    const QImage base = background(kind);
    // Sized from the base rather than from CardWidth, since the backgrounds with a hidden facet
    // are slightly wider.
    QImage out = blank(base.deviceIndependentSize(), m_scale);
    {
        QPainter p(&out);
        const QRectF all(QPointF(), base.deviceIndependentSize());
        p.drawImage(all, base);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.drawImage(all, selectionState == 2 ? m_highlightInactive : m_highlight);
    }
    // Counts pictures made, not requests: cache hits and state 0 return earlier.
    ++m_highlightsMade;
    m_highlighted.insert(key, out);
    return out;
}

} // namespace lk
