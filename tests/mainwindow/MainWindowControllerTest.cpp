/*
 * Runs LKMainWindowController with logging screens as its parts and checks mode switches, menu and
 * responder routing, sheet requests, undo and the exchange of screens. A test calls makeController
 * first, which fills the screen pointers and leaves the log empty, then acts on the controller and
 * compares the log, the posted notifications or the recorded requests. Modes are the numbers 0 for
 * browse, 1 for slideshow and 2 for stores, and the same numbers serve as button ids and as the
 * data of the mode menu items.
 */
#include "MainWindowTestSupport.h"

#include "foundation/UndoManager.h"
#include "mainwindow/LKMainWindow.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKSmartCase.h"
#include "study/scheduling/LKScheduleManager.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKBackgroundView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QMenu>
#include <QSplitter>

#include <climits>

namespace lk {
namespace {

using namespace mainwindowtest;

// SetUp opens only the library. Each test builds the controller itself, because the mode switch
// test needs a fresh one for every row.
class MainWindowController : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
    }
    void TearDown() override
    {
        // The controller goes first and the queue is drained next, so work it left queued runs
        // before the library fixture is taken down.
        controller.reset();
        runMainQueue();
        LibraryFixture::TearDown();
    }

    void makeController()
    {
        // The screens are passed on through Parts and not deleted here. Another call replaces all
        // five pointers, so a test must not keep the old ones across it.
        cases = new LoggingCases(&log);
        notes = new LoggingScreen(QStringLiteral("notes"), &log);
        devices = new LoggingScreen(QStringLiteral("devices"), &log);
        slideshow = new LoggingSlideshow(&log);
        stores = new LoggingScreen(QStringLiteral("stores"), &log);
        LKMainWindowController::Parts parts;
        parts.casesViewController = cases;
        parts.notesCollectionViewController = notes;
        parts.touchDevicesViewController = devices;
        parts.slideshowViewController = slideshow;
        parts.storesViewController = stores;
        controller = std::make_unique<LKMainWindowController>(library.get(), parts);
        controller->setAlertPresenter(&alerts);
        // The navigation stack puts its root on screen two main-queue turns on.
        runMainQueue();
        // Cleared only after the queue has run, because the stack's late appearance hooks would
        // otherwise land in the test's log.
        log.clear();
    }

    // One undo step in the library's undo manager, which registers its redo.
    void registerUndoStep()
    {
        UndoManager *undo = library->undoManager();
        // The step lives behind a shared pointer so that it can register itself again when it
        // runs. A registration made during an undo is filed as the redo, which is how one step
        // serves both directions.
        std::shared_ptr<std::function<void()>> step = std::make_shared<std::function<void()>>();
        *step = [this, undo, weak = std::weak_ptr(step)] {
            // The closure holds only a weak pointer to itself; a shared one would form a cycle
            // that is never freed.
            if (auto again = weak.lock())
                undo->registerUndo(this, *again);
        };
        // This is the strong reference that keeps the step alive after the helper returns. Without
        // it the lock above would fail and no redo would be registered.
        m_steps.append(step);
        // The explicit group is closed right away, so the step counts as undoable before the
        // helper returns.
        undo->beginUndoGrouping();
        undo->registerUndo(this, *step);
        undo->endUndoGrouping();
        ASSERT_TRUE(undo->canUndo());
    }

    QStringList log;
    LoggingCases *cases = nullptr;
    LoggingScreen *notes = nullptr;
    LoggingScreen *devices = nullptr;
    LoggingSlideshow *slideshow = nullptr;
    LoggingScreen *stores = nullptr;
    std::unique_ptr<LKMainWindowController> controller;
    QList<std::shared_ptr<std::function<void()>>> m_steps;
};

TEST_F(MainWindowController, StartsInBrowseWithTheLibraryHandedDown)
{
    makeController();
    EXPECT_EQ(controller->mode(), LKMainWindowController::BrowseMode);
    EXPECT_EQ(controller->modeButtons()->checkedId(), 0);
    // The browse mode's controllers, in order, and no others.
    const QList<ZQViewController *> expected = {cases, controller->detailViewController()};
    EXPECT_EQ(controller->viewControllers(), expected);
    // The notes screen is not in the controller's own list, yet it has the library, handed on by
    // the detail pane that shows it.
    for (LKViewController *screen : QList<LKViewController *>{cases, slideshow, stores, notes})
        EXPECT_EQ(screen->library(), library.get()) << screen->objectName().toStdString();
    // The hidden device list holds no library.
    EXPECT_EQ(devices->library(), nullptr);
    ASSERT_NE(cases->casesController(), nullptr);
    EXPECT_EQ(controller->slideshowViewController(), slideshow);
    EXPECT_EQ(controller->storesViewController(), stores);
    // The window hands out the library's undo manager, so undo in the window works on library
    // changes.
    EXPECT_EQ(controller->windowWillReturnUndoManager(controller->window()), library->undoManager());
}

