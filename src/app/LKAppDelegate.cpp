#include "app/LKAppDelegate.h"
#include "app/LKAppDelegateChrome_p.h"
#include "app/LKAppTouchDevicesViewController.h"

#include "app/LKPreferencesWindowController.h"
#include "app/LKStorageSwitch.h"
#include "cardstore/download/ORDataController.h"
#include "cardstore/ui/LKStoresViewController.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/LongWork.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/PendingFiles.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "importexport/LKImportJournal.h"
#include "importexport/LKImportRunner.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "library/AlertPresenter.h"
#include "library/LKLibraryOpenProblem.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCaseConfigurationViewController.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKMainWindowController.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "study/scheduling/LKScheduleManager.h"
#include "studyscreens/screen/LKSlideshowViewController.h"
#include "sync/core/SyncEnvironment.h"
#include "ui/kit/LKAlertPresenter.h"
#include "ui/kit/LKProgressPanelController.h"
#include "ui/kit/LKViewController.h"
#include "ui/kit/WindowNotifications.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSessionManager>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace lk {

const QString LKAppDelegate::StoreDataInCloudKey = QStringLiteral("LKStoreDataInCloud");
const QString LKAppDelegate::ShowDevelopMenuKey = QStringLiteral("LKShowDevelopMenuKey");
const QString LKAppDelegate::ShowSoftLandingWindowAtLaunchKey =
    QStringLiteral("LKShowSoftLandingWindowAtLaunch");
const QString LKAppDelegate::ScreenGrabDidBeginNotification{WindowNotifications::ScreenGrabDidBegin};
const QString LKAppDelegate::ScreenGrabDidEndNotification{WindowNotifications::ScreenGrabDidEnd};
const QString LKAppDelegate::LibraryFolderKey = QStringLiteral("LKLibraryFolder");

