/*
 * Carries out the delegate's menu commands and builds, on demand, the objects behind them, which
 * live together in one Chrome struct. Commands that lead outside the program turn a settings key
 * into an address with addressForKey() and pass it to openUrl(), which reports a failure in an
 * alert. Commands on notes go to the main window controller and do nothing while there is none.
 * chromeDidMakeMainWindow() fills the menu bar of a new main window; completeChromeSetup() makes
 * the status item follow its setting, registers the hot keys and may show the first-run window.
 */
#include "app/LKAppDelegateChrome_p.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "study/scheduling/LKScheduleManager.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

namespace lk {

// Names of user defaults. The first is a switch read by updateStatusItem(); the others hold text
// that replaces a built-in address unless it is blank.
const QString LKAppDelegate::ShowStatusMenuKey = QStringLiteral("LKShowStatusMenu");
const QString LKAppDelegate::IOSAppStoreAddressKey = QStringLiteral("LKIOSAppStoreAddress");
const QString LKAppDelegate::AppStoreAddressKey = QStringLiteral("LKAppStoreAddress");
const QString LKAppDelegate::WebSiteAddressKey = QStringLiteral("LKWebSiteAddress");
const QString LKAppDelegate::SupportWebSiteAddressKey = QStringLiteral("LKSupportWebSiteAddress");
const QString LKAppDelegate::SupportEmailAddressKey = QStringLiteral("LKSupportEmailAddress");
const QString LKAppDelegate::HelpAddressKey = QStringLiteral("LKHelpAddress");

namespace {

// The built-in addresses; the settings of the same names override them.
QString builtInAddress(const QString &key)
{
    if (key == LKAppDelegate::IOSAppStoreAddressKey)
        return QStringLiteral("https://larkspan.app/mobile/");
    if (key == LKAppDelegate::AppStoreAddressKey)
        return QStringLiteral("https://larkspan.app/download/#rate");
    if (key == LKAppDelegate::WebSiteAddressKey)
        return QStringLiteral("https://larkspan.app/");
    if (key == LKAppDelegate::SupportWebSiteAddressKey)
        return QStringLiteral("https://larkspan.app/support/");
    if (key == LKAppDelegate::SupportEmailAddressKey)
        return QStringLiteral("support@larkspan.app");
    if (key == LKAppDelegate::HelpAddressKey)
        return QStringLiteral("https://larkspan.app/help/#access");
    // An unlisted key ends as an invalid QUrl, which openUrl() refuses without an alert.
    return {};
}

const QString Copyright =
    QStringLiteral("Copyright \u00a9 2026 The Larkspan developers. All rights reserved.");

// A secondary window opens in the middle of the screen the first time;
// after that it stays where the person put it.
void centreOnFirstShow(QWidget *window)
{
    // The mark is a dynamic property of the widget, so a window that is built anew starts unmarked
    // and is centred again.
    if (window->property("lkPlaced").toBool())
        return;
    window->setProperty("lkPlaced", true);
    // Subtracting the window's own centre turns the screen's centre into a top-left corner: in an
    // available area of 1920 by 1040 at the origin, an 800 by 600 window moves to (959 - 399, 519
    // - 299) = (560, 220).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

// The status item's icon: drawn, so that no image file is needed.
QIcon statusItemIcon()
{
    QPixmap pixmap(22, 22);
    // A new QPixmap has undefined contents; without the fill, stray pixels could show around the
    // drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRoundedRect(QRectF(3.5, 6.5, 15, 10), 2, 2);
    // Drawn second, so its fill covers most of the first card and leaves an edge at the left and
    // bottom.
    painter.drawRoundedRect(QRectF(5.5, 4.5, 15, 10), 2, 2);
    return QIcon(pixmap);
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    // Placed before show(), so that the window does not appear in one spot and jump to another.
    centreOnFirstShow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// Const, so that const members such as openUrl() and appMenus() can build parts on demand.
// aboutPanel() and statusItem() test m_chrome instead, so that merely asking creates nothing. No
// lock guards the creation.
LKAppDelegate::Chrome &LKAppDelegate::chrome() const
{
    if (!m_chrome)
        m_chrome = std::make_unique<Chrome>();
    return *m_chrome;
}

// --- Platform services -------------------------------------------------------------------

void LKAppDelegate::setStatusBar(std::unique_ptr<StatusBar> statusBar)
{
    // The item was made by the old status bar and goes before it. The next updateStatusItem() asks
    // the new bar for another.
    chrome().statusItem.reset();
    chrome().statusBar = std::move(statusBar);
}

void LKAppDelegate::setUrlOpener(std::function<bool(const QUrl &)> opener)
{
    chrome().openUrl = std::move(opener);
}

// The hot keys are not registered anew here: that waits until the preferences window is next asked
// for.
void LKAppDelegate::setHotKeyRegistry(std::unique_ptr<GlobalHotKeyRegistry> registry)
{
    chrome().preferences.reset(); // its hot keys belong to the old registry
    chrome().hotKeys.setRegistry(std::move(registry));
}

GlobalHotKeyRegistry &LKAppDelegate::hotKeyRegistry()
{
    return chrome().hotKeys.registry();
}

// True means that the opener accepted the address. An invalid address fails silently; a refused
// one runs a modal alert before the call returns, so callers need no message of their own.
bool LKAppDelegate::openUrl(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    Chrome &c = chrome();
    if (!c.openUrl)
        c.openUrl = desktopUrlOpener();
    if (c.openUrl(url))
        return true;
    // No browser or mail program took it (none installed, or the desktop
    // has no handler): say so, with the address to copy.
    const QString address = url.scheme() == QLatin1String("mailto") ? url.path() : url.toString();
    // For "mailto:name@host" the alert and the clipboard get just "name@host"; a web address is
    // kept whole.
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.message = tr("Larkspan could not open \"%1\".").arg(address);
    alert.information = url.scheme() == QLatin1String("mailto")
                            ? tr("No mail program is set up on this computer. Copy the address and write to it "
                                 "from the mail program you use.")
                            : tr("No web browser is set up on this computer. Copy the address and open it in a "
                                 "browser.");
    alert.defaultButton = tr("Copy Address");
    alert.alternateButton = tr("Close");
    if (m_alerts.runModal(alert).returnCode == AlertPresenter::DefaultReturn) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(address);
    }
    // False even after a copy, since the address itself was not opened.
    return false;
}

QUrl LKAppDelegate::addressForKey(const QString &key) const
{
    // Trimmed first, so a setting of nothing but spaces counts as missing.
    QString text = m_environment.userDefaults().stringForKey(key).trimmed();
    if (text.isEmpty())
        text = builtInAddress(key);
    // Mail is settled before the web check below, which would turn its scheme away. The setting
    // may have the prefix or not: "mailto:name@host" loses its first 7 characters, and both forms
    // end with the path "name@host".
    if (key == SupportEmailAddressKey) {
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        mail.setPath(text.startsWith(QLatin1String("mailto:")) ? text.mid(7) : text);
        return mail;
    }
    // StrictMode rejects a malformed setting instead of repairing it, so the built-in address is
    // used. Text without a scheme, such as "host/page", parses as a relative URL and falls back
    // too.
    const QUrl url(text, QUrl::StrictMode);
    // Only web addresses: a setting must not start another kind of program.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QUrl(builtInAddress(key));
    return url;
}

// --- Menu commands --------------------------------------------------------------------------

void LKAppDelegate::saveAction(QObject *)
{
    if (m_library && m_library->isLoaded())
        m_library->saveAndSync(true);
}

void LKAppDelegate::print(QObject *)
{
    if (m_mainWindowController)
        m_mainWindowController->printNotes(this);
}

void LKAppDelegate::showPreferences(QObject *)
{
    if (LKPreferencesWindowController *preferences = preferencesWindowController()) {
        centreOnFirstShow(preferences->window());
        preferences->showWindow();
    }
}

void LKAppDelegate::showCloudSettings(QObject *)
{
    showPreferences(this);
}

void LKAppDelegate::refreshDueNotes(QObject *)
{
    if (LKScheduleManager *manager = scheduleManager())
        manager->updateDueStatusOfAllNotes();
}

void LKAppDelegate::showMainWindow(QObject *)
{
    if (m_mainWindowController) {
        m_mainWindowController->showWindow();
        bringToFront(m_mainWindowController->window());
    }
}

void LKAppDelegate::newSlideshow(QObject *sender)
{
    if (!m_mainWindowController)
        return;
    showMainWindow(this);
    m_mainWindowController->newSlideshow(sender);
}

void LKAppDelegate::addQuickNote(QObject *)
{
    if (!m_mainWindowController)
        return;
    // The mode changes before the window comes forward, so that the person does not see the
    // earlier mode first. The quick note hot key also ends up here, possibly while another program
    // is in front.
    m_mainWindowController->setMode(LKMainWindowController::BrowseMode);
    showMainWindow(this);
    if (LKCasesViewController *cases = m_mainWindowController->casesViewController())
        cases->addQuickNote(this);
}

void LKAppDelegate::addQuickScreenGrab(QObject *)
{
    // Not brought to the front: the grab is of what the person looks at.
    if (!m_mainWindowController)
        return;
    m_mainWindowController->setMode(LKMainWindowController::BrowseMode);
    if (LKCasesViewController *cases = m_mainWindowController->casesViewController())
        cases->addQuickScreenGrab(this);
}

void LKAppDelegate::buyAppForIOS(QObject *)
{
    openUrl(addressForKey(IOSAppStoreAddressKey));
}

void LKAppDelegate::rateInAppStore(QObject *)
{
    openUrl(addressForKey(AppStoreAddressKey));
}

void LKAppDelegate::openWebSite(QObject *)
{
    openUrl(addressForKey(WebSiteAddressKey));
}

void LKAppDelegate::openSupportWebSite(QObject *)
{
    openUrl(addressForKey(SupportWebSiteAddressKey));
}

void LKAppDelegate::composeSupportEmail(QObject *)
{
    openUrl(addressForKey(SupportEmailAddressKey));
}

void LKAppDelegate::showHelp(QObject *)
{
    openUrl(addressForKey(HelpAddressKey));
}

// The first argument is ignored. The anchor replaces the fragment of the help address if it is a
// plain word: "sync_2" is taken, while "a b", an empty anchor or one of 101 characters leaves the
// address as it is.
void LKAppDelegate::showHelpPage(const QString &, const QString &anchor)
{
    QUrl url = addressForKey(HelpAddressKey);
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
    if (plainWord.match(anchor).hasMatch())
        url.setFragment(anchor);
    openUrl(url);
}

void LKAppDelegate::orderFrontStandardAboutPanel(QObject *)
{
    Chrome &c = chrome();
    // The QPointer turns null if the panel is deleted elsewhere; the next call then builds a new
    // one.
    if (!c.aboutPanel) {
        const QString version = tr("Version %1").arg(QCoreApplication::applicationVersion());
        // The panel keeps the callback, so it holds a guarded pointer: once the delegate is gone,
        // a click on a link gives false.
        QPointer<LKAppDelegate> self(this);
        c.aboutPanel = new LKAboutPanel(version, Copyright, LKAboutPanel::creditsHtmlFromResources(),
                                        QUrl(QStringLiteral("qrc:/about/")),
                                        [self](const QUrl &url) { return self && self->openUrl(url); });
        addCloseKeys(c.aboutPanel);
    }
    bringToFront(c.aboutPanel);
}

QWidget *LKAppDelegate::aboutPanel() const
{
    return m_chrome ? m_chrome->aboutPanel.data() : nullptr;
}

// The window is ignored: whichever window asks, it gets the undo manager of the library's context,
// or null while no library is loaded.
UndoManager *LKAppDelegate::windowWillReturnUndoManager(QWidget *) const
{
    if (!m_library || !m_library->isLoaded() || !m_library->managedObjectContext())
        return nullptr;
    return m_library->managedObjectContext()->undoManager();
}

QStringList LKAppDelegate::availableFontFamilies()
{
    return QFontDatabase::families();
}

// --- Status item ------------------------------------------------------------------------------

StatusItem *LKAppDelegate::statusItem() const
{
    return m_chrome ? m_chrome->statusItem.get() : nullptr;
}

QMenu *LKAppDelegate::statusItemMenu()
{
    return appMenus()->statusMenu();
}

// Can be called repeatedly: it acts only when the setting and the existence of the item disagree.
void LKAppDelegate::updateStatusItem()
{
    Chrome &c = chrome();
    const bool show = m_environment.userDefaults().boolForKey(ShowStatusMenuKey);
    if (show && !c.statusItem) {
        if (!c.statusBar)
            c.statusBar = StatusBar::forPlatform();
        // The item uses a menu that comes from appMenus(), so it has to go before c.menus;
        // ~Chrome() keeps that order.
        c.statusItem = c.statusBar->addItem(statusItemIcon(), statusItemMenu());
    } else if (!show && c.statusItem) {
        c.statusItem.reset();
    }
}

LKAppMenus *LKAppDelegate::appMenus() const
{
    Chrome &c = chrome();
    if (!c.menus)
        c.menus = std::make_unique<LKAppMenus>(*const_cast<LKAppDelegate *>(this));
    return c.menus.get();
}

// --- Windows ---------------------------------------------------------------------------------

LKPreferencesWindowController *LKAppDelegate::preferencesWindowController()
{
    Chrome &c = chrome();
    if (!c.preferences) {
        // The controller is given a reference to the registry, which is why setHotKeyRegistry()
        // drops it before the registry changes.
        c.preferences = std::make_unique<LKPreferencesWindowController>(
            m_environment.userDefaults(), hotKeyRegistry(), LKAppHotKeys::quickNoteAction(*this),
            LKAppHotKeys::quickScreenGrabAction(*this));
        c.preferences->setLibrary(m_library.get());
    }
    return c.preferences.get();
}

LKSoftLandingWindowController *LKAppDelegate::softLandingWindowController()
{
    Chrome &c = chrome();
    if (!c.softLanding)
        c.softLanding = std::make_unique<LKSoftLandingWindowController>(*this);
    return c.softLanding.get();
}

// --- Set-up ----------------------------------------------------------------------------------

void LKAppDelegate::chromeDidMakeMainWindow()
{
    if (!m_mainWindowController)
        return;
    m_mainWindowController->setAlertPresenter(&m_alerts);
    m_mainWindowController->window()->setProperty(LKAppMenus::MainWindowProperty, true);
    // Has to come before the search below, which looks for the View menu among the menus already
    // in the bar.
    appMenus()->installInMenuBar(m_mainWindowController->mainWindow()->menuBar(),
                                 m_mainWindowController->viewMenu());
    // The notes browser's commands: its menu after the View menu, its modes
    // in the View menu.
    LKDetailViewController *detail = m_mainWindowController->detailViewController();
    if (auto *browser =
            detail ? qobject_cast<LKNotesCollectionViewController *>(detail->notesCollectionViewController())
                   : nullptr) {
        QMenuBar *bar = m_mainWindowController->mainWindow()->menuBar();
        QMenu *view = m_mainWindowController->viewMenu();
        const QList<QAction *> menus = bar->actions();
        // With File, View and Window in the bar, at is 1 and before is Window, so the notes menu
        // lands between the two. If View is last or not found, before is null and insertMenu()
        // appends.
        const qsizetype at = view ? menus.indexOf(view->menuAction()) : -1;
        QAction *before = at >= 0 && at + 1 < menus.size() ? menus.at(at + 1) : nullptr;
        QMenu *notes = browser->notesMenu();
        // The bar becomes the menu's parent and deletes it in the end. The flags are passed again
        // because setParent() without them would clear the popup flag and make the menu an
        // ordinary child widget.
        notes->setParent(bar, notes->windowFlags());
        bar->insertMenu(before, notes);
        browser->addViewModeItems(view);
    }
}

void LKAppDelegate::completeChromeSetup()
{
    Chrome &c = chrome();
    // The status item follows "LKShowStatusMenu". Defaults may be written
    // on any thread and announce the change there; the status item is a
    // window-system object and is only touched on the main thread.
    updateStatusItem();
    // Lets a repeated call update the item without adding a second observer.
    if (!c.observingDefaults) {
        c.observingDefaults = true;
        QPointer<LKAppDelegate> self(this);
        MainExecutor *executor = &m_environment.mainExecutor();
        // Shared with the observer and its relays, so the flag still exists if one runs after
        // Chrome is gone.
        std::shared_ptr<std::atomic<bool>> queued = c.statusUpdateQueued;
        m_observers.append(m_environment.notificationCenter().addObserver(
            UserDefaults::DidChangeNotification, nullptr, [self, executor, queued](const Notification &) {
                if (executor->isMainThread()) {
                    if (self)
                        self->updateStatusItem();
                    return;
                }
                // exchange() sets the flag and returns its old value in one step: of three quick
                // writes, the first sees false and posts, the other two see true and return.
                if (queued->exchange(true))
                    return; // one relay is enough for a burst of writes
                executor->post([self, queued] {
                    // Cleared before the setting is read, so a write during the update posts
                    // another relay. Cleared afterwards, it could swallow that write and leave the
                    // item out of date.
                    queued->store(false);
                    if (self)
                        self->updateStatusItem();
                });
            }));
    }

    // The preferences window is loaded (not shown): that registers the hot keys.
    LKPreferencesWindowController *preferences = preferencesWindowController();
    preferences->window();
    // Repeated here because preferencesWindowController() passes the library only when it builds
    // the controller, which may have been before there was one.
    preferences->setLibrary(m_library.get());

    if (m_environment.userDefaults().boolForKey(ShowSoftLandingWindowAtLaunchKey)) {
        centreOnFirstShow(softLandingWindowController()->window());
        softLandingWindowController()->showWindow();
    }
}

} // namespace lk
