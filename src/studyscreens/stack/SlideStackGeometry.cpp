/*
 * Computes the layout of the slide stack and interprets pointer input on it, keeping no state
 * between calls. runsForLocation splits a set into runs of slides, placeRun turns each run into
 * one Placement per slide, and toYDown converts those for a view whose y grows downwards; until
 * then y points up. Both layout steps work out the slide size themselves, so they must be given
 * the same view and preferred size. The remaining functions turn a drag into an outline, a click
 * into a picture index and a movement into a swipe.
 */
#include "studyscreens/stack/SlideStackGeometry.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lk::SlideStackGeometry {

namespace {

constexpr float WidthFactor = 0.7f;
constexpr float HeightFactor = 0.8f;
// The share of a slide's width hidden beyond the left edge at location -1, and the share left
// visible at the right edge at location 1: a tenth shows on either side.
constexpr float BeforeFactor = 0.9f;
constexpr float AfterFactor = 0.1f;
constexpr float XOffsetScale = 0.01f;
constexpr float YOffsetScale = 0.02f;
constexpr float ShrinkFactor = 0.35f;

} // namespace

bool isValidLocation(int location)
{
    return location >= FirstLocation && location <= LastLocation;
}

double roundFloat(double value)
{
    return double(std::round(float(value)));
}
// Narrowing to float first absorbs the tiny error of the float factors. With a view 1000 wide and
// a slide 400 wide, location 1 gives 959.9999994, which becomes 960 as a float; a floor in double
// would give 959.
double floorFloat(double value)
{
    return double(std::floor(float(value)));
}

QSizeF usablePreferredSize(const QSizeF &preferred)
{
    const double w = preferred.width();
    const double h = preferred.height();
    // One bad side rejects the whole size, because mixing it with a fallback side would invent a
    // new aspect ratio. The result is also used as a divisor, so zero must not pass.
    if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)
        return preferred;
    return FallbackPreferredSize;
}

QSizeF maximumSlideSize(const QSizeF &view)
{
    return QSizeF(roundFloat(view.width() * double(WidthFactor)),
                  roundFloat(view.height() * double(HeightFactor)));
}

QSizeF slideSizeThatFits(const QSizeF &view, const QSizeF &preferred)
{
    const QSizeF p = usablePreferredSize(preferred);
    const QSizeF maximum = maximumSlideSize(view);
    // The maximum is applied last, so in a small view it wins over MinimumSlideSide. The sides are
    // limited independently, which can change the aspect ratio.
    return QSizeF(roundFloat(std::min(std::max(p.width(), MinimumSlideSide), maximum.width())),
                  roundFloat(std::min(std::max(p.height(), MinimumSlideSide), maximum.height())));
}

QSizeF aspectCorrectedSlideSizeThatFits(const QSizeF &view, const QSizeF &preferred)
{
    const QSizeF p = usablePreferredSize(preferred);
    const QSizeF fit = slideSizeThatFits(view, p);
    // The smaller ratio keeps both sides within the fit. A preferred 800 x 400 fitted to 700 x 400
    // gives 0.875, hence 700 x 350.
    const double s = std::min(fit.height() / p.height(), fit.width() / p.width());
    return QSizeF(roundFloat(p.width() * s), roundFloat(s * p.height()));
}

QSizeF allowedSizeForDesiredSize(const QSizeF &desired)
{
    const auto side = [](double value) {
        if (!std::isfinite(value))
            value = MinimumSlideSide;
        // The cast drops the fraction and odd results go up by one, so 301.7 becomes 301 and then
        // 302 if it is above the minimum. Non-finite values must be replaced beforehand, since
        // converting them to an integer is undefined.
        long whole = long(std::max(value, MinimumSlideSide));
        if (whole % 2 != 0)
            whole += 1;
        return double(whole);
    };
    return QSizeF(side(desired.width()), side(desired.height()));
}

LKTransform3D Transform3DMakeRotationAboutPoint(double angle, double x, double y)
{
    return LKTransform3D::translation(x, y).rotated(angle, 0, 0, 1).translated(-x, -y);
}

LKTransform3D Transform3DMakeScaleAboutPoint(double factor, double x, double y)
{
    return LKTransform3D::translation(x, y).scaled(factor, factor, 1).translated(-x, -y);
}

