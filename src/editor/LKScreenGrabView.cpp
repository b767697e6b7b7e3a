/*
 * Shows a frozen picture of one screen in a full-screen overlay and turns a mouse drag over it
 * into a cropped image. Beginning reads the screen, opens the window and posts the begin
 * notification; mouse events keep the press point and the latest point, and the release crops the
 * picture and tells the delegate. A release leaves the overlay up until the delegate calls
 * endGrab(), while Escape ends the grab first and then reports. m_window marks a running grab: the
 * paths that take the overlay down clear it first, so that the window's callbacks find nothing
 * left to do.
 */
#include "editor/LKScreenGrabView.h"

#include "editor/LKScreenGrabWindow.h"
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace lk {

namespace {

Q_LOGGING_CATEGORY(lcScreenGrab, "larkspan.editor.screengrab")

} // namespace

// Ordering the coordinates makes every drag direction give a valid rectangle. The same point twice
// gives 1 x 1, never an empty one.
QRect LKScreenGrabView::selectionRect(const QPoint &a, const QPoint &b)
{
    // QRect's corners are inclusive: this is the union of the two pixels.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void LKScreenGrabView::calculatePromptRect(const QRect &bounds, const QSize &textSize, QRect *promptRect,
                                           QRect *promptTextRect)
{
    // The halves are split so that an odd remainder is not lost: 101 wide with a text of 50 leaves
    // 51, 25 on the left and 26 on the right, and the width stays 50.
    const int freeWidth = bounds.width() - textSize.width();
    const int freeHeight = bounds.height() - textSize.height();
    const QRect text = bounds.adjusted(freeWidth / 2, freeHeight / 2, -(freeWidth - freeWidth / 2),
                                       -(freeHeight - freeHeight / 2));
    if (promptTextRect)
        *promptTextRect = text;
    if (promptRect)
        *promptRect = text.adjusted(-PromptMargin, -PromptMargin, PromptMargin, PromptMargin);
}

QImage LKScreenGrabView::cropScreenPicture(const QPixmap &picture, const QRect &selection)
{
    if (picture.isNull() || selection.isEmpty())
        return {};
    const qreal ratio = picture.devicePixelRatio();
    // Rounded outwards, so partly covered device pixels are kept: at ratio 1.5, x 3 and width 4
    // run from floor(4.5) = 4 to ceil(10.5) = 11, 7 pixels. The far edge is x + width because
    // QRect::right() is one less.
    const int left = int(std::floor(selection.x() * ratio));
    const int top = int(std::floor(selection.y() * ratio));
    const int right = int(std::ceil((selection.x() + selection.width()) * ratio));
    const int bottom = int(std::ceil((selection.y() + selection.height()) * ratio));
    const QRect device = QRect(left, top, right - left, bottom - top) & picture.rect();
    if (device.isEmpty())
        return {};
    QImage image = picture.copy(device).toImage();
    // The picture's ratio would otherwise carry over to the image and shrink its logical size; 1
    // makes one image pixel one unit.
    image.setDevicePixelRatio(1);
    return image;
}

LKScreenGrabView::LKScreenGrabView(Environment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_promptString(tr("Drag to Capture Screen Image"))
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() covers the whole rectangle, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
}

LKScreenGrabView::~LKScreenGrabView()
{
    // Deleted while its overlay is still up (not through the window): the
    // overlay goes and the grab ends, so automatic saving comes back.
    if (m_window) {
        LKScreenGrabWindow *window = m_window;
        m_window = nullptr;
        // Cut before closing, so that the window no longer points at a view that is being
        // destroyed.
        window->m_content = nullptr;
        window->closeQuietly();
        window->deleteLater();
        m_environment.notificationCenter().post(ScreenGrabDidEndNotification, this);
    }
}

QFont LKScreenGrabView::promptFont() const
{
    QFont font = QApplication::font();
    font.setPointSize(PromptFontSize);
    return font;
}

QRect LKScreenGrabView::promptRect() const
{
    const QSize textSize = QFontMetrics(promptFont()).size(Qt::TextSingleLine, m_promptString);
    QRect prompt;
    calculatePromptRect(rect(), textSize, &prompt, nullptr);
    return prompt;
}

QRect LKScreenGrabView::currentSelection() const
{
    return m_isSelecting ? selectionRect(m_lastPoint, m_initiationPoint) : QRect();
}

void LKScreenGrabView::beginGrabForScreen(QScreen *screen)
{
    if (!screen || m_window)
        return;
    m_image = QImage();
    m_screen = screen;
    m_isSelecting = false;
    // Read before the overlay exists, so that it is never in the picture.
    m_frozen = screen->grabWindow(0);
    // The grab goes on without a picture: the overlay is painted black and a drag gives an empty
    // image.
    if (m_frozen.isNull())
        qCWarning(lcScreenGrab) << "the screen" << screen->name() << "gave no picture";

    auto *window = new LKScreenGrabWindow(screen);
    m_window = window;
    window->setContentView(this);
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    setFocus(Qt::OtherFocusReason);
    m_environment.notificationCenter().post(ScreenGrabDidBeginNotification, this);
}

void LKScreenGrabView::endGrab()
{
    if (LKScreenGrabWindow *window = m_window) {
        m_window = nullptr;
        window->closeQuietly();
        // The window owns this view now: both go once the event that may
        // be running in them (the release that reported) has returned.
        window->deleteLater();
    }
    m_isSelecting = false;
    m_environment.notificationCenter().post(ScreenGrabDidEndNotification, this);
}

void LKScreenGrabView::windowWasClosed()
{
    if (!m_window)
        return;
    // Closed from outside: as Escape, so that the owner ends every grab.
    cancel();
}

void LKScreenGrabView::windowWillBeDestroyed()
{
    if (!m_window)
        return;
    // The delegate is not told here, in contrast to windowWasClosed(); the notification alone lets
    // observers switch back.
    m_window = nullptr;
    m_isSelecting = false;
    m_environment.notificationCenter().post(ScreenGrabDidEndNotification, this);
}

void LKScreenGrabView::cancel()
{
    endGrab();
    // This view is still alive after endGrab(), as deleteLater() waits for the event loop.
    if (m_delegate)
        m_delegate->screenGrabViewDidCancelGrab(this);
}

void LKScreenGrabView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_frozen.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawPixmap(rect(), m_frozen);
    painter.setRenderHint(QPainter::Antialiasing);

    const QSize textSize = QFontMetrics(promptFont()).size(Qt::TextSingleLine, m_promptString);
    QRect prompt;
    QRect promptText;
    calculatePromptRect(rect(), textSize, &prompt, &promptText);
    QPainterPath box;
    box.addRoundedRect(QRectF(prompt), PromptCornerRadius, PromptCornerRadius);
    painter.fillPath(box, QColor(0, 0, 0, int(0.7 * 255)));
    painter.setFont(promptFont());
    painter.setPen(Qt::white);
    painter.drawText(promptText, Qt::AlignCenter | Qt::TextSingleLine, m_promptString);

    // Painted last, so that the grey lies over the prompt too where the drag crosses it.
    if (m_isSelecting) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(currentSelection(), QColor(128, 128, 128, 128));
    }
}