namespace {

std::atomic<LKAppDelegate *> g_instance{nullptr};

QString joined(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

class EventFilter : public QObject
{
public:
    explicit EventFilter(std::function<bool(QEvent *)> filter) : m_filter(std::move(filter)) {}
    bool eventFilter(QObject *, QEvent *event) override { return m_filter(event); }

private:
    std::function<bool(QEvent *)> m_filter;
};

// What the window system says of the main window that the toolkit does not
// pass on. A window blocked by a modal one never hears of the window
// manager's close request: the toolkit drops it; while long work shows its
// progress over the main window, that request is still the person asking
// to quit. And a window destroyed by another program (xdotool windowclose,
// a window manager's kill of one window) is gone from the screen while the
// toolkit goes on as if it were there: without this the process would run
// on with no window, and a later launch would bring forward nothing.
class MainWindowXEvents : public QAbstractNativeEventFilter
{
public:
    MainWindowXEvents(std::function<bool(quint32 window)> closeRequested,
                      std::function<void(quint32 window)> destroyed)
        : m_handle(std::move(closeRequested)), m_destroyed(std::move(destroyed))
    {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        m_protocols = atom("WM_PROTOCOLS");
        m_deleteWindow = atom("WM_DELETE_WINDOW");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~MainWindowXEvents() override
    {
        if (m_connection && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    MainWindowXEvents(const MainWindowXEvents &) = delete;
    MainWindowXEvents &operator=(const MainWindowXEvents &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_DESTROY_NOTIFY: {
            // The toolkit has nothing to do with it either: it goes on.
            auto *destroy = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            if (destroy->event == destroy->window)
                m_destroyed(destroy->window);
            return false;
        }
        case XCB_CLIENT_MESSAGE: {
            if (!m_protocols || !m_deleteWindow)
                return false;
            auto *client = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (client->format != 32 || client->type != m_protocols ||
                client->data.data32[0] != m_deleteWindow)
                return false;
            return m_handle(client->window);
        }
        default:
            return false;
        }
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::function<bool(quint32)> m_handle;
    std::function<void(quint32)> m_destroyed;
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_protocols = xcb_atom_t(XCB_ATOM_NONE);
    xcb_atom_t m_deleteWindow = xcb_atom_t(XCB_ATOM_NONE);
};

} // namespace

// --- Folders ------------------------------------------------------------------------

QString LKAppDelegate::applicationSupportDirectory(const Paths &paths)
{
    return joined(paths.applicationSupportDirectory(), Paths::applicationName());
}

QString LKAppDelegate::libraryRootPath(const Paths &paths)
{
    return joined(applicationSupportDirectory(paths), QStringLiteral("Library.larkspan2lib"));
}

QString LKAppDelegate::backupDirectory(const Paths &paths)
{
    return joined(paths.documentsDirectory(), QStringLiteral("Larkspan Backups"));
}

QString LKAppDelegate::copiedMediaDirectory(const Paths &paths)
{
    return joined(paths.cachesDirectory(), QStringLiteral("Larkspan/CopiedMedia"));
}

QString LKAppDelegate::unappliedSyncChangesDirectory(const Paths &paths)
{
    return joined(paths.applicationSupportDirectory(),
                  QStringLiteral("Larkspan/Documents/Larkspan/UnappliedSyncChanges"));
}

QString LKAppDelegate::previousLibraryPath(const Paths &paths)
{
    const QString first = joined(applicationSupportDirectory(paths), QStringLiteral("Library.larkspanlib"));
    if (QFileInfo::exists(first))
        return first;
    const QString second =
        joined(paths.applicationSupportDirectory(), QStringLiteral("Larkspan Vimble/Library.larkspanlib"));
    if (QFileInfo::exists(second))
        return second;
    return {};
}

QString LKAppDelegate::migrationMarkerPath(const LKLibrary &library)
{
    return joined(library.rootPath(), QStringLiteral("PreviousVersionMigration.pending"));
}

QString LKAppDelegate::libraryFolder() const
{
    const QString chosen = m_environment.userDefaults().stringForKey(LibraryFolderKey);
    return chosen.isEmpty() || QDir::isRelativePath(chosen) ? libraryRootPath(m_environment.paths()) : chosen;
}

QString LKAppDelegate::newLibraryFolderBeside(const QString &folder)
{
    const QFileInfo info(folder);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    for (int n = 2;; ++n) {
        const QString candidate =
            joined(info.absolutePath(), QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// --- Life -----------------------------------------------------------------------------

LKAppDelegate::LKAppDelegate(Environment &environment, AlertPresenter &alerts, LKImportRunner &importer,
                             QObject *parent)
    : QObject(parent), m_environment(environment), m_alerts(alerts), m_importer(importer),
      m_exit([](int status) { QCoreApplication::exit(status); }),
      m_storageSwitch(std::make_unique<LKStorageSwitch>(*this))
{
    LKAppDelegate *expected = nullptr;
    g_instance.compare_exchange_strong(expected, this);
    m_environment.userDefaults().saveShortlyAfterChanges(&m_environment.scheduler(), DefaultsSaveDelay);
}

LKAppDelegate::~LKAppDelegate()
{
    LKAppDelegate *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    m_environment.scheduler().cancelPreviousRequests(this);
    for (ObserverToken token : std::as_const(m_observers))
        m_environment.notificationCenter().removeObserver(token);
    m_loadingPanel.reset();
    closeFinishingPanel();
    delete m_mainWindowController.data();
    stopDueStatusUpdate();
    // Nothing may go on working on the library once it is gone.
    stopLongWork();
    m_library.reset();
    m_environment.userDefaults().saveShortlyAfterChanges(nullptr, 0);
    synchronizeDefaults();
}

LKAppDelegate *LKAppDelegate::instance()
{
    return g_instance.load();
}

LKManagedObjectContext *LKAppDelegate::primaryContext()
{
    const LKAppDelegate *delegate = instance();
    return delegate && delegate->library() ? delegate->library()->managedObjectContext() : nullptr;
}

std::shared_ptr<const ManagedObjectModel> LKAppDelegate::primaryModel()
{
    const LKAppDelegate *delegate = instance();
    return delegate && delegate->library() ? delegate->library()->managedObjectModel() : nullptr;
}

LKMainWindowController *LKAppDelegate::mainWindowController() const
{
    return m_mainWindowController.data();
}

QWidget *LKAppDelegate::loadingLibraryPanel() const
{
    return m_loadingPanel ? m_loadingPanel->window() : nullptr;
}

QWidget *LKAppDelegate::finishingPanel() const
{
    return m_finishingPanel ? m_finishingPanel->window() : nullptr;
}

SyncEnvironment &LKAppDelegate::syncEnvironment() const
{
    return SyncEnvironment::of(m_environment);
}

LKScheduleManager *LKAppDelegate::scheduleManager() const
{
    if (!m_library || !m_library->isLoaded() || !m_library->managedObjectContext())
        return nullptr;
    return LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(m_library->managedObjectContext());
}

void LKAppDelegate::deferred(double delay, std::function<void()> fn, FireMode mode)
{
    QPointer<LKAppDelegate> self(this);
    m_environment.scheduler().schedule(
        delay,
        [self, fn = std::move(fn)] {
            if (self)
                fn();
        },
        mode, this);
}

void LKAppDelegate::connectToApplication(QApplication &application)
{
    // Closing the last window must not end the loop behind the library's back.
    application.setQuitOnLastWindowClosed(false);
    if (!m_quitAction) {
        m_quitAction = new QAction(tr("Quit Larkspan"), this);
        m_quitAction->setShortcut(QKeySequence::Quit);
        m_quitAction->setShortcutContext(Qt::ApplicationShortcut);
        m_quitAction->setMenuRole(QAction::QuitRole);
        connect(m_quitAction, &QAction::triggered, this, &LKAppDelegate::terminate);
    }
    connect(&application, &QGuiApplication::applicationStateChanged, this,
            [this, previous = application.applicationState()](Qt::ApplicationState state) mutable {
                if (previous == Qt::ApplicationActive && state != Qt::ApplicationActive)
                    applicationDidResignActive();
                previous = state;
            });
    // While long work shows its progress, its panel blocks the main
    // window, and with it the Quit shortcut and the close button: both
    // still ask to quit (which waits for the work).
    if (!m_quitKeyFilter) {
        // Its own filter: it sees every event of the program, and must not
        // look at the main window while that window is being destroyed.
        m_quitKeyFilter = std::make_unique<EventFilter>([this](QEvent *event) {
            if (event->type() != QEvent::KeyPress || m_terminated || !m_quitAction ||
                !QApplication::activeModalWidget() || !LongWork::of(m_environment).isBusy() ||
                m_quitAction->shortcut().isEmpty() ||
                QKeySequence(static_cast<QKeyEvent *>(event)->keyCombination()) != m_quitAction->shortcut())
                return false;
            // The shortcut of a window blocked by the work's progress panel.
            terminate();
            return true;
        });
        application.installEventFilter(m_quitKeyFilter.get());
    }
    if (!m_closeFilter) {
        QPointer<LKAppDelegate> self(this);
        // The main window's own X window, while the toolkit has one for it.
        const auto isMainWindow = [self](quint32 window) {
            if (!self || !self->m_mainWindowController)
                return false;
            QWidget *main = self->m_mainWindowController->window();
            return main && main->testAttribute(Qt::WA_WState_Created) && quint32(main->winId()) == window;
        };
        const auto terminateSoon = [self] {
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->terminate();
            });
        };
        m_closeFilter = std::make_unique<MainWindowXEvents>(
            [self, isMainWindow, terminateSoon](quint32 window) {
                if (!self || !LongWork::of(self->m_environment).isBusy() || !isMainWindow(window) ||
                    !QApplication::activeModalWidget())
                    return false;
                terminateSoon();
                return true;
            },
            [self, isMainWindow, terminateSoon](quint32 window) {
                // Gone from the screen: ends the program as closing it
                // does (waiting for long work with its progress shown).
                if (!self || self->m_terminated || !isMainWindow(window))
                    return;
                qCWarning(lcApp) << "the main window was destroyed by another program: quitting";
                terminateSoon();
            });
    }
    // The session may end the process soon after asking: the settings are
    // written before anything else (terminate() does so first).
    connect(&application, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &) { terminate(); });
}

// --- Start-up ---------------------------------------------------------------------------

void LKAppDelegate::applicationWillFinishLaunching()
{
    // The Develop menu is built with the main window's menus, and only
    // while "LKShowDevelopMenuKey" is on (LKAppMenus).
    m_enableAutoSave = true;
    m_dataInconsistency = false;
}

void LKAppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    // What an import or export killed in the middle left behind: its work
    // folders and the half-written file beside an export's destination.
    LarkspanTwoArchive::sweepWorkFolders(m_environment.paths());
    PendingFiles::sweep(m_environment.paths());
    // No crash reporter hands over here: the set-up starts on the first
    // pass of the event loop, once.
    deferred(
        0, [this] { showMainApplicationWindow(); }, FireMode::Common);
}

void LKAppDelegate::showMainApplicationWindow()
{
    setupLibrary();
}

void LKAppDelegate::quitAfterFailedStart(const QString &message, const QString &information)
{
    AlertPresenter::Alert alert;
    alert.message = message;
    alert.information = information;
    alert.style = AlertPresenter::Style::Critical;
    alert.defaultButton = tr("Quit");
    // Set first: the program may be told to end while the alert is up.
    m_exitStatus = 1;
    m_alerts.runModal(alert);
    terminate();
}

void LKAppDelegate::setupLibrary()
{
    const QString root = libraryFolder();

    stopDueStatusUpdate();
    stopScheduleUpdateTimer();
    // The window shows the library that goes now; a new one is made once
    // the new library has loaded.
    if (m_mainWindowController) {
        m_mainWindowController->window()->removeEventFilter(this);
        delete m_mainWindowController.data();
    }
    m_library.reset();
    m_setupCompletionScheduled = false;
    m_library = LKLibrary::withRootPath(root, m_environment);
    if (!m_library) {
        quitForUnmakeableLibraryFolder(root);
        return;
    }
    m_library->setBackupDirectory(backupDirectory(m_environment.paths()));
    m_library->setAlertPresenter(&m_alerts);
    if (m_configure)
        m_configure(*m_library);

    const bool cloudAllowed = m_environment.userDefaults().boolForKey(StoreDataInCloudKey);
    if (cloudAllowed)
        scheduleLoadingLibraryPanel();

    QPointer<LKLibrary> library(m_library.get());
    m_library->loadWithCloudStorageAllowed(cloudAllowed, [this, library](bool success, const Error &error) {
        if (library && library == m_library.get())
            libraryDidLoad(success, error);
    });
}

void LKAppDelegate::quitForUnmakeableLibraryFolder(const QString &root)
{
    // Nothing to load: tell the person which folder is in the way and end
    // cleanly rather than run without a library.
    const QFileInfo where(root);
    QString blocker = root;
    for (QFileInfo f(root); !f.isRoot(); f = QFileInfo(f.absolutePath())) {
        if (f.exists() && !f.isDir()) {
            blocker = f.absoluteFilePath();
            break;
        }
    }
    quitAfterFailedStart(
        tr("The library folder \u201c%1\u201d cannot be made.").arg(root),
        blocker != root || (where.exists() && !where.isDir())
            ? tr("There is a file at \u201c%1\u201d where a folder is needed. Move or rename it, then "
                 "open "
                 "Larkspan again.")
                  .arg(blocker)
            : tr("Check that you may write to \u201c%1\u201d and that the disk is not full, then open "
                 "Larkspan again.")
                  .arg(QFileInfo(root).absolutePath()));
}

void LKAppDelegate::scheduleLoadingLibraryPanel()
{
    QPointer<LKLibrary> library(m_library.get());
    deferred(
        LoadingPanelDelay,
        [this, library] {
            if (library && library == m_library.get() && !library->isLoaded())
                showLoadingLibraryPanel();
        },
        FireMode::Common);
}

void LKAppDelegate::libraryDidLoad(bool success, const Error &error)
{
    // The library keeps its load handler and calls it again for a later
    // load of its own (a retry in cloud mode); the set-up completes once per
    // library, later loads are handled as reloads.
    if (m_setupCompletionScheduled || m_setupCompleted) {
        postLoadCompletionBlock()(success, error);
        if (success && m_setupCompleted && !m_mainWindowController)
            setupWindowController();
        return;
    }
    hideLoadingLibraryPanel();
    if (success)
        m_setupCompletionScheduled = true;
    QPointer<LKLibrary> library(m_library.get());
    deferred(
        LoadCompletionDelay,
        [this, library, success, error] {
            if (!library || library != m_library.get())
                return;
            if (success) {
                completeLibrarySetup();
            } else if (!handleLoadError(error, true)) {
                m_exitStatus = 1;
                terminate();
            }
        },
        FireMode::Common);
}

void LKAppDelegate::completeLibrarySetup()
{
    if (!m_library || !m_library->isLoaded())
        return;
    if (m_setupCompleted) {
        // Once per run: timers and observers are already in place.
        qCInfo(lcApp) << "library set-up already completed; not repeated";
        return;
    }
    m_setupCompleted = true;

    // The library is loaded locally now: the inconsistency that switched
    // cloud storage off is dealt with, and quitting must save again.
    if (!m_library->usingCloudStorage())
        m_dataInconsistency = false;

    // An import that the last run of the program never finished (it was
    // killed between two of its batches) is taken out again.
    if (Error swept; !LKImportJournal::sweep(m_library.get(), &swept))
        qCWarning(lcApp).noquote() << "an unfinished import could not be removed:" << swept.toString();

    // 1-2. The previous version's library on a first start, else the window.
    showWindowOrStartFirstStartImport();

    // 3. The storage actually in use.
    m_environment.userDefaults().setBool(m_library->usingCloudStorage(), StoreDataInCloudKey);
    m_environment.userDefaults().synchronize();

    // 4. The due-status timer.
    startScheduleUpdateTimer();

    // 5. Load the slideshow screen before it is first shown.
    if (m_mainWindowController) {
        if (LKViewController *slideshow = m_mainWindowController->slideshowViewController())
            slideshow->view();
    }

    // 7. A screen grab suspends autosave.
    observeScreenGrabs();

    // 6, 8, 9. The status item, the preferences (hot keys), the first-run window.
    completeChromeSetup();

    // 12. The storage default.
    m_storageSwitch->observeStorageDefault();

    // 10. Files opened while the library loaded; while the first-start
    // import runs they wait for its end.
    if (m_filesPending && !m_firstStartImportRunning) {
        const QStringList files = std::exchange(m_filesForImport, {});
        m_filesPending = false;
        importFiles(files);
    }

    // Edits reach the disk a moment after the last one, not only with the
    // next autosave.
    observeLibraryEdits();

    // 11. Autosave.
    startAutoSaveTimer();

    // 13. The cloud reset sentinel and refused loads.
    observeCloudProblems();
}

void LKAppDelegate::showWindowOrStartFirstStartImport()
{
    // A migration that did not finish (the program ended while it ran)
    // runs again: nothing of it was saved.
    const bool migrate = m_library->isNew() || QFileInfo::exists(migrationMarkerPath(*m_library));
    const QString previous = migrate ? previousLibraryPath(m_environment.paths()) : QString();
    if (migrate && previous.isEmpty())
        QFile::remove(migrationMarkerPath(*m_library)); // the old library is gone: nothing left to resume
    if (!previous.isEmpty()) {
        startFirstStartImport(previous);
        return;
    }
    setupWindowController();
    if (!m_library->usingCloudStorage()) {
        updateDueNotes();
        return;
    }
    deferred(
        CloudSaveDelay,
        [this] {
            if (m_library)
                m_library->saveAndSync(true);
            deferred(
                CloudDueNotesDelay, [this] { updateDueNotes(); }, FireMode::Common);
        },
        FireMode::Common);
}

void LKAppDelegate::startAutoSaveTimer()
{
    QPointer<LKAppDelegate> self(this);
    m_autoSaveTimer = m_environment.scheduler().scheduleRepeating(
        AutoSaveInterval,
        [self] {
            if (self)
                self->autoSave();
        },
        FireMode::Default, this, QStringLiteral("autoSave"));
}

void LKAppDelegate::observeScreenGrabs()
{
    NotificationCenter &center = m_environment.notificationCenter();
    QPointer<LKAppDelegate> self(this);
    m_observers.append(
        center.addObserver(ScreenGrabDidBeginNotification, nullptr, [self](const Notification &) {
            if (self)
                self->m_enableAutoSave = false;
        }));
    m_observers.append(
        center.addObserver(ScreenGrabDidEndNotification, nullptr, [self](const Notification &) {
            if (self)
                self->m_enableAutoSave = true;
        }));
}

void LKAppDelegate::observeCloudProblems()
{
    NotificationCenter &center = m_environment.notificationCenter();
    QPointer<LKAppDelegate> self(this);
    m_observers.append(
        center.addObserver(LKLibrary::CloudResetDetectedNotification, nullptr, [self](const Notification &) {
            if (self)
                self->devicesListBecameInconsistent();
        }));
    m_observers.append(center.addObserver(LKLibrary::ModelVersionChangeDetectedNotification, nullptr,
                                          [self](const Notification &) {
                                              if (self)
                                                  self->cloudModelVersionBecameInconsistent();
                                          }));
}

void LKAppDelegate::startFirstStartImport(const QString &path)
{
    LKManagedObjectContext *context = m_library->managedObjectContext();
    context->processPendingChanges();
    UndoManager *undo = context->undoManager();
    context->setUndoManager(nullptr);

    // The mark stays until the migrated notes are saved, so that a start
    // after an interrupted migration runs it again.
    const QString marker = migrationMarkerPath(*m_library);
    {
        QFile mark(marker);
        if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) || mark.write(path.toUtf8()) < 0)
            qCWarning(lcApp).noquote() << "cannot mark the migration as running:" << mark.errorString();
    }

    m_firstStartImportRunning = true;
    m_importer.setLibrary(m_library.get());
    m_importer.setHostWindow(nullptr);
    m_importer.setLabelString(tr("Updating Library..."));
    m_importer.setMigratingLibrary(true);
    QPointer<LKAppDelegate> self(this);
    QPointer<LKLibrary> library(m_library.get());
    m_importer.importFiles({path}, [self, library, undo, marker](bool success, const Error &error) {
        if (!self || !library || library != self->m_library.get())
            return;
        LKManagedObjectContext *context = library->managedObjectContext();
        if (success) {
            // Saved now rather than with the import's own save a moment
            // later, so that the mark goes only once the notes are on disk.
            library->saveAndSync(false);
            if (!context->hasChanges())
                QFile::remove(marker);
        } else {
            // A migration that failed has run: its error is shown, and the
            // old library can still be imported by hand.
            QFile::remove(marker);
        }
        if (LKScheduleManager *manager =
                LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context))
            manager->updateDueStatusOfAllNotes();
        context->processPendingChanges();
        context->setUndoManager(undo);
        self->m_firstStartImportRunning = false;
        self->setupWindowController();
        self->deferred(
            ImportDueNotesDelay, [s = self.data()] { s->updateDueNotes(); }, FireMode::Common);
        if (!success)
            self->m_alerts.presentError(error);
        if (self->m_filesPending) {
            const QStringList files = std::exchange(self->m_filesForImport, {});
            self->m_filesPending = false;
            self->importFiles(files);
        }
    });
}

