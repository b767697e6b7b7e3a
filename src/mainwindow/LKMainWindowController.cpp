/*
 * Runs the main window: it fills the toolbar with mode buttons, builds the View menu, shows one
 * screen per mode in a stacked layout and answers the window's delegate questions. The constructor
 * loads the window first and then creates the view controllers, because their views go into the
 * stack the window holds. After that, buttons, menu items and commands change modes through
 * setMode, which keeps the buttons, the menu marks and the list of view controllers in step.
 * Frame, maximized state and source list width are read from the user defaults at the start and
 * written back after a short delay, or at once on close and quit. Import, export and print go to
 * handlers that receive the library, the window and what is selected.
 */
#include "mainwindow/LKMainWindowController.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKMainWindowGeometry.h"
#include "mainwindow/LKNotesBrowsing.h"
#include "mainwindow/LKSlideshowScreen.h"
#include "model/entities/LKManualCase.h"
#include "study/scheduling/LKScheduleManager.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKSplitView.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/WindowNotifications.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStackedLayout>
#include <QToolButton>

namespace lk {

const QString LKMainWindowController::DidSwitchModeNotification{WindowNotifications::MainWindowDidSwitchMode};
// restoreWindowState reads these keys and saveWindowState writes them, so renaming one loses the
// value people have stored.
const QString LKMainWindowController::FrameKey = QStringLiteral("LKMainWindowFrame");
const QString LKMainWindowController::MaximizedKey = QStringLiteral("LKMainWindowMaximized");
const QString LKMainWindowController::SourceListWidthKey = QStringLiteral("LKSourceListWidth");

namespace {

const QString SwitchModeSelector = QStringLiteral("switchMode:");
const QString SwitchModeToTagSelector = QStringLiteral("switchModeToTagOfMenuItem:");
const QString ToggleFullScreenSelector = QStringLiteral("toggleFullScreen:");
// Names the delayed save in the scheduler, so that it can be cancelled without touching other
// requests of this object.
const QString SaveWindowStateKey = QStringLiteral("saveWindowState");
// Long enough that a drag writes once, short enough that a quit right
// after it still finds the new frame written.
constexpr double SaveWindowStateDelay = 0.5;
// The narrowest source list a restored width may give.
constexpr int MinimumSourceListWidth = 120;

// The width the source list starts with; it keeps it when the window resizes.
constexpr int SourceListWidth = 220;

// Null when there is no application object; buildMenus then connects its items directly to this
// controller.
ActionRouter *router()
{
    LKApplication *application = LKApplication::instance();
    return application ? &application->actionRouter() : nullptr;
}

// Marked noreturn so that the switches over modes can end in it without returning a value.
[[noreturn]] void invalidMode()
{
    throw LKException(QStringLiteral("Invalid mode"));
}

// The cast is unchecked. It holds because windowDidLoad gives the mode area a QStackedLayout
// before any screen is shown.
QStackedLayout *modeStack(LKMainWindow *window)
{
    return static_cast<QStackedLayout *>(window->modeArea()->layout());
}

} // namespace

LKMainWindowController::LKMainWindowController(LKLibrary *library, QObject *parent)
    : LKMainWindowController(library, Parts{}, parent)
{
}

LKMainWindowController::LKMainWindowController(LKLibrary *library, const Parts &parts, QObject *parent)
    : ZQWindowController(parent), m_library(library)
{
    // Tested before window() is called, since loadWindow takes the environment from the library.
    if (!library)
        throw LKException(QStringLiteral("The main window needs a library"));
    // The window first, so that everything below can be put into it.
    window();
    setupViewControllers(parts);
}

LKMainWindowController::~LKMainWindowController()
{
    // Drops a window state save that is still waiting.
    m_library->environment().scheduler().cancelPreviousRequests(this);
    // The screen is a child object, deleted only after this body has run, so it has to lose its
    // pointer to the host first.
    if (auto *screen = dynamic_cast<LKSlideshowScreen *>(m_slideshowViewController.data()))
        screen->setSlideshowHost(nullptr);
    // The window goes with the base; it must stop asking us first.
    if (m_mainWindow)
        m_mainWindow->setDelegate(nullptr);
}

LKMainWindow *LKMainWindowController::mainWindow()
{
    // m_mainWindow is set only in loadWindow, so the window is asked for before the member is
    // returned.
    window();
    return m_mainWindow;
}

QWidget *LKMainWindowController::loadWindow()
{
    // The member is set before windowDidLoad runs, because that method and the builders it calls
    // work on m_mainWindow.
    m_mainWindow = new LKMainWindow(m_library->environment());
    windowDidLoad();
    return m_mainWindow;
}

void LKMainWindowController::windowDidLoad()
{
    m_mainWindow->setDelegate(this);
    m_mainWindow->setMinimumSize(MinimumSize);
    if (!m_mainWindow->isToolbarVisible())
        m_mainWindow->toggleToolbarShown();
    m_mainWindow->contentView()->setColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
    // Passing the mode area as parent also installs the stack as its layout, which is where
    // modeStack looks for it.
    auto *stack = new QStackedLayout(m_mainWindow->modeArea());
    stack->setContentsMargins(0, 0, 0, 0);
    m_mainWindow->updateLayout();
    buildToolbarButtons();
    buildMenus();
    registerActions();
}

void LKMainWindowController::buildToolbarButtons()
{
    m_toolbarButtonsView = new QWidget;
    m_toolbarButtonsView->setObjectName(QStringLiteral("toolbarButtonsView"));
    auto *row = new QHBoxLayout(m_toolbarButtonsView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_modeButtons = new QButtonGroup(this);
    m_modeButtons->setExclusive(true);
    // A title's position becomes the button's id, and switchMode passes that id to setMode as the
    // mode. The order must therefore match the mode constants, here and in buildMenus.
    const QStringList titles = {tr("Browse"), tr("Study"), tr("Store")};
    for (int mode = 0; mode < titles.size(); ++mode) {
        auto *button = new QToolButton(m_toolbarButtonsView);
        button->setText(titles[mode]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setMinimumWidth(76);
        button->setObjectName(QStringLiteral("modeButton%1").arg(mode));
        m_modeButtons->addButton(button, mode);
        row->addWidget(button);
    }
    m_modeButtons->button(BrowseMode)->setChecked(true);
    m_toolbarButtonsView->adjustSize();
    // idClicked comes from clicks and not from setChecked, so setMode can check a button without
    // starting another switch.
    connect(m_modeButtons, &QButtonGroup::idClicked, this, [this] { switchMode(m_modeButtons); });

    // Flexible space, the buttons, flexible space: the buttons centred.
    LKToolbar *band = m_mainWindow->toolbarView();
    band->setBarItemPadding(0);
    band->setVerticalOffset(0);
    band->setBarItems({LKToolbarItem::withViewAndTitle(nullptr, {}),
                       LKToolbarItem::withViewAndTitle(m_toolbarButtonsView, {}),
                       LKToolbarItem::withViewAndTitle(nullptr, {})});
}

void LKMainWindowController::buildMenus()
{
    m_viewMenu = m_mainWindow->menuBar()->addMenu(tr("&View"));
    m_viewMenu->setObjectName(QStringLiteral("viewMenu"));
    const QStringList titles = {tr("&Browse"), tr("&Study"), tr("S&tore")};
    ActionRouter *actions = router();
    for (int mode = 0; mode < titles.size(); ++mode) {
        auto *item = m_viewMenu->addAction(titles[mode]);
        // The mode travels as the item's data: switchModeToTagOfMenuItem reads it to switch and
        // validateModeItem reads it to set the mark.
        item->setData(mode);
        item->setCheckable(true);
        // The key codes of the digits follow one another, so mode 0 gets Ctrl+1, mode 1 Ctrl+2 and
        // mode 2 Ctrl+3.
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + mode)));
        ActionRouter::setSelector(item, SwitchModeToTagSelector);
        // With a router the item is sent by its selector; without one it calls this controller
        // directly, so the menu works either way.
        if (actions)
            actions->attach(item);
        else
            connect(item, &QAction::triggered, this, [this, item] { switchModeToTagOfMenuItem(item); });
        m_modeItems.append(item);
    }
    m_viewMenu->addSeparator();
    m_fullScreenItem = m_viewMenu->addAction(tr("Enter &Full Screen"));
    m_fullScreenItem->setObjectName(ToggleFullScreenSelector);
    // F11 everywhere; the platform's own full-screen keys besides (some
    // platforms have none, some another).
    QList<QKeySequence> fullScreenKeys = {QKeySequence(Qt::Key_F11)};
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::FullScreen)) {
        // A platform may list F11 among its own keys; the test keeps it from being entered twice.
        if (!fullScreenKeys.contains(key))
            fullScreenKeys.append(key);
    }
    m_fullScreenItem->setShortcuts(fullScreenKeys);
    ActionRouter::setSelector(m_fullScreenItem, ToggleFullScreenSelector);
    if (actions)
        actions->attach(m_fullScreenItem);
    else
        connect(m_fullScreenItem, &QAction::triggered, this, [this] { toggleFullScreen(m_fullScreenItem); });
    if (actions)
        actions->attachMenu(m_viewMenu);
    // Sets marks and text once now, so that they are right before anything asks for validation.
    for (QAction *item : std::as_const(m_modeItems))
        validateModeItem(item);
    validateFullScreenItem(m_fullScreenItem);
}

