// The screen grab: its geometry from tables, the overlay driven with mouse
// and keyboard events, and, under Xvfb, the captured pixels compared with
// what a window of known pixels put on the screen.

#include "editor/LKScreenGrabView.h"
#include "editor/LKScreenGrabWindow.h"

#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "ui/kit/DisplayTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace lk {
namespace {

// ------------------------------------------------------------------------------------------------
// Geometry

TEST(ScreenGrabGeometry, SelectionHoldsBothEndPixelsInEitherDirection)
{
    // The press point and the release point of a drag; the expected rectangle counts both of them,
    // so each side is the distance between them plus one.
    struct Case
    {
        QPoint from, to;
        QRect expected;
    };
    // For (30,40) to (5,8) the left top is the smaller of each coordinate, (5,8), and the size is
    // 30-5+1 = 26 by 40-8+1 = 33. Equal points still give one pixel, not an empty rectangle.
    const Case cases[] = {
        {{10, 20}, {20, 20}, QRect(10, 20, 11, 1)}, // 10 across gives 11
        {{20, 20}, {10, 20}, QRect(10, 20, 11, 1)}, // and backwards too
        {{30, 40}, {5, 8}, QRect(5, 8, 26, 33)},    // bottom right to top left
        {{5, 8}, {30, 40}, QRect(5, 8, 26, 33)},    // the reverse drag
        {{5, 40}, {30, 8}, QRect(5, 8, 26, 33)},    // the other diagonal
        {{7, 7}, {7, 7}, QRect(7, 7, 1, 1)},        // one pixel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
        EXPECT_EQ(LKScreenGrabView::selectionRect(c.from, c.to), c.expected);
    }
}

// Every pixel says where it is, so that a crop can be checked pixel by pixel.
QImage coordinatePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Red and green hold the low eight bits of x and y; blue holds x / 256 in its upper four bits
    // and y / 256 in its lower four. Pixel (300,200) becomes red 44, green 200, blue 16. The codes
    // are unique up to 4096 pixels each way; beyond that they repeat or mix.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
    return image;
}

// The inverse of coordinatePicture's code: red 44, green 200, blue 16 gives x = 44 + 256 * 1 = 300
// and y = 200 + 256 * 0 = 200.
QPoint whereFrom(QRgb pixel)
{
    return QPoint(qRed(pixel) + 256 * (qBlue(pixel) / 16), qGreen(pixel) + 256 * (qBlue(pixel) % 16));
}

// The origin the crop came from, or (-1,-1) when any pixel is out of place.
QPoint cropOrigin(const QImage &image)
{
    // A null image has no pixel (0,0) to read, so it is answered before the first pixel is taken.
    if (image.isNull())
        return {-1, -1};
    // The first pixel fixes the origin and each other pixel must then lie at its own offset from
    // it. A crop that was scaled, shifted in part or painted over fails here, even when its size
    // is right.
    const QPoint origin = whereFrom(image.pixel(0, 0));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (whereFrom(image.pixel(x, y)) != origin + QPoint(x, y))
                return {-1, -1};
    return origin;
}

