#include "notesbrowser/grid/CellTransforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lk {
namespace {

using Mode = LKNoteCollectionViewMode;
const QSizeF RenderSize(300, 420);

double degrees(double value)
{
    return value * std::numbers::pi / 180.0;
}

// Where the cell's transform puts a point of the cell given relative to its
// anchor, after the perspective divide.
QPointF project(const LKTransform3D &t, double x, double y, double z = 0)
{
    const double w = x * t.m14 + y * t.m24 + z * t.m34 + t.m44;
    return QPointF((x * t.m11 + y * t.m21 + z * t.m31 + t.m41) / w,
                   (x * t.m12 + y * t.m22 + z * t.m32 + t.m42) / w);
}

LKNoteCollectionLayout laidOut(double width, Mode mode, std::vector<std::vector<std::size_t>> boxes)
{
    LKNoteCollectionLayout layout;
    layout.setFrame(QRectF(0, 0, width, 800));
    layout.setViewMode(mode);
    layout.reloadData(boxes);
    layout.updateLayoutData();
    return layout;
}

TEST(CellTransforms, StackedFacetsShareTheirNotesPlace)
{
    LKNoteCollectionLayout layout = laidOut(1000, Mode::Stacked, {{1, 3}});
    const QPointF base = layout.positionOfNote(1, 0);
    EXPECT_EQ(base, QPointF(105 + 83, 245));
    const LKCellTransformParameters parameters = LKCellTransformParameters::defaults();
    const LKNoteCollectionNote &note = *layout.noteAtIndexPath({0, 1});
    for (std::size_t i = 0; i < 3; ++i) {
        const auto placement = CellTransforms::placementOfCell(layout, {0, 1}, i);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->bounds, QRectF(0, 0, 300, 420));
        EXPECT_EQ(placement->position, base + QPointF(double(i), 0)) << i;
        EXPECT_FALSE(placement->zPosition) << "stacked cells keep their order";
        // Pushed back 5 points a facet, behind the halving scale.
        const LKTransform3D t =
            CellTransforms::transformOfCell(parameters, Mode::Stacked, 10, RenderSize, note, i, false);
        EXPECT_NEAR(t.m43, -5.0 * double(i), 1e-9) << i;
        EXPECT_NEAR(t.m11, 0.5 * std::cos(degrees(-50)), 1e-6) << i;
    }
    EXPECT_FALSE(CellTransforms::placementOfCell(layout, {0, 2}, 0));
    EXPECT_FALSE(CellTransforms::placementOfCell(layout, {1, 0}, 0));
}

TEST(CellTransforms, TiltsByModeFlipAndSquash)
{
    const struct
    {
        const char *name;
        Mode mode;
        bool flipped;
        double squash;
        double tilt; // degrees about the vertical axis
    } cases[] = {
        {"stacked", Mode::Stacked, false, 0, -50},
        {"flipped", Mode::Stacked, true, 0, -120},
        {"squashed", Mode::Stacked, false, 1, -25},
        {"flipped, squashed", Mode::Stacked, true, 1, -95},
        {"half squashed", Mode::Stacked, false, 0.5, -46.875},
        {"spread", Mode::Spread, false, 0, -10},
        {"spread, squashed", Mode::Spread, false, 1, 15},
        {"spread ignores the flip", Mode::Spread, true, 0, -10},
    };
    const LKCellTransformParameters parameters = LKCellTransformParameters::defaults();
    for (const auto &c : cases) {
        LKNoteCollectionNote note;
        note.isFlipped = c.flipped;
        note.squashFactor = c.squash;
        const LKTransform3D t =
            CellTransforms::transformOfCell(parameters, c.mode, 10, RenderSize, note, 0, false);
        const LKTransform3D turn = LKTransform3D::rotation(degrees(c.tilt), 0, 1, 0);
        EXPECT_NEAR(t.m11, 0.5 * turn.m11, 1e-6) << c.name;
        EXPECT_NEAR(t.m13, turn.m13, 1e-6) << c.name;
        EXPECT_NEAR(t.m22, 0.5, 1e-12) << c.name;
        EXPECT_NEAR(t.m34, -1.0 / 3000 * turn.m33, 1e-9) << c.name;
    }
    // A stacked card's far edge comes nearer and looks larger than its
    // flat projection; a flipped one folds back over the anchor.
    LKNoteCollectionNote note;
    const QPointF edge = project(
        CellTransforms::transformOfCell(parameters, Mode::Stacked, 10, RenderSize, note, 0, false), 300, 0);
    EXPECT_GT(std::abs(edge.x()), 150 * std::cos(degrees(50)));
    note.isFlipped = true;
    EXPECT_LT(
        project(CellTransforms::transformOfCell(parameters, Mode::Stacked, 10, RenderSize, note, 0, false),
                300, 0)
            .x(),
        0);
}