void LKAppDelegate::setupWindowController()
{
    if (!m_library)
        return;
    if (m_mainWindowController) {
        m_mainWindowController->window()->removeEventFilter(this);
        delete m_mainWindowController.data();
    }
    auto *browser = new LKNotesCollectionViewController;
    auto *slideshow = new LKSlideshowViewController;
    slideshow->setAlertPresenter(&m_alerts);
    LKMainWindowController::Parts parts;
    parts.notesCollectionViewController = browser;
    auto *devices = new LKAppTouchDevicesViewController;
    devices->setAlertPresenter(&m_alerts);
    parts.touchDevicesViewController = devices;
    parts.storesViewController = new cardstore::LKStoresViewController(
        m_environment, m_environment.part<cardstore::ORDataController>(), &m_importer);
    parts.slideshowViewController = slideshow;
    m_mainWindowController = new LKMainWindowController(m_library.get(), parts, this);
    // The pane is no data-sharing child of the window's controllers: it is
    // handed the library here and starts looking for devices.
    devices->setLibrary(m_library.get());
    // A template chosen in the configuration sheet or the browser's Apply
    // Template menu is applied to the notes through the same path as
    // everywhere else.
    const auto apply = [this](LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes) {
        applyTemplate(noteTemplate, notes);
    };
    browser->setTemplateApplication(apply);
    browser->setAlertPresenter(&m_alerts);
    if (LKCasesViewController *cases = m_mainWindowController->casesViewController()) {
        cases->caseConfigurationViewController()->setTemplateApplication(apply);
        QPointer<LKCasesViewController> source(cases);
        browser->setCaseConfiguration([source](LKCase *aCase) {
            if (source && aCase)
                source->configureCases({aCase});
        });
        cases->setQuickCaptureTemplates(
            [this]() -> LKNoteTemplate * {
                LKPreferencesWindowController *preferences = preferencesWindowController();
                return preferences ? preferences->quickNoteTemplate() : nullptr;
            },
            [this]() -> LKNoteTemplate * {
                LKPreferencesWindowController *preferences = preferencesWindowController();
                return preferences ? preferences->quickScreenGrabTemplate() : nullptr;
            });
    }
    QWidget *window = m_mainWindowController->window();
    window->setWindowTitle(QStringLiteral("Larkspan"));
    if (window->size().width() < 200)
        window->resize(1024, 700);
    window->installEventFilter(this);
    if (m_quitAction)
        window->addAction(m_quitAction);
    chromeDidMakeMainWindow();
    if (m_configureMainWindow)
        m_configureMainWindow(*m_mainWindowController);
    m_mainWindowController->showWindow();
    if (!m_mainWindowShownOnce) {
        m_mainWindowShownOnce = true;
        emit mainWindowShown();
    }
}