// Each entry ties a selector to a handler and, where needed, a validator. The validator's result
// says whether the item is enabled, and some validators also rewrite the item's text or check
// mark.
void LKMainWindowController::registerActions()
{
    addAction(SwitchModeSelector, [this](QObject *sender) { switchMode(sender); });
    addAction(
        SwitchModeToTagSelector, [this](QObject *sender) { switchModeToTagOfMenuItem(sender); },
        [this](QAction *item) { return validateModeItem(item); });
    // A sheet that was never set leaves its item disabled.
    addAction(
        QStringLiteral("import:"), [this](QObject *sender) { importNotes(sender); },
        [this](QAction *) { return canImport(); });
    addAction(
        QStringLiteral("export:"), [this](QObject *sender) { exportNotes(sender); },
        [this](QAction *) { return canExport(); });
    addAction(
        QStringLiteral("print:"), [this](QObject *sender) { printNotes(sender); },
        [this](QAction *) { return canPrint(); });
    addAction(QStringLiteral("newSlideshow:"), [this](QObject *sender) { newSlideshow(sender); });
    addAction(
        QStringLiteral("updateDueStatusOfAllNotes:"),
        [this](QObject *sender) { updateDueStatusOfAllNotes(sender); },
        [this](QAction *) { return m_library->isLoaded(); });
    addAction(
        ToggleFullScreenSelector, [this](QObject *sender) { toggleFullScreen(sender); },
        [this](QAction *item) { return validateFullScreenItem(item); });
    addAction(
        QStringLiteral("undo:"),
        [this](QObject *) {
            // The undo manager is fetched at each call, not kept; with no manager or nothing to
            // undo the command does nothing.
            if (UndoManager *undo = windowWillReturnUndoManager(m_mainWindow); undo && undo->canUndo())
                undo->undo();
        },
        [this](QAction *item) {
            UndoManager *undo = windowWillReturnUndoManager(m_mainWindow);
            // An action named "Delete" makes the item read "Undo Delete". Without a name, or with
            // nothing to undo, it reads plain "Undo".
            const QString name = undo && undo->canUndo() ? undo->undoActionName() : QString();
            item->setText(name.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(name));
            return undo && undo->canUndo();
        });
    addAction(
        QStringLiteral("redo:"),
        [this](QObject *) {
            if (UndoManager *undo = windowWillReturnUndoManager(m_mainWindow); undo && undo->canRedo())
                undo->redo();
        },
        [this](QAction *item) {
            UndoManager *undo = windowWillReturnUndoManager(m_mainWindow);
            const QString name = undo && undo->canRedo() ? undo->redoActionName() : QString();
            item->setText(name.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(name));
            return undo && undo->canRedo();
        });
}

