/*
 * Drives a real main window through clicks, keys, resizes and advanced time, then checks its
 * geometry, modes, navigation depth, toolbar and saved defaults. Every case runs on one fixture,
 * which opens a library, builds the window controller on it and shows the window before the case
 * starts. Many effects arrive late, through the main queue, posted events or timed work, so cases
 * call settle() or advance() between acting and checking. Beeps from the action router are counted
 * and alerts go to a recorder, so a case can check that the window stayed silent.
 */
#include "MainWindowTestSupport.h"

#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/LKCaseCounter.h"
#include "mainwindow/LKCasesOutlineView.h"
#include "mainwindow/LKMainWindow.h"
#include "mainwindow/sourcelist/LKCasesSourceListNode.h"
#include "model/entities/LKManualCase.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKToolbar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

namespace lk {
namespace {

using namespace mainwindowtest;

// The real window, shown on the offscreen platform and driven by clicks,
// menu items and keys.
class MainWindowOnScreen : public librarytest::LibraryFixture
{
protected:
    // The library has to be open first because the controller is built on it. If the exposure
    // check fails, GoogleTest skips the test body but still runs TearDown().
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        controller = std::make_unique<LKMainWindowController>(library.get());
        controller->setAlertPresenter(&alerts);
        window = controller->mainWindow();
        window->resize(1000, 640);
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        // Installed last, so beeps raised while the window opens are not counted.
        router().setBeep([this] { ++beeps; });
    }
    void TearDown() override
    {
        // The router is reached through the application, not the fixture, so the hook that
        // captured this test has to be replaced before the test object goes.
        router().setBeep([] { QApplication::beep(); });
        // The controller goes while the library still exists, and the queue is drained before the
        // base fixture takes the rest down.
        controller.reset();
        runMainQueue();
        LibraryFixture::TearDown();
    }

    static ActionRouter &router() { return LKApplication::instance()->actionRouter(); }

    // Lets the navigation stack and the layouts catch up.
    void settle()
    {
        // The queue is drained twice because handling events can put new work on it, which the
        // last call picks up. Objects waiting on deleteLater() are not covered; the rename tests
        // flush those themselves.
        runMainQueue();
        QApplication::processEvents();
        QApplication::sendPostedEvents();
        runMainQueue();
    }

    LKNavigationViewController *navigation() const
    {
        return controller->detailViewController()->hostedNavigationViewController();
    }

    // Pushes a page with a text field on the detail pane's stack and
    // focuses the field.
    QLineEdit *pushPageWithField()
    {
        auto *page = new LKViewController;
        // The field is a child of the page's view, so the returned pointer is good only as long as
        // that view lives.
        auto *field = new QLineEdit(page->view());
        (new QVBoxLayout(page->view()))->addWidget(field);
        navigation()->pushViewController(page);
        settle();
        field->setFocus();
        return field;
    }

    // A saved stack, shown in the source list.
    LKManualCase *savedStack(const QString &title)
    {
        // This method returns a value, so it cannot use ASSERT macros. A failed save is only
        // recorded, and callers check HasFailure() before they go on.
        LKManualCase *made = stack(title);
        Error error;
        EXPECT_TRUE(context()->save(&error)) << error.toString().toStdString();
        advance(1.0); // the source list's coalesced refresh
        settle();
        return made;
    }

    // The source list's row of the stack, with the list focused in the
    // active window; null (and a failure) when the row is missing.
    LKCasesSourceListNodePtr focusedSourceListRow(const LKManualCase *manualCase)
    {
        LKCasesViewController *cases = controller->casesViewController();
        LKCasesSourceListNodePtr node;
        // Only direct children of the cases group are searched, and they are matched by pointer,
        // not by title.
        for (const LKCasesSourceListNodePtr &child : cases->casesGroup()->children()) {
            if (child->representedCase() == manualCase)
                node = child;
        }
        EXPECT_TRUE(node) << "no row for the stack";
        // A row inside a collapsed group is not laid out, so the groups are expanded before a
        // caller tries to edit it.
        cases->outlineView()->expandAll();
        window->activateWindow();
        // Keyboard focus takes effect only in the active window, so activation is awaited before
        // the list is focused.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        cases->outlineView()->setFocus();
        settle();
        return node;
    }

