// A facet's picture from the camera or from a screen grab: the camera
// controller fed frames from another thread through its real video sink
// (there is no camera here), and the facet item's hand-off to both, with a
// real library.

#include "editor/LKCaptureStillImageViewController.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKScreenGrabView.h"
#include "library/LKCasesController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QApplication>
#include <QBuffer>
#include <QCameraDevice>
#include <QFile>
#include <QMediaDevices>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <atomic>
#include <thread>

namespace lk {
namespace {

// A frame of one colour with a marked top-left pixel, so that a picture
// turned or mirrored on its way shows.
QVideoFrame solidFrame(QRgb colour, QSize size = QSize(64, 48))
{
    // BGRX8888 stores blue first, so on a little-endian machine a quint32 in QRgb layout can be
    // written as it is.
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
    // The pixels can be reached only between map and unmap. If mapping fails, the caller gets an
    // invalid frame.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < size.height(); ++y) {
        // Rows are found through bytesPerLine because a row may be padded beyond four bytes per
        // pixel.
        auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x == 0 && y == 0) ? 0xFFFFFF00u : (0xFF000000u | colour);
    }
    frame.unmap();
    return frame;
}

bool hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

// Records what the controller reports. The image is fetched inside the callback and kept, so a
// test can look at it after the controller has put its frame away.
struct CaptureRecorder : LKCaptureStillImageViewControllerDelegate
{
    void captureStillImageViewControllerDidSnapImage(LKCaptureStillImageViewController *controller) override
    {
        snaps.append(controller->image());
    }
    void captureStillImageViewControllerDidCancelCapture(LKCaptureStillImageViewController *) override
    {
        ++cancels;
    }
    QList<QImage> snaps;
    int cancels = 0;
};

TEST(CaptureStillImage, WithoutACameraThePreviewSaysSoAndCancelIsReportedOnce)
{
    // The message under test depends on there being no camera, so a machine with one skips instead
    // of failing.
    if (hasCamera())
        GTEST_SKIP() << "a camera is connected here";
    LKCaptureStillImageViewController camera;
    CaptureRecorder recorder;
    camera.setDelegate(&recorder);
    camera.view()->show();
    // Nothing hosts the view here, so the tests call viewDidAppear and viewDidDisappear
    // themselves, in the order a popover would.
    camera.viewDidAppear();
    EXPECT_FALSE(camera.isRunning());
    EXPECT_TRUE(camera.statusText().startsWith(QStringLiteral("No camera is connected")))
        << camera.statusText().toStdString();
    EXPECT_FALSE(camera.snapButton()->isEnabled());

    camera.cancelButton()->click();
    EXPECT_EQ(recorder.cancels, 1);
    // The popover closes, and its disappearance reports nothing more.
    camera.viewDidDisappear();
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_TRUE(recorder.snaps.isEmpty());
}

// The producer alternates 200 red and green frames and then sends a single blue one. A snap that
// returned an older frame would show by its colour.
TEST(CaptureStillImage, TheLatestFrameFromTheSinksThreadIsTheSnappedImage)
{
    LKCaptureStillImageViewController camera;
    CaptureRecorder recorder;
    camera.setDelegate(&recorder);
    camera.view();
    camera.viewDidAppear();

    // Frames arrive on another thread as the backend delivers them; the
    // main thread keeps running (and repainting the preview) meanwhile.
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i)
            camera.videoSink()->setVideoFrame(solidFrame(i % 2 ? qRgb(200, 0, 0) : qRgb(0, 200, 0)));
        camera.videoSink()->setVideoFrame(solidFrame(qRgb(10, 20, 230)));
        done = true;
    });
    // Handling events while the producer runs lets queued repaints take place between frames; a
    // bare join would block them until the end.
    while (!done)
        QApplication::processEvents();
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable ends the program.
    producer.join();
    ASSERT_TRUE(camera.hasFrame());
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.statusText().isEmpty(); })); // the preview shows it

    // The stop and the report to the delegate both happen inside this call, so the checks below
    // need no event loop.
    camera.snapImage();
    EXPECT_FALSE(camera.isRunning());
    ASSERT_EQ(recorder.snaps.size(), 1);
    const QImage still = recorder.snaps.first();
    ASSERT_EQ(still.size(), QSize(64, 48));
    // Yellow belongs to the top-left pixel alone, so a turned or mirrored picture fails here. Its
    // neighbour and the opposite corner must show the last frame's blue.
    EXPECT_EQ(still.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(still.pixel(1, 0), qRgb(10, 20, 230));
    EXPECT_EQ(still.pixel(63, 47), qRgb(10, 20, 230));

    camera.viewDidDisappear();
    // A disappearance after a snap is not a cancel, though the frame is still let go.
    EXPECT_EQ(recorder.cancels, 0);
    EXPECT_FALSE(camera.hasFrame()); // put away
}