// Controllers passed in parts are used, and those left null are created here. The cases, slideshow
// and stores controllers become children of this object, which then deletes them with itself; the
// notes and devices controllers are handed to the detail controller.
void LKMainWindowController::setupViewControllers(const Parts &parts)
{
    m_casesViewController = parts.casesViewController ? parts.casesViewController : new LKCasesViewController;
    m_casesViewController->setParent(this);
    m_detailViewController = new LKDetailViewController(
        m_library->environment(),
        LKDetailViewController::Parts{parts.notesCollectionViewController, parts.touchDevicesViewController},
        this);
    m_detailViewController->setObjectName(QStringLiteral("detailViewController"));
    // A window built without a screen (its own tests) shows an empty one.
    m_slideshowViewController =
        parts.slideshowViewController ? parts.slideshowViewController : new LKViewController;
    m_slideshowViewController->setParent(this);
    if (auto *screen = dynamic_cast<LKSlideshowScreen *>(m_slideshowViewController.data()))
        screen->setSlideshowHost(this);
    m_storesViewController = parts.storesViewController ? parts.storesViewController : new LKViewController;
    m_storesViewController->setParent(this);

    m_casesViewController->setDetailViewController(m_detailViewController);
    // The cast asks whether the controller also implements the browsing interface. One that does
    // not, or a null one, is simply not linked to the source list; the same goes for devices
    // below.
    if (auto *browser =
            dynamic_cast<LKNotesBrowsing *>(m_detailViewController->notesCollectionViewController()))
        m_casesViewController->setNotesBrowser(browser);
    if (auto *devices =
            dynamic_cast<LKDeviceBrowsing *>(m_detailViewController->touchDevicesViewController()))
        m_casesViewController->setDeviceBrowser(devices);
    m_casesViewController->setLibrary(m_library);
    m_detailViewController->setLibrary(m_library);
    m_slideshowViewController->setLibrary(m_library);
    m_storesViewController->setLibrary(m_library);

    // Only the shown mode's controllers are kept in the list, so the slideshow and stores
    // controllers are not added until setMode switches to them.
    addViewController(m_casesViewController);
    addViewController(m_detailViewController);

    // Created without a parent; adding it to the stack in showViewForMode gives it one.
    auto *split = new LKSplitView(Qt::Horizontal);
    split->setObjectName(QStringLiteral("splitView"));
    split->setChildrenCollapsible(false);
    split->addWidget(m_casesViewController->view());
    split->addWidget(m_detailViewController->view());
    // The source list keeps its width; the detail pane takes every change.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // In a window 960 wide this asks for 220 and 740. qMax keeps the second size positive if the
    // window is narrower than the source list.
    split->setSizes({SourceListWidth, qMax(1, m_mainWindow->width() - SourceListWidth)});
    m_splitView = split;
    connect(split, &QSplitter::splitterMoved, this, [this] { scheduleWindowStateSave(); });

    // Set directly and not through setMode, which would return at once if m_mode already had this
    // value and otherwise expects an outgoing screen.
    m_mode = BrowseMode;
    m_modeButtons->button(BrowseMode)->setChecked(true);
    showViewForMode(BrowseMode);
    // Comes after the splitter is made, since a saved width is applied to it.
    restoreWindowState();
    // A quit that does not close the window still keeps its last state.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { saveWindowState(); });
}