// Selections come in points and may reach beyond the picture; what comes back is the overlapping
// part, counted in the picture's own device pixels.
TEST(ScreenGrabGeometry, CropIsCutToThePictureAndFollowsItsPixelRatio)
{
    const QPixmap picture = QPixmap::fromImage(coordinatePicture(300, 200));
    struct Case
    {
        const char *what;
        QRect selection;
        QSize size;
        QPoint origin;
    };
    // A selection from 290 with width 40 meets a picture whose last column is 299, which leaves 10
    // columns. One from -5 with width 10 covers -5 to 4, of which 0 to 4 remain, so the size is 5
    // and the origin moves to 0.
    const Case cases[] = {
        {"inside", QRect(10, 20, 11, 5), QSize(11, 5), QPoint(10, 20)},
        {"past the right and bottom edges", QRect(290, 190, 40, 40), QSize(10, 10), QPoint(290, 190)},
        {"past the top left corner", QRect(-5, -5, 10, 10), QSize(5, 5), QPoint(0, 0)},
        {"the whole picture", QRect(0, 0, 300, 200), QSize(300, 200), QPoint(0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage crop = LKScreenGrabView::cropScreenPicture(picture, c.selection);
        EXPECT_EQ(crop.size(), c.size);
        EXPECT_EQ(cropOrigin(crop), c.origin);
    }
    // With no overlap at all, or no picture to cut from, the result is a null image, which callers
    // can tell from a small crop.
    EXPECT_TRUE(LKScreenGrabView::cropScreenPicture(picture, QRect(400, 10, 20, 20)).isNull());
    EXPECT_TRUE(LKScreenGrabView::cropScreenPicture(QPixmap(), QRect(0, 0, 20, 20)).isNull());

    // A screen of two device pixels a point: the crop is in device pixels.
    QPixmap sharp = QPixmap::fromImage(coordinatePicture(600, 400));
    // At ratio 2 the selection (10,20) of 5 by 5 points becomes (20,40) of 10 by 10 pixels: origin
    // and size are both doubled.
    sharp.setDevicePixelRatio(2);
    const QImage crop = LKScreenGrabView::cropScreenPicture(sharp, QRect(10, 20, 5, 5));
    EXPECT_EQ(crop.size(), QSize(10, 10));
    EXPECT_EQ(cropOrigin(crop), QPoint(20, 40));
}

TEST(ScreenGrabGeometry, PromptIsCentredWithItsMargin)
{
    struct Case
    {
        QRect bounds;
        QSize text;
        QRect textRect;
    };
    // The text is placed at half the space left over, rounded down: (800-200)/2 = 300 and
    // (600-30)/2 = 285. The odd sizes pin the rounding, since 801 leaves 300.5 and 1280-351 = 929
    // leaves 464.5.
    const Case cases[] = {
        {QRect(0, 0, 800, 600), QSize(200, 30), QRect(300, 285, 200, 30)},
        {QRect(0, 0, 801, 601), QSize(200, 30), QRect(300, 285, 200, 30)},
        {QRect(0, 0, 1280, 1024), QSize(351, 37), QRect(464, 493, 351, 37)},
    };
    for (const Case &c : cases) {
        QRect prompt;
        QRect text;
        LKScreenGrabView::calculatePromptRect(c.bounds, c.text, &prompt, &text);
        EXPECT_EQ(text, c.textRect);
        // The prompt's box is the text's rectangle grown by 20 on each side, so text of 200 by 30
        // at (300,285) gets a box of 240 by 70 at (280,265).
        EXPECT_EQ(prompt, c.textRect.adjusted(-20, -20, 20, 20));
    }
}

// ------------------------------------------------------------------------------------------------
// The overlay, driven with events

// Ends every grab on either report, as the facet item does when told.
struct GrabRecorder : LKScreenGrabViewDelegate
{
    void screenGrabViewDidGrabScreenImage(LKScreenGrabView *view) override
    {
        // The image is copied out before the grabs are ended, so the record doesn't depend on what
        // the view keeps afterwards.
        images.append(view->image());
        endAll();
    }
    void screenGrabViewDidCancelGrab(LKScreenGrabView *) override
    {
        ++cancels;
        // Tests turn this off to see whether the view ends the grab by itself or leaves that to
        // its delegate.
        if (endOnCancel)
            endAll();
    }
    void endAll()
    {
        // Ends the grab on each registered view, not only the one that reported, because one grab
        // can have an overlay on each screen. Views already deleted read as null, and views no
        // longer grabbing are passed over.
        for (const QPointer<LKScreenGrabView> &view : views)
            if (view && view->isGrabbing())
                view->endGrab();
    }

    QList<QPointer<LKScreenGrabView>> views;
    QList<QImage> images;
    int cancels = 0;
    bool endOnCancel = true;
};

// Counts the begin and end notifications of the views a test starts, and makes sure no overlay
// outlives its test to cover the screen for the next one.
class ScreenGrab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NotificationCenter &center = environment->notificationCenter();
        // Observed with no particular sender, so the counts cover all of a test's views together.
        // The handlers capture the fixture, which is why TearDown has to remove them.
        tokens.append(center.addObserver(LKScreenGrabView::ScreenGrabDidBeginNotification, nullptr,
                                         [this](const Notification &) {
                                             ++begins;
                                             grabbing = true;
                                         }));
        tokens.append(center.addObserver(LKScreenGrabView::ScreenGrabDidEndNotification, nullptr,
                                         [this](const Notification &) {
                                             ++ends;
                                             grabbing = false;
                                         }));
    }
    void TearDown() override
    {
        // Grabs are ended while the recorder and the observers still exist. The overlays are
        // deleted later, through deferred delete events, which are delivered here explicitly
        // because no outer event loop runs to do it.
        recorder.endAll();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (ObserverToken token : tokens)
            environment->notificationCenter().removeObserver(token);
    }

    LKScreenGrabView *begin(QScreen *screen)
    {
        // The view gets no parent and the caller doesn't delete it: once a grab has begun, it goes
        // away together with its overlay. It is registered before the grab begins, so that endAll
        // reaches it whatever happens next.
        auto *view = new LKScreenGrabView(*environment);
        view->setDelegate(&recorder);
        recorder.views.append(view);
        view->beginGrabForScreen(screen);
        return view;
    }

    // Declared first and therefore destroyed last, after the tokens and the recorder that were
    // used with it.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QList<ObserverToken> tokens;
    GrabRecorder recorder;
    int begins = 0;
    int ends = 0;
    bool grabbing = false; // what an autosave switch would say now
};

