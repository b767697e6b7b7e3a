#pragma once

// The application's delegate: the road from process start to the main
// window, the life of the one library, and the end of the program.
//
//     LKAppDelegate delegate(environment, alerts, importer);
//     delegate.connectToApplication(app);      // Quit, window close, SIGTERM ...
//     delegate.applicationWillFinishLaunching();
//     delegate.applicationDidFinishLaunching(); // the set-up starts on the first pass
//     return app.exec();
//
// Start-up makes the library in the folder "Larkspan" of the data folder,
// loads it (a loading panel shows when a cloud-mode load takes more than
// 2 s), and one second after the load completes opens the main window and
// starts the 120 s due-status timer and the 60 s autosave. A failed load is
// handled by its error code (handleLoadError()).
//
// Ending the program always goes through terminate(): the Quit action,
// closing the main window, the session manager's request and SIGTERM all
// call it. While a library is loaded it answers "later": the library saves
// (and synchronises) and the program ends when that is done or after 10 s,
// whichever is first, exactly once.
//
// Exactly one delegate exists in the program (instance()); other parts read
// its library and main window from there. Everything it makes is handed its
// environment explicitly.
//
// Threads: main thread only.

#include "app/LKTemplateApplier.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "library/LKLibrary.h"
#include "mainwindow/LKMainWindowController.h"
#include "ui/kit/LKViewController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QAction;
class QApplication;
class QImage;
class QMenu;

namespace lk {

class AlertPresenter;
class Environment;
class GlobalHotKeyRegistry;
class LKAppMenus;
class LKPreferencesWindowController;
class LKProgressPanelController;
class LKSoftLandingWindowController;
class LKStorageSwitch;
class StatusBar;
class StatusItem;
class UndoManager;
class LKImportRunner;
class LKMainWindowController;
class LKScheduleManager;
class Paths;
class SyncEnvironment;

class LKAppDelegate : public QObject
{
    Q_OBJECT

public:
    // User-defaults keys read or written here.
    static const QString StoreDataInCloudKey;              // "LKStoreDataInCloud"
    static const QString ShowDevelopMenuKey;               // "LKShowDevelopMenuKey"
    static const QString ShowSoftLandingWindowAtLaunchKey; // "LKShowSoftLandingWindowAtLaunch"
    // Notifications observed from set-up on.
    static const QString ScreenGrabDidBeginNotification; // "LKScreenGrabDidBeginNotification"
    static const QString ScreenGrabDidEndNotification;   // "LKScreenGrabDidEndNotification"

    // Delays and intervals, in seconds.
    static constexpr double LoadingPanelDelay = 2.0;
    static constexpr double LoadCompletionDelay = 1.0;
    static constexpr double LoadingPanelHideDelay = 1.0;
    static constexpr double CloudSaveDelay = 10.0;
    static constexpr double CloudDueNotesDelay = 20.0;
    static constexpr double ImportDueNotesDelay = 2.0;
    static constexpr double ScheduleUpdateInterval = 120.0;
    static constexpr double AutoSaveInterval = 60.0;
    // Settings are written this long after the last change, and the
    // library's edits saved this long after the last one, so that a crash
    // or a kill loses no more than that.
    static constexpr double DefaultsSaveDelay = 2.0;
    static constexpr double LibrarySaveDelay = 2.0;
    // Quitting that takes longer than this shows the "Finishing…" panel.
    static constexpr double FinishingPanelDelay = 1.0;
    // The longest a quit waits for the daily due-status update to stop.
    static constexpr double DueStatusUpdateStopLimit = LKLibrary::TerminationTimeLimit;
    // The library folder chosen instead of the standard one (an absolute
    // path; unset for the standard one).
    static const QString LibraryFolderKey; // "LKLibraryFolder"

    // The platform's answers to "should the application terminate?".
    enum class TerminateReply
    {
        Now,
        Cancel,
        Later,
    };
    // The replies to an open-files request.
    enum class OpenReply
    {
        Success = 0,
        Cancel = 1,
        Failure = 2,
    };