// Clears only the minimized flag, so a window that was also maximized comes back maximized.
void LKMainWindowController::showWindow()
{
    QWidget *w = window();
    // A second launch or the Window menu brings a minimized window back too.
    if (w->windowState() & Qt::WindowMinimized)
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}

void LKMainWindowController::restoreWindowState()
{
    UserDefaults &defaults = m_library->environment().userDefaults();
    // While this is set scheduleWindowStateSave does nothing, so a change reported during the
    // restore does not ask for a save of a half-restored window.
    m_restoringWindowState = true;
    const QVariantList frame = defaults.arrayForKey(FrameKey);
    // The list holds x, y, width and height, in the order saveWindowState writes them; a list of
    // another length is ignored.
    if (frame.size() == 4) {
        const QRect saved(int(UserDefaults::toInteger(frame[0])), int(UserDefaults::toInteger(frame[1])),
                          int(UserDefaults::toInteger(frame[2])), int(UserDefaults::toInteger(frame[3])));
        QList<QRect> screens;
        // The primary screen goes first in the list, and the loop below skips it so that it is not
        // entered twice.
        if (QScreen *primary = QGuiApplication::primaryScreen())
            screens.append(primary->availableGeometry());
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen != QGuiApplication::primaryScreen())
                screens.append(screen->availableGeometry());
        }
        const QRect placed = LKMainWindowGeometry::restoredFrame(saved, screens, MinimumSize);
        // An invalid result leaves the window with the size and place it already had.
        if (placed.isValid()) {
            m_mainWindow->resize(placed.size());
            m_mainWindow->move(placed.topLeft());
            // Placed: whoever shows the window leaves it where it was.
            m_mainWindow->setProperty("lkPlaced", true);
        }
    }
    // Applied after the frame, so that leaving the maximized state returns to the frame placed
    // above.
    if (defaults.boolForKey(MaximizedKey))
        m_mainWindow->setWindowState(m_mainWindow->windowState() | Qt::WindowMaximized);
    const qint64 width = defaults.integerForKey(SourceListWidthKey);
    // Zero or less counts as no saved width, and the sizes from setupViewControllers stay.
    if (width > 0) {
        // The source list may take at most half the window. At 960 wide a saved 700 becomes 480
        // and a saved 50 becomes 120. In a window under 240 wide half would fall below the
        // minimum, so qMax raises the upper bound to it, as qBound needs a range that is not
        // reversed.
        const qint64 widest = qMax(MinimumSourceListWidth, m_mainWindow->width() / 2);
        const int first = int(qBound(qint64(MinimumSourceListWidth), width, widest));
        m_splitView->setSizes({first, qMax(1, m_mainWindow->width() - first)});
    }
    m_restoringWindowState = false;
}

