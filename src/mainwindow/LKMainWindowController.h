#pragma once

// The controller of the one main window: hands the library to the window's
// top-level view controllers and switches the window among its three modes
// (browse, slideshow, stores).
//
//     auto *controller = new LKMainWindowController(library);
//     controller->showWindow();
//     controller->setMode(LKMainWindowController::BrowseMode);
//
// Modes and their view controllers: browse shows the source list of cases
// beside the detail pane (in a split view whose left pane keeps its width
// when the window resizes), slideshow the slideshow screen, stores the
// card-set store browser. Only the shown mode's controllers are in the
// window's controller list, and so in its responder chain.
//
// A switch runs its hooks in a fixed order: every old controller's
// viewWillDisappear, every new one's viewWillAppear, the view replaced, then
// each old controller removed and told viewDidDisappear, then each new one
// added and told viewDidAppear. It then clears the library's undo stack (Undo
// never reaches across modes) and posts DidSwitchModeNotification with the
// window as object. Setting the current mode does nothing at all.
//
// Actions it answers in the window's responder chain: "switchMode:" (the
// mode buttons, a QButtonGroup with ids 0 to 2), "switchModeToTagOfMenuItem:"
// (menu items whose data is a mode; their validation checks the item of the
// current mode), "import:", "export:", "print:" (enabled once their sheet
// is set), "newSlideshow:" (the item's data is the kind of slideshow),
// "updateDueStatusOfAllNotes:", "toggleFullScreen:" (its item reads "Enter
// Full Screen" or "Exit Full Screen"), "undo:" and "redo:" (the library's
// undo manager). The window's own menu bar has a View menu with the three
// modes and full screen; the application adds its menus beside it
// (mainWindow()->menuBar()).
//
// Window state: the window's frame, whether it is maximized and the source
// list's width are user defaults (FrameKey, MaximizedKey,
// SourceListWidthKey). They are read when the window is made, the frame
// fitted to the screens present (LKMainWindowGeometry::restoredFrame), and
// written half a second after the last move, resize or divider drag and
// when the window closes. The window is never smaller than MinimumSize.
//
// The program hands in every screen (Parts and the setters); a window built
// without one (its own tests) shows an empty view in its place.
//
// Errors: a mode other than 0, 1 or 2 throws LKException ("Invalid mode").
// A null library throws LKException: the window needs the loaded library.
//
// Ownership: the controller owns its window and every view controller it
// was given or made. The library is not owned and must outlive it.
//
// Threads: main thread only.

#include "mainwindow/LKMainWindow.h"
#include "mainwindow/LKSlideshowScreen.h"
#include "ui/kit/ZQWindowController.h"

#include <QList>
#include <QPointer>
#include <QSize>

#include <functional>

class QAction;
class QButtonGroup;
class QMenu;
class QSplitter;