// Press, move and release each at a different point, with the events sent straight to the view, so
// no real pointer is needed.
TEST_F(ScreenGrab, ADragReportsTheSelectedPartOfTheFrozenScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    LKScreenGrabView *view = begin(screen);
    ASSERT_TRUE(view->isGrabbing());
    EXPECT_EQ(begins, 1);
    EXPECT_TRUE(grabbing);
    LKScreenGrabWindow *window = view->screenGrabWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), screen->geometry());
    EXPECT_EQ(view->promptString(), QStringLiteral("Drag to Capture Screen Image"));
    EXPECT_TRUE(view->rect().contains(view->promptRect()));
    EXPECT_EQ(view->promptRect().center(), view->rect().center());

    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(60, 50));
    QTest::mouseMove(view, QPoint(30, 45));
    EXPECT_TRUE(view->isSelecting());
    // From the press at (60,50) to (30,45), both ends counted: 60-30+1 = 31 across and 50-45+1 = 6
    // down.
    EXPECT_EQ(view->currentSelection(), QRect(30, 45, 31, 6));
    // Released at a point no move event has named, so the selection must take its end from the
    // release: 60-20+1 = 41 by 50-40+1 = 11 at (20,40).
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 40));

    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_EQ(recorder.cancels, 0);
    const QImage expected = LKScreenGrabView::cropScreenPicture(view->frozenScreen(), QRect(20, 40, 41, 11));
    EXPECT_EQ(recorder.images.first(), expected);
    // Some platforms give no screen picture. Then the reported and the expected image are both
    // null and equal above, and there is no size to check.
    if (!view->frozenScreen().isNull()) {
        EXPECT_EQ(recorder.images.first().size(), QSize(41, 11));
    }
    // The view may still be read after its grab has ended, because its deletion waits for the
    // deferred delete events.
    EXPECT_FALSE(view->isGrabbing());
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(grabbing);
}

// Pressing and releasing on the same point counts as a cancel, although selectionRect would give
// one pixel for it. The view only reports it; with a delegate that does nothing the overlay stays
// up until TearDown ends it.
TEST_F(ScreenGrab, AClickCancelsButLeavesTheOverlayToTheDelegate)
{
    recorder.endOnCancel = false;
    LKScreenGrabView *view = begin(QGuiApplication::primaryScreen());
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_TRUE(recorder.images.isEmpty());
    EXPECT_TRUE(view->isGrabbing());
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(grabbing);
}