    // Opens the row's title for editing; the field once it has the focus,
    // else null (and a failure).
    QPointer<QLineEdit> openRenameField(const LKCasesSourceListNodePtr &node)
    {
        LKCasesViewController *cases = controller->casesViewController();
        cases->outlineView()->edit(cases->indexForNode(node));
        // Qt item views create their editors as children of the viewport. The QPointer turns null
        // when the view deletes the editor, which is how callers see that editing has ended.
        QPointer<QLineEdit> editor = cases->outlineView()->viewport()->findChild<QLineEdit *>();
        EXPECT_NE(editor, nullptr);
        // The null check comes first, so nothing is waited for without an editor. Focus may arrive
        // after edit() returns, hence the wait of up to 2000 ms.
        if (!editor || !QTest::qWaitFor([&] { return editor->hasFocus(); }, 2000)) {
            ADD_FAILURE() << "the rename field did not open with the focus";
            return nullptr;
        }
        return editor;
    }

    static QString galleryFolder()
    {
        // The build folder macro is joined to the suffix by the compiler, so it has to expand to a
        // string literal.
        const QString path = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
        // mkpath() also succeeds when the folder is already there, so this can run for each image.
        QDir().mkpath(path);
        return path;
    }

    void saveImage(const QString &name)
    {
        settle();
        // grab() renders the widget into a pixmap and does not read the screen, so it works on the
        // offscreen platform too.
        const QImage image = window->grab().toImage();
        const QString path = galleryFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
        // A failed ASSERT leaves only this helper: the test is marked as failed, but the caller's
        // next line still runs.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        std::printf("gallery: %s\n", qPrintable(path));
    }

    // Owns the window. Resetting it leaves the pointer below dangling until mainWindow() is read
    // again.
    std::unique_ptr<LKMainWindowController> controller;
    LKMainWindow *window = nullptr;
    int beeps = 0;
};

// The content starts at half the toolbar's height: with a 40 high band it begins at y = 20 and is
// 20 shorter than the frame. The band still covers the content's first 20 rows, so the split view
// has to start at 40 in the frame's coordinates.
TEST_F(MainWindowOnScreen, ContentReachesHalfAToolbarUnderTheBand)
{
    const QRect frame = window->frameView()->rect();
    EXPECT_EQ(window->toolbarHeight(), 40.0);
    EXPECT_EQ(window->toolbarView()->geometry(), QRect(0, 0, frame.width(), 40));
    EXPECT_EQ(window->contentView()->geometry(), QRect(0, 20, frame.width(), frame.height() - 20));
    // The band lies over the content.
    QWidget *atBand = window->frameView()->childAt(frame.width() / 2, 30);
    // At y = 30 the band (0 to 39) and the content (from 20) overlap, so the widget childAt()
    // returns shows which of them is on top.
    ASSERT_NE(atBand, nullptr);
    EXPECT_TRUE(atBand == window->toolbarView() || window->toolbarView()->isAncestorOf(atBand));
    // What the mode shows starts below the band.
    EXPECT_EQ(controller->splitView()->mapTo(window->frameView(), QPoint(0, 0)), QPoint(0, 40));
    // The mode buttons sit centred in the band.
    QAbstractButton *middle = controller->modeButtons()->button(1);
    const QPoint centre = middle->mapTo(window->frameView(), middle->rect().center());
    EXPECT_NEAR(centre.x(), frame.width() / 2, 2);
    EXPECT_NEAR(centre.y(), 20, 2);

    // Height, content geometry and the rect conversion are read before settle(), so they have to
    // change within the call itself. Only the split view's position waits for its layout.
    window->setToolbarVisible(false);
    EXPECT_EQ(window->toolbarHeight(), 0.0);
    EXPECT_EQ(window->contentView()->geometry(), frame);
    EXPECT_EQ(window->frameRectForContentRect(QRectF(frame)), QRectF(frame));
    settle();
    EXPECT_EQ(controller->splitView()->mapTo(window->frameView(), QPoint(0, 0)), QPoint(0, 0));
    // With the band back, the content is 20 shorter than the frame again, and the conversion has
    // to add that half band to return the full frame.
    window->setToolbarVisible(true);
    // And back: the frame of the content is the whole client area.
    EXPECT_EQ(window->frameRectForContentRect(window->contentView()->geometry()), QRectF(frame));
}

TEST_F(MainWindowOnScreen, WideningTheWindowWidensOnlyTheDetailPane)
{
    QSplitter *split = controller->splitView();
    const int sourceList = split->widget(0)->width();
    const int detail = split->widget(1)->width();
    // Guards the check below: a collapsed source list would also keep its width, at zero, and pass
    // for nothing.
    EXPECT_GT(sourceList, 100);
    window->resize(window->width() + 300, window->height());
    settle();
    EXPECT_EQ(split->widget(0)->width(), sourceList);
    EXPECT_EQ(split->widget(1)->width(), detail + 300);
    // The two panes and the one handle between them have to fill the splitter exactly.
    EXPECT_EQ(split->widget(1)->width(), split->width() - sourceList - split->handleWidth());
}

TEST_F(MainWindowOnScreen, ModeButtonsMenuItemsAndKeysSwitchTheModes)
{
    // Button ids and menu item indexes follow the same order: 0 is browse, 1 slideshow and 2
    // stores.
    QTest::mouseClick(controller->modeButtons()->button(1), Qt::LeftButton);
    EXPECT_EQ(controller->mode(), LKMainWindowController::SlideshowMode);
    saveImage(QStringLiteral("main-window-slideshow"));

    controller->modeMenuItems().at(2)->trigger();
    EXPECT_EQ(controller->mode(), LKMainWindowController::StoresMode);
    // A click checks its button by itself, but after a menu item or a key the button group has to
    // be brought into line with the mode.
    EXPECT_EQ(controller->modeButtons()->checkedId(), 2);
    saveImage(QStringLiteral("main-window-stores"));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The keys count from one and the button ids from zero, so Ctrl+1 ends on button 0.
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(controller->mode(), LKMainWindowController::BrowseMode);
    EXPECT_EQ(controller->modeButtons()->checkedId(), 0);
    saveImage(QStringLiteral("main-window-browse"));

    controller->detailViewController()->setDisplayedDetailType(LKDetailViewController::TouchDevicesDetail);
    saveImage(QStringLiteral("main-window-browse-devices"));
}

TEST_F(MainWindowOnScreen, EscapeGoesBackOneLevelInTheNavigationStack)
{
    pushPageWithField();
    ASSERT_EQ(navigation()->viewControllers().size(), 2);
    // The key goes where a real key press would, to the focus widget, and to the window only if
    // nothing has the focus. Qt passes a key that a widget ignores on to its parents.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation()->viewControllers().size(), 1);
    EXPECT_EQ(beeps, 0);
    // At the root there is nowhere to go: nothing changes.
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation()->viewControllers().size(), 1);
}