void LKScreenGrabView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_isSelecting = true;
    m_initiationPoint = event->position().toPoint();
    m_lastPoint = m_initiationPoint;
    update(currentSelection());
}

void LKScreenGrabView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_isSelecting)
        return;
    const QPoint point = event->position().toPoint();
    // Old and new rectangles together, or a shrinking drag would leave grey behind: pulled back
    // from (50, 50) to (20, 20), the part beyond 20 must be repainted.
    update(selectionRect(point, m_initiationPoint) | selectionRect(m_lastPoint, m_initiationPoint));
    m_lastPoint = point;
}

void LKScreenGrabView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_isSelecting) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    m_isSelecting = false;
    update();
    // The two end points alone are compared, so a drag that comes back to its start cancels as
    // well.
    if (point == m_initiationPoint) {
        // A click: the delegate decides what closes.
        if (m_delegate)
            m_delegate->screenGrabViewDidCancelGrab(this);
        return;
    }
    createScreenShotImage(point);
}

void LKScreenGrabView::createScreenShotImage(const QPoint &finalPoint)
{
    // View coordinates serve as screen coordinates here because the overlay covers the whole
    // screen. The image is stored first, since the delegate reads it from image().
    m_image = cropScreenPicture(m_frozen, selectionRect(m_initiationPoint, finalPoint));
    if (m_delegate)
        m_delegate->screenGrabViewDidGrabScreenImage(this);
}

void LKScreenGrabView::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Also catches an event whose text begins with the escape character, code 27, under another
    // key code.
    if (event->key() == Qt::Key_Escape || (!text.isEmpty() && text.at(0) == QChar(27))) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lk
