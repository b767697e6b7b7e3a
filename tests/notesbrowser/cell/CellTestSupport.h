#pragma once

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"

#include <QColor>
#include <QImage>

#include <memory>

namespace lk::test {

// A grid layer holding cells of 300 x 420 points, in an environment of its
// own (its own artwork and render queue).
struct CellGrid
{
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLayer> grid = std::make_unique<LKLayer>(*environment);

    LKNoteCollectionViewCell *addCell(QSizeF size = {300, 420})
    {
        auto cell = std::make_unique<LKNoteCollectionViewCell>(*environment);
        cell->setBounds(QRectF(QPointF(), size));
        return static_cast<LKNoteCollectionViewCell *>(grid->addSublayer(std::move(cell)));
    }
    CardArtwork &artwork() { return environment->part<CardArtwork>(); }
    MainExecutor &executor() { return environment->mainExecutor(); }
    // Runs the displays asked for so far.
    int runPending() { return executor().runPending(); }
};

inline bool isReddish(QColor c)
{
    return c.red() > 150 && c.green() < 100 && c.blue() < 100;
}

} // namespace lk::test