    // --- Folders (all below the environment's Paths) -------------------------
    // data/"Larkspan": the library's folder.
    static QString applicationSupportDirectory(const Paths &paths);
    // applicationSupportDirectory/"Library.larkspan2lib".
    static QString libraryRootPath(const Paths &paths);
    // documents/"Larkspan Backups".
    static QString backupDirectory(const Paths &paths);
    // cache/"Larkspan/CopiedMedia": emptied at the end of every run.
    static QString copiedMediaDirectory(const Paths &paths);
    // data/"Larkspan/Documents/Larkspan/UnappliedSyncChanges".
    static QString unappliedSyncChangesDirectory(const Paths &paths);
    // The previous version's library: data/"Larkspan/Library.larkspanlib",
    // else data/"Larkspan Vimble/Library.larkspanlib"; empty when neither
    // exists.
    static QString previousLibraryPath(const Paths &paths);
    // The file in the library's folder that marks a migration of the
    // previous version's library as begun and not yet saved.
    static QString migrationMarkerPath(const LKLibrary &library);
    // The folder of the library this run opens: "LKLibraryFolder" when set,
    // else libraryRootPath().
    QString libraryFolder() const;
    // A folder name beside folder that nothing uses yet ("Library
    // 2.larkspan2lib", "Library 3.larkspan2lib" ...).
    static QString newLibraryFolderBeside(const QString &folder);

    LKAppDelegate(Environment &environment, AlertPresenter &alerts, LKImportRunner &importer,
                  QObject *parent = nullptr);
    ~LKAppDelegate() override;

    // The program's delegate (the first one made and still alive), or null.
    static LKAppDelegate *instance();
    // The main context and the model of the program's library, or null while
    // there is no delegate or no library (for tools and scripts that need the
    // library without being handed it).
    static LKManagedObjectContext *primaryContext();
    static std::shared_ptr<const ManagedObjectModel> primaryModel();

    // --- Collaborators ----------------------------------------------------------
    // Ends the process's event loop; by default QCoreApplication::exit.
    void setExitHandler(std::function<void(int status)> handler) { m_exit = std::move(handler); }
    // Runs on every library made, before it loads (gives it cloud mode).
    void setLibraryConfigurator(std::function<void(LKLibrary &)> configure)
    {
        m_configure = std::move(configure);
    }
    // Runs on every main window controller the delegate makes, before it is
    // shown (the import, export and sample-notes commands are installed so).
    void setMainWindowConfigurator(std::function<void(LKMainWindowController &)> configure)
    {
        m_configureMainWindow = std::move(configure);
    }
    // Asks for another library folder after a failed open; answers an
    // absolute path, or nothing when the person cancelled. By default a
    // folder dialog.
    void setLibraryFolderChooser(std::function<QString()> chooser) { m_chooseFolder = std::move(chooser); }
    // The platform hooks: a Quit action (Ctrl+Q) on the application, the
    // application state (resign active), the session manager's commit
    // request and the main window's close all lead to terminate().
    void connectToApplication(QApplication &application);
    QAction *quitAction() const { return m_quitAction; }

    Environment &environment() const { return m_environment; }
    SyncEnvironment &syncEnvironment() const;
    AlertPresenter &alerts() const { return m_alerts; }
    LKImportRunner &importRunner() const { return m_importer; }
    LKLibrary *library() const { return m_library.get(); }
    LKMainWindowController *mainWindowController() const;
    LKScheduleManager *scheduleManager() const;
    bool enableAutoSave() const { return m_enableAutoSave; }
    void setEnableAutoSave(bool enable) { m_enableAutoSave = enable; }
    bool dataInconsistencyCausedCloudSyncToBeDisabled() const { return m_dataInconsistency; }
    QStringList filesForImport() const { return m_filesForImport; }
    QWidget *loadingLibraryPanel() const;
    // The "Finishing…" panel of a quit that takes more than a second; null
    // while not shown.
    QWidget *finishingPanel() const;
    bool librarySetupCompleted() const { return m_setupCompleted; }

    // --- Start-up ---------------------------------------------------------------
    void applicationWillFinishLaunching();
    // Without a crash reporter: showMainApplicationWindow() on the first
    // pass of the event loop, once.
    void applicationDidFinishLaunching();
    void showMainApplicationWindow();
    void setupLibrary();
    void completeLibrarySetup();
    void setupWindowController();
    void updateDueNotes();
    // True when the error was dealt with and the program goes on; false
    // when the caller must end the program. A store that cannot be opened
    // gets an alert naming the cause (LibraryOpenProblem) with the choice
    // of quitting, making a new library beside it or opening another
    // library folder; the last two set the library up again there.
    bool handleLoadError(const Error &error, bool restartSetup);
    void devicesListBecameInconsistent();
    void cloudModelVersionBecameInconsistent();
    void warnUserThatCloudSyncHasBeenDisabledAndQuit();
    void showLoadingLibraryPanel();
    void hideLoadingLibraryPanel();
    void hideOpenWindows();
    void showHiddenWindows();