// One switch from a starting mode to a target mode, with the complete log expected for it, order
// included.
struct SwitchCase
{
    const char *name;
    unsigned from;
    unsigned to;
    QStringList hooks;
};

TEST_F(MainWindowController, ModeSwitchRunsTheHooksInTheirFixedOrder)
{
    // Logged whenever the slideshow comes in, after its willAppear and before the leaving screens'
    // didDisappear. The counts are 0 because nothing is selected.
    const QStringList selection = {QStringLiteral("slideshow.setSelectedCases 0"),
                                   QStringLiteral("slideshow.setSelectedNotes 0")};
    // In each row the leaving screens hear willDisappear, then the entering ones willAppear.
    // Leaving screens are already detached at didDisappear, and entering ones are attached and
    // shown at didAppear. Browse puts two screens through each stage, the cases before the notes.
    const SwitchCase cases_[] = {
        {"browse to slideshow", 0, 1,
         QStringList{"cases.willDisappear", "notes.willDisappear", "slideshow.willAppear"} + selection +
             QStringList{"cases.didDisappear detached", "notes.didDisappear detached",
                         "slideshow.didAppear attached shown"}},
        {"slideshow to stores",
         1,
         2,
         {"slideshow.willDisappear", "stores.willAppear", "slideshow.didDisappear detached",
          "stores.didAppear attached shown"}},
        {"stores to browse",
         2,
         0,
         {"stores.willDisappear", "cases.willAppear", "notes.willAppear", "stores.didDisappear detached",
          "cases.didAppear attached shown", "notes.didAppear attached shown"}},
        {"browse to stores",
         0,
         2,
         {"cases.willDisappear", "notes.willDisappear", "stores.willAppear", "cases.didDisappear detached",
          "notes.didDisappear detached", "stores.didAppear attached shown"}},
        {"stores to slideshow", 2, 1,
         QStringList{"stores.willDisappear", "slideshow.willAppear"} + selection +
             QStringList{"stores.didDisappear detached", "slideshow.didAppear attached shown"}},
    };
    for (const SwitchCase &c : cases_) {
        makeController();
        librarytest::NotificationLog posted(environment->notificationCenter(),
                                            {LKMainWindowController::DidSwitchModeNotification});
        // Brings up the starting mode. For 0 this changes nothing, as a new controller is in
        // browse; for the others it logs and posts, hence the two clears that follow.
        controller->setMode(c.from);
        log.clear();
        posted.posted.clear();
        controller->setMode(c.to);
        EXPECT_EQ(log, c.hooks) << c.name;
        EXPECT_EQ(controller->mode(), c.to) << c.name;
        EXPECT_EQ(controller->modeButtons()->checkedId(), int(c.to)) << c.name;
        EXPECT_EQ(posted.posted, QStringList{LKMainWindowController::DidSwitchModeNotification}) << c.name;
        EXPECT_FALSE(controller->isSwitchingModes());
        // The two accessors return lists of different pointer types, so the mode's controllers are
        // copied into a list that can be compared.
        QList<ZQViewController *> shown;
        for (LKViewController *screen : controller->viewControllersForMode(c.to))
            shown.append(screen);
        EXPECT_EQ(controller->viewControllers(), shown) << c.name;
        // Released before the next round, because makeController builds the new controller before
        // its assignment would destroy the old one.
        controller.reset();
    }
}

TEST_F(MainWindowController, SwitchClearsUndoAndPostsWithTheWindow)
{
    makeController();
    // A notification carries its sender as an untyped address, so it is compared as one. The
    // sender has to be the window, not the controller.
    const void *sender = nullptr;
    const ObserverToken token = environment->notificationCenter().addObserver(
        LKMainWindowController::DidSwitchModeNotification, nullptr,
        [&](const Notification &n) { sender = n.object; });
    registerUndoStep();
    controller->setMode(LKMainWindowController::SlideshowMode);
    EXPECT_FALSE(library->undoManager()->canUndo());
    EXPECT_EQ(sender, static_cast<const void *>(controller->window()));
    // The observer writes to a local variable by reference, so it must be gone before the test
    // returns.
    environment->notificationCenter().removeObserver(token);
}