// Unlike a click, these ways out end the grab in the view itself: the recorder is told not to, and
// the end is still counted once.
TEST_F(ScreenGrab, EscapeOrAnOverlayClosedFromOutsideEndsTheGrab)
{
    struct Case
    {
        const char *what;
        std::function<void(LKScreenGrabView *)> act;
    };
    const Case cases[] = {
        {"Escape during a drag",
         [](LKScreenGrabView *view) {
             // The button is still down when Escape arrives, so a half-made selection must be
             // dropped without an image being reported.
             QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
             QTest::mouseMove(view, QPoint(50, 50));
             QTest::keyClick(view, Qt::Key_Escape);
         }},
        {"Escape before a drag", [](LKScreenGrabView *view) { QTest::keyClick(view, Qt::Key_Escape); }},
        // What the window manager's close button delivers.
        {"the window closed", [](LKScreenGrabView *view) { view->screenGrabWindow()->close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning keeps the recorder at the same address, so views still point to a valid
        // delegate. It also empties the view list, which is fine only because the case before has
        // ended its grab.
        recorder = GrabRecorder();
        recorder.endOnCancel = false; // the view ends its own grab here
        begins = ends = 0;
        LKScreenGrabView *view = begin(QGuiApplication::primaryScreen());
        QPointer<LKScreenGrabWindow> window = view->screenGrabWindow();
        c.act(view);
        EXPECT_EQ(recorder.cancels, 1);
        EXPECT_TRUE(recorder.images.isEmpty());
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(grabbing);
        // Ending hides the overlay at once but leaves the object alive, so code still running
        // inside its event handlers doesn't lose it. It goes only with the deferred deletes below.
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window); // the overlay and its view are gone
    }
}

TEST_F(ScreenGrab, OtherKeysAndANullScreenDoNothing)
{
    // Made without begin(), because a grab that never starts has no overlay to take the view away;
    // the test has to delete it itself. Deleting it must not announce an end that had no
    // beginning.
    LKScreenGrabView *view = new LKScreenGrabView(*environment);
    view->beginGrabForScreen(nullptr);
    EXPECT_FALSE(view->isGrabbing());
    EXPECT_EQ(begins, 0);
    delete view;
    EXPECT_EQ(ends, 0);

    view = begin(QGuiApplication::primaryScreen());
    QTest::keyClick(view, Qt::Key_A);
    // Return doesn't confirm a selection; like other plain keys it leaves the grab running.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(view->isGrabbing());
    EXPECT_EQ(recorder.cancels, 0);
}

TEST_F(ScreenGrab, AViewDeletedMidGrabTakesItsOverlayAwayAndEndsTheGrab)
{
    LKScreenGrabView *view = begin(QGuiApplication::primaryScreen());
    QPointer<LKScreenGrabWindow> window = view->screenGrabWindow();
    // The end is announced during the deletion itself, so a listener that paused something for the
    // grab isn't left waiting; the overlay follows with the deferred deletes.
    delete view;
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(grabbing);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);

    // And the other way: the overlay deleted under a running grab.
    view = begin(QGuiApplication::primaryScreen());
    QPointer<LKScreenGrabView> guarded(view);
    // Deleting the overlay takes the view with it immediately, with no events delivered in
    // between. The count of ends is 2 because the first half of the test already added one.
    delete view->screenGrabWindow();
    EXPECT_FALSE(guarded);
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(grabbing);
}

// ------------------------------------------------------------------------------------------------
// Under Xvfb: the real screen, the real pointer

// A frameless window over a whole screen whose every pixel says where it is.
class PatternWindow : public QWidget
{
public:
    explicit PatternWindow(QScreen *screen)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          pattern(coordinatePicture(screen->geometry().width(), screen->geometry().height()))
    {
        // The screen is named explicitly, since separate X screens can share the same coordinates
        // and a position alone wouldn't tell them apart.
        setScreen(screen);
        setGeometry(screen->geometry());
    }

protected:
    // Drawn unscaled from the corner, so the window's pixel (x,y) carries the code for (x,y).
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, pattern); }

private:
    QImage pattern;
};