TEST(CaptureStillImage, SnappingWhileFramesArriveTakesOneWholeFrame)
{
    LKCaptureStillImageViewController camera;
    CaptureRecorder recorder;
    camera.setDelegate(&recorder);
    camera.viewDidAppear();
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        // Red climbs as green falls and blue stays at 7, so frame 3 is (3, 252, 7) and
        // neighbouring frames differ. A still mixed from two frames would therefore show two
        // colours.
        for (int i = 0; !stop; ++i)
            camera.videoSink()->setVideoFrame(solidFrame(qRgb(i % 256, 255 - i % 256, 7)));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.hasFrame(); }));
    // The producer is stopped after the snap and not before, so that the snap competes with
    // arriving frames.
    camera.snapImage();
    stop = true;
    producer.join();
    ASSERT_EQ(recorder.snaps.size(), 1);
    const QImage still = recorder.snaps.first();
    ASSERT_FALSE(still.isNull());
    // Read at (1, 0) because (0, 0) holds the yellow mark. The far corner must have the same
    // colour if the still is one whole frame.
    const QRgb colour = still.pixel(1, 0);
    EXPECT_EQ(qBlue(colour), 7);
    EXPECT_EQ(still.pixel(63, 47), colour);
}

// A snap with no frame still counts as a snap: the delegate hears of it once, with a null image,
// and the later disappearance is not taken for a cancel. The facet item has to cope with that null
// image, as the last test checks.
TEST(CaptureStillImage, ASnapBeforeTheFirstFrameReportsAnEmptyImageAndNoCancel)
{
    LKCaptureStillImageViewController camera;
    CaptureRecorder recorder;
    camera.setDelegate(&recorder);
    camera.viewDidAppear();
    camera.snapImage();
    ASSERT_EQ(recorder.snaps.size(), 1);
    EXPECT_TRUE(recorder.snaps.first().isNull());
    camera.viewDidDisappear();
    EXPECT_EQ(recorder.cancels, 0);
}

// ------------------------------------------------------------------------------------------------
// The facet item's hand-off

