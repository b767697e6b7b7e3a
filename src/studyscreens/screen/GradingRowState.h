#pragma once

// What the grading row and the grade badge show for the current state of a
// session: whether the row is slid in, which of its two views it holds
// (reveal grading with the answer field, or the choice buttons), whether
// the answer field is emptied and its placeholder, the grade buttons or the
// skip button, and the badge's image.
//
// The row and the badge are out of sight while the setup pane is shown.
// The answer field empties on the first slide of each set and keeps the
// typed text on later ones. A set that was rescheduled already can only
// be skipped.

#include <QString>

namespace lk {

struct GradingRowInput
{
    bool setupPaneShown = false;
    bool multipleChoice = false;
    qint64 slideInSetIndex = 0;
    bool canAcceptTextEntry = false;
    bool hasBeenRescheduled = false;
    int grade = 0;           // of the current set: 1 correct, 2 incorrect
    int numberOfChoices = 0; // facets on the current slide less the prompt
};

struct GradingRowState
{
    bool rowShown = false;
    bool multipleChoiceView = false;
    bool clearAnswer = false;
    QString placeholder;
    bool gradeButtonsShown = true;
    bool skipButtonShown = false;
    int choiceButtonsShown = 0; // A.. as many as there are choices, at most 5
    bool badgeShown = false;
    QString badgeImage; // "SSCorrectionStatusRight", "...Wrong" or "...None"
};

GradingRowState gradingRowState(const GradingRowInput &input);

} // namespace lk
