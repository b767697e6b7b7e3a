#pragma once

// The window of the main window controller: a menu bar, then a client area
// (the "frame view") that holds a toolbar band and, under it, the content
// view. The content view reaches half a toolbar height up under the band
// (LKMainWindowGeometry); the band has no fill of its own, so band and
// content read as one dark surface. A mode's view goes in the content view's
// mode area, which starts below the band, so that no control of a mode lies
// under the buttons. The band's one item, centred between flexible spaces,
// is the controller's view of mode buttons.
//
//     auto *window = new LKMainWindow(environment);
//     window->setDelegate(controller);
//     window->toolbarView()->setBarItems(...);
//     window->show();
//
// Keys:
// - Escape goes to the focus widget first (an item view's editor cancels
//   the edit with it). Only an Escape that no widget accepted reaches the
//   window, which sends "popViewControllerFromNavigationStack:" into its
//   responder chain (the navigation stack goes back one level); with no
//   taker it is left unaccepted, silently.
// - Alt-Tab, seen before any widget of the window gets it, sends
//   "insertTab:" to the first responder (a text field gets a tab
//   character). Most window managers keep Alt-Tab for switching windows, so
//   on those desktops the key never reaches the program and this does
//   nothing; plain Tab moves the focus as usual.
//
// The layout is redone on every resize of this window and whenever any
// window of the program moves or resizes. After full screen the toolbar
// stays hidden for ToolbarFadeDelay seconds (a delay that also fires while
// a modal dialog runs) and then fades in over ToolbarFadeDuration seconds.
// In full screen, when the delegate asks for it, the toolbar hides until
// the pointer reaches the top edge, and the content fills the band's room
// (the band then shows over it).
//
// On Linux the window manager draws the title bar and its buttons: nothing
// here places them.
//
// Threads: main thread only.

#include <QMainWindow>
#include <QPointer>
#include <QRectF>

#include <QPropertyAnimation>

namespace lk {

class Environment;
class LKBackgroundView;
class LKToolbar;
class UndoManager;

// What the window asks of its controller; each answer defaults to "as
// proposed" or "none".
class LKMainWindowDelegate
{
public:
    virtual ~LKMainWindowDelegate();
    // Options of LKMainWindowGeometry (AutoHideToolbarOption).
    virtual unsigned windowWillUseFullScreenPresentationOptions(QWidget *window, unsigned proposed);
    // Where a sheet of the window goes, in the window's coordinates.
    virtual QRectF windowWillPositionSheet(QWidget *window, QWidget *sheet, const QRectF &proposed);
    // The undo manager of the window's undo and redo commands.
    virtual UndoManager *windowWillReturnUndoManager(QWidget *window);
};

class LKMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Object: the window.
    static const QString DidAddChildWindowNotification; // "LKMainWindowDidAddChildWindowNotification"
    static constexpr int DefaultToolbarHeight = 40;
    static constexpr double ToolbarFadeDelay = 1.0;
    static constexpr double ToolbarFadeDuration = 1.0;

    explicit LKMainWindow(Environment &environment, QWidget *parent = nullptr);
    ~LKMainWindow() override;

    void setDelegate(LKMainWindowDelegate *delegate) { m_delegate = delegate; }
    LKMainWindowDelegate *delegate() const { return m_delegate; }

    // The client area under the menu bar, where the layout below happens.
    QWidget *frameView() const { return m_frameView; }
    LKBackgroundView *contentView() const { return m_contentView; }
    LKToolbar *toolbarView() const { return m_toolbarView; }
    // The part of the content view below the band, where a mode's view goes.
    QWidget *modeArea() const { return m_modeArea; }

    // Whether the window has its toolbar (toggled by the person or the
    // controller); a toolbar that is only fading in still counts.
    bool isToolbarVisible() const { return m_toolbarShown; }
    void setToolbarVisible(bool visible);
    void toggleToolbarShown() { setToolbarVisible(!m_toolbarShown); }
    // The toolbar's height in points; 0 without a toolbar.
    double toolbarHeight() const;

    // The rectangles of the layout, in the frame view's coordinates.
    QRectF contentRectForFrameRect(const QRectF &frame) const;
    QRectF frameRectForContentRect(const QRectF &content) const;
    // Lays out the toolbar and the content view again.
    void updateLayout();

    // Shows another window as this window's child (kept above it) and
    // posts DidAddChildWindowNotification.
    void addChildWindow(QWidget *child);
    // Moves a window-modal sheet to where the delegate wants it.
    void positionSheet(QWidget *sheet);

    QPropertyAnimation *toolbarAnimation() const { return m_toolbarAnimation; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool interceptKey(QKeyEvent *event);
    void insertTab();
    void exitFullScreen();
    void enterFullScreen();
    void beep();

    Environment &m_environment;
    LKMainWindowDelegate *m_delegate = nullptr;
    QWidget *m_frameView = nullptr;
    LKBackgroundView *m_contentView = nullptr;
    LKToolbar *m_toolbarView = nullptr;
    QWidget *m_modeArea = nullptr;
    QPointer<QPropertyAnimation> m_toolbarAnimation;
    bool m_toolbarShown = true;
    bool m_autoHidingToolbar = false;
};

} // namespace lk
