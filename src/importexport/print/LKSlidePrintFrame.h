#pragma once

// One slide's place in a printed layout: the page (from 1), the row (from
// 0 at the top) and column (from 0 at the left) of its cell, whether it is
// drawn turned by 180 degrees, and the slide's render descriptions. A plain
// value: it holds nothing of the library.

#include "study/slideshow/LKSlideFacet.h"

#include <QList>

namespace lk {

struct LKSlidePrintFrame
{
    unsigned page = 1;
    unsigned column = 0;
    unsigned row = 0;
    QList<LKSlideFacet> slideFacets;
    bool flipped = false;

    bool isFlipped() const { return flipped; }
};

} // namespace lk
