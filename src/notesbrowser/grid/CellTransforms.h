#pragma once

// Where each facet cell of a note goes and how it is turned: the cell's
// bounds, its position (the middle of its left edge, its anchor), its
// stacking order in spread mode, and its 3D transform (tilt, flip, squash,
// flap, the halving scale and the perspective). Plain functions over the
// layout engine and the model; the grid view assigns what they answer to its
// cell layers.
//
// Transforms are built in the order the steps act on the cell, the first
// step first (a.concat(b): a, then b), for the y-down scene.
//
// Threads: main thread (they read the layout engine).

#include "notesbrowser/grid/LKNoteCollectionLayout.h"
#include "ui/kit/layers/LKTransform3D.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <optional>

namespace lk {

// The angles of the grid, in radians, and the eye distance.
struct LKCellTransformParameters
{
    double noteTiltAngle;
    double flippedNoteTiltAngle;
    double spreadNoteTiltAngle;
    double perspectiveZScale = 2.0 * 1500.0;

    // 50, 120 and 10 degrees.
    static LKCellTransformParameters defaults();
};

// How a flapped-up card is lifted aside to show the one below it.
struct LKFlapParameters
{
    double xShift;
    double yShift;
    double zShift;
    double verticalAxisAngle;
    double viewingAxisAngle;
};

// Where one cell goes.
struct LKCellPlacement
{
    QRectF bounds;
    QPointF position;
    // Set in spread mode only; stacked cells keep their order.
    std::optional<double> zPosition;
    // The row the cell stands in (a wrapped note's later facets go on in
    // the rows below its first).
    std::size_t rowIndexInBox = 0;
};

namespace CellTransforms {

constexpr double FacetDepthStep = -5.0;
constexpr double CellScale = 1.0 / LKNoteCollectionLayout::RenderScale;
constexpr double SpreadStackingBase = -100.0;
// The durations of animated updates, in seconds.
constexpr double PositionAnimationDuration = 0.1;
constexpr double TransformAnimationDuration = 0.2;

// Degrees to radians, rounded to single precision as the grid's angles are.
double radians(double degrees);

// A card among the last three places of a full stacked row is lifted to the
// left, any other to the right. cellSize is the render size.
LKFlapParameters flapParameters(std::size_t maximumNotesPerRow, std::size_t indexInRow,
                                const QSizeF &cellSize);

// The placement of facet cell facetIndex of the note at path; nullopt when
// there is no such note.
std::optional<LKCellPlacement> placementOfCell(LKNoteCollectionLayout &layout, const LKNoteIndexPath &path,
                                               std::size_t facetIndex);

// The transform of facet cell facetIndex of note; flappedUp is the cell's
// own state.
LKTransform3D transformOfCell(const LKCellTransformParameters &parameters, LKNoteCollectionViewMode mode,
                              std::size_t maximumNotesPerRow, const QSizeF &cellSize,
                              const LKNoteCollectionNote &note, std::size_t facetIndex, bool flappedUp);

} // namespace CellTransforms

} // namespace lk