void LKMainWindowController::scheduleWindowStateSave()
{
    if (m_restoringWindowState || !m_mainWindow)
        return;
    Scheduler &scheduler = m_library->environment().scheduler();
    // Each call replaces the waiting save and starts the delay again: changes at 0.0, 0.2 and 0.4
    // seconds lead to one save at about 0.9.
    scheduler.cancelPreviousRequests(this, SaveWindowStateKey);
    QPointer<LKMainWindowController> self(this);
    scheduler.schedule(
        SaveWindowStateDelay,
        [self] {
            if (self)
                self->saveWindowState();
        },
        FireMode::Common, this, SaveWindowStateKey);
}

void LKMainWindowController::saveWindowState()
{
    if (!m_mainWindow)
        return;
    // A direct call, on close or quit, makes the waiting save superfluous.
    m_library->environment().scheduler().cancelPreviousRequests(this, SaveWindowStateKey);
    UserDefaults &defaults = m_library->environment().userDefaults();
    const Qt::WindowStates state = m_mainWindow->windowState();
    // Maximized or full screen: the frame it goes back to is the one kept.
    const bool enlarged = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const QRect normal = enlarged ? m_mainWindow->normalGeometry() : m_mainWindow->geometry();
    const QPoint position = enlarged ? normal.topLeft() : m_mainWindow->pos();
    if (normal.isValid()) {
        const QVariantList frame = {position.x(), position.y(), normal.width(), normal.height()};
        // Compared first, so that the defaults are written only when the frame has changed; the
        // two values below are treated alike.
        if (defaults.arrayForKey(FrameKey) != frame)
            defaults.setObject(frame, FrameKey);
    }
    // Full screen itself is not stored. A window in full screen is recorded as maximized only if
    // it carries that flag as well.
    const bool maximized = state & Qt::WindowMaximized;
    if (defaults.boolForKey(MaximizedKey) != maximized)
        defaults.setBool(maximized, MaximizedKey);
    // value(0) yields 0 without a splitter pane, and a width of 0 is never written.
    const int width = m_splitView ? m_splitView->sizes().value(0) : 0;
    // The width counts only while the splitter is on screen. In the other modes it is hidden, and
    // the last stored width stays.
    if (width > 0 && m_splitView->isVisible() && defaults.integerForKey(SourceListWidthKey) != width)
        defaults.setInteger(width, SourceListWidthKey);
}

// Only watches: the event goes on to the base class in every case.
bool LKMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWindow) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            scheduleWindowStateSave();
            break;
        case QEvent::Close:
            // Saved at once, since the program may end before the delayed save would run.
            saveWindowState();
            break;
        default:
            break;
        }
    }
    return ZQWindowController::eventFilter(watched, event);
}