// Sends input through xdotool and the X server rather than to the widget, so these tests also
// cover whether the overlay really receives it.
class ScreenGrabDisplay : public ScreenGrab
{
protected:
    // Blocks until xdotool exits and returns its exit code, or a negative number if it couldn't
    // start or crashed. This program handles no events meanwhile, so tests wait for the outcome
    // after the call.
    int xdo(const QStringList &arguments) { return QProcess::execute(xdotool, arguments); }
    // Presses at one point of a screen, drags to another, releases.
    void drag(int screenNumber, const QPoint &from, const QPoint &to)
    {
        const QString screen = QString::number(screenNumber);
        // A failed assertion leaves only this helper, not the test that called it; the test then
        // fails at its own wait for an image.
        ASSERT_EQ(
            xdo({"mousemove", "--screen", screen, QString::number(from.x()), QString::number(from.y())}), 0);
        ASSERT_EQ(xdo({"mousedown", "1"}), 0);
        // A stop halfway gives the overlay movement with the button down before the final point,
        // as in a drag by hand.
        const QPoint middle = (from + to) / 2;
        ASSERT_EQ(
            xdo({"mousemove", "--screen", screen, QString::number(middle.x()), QString::number(middle.y())}),
            0);
        ASSERT_EQ(xdo({"mousemove", "--screen", screen, QString::number(to.x()), QString::number(to.y())}),
                  0);
        ASSERT_EQ(xdo({"mouseup", "1"}), 0);
    }
    void showPattern(PatternWindow &window)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The X server has the pixels once the paint has been flushed.
        QApplication::processEvents();
        QApplication::sync();
    }

    // The middle of the screen, where an overlay's prompt would be.
    static bool showsPattern(QScreen *screen)
    {
        const QSize size = screen->geometry().size();
        // Window 0 stands for the whole screen. The grabbed block is 400 by 100 around the middle;
        // at 1280 by 1024 it starts at (440,462). If any of an overlay's drawing is left there, a
        // pixel doesn't match and the answer is false.
        const QImage middle =
            screen->grabWindow(0, size.width() / 2 - 200, size.height() / 2 - 50, 400, 100).toImage();
        return cropOrigin(middle) == QPoint(size.width() / 2 - 200, size.height() / 2 - 50);
    }

    QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
};

// Use it directly in a test's body: GTEST_SKIP returns from the function it stands in, so inside a
// helper the test would carry on. The open if at the end takes the caller's semicolon.
#define LK_REQUIRE_XDOTOOL()                                                                                 \
    LK_REQUIRE_DISPLAY();                                                                                    \
    if (xdotool.isEmpty())                                                                                   \
    GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)"

