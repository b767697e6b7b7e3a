/*
 * Builds the application's menus and answers the commands that no responder took earlier. Items
 * made by addItem() carry a selector string instead of a connected slot and go to an ActionRouter,
 * with this object as the router's delegate and so the end of its chain. The constructor registers
 * the command handlers first, so the chain's end is ready before an item can reach it. The router
 * is the kit application's, or a private one when there is none. Window titles in the Window menu
 * are the exception: those items act on their window directly.
 */
#include "app/LKAppMenus.h"

#include "app/LKAppDelegate.h"
#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/HelpPage.h"
#include "ui/kit/LKApplication.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace lk {

namespace {

// Looked up at each call and not kept, since a tool or a test may run without a kit application;
// callers must expect null.
ActionRouter *router()
{
    LKApplication *application = LKApplication::instance();
    return application ? &application->actionRouter() : nullptr;
}

} // namespace

// The kit application's router wins whenever there is one. Otherwise a private router is made on
// the first call and reused, so items built without a kit application share it. It is a child of
// this object and is deleted with it.
ActionRouter *LKAppMenus::routerFor()
{
    if (ActionRouter *actions = router())
        return actions;
    // No kit application (a tool or a plain test): a router of our own
    // whose chains end here.
    if (!m_ownRouter) {
        m_ownRouter = new ActionRouter(this);
        m_ownRouter->setDelegate(this);
    }
    return m_ownRouter;
}

// The handlers are registered before this object becomes the router's delegate, so the end of the
// chain can answer as soon as it is reachable. The delegate is kept by reference and must outlive
// this object. Without a kit application no router is touched here; routerFor() sets up the
// private one when the first item needs it.
LKAppMenus::LKAppMenus(LKAppDelegate &delegate, QObject *parent) : QObject(parent), m_delegate(delegate)
{
    registerActions();
    if (ActionRouter *actions = router())
        actions->setDelegate(this);
}

// The kit's router is not owned and may live on, so its pointer to this object is cleared. The
// status menu has no parent widget and has to be deleted by hand; the bar's menus are children of
// the menu bar and go with it.
LKAppMenus::~LKAppMenus()
{
    if (ActionRouter *actions = router())
        actions->setDelegate(nullptr);
    delete m_statusMenu;
}

// Ties selectors to calls on the delegate. The first function runs the command; the second, where
// given, says whether it is possible now, and looks up the library, controller or manager at each
// call because any of them may be null. Selectors used in the menus but not registered here, such
// as "import:", "undo:" or "emptyTrash:", can only be answered by a responder earlier in the
// chain.
void LKAppMenus::registerActions()
{
    // The handlers capture this plain pointer by value, so they are valid exactly as long as the
    // delegate is.
    LKAppDelegate *d = &m_delegate;
    // A library that exists but is not loaded keeps the command off, just as a missing one does.
    addAction(
        QStringLiteral("saveAction:"), [d](QObject *s) { d->saveAction(s); },
        [d](QAction *) { return d->library() && d->library()->isLoaded(); });
    // The main window answers print: itself while it is in front; from
    // another window the item goes here, and is enabled on the same terms.
    addAction(
        QStringLiteral("print:"), [d](QObject *s) { d->print(s); },
        [d](QAction *) { return d->mainWindowController() && d->mainWindowController()->canPrint(); });
    addAction(QStringLiteral("showPreferences:"), [d](QObject *s) { d->showPreferences(s); });
    addAction(QStringLiteral("showCloudSettings:"), [d](QObject *s) { d->showCloudSettings(s); });
    addAction(
        QStringLiteral("refreshDueNotes:"), [d](QObject *s) { d->refreshDueNotes(s); },
        [d](QAction *) { return d->scheduleManager() != nullptr; });
    addAction(
        QStringLiteral("showMainWindow:"), [d](QObject *s) { d->showMainWindow(s); },
        [d](QAction *) { return d->mainWindowController() != nullptr; });
    addAction(
        QStringLiteral("newSlideshow:"), [d](QObject *s) { d->newSlideshow(s); },
        [d](QAction *) { return d->mainWindowController() != nullptr; });
    addAction(
        QStringLiteral("addQuickNote:"), [d](QObject *s) { d->addQuickNote(s); },
        [d](QAction *) { return d->mainWindowController() != nullptr; });
    addAction(
        QStringLiteral("addQuickScreenGrab:"), [d](QObject *s) { d->addQuickScreenGrab(s); },
        [d](QAction *) { return d->mainWindowController() != nullptr; });
    addAction(QStringLiteral("buyAppForIOS:"), [d](QObject *s) { d->buyAppForIOS(s); });
    addAction(QStringLiteral("rateInAppStore:"), [d](QObject *s) { d->rateInAppStore(s); });
    addAction(QStringLiteral("openWebSite:"), [d](QObject *s) { d->openWebSite(s); });
    addAction(QStringLiteral("openSupportWebSite:"), [d](QObject *s) { d->openSupportWebSite(s); });
    addAction(QStringLiteral("composeSupportEmail:"), [d](QObject *s) { d->composeSupportEmail(s); });
    addAction(QStringLiteral("showHelp:"), [d](QObject *s) { d->showHelp(s); });
    // The page to show travels with the sender: its book and anchor are read from it before the
    // delegate is called.
    addAction(helppage::Selector, [d](QObject *s) {
        const auto [book, anchor] = helppage::request(s);
        d->showHelpPage(book, anchor);
    });
    addAction(QStringLiteral("orderFrontStandardAboutPanel:"),
              [d](QObject *s) { d->orderFrontStandardAboutPanel(s); });
    addAction(
        QStringLiteral("dumpTemplatesToDesktop:"), [d](QObject *) { d->dumpTemplatesToDesktop(); },
        [d](QAction *) { return d->library() && d->library()->isLoaded(); });
}