namespace lk {

class AlertPresenter;
class LKCase;
class LKCasesViewController;
class LKDetailViewController;
class LKLibrary;
class LKManualCase;
class LKNote;
class LKViewController;
class ZQViewController;

class LKMainWindowController : public ZQWindowController,
                               public LKMainWindowDelegate,
                               public LKSlideshowScreenHost
{
    Q_OBJECT

public:
    enum Mode : unsigned
    {
        BrowseMode = 0,
        SlideshowMode = 1,
        StoresMode = 2
    };

    // Object: the window.
    static const QString DidSwitchModeNotification; // "LKMainWindowDidSwitchModeNotification"

    static const QString FrameKey;           // "LKMainWindowFrame": [x, y, width, height]
    static const QString MaximizedKey;       // "LKMainWindowMaximized"
    static const QString SourceListWidthKey; // "LKSourceListWidth"
    // Room for the source list beside a usable detail pane.
    static constexpr QSize MinimumSize{640, 420};

    // The screens of the window; a null member gets an empty view. All
    // are taken over (QObject parent).
    struct Parts
    {
        LKCasesViewController *casesViewController = nullptr;
        LKViewController *notesCollectionViewController = nullptr;
        LKViewController *touchDevicesViewController = nullptr;
        LKViewController *slideshowViewController = nullptr;
        LKViewController *storesViewController = nullptr;
    };

    // What an import, export or print sheet is handed: the library, the
    // window it attaches to, and the selection it starts from.
    struct SheetRequest
    {
        LKLibrary *library = nullptr;
        QWidget *hostWindow = nullptr;
        // Import only: the one selected case when it is a manual case.
        LKManualCase *importCase = nullptr;
        QList<LKCase *> selectedCases;
        QList<LKNote *> selectedNotes;
    };
    using SheetHandler = std::function<void(const SheetRequest &)>;

    explicit LKMainWindowController(LKLibrary *library, QObject *parent = nullptr);
    LKMainWindowController(LKLibrary *library, const Parts &parts, QObject *parent = nullptr);
    ~LKMainWindowController() override;

    LKLibrary *library() const { return m_library; }
    LKMainWindow *mainWindow();

    // Shows the window, un-minimized, and brings it to the front.
    void showWindow();
    // Writes the window's state to the user defaults now.
    void saveWindowState();

    unsigned mode() const { return m_mode; }
    void setMode(unsigned mode);
    bool isSwitchingModes() const { return m_switchingModes; }
    // The mode's controllers in their order; throws for an invalid mode.
    QList<LKViewController *> viewControllersForMode(unsigned mode) const;

    LKCasesViewController *casesViewController() const { return m_casesViewController; }
    LKDetailViewController *detailViewController() const { return m_detailViewController; }
    // The slideshow screen; loading its view early makes the first switch
    // to the slideshow mode quick. Never null (an empty screen in a window
    // built without one).
    LKViewController *slideshowViewController() const { return m_slideshowViewController; }
    LKViewController *storesViewController() const { return m_storesViewController; }
    // Replace a screen while its mode is not shown (LKException otherwise);
    // the new one gets the library, the old one is deleted when it was ours.
    void setSlideshowViewController(LKViewController *controller);
    // LKSlideshowScreenHost: the browser, with the note open in the editor.
    void editNoteFromSlideshow(LKNote *note) override;
    void setStoresViewController(LKViewController *controller);

    QSplitter *splitView() const { return m_splitView; }
    QButtonGroup *modeButtons() const { return m_modeButtons; }
    QMenu *viewMenu() const { return m_viewMenu; }
    // The View menu's items, by mode.
    QList<QAction *> modeMenuItems() const { return m_modeItems; }
    QAction *fullScreenMenuItem() const { return m_fullScreenItem; }

    // Actions (also reachable by selector through the responder chain).
    void switchMode(QObject *sender);
    void switchModeToTagOfMenuItem(QObject *sender);
    void importNotes(QObject *sender);
    void exportNotes(QObject *sender);
    void printNotes(QObject *sender);
    // The kind is the sender's QAction data, or its "tag" property.
    void newSlideshow(QObject *sender);
    void updateDueStatusOfAllNotes(QObject *sender);
    void toggleFullScreen(QObject *sender);
    // Whether the command has a sheet to show.
    bool canImport() const { return bool(m_importSheet); }
    bool canExport() const { return bool(m_exportSheet); }
    bool canPrint() const { return bool(m_printSheet); }
    // Checks the menu item when its tag is the current mode; always valid.
    bool validateModeItem(QAction *item) const;

    // The sheets; a command whose sheet was never set stays disabled (and,
    // asked anyway, only logs that the window was built without it).
    void setImportSheetHandler(SheetHandler handler) { m_importSheet = std::move(handler); }
    void setExportSheetHandler(SheetHandler handler) { m_exportSheet = std::move(handler); }
    void setPrintSheetHandler(SheetHandler handler) { m_printSheet = std::move(handler); }
    // Where alerts go; the application's when unset.
    void setAlertPresenter(AlertPresenter *presenter);

    // The case an import goes into: the one selected case, when exactly one
    // is selected and it is a manual case; otherwise none (the importers
    // then choose).
    static LKManualCase *importCaseForSelection(const QList<LKCase *> &selectedCases);

    // The window's questions.
    unsigned windowWillUseFullScreenPresentationOptions(QWidget *window, unsigned proposed) override;
    QRectF windowWillPositionSheet(QWidget *window, QWidget *sheet, const QRectF &proposed) override;
    UndoManager *windowWillReturnUndoManager(QWidget *window) override;

protected:
    QWidget *loadWindow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restoreWindowState();
    void scheduleWindowStateSave();
    bool validateFullScreenItem(QAction *item) const;
    void windowDidLoad();
    void setupViewControllers(const Parts &parts);
    void buildToolbarButtons();
    void buildMenus();
    void registerActions();
    void showViewForMode(unsigned mode);
    QWidget *viewForMode(unsigned mode) const;
    SheetRequest sheetRequest() const;
    QList<LKCase *> selectedCases() const;
    QList<LKNote *> selectedNotes() const;
    void runSheet(const SheetHandler &handler, const SheetRequest &request, const QString &what);
    void replaceScreen(QPointer<LKViewController> &slot, LKViewController *controller, unsigned mode);
    AlertPresenter *alertPresenter() const;

    LKLibrary *m_library = nullptr;
    LKMainWindow *m_mainWindow = nullptr;
    QSplitter *m_splitView = nullptr;
    LKCasesViewController *m_casesViewController = nullptr;
    LKDetailViewController *m_detailViewController = nullptr;
    QPointer<LKViewController> m_slideshowViewController;
    QPointer<LKViewController> m_storesViewController;
    QWidget *m_toolbarButtonsView = nullptr;
    QButtonGroup *m_modeButtons = nullptr;
    QMenu *m_viewMenu = nullptr;
    QList<QAction *> m_modeItems;
    QAction *m_fullScreenItem = nullptr;
    bool m_restoringWindowState = false;
    bool m_maximizeOnFirstShow = false;
    unsigned m_mode = BrowseMode;
    bool m_switchingModes = false;
    SheetHandler m_importSheet;
    SheetHandler m_exportSheet;
    SheetHandler m_printSheet;
    AlertPresenter *m_alertPresenter = nullptr;
};

} // namespace lk
