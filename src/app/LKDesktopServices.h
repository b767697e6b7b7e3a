#pragma once

// The small platform services of the application's chrome, behind
// interfaces so that tests can watch them: the status-bar item, the screen
// grab and the opening of addresses in the desktop's programs.
//
//     auto statusBar = StatusBar::forPlatform();
//     auto item = statusBar->addItem(icon, menu);   // null without a tray
//     QImage image = ScreenGrabber::forPlatform()->grabScreen();
//
// The status item is a QSystemTrayIcon. A display without a system tray
// (Xvfb, many Wayland desktops) gives no item: addItem() answers null and
// logs one line, and the program goes on without it.
//
// The screen grab takes the primary screen through QScreen. The offscreen
// platform has no screen to take: the image is null.
//
// Threads: main thread only.

#include <QIcon>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace lk {

class StatusItem
{
public:
    virtual ~StatusItem() = default;
};

class StatusBar
{
public:
    virtual ~StatusBar() = default;
    static std::unique_ptr<StatusBar> forPlatform();
    // The item stays in the status bar until it is destroyed; null when
    // there is no status bar. The menu is not owned.
    virtual std::unique_ptr<StatusItem> addItem(const QIcon &icon, QMenu *menu) = 0;
};

class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;
    static std::unique_ptr<ScreenGrabber> forPlatform();
    // The whole primary screen; null when there is no screen to take.
    virtual QImage grabScreen() = 0;
};

// Opens an address in the desktop's program for it (browser, mail).
using UrlOpener = std::function<bool(const QUrl &url)>;
UrlOpener desktopUrlOpener();

// Escape and Ctrl+W (and the platform's other Close keys) close the window,
// as they do a dialog; for the program's small windows (welcome, about).
void addCloseKeys(QWidget *window);

} // namespace lk