TEST(CellTransforms, FlapsLiftTheLastThreePlacesLeft)
{
    const struct
    {
        std::size_t indexInRow;
        double xShift, zShift, vertical, viewing;
    } cases[] = {
        {6, 300, 200, 10, 30},
        {7, -120, 400, 50, -30},
        {8, -120, 400, 50, -30},
        {9, -120, 400, 50, -30},
        // A place past the row's end counts as elsewhere.
        {11, 300, 200, 10, 30},
    };
    for (const auto &c : cases) {
        const LKFlapParameters flap = CellTransforms::flapParameters(10, c.indexInRow, RenderSize);
        EXPECT_EQ(flap.xShift, c.xShift) << c.indexInRow;
        EXPECT_NEAR(flap.yShift, 42, 1e-9) << c.indexInRow;
        EXPECT_EQ(flap.zShift, c.zShift) << c.indexInRow;
        EXPECT_NEAR(flap.verticalAxisAngle, degrees(c.vertical), 1e-6) << c.indexInRow;
        EXPECT_NEAR(flap.viewingAxisAngle, degrees(c.viewing), 1e-6) << c.indexInRow;
    }
    // The lifted card's anchor moves away from its place: left at the end
    // of the row, right elsewhere, and down in both.
    const LKCellTransformParameters parameters = LKCellTransformParameters::defaults();
    LKNoteCollectionNote note;
    for (std::size_t place : {std::size_t(2), std::size_t(8)}) {
        note.indexInRow = place;
        const LKTransform3D flapped =
            CellTransforms::transformOfCell(parameters, Mode::Stacked, 10, RenderSize, note, 0, true);
        const QPointF anchor = project(flapped, 0, 0);
        EXPECT_EQ(anchor.x() < 0, place == 8) << place;
        EXPECT_GT(anchor.y(), 0) << place;
        EXPECT_NE(flapped,
                  CellTransforms::transformOfCell(parameters, Mode::Stacked, 10, RenderSize, note, 0, false));
        // In spread mode a flap changes nothing.
        EXPECT_EQ(CellTransforms::transformOfCell(parameters, Mode::Spread, 10, RenderSize, note, 0, true),
                  CellTransforms::transformOfCell(parameters, Mode::Spread, 10, RenderSize, note, 0, false));
    }
}

TEST(CellTransforms, SpreadFacetsTakeSlotsAndOverflowRows)
{
    // Width 1000: A = 755, six slots a row.
    LKNoteCollectionLayout layout = laidOut(1000, Mode::Spread, {{2, 2, 7}});
    const QRectF row0 = layout.contentRectForRow(0, 0);
    const double middle0 = std::floor(row0.center().y());
    const auto first = CellTransforms::placementOfCell(layout, {0, 1}, 0);
    const auto second = CellTransforms::placementOfCell(layout, {0, 1}, 1);
    EXPECT_EQ(first->position, QPointF(row0.x() + 280, middle0));
    EXPECT_EQ(second->position, QPointF(row0.x() + 406, middle0));
    EXPECT_EQ(*first->zPosition, -94);
    EXPECT_EQ(*second->zPosition, -95);

    // The wrapped note of seven: six in row 1, the seventh first in row 2.
    const QRectF row1 = layout.contentRectForRow(1, 0);
    const QRectF row2 = layout.contentRectForRow(2, 0);
    const double offsets[] = {0, 126, 252, 378, 504, 630};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto cell = CellTransforms::placementOfCell(layout, {0, 2}, i);
        EXPECT_EQ(cell->position, QPointF(row1.x() + offsets[i], std::floor(row1.center().y()))) << i;
        EXPECT_EQ(cell->rowIndexInBox, 1u) << i;
    }
    const auto overflow = CellTransforms::placementOfCell(layout, {0, 2}, 6);
    EXPECT_EQ(overflow->rowIndexInBox, 2u);
    EXPECT_EQ(overflow->position, QPointF(row2.x() + 6, std::floor(row2.center().y())));
    EXPECT_EQ(*overflow->zPosition, -94);

    // Narrower than one facet: every facet of a wrapped note gets a row of
    // its own, with no division by an empty row.
    LKNoteCollectionLayout narrow = laidOut(300, Mode::Spread, {{3}});
    ASSERT_LT(narrow.availableRowWidth(), 125);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto cell = CellTransforms::placementOfCell(narrow, {0, 0}, i);
        EXPECT_EQ(cell->rowIndexInBox, i + 1) << i;
        EXPECT_EQ(*cell->zPosition, -99) << i;
    }
    EXPECT_EQ(narrow.boxes()[0].numberOfRows, 4u);

    // Thirteen facets of one note, first in a box: rows 0, 1 and 2.
    LKNoteCollectionLayout wide = laidOut(1000, Mode::Spread, {{13}});
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_EQ(CellTransforms::placementOfCell(wide, {0, 0}, i)->rowIndexInBox, i / 6) << i;
}

} // namespace
} // namespace lk
