#pragma once

// Whether the slideshow screen's menu items and buttons are enabled, and
// the titles of those that toggle, from a snapshot of the screen and its
// slide controller. First match wins: starting a slideshow needs a loaded
// library; the statistics item works unless the setup pane hides the
// session; every session command is off while the statistics or the setup
// pane are up, and otherwise follows the slide controller.

#include <QString>

namespace lk {

enum class SlideshowMenuCommand
{
    BeginStandardSlideshow,
    ToggleStatistics,
    ChangeFlagStatus,
    TogglePlayState,
    GoToNextFacet,
    GoToPreviousSlide,
    GoToNextSlideSet,
    GoToPreviousSlideSet,
    GradeCorrect,
    GradeIncorrect,
    PlayAudio,
    StartSpeaking,
    StopSpeaking,
    TogglePreview,
    ShowSlideNavigator,
    EditNote,
    Other,
};

struct SlideshowMenuState
{
    bool libraryLoaded = false;
    bool statisticsShown = false;
    bool setupPaneShown = false;
    bool noteExists = false; // the current set's note, still in a context
    bool noteFlagged = false;
    bool isPlaying = false;
    bool hasOccurrences = false;
    bool canSelectNextFacet = false;
    bool canSelectPreviousSlide = false;
    bool canSelectNextSlideSet = false;
    bool canSelectPreviousSlideSet = false;
    bool canGrade = false;
    bool speechAvailable = false; // a text-to-speech engine exists
};

struct SlideshowMenuItem
{
    bool enabled = true;
    QString title; // empty: the item keeps its title
};

SlideshowMenuItem validateSlideshowMenuItem(SlideshowMenuCommand command, const SlideshowMenuState &state);

} // namespace lk
