#include "SlideshowScreenFixture.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace lk {
namespace {

// Keys as a person presses them: delivered to the focused widget of the
// shown window, they reach the screen through the application's router.
// Run again under Xvfb on the xcb platform (the UnderXvfb group), where
// focus and activation are the window system's.
class SlideshowDisplay : public screentest::ScreenFixture
{
protected:
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = screen->view();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }
};

TEST_F(SlideshowDisplay, KeysOnTheShownWindowRevealGradeAndMoveOn)
{
    QWidget *main = window->mainWindow();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    start();
    ASSERT_FALSE(controller()->slideSetOccurrences().isEmpty());
    screen->view()->setFocus(Qt::OtherFocusReason);

    press(Qt::Key_Right);
    EXPECT_GT(controller()->facetInSlideIndex() + controller()->slideInSetIndex(), 0) << "revealed";
    press(Qt::Key_Up);
    EXPECT_EQ(controller()->currentSlideSet()->grade(), int(LKSlideSet::Correct));
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), 1);
    EXPECT_EQ(screen->displayedSlideSetOccurrenceIndex(), 1);

    // The stack drew the new current slide.
    LKSlideLayerManager *current = screen->slideLayoutView()->currentSlideLayerManager();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current->slideLayer(), nullptr);
    const QImage shot = main->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    const QByteArray folder = qgetenv("LARKSPAN_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("slideshow-session.png")));

    // The graded note was rescheduled on moving on; leaving saves it.
    window->setMode(LKMainWindowController::BrowseMode);
    EXPECT_GE(studyEventCount(), 1);
    EXPECT_FALSE(context()->hasChanges());
}

} // namespace
} // namespace lk
