/*
 * Works out from one input what the grading row shows, keeping no state between calls. The setup
 * pane hides the row and the badge, but the other fields are filled in all the same.
 */
#include "studyscreens/screen/GradingRowState.h"

#include <QCoreApplication>

#include <algorithm>

namespace lk {

GradingRowState gradingRowState(const GradingRowInput &input)
{
    GradingRowState state;
    state.rowShown = !input.setupPaneShown;
    state.badgeShown = !input.setupPaneShown;
    state.multipleChoiceView = input.multipleChoice;
    if (!input.multipleChoice) {
        // Only the first slide of a set, index 0, clears a typed answer.
        state.clearAnswer = input.slideInSetIndex == 0;
        state.placeholder = input.canAcceptTextEntry
                                ? QCoreApplication::translate("LKSlideshowViewController", "Type Answer")
                                : QCoreApplication::translate("LKSlideshowViewController", "No Text");
    }
    // Limits the count to 0 through 5: 7 choices give 5 buttons, -1 gives none.
    state.choiceButtonsShown = input.multipleChoice ? std::clamp(input.numberOfChoices, 0, 5) : 0;
    // Grade buttons and skip button exclude each other.
    state.gradeButtonsShown = !input.hasBeenRescheduled;
    state.skipButtonShown = input.hasBeenRescheduled;
    switch (input.grade) {
    case 1:
        state.badgeImage = QStringLiteral("SSCorrectionStatusRight");
        break;
    case 2:
        state.badgeImage = QStringLiteral("SSCorrectionStatusWrong");
        break;
    default:
        state.badgeImage = QStringLiteral("SSCorrectionStatusNone");
        break;
    }
    return state;
}

} // namespace lk