// Changes only the text; the result is true because the item is available in both states.
bool LKMainWindowController::validateFullScreenItem(QAction *item) const
{
    if (item && m_mainWindow)
        item->setText(m_mainWindow->isFullScreen() ? tr("Exit &Full Screen") : tr("Enter &Full Screen"));
    return true;
}

void LKMainWindowController::toggleFullScreen(QObject *)
{
    // Flips the one flag and leaves the others, so a window maximized before full screen is
    // maximized again afterwards.
    m_mainWindow->setWindowState(m_mainWindow->windowState() ^ Qt::WindowFullScreen);
    validateFullScreenItem(m_fullScreenItem);
}

// Names the controllers that take part when a mode comes or goes. Browse has two, for the two
// panes of the splitter. An unknown mode throws, and setMode relies on that to refuse it.
QList<LKViewController *> LKMainWindowController::viewControllersForMode(unsigned mode) const
{
    switch (mode) {
    case BrowseMode:
        return {m_casesViewController, m_detailViewController};
    case SlideshowMode:
        return {m_slideshowViewController.data()};
    case StoresMode:
        return {m_storesViewController.data()};
    default:
        invalidMode();
    }
}

QWidget *LKMainWindowController::viewForMode(unsigned mode) const
{
    switch (mode) {
    case BrowseMode:
        return m_splitView;
    case SlideshowMode:
        return m_slideshowViewController->view();
    case StoresMode:
        return m_storesViewController->view();
    default:
        invalidMode();
    }
}

void LKMainWindowController::showViewForMode(unsigned mode)
{
    QWidget *view = viewForMode(mode);
    QStackedLayout *stack = modeStack(m_mainWindow);
    // A screen's view enters the stack the first time its mode is shown; later switches only make
    // it current again.
    if (stack->indexOf(view) < 0)
        stack->addWidget(view);
    // Gives the view its full size before it becomes current.
    view->setGeometry(m_mainWindow->modeArea()->rect());
    stack->setCurrentWidget(view);
    // The screen receives the Browse selection anew at each entry into this mode, before
    // newSlideshow starts anything on it.
    if (mode == SlideshowMode) {
        if (auto *screen = dynamic_cast<LKSlideshowScreen *>(m_slideshowViewController.data())) {
            screen->setSelectedCases(selectedCases());
            screen->setSelectedNotes(selectedNotes());
        }
    }
}

// Switches the screen in a fixed order: the "will" calls to outgoing and incoming controllers, the
// new mode and its view, then the "did" calls along with the change of the controller list. Asking
// for the shown mode does nothing, so no controller gets a call and the undo history stays.
void LKMainWindowController::setMode(unsigned mode)
{
    if (mode == m_mode)
        return;
    // Refused before anything changes.
    const QList<LKViewController *> incoming = viewControllersForMode(mode);
    const QList<LKViewController *> outgoing = viewControllersForMode(m_mode);

    m_switchingModes = true;
    // Clears the flag on every way out, also when a controller's callback throws. Left set, it
    // would make switchMode and switchModeToTagOfMenuItem ignore all later requests.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_switchingModes};

    // Needed when the switch came from a menu or a command, which leaves the buttons on the old
    // mode.
    m_modeButtons->button(int(mode))->setChecked(true);
    for (LKViewController *controller : outgoing)
        controller->viewWillDisappear();
    for (LKViewController *controller : incoming)
        controller->viewWillAppear();
    // During the "will" calls above the old mode still counts as the shown one; from here on
    // replaceScreen and validateModeItem go by the new one.
    m_mode = mode;
    showViewForMode(mode);
    for (LKViewController *controller : outgoing) {
        removeViewController(controller);
        controller->viewDidDisappear();
    }
    for (LKViewController *controller : incoming) {
        addViewController(controller);
        controller->viewDidAppear();
    }
    // The history is dropped so that Undo cannot take back a change made in a screen that is no
    // longer shown.
    if (UndoManager *undo = windowWillReturnUndoManager(m_mainWindow))
        undo->removeAllActions();
    // A mode button pressed while the switch ran was ignored: show the mode
    // again.
    m_modeButtons->button(int(m_mode))->setChecked(true);
    for (QAction *item : std::as_const(m_modeItems))
        validateModeItem(item);
    // Cleared before the guard would do it, so that an observer of the notification can itself
    // switch modes through a button or menu item.
    m_switchingModes = false;
    m_library->environment().notificationCenter().post(DidSwitchModeNotification, m_mainWindow);
}