    // --- Storage switching and reload ----------------------------------------------
    // The reaction to a change of "LKStoreDataInCloud" (observed from set-up
    // on, always run on the main thread): when it no longer matches the
    // storage in use, switching cloud storage off uploads the whole store
    // once more and then reloads; any other change reloads at once. Changes
    // while the library is not loaded, or while a switch is under way, are
    // ignored.
    void storageDefaultDidChange();
    bool storageSwitchInProgress() const;
    void reloadLibrary();
    LKLibrary::LoadCompletion postLoadCompletionBlock();

    // --- Running and ending -------------------------------------------------------
    void autoSave();
    void applicationDidResignActive();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Files opened with the program (command line or a second launch).
    void openFiles(const QStringList &paths);
    void importFiles(const QStringList &paths);

    // The one road to the end of the program: asks
    // applicationShouldTerminate() and ends the loop now, or waits for
    // replyToApplicationShouldTerminate(). A request while an answer is
    // pending starts nothing.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool terminationPending() const { return m_terminationPending; }
    bool terminated() const { return m_terminated; }

    // --- Note templates ------------------------------------------------------------
    // Asks (unless switched off), then applies the template to the notes
    // of the main context in batches on a later pass; see LKTemplateApplier.
    void applyTemplate(LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes)
    {
        m_templateApplier.applyTemplate(noteTemplate, notes);
    }
    // The Develop menu's dump of every template to the desktop folder.
    void dumpTemplatesToDesktop() { m_templateApplier.dumpTemplatesToDesktop(); }

    // --- Menus, status item and quick capture (LKAppDelegateChrome.cpp) -------------
    // The commands that belong to no window. Each does nothing while the
    // window or object it needs does not exist yet (before set-up).
    static const QString ShowStatusMenuKey; // "LKShowStatusMenu"
    // The addresses the commands open; settings, with built-in defaults.
    static const QString IOSAppStoreAddressKey;    // "LKIOSAppStoreAddress"
    static const QString AppStoreAddressKey;       // "LKAppStoreAddress"
    static const QString WebSiteAddressKey;        // "LKWebSiteAddress"
    static const QString SupportWebSiteAddressKey; // "LKSupportWebSiteAddress"
    static const QString SupportEmailAddressKey;   // "LKSupportEmailAddress"
    static const QString HelpAddressKey;           // "LKHelpAddress"
    // The setting under the key, else its built-in default.
    QUrl addressForKey(const QString &key) const;

    void saveAction(QObject *sender = nullptr);
    void print(QObject *sender = nullptr);
    void showPreferences(QObject *sender = nullptr);
    void showCloudSettings(QObject *sender = nullptr);
    void refreshDueNotes(QObject *sender = nullptr);
    void showMainWindow(QObject *sender = nullptr);
    // The sender's QAction data (or "tag" property) is the kind of slideshow.
    void newSlideshow(QObject *sender);
    // Also the actions of the two global hot keys.
    void addQuickNote(QObject *sender = nullptr);
    void addQuickScreenGrab(QObject *sender = nullptr);
    void buyAppForIOS(QObject *sender = nullptr);
    void rateInAppStore(QObject *sender = nullptr);
    void openWebSite(QObject *sender = nullptr);
    void openSupportWebSite(QObject *sender = nullptr);
    void composeSupportEmail(QObject *sender = nullptr);
    void showHelp(QObject *sender = nullptr);
    // The help at one page: the help address with the anchor as its
    // fragment. The program has one help book, so the book names nothing
    // more; an anchor that is not one plain word opens the help's start.
    void showHelpPage(const QString &book, const QString &anchor);
    void orderFrontStandardAboutPanel(QObject *sender = nullptr);
    // Opens an address through the desktop (browser, mail program).
    bool openUrl(const QUrl &url) const;

    // Brings the status item in line with "LKShowStatusMenu"; also runs, on
    // the main thread, after every change of the user defaults from set-up on.
    void updateStatusItem();
    StatusItem *statusItem() const;
    QMenu *statusItemMenu();
    QWidget *aboutPanel() const;
    UndoManager *windowWillReturnUndoManager(QWidget *window) const;
    static QStringList availableFontFamilies();
    LKPreferencesWindowController *preferencesWindowController();
    LKSoftLandingWindowController *softLandingWindowController();
    LKAppMenus *appMenus() const;
    GlobalHotKeyRegistry &hotKeyRegistry();

