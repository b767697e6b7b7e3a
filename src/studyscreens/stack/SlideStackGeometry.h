#pragma once

// The arithmetic of the slide stack: slide sizes, where each slide of the
// five stack locations goes, the resize outline, where a click meets a
// picture and what a swipe means.
//
// The placement is worked out y-up, bottom-left anchors and
// counter-clockwise angles, the way the stack was first drawn, and turned
// into the layers' y-down coordinates in one place (toYDown): positions are
// mirrored in the view's height, the anchor becomes the bottom-left corner
// (0, 1) and transforms are conjugated by the mirror, which negates their
// angles. Sizes and positions round in single precision, halves away from
// zero, as the stack has always rounded.
//
// Pure; any thread.

#include "ui/kit/layers/LKTransform3D.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>
#include <vector>

class QRandomGenerator;

namespace lk::SlideStackGeometry {

constexpr int FirstLocation = -2;
constexpr int LastLocation = 2;
constexpr double MinimumSlideSide = 300;
constexpr double ResizeCornerSide = 40;
// The size used when no usable preferred size was stored.
const QSizeF FallbackPreferredSize(800, 600);

bool isValidLocation(int location);

// Single precision, halves away from zero.
double roundFloat(double value);
double floorFloat(double value);

// preferred itself when both sides are positive and finite, else the
// fallback.
QSizeF usablePreferredSize(const QSizeF &preferred);
QSizeF maximumSlideSize(const QSizeF &view);
QSizeF slideSizeThatFits(const QSizeF &view, const QSizeF &preferred);
QSizeF aspectCorrectedSlideSizeThatFits(const QSizeF &view, const QSizeF &preferred);
QSizeF allowedSizeForDesiredSize(const QSizeF &desired);

LKTransform3D Transform3DMakeRotationAboutPoint(double angle, double x, double y);
LKTransform3D Transform3DMakeScaleAboutPoint(double factor, double x, double y);

// The random placement of one slide.
struct RandomFactors
{
    double angle = 0;   // radians, within +-1/36
    double xFactor = 0; // -1 to 1
    double yFactor = 0;
};
RandomFactors randomFactors(QRandomGenerator &generator);

// Where one slide goes (y-up, or y-down after toYDown).
struct Placement
{
    QPointF position;
    double zPosition = 0;
    QRectF bounds;
    LKTransform3D transform;
};

// One run of slides placed together.
struct Run
{
    int first = 0; // index of its first slide in the location
    int count = 0;
    QPointF point;
    bool shrink = false;
    int zOffset = 0;
    bool random = false;
};

// The runs of a location of count slides (y-up): one, or two at location 0
// (the slides already passed, then the current one and those after it).
// None for an invalid location or no slides.
std::vector<Run> runsForLocation(int location, const QSizeF &view, const QSizeF &preferred, int count,
                                 int slideIndex);
// The slides of a run, y-up; randoms holds one per slide of the run.
std::vector<Placement> placeRun(const Run &run, const QSizeF &view, const QSizeF &preferred,
                                const std::vector<RandomFactors> &randoms);

// y-up to the layers' y-down.
LKTransform3D mirrored(const LKTransform3D &transform);
Placement toYDown(const Placement &placement, double viewHeight);
QPointF pointToYDown(const QPointF &point, double viewHeight);
QRectF rectToYDown(const QRectF &rect, double viewHeight);
// The anchor of every slide layer: its bottom-left corner, y-down.
const QPointF SlideAnchor(0, 1);

// The resize drag, y-up: the corner square of the current slide's frame,
// and the outline for a pointer at point (its top-left corner stays on the
// slide's).
QRectF resizeCorner(const QRectF &frame);
QRectF resizeOutline(const QRectF &frame, const QPointF &point, const QSizeF &maximum);

// "{{x, y}, {w, h}}" back to a rectangle; empty when it does not parse.
std::optional<QRectF> rectFromString(const QString &text);
// The index of the first media rectangle that holds a point of the slide
// layer (y-down, in its bounds), the rectangles being in pixels of the
// rendered slide, drawn aspect-fitted into the bounds.
std::optional<int> mediaIndexAt(const QStringList &mediaRectStrings, const QSizeF &renderedSize,
                                const QRectF &layerBounds, const QPointF &point);

enum class Swipe
{
    None, // equal deltas: undecided, tracking goes on
    NextFacet,
    PreviousSlide,
    GradeCorrect,
    GradeIncorrect,
};
Swipe swipeFor(double dx, double dy);

} // namespace lk::SlideStackGeometry