// Makes one routed item. The object name is the selector, so items sharing a selector share the
// name too: the New Slideshow items are told apart only by their data. The menu owns the item,
// which is why clearing or deleting the menu is enough to remove it.
QAction *LKAppMenus::addItem(QMenu *menu, const QString &title, const QString &selector,
                             const QKeySequence &shortcut, const QVariant &data)
{
    QAction *item = menu->addAction(title);
    item->setObjectName(selector);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    // Validity is tested, not the value: a QVariant holding the integer 0 is valid, so the first
    // slideshow kind keeps its data.
    if (data.isValid())
        item->setData(data);
    // The selector is put on the item before the router receives it, so the router never gets an
    // item without a command.
    ActionRouter::setSelector(item, selector);
    routerFor()->attach(item);
    return item;
}

// Builds the bar once for a window. With a View menu already in the bar the order becomes File,
// Edit, View, Stacks, Slideshow, Window, Develop if enabled, Help. Calling it twice on one bar
// would add a second set, as nothing checks for menus made earlier.
void LKAppMenus::installInMenuBar(QMenuBar *menuBar, QMenu *viewMenu)
{
    if (!menuBar)
        return;
    // insertMenu() places a menu in front of this action, and appends when it is null; without a
    // View menu File and Edit therefore still come in the right order.
    QAction *before = viewMenu ? viewMenu->menuAction() : nullptr;
    QMenu *slideshow = nullptr;
    QMenu *file = fileMenu(menuBar, &slideshow);
    menuBar->insertMenu(before, file);
    QMenu *edit = editMenu(menuBar);
    menuBar->insertMenu(before, edit);
    // The source list's commands; the stack menu follows the View menu.
    QMenu *stacks = stacksMenu(menuBar);
    menuBar->addMenu(stacks);

    // The study commands go to the slideshow screen, which validates them;
    // elsewhere they have no target and stay disabled. The screen takes the
    // arrows itself, so the items carry no shortcuts.
    auto *study = new QMenu(tr("S&lideshow"), menuBar);
    study->setObjectName(QStringLiteral("slideshowMenu"));
    addItem(study, tr("Next Facet"), QStringLiteral("goToNextFacet:"));
    addItem(study, tr("Previous Slide"), QStringLiteral("goToPreviousSlide:"));
    addItem(study, tr("Next Note"), QStringLiteral("goToNextSlideSet:"));
    addItem(study, tr("Previous Note"), QStringLiteral("goToPreviousSlideSet:"));
    study->addSeparator();
    addItem(study, tr("Mark Correct"), QStringLiteral("gradeCurrentSlideSetCorrect:"));
    addItem(study, tr("Mark Incorrect"), QStringLiteral("gradeCurrentSlideSetIncorrect:"));
    study->addSeparator();
    addItem(study, tr("Play"), QStringLiteral("togglePlayState:"));
    addItem(study, tr("Flag Note"), QStringLiteral("changeFlagStatus:"));
    addItem(study, tr("Show Statistics"), QStringLiteral("toggleStatistics:"));
    study->addSeparator();
    addItem(study, tr("Play Audio"), QStringLiteral("playCurrentAudio:"));
    addItem(study, tr("Start Speaking"), QStringLiteral("startSpeaking:"));
    addItem(study, tr("Stop Speaking"), QStringLiteral("stopSpeaking:"));
    addItem(study, tr("Quick Look"), QStringLiteral("toggleQuicklookPanel:"));
    addItem(study, tr("Go to Note..."), QStringLiteral("showSlideNavigator:"));
    addItem(study, tr("Edit Note"), QStringLiteral("editNoteInCollectionView:"));
    study->addSeparator();
    addItem(study, tr("Change Slideshow Setup..."), QStringLiteral("rebuildSlideshow:"));
    menuBar->addMenu(study);

    auto *window = new QMenu(tr("&Window"), menuBar);
    window->setObjectName(QStringLiteral("windowMenu"));
    // The list of windows changes while the program runs, so the menu is rebuilt each time it is
    // about to open.
    connect(window, &QMenu::aboutToShow, this, [this, window] { fillWindowsMenu(window); });
    // Filled once now as well, so that the Main Window item and its Ctrl+0 exist before the menu
    // has ever been opened.
    fillWindowsMenu(window);
    menuBar->addMenu(window);

    // The setting is read only here; changing it later has no effect on a bar that is already
    // built.
    if (m_delegate.environment().userDefaults().boolForKey(LKAppDelegate::ShowDevelopMenuKey)) {
        auto *develop = new QMenu(tr("&Develop"), menuBar);
        develop->setObjectName(QStringLiteral("developMenu"));
        addItem(develop, tr("Dump Templates to Desktop"), QStringLiteral("dumpTemplatesToDesktop:"));
        addItem(develop, tr("Refresh Due Notes"), QStringLiteral("refreshDueNotes:"));
        menuBar->addMenu(develop);
    }

    QMenu *help = helpMenu(menuBar);
    menuBar->addMenu(help);

    // The New Slideshow submenu is listed by itself, beside the File menu that contains it.
    for (QMenu *menu : {file, slideshow, edit, stacks, study, window, help})
        routerFor()->attachMenu(menu);
}