class FacetCapture : public librarytest::LibraryFixture
{
protected:
    // The observers are in place before an editor exists, so no grab can begin unnoticed.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        NotificationCenter &center = environment->notificationCenter();
        tokens.append(center.addObserver(LKScreenGrabView::ScreenGrabDidBeginNotification, nullptr,
                                         [this](const Notification &) {
                                             ++begins;
                                             // Models a listener that holds auto-save off during a
                                             // grab. The flag reflects the latest notification,
                                             // not how many grabs are open, which is why the
                                             // counters are kept beside it.
                                             autoSaveOn = false;
                                         }));
        tokens.append(center.addObserver(LKScreenGrabView::ScreenGrabDidEndNotification, nullptr,
                                         [this](const Notification &) {
                                             ++ends;
                                             autoSaveOn = true;
                                         }));
    }
    // The navigation controller goes before the cases controller, whose raw pointer the editor was
    // given. Deferred deletions are then flushed while the observers still listen, and the
    // observers are removed last because their lambdas capture this fixture.
    void TearDown() override
    {
        navigation.reset();
        cases.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (ObserverToken token : tokens)
            environment->notificationCenter().removeObserver(token);
        runMainQueue();
        LibraryFixture::TearDown();
    }

    // Makes one note per entry, with that many facets: openEditor({3}) gives a single note with
    // three. The list must not be empty, since the first note is opened for editing. The stack is
    // saved before the controllers are created.
    void openEditor(const QList<int> &facets)
    {
        LKManualCase *made = stack(QStringLiteral("Rivers"));
        for (int i = 0; i < facets.size(); ++i)
            made->insertNotes({noteWithFacets(facets.at(i), QStringLiteral("River %1").arg(i))},
                              made->countOfNotes());
        Error error;
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
        cases = std::make_unique<LKCasesController>(*library);
        navigation = std::make_unique<LKNavigationViewController>(*environment);
        auto *root = new LKViewController(navigation.get());
        editor = new LKFacetsViewController(*environment, navigation.get());
        navigation->setLibrary(library.get());
        navigation->pushViewController(root);
        navigation->view()->resize(1200, 800);
        navigation->view()->show();
        cases->setRootCases({made});
        settle();
        // Called for its effect, as the result is dropped: the view is there before the editor
        // gets its cases controller and a note to show.
        editor->view();
        editor->setCasesController(cases.get());
        cases->editNoteAtIndexPath(IndexPath{0, 0});
        navigation->pushViewController(editor);
        settle();
    }
    // Moves the time forward once and then makes three rounds through the main queue and Qt's
    // events, because work done in one round may queue more for the next. Later rounds advance by
    // zero, so the total stays at the given seconds.
    void settle(double seconds = 0)
    {
        for (int i = 0; i < 3; ++i) {
            advance(i == 0 ? seconds : 0);
            runMainQueue();
            QApplication::processEvents();
        }
    }
    LKFacetsCollectionViewItem *item(int i) { return editor->facetsCollectionView()->itemAtIndex(i); }
    QWidget *window() { return navigation->view()->window(); }
    // The grab starts once the window has faded out.
    QList<LKScreenGrabView *> waitForGrabs(LKFacetsCollectionViewItem *on)
    {
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. After a
        // timeout the returned list is empty, so check it before taking an element.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !on->screenGrabViews().isEmpty(); }));
        return on->screenGrabViews();
    }
    // Loads the picture from the facet's file, so a test sees what was really stored. Without a
    // facet or an image the result is a null QImage.
    QImage storedImage(LKFacetsCollectionViewItem *on)
    {
        LKNoteFacet *facet = on->representedObject();
        return facet && facet->hasImage() ? QImage(facet->imagePath()) : QImage();
    }
    // Takes the pasteboard route with PNG data. PNG is lossless, so tests can compare the colour
    // exactly afterwards.
    void giveImage(LKFacetsCollectionViewItem *on, QRgb colour)
    {
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        QMimeData data;
        data.setData(QStringLiteral("image/png"), png);
        ASSERT_TRUE(on->readFromPasteboard(&data));
    }

    // Declared ahead of navigation so that it is also destroyed after it, the order TearDown
    // keeps.
    std::unique_ptr<LKCasesController> cases;
    std::unique_ptr<LKNavigationViewController> navigation;
    // Not owned by the fixture. The test that deletes the editor early also sets this to null.
    LKFacetsViewController *editor = nullptr;
    QList<ObserverToken> tokens;
    int begins = 0;
    int ends = 0;
    bool autoSaveOn = true;
};

