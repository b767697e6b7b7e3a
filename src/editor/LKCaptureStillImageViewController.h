#pragma once

// The content of the camera popover: the live picture of the default
// camera, a Snap and a Cancel button. Snap turns the latest frame into an
// image and hands it to the delegate.
//
//     auto *camera = new LKCaptureStillImageViewController;
//     camera->setDelegate(this);
//     popover->setContentViewController(camera);
//     popover->showRelativeToRect(...);
//     camera->viewDidAppear();          // starts the camera
//     ...                               // delegate: snapped or cancelled
//     camera->viewDidDisappear();       // after the popover closed
//
// The camera runs through Qt Multimedia (QCamera in a QMediaCaptureSession
// whose video goes to this controller's QVideoSink). Frames arrive on the
// backend's thread; only the latest is kept, under the controller's lock,
// and the preview repaints from it on the main thread.
//
// No camera, or one that fails: logged, the preview says so and Snap is
// disabled; Cancel still cancels. Snap before the first frame reports a
// snap with an empty image (the owner stores nothing then).
//
// The delegate hears of one outcome per showing: Cancel, then the
// popover's disappearance, report a single cancellation; after a snap the
// disappearance reports nothing.
//
// Threads: main thread, except the sink's frame callback.

#include "ui/kit/LKViewController.h"

#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QVideoFrame>

#include <atomic>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace lk {

class LKCaptureStillImageViewController;

// Both callbacks are required; the owner closes the popover on either.
class LKCaptureStillImageViewControllerDelegate
{
public:
    virtual ~LKCaptureStillImageViewControllerDelegate() = default;
    // image() holds the still, or nothing when no frame had arrived.
    virtual void
    captureStillImageViewControllerDidSnapImage(LKCaptureStillImageViewController *controller) = 0;
    virtual void
    captureStillImageViewControllerDidCancelCapture(LKCaptureStillImageViewController *controller) = 0;
};

class LKCaptureStillImageViewController : public LKViewController
{
    Q_OBJECT

public:
    static constexpr int PreviewWidth = 320;
    static constexpr int PreviewHeight = 240;

    explicit LKCaptureStillImageViewController(QObject *parent = nullptr);
    ~LKCaptureStillImageViewController() override;

    LKCaptureStillImageViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKCaptureStillImageViewControllerDelegate *delegate) { m_delegate = delegate; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }

    // Base, then begin().
    void viewDidAppear() override;
    // Base; a cancellation when nothing was reported yet and no picture
    // was taken; the camera stops and the kept frame is dropped.
    void viewDidDisappear() override;

    // Starts the default camera. Without one the preview shows why and
    // Snap stays disabled.
    void begin();
    // Stops the camera and reports a cancellation.
    void cancel();
    // The latest frame becomes image(); the camera stops; reports a snap.
    void snapImage();

    // Where the camera's frames go (tests feed it from their own thread).
    QVideoSink *videoSink() const { return m_sink; }
    bool isRunning() const { return m_camera != nullptr; }
    // Whether a frame is kept.
    bool hasFrame() const;
    // What the preview says when it has no picture ("" while frames come).
    QString statusText() const;
    QPushButton *snapButton() const { return m_snapButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

protected:
    QWidget *loadView() override;

private:
    void stopCaptureSession();
    void keepFrame(const QVideoFrame &frame);
    void setStatus(const QString &text);
    void updatePreview();

    LKCaptureStillImageViewControllerDelegate *m_delegate = nullptr;
    QImage m_image;
    bool m_reported = false;

    QVideoSink *m_sink = nullptr;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QCamera *m_camera = nullptr;

    mutable QMutex m_frameLock;
    QVideoFrame m_currentFrame; // guarded by m_frameLock
    // A repaint of the preview is queued (set on the sink's thread).
    std::atomic<bool> m_previewPending{false};

    // The view may go before the controller (its owner deletes it).
    QPointer<QLabel> m_preview;
    QPointer<QPushButton> m_snapButton;
    QPointer<QPushButton> m_cancelButton;
};

} // namespace lk