    // Platform services; the platform's own unless a test sets others
    // (before set-up).
    void setStatusBar(std::unique_ptr<StatusBar> statusBar);
    void setUrlOpener(std::function<bool(const QUrl &)> opener);
    void setHotKeyRegistry(std::unique_ptr<GlobalHotKeyRegistry> registry);

signals:
    void openFilesReplied(lk::LKAppDelegate::OpenReply reply);
    // The main window was shown for the first time.
    void mainWindowShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startFirstStartImport(const QString &path);
    void startScheduleUpdateTimer();
    void stopScheduleUpdateTimer();
    void quitAfterFailedStart(const QString &message, const QString &information);
    // The steps of setupLibrary(): the alert that ends a start whose library
    // folder cannot be made (naming a file in the way when there is one),
    // the loading panel of a slow cloud load, and the load's outcome.
    void quitForUnmakeableLibraryFolder(const QString &root);
    void scheduleLoadingLibraryPanel();
    void libraryDidLoad(bool success, const Error &error);
    // The steps of completeLibrarySetup(): the first-start import of the
    // previous version's library or else the window and the due notes
    // (after a first save in cloud mode), and the autosave timer.
    void showWindowOrStartFirstStartImport();
    void startAutoSaveTimer();
    void deferred(double delay, std::function<void()> fn, FireMode mode);
    // Cancels the daily update in flight and waits for it to stop, at most
    // limitSeconds (negative: as long as it takes); true once it stopped.
    bool stopDueStatusUpdate(double limitSeconds = -1);
    // Runs the event loop until done() holds or limitSeconds (negative: no
    // limit) have passed; watch(check) makes whatever may end the wait call
    // check, and answers how to stop that. True once done() holds.
    bool runEventsUntil(const std::function<bool()> &done, double limitSeconds,
                        const std::function<std::function<void()>(const std::function<void()> &)> &watch);
    // Stops the long work going on (LongWork) and waits for its end, at
    // most limitSeconds; true once none goes on.
    bool stopLongWork(double limitSeconds = -1);
    // Whether applicationShouldTerminate() answers "now".
    bool terminatesAtOnce() const;
    // terminate() from the finishing panel's timer on.
    void continueTermination();
    bool offerLibraryOpenChoices(const Error &error);
    void showFinishingPanel();
    void closeFinishingPanel();
    void synchronizeDefaults();
    // The library's edits are saved LibrarySaveDelay after the last one.
    void observeLibraryEdits();
    void saveLibraryEdits();
    // The chrome's parts of set-up: the status item and its observation,
    // the preferences (hot keys) and the first-run window.
    void completeChromeSetup();
    // The application's menus in a new main window.
    void chromeDidMakeMainWindow();
    // Set-up's observers for the rest of the run: screen grabs suspend
    // autosave; the cloud reset sentinel and refused loads alert.
    void observeScreenGrabs();
    void observeCloudProblems();

    Environment &m_environment;
    AlertPresenter &m_alerts;
    LKImportRunner &m_importer;
    std::function<void(int)> m_exit;
    std::function<void(LKLibrary &)> m_configure;
    std::function<void(LKMainWindowController &)> m_configureMainWindow;
    std::function<QString()> m_chooseFolder;

    std::unique_ptr<LKLibrary> m_library;
    LKTemplateApplier m_templateApplier{m_environment, m_alerts, [this] { return m_library.get(); }};
    QPointer<LKMainWindowController> m_mainWindowController;
    std::unique_ptr<LKProgressPanelController> m_loadingPanel;
    std::unique_ptr<LKProgressPanelController> m_finishingPanel;
    QList<QPointer<QWidget>> m_windowsToRestore;
    bool m_holdingWindows = false;
    QStringList m_filesForImport;
    bool m_filesPending = false;
    Scheduler::TaskId m_scheduleUpdateTimer = 0;
    Scheduler::TaskId m_autoSaveTimer = 0;
    QList<ObserverToken> m_observers;
    QAction *m_quitAction = nullptr;
    QMetaObject::Connection m_waitForWork;
    std::unique_ptr<QAbstractNativeEventFilter> m_closeFilter;
    std::unique_ptr<QObject> m_quitKeyFilter;

    bool m_enableAutoSave = true;
    bool m_dataInconsistency = false;
    bool m_launched = false;
    bool m_setupCompleted = false;
    bool m_setupCompletionScheduled = false;
    bool m_firstStartImportRunning = false;
    bool m_terminationPending = false;
    bool m_terminated = false;
    bool m_mainWindowShownOnce = false;
    int m_exitStatus = 0;

    struct Chrome;
    mutable std::unique_ptr<Chrome> m_chrome;
    Chrome &chrome() const;

    friend class LKStorageSwitch;
    // Last: gone before what it uses.
    std::unique_ptr<LKStorageSwitch> m_storageSwitch;
};

} // namespace lk

Q_DECLARE_METATYPE(lk::LKAppDelegate::OpenReply)
