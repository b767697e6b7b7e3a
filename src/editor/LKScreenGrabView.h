#pragma once

// Lets the user drag a rectangle on one screen and hands back its pixels.
// A grab covers one QScreen with one frameless full-screen
// LKScreenGrabWindow whose content is this view; the owner makes one view
// per screen and ends them all when one reports.
//
//     auto *view = new LKScreenGrabView(environment);
//     view->setDelegate(this);
//     view->beginGrabForScreen(screen);     // overlay up, begin notification
//     ...
//     void screenGrabViewDidGrabScreenImage(LKScreenGrabView *v) override
//     { endAllGrabs(); store(v->image()); }
//
// Freeze-frame: the screen is read once when the grab begins and the
// overlay paints that picture, with the prompt and the selection over it.
// A see-through overlay needs a compositing manager, which plain X11
// (Xvfb, many desktops) does not have; there the overlay would be black.
// The capture at release is a crop of the frozen picture, so neither the
// prompt nor the selection can ever be in it, and no redraw-then-wait
// step is needed before reading pixels.
//
// The selection holds both end pixels, in either drag direction (a drag of
// 10 pixels across gives 11), and is cropped to the screen. A release where
// the press was is a cancellation, which the view reports without ending
// its grab (the delegate ends every grab). Escape ends the grab and
// reports a cancellation; so does closing the overlay window from outside
// (the window manager), so that a grab can never stay half open.
//
// Notifications, with the view as object: "LKScreenGrabDidBeginNotification"
// when a grab begins, "LKScreenGrabDidEndNotification" each time endGrab
// runs (after Escape a second endGrab from the delegate posts it again).
// Observers treat them as idempotent switches, not counted pairs.
//
// A view is used for one grab. Threads: main thread only.

#include "editor/LKScreenGrabWindow.h"
#include "ui/kit/WindowNotifications.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace lk {

class Environment;
class LKScreenGrabView;

// Both callbacks are required; each must end the grab on every screen.
class LKScreenGrabViewDelegate
{
public:
    virtual ~LKScreenGrabViewDelegate() = default;
    // A capture has finished; image() holds it (empty when the screen
    // gave no picture).
    virtual void screenGrabViewDidGrabScreenImage(LKScreenGrabView *view) = 0;
    // Escape, the overlay closed from outside, or a click without a drag.
    virtual void screenGrabViewDidCancelGrab(LKScreenGrabView *view) = 0;
};

class LKScreenGrabView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString ScreenGrabDidBeginNotification{WindowNotifications::ScreenGrabDidBegin};
    static inline const QString ScreenGrabDidEndNotification{WindowNotifications::ScreenGrabDidEnd};

    static constexpr int PromptFontSize = 24;
    static constexpr int PromptMargin = 20;
    static constexpr qreal PromptCornerRadius = 10;

    // The rectangle holding the 1 x 1 squares at both points.
    static QRect selectionRect(const QPoint &a, const QPoint &b);
    // The prompt text centred in `bounds`, and the box around it (the text
    // rectangle outset by PromptMargin).
    static void calculatePromptRect(const QRect &bounds, const QSize &textSize, QRect *promptRect,
                                    QRect *promptTextRect);
    // The part of `picture` under `selection` (logical pixels of the
    // picture's screen), cropped to the picture; empty when nothing is left.
    static QImage cropScreenPicture(const QPixmap &picture, const QRect &selection);

    explicit LKScreenGrabView(Environment &environment, QWidget *parent = nullptr);
    ~LKScreenGrabView() override;

    // Reads the screen, covers it with the overlay, takes the keyboard and
    // posts the begin notification. A null screen does nothing.
    void beginGrabForScreen(QScreen *screen);
    // Takes the overlay away and posts the end notification (each call).
    void endGrab();

    bool isGrabbing() const { return m_window != nullptr; }
    bool isSelecting() const { return m_isSelecting; }
    QScreen *screen() const { return m_screen; }
    LKScreenGrabWindow *screenGrabWindow() const { return m_window; }
    QString promptString() const { return m_promptString; }
    // The selection for the drag so far (view coordinates); empty when no
    // drag runs.
    QRect currentSelection() const;
    // The prompt box in view coordinates.
    QRect promptRect() const;

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    LKScreenGrabViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKScreenGrabViewDelegate *delegate) { m_delegate = delegate; }

    // The picture the overlay shows (the screen when the grab began).
    QPixmap frozenScreen() const { return m_frozen; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class LKScreenGrabWindow;
    // The overlay was closed by someone else than endGrab.
    void windowWasClosed();
    // The overlay is being deleted (with this view as its child).
    void windowWillBeDestroyed();
    void createScreenShotImage(const QPoint &finalPoint);
    QFont promptFont() const;
    void cancel();

    Environment &m_environment;
    LKScreenGrabViewDelegate *m_delegate = nullptr;
    QString m_promptString;
    QPointer<QScreen> m_screen;
    QPointer<LKScreenGrabWindow> m_window;
    QPixmap m_frozen;
    QImage m_image;
    bool m_isSelecting = false;
    QPoint m_lastPoint;
    QPoint m_initiationPoint;
};

} // namespace lk
