/*
 * Runs a camera preview and hands one still picture, or a cancel, to the delegate. begin()
 * connects the camera to the sink, whose frames reach keepFrame() on the delivering thread; the
 * newest is kept under m_frameLock and a repaint is queued for the main thread. snapImage() turns
 * that kept frame into the picture. Either outcome stops the session and sets m_reported, which
 * keeps a later cancel from being reported as well.
 */
#include "editor/LKCaptureStillImageViewController.h"

#include <QCamera>
#include <QCameraDevice>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoSink>

namespace lk {

namespace {

Q_LOGGING_CATEGORY(lcCamera, "larkspan.editor.camera")

} // namespace

LKCaptureStillImageViewController::LKCaptureStillImageViewController(QObject *parent)
    : LKViewController(parent), m_sink(new QVideoSink(this))
{
    // Called on the thread that delivers the frame: keep it and ask the
    // main thread for one repaint, however many frames come meanwhile.
    connect(
        m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) { keepFrame(frame); },
        Qt::DirectConnection);
}

LKCaptureStillImageViewController::~LKCaptureStillImageViewController()
{
    stopCaptureSession();
    m_sink->disconnect(this);
    QMutexLocker lock(&m_frameLock);
    m_currentFrame = QVideoFrame();
}

QWidget *LKCaptureStillImageViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("captureStillImageView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(8, 8, 8, 8);

    m_preview = new QLabel(view);
    m_preview->setObjectName(QStringLiteral("captureView"));
    m_preview->setFixedSize(PreviewWidth, PreviewHeight);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setWordWrap(true);
    m_preview->setStyleSheet(QStringLiteral("QLabel { background: black; color: white; }"));
    layout->addWidget(m_preview);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("Cancel"), view);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_snapButton = new QPushButton(tr("Snap"), view);
    m_snapButton->setObjectName(QStringLiteral("snapButton"));
    m_snapButton->setDefault(true);
    // begin() loads this view before it makes the camera, so on that path Snap starts disabled and
    // is enabled once the camera exists.
    m_snapButton->setEnabled(m_camera != nullptr);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_snapButton);
    layout->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_snapButton, &QPushButton::clicked, this, [this] { snapImage(); });
    return view;
}

void LKCaptureStillImageViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    begin();
}

void LKCaptureStillImageViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    // Closing without a picture counts as a cancel. A snap that found no frame leaves m_image null
    // too, but m_reported then prevents a second report.
    if (m_image.isNull() && !m_reported)
        cancel();
    stopCaptureSession();
    QMutexLocker lock(&m_frameLock);
    m_currentFrame = QVideoFrame();
}

void LKCaptureStillImageViewController::begin()
{
    view(); // the preview and buttons exist before any frame or status
    // Clearing the last outcome and stopping any running session lets the same controller capture
    // again.
    m_image = QImage();
    m_reported = false;
    stopCaptureSession();

    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        qCInfo(lcCamera) << "no camera to start";
        setStatus(tr("No camera is connected. Connect one and try again, or cancel."));
        return;
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = new QCamera(device, this);
    // A failure is shown but not reported to the delegate; the text stays until the user cancels
    // or begin() runs again.
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &message) {
        qCWarning(lcCamera) << "the camera failed:" << message;
        stopCaptureSession();
        setStatus(tr("The camera could not be used (%1). Cancel and try again.").arg(message));
    });
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    setStatus(tr("Starting %1…").arg(device.description()));
    if (m_snapButton)
        m_snapButton->setEnabled(true);
    m_camera->start();
}

void LKCaptureStillImageViewController::stopCaptureSession()
{
    if (m_camera) {
        QCamera *camera = m_camera;
        // Cleared before the camera is stopped, so a nested call finds no camera to stop twice.
        // The disconnect keeps errors raised by stopping from reaching the handler in begin().
        m_camera = nullptr;
        camera->disconnect(this);
        camera->stop();
        if (m_session) {
            m_session->setCamera(nullptr);
            m_session->setVideoSink(nullptr);
        }
        // Deletion is deferred because this can run inside the camera's own errorOccurred signal,
        // where the sender must outlive the call.
        camera->deleteLater();
    }
    m_session.reset();
    if (m_snapButton)
        m_snapButton->setEnabled(false);
}

void LKCaptureStillImageViewController::cancel()
{
    stopCaptureSession();
    if (m_reported)
        return;
    // Set before the delegate is called: if the delegate closes the view, viewDidDisappear() sees
    // the outcome as reported and does not cancel again.
    m_reported = true;
    if (m_delegate)
        m_delegate->captureStillImageViewControllerDidCancelCapture(this);
}

void LKCaptureStillImageViewController::snapImage()
{
    // Only the copy is made under the lock; the slower conversion runs after it, so frame delivery
    // is not held up.
    QVideoFrame frame;
    {
        QMutexLocker lock(&m_frameLock);
        frame = m_currentFrame;
    }
    QImage still;
    if (frame.isValid()) {
        still = frame.toImage();
        if (!still.isNull())
            still = still.convertToFormat(QImage::Format_RGB32);
    }
    stopCaptureSession();
    // With no valid frame the picture is null, and the delegate is still told of a snap.
    m_image = still;
    m_reported = true;
    if (m_delegate)
        m_delegate->captureStillImageViewControllerDidSnapImage(this);
}

bool LKCaptureStillImageViewController::hasFrame() const
{
    QMutexLocker lock(&m_frameLock);
    return m_currentFrame.isValid();
}

QString LKCaptureStillImageViewController::statusText() const
{
    // Empty once a picture is showing, since updatePreview() clears the text.
    return m_preview ? m_preview->text() : QString();
}

void LKCaptureStillImageViewController::keepFrame(const QVideoFrame &frame)
{
    {
        QMutexLocker lock(&m_frameLock);
        m_currentFrame = frame;
    }
    // Only the call that flips the flag from false queues a repaint: if five frames arrive before
    // the main thread runs, one repaint shows the fifth.
    if (!m_previewPending.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the frame is read, so a frame arriving during the drawing queues
                // another repaint instead of going unseen.
                m_previewPending = false;
                updatePreview();
            },
            Qt::QueuedConnection);
}

void LKCaptureStillImageViewController::setStatus(const QString &text)
{
    if (!m_preview)
        return;
    // A QLabel shows either a pixmap or text, so the old picture goes first and the text is set
    // last.
    m_preview->setPixmap(QPixmap());
    m_preview->setText(text);
}

void LKCaptureStillImageViewController::updatePreview()
{
    if (!m_preview)
        return;
    QVideoFrame frame;
    {
        QMutexLocker lock(&m_frameLock);
        frame = m_currentFrame;
    }
    // A repaint may still be queued when viewDidDisappear() drops the frame; it then ends here and
    // leaves the label as it was.
    if (!frame.isValid())
        return;
    const QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    m_preview->setText(QString());
    m_preview->setPixmap(
        QPixmap::fromImage(picture.scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace lk
