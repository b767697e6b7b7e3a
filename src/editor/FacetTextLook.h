#pragma once

// The look of a facet's text as the format bar offers it: the text-scale
// steps and how a stored step is shown, and the two ways of counting an
// alignment (the stored one: 2 centre, 3 right, anything else left; the
// text field's: 0 left, 1 right, 2 centre).
//
//     bar->showTextScale(facetlook::shownTextScaleStep(text->scale()));
//     text->setAlignment(facetlook::storedAlignment(LKTextFieldWebView::CenterAlignment));
//
// Pure functions; any thread.

#include <QList>
#include <QString>

namespace lk::facetlook {

// The steps, smallest first; 300 is the standard size.
QList<int> textScaleSteps();
constexpr int StandardTextScale = 300;

// The step a stored scale is shown at: below the smallest or above the
// largest, that step; a value between them that is no step shows the
// standard size, and so does its control.
int shownTextScaleStep(qint64 scale);
// "50%" ... "500%": the step's size against the standard size.
QString textScaleTitle(int step);

// Stored alignment values.
constexpr int StoredLeft = 0;
constexpr int StoredCenter = 2;
constexpr int StoredRight = 3;
unsigned fieldAlignment(int stored);
int storedAlignment(unsigned field);

} // namespace lk::facetlook
