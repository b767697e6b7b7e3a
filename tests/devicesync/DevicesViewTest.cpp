/*
 * Runs the devices view controller with its real widgets and a browser worked by hand. The
 * controller gets a factory for its browser, then an alert presenter and a library, and its
 * stacked view shows either a message or the sync view of the selected device. The tests select,
 * tick and click as a user would, then look at the widgets, the cases and the sync manager behind
 * them. Weak pointers show when a view or a sheet has really been destroyed.
 */
#include "SyncHarness.h"

#include "devicesync/session/LKTouchDevicesController.h"
#include "devicesync/ui/LKTouchDeviceSyncView.h"
#include "devicesync/ui/LKTouchDevicesViewController.h"
#include "ui/kit/LKAlertPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace lk::devicesynctest {
namespace {

class ListedBrowser : public LKServiceBrowser
{
public:
    void searchForServices(const QString &, const QString &) override {}
    void resolve(const LKResolvedService &, int) override {}
    void stop() override {}
    // Finds and resolves in one go with a fixed address and port, so the device is listed when
    // this returns.
    void appear(const QString &name)
    {
        LKResolvedService s{name, SyncServiceType, QStringLiteral("local"), {}, {QHostAddress::LocalHost}, 1};
        delegate()->serviceBrowserDidFindService(s);
        delegate()->serviceDidResolve(s);
    }
    // Names the service by the same values that appear used, since the controller has to match it
    // with the one it lists.
    void disappear(const QString &name)
    {
        delegate()->serviceBrowserDidRemoveService(LKResolvedService{
            name, SyncServiceType, QStringLiteral("local"), {}, {QHostAddress::LocalHost}, 1});
    }
};

class DevicesView : public DeviceSyncFixture
{
};

TEST_F(DevicesView, TheSelectedDeviceShowsItsCasesWithBoxes)
{
    auto *top = insert<LKCollectionCase>();
    top->setTitle("Languages");
    top->setUserCreated(true);
    LKManualCase *german = stack("German");
    LKManualCase *french = stack("French");
    top->addCase(german);
    top->addCase(french);
    library->save();

    ListedBrowser *browser = nullptr;
    // The controller owns the browser that the factory makes. The test keeps a bare pointer to
    // drive it, which is set only once the factory has run, hence the check on browser below.
    LKTouchDevicesViewController controller([&] {
        auto made = std::make_unique<ListedBrowser>();
        browser = made.get();
        return made;
    });
    controller.setAlertPresenter(&alerts);
    controller.setLibrary(library.get());
    auto *stack = qobject_cast<QStackedWidget *>(controller.view());
    ASSERT_TRUE(stack && browser);
    EXPECT_EQ(controller.message(),
              QStringLiteral("No iOS device with Larkspan was found on the local network."));

    browser->appear("First");
    browser->appear("Second");
    controller.selectDevice(controller.devices()[0]);
    // Weak, so that the test can see further down that another selection destroys this view.
    QPointer<LKTouchDeviceSyncView> first = controller.syncView();
    ASSERT_TRUE(first);
    EXPECT_EQ(stack->currentWidget(), first.data());

    QTreeWidget *outline = first->caseOutline();
    QTreeWidgetItem *languages = nullptr;
    // Searched by title, because the outline may hold other items at the top level.
    for (int i = 0; i < outline->topLevelItemCount(); ++i)
        if (outline->topLevelItem(i)->text(0) == "Languages")
            languages = outline->topLevelItem(i);
    ASSERT_TRUE(languages);
    ASSERT_EQ(languages->childCount(), 2);
    // Ticking the collection's box must reach the model of both children. Unticking the first
    // child, German, then leaves the parent partly checked, because French is still on.
    languages->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(german->includeInWiFiSync() && french->includeInWiFiSync());
    languages->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(languages->checkState(0), Qt::PartiallyChecked);
    EXPECT_FALSE(german->includeInWiFiSync());

    // Inside the dark detail pane, the sync view's dark texts stand on the
    // window's light background.
    struct DarkPane : QWidget
    {
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::black); }
    } pane;
    // The window's frame is dark by its palette as well.
    QPalette dark = pane.palette();
    dark.setColor(QPalette::Window, Qt::black);
    pane.setPalette(dark);
    pane.resize(400, 300);
    stack->setParent(&pane);
    stack->setGeometry(0, 0, 400, 300);
    // Taken three pixels in from the bottom right corner. If the view left its background
    // unpainted or took the palette of its parent, this pixel would be black.
    const QImage shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() - 3).rgb(),
              QApplication::palette().color(QPalette::Window).rgb());
    // The pane is destroyed before the controller and would delete its children with it, so the
    // stack has to be taken out first.
    stack->setParent(nullptr);

    controller.selectDevice(controller.devices()[1]);
    // The old view is gone as soon as the selection returns, with no events handled in between.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(controller.syncView());
    controller.selectDevice(std::nullopt);
    EXPECT_EQ(stack->currentWidget()->objectName(), QString());
    EXPECT_EQ(controller.message(), QStringLiteral("Select a device under DEVICES to sync with it."));
}

TEST_F(DevicesView, TheWarningIsASheetAndADeviceThatLeavesMeanwhileEndsCleanly)
{
    LKAlertPresenter sheets(environment->scheduler());
    ListedBrowser *browser = nullptr;
    LKTouchDevicesViewController controller([&] {
        auto made = std::make_unique<ListedBrowser>();
        browser = made.get();
        return made;
    });
    controller.setAlertPresenter(&sheets);
    controller.setLibrary(library.get());
    QWidget *window = controller.view();
    window->show();
    // Brings the device up, selects it and presses Sync. It returns the sheet only if exactly one
    // is showing, and null otherwise, so the callers check the result before using it.
    auto pressSync = [&]() -> QPointer<QMessageBox> {
        browser->appear("Phone");
        controller.selectDevice(controller.devices().value(0));
        if (!controller.syncView())
            return {};
        controller.syncView()->syncButton()->click();
        // No loop of its own: the click has returned with the sheet up.
        const QList<QMessageBox *> up = sheets.visibleAlerts();
        return up.size() == 1 ? up[0] : nullptr;
    };

    QPointer<QMessageBox> box = pressSync();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Syncing replaces all Larkspan data")));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(controller.devicesController()->syncController()->syncManager(), nullptr);
    QPointer<LKTouchDeviceSyncView> view = controller.syncView();
    // The device leaves while its warning is still unanswered. The sync view must go at once, and
    // the sheet must not outlive the question it asks.
    browser->disappear("Phone");
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(controller.devices().size(), 0);
    // The sheet is deleted later through a posted event, which has to be delivered by hand because
    // no event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
    EXPECT_TRUE(sheets.visibleAlerts().isEmpty());
    EXPECT_FALSE(environment->userDefaults().boolForKey(TouchDeviceSyncOptions::SuppressWarningKey));

    // A device that stays: Continue in the sheet begins the sync.
    box = pressSync();
    ASSERT_TRUE(box);
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("Continue"))
            button->click();
    ASSERT_TRUE(controller.syncView());
    EXPECT_NE(controller.devicesController()->syncController()->syncManager(), nullptr);
    EXPECT_FALSE(controller.syncView()->syncButton()->isEnabled());
    // This time the device leaves after the sync has begun, and the view must go just the same.
    browser->disappear("Phone");
    EXPECT_EQ(controller.syncView(), nullptr);
}

} // namespace
} // namespace lk::devicesynctest
