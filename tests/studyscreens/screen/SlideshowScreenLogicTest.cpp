/*
 * Puts the screen's decision functions to plain inputs: what a key means, which menu items are
 * enabled, how the stack follows the controller, what the grading row shows and how a stored slide
 * size is read. Each function takes a state struct or simple values and returns its answer, so no
 * window, library or environment is built. Where many cases share a shape they stand in a table of
 * inputs and expected results, and a loop names the failing row. The only state that reaches
 * outside a test is the default locale, which the size test changes and puts back.
 */
#include "studyscreens/screen/GradingRowState.h"
#include "studyscreens/screen/SlideViewSizeSetting.h"
#include "studyscreens/screen/SlideshowKeyMap.h"
#include "studyscreens/screen/SlideshowMenuValidation.h"
#include "studyscreens/screen/StackFollow.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

namespace lk {
namespace {

using A = SlideshowKeyAction;

TEST(SlideshowKeyMap, KeysMapAsTheScreenStateAllows)
{
    // The four flags, as the rows use them, say in turn that the statistics are up, that the
    // slides are shown, that choices are offered and that text can be typed.
    const SlideshowKeyState shown{false, true, false, false};
    const SlideshowKeyState typing{false, true, false, true};
    // Text entry is on as well, so the rows for a and e prove that a choice wins over typing,
    // while f falls through to the field.
    const SlideshowKeyState choosing{false, true, true, true};
    const SlideshowKeyState hidden{false, false, true, true};
    // All flags are on, so Swallow proves that the statistics outrank everything else.
    const SlideshowKeyState statistics{true, true, true, true};
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Row
    {
        const char *what;
        // Zero in the right-to-left row, where the text alone identifies what was pressed.
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        SlideshowKeyState state;
        A action;
        // Counts from zero, so a is 0 and e is 4. The -1 marks rows without a choice and is not
        // compared.
        int choice;
    };
    // Escape, Tab and Return arrive with a control character as their text, so text that is merely
    // not empty does not count as typing. Ctrl and Alt turn even a plain letter into PassOn, which
    // leaves shortcuts to the menus.
    const Row rows[] = {
        {"up grades correct", Qt::Key_Up, {}, none, shown, A::GradeCorrect, -1},
        {"shift+up also advances", Qt::Key_Up, {}, shift, shown, A::GradeCorrectAndAdvance, -1},
        {"down grades incorrect", Qt::Key_Down, {}, none, shown, A::GradeIncorrect, -1},
        {"shift+down also advances", Qt::Key_Down, {}, shift, shown, A::GradeIncorrectAndAdvance, -1},
        {"left goes back a slide", Qt::Key_Left, {}, none, shown, A::PreviousSlide, -1},
        {"shift+left goes back a note", Qt::Key_Left, {}, shift, shown, A::PreviousSlideSet, -1},
        {"right reveals", Qt::Key_Right, {}, none, shown, A::NextFacet, -1},
        {"shift+right moves a note on", Qt::Key_Right, {}, shift, shown, A::NextSlideSet, -1},
        {"F5 plays", Qt::Key_F5, {}, none, shown, A::PlayAudio, -1},
        {"arrows of a hidden screen pass on", Qt::Key_Up, {}, none, hidden, A::PassOn, -1},
        {"a picks the first choice", Qt::Key_A, QStringLiteral("a"), none, choosing, A::Choose, 0},
        {"e picks the fifth choice", Qt::Key_E, QStringLiteral("e"), none, choosing, A::Choose, 4},
        {"uppercase A is typed, not chosen", Qt::Key_A, QStringLiteral("A"), shift, choosing, A::TypeText,
         -1},
        {"f is typed in a choice show", Qt::Key_F, QStringLiteral("f"), none, choosing, A::TypeText, -1},
        {"a without choices is typed", Qt::Key_A, QStringLiteral("a"), none, typing, A::TypeText, -1},
        {"text without a field passes on", Qt::Key_A, QStringLiteral("a"), none, shown, A::PassOn, -1},
        {"right-to-left text is typed", 0, QStringLiteral("\u05D0"), none, typing, A::TypeText, -1},
        {"escape passes on", Qt::Key_Escape, QStringLiteral("\x1b"), none, typing, A::PassOn, -1},
        {"tab passes on", Qt::Key_Tab, QStringLiteral("\t"), none, typing, A::PassOn, -1},
        {"return passes on", Qt::Key_Return, QStringLiteral("\r"), none, typing, A::PassOn, -1},
        {"ctrl+letter passes on", Qt::Key_S, QStringLiteral("\x13"), Qt::ControlModifier, typing, A::PassOn,
         -1},
        {"ctrl+a does not choose", Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier, choosing, A::PassOn,
         -1},
        {"alt+letter passes on", Qt::Key_S, QStringLiteral("s"), Qt::AltModifier, typing, A::PassOn, -1},
        {"statistics swallow every key", Qt::Key_Up, {}, none, statistics, A::Swallow, -1},
        {"statistics swallow text too", Qt::Key_A, QStringLiteral("a"), none, statistics, A::Swallow, -1},
    };
    for (const Row &row : rows) {
        const SlideshowKeyResult result = slideshowKeyAction(row.key, row.text, row.modifiers, row.state);
        EXPECT_EQ(result.action, row.action) << row.what;
        // The choice has a meaning only together with Choose, so the other actions leave it
        // unchecked.
        if (row.action == A::Choose) {
            EXPECT_EQ(result.choice, row.choice) << row.what;
        }
    }
}

TEST(SlideshowMenuValidation, SessionCommandsFollowTheControllerUnlessAPaneIsUp)
{
    using C = SlideshowMenuCommand;
    // The base state that the later ones copy. Fields not set here keep their defaults, which is
    // why going back a slide is disabled and why no speech engine is present.
    SlideshowMenuState session;
    session.libraryLoaded = true;
    session.hasOccurrences = true;
    session.canSelectNextFacet = true;
    session.canGrade = true;
    session.noteExists = true;

    EXPECT_TRUE(validateSlideshowMenuItem(C::GoToNextFacet, session).enabled);
    EXPECT_FALSE(validateSlideshowMenuItem(C::GoToPreviousSlide, session).enabled);
    EXPECT_TRUE(validateSlideshowMenuItem(C::GradeIncorrect, session).enabled);
    EXPECT_EQ(validateSlideshowMenuItem(C::TogglePlayState, session).title, QStringLiteral("Play"));
    EXPECT_EQ(validateSlideshowMenuItem(C::ChangeFlagStatus, session).title, QStringLiteral("Flag Note"));
    EXPECT_EQ(validateSlideshowMenuItem(C::ToggleStatistics, session).title,
              QStringLiteral("Show Statistics"));

    // Two flags turned on a copy: the titles name what the next click will do, so a running show
    // offers Pause and a flagged note offers Unflag.
    SlideshowMenuState playing = session;
    playing.isPlaying = true;
    playing.noteFlagged = true;
    EXPECT_EQ(validateSlideshowMenuItem(C::TogglePlayState, playing).title, QStringLiteral("Pause"));
    EXPECT_EQ(validateSlideshowMenuItem(C::ChangeFlagStatus, playing).title, QStringLiteral("Unflag Note"));

    for (bool statistics : {false, true}) {
        SlideshowMenuState blocked = session;
        blocked.statisticsShown = statistics;
        // Exactly one of the two panes is up in each pass: the setup pane first, then the
        // statistics.
        blocked.setupPaneShown = !statistics;
        // The session still permits the next facet and grading here, so it is the pane alone that
        // disables them.
        for (C command : {C::ChangeFlagStatus, C::TogglePlayState, C::GoToNextFacet, C::GradeCorrect})
            EXPECT_FALSE(validateSlideshowMenuItem(command, blocked).enabled) << int(command);
        EXPECT_TRUE(validateSlideshowMenuItem(C::BeginStandardSlideshow, blocked).enabled);
        EXPECT_TRUE(validateSlideshowMenuItem(C::Other, blocked).enabled);
        // Statistics close from anywhere; they do not open over the setup pane.
        EXPECT_EQ(validateSlideshowMenuItem(C::ToggleStatistics, blocked).enabled, statistics);
    }
    // The media and note commands: a session, a note that still exists, and
    // for speech an engine.
    struct MediaRow
    {
        C command;
        // Whether the command is enabled with everything present, with the note gone, and with no
        // speech engine.
        bool withSession, withoutNote, withoutEngine;
    };
    // Only EditNote depends on the note and only the two speech commands on the engine, so each
    // row has at most one false.
    const MediaRow mediaRows[] = {
        {C::PlayAudio, true, true, true},          {C::TogglePreview, true, true, true},
        {C::ShowSlideNavigator, true, true, true}, {C::StartSpeaking, true, true, false},
        {C::StopSpeaking, true, true, false},      {C::EditNote, true, false, true},
    };
    SlideshowMenuState speaking = session;
    speaking.speechAvailable = true;
    for (const MediaRow &row : mediaRows) {
        SlideshowMenuState noNote = speaking;
        noNote.noteExists = false;
        EXPECT_EQ(validateSlideshowMenuItem(row.command, speaking).enabled, row.withSession)
            << int(row.command);
        EXPECT_EQ(validateSlideshowMenuItem(row.command, noNote).enabled, row.withoutNote)
            << int(row.command);
        // The base state never had speechAvailable set, so it serves as the case without an
        // engine.
        EXPECT_EQ(validateSlideshowMenuItem(row.command, session).enabled, row.withoutEngine)
            << int(row.command);
        SlideshowMenuState overlay = speaking;
        overlay.statisticsShown = true;
        EXPECT_FALSE(validateSlideshowMenuItem(row.command, overlay).enabled)
            << int(row.command) << ": nothing but Hide Statistics under the overlay";
    }
    // BeginStandardSlideshow stayed enabled under both panes; an unloaded library is what turns it
    // off.
    SlideshowMenuState loading = session;
    loading.libraryLoaded = false;
    EXPECT_FALSE(validateSlideshowMenuItem(C::BeginStandardSlideshow, loading).enabled);
}

TEST(StackFollow, JumpsReloadStepsSlideAndTheSameSetTakesTheIndexes)
{
    struct Row
    {
        qint64 n, d;
        StackPosition stack, controller;
        StackFollowStep step;
    };
    // A first number one above the second slides the stack on (4 and 3), one below slides it back
    // (2 and 3), and a wider gap reloads (5 and 3, 0 and 7). The positions count only when the
    // numbers are equal: {0, 1} against {1, 0} takes the indexes, equal positions need nothing.
    // The row with 2 and 3 has differing positions too and still slides.
    const Row rows[] = {
        {5, 3, {}, {}, StackFollowStep::Reload},
        {0, 7, {}, {}, StackFollowStep::Reload},
        {4, 3, {}, {}, StackFollowStep::ShiftNext},
        {2, 3, {2, 1}, {0, 0}, StackFollowStep::ShiftPrevious},
        {3, 3, {0, 0}, {0, 1}, StackFollowStep::SetIndexes},
        {3, 3, {0, 1}, {1, 0}, StackFollowStep::SetIndexes},
        {3, 3, {1, 2}, {1, 2}, StackFollowStep::Nothing},
    };
    for (const Row &row : rows)
        EXPECT_EQ(stackFollowStep(row.n, row.d, row.stack, row.controller), row.step)
            << row.n << "/" << row.d;

    // The stack holds the current set and two ahead.
    EXPECT_TRUE(insertionsReachStack(4, {6}));
    // With the current set at 4 the stack holds 4, 5 and 6. One index among them is enough, in
    // whatever order they come: 9 lies outside, 5 inside.
    EXPECT_TRUE(insertionsReachStack(4, {9, 5}));
    // 7 is the first index beyond the sets held.
    EXPECT_FALSE(insertionsReachStack(4, {7}));
    EXPECT_FALSE(insertionsReachStack(4, {}));
}

TEST(GradingRowState, RowViewsButtonsAndBadgeFollowTheSession)
{
    GradingRowInput first;
    first.canAcceptTextEntry = true;
    GradingRowState state = gradingRowState(first);
    EXPECT_TRUE(state.rowShown);
    EXPECT_TRUE(state.badgeShown);
    EXPECT_FALSE(state.multipleChoiceView);
    EXPECT_TRUE(state.clearAnswer) << "the first slide of a set starts empty";
    EXPECT_EQ(state.placeholder, QStringLiteral("Type Answer"));
    EXPECT_TRUE(state.gradeButtonsShown);
    EXPECT_FALSE(state.skipButtonShown);
    EXPECT_EQ(state.badgeImage, QStringLiteral("SSCorrectionStatusNone"));

    // Starts from the first state, so what changes below comes from the four fields set here.
    GradingRowInput later = first;
    later.slideInSetIndex = 1;
    later.canAcceptTextEntry = false;
    later.hasBeenRescheduled = true;
    later.grade = 2;
    state = gradingRowState(later);
    EXPECT_FALSE(state.clearAnswer) << "later slides keep the typed text";
    EXPECT_EQ(state.placeholder, QStringLiteral("No Text"));
    // Once the set is rescheduled the grade buttons give way to the skip button; the first state
    // had it the other way round.
    EXPECT_FALSE(state.gradeButtonsShown);
    EXPECT_TRUE(state.skipButtonShown);
    EXPECT_EQ(state.badgeImage, QStringLiteral("SSCorrectionStatusWrong"));

    // Grades other than 1 and 2, negative ones included, fall back to the badge for no grade.
    const std::pair<int, const char *> badges[] = {{1, "SSCorrectionStatusRight"},
                                                   {0, "SSCorrectionStatusNone"},
                                                   {7, "SSCorrectionStatusNone"},
                                                   {-1, "SSCorrectionStatusNone"}};
    for (const auto &[grade, image] : badges) {
        GradingRowInput input;
        input.grade = grade;
        EXPECT_EQ(gradingRowState(input).badgeImage, QLatin1String(image)) << grade;
    }

    GradingRowInput choices;
    choices.multipleChoice = true;
    // More choices than there are buttons: nine are cut to five, as many as the keys a to e can
    // pick.
    choices.numberOfChoices = 9;
    choices.setupPaneShown = true;
    state = gradingRowState(choices);
    // Still true under the setup pane: the kind of view is decided apart from whether the row is
    // shown.
    EXPECT_TRUE(state.multipleChoiceView);
    EXPECT_EQ(state.choiceButtonsShown, 5);
    EXPECT_FALSE(state.rowShown);
    EXPECT_FALSE(state.badgeShown);
}

TEST(SlideViewSizeSetting, StoredSizesReadBackPositiveAndBounded)
{
    const QSizeF fallback = SlideViewSizeSetting::Fallback;
    struct Row
    {
        QVariant stored;
        QSizeF expected;
    };
    // One bad side spoils the whole size: {-3, 200} does not keep its 200. Missing braces and a
    // third number fall back too. Sides that are finite and positive are bounded one by one, so
    // 1e9 becomes Maximum, and 3 and 5 both become Minimum. Spaces around the braces are accepted.
    const Row rows[] = {
        {QVariant(), fallback},
        {QStringLiteral("{0, 0}"), fallback},
        {QStringLiteral("{-3, x}"), fallback},
        {QStringLiteral("{-3, 200}"), fallback},
        {QStringLiteral("{nan, 300}"), fallback},
        {QStringLiteral("{inf, 300}"), fallback},
        {QStringLiteral("640, 480"), fallback},
        {QStringLiteral("{1, 2, 3}"), fallback},
        {QStringLiteral("{1e9, 1e9}"), QSizeF(SlideViewSizeSetting::Maximum, SlideViewSizeSetting::Maximum)},
        {QStringLiteral("{3, 5}"), QSizeF(SlideViewSizeSetting::Minimum, SlideViewSizeSetting::Minimum)},
        {QStringLiteral(" {812.5, 600} "), QSizeF(812.5, 600)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SlideViewSizeSetting::fromStoredValue(row.stored), row.expected)
            << row.stored.toString().toStdString();

    // Written in the C locale whatever the user's, and read back the same.
    const QLocale previous;
    // German writes 812.5 with a decimal comma, which could not be told from the comma between the
    // two sides.
    QLocale::setDefault(QLocale(QLocale::German));
    const QString text = SlideViewSizeSetting::toString(QSizeF(812.5, 600));
    // Put back before the checks, since the default locale belongs to the whole process and would
    // reach the tests that follow.
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("{812.5, 600}"));
    EXPECT_EQ(SlideViewSizeSetting::fromStoredValue(text), QSizeF(812.5, 600));
}

} // namespace
} // namespace lk
