#pragma once

// The application's menus, built in code: the menus of the main window's
// menu bar that belong to no window (File, Edit, Window, Develop, Help,
// beside the window's own View menu), the status item's menu, and the last
// link of every responder chain, which answers the application delegate's
// commands by selector.
//
//     LKAppMenus menus(delegate);
//     menus.installInMenuBar(mainWindow->menuBar(), mainWindowController->viewMenu());
//     menus.statusMenu();          // the status item's menu
//
// Items name selectors ("addQuickNote:", "newSlideshow:" ...) and go through
// the kit's ActionRouter: the focused window's chain first (the main window
// answers "print:" and "newSlideshow:" itself), then this responder. The
// New Slideshow items carry the kind of slideshow as their data.
//
// The Window menu lists the visible top-level windows by title, except
// those marked with ExcludedFromWindowsMenuProperty (the first-run window)
// and the main window, which has its own "Main Window" item.
// The Develop menu exists only while "LKShowDevelopMenuKey" is on at the
// time the menus are built.
//
// Threads: main thread only.

#include "ui/kit/Responder.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QVariant>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace lk {

class ActionRouter;
class LKAppDelegate;

class LKAppMenus : public QObject, public Responder
{
    Q_OBJECT

public:
    // A bool property of a top-level window: true keeps it out of the
    // Window menu.
    static constexpr const char *ExcludedFromWindowsMenuProperty = "lkExcludedFromWindowsMenu";
    // A bool property of the main window, which has its own item.
    static constexpr const char *MainWindowProperty = "lkIsMainWindow";

    explicit LKAppMenus(LKAppDelegate &delegate, QObject *parent = nullptr);
    ~LKAppMenus() override;

    // Adds the application's menus around the window's View menu (which may
    // be null).
    void installInMenuBar(QMenuBar *menuBar, QMenu *viewMenu);
    // The status item's menu; made on first use, owned here.
    QMenu *statusMenu();

    // The windows the Window menu lists now, in stacking-independent order.
    static QList<QWidget *> windowsMenuWindows();

private:
    QAction *addItem(QMenu *menu, const QString &title, const QString &selector,
                     const QKeySequence &shortcut = {}, const QVariant &data = {});
    void fillWindowsMenu(QMenu *menu);
    // The menus of the bar, filled, not yet in it.
    QMenu *fileMenu(QMenuBar *menuBar, QMenu **slideshowMenu);
    QMenu *editMenu(QMenuBar *menuBar);
    QMenu *stacksMenu(QMenuBar *menuBar);
    QMenu *helpMenu(QMenuBar *menuBar);
    void registerActions();
    ActionRouter *routerFor();

    LKAppDelegate &m_delegate;
    QMenu *m_statusMenu = nullptr;
    ActionRouter *m_ownRouter = nullptr;
};

} // namespace lk
