#pragma once

// What a key does on the slideshow screen, apart from the widgets: the
// arrows grade and move, F5 plays the audio, a to e pick a choice in a
// multiple-choice show, and any other printable key is typed into the
// answer field when the current slide takes a typed answer. A key whose
// row matches but whose condition fails falls through to the later rows;
// what nothing takes goes on along the responder chain.
//
//     SlideshowKeyState state{.visible = true};
//     slideshowKeyAction(Qt::Key_Up, {}, Qt::ShiftModifier, state).action
//         == SlideshowKeyAction::GradeCorrectAndAdvance;
//
// Only lowercase a-e pick choices (Shift+A is typed, not chosen). Escape,
// Tab, Return, Backspace and keys held with Ctrl, Alt or Meta are never
// typed: they carry commands.

#include <QString>
#include <qnamespace.h>

namespace lk {

enum class SlideshowKeyAction
{
    PassOn,  // not ours: the next responder gets it
    Swallow, // taken, nothing happens (the statistics overlay is up)
    GradeCorrect,
    GradeCorrectAndAdvance,
    GradeIncorrect,
    GradeIncorrectAndAdvance,
    PreviousSlide,
    PreviousSlideSet,
    NextFacet,
    NextSlideSet,
    PlayAudio,
    Choose,   // the choice is in SlideshowKeyResult::choice (0 = A)
    TypeText, // the key's text goes into the answer field
};

struct SlideshowKeyState
{
    bool statisticsShown = false;
    bool visible = false;             // the screen is shown
    bool multipleChoiceShown = false; // the choice buttons are in the grading row
    bool canAcceptTextEntry = false;  // the slide controller takes a typed answer
};

struct SlideshowKeyResult
{
    SlideshowKeyAction action = SlideshowKeyAction::PassOn;
    int choice = -1;
};

// key is a Qt::Key, text the event's text (with Shift applied).
SlideshowKeyResult slideshowKeyAction(int key, const QString &text, Qt::KeyboardModifiers modifiers,
                                      const SlideshowKeyState &state);

// Whether the text is something a person types: not empty, no control
// characters (Escape, Tab, Return and Backspace come as those).
bool isTypedText(const QString &text);

} // namespace lk