TEST_F(ScreenGrabDisplay, DraggedPixelsAreTheScreensInBothDirectionsAndNeverThePrompt)
{
    LK_REQUIRE_XDOTOOL();
    QScreen *screen = QGuiApplication::primaryScreen();
    PatternWindow pattern(screen);
    showPattern(pattern);

    const QSize size = screen->geometry().size();
    // On a screen of 1280 by 1024 the middle is (640,512), so the drag runs between (490,492) and
    // (789,542). With both ends counted that is 150+149+1 = 300 by 20+30+1 = 51.
    const QPoint middle(size.width() / 2, size.height() / 2);
    struct Case
    {
        const char *what;
        QPoint from, to;
        // In the edge case the pointer is held at column width-1, so starting at width-20 gives 20
        // columns, and rows 10 to 30 give 21.
        QRect expected;
    };
    // Both drags cross the middle, where the prompt and the selection are
    // drawn on the overlay.
    const Case cases[] = {
        {"top left to bottom right", middle - QPoint(150, 20), middle + QPoint(149, 30),
         QRect(middle - QPoint(150, 20), QSize(300, 51))},
        {"bottom right to top left", middle + QPoint(149, 30), middle - QPoint(150, 20),
         QRect(middle - QPoint(150, 20), QSize(300, 51))},
        // The pointer stops at the screen's last pixel.
        {"past the screen's edge", QPoint(size.width() - 20, 10), QPoint(size.width() + 50, 30),
         QRect(size.width() - 20, 10, 20, 21)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by the cases, and an image left from the last one would satisfy
        // the wait below too early.
        recorder.images.clear();
        // The last overlay has gone and the window below has painted again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsPattern(screen); }));
        LKScreenGrabView *view = begin(screen);
        // The X server delivers the button press to whatever window is on top, so the overlay must
        // be showing before the drag starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->screenGrabWindow()));
        // The pattern was on the screen when the grab began.
        EXPECT_EQ(cropOrigin(view->frozenScreen().toImage()), QPoint(0, 0));
        drag(0, c.from, c.to);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.images.isEmpty(); }));
        const QImage image = recorder.images.first();
        EXPECT_EQ(image.size(), c.expected.size());
        // This is what proves the prompt and the selection frame aren't in the picture: a single
        // pixel of either would turn the origin into (-1,-1).
        EXPECT_EQ(cropOrigin(image), c.expected.topLeft());
        EXPECT_FALSE(grabbing);
        // Removes the finished overlay, so that the window below is uncovered for the next case's
        // check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ScreenGrabDisplay, EscapeTypedOnTheOverlayCancels)
{
    LK_REQUIRE_XDOTOOL();
    recorder.endOnCancel = false;
    LKScreenGrabView *view = begin(QGuiApplication::primaryScreen());
    QPointer<LKScreenGrabWindow> window = view->screenGrabWindow();
    // Typed keys go to the window with the focus, so being visible isn't enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(xdo({"key", "Escape"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.cancels > 0; }));
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_TRUE(recorder.images.isEmpty());
    EXPECT_EQ(ends, 1);
    // Waiting above runs the event loop, which may already have deleted the overlay; gone and
    // hidden are both accepted.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
}

// Xvfb with "-screen 0 ... -screen 1 ..." gives two X screens, each with
// its own root window; ctest runs this there as editor.grab.TwoScreens.
using ScreenGrabTwoScreens = ScreenGrabDisplay;

TEST_F(ScreenGrabTwoScreens, EachScreenHasItsOverlayAndGivesItsOwnPixels)
{
    LK_REQUIRE_XDOTOOL();
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen here (editor.grab.TwoScreens runs it on two)";
    QScreen *second = screens.at(1);
    // Only the second screen shows the pattern, so pixels taken from the first one would fail the
    // origin check.
    PatternWindow pattern(second);
    showPattern(pattern);

    QList<LKScreenGrabView *> views;
    // All overlays are up before the drag, so that one report has several grabs to end.
    for (QScreen *screen : screens)
        views.append(begin(screen));
    EXPECT_EQ(begins, int(screens.size()));
    for (int i = 0; i < screens.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(views.at(i)->screenGrabWindow()));
        EXPECT_EQ(views.at(i)->screenGrabWindow()->screen(), screens.at(i));
        EXPECT_EQ(views.at(i)->size(), screens.at(i)->geometry().size());
        // The prompt in the middle of its own screen.
        EXPECT_EQ(views.at(i)->promptRect().center(),
                  QRect(QPoint(), screens.at(i)->geometry().size()).center());
    }
    // Takes the X screen number from the end of the screen's name: a name ending in ".1" gives 1.
    // A name without a number there gives 0, and the drag then falls back to screen 1.
    const int number = second->name().section(QLatin1Char('.'), -1).toInt();
    drag(number > 0 ? number : 1, QPoint(40, 30), QPoint(10, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.images.isEmpty(); }));
    // The backward drag from (40,30) to (10,20) gives 40-10+1 = 31 by 30-20+1 = 11, starting at
    // (10,20) on the second screen.
    EXPECT_EQ(recorder.images.first().size(), QSize(31, 11));
    EXPECT_EQ(cropOrigin(recorder.images.first()), QPoint(10, 20));
    // One drag on one screen ended the grabs on all of them, through the recorder's endAll.
    EXPECT_EQ(ends, int(screens.size()));
    EXPECT_FALSE(grabbing);
}

} // namespace
} // namespace lk