TEST_F(FacetCapture, ADraggedRegionBecomesTheFacetsImageAndEveryGrabEnds)
{
    // Two facets, so that the test can also show that the neighbour of the target gets no picture.
    openEditor({2});
    LKFacetsCollectionViewItem *target = item(1);
    target->beginScreenGrab();
    EXPECT_TRUE(target->isGrabbingScreen());
    target->beginScreenGrab(); // a second start while one runs does nothing
    const QList<LKScreenGrabView *> views = waitForGrabs(target);
    // Each screen gets its own overlay, and each overlay sends its own begin and end, so the
    // counters are compared with the number of screens.
    const int screens = int(QGuiApplication::screens().size());
    ASSERT_EQ(views.size(), screens);
    EXPECT_EQ(begins, screens);
    EXPECT_FALSE(autoSaveOn);
    EXPECT_EQ(window()->windowOpacity(), 0.0);

    LKScreenGrabView *view = views.first();
    // Cut from the overlay's own frozen picture, so later changes on screen do not matter. The
    // drag below runs from (5, 6) to (34, 25) with both ends included: 34 - 5 + 1 = 30 wide and 25
    // - 6 + 1 = 20 high.
    const QImage expected = LKScreenGrabView::cropScreenPicture(view->frozenScreen(), QRect(5, 6, 30, 20));
    if (expected.isNull())
        GTEST_SKIP() << "this platform gives no picture of its screen";
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseMove(view, QPoint(20, 20));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(34, 25));

    EXPECT_FALSE(target->isGrabbingScreen());
    EXPECT_EQ(ends, screens);
    EXPECT_TRUE(autoSaveOn);
    const QImage stored = storedImage(target);
    // QImage's comparison also looks at the format, and a picture read back from a file may have
    // another one, so both are converted first.
    EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(item(0)->representedObject()->hasImage());
    // And the window comes back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->windowOpacity() == 1.0; }));
}

TEST_F(FacetCapture, ACancelledOrEmptyGrabLeavesTheFacetsPictureAsItWas)
{
    openEditor({1});
    LKFacetsCollectionViewItem *target = item(0);
    giveImage(target, qRgb(0, 128, 255));
    // The path is compared as well as a pixel, so a replaced file is noticed along with changed
    // contents.
    const QString before = target->representedObject()->imagePath();

    target->beginScreenGrab();
    QList<LKScreenGrabView *> views = waitForGrabs(target);
    ASSERT_FALSE(views.isEmpty());
    // With several screens this is a different overlay from the one the drag test uses: a cancel
    // on one ends the whole grab.
    QTest::keyClick(views.last(), Qt::Key_Escape);
    EXPECT_FALSE(target->isGrabbingScreen());
    EXPECT_TRUE(autoSaveOn);
    EXPECT_GE(ends, begins);
    // The window must be fully back before the second grab, which starts by fading it out again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->windowOpacity() == 1.0; }));

    // A capture that found no picture: the facet keeps its image.
    target->beginScreenGrab();
    views = waitForGrabs(target);
    ASSERT_FALSE(views.isEmpty());
    // Hands over a null image and calls the delegate method directly, in place of a drag.
    views.first()->setImage(QImage());
    target->screenGrabViewDidGrabScreenImage(views.first());
    EXPECT_FALSE(target->isGrabbingScreen());
    EXPECT_TRUE(autoSaveOn);

    EXPECT_EQ(target->representedObject()->imagePath(), before);
    EXPECT_EQ(storedImage(target).pixel(3, 3), qRgb(0, 128, 255));
}

TEST_F(FacetCapture, TheEditorGoingAwayMidGrabTakesTheOverlaysAwayAndShowsTheWindow)
{
    openEditor({1});
    item(0)->beginScreenGrab();
    const QList<LKScreenGrabView *> views = waitForGrabs(item(0));
    ASSERT_FALSE(views.isEmpty());
    // A QPointer turns null when its widget is destroyed, so the overlays can be checked after the
    // editor has gone.
    QList<QPointer<QWidget>> overlays;
    for (LKScreenGrabView *view : views)
        overlays.append(view->window());
    QPointer<QWidget> shown = window();
    navigation->view()->hide();
    delete editor;
    editor = nullptr;
    // Checked straight after the delete, before any event is handled: the end notifications have
    // to come from the destruction itself.
    EXPECT_TRUE(autoSaveOn);
    EXPECT_EQ(ends, begins);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &overlay : overlays)
        EXPECT_TRUE(overlay.isNull());
    ASSERT_TRUE(shown);
    // No waiting here, unlike after a normal grab: with the editor gone, the opacity must already
    // be restored instead of fading in.
    EXPECT_EQ(shown->windowOpacity(), 1.0);
}

