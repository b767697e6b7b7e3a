#include "mainwindow/LKMainWindowController.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "library/AlertPresenter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKMainWindowGeometry.h"
#include "mainwindow/LKNotesBrowsing.h"
#include "mainwindow/LKPlaceholderViewController.h"
#include "mainwindow/LKSlideshowScreen.h"
#include "model/entities/LKManualCase.h"
#include "study/scheduling/LKScheduleManager.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKSplitView.h"
#include "ui/kit/LKToolbar.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStackedLayout>
#include <QToolButton>

namespace lk {

const QString LKMainWindowController::DidSwitchModeNotification =
    QStringLiteral("LKMainWindowDidSwitchModeNotification");

namespace {

const QString SwitchModeSelector = QStringLiteral("switchMode:");
const QString SwitchModeToTagSelector = QStringLiteral("switchModeToTagOfMenuItem:");

// The width the source list starts with; it keeps it when the window resizes.
constexpr int SourceListWidth = 220;

ActionRouter *router()
{
    LKApplication *application = LKApplication::instance();
    return application ? &application->actionRouter() : nullptr;
}

[[noreturn]] void invalidMode()
{
    throw LKException(QStringLiteral("Invalid mode"));
}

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
    if (!library)
        throw LKException(QStringLiteral("The main window needs a library"));
    // The window first, so that everything below can be put into it.
    window();
    setupViewControllers(parts);
}

LKMainWindowController::~LKMainWindowController()
{
    // The window goes with the base; it must stop asking us first.
    if (m_mainWindow)
        m_mainWindow->setDelegate(nullptr);
}

LKMainWindow *LKMainWindowController::mainWindow()
{
    window();
    return m_mainWindow;
}

QWidget *LKMainWindowController::loadWindow()
{
    m_mainWindow = new LKMainWindow(m_library->environment());
    windowDidLoad();
    return m_mainWindow;
}

void LKMainWindowController::windowDidLoad()
{
    m_mainWindow->setDelegate(this);
    if (!m_mainWindow->isToolbarVisible())
        m_mainWindow->toggleToolbarShown();
    m_mainWindow->contentView()->setColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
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
        item->setData(mode);
        item->setCheckable(true);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + mode)));
        ActionRouter::setSelector(item, SwitchModeToTagSelector);
        if (actions)
            actions->attach(item);
        else
            connect(item, &QAction::triggered, this, [this, item] { switchModeToTagOfMenuItem(item); });
        m_modeItems.append(item);
    }
    if (actions)
        actions->attachMenu(m_viewMenu);
    for (QAction *item : std::as_const(m_modeItems))
        validateModeItem(item);
}