// Returns the File menu and, through slideshowMenu, its submenu, which the caller attaches to the
// router separately. The pointer is written without a test and must not be null.
QMenu *LKAppMenus::fileMenu(QMenuBar *menuBar, QMenu **slideshowMenu)
{
    auto *file = new QMenu(tr("&File"), menuBar);
    file->setObjectName(QStringLiteral("fileMenu"));
    QMenu *slideshow = file->addMenu(tr("New &Slideshow"));
    slideshow->setObjectName(QStringLiteral("newSlideshowMenu"));
    // The position in this list is the number stored in the item, so the order is part of the
    // meaning: inserting a title in the middle would renumber the kinds after it. The translated
    // title plays no part in choosing the kind.
    const QStringList kinds = {
        tr("Custom Slideshow..."),
        tr("All Due Notes"),
        tr("Selected Notes"),
        tr("Selected Stacks"),
        tr("Due Notes in Selected Stacks"),
        tr("Selected Stacks, Second Prompt"),
        tr("Multiple Choice"),
        tr("Multiple Choice, Shared Choices"),
        tr("Wrongly Answered Notes in Selected Stacks"),
    };
    // For example, kind 1 is "All Due Notes": its item carries the data 1 and is the only one with
    // a shortcut, Ctrl+Shift+D. Kind 0, "Custom Slideshow...", carries 0 and no shortcut.
    for (int kind = 0; kind < kinds.size(); ++kind)
        addItem(slideshow, kinds[kind], QStringLiteral("newSlideshow:"),
                kind == 1 ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D) : QKeySequence(), kind);
    file->addSeparator();
    addItem(file, tr("&Quick Note"), QStringLiteral("addQuickNote:"));
    addItem(file, tr("Quick Screen &Grab"), QStringLiteral("addQuickScreenGrab:"));
    file->addSeparator();
    addItem(file, tr("&Import..."), QStringLiteral("import:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    addItem(file, tr("&Export..."), QStringLiteral("export:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    addItem(file, tr("&Save"), QStringLiteral("saveAction:"), QKeySequence::Save);
    addItem(file, tr("&Print..."), QStringLiteral("print:"), QKeySequence::Print);
    // The delegate's own action is added, not a routed copy, so this menu and the status menu show
    // the same item. addAction() does not take ownership of it. Without a quit action the
    // separator is left out too.
    if (QAction *quit = m_delegate.quitAction()) {
        file->addSeparator();
        file->addAction(quit);
    }
    *slideshowMenu = slideshow;
    return file;
}

// Apart from Preferences, these selectors have no handler in registerActions(); they depend on a
// responder earlier in the chain, such as the focused view. The standard key names let the
// platform choose the actual keys.
QMenu *LKAppMenus::editMenu(QMenuBar *menuBar)
{
    auto *edit = new QMenu(tr("&Edit"), menuBar);
    edit->setObjectName(QStringLiteral("editMenu"));
    addItem(edit, tr("&Undo"), QStringLiteral("undo:"), QKeySequence::Undo);
    addItem(edit, tr("&Redo"), QStringLiteral("redo:"), QKeySequence::Redo);
    edit->addSeparator();
    addItem(edit, tr("Cu&t"), QStringLiteral("cut:"), QKeySequence::Cut);
    addItem(edit, tr("&Copy"), QStringLiteral("copy:"), QKeySequence::Copy);
    addItem(edit, tr("&Paste"), QStringLiteral("paste:"), QKeySequence::Paste);
    addItem(edit, tr("&Delete"), QStringLiteral("delete:"), QKeySequence::Delete);
    addItem(edit, tr("Select &All"), QStringLiteral("selectAll:"), QKeySequence::SelectAll);
    edit->addSeparator();
    addItem(edit, tr("Pr&eferences..."), QStringLiteral("showPreferences:"),
            QKeySequence(Qt::CTRL | Qt::Key_Comma));
    return edit;
}

// None of these commands has a handler in this class, so the menu works only while a responder for
// them is in the chain.
QMenu *LKAppMenus::stacksMenu(QMenuBar *menuBar)
{
    auto *stacks = new QMenu(tr("&Stacks"), menuBar);
    stacks->setObjectName(QStringLiteral("stacksMenu"));
    addItem(stacks, tr("&New Stack"), QStringLiteral("addManualCase:"), QKeySequence::New);
    addItem(stacks, tr("New S&mart Stack"), QStringLiteral("addSmartCase:"),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    addItem(stacks, tr("New &Case"), QStringLiteral("addCollectionCase:"));
    stacks->addSeparator();
    addItem(stacks, tr("&Get Info"), QStringLiteral("getInfo:"), QKeySequence(Qt::CTRL | Qt::Key_I));
    stacks->addSeparator();
    addItem(stacks, tr("&Update Due Status of Selected Stacks"), QStringLiteral("updateDueStatusOfNotes:"));
    addItem(stacks, tr("Update Due Status of A&ll Notes"), QStringLiteral("updateDueStatusOfAllNotes:"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    stacks->addSeparator();
    addItem(stacks, tr("&Empty Trash"), QStringLiteral("emptyTrash:"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    return stacks;
}

// Each of these selectors is registered in registerActions() without an enabling test, so the
// commands do not depend on a loaded library or a main window.
QMenu *LKAppMenus::helpMenu(QMenuBar *menuBar)
{
    auto *help = new QMenu(tr("&Help"), menuBar);
    help->setObjectName(QStringLiteral("helpMenu"));
    addItem(help, tr("Larkspan &Help"), QStringLiteral("showHelp:"), QKeySequence(Qt::Key_F1));
    addItem(help, tr("Larkspan &Web Site"), QStringLiteral("openWebSite:"));
    addItem(help, tr("&Support Web Site"), QStringLiteral("openSupportWebSite:"));
    addItem(help, tr("&Email Support..."), QStringLiteral("composeSupportEmail:"));
    help->addSeparator();
    addItem(help, tr("Larkspan for iPhone and iPad"), QStringLiteral("buyAppForIOS:"));
    addItem(help, tr("Rate Larkspan"), QStringLiteral("rateInAppStore:"));
    help->addSeparator();
    addItem(help, tr("&About Larkspan"), QStringLiteral("orderFrontStandardAboutPanel:"));
    return help;
}

// Later calls return the same menu, so its contents are fixed by the first call, including whether
// Quit is present.
QMenu *LKAppMenus::statusMenu()
{
    if (m_statusMenu)
        return m_statusMenu;
    // No parent is given, because the menu hangs from the status item and not from a widget; the
    // destructor deletes it.
    m_statusMenu = new QMenu;
    m_statusMenu->setObjectName(QStringLiteral("statusItemMenu"));
    addItem(m_statusMenu, tr("Quick Note"), QStringLiteral("addQuickNote:"));
    addItem(m_statusMenu, tr("Quick Screen Grab"), QStringLiteral("addQuickScreenGrab:"));
    m_statusMenu->addSeparator();
    addItem(m_statusMenu, tr("Show Larkspan"), QStringLiteral("showMainWindow:"));
    addItem(m_statusMenu, tr("Preferences..."), QStringLiteral("showPreferences:"));
    if (QAction *quit = m_delegate.quitAction()) {
        m_statusMenu->addSeparator();
        m_statusMenu->addAction(quit);
    }
    routerFor()->attachMenu(m_statusMenu);
    return m_statusMenu;
}

// Keeps the order in which Qt reports the top-level widgets. A window has to be visible and titled
// to be listed, since the title is all the user sees of it in the menu.
QList<QWidget *> LKAppMenus::windowsMenuWindows()
{
    QList<QWidget *> windows;
    // Top-level widgets exist only under a QApplication; with a plain core or GUI application the
    // list is empty.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return windows;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget *window : all) {
        if (!window->isWindow() || !window->isVisible() || window->windowTitle().isEmpty())
            continue;
        if (window->property(ExcludedFromWindowsMenuProperty).toBool())
            continue;
        // A QMenu is a top-level widget of its own while it is open, and the Window menu must not
        // list menus.
        if (qobject_cast<QMenu *>(window))
            continue;
        // The main window has its own item at the top.
        if (window->property(MainWindowProperty).toBool())
            continue;
        windows.append(window);
    }
    return windows;
}

// Rebuilds the menu from nothing. Main Window comes first and goes through the router; the other
// items are made without a selector because each belongs to one particular window.
void LKAppMenus::fillWindowsMenu(QMenu *menu)
{
    // Deletes the items this menu owns, and with them their connections, so repeated filling
    // neither piles up items nor fires one twice.
    menu->clear();
    addItem(menu, tr("Main Window"), QStringLiteral("showMainWindow:"), QKeySequence(Qt::CTRL | Qt::Key_0));
    const QList<QWidget *> windows = windowsMenuWindows();
    if (!windows.isEmpty())
        menu->addSeparator();
    for (QWidget *window : windows) {
        QAction *item = menu->addAction(window->windowTitle());
        item->setObjectName(QStringLiteral("windowItem"));
        // The item can outlast its window, which may be destroyed before the item is chosen or the
        // menu refilled. The guarded pointer is null by then and the click does nothing.
        QPointer<QWidget> target(window);
        connect(item, &QAction::triggered, this, [target] {
            if (!target)
                return;
            // show() also covers a window hidden since the menu was filled; raising brings it to
            // the front, and activating asks for the keyboard focus.
            target->show();
            target->raise();
            target->activateWindow();
        });
    }
}

} // namespace lk
