/*
 * Converts stored text scales and alignments into what the format bar and text field show, and
 * alignments back again, with no state kept between calls.
 */
#include "editor/FacetTextLook.h"

#include "editor/LKTextFieldWebView.h"
#include "model/entities/LKScalableText.h"

#include <QCoreApplication>

#include <cmath>

namespace lk::facetlook {

QList<int> textScaleSteps()
{
    return {100, 200, 300, 400, 500};
}

int shownTextScaleStep(qint64 scale)
{
    const QList<int> steps = textScaleSteps();
    if (scale <= steps.first())
        return steps.first();
    if (scale >= steps.last())
        return steps.last();
    // The value is narrowed to int only after both ends are cut off, so no large scale can wrap:
    // 400 gives 400, while 250 is no step and gives 300.
    return steps.contains(int(scale)) ? int(scale) : StandardTextScale;
}

QString textScaleTitle(int step)
{
    const double percent = fontSizeForTextScale(step, 100.0);
    return QCoreApplication::translate("FacetTextLook", "%1%").arg(int(std::lround(percent)));
}

unsigned fieldAlignment(int stored)
{
    return stored == StoredRight    ? LKTextFieldWebView::RightAlignment
           : stored == StoredCenter ? LKTextFieldWebView::CenterAlignment
                                    : LKTextFieldWebView::LeftAlignment;
}

int storedAlignment(unsigned field)
{
    // Unknown field values become StoredLeft, so a stored 1 sent through both functions comes back
    // as 0.
    return field == LKTextFieldWebView::RightAlignment    ? StoredRight
           : field == LKTextFieldWebView::CenterAlignment ? StoredCenter
                                                          : StoredLeft;
}

} // namespace lk::facetlook