TEST_F(MainWindowController, TheCurrentModeAgainDoesNothing)
{
    makeController();
    librarytest::NotificationLog posted(environment->notificationCenter(),
                                        {LKMainWindowController::DidSwitchModeNotification});
    // The undo step shows that only a real switch clears the undo stack; choosing the current mode
    // must leave it usable.
    registerUndoStep();
    controller->setMode(LKMainWindowController::BrowseMode);
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(posted.posted.isEmpty());
    EXPECT_TRUE(library->undoManager()->canUndo());
}

TEST_F(MainWindowController, InvalidModeRaisesAndChangesNothing)
{
    makeController();
    // 3 is the first number past the valid modes. UINT_MAX would become -1 in a signed comparison
    // and could slip under an upper bound.
    for (unsigned mode : {3u, 7u, UINT_MAX}) {
        try {
            controller->setMode(mode);
            ADD_FAILURE() << "no exception for mode " << mode;
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Invalid mode"));
        }
        EXPECT_THROW(controller->viewControllersForMode(mode), LKException);
    }
    EXPECT_EQ(controller->mode(), LKMainWindowController::BrowseMode);
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(controller->isSwitchingModes());

    QAction badItem;
    // The menu path takes the mode from the item's data and has to refuse a bad number just as
    // setMode does.
    badItem.setData(5);
    EXPECT_THROW(controller->switchModeToTagOfMenuItem(&badItem), LKException);
}

TEST_F(MainWindowController, ModeActionsAreIgnoredWhileASwitchRuns)
{
    makeController();
    QAction storesItem;
    storesItem.setData(2);
    // This callback runs in the middle of the switch to the slideshow, and tries to get to stores
    // both by the menu item and by the mode buttons.
    slideshow->onWillAppear = [&] {
        EXPECT_TRUE(controller->isSwitchingModes());
        controller->switchModeToTagOfMenuItem(&storesItem);
        // Checks the button as a click would before its action is sent. The controller ignores the
        // action but must also put the mark back, which the check for id 1 below covers.
        controller->modeButtons()->button(2)->setChecked(true);
        controller->switchMode(controller->modeButtons());
    };
    controller->setMode(LKMainWindowController::SlideshowMode);
    EXPECT_EQ(controller->mode(), LKMainWindowController::SlideshowMode);
    EXPECT_EQ(controller->modeButtons()->checkedId(), 1);
    EXPECT_EQ(log.count(QStringLiteral("stores.willAppear")), 0);
}

TEST_F(MainWindowController, ModeMenuItemsAreCheckedThroughValidation)
{
    makeController();
    ActionRouter &router = LKApplication::instance()->actionRouter();
    QMenu *menu = controller->viewMenu();
    ASSERT_EQ(controller->modeMenuItems().size(), 3);
    // The controller starts in mode 0, so with 1, 2, 0 every round is a real switch.
    for (unsigned mode : {1u, 2u, 0u}) {
        controller->setMode(mode);
        // Spoil the marks, as a click on a checkable item does, then let
        // the menu validate as it does before it opens.
        for (QAction *item : controller->modeMenuItems())
            item->setChecked(true);
        // Validation has to work out every mark afresh from the current mode: all three items were
        // checked just before, and only the one whose data equals the mode may stay so.
        router.validateMenu(menu, controller->window());
        for (QAction *item : controller->modeMenuItems()) {
            EXPECT_TRUE(item->isEnabled());
            EXPECT_EQ(item->isChecked(), item->data().toUInt() == mode) << "mode " << mode;
        }
    }
}