// Escape belongs to the focus widget first: renaming a stack in the source
// list, it cancels the rename and nothing else; only an Escape no widget
// takes goes back in the navigation stack, and with nowhere to go it is
// silent.
TEST_F(MainWindowOnScreen, EscapeCancelsASourceListRenameBeforeItGoesBack)
{
    LKManualCase *mine = savedStack(QStringLiteral("Mine"));
    ASSERT_FALSE(HasFailure());
    // Gives the stack a second level, so an Escape that slipped past the rename would show as a
    // drop from 2 to 1.
    pushPageWithField();
    ASSERT_EQ(navigation()->viewControllers().size(), 2);

    LKCasesOutlineView *outline = controller->casesViewController()->outlineView();
    const LKCasesSourceListNodePtr node = focusedSourceListRow(mine);
    ASSERT_FALSE(HasFailure());

    // The ASSERT inside returns from the lambda only. A missing editor fails the test, but the
    // checks after the call still run.
    auto rename = [&](const QString &typed, Qt::Key key) {
        QPointer<QLineEdit> editor = openRenameField(node);
        ASSERT_NE(editor, nullptr);
        editor->setText(typed);
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
        // settle() does not destroy objects waiting on deleteLater(). Asking for that event type
        // by name does, and only then can the QPointer show that the editor is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(editor) << "the editor is closed";
    };

    rename(QStringLiteral("Renamed"), Qt::Key_Escape);
    EXPECT_EQ(mine->title(), QStringLiteral("Mine")) << "Escape cancels the rename";
    EXPECT_EQ(navigation()->viewControllers().size(), 2) << "and goes no further";
    EXPECT_EQ(beeps, 0);

    rename(QStringLiteral("Ours"), Qt::Key_Return);
    EXPECT_EQ(mine->title(), QStringLiteral("Ours")) << "Return commits";
    EXPECT_EQ(navigation()->viewControllers().size(), 2);

    // No editor now: the outline leaves Escape alone, and the stack goes back.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : outline, Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation()->viewControllers().size(), 1);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : outline, Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation()->viewControllers().size(), 1);
    EXPECT_EQ(beeps, 0) << "an Escape with nowhere to go is silent";
}

