#pragma once

// The application delegate's chrome (menus, status item, about panel,
// preferences, first-run window and the platform services behind them),
// kept apart from its start-up and library code. Private to src/app.

#include "app/LKAboutPanel.h"
#include "app/LKAppDelegate.h"
#include "app/LKAppHotKeys.h"
#include "app/LKAppMenus.h"
#include "app/LKDesktopServices.h"
#include "app/LKGlobalHotKeys.h"
#include "app/LKPreferencesWindowController.h"
#include "app/LKSoftLandingWindowController.h"

#include <QMenu>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace lk {

struct LKAppDelegate::Chrome
{
    ~Chrome()
    {
        // Windows before the services they use: the preferences unregister
        // their hot keys from the registry.
        softLanding.reset();
        preferences.reset();
        delete aboutPanel.data();
        statusItem.reset();
        menus.reset();
    }

    std::unique_ptr<StatusBar> statusBar;
    LKAppHotKeys hotKeys;
    std::function<bool(const QUrl &)> openUrl;
    std::unique_ptr<LKAppMenus> menus;
    std::unique_ptr<StatusItem> statusItem;
    QPointer<LKAboutPanel> aboutPanel;
    std::unique_ptr<LKPreferencesWindowController> preferences;
    std::unique_ptr<LKSoftLandingWindowController> softLanding;
    // A relay of a defaults change to the main thread is queued.
    std::shared_ptr<std::atomic<bool>> statusUpdateQueued = std::make_shared<std::atomic<bool>>(false);
    bool observingDefaults = false;
};

} // namespace lk