TEST_F(MainWindowController, ResponderChainHoldsOnlyTheShownModesControllers)
{
    makeController();
    ActionRouter &router = LKApplication::instance()->actionRouter();
    QWidget *window = controller->window();
    // The source list answers the sample import (disabled for now) in browse only.
    EXPECT_EQ(router.targetFor(QStringLiteral("importSampleData:"), window), cases);
    QAction sample;
    ActionRouter::setSelector(&sample, QStringLiteral("importSampleData:"));
    EXPECT_FALSE(router.validate(&sample, window));
    for (const char *selector : {"addQuickNote:", "addQuickScreenGrab:"}) {
        QAction capture;
        ActionRouter::setSelector(&capture, QString::fromLatin1(selector));
        EXPECT_FALSE(router.validate(&capture, window)) << selector;
    }
    controller->setMode(LKMainWindowController::SlideshowMode);
    // The cases screen left the responder chain along with browse mode, so the selector has no
    // target any more.
    EXPECT_EQ(router.targetFor(QStringLiteral("importSampleData:"), window), nullptr);
    // The window controller's own actions stay.
    EXPECT_EQ(router.targetFor(QStringLiteral("export:"), window), controller.get());
}

TEST_F(MainWindowController, ImportGoesIntoTheOneSelectedManualCase)
{
    makeController();
    auto *manual = insert<LKManualCase>();
    auto *other = insert<LKManualCase>();
    auto *smart = insert<LKSmartCase>();
    // The selection becomes the import target only when it is exactly one manual case. In the
    // other rows the request still goes out, with a null case.
    struct
    {
        const char *name;
        QList<LKCase *> selection;
        LKManualCase *expected;
    } rows[] = {
        {"nothing selected", {}, nullptr},
        {"one manual case", {manual}, manual},
        {"two manual cases", {manual, other}, nullptr},
        {"one smart case", {smart}, nullptr},
    };
    QList<LKMainWindowController::SheetRequest> requests;
    // The handler takes the place of the sheet and only records what it is given. It captures the
    // local list by reference.
    controller->setImportSheetHandler(
        [&](const LKMainWindowController::SheetRequest &r) { requests.append(r); });
    for (const auto &row : rows) {
        cases->selection = row.selection;
        requests.clear();
        controller->importNotes(nullptr);
        // An assert, because the lines below index the first request and would read past an empty
        // list.
        ASSERT_EQ(requests.size(), 1) << row.name;
        EXPECT_EQ(requests[0].importCase, row.expected) << row.name;
        EXPECT_EQ(requests[0].library, library.get());
        EXPECT_EQ(requests[0].hostWindow, controller->window());
    }
}

TEST_F(MainWindowController, ExportAndPrintHandOverTheSelection)
{
    makeController();
    auto *manual = insert<LKManualCase>();
    cases->selection = {manual};
    // No sheets handed over: nothing runs and nothing pretends to.
    controller->exportNotes(nullptr);
    controller->printNotes(nullptr);
    controller->importNotes(nullptr);
    EXPECT_TRUE(alerts.alerts.isEmpty());

    QList<LKMainWindowController::SheetRequest> requests;
    // One recorder serves both handlers, so two requests in the list mean that export and print
    // each sent one.
    auto record = [&](const LKMainWindowController::SheetRequest &r) { requests.append(r); };
    controller->setExportSheetHandler(record);
    controller->setPrintSheetHandler(record);
    controller->exportNotes(nullptr);
    controller->printNotes(nullptr);
    ASSERT_EQ(requests.size(), 2);
    for (const auto &request : requests) {
        EXPECT_EQ(request.selectedCases, QList<LKCase *>{manual});
        EXPECT_TRUE(request.selectedNotes.isEmpty());
        // The import case stays null here even with a single manual case selected; export and
        // print pass the selection in selectedCases instead.
        EXPECT_EQ(request.importCase, nullptr);
    }
}

TEST_F(MainWindowController, NewSlideshowSwitchesModeAndStartsTheKindOfTheItem)
{
    makeController();
    QAction item;
    // This 2 is the kind of slideshow, not a mode. Read as a mode it would lead to stores, and the
    // next check rules that out.
    item.setData(2);
    controller->newSlideshow(&item);
    EXPECT_EQ(controller->mode(), LKMainWindowController::SlideshowMode);
    ASSERT_FALSE(log.isEmpty());
    // Beginning is the last entry, so the slideshow starts only after every hook of the mode
    // switch has run.
    EXPECT_EQ(log.last(), QStringLiteral("slideshow.begin 2"));
}