// The badges' counts land whenever the store has counted, also while a
// stack's title is being typed: the row is drawn again, and what was typed
// stays in the field and is what Return commits.
TEST_F(MainWindowOnScreen, CountsLandingDuringARenameKeepWhatWasTyped)
{
    LKManualCase *mine = savedStack(QStringLiteral("Mine"));
    ASSERT_FALSE(HasFailure());
    const LKCasesSourceListNodePtr node = focusedSourceListRow(mine);
    ASSERT_FALSE(HasFailure());

    QPointer<QLineEdit> editor = openRenameField(node);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Mine")) << "the field opens on the title";
    // Selecting everything first makes the typed keys replace the title, not add to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Ours"));

    // Emitting the signal by hand fixes the moment: the counts land after the typing and before
    // Return, without waiting for the store to count.
    emit controller->casesViewController()->caseCounter()->countsDidArrive({mine});
    EXPECT_EQ(editor->text(), QStringLiteral("Ours")) << "the redrawn row leaves the field alone";

    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor);
    EXPECT_EQ(mine->title(), QStringLiteral("Ours"));
}

TEST_F(MainWindowOnScreen, AltTabInsertsATabCharacterAndTabDoesNot)
{
    QLineEdit *field = pushPageWithField();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Activating the window can move the focus, so the field is focused again before any key is
    // sent.
    field->setFocus();
    field->setText(QStringLiteral("ab"));
    // setText() leaves the cursor at the end, so the tab lands after "ab". The plain Tab that
    // follows has to leave that text as it is.
    QTest::keyClick(field, Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("ab\t"));
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->text(), QStringLiteral("ab\t"));
}

TEST_F(MainWindowOnScreen, AddingAChildWindowIsAnnounced)
{
    librarytest::NotificationLog posted(environment->notificationCenter(),
                                        {LKMainWindow::DidAddChildWindowNotification});
    const void *sender = nullptr;
    posted.onPost = [&](const Notification &n) { sender = n.object; };
    // No delete is needed here: the window becomes the widget's Qt parent and deletes it with its
    // other children.
    auto *child = new QWidget;
    window->addChildWindow(child);
    EXPECT_EQ(child->parentWidget(), window);
    // QWidget::setParent() without flags would turn the child into an embedded widget, so
    // addChildWindow() has to keep it a window of its own.
    EXPECT_TRUE(child->isWindow());
    EXPECT_EQ(posted.count(LKMainWindow::DidAddChildWindowNotification), 1);
    EXPECT_EQ(sender, static_cast<const void *>(window));
}

TEST_F(MainWindowOnScreen, MovingAnyWindowLaysTheMainWindowOutAgain)
{
    // A taller band that the window has not laid out for yet.
    window->toolbarView()->resize(window->toolbarView()->width(), 60);
    // The content sits at half the band's height, so 60 should give 30. Still finding 20 shows
    // that resizing the toolbar alone triggers no layout, and that the later change comes from the
    // other window's move.
    EXPECT_EQ(window->contentView()->y(), 20);
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // An offset from the current position makes sure that the window really moves, wherever the
    // platform placed it.
    other.move(other.x() + 40, other.y() + 30);
    settle();
    EXPECT_EQ(window->contentView()->y(), 30);
}

