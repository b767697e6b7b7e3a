// The facet item's screen grab and camera capture: both end in an image
// that reaches the facet through the same intake as a pasted picture.

#include "editor/LKFacetsCollectionViewItem.h"

#include "foundation/Environment.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScreen>

namespace lk {

namespace {

constexpr int WindowFadeMilliseconds = 300;

} // namespace

QList<LKScreenGrabView *> LKFacetsCollectionViewItem::screenGrabViews() const
{
    QList<LKScreenGrabView *> views;
    for (const QPointer<LKScreenGrabView> &view : m_screenGrabViews)
        if (view)
            views.append(view);
    return views;
}

// --- Screen grab ----------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::beginScreenGrab()
{
    if (isGrabbingScreen())
        return;
    if (m_windowFade)
        m_windowFade->stop();
    QWidget *window = m_container ? m_container->window() : nullptr;
    const bool fade = window && window->isVisible() && !window->isFullScreen() &&
                      !(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    if (!fade) {
        beginGrabsOnAllScreens();
        return;
    }
    // The screens are read when the overlays come up, so the window must
    // be gone from them first: the grab starts when the fade has ended.
    m_grabPending = true;
    auto *animation = new QPropertyAnimation(window, "windowOpacity", this);
    animation->setDuration(WindowFadeMilliseconds);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        if (m_grabPending)
            beginGrabsOnAllScreens();
    });
    m_windowFade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LKFacetsCollectionViewItem::beginGrabsOnAllScreens()
{
    m_grabPending = false;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        auto *view = new LKScreenGrabView(m_environment);
        view->setDelegate(this);
        view->beginGrabForScreen(screen);
        if (view->isGrabbing())
            m_screenGrabViews.append(view);
        else
            delete view;
    }
    if (m_screenGrabViews.isEmpty())
        fadeInWindow();
}

void LKFacetsCollectionViewItem::endGrabs()
{
    // The list is emptied first: ending a grab can report (a window closed
    // from outside) and must not find the others still listed.
    const QList<QPointer<LKScreenGrabView>> views = std::exchange(m_screenGrabViews, {});
    for (const QPointer<LKScreenGrabView> &view : views) {
        if (view) {
            view->setDelegate(nullptr);
            if (view->isGrabbing())
                view->endGrab();
        }
    }
}

void LKFacetsCollectionViewItem::fadeInWindow()
{
    if (m_windowFade)
        m_windowFade->stop();
    QWidget *window = m_container ? m_container->window() : nullptr;
    if (!window)
        return;
    auto *animation = new QPropertyAnimation(window, "windowOpacity", this);
    animation->setDuration(WindowFadeMilliseconds);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InQuad);
    m_windowFade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LKFacetsCollectionViewItem::screenGrabViewDidGrabScreenImage(LKScreenGrabView *view)
{
    const QImage image = view ? view->image() : QImage();
    endGrabs();
    storeCapturedImage(image);
    QWidget *window = m_container ? m_container->window() : nullptr;
    if (!window || !window->isFullScreen())
        fadeInWindow();
}

void LKFacetsCollectionViewItem::screenGrabViewDidCancelGrab(LKScreenGrabView *)
{
    endGrabs();
    fadeInWindow();
}

bool LKFacetsCollectionViewItem::storeCapturedImage(const QImage &image)
{
    // A failed grab or a snap before the first frame gives no image; the
    // facet keeps what it has (its video too).
    if (image.isNull() || !representedObject())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png);
    return readFromPasteboard(&data);
}

// --- Camera ---------------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::beginStillImageCaptureSession()
{
    if (m_captureStillImagePopover && m_captureStillImagePopover->isShown()) {
        // The control again while the popover is up: cancel, which closes.
        if (m_captureStillImageViewController)
            m_captureStillImageViewController->cancel();
        return;
    }
    auto *camera = new LKCaptureStillImageViewController(this);
    camera->setDelegate(this);
    auto *popover = new LKPopover(this);
    popover->setBehavior(LKPopover::Semitransient);
    popover->setAppearance(LKPopover::HeadsUpDisplay);
    popover->setContentViewController(camera);
    popover->setDelegate(this);

    // Beside the camera segment when the media controls show, else beside
    // the card.
    QWidget *host = imageSegment(2);
    QRect anchor;
    if (host && host->isVisible()) {
        anchor = host->rect();
    } else {
        host = m_facetView;
        anchor = host ? host->rect() : QRect();
    }
    if (!popover->showRelativeToRect(anchor, host, LKPopover::MaxXEdge)) {
        delete popover;
        delete camera;
        return;
    }
    m_captureStillImageViewController = camera;
    m_captureStillImagePopover = popover;
    camera->viewDidAppear();
}

void LKFacetsCollectionViewItem::captureStillImageViewControllerDidSnapImage(
    LKCaptureStillImageViewController *controller)
{
    storeCapturedImage(controller ? controller->image() : QImage());
    if (m_captureStillImagePopover && m_captureStillImagePopover->isShown())
        m_captureStillImagePopover->performClose();
}

void LKFacetsCollectionViewItem::captureStillImageViewControllerDidCancelCapture(
    LKCaptureStillImageViewController *)
{
    if (m_captureStillImagePopover && m_captureStillImagePopover->isShown())
        m_captureStillImagePopover->performClose();
}

void LKFacetsCollectionViewItem::popoverDidClose(LKPopover *popover)
{
    if (popover != m_captureStillImagePopover)
        return;
    LKCaptureStillImageViewController *camera = m_captureStillImageViewController;
    m_captureStillImagePopover = nullptr;
    m_captureStillImageViewController = nullptr;
    if (camera) {
        // Stops the camera; tells of a cancellation when nothing was
        // reported yet (the popover closed by a click elsewhere).
        camera->viewDidDisappear();
        camera->setDelegate(nullptr);
        camera->deleteLater();
    }
    popover->deleteLater();
}

void LKFacetsCollectionViewItem::tearDownCaptures()
{
    const bool faded = isGrabbingScreen() || m_windowFade;
    endGrabs();
    m_grabPending = false;
    if (m_windowFade)
        m_windowFade->stop();
    // A window left faded out would stay invisible.
    if (QWidget *window = faded && m_container ? m_container->window() : nullptr)
        window->setWindowOpacity(1.0);
    if (LKPopover *popover = m_captureStillImagePopover) {
        popover->setDelegate(nullptr);
        popover->close();
    }
    if (LKCaptureStillImageViewController *camera = m_captureStillImageViewController) {
        camera->setDelegate(nullptr);
        camera->viewDidDisappear();
    }
}

} // namespace lk