void LKMainWindowController::registerActions()
{
    addAction(SwitchModeSelector, [this](QObject *sender) { switchMode(sender); });
    addAction(
        SwitchModeToTagSelector, [this](QObject *sender) { switchModeToTagOfMenuItem(sender); },
        [this](QAction *item) { return validateModeItem(item); });
    addAction(QStringLiteral("import:"), [this](QObject *sender) { importNotes(sender); });
    addAction(QStringLiteral("export:"), [this](QObject *sender) { exportNotes(sender); });
    addAction(QStringLiteral("print:"), [this](QObject *sender) { printNotes(sender); });
    addAction(QStringLiteral("newSlideshow:"), [this](QObject *sender) { newSlideshow(sender); });
    addAction(QStringLiteral("updateDueStatusOfAllNotes:"),
              [this](QObject *sender) { updateDueStatusOfAllNotes(sender); });
    addAction(
        QStringLiteral("undo:"),
        [this](QObject *) {
            if (UndoManager *undo = windowWillReturnUndoManager(m_mainWindow); undo && undo->canUndo())
                undo->undo();
        },
        [this](QAction *item) {
            UndoManager *undo = windowWillReturnUndoManager(m_mainWindow);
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

void LKMainWindowController::setupViewControllers(const Parts &parts)
{
    m_casesViewController = parts.casesViewController ? parts.casesViewController : new LKCasesViewController;
    m_casesViewController->setParent(this);
    m_detailViewController = new LKDetailViewController(
        m_library->environment(),
        LKDetailViewController::Parts{parts.notesCollectionViewController, parts.touchDevicesViewController},
        this);
    m_detailViewController->setObjectName(QStringLiteral("detailViewController"));
    m_slideshowViewController =
        parts.slideshowViewController ? parts.slideshowViewController : new LKSlideshowPlaceholder;
    m_slideshowViewController->setParent(this);
    m_storesViewController = parts.storesViewController
                                 ? parts.storesViewController
                                 : new LKPlaceholderViewController(tr("The card-set store"));
    m_storesViewController->setParent(this);

    m_casesViewController->setDetailViewController(m_detailViewController);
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

    addViewController(m_casesViewController);
    addViewController(m_detailViewController);

    auto *split = new LKSplitView(Qt::Horizontal);
    split->setObjectName(QStringLiteral("splitView"));
    split->setChildrenCollapsible(false);
    split->addWidget(m_casesViewController->view());
    split->addWidget(m_detailViewController->view());
    // The source list keeps its width; the detail pane takes every change.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({SourceListWidth, qMax(1, m_mainWindow->width() - SourceListWidth)});
    m_splitView = split;

    m_mode = BrowseMode;
    m_modeButtons->button(BrowseMode)->setChecked(true);
    showViewForMode(BrowseMode);
}

void LKMainWindowController::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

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
    if (stack->indexOf(view) < 0)
        stack->addWidget(view);
    view->setGeometry(m_mainWindow->modeArea()->rect());
    stack->setCurrentWidget(view);
    if (mode == SlideshowMode) {
        if (auto *screen = dynamic_cast<LKSlideshowScreen *>(m_slideshowViewController.data())) {
            screen->setSelectedCases(selectedCases());
            screen->setSelectedNotes(selectedNotes());
        }
    }
}

void LKMainWindowController::setMode(unsigned mode)
{
    if (mode == m_mode)
        return;
    // Refused before anything changes.
    const QList<LKViewController *> incoming = viewControllersForMode(mode);
    const QList<LKViewController *> outgoing = viewControllersForMode(m_mode);

    m_switchingModes = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_switchingModes};

    m_modeButtons->button(int(mode))->setChecked(true);
    for (LKViewController *controller : outgoing)
        controller->viewWillDisappear();
    for (LKViewController *controller : incoming)
        controller->viewWillAppear();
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
    if (UndoManager *undo = windowWillReturnUndoManager(m_mainWindow))
        undo->removeAllActions();
    // A mode button pressed while the switch ran was ignored: show the mode
    // again.
    m_modeButtons->button(int(m_mode))->setChecked(true);
    for (QAction *item : std::as_const(m_modeItems))
        validateModeItem(item);
    m_switchingModes = false;
    m_library->environment().notificationCenter().post(DidSwitchModeNotification, m_mainWindow);
}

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
    auto *item = qobject_cast<QAction *>(sender);
    if (!item)
        return;
    bool ok = false;
    const int tag = item->data().toInt(&ok);
    if (!ok || tag < 0)
        invalidMode();
    setMode(unsigned(tag));
}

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
}

void LKMainWindowController::setStoresViewController(LKViewController *controller)
{
    replaceScreen(m_storesViewController, controller, StoresMode);
}

void LKMainWindowController::replaceScreen(QPointer<LKViewController> &slot, LKViewController *controller,
                                           unsigned mode)
{
    if (!controller || controller == slot)
        return;
    if (m_mode == mode)
        throw LKException(QStringLiteral("The screen of the shown mode cannot be replaced"));
    LKViewController *old = slot;
    controller->setParent(this);
    slot = controller;
    controller->setLibrary(m_library);
    if (old) {
        if (old->isViewLoaded())
            modeStack(m_mainWindow)->removeWidget(old->view());
        old->setLibrary(nullptr);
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

void LKMainWindowController::runSheet(const SheetHandler &handler, const SheetRequest &request,
                                      const QString &what)
{
    if (handler) {
        handler(request);
        return;
    }
    if (AlertPresenter *presenter = alertPresenter())
        presenter->runModalAlert(tr("%1 is not available yet.").arg(what),
                                 tr("This part of Larkspan is not built yet."));
}

void LKMainWindowController::newSlideshow(QObject *sender)
{
    int kind = 0;
    if (auto *item = qobject_cast<QAction *>(sender))
        kind = item->data().toInt();
    else if (sender)
        kind = sender->property("tag").toInt();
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
    return LKMainWindowGeometry::fullScreenPresentationOptions(proposed, window == m_mainWindow);
}

QRectF LKMainWindowController::windowWillPositionSheet(QWidget *window, QWidget *, const QRectF &proposed)
{
    if (window != m_mainWindow)
        return proposed;
    m_mainWindow->updateLayout();
    const double contentTop = m_mainWindow->contentView()->mapTo(m_mainWindow, QPoint(0, 0)).y();
    return LKMainWindowGeometry::sheetRect(proposed, contentTop);
}

UndoManager *LKMainWindowController::windowWillReturnUndoManager(QWidget *)
{
    return m_library ? m_library->undoManager() : nullptr;
}

} // namespace lk