void LKAppDelegate::startScheduleUpdateTimer()
{
    stopScheduleUpdateTimer();
    QPointer<LKAppDelegate> self(this);
    m_scheduleUpdateTimer = m_environment.scheduler().scheduleRepeating(
        ScheduleUpdateInterval,
        [self] {
            if (!self)
                return;
            if (LKScheduleManager *manager = self->scheduleManager())
                manager->updateDueStatusOfAllNotesIfNewDay();
        },
        FireMode::Default, this, QStringLiteral("scheduleUpdate"));
}

void LKAppDelegate::stopScheduleUpdateTimer()
{
    if (m_scheduleUpdateTimer)
        m_environment.scheduler().cancel(m_scheduleUpdateTimer);
    m_scheduleUpdateTimer = 0;
}

void LKAppDelegate::updateDueNotes()
{
    LKScheduleManager *manager = scheduleManager();
    if (!manager)
        return;
    if (m_library->usingCloudStorage()) {
        // Change sets downloaded and not yet applied would make today's
        // update wrong; it runs after they are applied. A missing folder
        // holds none.
        QDirIterator entries(unappliedSyncChangesDirectory(m_environment.paths()),
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            if (entries.next().endsWith(QLatin1String(".syncchg")))
                return;
        }
    }
    manager->updateDueStatusOfAllNotesIfNewDay();
}