RandomFactors randomFactors(QRandomGenerator &generator)
{
    // Three draws per slide in a fixed order; changing their number or order changes the picture a
    // given seed produces.
    const double r1 = generator.generateDouble();
    const double r2 = generator.generateDouble();
    const double r3 = generator.generateDouble();
    RandomFactors factors;
    factors.xFactor = 2 * (0.5 - r1);
    factors.yFactor = 2 * (0.5 - r2);
    // placeRun uses this as radians, so the tilt stays within about 1.6 degrees either way.
    factors.angle = (0.5 - r3) * 10 / 180;
    return factors;
}

std::vector<Run> runsForLocation(int location, const QSizeF &view, const QSizeF &preferred, int count,
                                 int slideIndex)
{
    std::vector<Run> runs;
    if (!isValidLocation(location) || count <= 0)
        return runs;
    const QSizeF slide = aspectCorrectedSlideSizeThatFits(view, preferred);
    const double w = slide.width();
    const double h = slide.height();
    const double minX = 0, minY = 0;
    const double W = view.width(), H = view.height();
    const double maxX = W, midX = W / 2;
    const double y0 = floorFloat(minY + (H - h) * 0.5);
    switch (location) {
    case -2:
        runs.push_back({0, count, QPointF(minX - W, y0), false, 0, true});
        break;
    case -1:
        runs.push_back({0, count, QPointF(floorFloat(minX - double(BeforeFactor) * w), y0), false, 0, true});
        break;
    case 0: {
        // An index equal to count puts the whole set in the passed run and leaves no pile.
        const int passed = std::clamp(slideIndex, 0, count);
        // Shrinking happens about the slide's centre, so this point puts that centre on the pile's
        // top-left corner. In a 1000 x 800 view with 400 x 300 slides, the pile starts at (300,
        // 250), this run at (100, 400), and its centre is (300, 550).
        if (passed > 0)
            runs.push_back({0, passed, QPointF(midX - w, y0 + h * 0.5), true, count - 1, false});
        if (passed < count)
            runs.push_back(
                {passed, count - passed, QPointF(floorFloat(midX - 0.5 * w), y0), false, -passed, false});
        break;
    }
    case 1:
        runs.push_back({0, count, QPointF(floorFloat(maxX - double(AfterFactor) * w), y0), false, 0, true});
        break;
    case 2:
        // Slides are at most about 0.7 of the view wide, so this leaves a gap of about 0.3 of the
        // view beyond the right edge, mirroring location -2.
        runs.push_back({0, count, QPointF(maxX + W - w, y0), false, 0, true});
        break;
    }
    return runs;
}

std::vector<Placement> placeRun(const Run &run, const QSizeF &view, const QSizeF &preferred,
                                const std::vector<RandomFactors> &randoms)
{
    std::vector<Placement> placements;
    const QSizeF slide = aspectCorrectedSlideSizeThatFits(view, preferred);
    const double w = slide.width();
    const double h = slide.height();
    const double k = 0.3 - h / 5000;
    const double q = w > 0 ? h / w : 0;
    for (int i = 0; i < run.count; ++i) {
        const RandomFactors random = size_t(i) < randoms.size() ? randoms[size_t(i)] : RandomFactors();
        double angle = 0, tx = 0, ty = 0;
        if (run.random) {
            angle = random.angle;
            tx = random.xFactor * w * double(XOffsetScale);
            ty = random.yFactor * h * double(YOffsetScale);
        } else {
            // The first slide of the run lies straight and each further one turns by the same
            // step. For 400 x 300 slides k is 0.24 and the step about 0.154 radians; taller slides
            // get a smaller k.
            angle = std::atan(q) * (i * k);
        }
        Placement placement;
        placement.zPosition = double(run.zOffset - i);
        placement.position = run.point;
        placement.bounds = QRectF(0, 0, w, h);
        if (!run.shrink) {
            placement.transform = LKTransform3D::rotation(angle, 0, 0, 1).translated(tx, ty, 0);
        } else {
            const double cx = w / 2, cy = h / 2;
            // Shrunk slides take their random tilt even though run.random is false, so the
            // caller's randoms matter here too. The fan angle and shifts above are not used.
            placement.transform =
                Transform3DMakeRotationAboutPoint(random.angle + std::numbers::pi / 4, cx, cy)
                    .concat(Transform3DMakeScaleAboutPoint(double(ShrinkFactor), cx, cy));
        }
        placements.push_back(placement);
    }
    return placements;
}