// Goes by the checked button and not by the sender. checkedId is -1 when no button is checked, and
// then nothing happens.
void LKMainWindowController::switchMode(QObject *)
{
    if (m_switchingModes)
        return;
    const int checked = m_modeButtons->checkedId();
    if (checked >= 0)
        setMode(unsigned(checked));
}

void LKMainWindowController::switchModeToTagOfMenuItem(QObject *sender)
{
    if (m_switchingModes)
        return;
    // A sender that is no menu item is ignored, but an item whose data is missing, not a number or
    // negative throws. A number of zero or more that is no mode passes here and is refused in
    // setMode.
    auto *item = qobject_cast<QAction *>(sender);
    if (!item)
        return;
    bool ok = false;
    const int tag = item->data().toInt(&ok);
    if (!ok || tag < 0)
        invalidMode();
    setMode(unsigned(tag));
}

// Marks the item of the shown mode: with m_mode at 1, items tagged 0, 1 and 2 end up off, on and
// off. Items with another selector are left as they are, and the result is always true, so no item
// is disabled.
bool LKMainWindowController::validateModeItem(QAction *item) const
{
    if (item && ActionRouter::selector(item) == SwitchModeToTagSelector) {
        item->setCheckable(true);
        bool ok = false;
        const int tag = item->data().toInt(&ok);
        item->setChecked(ok && tag >= 0 && unsigned(tag) == m_mode);
    }
    return true;
}

void LKMainWindowController::setSlideshowViewController(LKViewController *controller)
{
    replaceScreen(m_slideshowViewController, controller, SlideshowMode);
    // Goes by what the slot holds afterwards. If replaceScreen ignored a null controller, the
    // screen already there just gets the same host again.
    if (auto *screen = dynamic_cast<LKSlideshowScreen *>(m_slideshowViewController.data()))
        screen->setSlideshowHost(this);
}

void LKMainWindowController::editNoteFromSlideshow(LKNote *note)
{
    // Browse comes first, so that its views are on screen when the edit begins.
    setMode(BrowseMode);
    if (m_casesViewController)
        m_casesViewController->editNote(note, true);
}

void LKMainWindowController::setStoresViewController(LKViewController *controller)
{
    replaceScreen(m_storesViewController, controller, StoresMode);
}

// Puts a new screen in the slot of a mode that is not shown, takes ownership of it and gives it
// the library. Null or the screen already there changes nothing. The new view is not added to the
// stack here; showViewForMode does that when the mode is next shown.
void LKMainWindowController::replaceScreen(QPointer<LKViewController> &slot, LKViewController *controller,
                                           unsigned mode)
{
    if (!controller || controller == slot)
        return;
    // The shown screen is current in the stack and listed among the controllers, neither of which
    // is switched over here.
    if (m_mode == mode)
        throw LKException(QStringLiteral("The screen of the shown mode cannot be replaced"));
    LKViewController *old = slot;
    controller->setParent(this);
    slot = controller;
    controller->setLibrary(m_library);
    if (old) {
        // Asked first, so that view() is not called on a screen whose view was never loaded.
        if (old->isViewLoaded())
            modeStack(m_mainWindow)->removeWidget(old->view());
        old->setLibrary(nullptr);
        // Deleted only if this object still owns it, and later rather than now, so that code of
        // the old screen that is still running can finish.
        if (old->parent() == this)
            old->deleteLater();
    }
}

QList<LKCase *> LKMainWindowController::selectedCases() const
{
    return m_casesViewController ? m_casesViewController->selectedCases() : QList<LKCase *>();
}

QList<LKNote *> LKMainWindowController::selectedNotes() const
{
    // The source list and the notes browser share this one cases controller.
    LKCasesController *cases = m_casesViewController ? m_casesViewController->casesController() : nullptr;
    return cases ? cases->selectedNotes() : QList<LKNote *>();
}