bool LKAppDelegate::stopDueStatusUpdate(double limitSeconds)
{
    // The daily update works in a child of the main context; the context
    // must not go while it runs. Nothing it has not handed over yet is
    // worth waiting for: its cases stand on their own, what it handed over
    // stays, and the next update does the day again.
    LKScheduleManager *manager = scheduleManager();
    if (!manager || !manager->isUpdatingDueStatusInBackground())
        return true;
    manager->cancelDueStatusUpdate();
    QPointer<LKLibrary> library(m_library.get());
    const auto stopped = [this, library] {
        if (!library || !library->isLoaded())
            return true;
        LKScheduleManager *current = scheduleManager();
        return !current || !current->isUpdatingDueStatusInBackground();
    };
    // The update ends on the main thread, where it says so.
    NotificationCenter &centre = m_environment.notificationCenter();
    const bool done = runEventsUntil(stopped, limitSeconds, [&centre](const std::function<void()> &check) {
        const ObserverToken token = centre.addObserver(LKScheduleManager::BackgroundUpdateDidEndNotification,
                                                       nullptr, [check](const Notification &) { check(); });
        return std::function<void()>([&centre, token] { centre.removeObserver(token); });
    });
    if (!done)
        qCWarning(lcApp) << "the due-status update did not stop within" << limitSeconds << "s";
    return done;
}

bool LKAppDelegate::runEventsUntil(
    const std::function<bool()> &done, double limitSeconds,
    const std::function<std::function<void()>(const std::function<void()> &)> &watch)
{
    if (done())
        return true;
    if (!QCoreApplication::instance())
        return false;
    QEventLoop loop;
    const auto check = [&loop, &done] {
        if (done())
            loop.quit();
    };
    const std::function<void()> unwatch = watch(check);
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (limitSeconds >= 0)
        limit.start(std::chrono::milliseconds(qint64(limitSeconds * 1000)));
    // Whatever ends the wait posts to the main thread; the loop runs those
    // posts (the main queue included) until one of them says it is over.
    loop.exec();
    if (unwatch)
        unwatch();
    return done();
}

