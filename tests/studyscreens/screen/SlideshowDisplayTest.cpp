#include "SlideshowScreenFixture.h"

#include "ui/kit/LKPopover.h"
#include "ui/kit/LKToolbar.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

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

// The click that closes the navigator is the navigator's: whatever lay
// under it (the slide, a grade button) does not act on it, and the next
// click does.
TEST_F(SlideshowDisplay, AClickThatClosesTheNavigatorChangesNothingInTheSession)
{
    QWidget *main = window->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    start();
    ASSERT_FALSE(controller()->slideSetOccurrences().isEmpty());
    QPushButton *navigation = screen->toolbarButton(QStringLiteral("navigationButton"));
    ASSERT_NE(navigation, nullptr);
    auto openNavigator = [&] {
        navigation->click();
        LKPopover *popover = screen->slideNavigationPopover();
        return popover && popover->isShown();
    };
    auto closed = [&] {
        runMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->slideNavigationPopover() == nullptr;
    };
    const int grade = controller()->currentSlideSet()->grade();

    ASSERT_TRUE(openNavigator());
    QWidget *slide = screen->slideLayoutView()->viewport();
    QTest::mouseClick(slide, Qt::LeftButton, {}, slide->rect().center());
    settle();
    EXPECT_TRUE(closed());
    EXPECT_EQ(controller()->facetInSlideIndex() + controller()->slideInSetIndex(), 0) << "not revealed";
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), 0);

    screen->view()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Right);
    QPushButton *wrong = screen->markIncorrectButton();
    ASSERT_TRUE(wrong->isVisible());
    ASSERT_TRUE(openNavigator());
    QTest::mouseClick(wrong, Qt::LeftButton);
    settle();
    EXPECT_TRUE(closed());
    EXPECT_EQ(controller()->currentSlideSet()->grade(), grade) << "not graded";
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), 0);

    QTest::mouseClick(wrong, Qt::LeftButton);
    settle();
    EXPECT_EQ(controller()->currentSlideSet()->grade(), int(LKSlideSet::Incorrect))
        << "with the navigator closed, the button is the user's again";
}

// Every toolbar control can be reached at the window's default and
// minimum widths: on the bar within its bounds, or from its extension.
TEST_F(SlideshowDisplay, EveryToolbarControlIsReachableAtTheDefaultAndMinimumWidths)
{
    QWidget *main = window->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    start();
    const char *names[] = {"newSlideshowButton",  "playAudioButton", "previousNoteButton",
                           "previousFacetButton", "playButton",      "nextFacetButton",
                           "nextNoteButton",      "flagButton",      "quicklookButton",
                           "editNoteButton",      "statisticsButton"};
    for (const QSize size : {QSize(960, 640), LKMainWindowController::MinimumSize}) {
        SCOPED_TRACE(size.width());
        main->resize(size);
        runMainQueue();
        LKToolbar *bar = screen->toolbar();
        ASSERT_LE(bar->width(), size.width());
        const QList<QWidget *> overflow = bar->overflowViews();
        QToolButton *extension = bar->extensionButton();
        if (!overflow.isEmpty()) {
            ASSERT_NE(extension, nullptr);
            EXPECT_TRUE(extension->isVisible());
            EXPECT_TRUE(bar->rect().contains(extension->geometry()));
        }
        for (const char *name : names) {
            SCOPED_TRACE(name);
            QPushButton *button = screen->toolbarButton(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr);
            if (overflow.contains(button))
                continue;
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(bar->rect().contains(button->geometry()));
            if (extension && extension->isVisible()) {
                EXPECT_FALSE(button->geometry().intersects(extension->geometry()));
            }
        }
    }

    // Statistics from the extension, as the user reaches them at the
    // minimum width.
    LKToolbar *bar = screen->toolbar();
    ASSERT_TRUE(bar->overflowViews().contains(screen->toolbarButton(QStringLiteral("statisticsButton"))));
    QAction *statistics = nullptr;
    for (QAction *action : bar->extensionButton()->menu()->actions()) {
        if (action->text() == QStringLiteral("Statistics"))
            statistics = action;
    }
    ASSERT_NE(statistics, nullptr);
    statistics->trigger();
    settle();
    EXPECT_TRUE(screen->isShowingStatisticsNow());
}

} // namespace
} // namespace lk