// Notes are imported into a case only when exactly one is selected and it is a manual one. No
// selection, two cases or a case of another kind give null.
LKManualCase *LKMainWindowController::importCaseForSelection(const QList<LKCase *> &selectedCases)
{
    if (selectedCases.size() != 1)
        return nullptr;
    return dynamic_cast<LKManualCase *>(selectedCases.first());
}

LKMainWindowController::SheetRequest LKMainWindowController::sheetRequest() const
{
    SheetRequest request;
    request.library = m_library;
    request.hostWindow = m_mainWindow;
    request.selectedCases = selectedCases();
    request.selectedNotes = selectedNotes();
    return request;
}

void LKMainWindowController::importNotes(QObject *)
{
    // Built by hand and not with sheetRequest: the import sheet gets a target case, not the
    // selected cases and notes.
    SheetRequest request;
    request.library = m_library;
    request.hostWindow = m_mainWindow;
    request.importCase = importCaseForSelection(selectedCases());
    runSheet(m_importSheet, request, tr("Importing notes"));
}

void LKMainWindowController::exportNotes(QObject *)
{
    runSheet(m_exportSheet, sheetRequest(), tr("Exporting notes"));
}

void LKMainWindowController::printNotes(QObject *)
{
    runSheet(m_printSheet, sheetRequest(), tr("Printing notes"));
}

// Without a handler the call is logged and otherwise has no effect.
void LKMainWindowController::runSheet(const SheetHandler &handler, const SheetRequest &request,
                                      const QString &what)
{
    if (handler)
        handler(request);
    else
        systemLog(QStringLiteral("%1: this window was built without its sheet").arg(what));
}

void LKMainWindowController::newSlideshow(QObject *sender)
{
    // The kind comes from a menu item's data or from another sender's "tag" property. It stays 0
    // without a sender or when the value is not a number.
    int kind = 0;
    if (auto *item = qobject_cast<QAction *>(sender))
        kind = item->data().toInt();
    else if (sender)
        kind = sender->property("tag").toInt();
    // The mode is switched first, so that the screen has the selection before the slideshow
    // begins.
    setMode(SlideshowMode);
    if (auto *screen = dynamic_cast<LKSlideshowScreen *>(m_slideshowViewController.data()))
        screen->beginStandardSlideshow(kind);
}

void LKMainWindowController::updateDueStatusOfAllNotes(QObject *)
{
    if (LKScheduleManager *manager =
            LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(m_library->managedObjectContext()))
        manager->updateDueStatusOfAllNotes();
}

void LKMainWindowController::setAlertPresenter(AlertPresenter *presenter)
{
    m_alertPresenter = presenter;
    if (m_casesViewController)
        m_casesViewController->setAlertPresenter(presenter);
}

// A presenter set on this controller wins over the application's; without either the result is
// null.
AlertPresenter *LKMainWindowController::alertPresenter() const
{
    if (m_alertPresenter)
        return m_alertPresenter;
    LKApplication *application = LKApplication::instance();
    return application ? application->alertPresenter() : nullptr;
}

unsigned LKMainWindowController::windowWillUseFullScreenPresentationOptions(QWidget *window,
                                                                            unsigned proposed)
{
    // LKMainWindow passes 0 as the proposal and looks for the toolbar-hiding option in the answer.
    // The second argument tells whether the question is about this controller's own window.
    return LKMainWindowGeometry::fullScreenPresentationOptions(proposed, window == m_mainWindow);
}

QRectF LKMainWindowController::windowWillPositionSheet(QWidget *window, QWidget *, const QRectF &proposed)
{
    if (window != m_mainWindow)
        return proposed;
    // Laid out first, so that the top of the content view is up to date when it is read.
    m_mainWindow->updateLayout();
    // Measured in the window's coordinates, as the proposed rectangle is, so the height of the
    // menu bar above the frame view is included.
    const double contentTop = m_mainWindow->contentView()->mapTo(m_mainWindow, QPoint(0, 0)).y();
    return LKMainWindowGeometry::sheetRect(proposed, contentTop);
}

// The library's undo manager serves the window, so the undo and redo commands and the clearing in
// setMode act on the same history.
UndoManager *LKMainWindowController::windowWillReturnUndoManager(QWidget *)
{
    return m_library ? m_library->undoManager() : nullptr;
}

} // namespace lk