LKTransform3D mirrored(const LKTransform3D &t)
{
    // Flipping y before and after the transform negates the entries with exactly one index of 2;
    // m22 is negated twice and so stays. Turns and shifts then look the same on screen.
    LKTransform3D m = t;
    m.m12 = -m.m12;
    m.m21 = -m.m21;
    m.m23 = -m.m23;
    m.m32 = -m.m32;
    m.m24 = -m.m24;
    m.m42 = -m.m42;
    return m;
}

QPointF pointToYDown(const QPointF &point, double viewHeight)
{
    return QPointF(point.x(), viewHeight - point.y());
}

QRectF rectToYDown(const QRectF &rect, double viewHeight)
{
    // The origin moves from the lower edge to the upper one, hence the height is subtracted as
    // well, unlike for a point.
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

Placement toYDown(const Placement &placement, double viewHeight)
{
    Placement down = placement;
    down.position = pointToYDown(placement.position, viewHeight);
    down.transform = mirrored(placement.transform);
    return down;
}

QRectF resizeCorner(const QRectF &frame)
{
    return QRectF(frame.right() - ResizeCornerSide, frame.top(), ResizeCornerSide, ResizeCornerSide);
}

QRectF resizeOutline(const QRectF &frame, const QPointF &point, const QSizeF &maximum)
{
    // y-up: frame.top() is minY, frame.bottom() maxY.
    QSizeF desired(std::max(point.x() - frame.left(), 1.0), std::max(frame.bottom() - point.y(), 1.0));
    desired =
        QSizeF(std::min(desired.width(), maximum.width()), std::min(desired.height(), maximum.height()));
    const QSizeF allowed = allowedSizeForDesiredSize(desired);
    // The top-left corner stays fixed while the lower edge moves. For a frame at (300, 250) of 400
    // x 300, a drag to (750, 200) gives 450 x 350 at (300, 200), limits permitting.
    return QRectF(frame.left(), frame.bottom() - allowed.height(), allowed.width(), allowed.height());
}

std::optional<QRectF> rectFromString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // The pattern only checks the characters, so text such as "1e" or "--" gets this far and
        // is rejected here.
        values[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

std::optional<int> mediaIndexAt(const QStringList &mediaRectStrings, const QSizeF &renderedSize,
                                const QRectF &layerBounds, const QPointF &point)
{
    if (renderedSize.isEmpty() || layerBounds.isEmpty())
        return std::nullopt;
    // Assumes the picture is fitted into the layer with its aspect kept and centred. A 400 x 300
    // picture in 800 x 700 bounds has scale 2 and origin (0, 50), so the point (100, 150) maps to
    // (50, 50).
    const double scale =
        std::min(layerBounds.width() / renderedSize.width(), layerBounds.height() / renderedSize.height());
    const QPointF origin(layerBounds.x() + (layerBounds.width() - renderedSize.width() * scale) / 2,
                         layerBounds.y() + (layerBounds.height() - renderedSize.height() * scale) / 2);
    const QPointF inSlide = (point - origin) / scale;
    for (int i = 0; i < mediaRectStrings.size(); ++i) {
        const std::optional<QRectF> rect = rectFromString(mediaRectStrings[i]);
        // An unreadable string is skipped but still counts, so the index matches the list; where
        // rectangles overlap, the first wins.
        if (rect && rect->contains(inSlide))
            return i;
    }
    return std::nullopt;
}

Swipe swipeFor(double dx, double dy)
{
    const double ax = std::abs(dx), ay = std::abs(dy);
    // A perfect diagonal, like no movement at all, has no dominant axis. Otherwise the larger one
    // decides: (-30, 10) is NextFacet and (5, -20) GradeCorrect.
    if (ax == ay)
        return Swipe::None;
    if (ax > ay)
        return dx < 0 ? Swipe::NextFacet : Swipe::PreviousSlide;
    return dy < 0 ? Swipe::GradeCorrect : Swipe::GradeIncorrect;
}

} // namespace lk::SlideStackGeometry
