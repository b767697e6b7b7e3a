// A facet's video: the click and drag rules from tables, and the view on
// Qt Multimedia's FFmpeg backend off screen (state only: no picture is
// looked at), with the virtual clock for the click delay.

#include "editor/LKVideoPlayerView.h"
#include "editor/VideoClickLogic.h"

#include "foundation/Environment.h"
#include "foundation/VirtualClock.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QMediaPlayer>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lk {
namespace {

using Up = VideoClickLogic::UpAction;

// Each row presses at (100, 100) and moves by `to`. The limit holds per axis, not for the
// distance: (19, 19) is almost 27 points away and is still no drag, while (20, 0) is one because
// exactly 20 counts.
TEST(VideoClickLogicTest, APressBecomesADragAtTwentyPointsInEitherDirection)
{
    const struct
    {
        QPointF to;
        bool drags;
    } cases[] = {
        {{19, 19}, false}, {{-19, 19}, false}, {{20, 0}, true},        {{0, -20}, true},
        {{-20, 5}, true},  {{0, 0}, false},    {{19.9, -19.9}, false},
    };
    for (const auto &c : cases) {
        VideoClickLogic logic;
        const QPointF start(100, 100);
        logic.mouseDown(start);
        EXPECT_EQ(logic.mouseDragged(start + c.to), c.drags) << c.to.x() << "," << c.to.y();
        // The argument is the click count. A first click only asks for a later toggle, since a
        // second click may still follow; after a drag the release asks for nothing.
        EXPECT_EQ(logic.mouseUp(1), c.drags ? Up::None : Up::ToggleLater);
        if (c.drags) {
            EXPECT_FALSE(logic.mouseDragged(start + c.to + QPointF(40, 40))) << "one drag per press";
        }
    }
    VideoClickLogic logic;
    logic.mouseDown({0, 0});
    ASSERT_TRUE(logic.mouseDragged({30, 0}));
    logic.mouseDown({0, 0}); // the next press starts afresh
    EXPECT_FALSE(logic.beganDragging());
    // Only the second click of a series restarts. The third gives None, so a triple click does not
    // restart twice.
    EXPECT_EQ(logic.mouseUp(2), Up::Restart);
    EXPECT_EQ(logic.mouseUp(3), Up::None);
}

TEST(VideoClickLogicTest, AtTheEndMeansLessThanAWholeSecondLeft)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double current, duration;
        bool atEnd;
    } cases[] = {
        {10, 10, true},   {9.01, 10, true},
        {9.0, 10, false}, {3, 10, false},
        {0, 0, true},     {0, nan, false},
        {nan, 10, false}, {0, std::numeric_limits<double>::infinity(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoClickLogic::isAtEnd(c.current, c.duration), c.atEnd)
            << c.current << " of " << c.duration;
}

// Replaces the step that would run the platform's drag, which would wait for real pointer input,
// and keeps what the drag carried for the tests to check.
class RecordingVideoView : public LKVideoPlayerView
{
public:
    using LKVideoPlayerView::LKVideoPlayerView;
    void execDrag(QDrag *drag) override
    {
        ++drags;
        urls = drag->mimeData()->urls();
        formats = drag->mimeData()->formats();
        // This override owns the drag it is handed. The mime data belongs to the drag and dies
        // with it, so the URLs and formats are copied out first.
        delete drag;
    }
    int drags = 0;
    QList<QUrl> urls;
    QStringList formats;
};

// Gives each test a shown view driven by a virtual scheduler. Members are destroyed in reverse
// order: the view goes before the environment whose scheduler it was given, and the folder with
// the clip goes last.
struct VideoViewFixture : ::testing::Test
{
    VideoViewFixture()
    {
        environment = Environment::makeVirtual();
        view = std::make_unique<RecordingVideoView>(environment->scheduler());
        view->resize(320, 240);
        view->show();
    }

    // A real clip written here: three 8 x 8 frames at 2 frames a second
    // (1.5 s), video only, in the uncompressed YUV4MPEG2 format.
    QUrl clip()
    {
        const QString path = folder.filePath("frames.y4m");
        // The file is written once per test, so repeated calls return equal URLs that the tests
        // can compare.
        if (!QFile::exists(path)) {
            QByteArray bytes("YUV4MPEG2 W8 H8 F2:1 Ip A1:1 C420jpeg\n");
            for (int frame = 0; frame < 3; ++frame) {
                bytes += "FRAME\n";
                // One byte for each of the 8 x 8 pixels, with brightness 40, 120 and 200 for the
                // three frames. The 4:2:0 chroma below is two planes of 4 x 4 bytes, 32 in all,
                // and 128 means no colour.
                bytes += QByteArray(64, char(40 + 80 * frame)); // luma
                bytes += QByteArray(32, char(128));             // chroma
            }
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return QUrl::fromLocalFile(path);
    }

    // Qt reports the buttons held after the event, so a release carries none. The event goes to
    // the viewport, where a scroll area takes its mouse input, and sendEvent returns only once it
    // is handled, so results can be checked straight away.
    void mouse(QEvent::Type type, QPointF at)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    void advance(double seconds) { environment->virtualClock()->advance(seconds); }

    QTemporaryDir folder;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<RecordingVideoView> view;
};

TEST_F(VideoViewFixture, AnEqualUrlKeepsThePlayerAndCopyCarriesTheUrlAlone)
{
    EXPECT_EQ(view->player(), nullptr);
    EXPECT_FALSE(view->validateAction("copy:"));
    // A known text goes in first, so a copy that cleared or replaced the clipboard without a video
    // would show.
    QApplication::clipboard()->setText("kept");
    view->copy(); // nothing to copy
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    view->setVideoURL(clip());
    QMediaPlayer *first = view->player();
    ASSERT_NE(first, nullptr);
    view->setVideoURL(QUrl(clip().toString())); // equal, another object
    // Comparing the pointers shows that the player was kept and not rebuilt for a URL of equal
    // value.
    EXPECT_EQ(view->player(), first);
    EXPECT_TRUE(view->playOverlay()->isVisible());

    EXPECT_TRUE(view->validateAction("copy:"));
    EXPECT_FALSE(view->validateAction("paste:"));
    EXPECT_FALSE(view->validateAction("cut:"));
    view->copy();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->urls(), QList<QUrl>{clip()});
    EXPECT_FALSE(copied->hasImage());

    view->setVideoURL(QUrl());
    EXPECT_EQ(view->player(), nullptr);
    EXPECT_TRUE(view->playOverlay()->isVisible());
}

TEST_F(VideoViewFixture, TheSymbolStaysCentredAtItsOwnSize)
{
    const QSizeF symbol = view->playOverlay()->boundingRect().size();
    EXPECT_EQ(symbol, QSizeF(64, 64));
    for (const QSize size : {QSize(320, 240), QSize(101, 77)}) {
        view->resize(size);
        const QSize shown = view->viewport()->size();
        // The expected place is worked out from the viewport, not the view, because a frame may
        // take part of the size. Odd remainders round down: a width of 101 would give (101 - 64) /
        // 2 = 18.5, so 18.
        EXPECT_EQ(view->playOverlay()->pos(),
                  QPointF(std::floor((shown.width() - 64) / 2.0), std::floor((shown.height() - 64) / 2.0)));
    }
}

TEST_F(VideoViewFixture, AClickTogglesAfterTheDelayUnlessADoubleClickRestarts)
{
    view->setVideoURL(clip());
    click({50, 50});
    EXPECT_TRUE(view->hasPendingToggle());
    // The delay is 0.2 s: at 0.19 the toggle is still waiting, and the next 0.01 sets it off.
    advance(0.19);
    EXPECT_FALSE(view->isPlaying());
    advance(0.01);
    EXPECT_TRUE(view->isPlaying());
    EXPECT_FALSE(view->playOverlay()->isVisible());

    click({50, 50});
    advance(0.2);
    EXPECT_FALSE(view->isPlaying()); // paused
    EXPECT_TRUE(view->playOverlay()->isVisible());

    // Press, release, double-click press, release: one restart, no toggle.
    click({50, 50});
    // Qt sends a double-click event in place of the second press, so the sequence here does the
    // same.
    mouse(QEvent::MouseButtonDblClick, {50, 50});
    mouse(QEvent::MouseButtonRelease, {50, 50});
    EXPECT_FALSE(view->hasPendingToggle());
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(view->player()->position(), 0);
    // Goes well past the click delay. A toggle left over from the first click would run now and
    // pause the restarted video.
    advance(1.0);
    EXPECT_TRUE(view->isPlaying());

    view->stop();
    EXPECT_FALSE(view->isPlaying());
    view->stop(); // stopping a paused video changes nothing
    EXPECT_FALSE(view->isPlaying());
}

TEST_F(VideoViewFixture, DraggingTwentyPointsSendsTheFileOut)
{
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseMove, {140, 140});
    mouse(QEvent::MouseButtonRelease, {140, 140});
    EXPECT_EQ(view->drags, 0); // no video, no drag

    view->setVideoURL(clip());
    mouse(QEvent::MouseButtonPress, {100, 100});
    // This is 19 points right and 19 up, just short of a drag. The next move is exactly 20 down
    // and starts it; the one to 150 must not start another.
    mouse(QEvent::MouseMove, {119, 81});
    EXPECT_EQ(view->drags, 0);
    mouse(QEvent::MouseMove, {100, 120});
    mouse(QEvent::MouseMove, {100, 150});
    mouse(QEvent::MouseButtonRelease, {100, 150});
    ASSERT_EQ(view->drags, 1);
    EXPECT_EQ(view->urls, QList<QUrl>{clip()});
    // The list must match in full, so an extra format such as text or an image would fail here
    // too.
    EXPECT_EQ(view->formats, QStringList{"text/uri-list"});
    EXPECT_FALSE(view->hasPendingToggle()); // a drag is no click
}

TEST_F(VideoViewFixture, PlayingToTheEndShowsTheSymbolAndTheNextClickStartsOver)
{
    view->setVideoURL(clip());
    // Called directly, this toggles without the click delay, so the virtual clock need not be
    // advanced.
    view->togglePlayState();
    ASSERT_TRUE(view->isPlaying());
    // Waits on the player's own state, not on time.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->player()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 20000));
    EXPECT_FALSE(view->isPlaying());
    EXPECT_TRUE(view->playOverlay()->isVisible());
    view->togglePlayState();
    EXPECT_TRUE(view->isPlaying());
    // The clip lasts 1500 ms. A position below 1000 shows that playback went back to the start
    // instead of resuming at the end.
    EXPECT_LT(view->player()->position(), 1000);
}

} // namespace
} // namespace lk