TEST_F(FacetCapture, TheQuickGrabSelectsTheLastFacetAndGrabsItOnceTheNoteIsShown)
{
    openEditor({3});
    EXPECT_TRUE(editor->canBeginScreenGrab());
    editor->beginScreenGrabForLastFacet();
    EXPECT_EQ(editor->facetsCollectionView()->selectedIndex(), 2);
    // The selection changes at once, but the grab waits for ScreenGrabDelay, which settle then
    // lets pass.
    EXPECT_FALSE(item(2)->isGrabbingScreen());
    settle(LKFacetsViewController::ScreenGrabDelay);
    EXPECT_TRUE(item(2)->isGrabbingScreen());
    EXPECT_FALSE(item(0)->isGrabbingScreen());
    // Lets the overlays appear, so that the cancel ends a grab that is fully under way.
    waitForGrabs(item(2));
    // The handler is called directly with no view, so the item must end its grab without using the
    // argument.
    item(2)->screenGrabViewDidCancelGrab(nullptr);
    EXPECT_FALSE(item(2)->isGrabbingScreen());
    EXPECT_TRUE(autoSaveOn);
}

TEST_F(FacetCapture, ACameraSnapBecomesTheFacetsImageAndClosesThePopover)
{
    openEditor({1});
    LKFacetsCollectionViewItem *target = item(0);
    target->beginStillImageCaptureSession();
    LKPopover *popover = target->captureStillImagePopover();
    LKCaptureStillImageViewController *camera = target->captureStillImageViewController();
    ASSERT_NE(popover, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->appearance(), LKPopover::HeadsUpDisplay);
    EXPECT_EQ(popover->behavior(), LKPopover::Semitransient);

    std::thread producer([camera] { camera->videoSink()->setVideoFrame(solidFrame(qRgb(250, 120, 0))); });
    // Joining first makes sure the frame has been delivered; the snap then takes it without a turn
    // of the event loop.
    producer.join();
    camera->snapImage();

    // Both are let go by the time snapImage returns, so the local popover and camera pointers must
    // not be used from here on.
    EXPECT_EQ(target->captureStillImagePopover(), nullptr);
    EXPECT_EQ(target->captureStillImageViewController(), nullptr);
    const QImage stored = storedImage(target);
    ASSERT_EQ(stored.size(), QSize(64, 48));
    EXPECT_EQ(stored.pixel(10, 10), qRgb(250, 120, 0));
}

TEST_F(FacetCapture, TheCameraControlAgainCancelsAndAnEmptySnapChangesNothing)
{
    openEditor({1});
    LKFacetsCollectionViewItem *target = item(0);
    giveImage(target, qRgb(9, 99, 199));
    const QString before = target->representedObject()->imagePath();

    target->beginStillImageCaptureSession();
    QPointer<LKPopover> popover = target->captureStillImagePopover();
    ASSERT_TRUE(popover);
    target->beginStillImageCaptureSession();
    // Either outcome will do: the popover is already destroyed, or it still exists but is closed.
    EXPECT_TRUE(popover.isNull() || !popover->isShown());
    EXPECT_EQ(target->captureStillImagePopover(), nullptr);

    // No frame yet: the snap stores nothing and the picture stays.
    target->beginStillImageCaptureSession();
    ASSERT_NE(target->captureStillImageViewController(), nullptr);
    // The controller reports a null image here. The item closes the popover as for any snap but
    // keeps the old file.
    target->captureStillImageViewController()->snapImage();
    EXPECT_EQ(target->captureStillImagePopover(), nullptr);
    EXPECT_EQ(target->representedObject()->imagePath(), before);
    EXPECT_EQ(storedImage(target).pixel(3, 3), qRgb(9, 99, 199));
}

} // namespace
} // namespace lk
