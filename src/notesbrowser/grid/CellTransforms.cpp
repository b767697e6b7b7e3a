/*
 * Computes where a note's facet cells stand and how they are turned in the stacked and spread view
 * modes. Placement looks the note up in the layout engine and, in spread mode, carries the facets
 * of a wrapped note on into the rows below. The transform is a separate step that takes the note
 * itself and chains tilt, depth, scale and perspective, with the flap put in front for a lifted
 * card in stacked mode. Nothing is kept between calls; the angles and eye distance come in as
 * parameters.
 */
#include "notesbrowser/grid/CellTransforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lk {

LKCellTransformParameters LKCellTransformParameters::defaults()
{
    LKCellTransformParameters parameters{};
    parameters.noteTiltAngle = CellTransforms::radians(50);
    parameters.flippedNoteTiltAngle = CellTransforms::radians(120);
    parameters.spreadNoteTiltAngle = CellTransforms::radians(10);
    parameters.perspectiveZScale = 2.0 * 1500.0;
    return parameters;
}

namespace CellTransforms {

double radians(double degrees)
{
    // The pass through float drops the extra digits, so an angle compares equal to another one
    // made here but not to the same angle computed in double.
    return static_cast<double>(static_cast<float>(degrees * std::numbers::pi / 180.0));
}

LKFlapParameters flapParameters(std::size_t maximumNotesPerRow, std::size_t indexInRow,
                                const QSizeF &cellSize)
{
    // Unsigned on purpose: a place past the row's end wraps to a large
    // difference and counts as "elsewhere".
    const std::size_t placesLeft = maximumNotesPerRow - indexInRow;
    // In a row of 8, indices 5 to 7 leave 3 to 1 places and are lifted left; index 4 leaves 4 and
    // goes right, as does index 9, whose difference wraps.
    if (placesLeft <= 3) {
        return {std::floor(-0.4 * cellSize.width()), 0.1 * cellSize.height(),
                200.0 * LKNoteCollectionLayout::RenderScale, radians(50), radians(-30)};
    }
    return {std::floor(1.0 * cellSize.width()), 0.1 * cellSize.height(),
            100.0 * LKNoteCollectionLayout::RenderScale, radians(10), radians(30)};
}

std::optional<LKCellPlacement> placementOfCell(LKNoteCollectionLayout &layout, const LKNoteIndexPath &path,
                                               std::size_t facetIndex)
{
    const LKNoteCollectionNote *note = layout.noteAtIndexPath(path);
    if (!note)
        return std::nullopt;
    LKCellPlacement placement;
    placement.bounds = QRectF(0, 0, layout.noteWidth(), layout.noteHeight());
    placement.rowIndexInBox = note->rowIndexInBox;
    QPointF base;
    if (layout.viewMode() == LKNoteCollectionViewMode::Spread) {
        const double step = LKNoteCollectionLayout::SpreadFacetStep;
        const double available = layout.availableRowWidth();
        // At least one slot a row, however narrow, so that the overflow
        // rows below never divide by zero.
        const std::size_t slotsPerRow =
            std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0, available / step)));
        std::size_t slot = facetIndex;
        double d = note->offsetInRow + step * static_cast<double>(facetIndex);
        std::size_t row = note->rowIndexInBox;
        // With a step of 100, 450 available and an offset of 300, facet 0 ends at 400 and stays;
        // facet 1 would end at 500 and moves down. A note not marked as wrapped keeps its facets
        // in one row even past the edge.
        if (note->isWrapped && d + step > available) {
            // The facets that fit in the first row come before it.
            std::size_t fitting = 0;
            while (fitting < facetIndex &&
                   note->offsetInRow + step * static_cast<double>(fitting) + step <= available)
                ++fitting;
            // Counted from the first facet that did not fit. With 4 slots a row and 1 facet
            // fitting, facet 1 has overflow 0 and opens the next row, and facet 5 has overflow 4
            // and opens the row after that.
            const std::size_t overflow = facetIndex - fitting;
            row = note->rowIndexInBox + 1 + overflow / slotsPerRow;
            slot = overflow % slotsPerRow;
            d = step * static_cast<double>(slot);
        }
        const QRectF content = layout.contentRectForRow(row, path.box);
        base = QPointF(content.x() + d, std::floor(content.y() + content.height() / 2));
        // Falls by one with each slot, so a later facet lies behind the one before it: 4 slots a
        // row give -96, -97, -98, -99.
        placement.zPosition =
            static_cast<double>(static_cast<float>(slotsPerRow) + static_cast<float>(SpreadStackingBase) -
                                static_cast<float>(slot));
        placement.rowIndexInBox = row;
    } else {
        base = layout.positionOfNote(path.note, path.box);
    }
    // The anchor is the middle of the left edge, so no vertical shift; each
    // later facet one point further right.
    placement.position = base + QPointF(std::floor(static_cast<double>(facetIndex)), 0);
    return placement;
}

LKTransform3D transformOfCell(const LKCellTransformParameters &parameters, LKNoteCollectionViewMode mode,
                              std::size_t maximumNotesPerRow, const QSizeF &cellSize,
                              const LKNoteCollectionNote &note, std::size_t facetIndex, bool flappedUp)
{
    LKTransform3D perspective;
    perspective.m34 = -1.0 / parameters.perspectiveZScale;
    // The cube keeps the effect small until the factor nears 1: with a tilt angle of 50 degrees, a
    // factor of 0.5 adds about 3 degrees and a factor of 1 adds 25.
    const double squash =
        note.squashFactor * note.squashFactor * note.squashFactor * 0.5 * parameters.noteTiltAngle;
    const LKTransform3D halving = LKTransform3D::scaling(CellScale, CellScale, 1);

    // Neither the flap, the flipped angle nor the depth step applies in spread mode, so flappedUp
    // and facetIndex have no effect here.
    if (mode == LKNoteCollectionViewMode::Spread) {
        return LKTransform3D::rotation(squash - parameters.spreadNoteTiltAngle, 0, 1, 0)
            .concat(halving)
            .concat(perspective);
    }

    // The flap must come before the tilt: its shifts are then along the card's own axes and are
    // turned together with the card.
    LKTransform3D transform;
    if (flappedUp) {
        const LKFlapParameters flap = flapParameters(maximumNotesPerRow, note.indexInRow, cellSize);
        transform = LKTransform3D::rotation(flap.viewingAxisAngle, 0, 0, 1)
                        .concat(LKTransform3D::rotation(flap.verticalAxisAngle, 0, 1, 0))
                        .concat(LKTransform3D::translation(flap.xShift, flap.yShift, flap.zShift));
    }
    const double tilt =
        squash - (note.isFlipped ? parameters.flippedNoteTiltAngle : parameters.noteTiltAngle);
    // The depth step follows the tilt, so facets are spaced along the scene's z axis and not the
    // card's. The scale leaves z alone, and the perspective has to come last to act on the final
    // depth.
    return transform.concat(LKTransform3D::rotation(tilt, 0, 1, 0))
        .concat(LKTransform3D::translation(0, 0, FacetDepthStep * static_cast<double>(facetIndex)))
        .concat(halving)
        .concat(perspective);
}

} // namespace CellTransforms

} // namespace lk