bool LKAppDelegate::stopLongWork(double limitSeconds)
{
    LongWork &work = LongWork::of(m_environment);
    if (!work.isBusy())
        return true;
    qCInfo(lcApp).noquote() << "stopping:" << work.descriptions().join(QStringLiteral(", "));
    work.cancelAll();
    return runEventsUntil([&work] { return !work.isBusy(); }, limitSeconds,
                          [&work](const std::function<void()> &check) {
                              const QMetaObject::Connection connection =
                                  QObject::connect(&work, &LongWork::idle, &work, check);
                              return std::function<void()>([connection] { QObject::disconnect(connection); });
                          });
}

// --- Load errors -----------------------------------------------------------------------

bool LKAppDelegate::handleLoadError(const Error &error, bool restartSetup)
{
    auto scheduleRestart = [this, restartSetup] {
        // Default mode: waits until the alert about it has been read.
        deferred(
            0,
            [this, restartSetup] {
                if (restartSetup)
                    setupLibrary();
                else
                    reloadLibrary();
            },
            FireMode::Default);
    };
    const bool ours = error.domain() == LKLibrary::ErrorDomain;
    switch (ours ? error.code() : -1) {
    case LKLibrary::CloudDataResetError:
        devicesListBecameInconsistent();
        return true;
    case LKLibrary::CloudModelVersionError:
        cloudModelVersionBecameInconsistent();
        scheduleRestart();
        return true;
    case LKLibrary::CloudDownloadError:
        m_dataInconsistency = true;
        m_environment.userDefaults().setBool(false, StoreDataInCloudKey);
        m_environment.userDefaults().synchronize();
        scheduleRestart();
        m_alerts.presentError(error);
        return true;
    case 606:
    case LKLibrary::CloudRegistrationError:
        m_dataInconsistency = true;
        m_environment.userDefaults().setBool(false, StoreDataInCloudKey);
        m_environment.userDefaults().synchronize();
        m_alerts.presentError(error);
        return false;
    default:
        if (offerLibraryOpenChoices(error)) {
            // Another folder: a new library object, whether at start-up or later.
            deferred(
                0, [this] { setupLibrary(); }, FireMode::Default);
            return true;
        }
        return false;
    }
}

bool LKAppDelegate::offerLibraryOpenChoices(const Error &error)
{
    const QString folder = libraryFolder();
    const LibraryOpenProblem problem =
        LibraryOpenProblem::diagnose(error, QDir(folder).filePath(LKLibrary::DataFileName));
    if (!problem.isStoreProblem()) {
        m_alerts.presentError(error);
        return false;
    }
    qCWarning(lcApp).noquote() << "the library cannot be opened:" << error.toString();
    for (;;) {
        const int answer = m_alerts.runModal(problem.alert()).returnCode;
        if (answer == AlertPresenter::AlternateReturn) {
            // Beside the one that failed, which stays as it is.
            const QString made = newLibraryFolderBeside(folder);
            qCInfo(lcApp).noquote() << "making a new library in" << made;
            m_environment.userDefaults().setObject(made, LibraryFolderKey);
            m_environment.userDefaults().synchronize();
            return true;
        }
        if (answer != AlertPresenter::OtherReturn)
            return false;
        const QString chosen =
            m_chooseFolder
                ? m_chooseFolder()
                : LKAlertPresenter::chooseFolder(m_environment.scheduler(), tr("Choose a Library Folder"),
                                                 QFileInfo(folder).absolutePath());
        if (chosen.isEmpty())
            continue; // cancelled: the question stands
        m_environment.userDefaults().setObject(QFileInfo(chosen).absoluteFilePath(), LibraryFolderKey);
        m_environment.userDefaults().synchronize();
        return true;
    }
}

void LKAppDelegate::devicesListBecameInconsistent()
{
    m_dataInconsistency = true;
    m_environment.userDefaults().setBool(false, StoreDataInCloudKey);
    m_environment.userDefaults().synchronize();
    deferred(
        0, [this] { warnUserThatCloudSyncHasBeenDisabledAndQuit(); }, FireMode::Common);
}

void LKAppDelegate::warnUserThatCloudSyncHasBeenDisabledAndQuit()
{
    AlertPresenter::Alert alert;
    alert.message =
        tr("Syncing through the shared folder has been turned off on this computer. Quit now and wait "
           "a few minutes before you open Larkspan again.");
    alert.information = tr(
        "The library's data in the shared folder was reset from another computer, or was changed by "
        "something "
        "other than Larkspan. To protect your data, syncing has been turned off. Wait until the program that "
        "copies the shared folder has finished before you open Larkspan again; you can then turn syncing "
        "back "
        "on in Preferences.");
    alert.defaultButton = tr("Quit");
    m_alerts.runModal(alert);
    terminate();
}

void LKAppDelegate::cloudModelVersionBecameInconsistent()
{
    m_dataInconsistency = true;
    m_environment.userDefaults().setBool(false, StoreDataInCloudKey);
    m_environment.userDefaults().synchronize();
    deferred(
        0,
        [this] {
            AlertPresenter::Alert alert;
            alert.message =
                tr("Syncing through the shared folder has been turned off on this computer until you "
                   "install the latest version of Larkspan.");
            alert.information = tr("Another computer wrote the shared folder with a newer version of "
                                   "Larkspan. Until this computer "
                                   "has the same version, it cannot sync with the others. Install the latest "
                                   "version of Larkspan "
                                   "on every computer that shares the folder.");
            alert.defaultButton = tr("Dismiss");
            m_alerts.runModal(alert);
        },
        FireMode::Common);
}

// --- Loading panel ---------------------------------------------------------------------

