/*
 * Maps a key press to an action using only its arguments, so the caller carries out the result.
 * The tests run in order of precedence and the first match returns: the statistics overlay, arrows
 * and F5, choice letters, then typing.
 */
#include "studyscreens/screen/SlideshowKeyMap.h"

#include <Qt>

namespace lk {

bool isTypedText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // One such character rejects the whole text.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

SlideshowKeyResult slideshowKeyAction(int key, const QString &text, Qt::KeyboardModifiers modifiers,
                                      const SlideshowKeyState &state)
{
    using A = SlideshowKeyAction;
    if (state.statisticsShown)
        return {A::Swallow};
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (state.visible) {
        // Only Shift is looked at here, so Ctrl+Up grades just as Up does.
        switch (key) {
        case Qt::Key_Up:
            return {shift ? A::GradeCorrectAndAdvance : A::GradeCorrect};
        case Qt::Key_Down:
            return {shift ? A::GradeIncorrectAndAdvance : A::GradeIncorrect};
        case Qt::Key_Left:
            return {shift ? A::PreviousSlideSet : A::PreviousSlide};
        case Qt::Key_Right:
            return {shift ? A::NextSlideSet : A::NextFacet};
        case Qt::Key_F5:
            return {A::PlayAudio};
        default:
            break;
        }
    }
    const bool commandKey = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (state.visible && state.multipleChoiceShown && !commandKey && text.size() == 1) {
        const char16_t c = text.at(0).unicode();
        // 'c' gives choice 2, while 'f' goes on to the typing test.
        if (c >= u'a' && c <= u'e')
            return {A::Choose, int(c - u'a')};
    }
    // Comes after the choices, so a to e pick an answer when both are possible.
    if (state.visible && state.canAcceptTextEntry && !commandKey && isTypedText(text))
        return {A::TypeText};
    return {A::PassOn};
}

} // namespace lk
