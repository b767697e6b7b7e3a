/*
 * Answers in two passes over the command. The first switch settles the commands that ignore the
 * two panes or weigh them in their own way; the others fall through to a second switch, where the
 * listed commands also need both panes to be down. The result depends only on the snapshot passed
 * in and the installed translations.
 */
#include "studyscreens/screen/SlideshowMenuValidation.h"

#include <QCoreApplication>

namespace lk {

namespace {

QString tr(const char *text)
{
    // The context string is part of the lookup key, so changing it loses the translated titles.
    return QCoreApplication::translate("LKSlideshowViewController", text);
}

} // namespace

SlideshowMenuItem validateSlideshowMenuItem(SlideshowMenuCommand command, const SlideshowMenuState &state)
{
    using C = SlideshowMenuCommand;
    switch (command) {
    case C::BeginStandardSlideshow:
        return {state.libraryLoaded, {}};
    case C::ToggleStatistics:
        // With both panes flagged the item is still enabled, as Hide Statistics; with the setup
        // pane alone it is disabled, as Show Statistics.
        return {!state.setupPaneShown || state.statisticsShown,
                state.statisticsShown ? tr("Hide Statistics") : tr("Show Statistics")};
    case C::Other:
        return {true, {}};
    default:
        break;
    }
    const bool blocked = state.statisticsShown || state.setupPaneShown;
    auto when = [blocked](bool condition) { return !blocked && condition; };
    switch (command) {
    case C::ChangeFlagStatus:
        return {when(state.noteExists), state.noteFlagged ? tr("Unflag Note") : tr("Flag Note")};
    case C::TogglePlayState:
        return {when(state.hasOccurrences), state.isPlaying ? tr("Pause") : tr("Play")};
    case C::GoToNextFacet:
        return {when(state.canSelectNextFacet), {}};
    case C::GoToPreviousSlide:
        return {when(state.canSelectPreviousSlide), {}};
    case C::GoToNextSlideSet:
        return {when(state.canSelectNextSlideSet), {}};
    case C::GoToPreviousSlideSet:
        return {when(state.canSelectPreviousSlideSet), {}};
    case C::GradeCorrect:
    case C::GradeIncorrect:
        return {when(state.canGrade), {}};
    case C::PlayAudio:
    case C::TogglePreview:
    case C::ShowSlideNavigator:
        return {when(state.hasOccurrences), {}};
    case C::StartSpeaking:
        return {when(state.hasOccurrences && state.speechAvailable), {}};
    // Unlike StartSpeaking, this needs no occurrences.
    case C::StopSpeaking:
        return {when(state.speechAvailable), {}};
    case C::EditNote:
        return {when(state.noteExists), {}};
    default:
        return {true, {}};
    }
}

} // namespace lk