namespace {

// A plain panel with a text and a spinning bar, centred on the screen; it
// stays until the delegate closes it.
std::unique_ptr<LKProgressPanelController> showBusyPanel(const QString &name, const QString &text)
{
    auto panel = std::make_unique<LKProgressPanelController>(text);
    panel->setTitle(LKAppDelegate::tr("Larkspan"));
    panel->showPanel();
    panel->window()->setObjectName(name);
    return panel;
}

} // namespace

void LKAppDelegate::showLoadingLibraryPanel()
{
    if (m_loadingPanel)
        return;
    if (!m_holdingWindows)
        hideOpenWindows();
    m_loadingPanel = showBusyPanel(QStringLiteral("LKLoadingLibraryDialog"), tr("Loading Library..."));
}

void LKAppDelegate::hideLoadingLibraryPanel()
{
    if (!m_loadingPanel)
        return;
    deferred(
        LoadingPanelHideDelay,
        [this] {
            if (!m_loadingPanel)
                return;
            m_loadingPanel->hidePanel();
            m_loadingPanel.reset();
            showHiddenWindows();
        },
        FireMode::Common);
}

void LKAppDelegate::hideOpenWindows()
{
    m_windowsToRestore.clear();
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (window->isVisible())
                m_windowsToRestore.append(window);
            window->hide();
        }
    }
    m_holdingWindows = true;
}

void LKAppDelegate::showHiddenWindows()
{
    for (auto it = m_windowsToRestore.crbegin(); it != m_windowsToRestore.crend(); ++it) {
        if (QWidget *window = *it) {
            window->show();
            window->raise();
        }
    }
    m_windowsToRestore.clear();
    m_holdingWindows = false;
}

// --- Storage switching and reload ------------------------------------------------------

void LKAppDelegate::storageDefaultDidChange()
{
    m_storageSwitch->storageDefaultDidChange();
}

bool LKAppDelegate::storageSwitchInProgress() const
{
    return m_storageSwitch->inProgress();
}

void LKAppDelegate::reloadLibrary()
{
    m_storageSwitch->reloadLibrary();
}

LKLibrary::LoadCompletion LKAppDelegate::postLoadCompletionBlock()
{
    return m_storageSwitch->postLoadCompletionBlock();
}

// --- Running ---------------------------------------------------------------------------

void LKAppDelegate::autoSave()
{
    // A migration's notes reach the disk all at once at its end, so that an
    // interrupted one leaves nothing behind to be imported twice.
    if (!m_enableAutoSave || !m_library || !m_library->isLoaded() || m_firstStartImportRunning)
        return;
    m_environment.userDefaults().synchronize();
    m_library->saveAndSync(true);
}

void LKAppDelegate::applicationDidResignActive()
{
    if (!m_enableAutoSave)
        return;
    if (m_library && m_library->isLoaded()) {
        if (UndoManager *undo = m_library->managedObjectContext()->undoManager())
            undo->removeAllActions();
    }
    autoSave();
}

LKAppDelegate::TerminateReply LKAppDelegate::applicationShouldTerminate()
{
    if (m_dataInconsistency || !m_library)
        return TerminateReply::Now;
    if (m_library->migrating()) {
        m_environment.userDefaults().setBool(false, StoreDataInCloudKey);
        m_environment.userDefaults().synchronize();
    }
    // A library whose load failed has nothing to save; a new library that
    // is still being migrated holds only part of the old one, which the
    // next start migrates again from the beginning.
    if (!m_library->isLoaded() || !m_library->managedObjectContext() || m_firstStartImportRunning)
        return TerminateReply::Now;
    if (m_mainWindowController) {
        if (QWidget *focus = m_mainWindowController->window()->focusWidget())
            focus->clearFocus();
    }
    QPointer<LKAppDelegate> self(this);
    m_library->prepareForTermination([self] {
        if (self)
            self->replyToApplicationShouldTerminate(true);
    });
    return TerminateReply::Later;
}

void LKAppDelegate::applicationWillTerminate()
{
    QDir(copiedMediaDirectory(m_environment.paths())).removeRecursively();
}

bool LKAppDelegate::applicationShouldHandleReopen(bool)
{
    if (m_library && m_library->isLoaded() && m_mainWindowController) {
        m_mainWindowController->showWindow();
    } else if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // No window yet (an alert about the library, say): the launch
        // brings forward what there is, rather than nothing.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    }
    return false;
}

void LKAppDelegate::openFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    qCInfo(lcApp) << "open request for" << paths.size() << "file(s)";
    // Until the library is loaded and set up (and the first-start import
    // is over) only the latest request is kept.
    if (!m_library || !m_library->isLoaded() || !m_setupCompleted || m_firstStartImportRunning) {
        if (m_filesPending)
            emit openFilesReplied(OpenReply::Cancel); // replaced by the later request
        m_filesForImport = paths;
        m_filesPending = true;
        return;
    }
    importFiles(paths);
}