TEST_F(MainWindowOnScreen, InFullScreenTheToolbarShowsOnlyNearTheTopEdge)
{
    LKToolbar *band = window->toolbarView();
    window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    settle();
    EXPECT_FALSE(band->isVisible());
    QWidget *content = window->contentView();
    // A hover without buttons, sent straight to the content so that no real pointer is needed. The
    // local and global positions are made from the same point and agree.
    QMouseEvent nearTop(QEvent::MouseMove, QPointF(50, 1), content->mapToGlobal(QPointF(50, 1)), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &nearTop);
    EXPECT_TRUE(band->isVisible());
    QMouseEvent below(QEvent::MouseMove, QPointF(50, 300), content->mapToGlobal(QPointF(50, 300)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &below);
    EXPECT_FALSE(band->isVisible());
    // The band's room goes to the content: no empty strip at the top.
    EXPECT_EQ(window->toolbarHeight(), 0.0);
    // Outside full screen the content would start at y = 20; here it covers the whole frame.
    EXPECT_EQ(content->geometry(), window->frameView()->rect());
    EXPECT_EQ(controller->splitView()->mapTo(window->frameView(), QPoint(0, 0)), QPoint(0, 0));
}

// F11 as the X server delivers it (xdotool, another client), on a real
// display; offscreen the key goes to the window directly.
TEST_F(MainWindowOnScreen, F11TogglesFullScreenAndTheMenuShowsIt)
{
    QAction *item = controller->fullScreenMenuItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F11)) << "the key the menu shows";
    window->activateWindow();
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (onX11) {
        // On X11 a key from xdotool goes to whichever window has the keyboard, so this one has to
        // be active first. Elsewhere the key click is sent to the window object itself.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // Without X11 or an installed xdotool this falls back to a Qt key click. execute() returns
    // when the tool exits, which can be before the window has reacted, hence the waits of up to
    // 5000 ms after each press.
    const auto pressF11 = [&] {
        if (onX11 && !xdotool.isEmpty())
            QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("F11")});
        else
            QTest::keyClick(window, Qt::Key_F11);
    };
    LKToolbar *band = window->toolbarView();
    pressF11();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }, 5000));
    settle();
    EXPECT_FALSE(band->isVisible()) << "the toolbar hides until the pointer reaches the top";
    EXPECT_EQ(window->contentView()->geometry().top(), 0);
    // The text names what the item will do next, so it changes with the window's state.
    EXPECT_EQ(item->text(), QStringLiteral("Exit &Full Screen"));

    pressF11();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen(); }, 5000));
    EXPECT_EQ(item->text(), QStringLiteral("Enter &Full Screen"));
}

TEST_F(MainWindowOnScreen, ASheetSlidesOutOnePointBelowTheContentTop)
{
    QWidget sheet(window, Qt::Sheet);
    sheet.resize(300, 200);
    // The sheet is centred across the window: widths of 1000 and 300 give x = 350. As a window of
    // its own it reports its position in screen coordinates, so the expected point is mapped to
    // global.
    window->positionSheet(&sheet);
    const int contentTop = window->contentView()->mapTo(window, QPoint(0, 0)).y();
    EXPECT_EQ(sheet.pos(), window->mapToGlobal(QPoint((window->width() - 300) / 2, contentTop + 1)));
}

TEST_F(MainWindowOnScreen, TheToolbarFadesInASecondAfterFullScreen)
{
    LKToolbar *band = window->toolbarView();
    window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    // In full screen the toolbar hides until the pointer reaches the top.
    EXPECT_FALSE(band->isVisible());

    window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    EXPECT_FALSE(band->isVisible());
    {
        // The delay also runs while a modal dialog is up.
        ModalScope modal(environment->scheduler());
        // 0.9 seconds is still short of the one second delay; 0.2 more makes 1.1 and passes it.
        advance(0.9);
        EXPECT_FALSE(band->isVisible());
        advance(0.2);
    }
    EXPECT_TRUE(band->isVisible());
    ASSERT_NE(window->toolbarAnimation(), nullptr);
    // The fade itself takes another 1000 ms, counted from the end of the delay.
    EXPECT_EQ(window->toolbarAnimation()->duration(), 1000);
    EXPECT_EQ(window->toolbarAnimation()->state(), QAbstractAnimation::Running);
    // The full height already counts while the fade is still running, so the layout does not wait
    // for it.
    EXPECT_EQ(window->toolbarHeight(), 40.0);
}

