/*
 * Implements the tray item, the screen grab and the opening of addresses with Qt's own classes,
 * behind the factories other code calls. Where the display lacks a tray or a screen, the result is
 * a null item or image that the caller has to test for.
 */
#include "app/LKDesktopServices.h"

#include "foundation/Logging.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace lk {

namespace {

class TrayStatusItem : public StatusItem
{
public:
    TrayStatusItem(const QIcon &icon, QMenu *menu) : m_icon(icon)
    {
        // QSystemTrayIcon does not take ownership of the menu, so the menu must live as long as
        // this item.
        m_icon.setContextMenu(menu);
        m_icon.setToolTip(QStringLiteral("Larkspan"));
        m_icon.show();
    }

private:
    QSystemTrayIcon m_icon;
};

class TrayStatusBar : public StatusBar
{
public:
    std::unique_ptr<StatusItem> addItem(const QIcon &icon, QMenu *menu) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            if (!m_toldUnavailable)
                qCInfo(lcApp) << "no system tray on this display: the status menu is not shown";
            m_toldUnavailable = true;
            return nullptr;
        }
        return std::make_unique<TrayStatusItem>(icon, menu);
    }

private:
    // Limits the log to one line for each status bar, however often an item is asked for.
    bool m_toldUnavailable = false;
};

class QScreenGrabber : public ScreenGrabber
{
public:
    QImage grabScreen() override
    {
        // These platforms draw to no real display, so the answer is a null image without asking
        // the screen.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return {};
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        // Window id 0 stands for the whole screen.
        return screen->grabWindow(0).toImage();
    }
};

} // namespace

std::unique_ptr<StatusBar> StatusBar::forPlatform()
{
    return std::make_unique<TrayStatusBar>();
}

std::unique_ptr<ScreenGrabber> ScreenGrabber::forPlatform()
{
    return std::make_unique<QScreenGrabber>();
}

UrlOpener desktopUrlOpener()
{
    return [](const QUrl &url) {
        const bool opened = QDesktopServices::openUrl(url);
        if (!opened)
            qCWarning(lcApp) << "no program opened" << url.toDisplayString();
        return opened;
    };
}

// The action belongs to the window and works wherever the focus is inside it. It calls close(), so
// the window's close event can still refuse.
void addCloseKeys(QWidget *window)
{
    if (!window)
        return;
    auto *close = new QAction(window);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    QList<QKeySequence> keys = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The platform's list may contain Ctrl+W too; each key is kept once.
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

} // namespace lk