void LKAppDelegate::importFiles(const QStringList &paths)
{
    if (!m_library || !m_library->isLoaded()) {
        emit openFilesReplied(OpenReply::Failure);
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.message = tr("Would you like to import into your Larkspan 2 library?");
    alert.information = tr(
        "Larkspan 2 uses a library file to store your Larkspan data. You can import data into this library, "
        "or export from it. If you import larkspan notes and stacks, you can remove them from your library "
        "again by dragging them to the Trash.");
    alert.defaultButton = tr("Import");
    alert.alternateButton = tr("Cancel");
    if (m_alerts.runModal(alert).returnCode != AlertPresenter::DefaultReturn) {
        emit openFilesReplied(OpenReply::Cancel);
        return;
    }
    m_importer.setLibrary(m_library.get());
    m_importer.setHostWindow(m_mainWindowController ? m_mainWindowController->window() : nullptr);
    m_importer.setLabelString(tr("Importing..."));
    m_importer.setMigratingLibrary(false);
    QPointer<LKAppDelegate> self(this);
    QPointer<LKLibrary> library(m_library.get());
    m_importer.importFiles(paths, [self, library](bool success, const Error &error) {
        if (!self)
            return;
        if (library && library->managedObjectContext())
            library->managedObjectContext()->processPendingChanges();
        if (success) {
            emit self->openFilesReplied(OpenReply::Success);
        } else {
            self->m_alerts.presentError(error);
            emit self->openFilesReplied(OpenReply::Failure);
        }
    });
}

// --- Termination -------------------------------------------------------------------------

void LKAppDelegate::terminate()
{
    if (m_terminationPending || m_terminated)
        return;
    m_terminationPending = true;
    // What follows may be cut short (the session ends, a second signal, a
    // kill): the settings go to disk first.
    synchronizeDefaults();
    // An import, export, print, sync or download under way is let finish,
    // with its progress on screen, and the program ends after it; its own
    // Cancel stops it and ends the program at once. A program that would
    // end at once anyway stops the work instead (replyToApplicationShouldTerminate).
    LongWork &work = LongWork::of(m_environment);
    if (work.isBusy() && !terminatesAtOnce()) {
        qCInfo(lcApp).noquote() << "quitting once this is done:"
                                << work.descriptions().join(QStringLiteral(", "));
        work.setEndingAfterwards(true);
        m_waitForWork = connect(&work, &LongWork::idle, this, [this] {
            disconnect(m_waitForWork);
            LongWork::of(m_environment).setEndingAfterwards(false);
            continueTermination();
        });
        return;
    }
    continueTermination();
}

bool LKAppDelegate::terminatesAtOnce() const
{
    return m_dataInconsistency || !m_library || !m_library->isLoaded() ||
           !m_library->managedObjectContext() || m_firstStartImportRunning;
}

void LKAppDelegate::continueTermination()
{
    deferred(
        FinishingPanelDelay,
        [this] {
            if (m_terminationPending && !m_terminated)
                showFinishingPanel();
        },
        FireMode::Common);
    // The daily update is cancelled, not waited for, before the library's
    // final save.
    stopDueStatusUpdate(DueStatusUpdateStopLimit);
    switch (applicationShouldTerminate()) {
    case TerminateReply::Now:
        replyToApplicationShouldTerminate(true);
        return;
    case TerminateReply::Cancel:
        m_terminationPending = false;
        closeFinishingPanel();
        return;
    case TerminateReply::Later:
        // The library may have answered inside prepareForTermination();
        // otherwise the answer is pending.
        return;
    }
}

void LKAppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (m_terminated)
        return;
    m_terminationPending = false;
    if (!shouldTerminate)
        return;
    m_terminated = true;
    stopDueStatusUpdate(DueStatusUpdateStopLimit);
    // Work still going here is work a quit does not wait for (the library
    // never loaded, a first start's migration): it stops, and nothing of
    // it stays, before its library goes.
    if (!stopLongWork(LKLibrary::TerminationTimeLimit))
        qCWarning(lcApp) << "work still running at the end:" << LongWork::of(m_environment).descriptions();
    applicationWillTerminate();
    // Anything set while the library finished.
    synchronizeDefaults();
    closeFinishingPanel();
    if (m_exit)
        m_exit(m_exitStatus);
}

void LKAppDelegate::synchronizeDefaults()
{
    Error error;
    if (!m_environment.userDefaults().synchronize(&error))
        qCWarning(lcApp).noquote() << "settings not saved:" << error.toString();
}

void LKAppDelegate::showFinishingPanel()
{
    if (m_finishingPanel || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_finishingPanel = showBusyPanel(QStringLiteral("LKFinishingPanel"), tr("Finishing\u2026"));
}

void LKAppDelegate::closeFinishingPanel()
{
    m_finishingPanel.reset();
}

void LKAppDelegate::observeLibraryEdits()
{
    QPointer<LKAppDelegate> self(this);
    MainExecutor *executor = &m_environment.mainExecutor();
    m_observers.append(m_environment.notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, nullptr, [self, executor](const Notification &n) {
            // Only the main context's changes, which are made on the main thread.
            if (!executor->isMainThread() || !self || !self->m_library)
                return;
            LKManagedObjectContext *context = self->m_library->managedObjectContext();
            if (!context ||
                n.object != static_cast<const void *>(static_cast<const ManagedObjectContext *>(context)) ||
                !context->hasChanges())
                return;
            // The last change's timer stays: a burst of edits is one save.
            Scheduler &scheduler = self->m_environment.scheduler();
            scheduler.cancelPreviousRequests(self.data(), QStringLiteral("saveLibraryEdits"));
            scheduler.schedule(
                LibrarySaveDelay,
                [self] {
                    if (self)
                        self->saveLibraryEdits();
                },
                FireMode::Default, self.data(), QStringLiteral("saveLibraryEdits"));
        }));
}

void LKAppDelegate::saveLibraryEdits()
{
    if (!m_enableAutoSave || !m_library || !m_library->isLoaded() || m_terminationPending || m_terminated ||
        m_firstStartImportRunning)
        return;
    LKManagedObjectContext *context = m_library->managedObjectContext();
    if (!context || !context->hasChanges())
        return;
    // The daily update hands its cases to the main context as it goes; the
    // save waits for its end (which saves too) rather than run between.
    if (LKScheduleManager *manager = scheduleManager();
        manager && manager->isUpdatingDueStatusInBackground()) {
        deferred(
            LibrarySaveDelay, [this] { saveLibraryEdits(); }, FireMode::Default);
        return;
    }
    // Saved as every save of the library is, without a sync run: the
    // minute's autosave synchronises.
    m_library->saveAndSync(false);
}

bool LKAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && m_mainWindowController &&
        watched == m_mainWindowController->window() && !m_terminated) {
        // Closing the main window ends the program, by the same road as Quit.
        event->ignore();
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lk