// A window built without its screens still switches to them (empty) and
// refuses the commands that need them with a beep, never an alert.
TEST_F(MainWindowOnScreen, AWindowWithoutItsScreensRefusesTheirCommandsQuietly)
{
    ASSERT_NE(controller->storesViewController(), nullptr);
    // Hides the fixture's counter of the same name. This one counts the cases controller's own
    // beep hook, not the router's, and expects one beep for each refused command.
    int beeps = 0;
    controller->casesViewController()->setBeep([&] { ++beeps; });
    controller->casesViewController()->addQuickNote(nullptr);
    controller->casesViewController()->importSampleData(nullptr);
    EXPECT_EQ(beeps, 2);
    // SetUp() gave this recorder to the controller as its alert presenter.
    EXPECT_TRUE(alerts.alerts.isEmpty());
    controller->setMode(LKMainWindowController::StoresMode);
    EXPECT_EQ(controller->mode(), unsigned(LKMainWindowController::StoresMode));
}

TEST_F(MainWindowOnScreen, SizePositionMaximizedAndSourceListWidthAreKept)
{
    UserDefaults &defaults = environment->userDefaults();
    // Clears any maximized or full screen state, so the size and position below apply to the
    // normal frame.
    window->setWindowState(Qt::WindowNoState);
    window->resize(700, 500);
    window->move(40, 30);
    controller->splitView()->setSizes({260, 440});
    settle();
    // Written half a second after the last change, without closing.
    advance(0.6);
    const QVariantList frame = defaults.arrayForKey(LKMainWindowController::FrameKey);
    // The frame is kept as x, y, width and height. This has to stop the test on another length,
    // since the entries are read by index.
    ASSERT_EQ(frame.size(), 4);
    EXPECT_EQ(frame[2].toInt(), 700);
    EXPECT_EQ(frame[3].toInt(), 500);
    EXPECT_EQ(defaults.integerForKey(LKMainWindowController::SourceListWidthKey), 260);
    EXPECT_FALSE(defaults.boolForKey(LKMainWindowController::MaximizedKey));

    // The next window takes them up.
    const QPoint position = window->pos();
    // The old controller goes before the new one is built, so two windows never share the defaults
    // here.
    controller.reset();
    controller = std::make_unique<LKMainWindowController>(library.get());
    window = controller->mainWindow();
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    EXPECT_EQ(window->size(), QSize(700, 500));
    // Compared with what the first window reported, not with 40, 30, because the platform may have
    // placed it elsewhere.
    EXPECT_EQ(window->pos(), position);
    EXPECT_EQ(controller->splitView()->sizes().value(0), 260);

    // Maximized: the flag is kept and the frame it goes back to.
    window->setWindowState(Qt::WindowMaximized);
    settle();
    // Saves at once, without waiting for the delayed write used above.
    controller->saveWindowState();
    EXPECT_TRUE(defaults.boolForKey(LKMainWindowController::MaximizedKey));
    EXPECT_EQ(defaults.arrayForKey(LKMainWindowController::FrameKey)[2].toInt(), 700);
    controller.reset();
    controller = std::make_unique<LKMainWindowController>(library.get());
    window = controller->mainWindow();
    // Read before showWindow(), so the state has to be restored while the controller is being
    // built.
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

TEST_F(MainWindowOnScreen, AFrameSavedForAScreenThatIsGoneOpensOnAPresentOne)
{
    environment->userDefaults().setObject(QVariantList{9000, 7000, 700, 500},
                                          LKMainWindowController::FrameKey);
    // The saved frame is taken up when a controller is built, so the one from SetUp() has to be
    // replaced. The new window is not even shown before it is checked.
    controller.reset();
    controller = std::make_unique<LKMainWindowController>(library.get());
    window = controller->mainWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The whole rectangle has to fit, not just its corner, and the available area leaves out room
    // taken by panels or docks.
    EXPECT_TRUE(screen.contains(QRect(window->pos(), window->size())))
        << "at " << window->pos().x() << "," << window->pos().y();
}

TEST_F(MainWindowOnScreen, TheWindowHasAMinimumSizeAndComesBackFromMinimized)
{
    window->resize(150, 80);
    settle();
    EXPECT_GE(window->width(), LKMainWindowController::MinimumSize.width());
    EXPECT_GE(window->height(), LKMainWindowController::MinimumSize.height());

    window->showMinimized();
    settle();
    // Stops here if the platform did not minimize the window, because the checks below would then
    // pass without testing anything.
    ASSERT_TRUE(window->windowState() & Qt::WindowMinimized);
    // What a second launch does.
    controller->showWindow();
    settle();
    // Tests the minimized bit alone; other state flags may stay set.
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace lk