// The window is the slideshow's host: editing a note from the slideshow
// shows the browser; a replaced screen is the window's guest too.
TEST_F(MainWindowController, TheSlideshowEditsANoteThroughItsHost)
{
    makeController();
    ASSERT_EQ(slideshow->host, controller.get());
    controller->setMode(LKMainWindowController::SlideshowMode);
    auto *note = insert<LKNote>();
    slideshow->host->editNoteFromSlideshow(note);
    EXPECT_EQ(controller->mode(), LKMainWindowController::BrowseMode);
    // Browse is already on, so this call changes nothing. The slideshow is hidden at this point
    // and can be replaced below.
    controller->setMode(LKMainWindowController::BrowseMode);
    auto *other = new LoggingSlideshow(&log);
    controller->setSlideshowViewController(other);
    EXPECT_EQ(other->host, controller.get());
}

TEST_F(MainWindowController, ScreensAreReplacedOnlyWhileHidden)
{
    makeController();
    auto *real = new LoggingScreen(QStringLiteral("realStores"), &log);
    // A QPointer turns null when its object is destroyed, which lets the test see that the
    // replaced screen is really deleted.
    QPointer<LoggingScreen> old = stores;
    controller->setStoresViewController(real);
    EXPECT_EQ(controller->storesViewController(), real);
    EXPECT_EQ(real->library(), library.get());
    runMainQueue();
    // Deletions asked for with deleteLater wait for the event loop, which does not run here, so
    // they are delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    controller->setMode(LKMainWindowController::StoresMode);
    EXPECT_TRUE(log.contains(QStringLiteral("realStores.didAppear attached shown")));
    // Stores is on screen now, so the same call that worked while it was hidden must throw.
    EXPECT_THROW(controller->setStoresViewController(new LoggingScreen(QStringLiteral("x"), nullptr)),
                 LKException);
}

TEST_F(MainWindowController, UpdateDueStatusRunsAtOnce)
{
    makeController();
    // The shared manager belongs to a managed object context and is made only when this one has
    // none yet.
    if (!LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context()))
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context());
    librarytest::NotificationLog posted(environment->notificationCenter(),
                                        {LKScheduleManager::DueNotesDidUpdateNotification});
    ActionRouter &router = LKApplication::instance()->actionRouter();
    EXPECT_TRUE(router.send(QStringLiteral("updateDueStatusOfAllNotes:"), nullptr, controller->window()));
    // Counted straight after the send, without draining the main queue, so an update that was
    // merely queued would be missed and the check would fail.
    EXPECT_EQ(posted.count(LKScheduleManager::DueNotesDidUpdateNotification), 1);
}

TEST_F(MainWindowController, UndoAndRedoReachTheLibrary)
{
    makeController();
    ActionRouter &router = LKApplication::instance()->actionRouter();
    QAction undo, redo;
    ActionRouter::setSelector(&undo, QStringLiteral("undo:"));
    ActionRouter::setSelector(&redo, QStringLiteral("redo:"));
    // Nothing has been registered yet, so undo must be disabled; the same item becomes enabled
    // once a step exists.
    EXPECT_FALSE(router.validate(&undo, controller->window()));
    registerUndoStep();
    EXPECT_TRUE(router.validate(&undo, controller->window()));
    // Running the step makes it register itself again, which empties the undo side and fills the
    // redo side checked below.
    EXPECT_TRUE(router.trigger(&undo, controller->window()));
    EXPECT_FALSE(library->undoManager()->canUndo());
    EXPECT_TRUE(router.validate(&redo, controller->window()));
}

TEST_F(MainWindowController, SheetsOfTheMainWindowSlideOutBelowTheContentTop)
{
    makeController();
    LKMainWindow *window = controller->mainWindow();
    window->resize(900, 600);
    // The layout is brought up to date before measuring, so that the content top belongs to the
    // new size.
    window->updateLayout();
    const double contentTop = window->contentView()->mapTo(window, QPoint(0, 0)).y();
    const QRectF proposed(100, 0, 400, 300);
    // The sheet starts one point below the content top with no height; the proposed y and height
    // of 300 are dropped, x and width kept.
    EXPECT_EQ(controller->windowWillPositionSheet(window, nullptr, proposed),
              QRectF(100, contentTop + 1, 400, 0));
    // For a window that is not the main one, the proposed rectangle and the options come back
    // unchanged.
    QWidget other;
    EXPECT_EQ(controller->windowWillPositionSheet(&other, nullptr, proposed), proposed);
    // The full screen bit is merged into the proposed options: 1 and 2048 give 2049.
    EXPECT_EQ(controller->windowWillUseFullScreenPresentationOptions(window, 1), 2049u);
    EXPECT_EQ(controller->windowWillUseFullScreenPresentationOptions(&other, 1), 1u);
}

} // namespace
} // namespace lk
