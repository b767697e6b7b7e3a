#include "SyncHarness.h"

#include "devicesync/ui/LKTouchDeviceSyncView.h"
#include "devicesync/ui/LKTouchDevicesViewController.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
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
    void appear(const QString &name)
    {
        LKResolvedService s{name, SyncServiceType, QStringLiteral("local"), {}, {QHostAddress::LocalHost}, 1};
        delegate()->serviceBrowserDidFindService(s);
        delegate()->serviceDidResolve(s);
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
    QPointer<LKTouchDeviceSyncView> first = controller.syncView();
    ASSERT_TRUE(first);
    EXPECT_EQ(stack->currentWidget(), first.data());

    QTreeWidget *outline = first->caseOutline();
    QTreeWidgetItem *languages = nullptr;
    for (int i = 0; i < outline->topLevelItemCount(); ++i)
        if (outline->topLevelItem(i)->text(0) == "Languages")
            languages = outline->topLevelItem(i);
    ASSERT_TRUE(languages);
    ASSERT_EQ(languages->childCount(), 2);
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
    const QImage shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() - 3).rgb(),
              QApplication::palette().color(QPalette::Window).rgb());
    stack->setParent(nullptr);

    controller.selectDevice(controller.devices()[1]);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(controller.syncView());
    controller.selectDevice(std::nullopt);
    EXPECT_EQ(stack->currentWidget()->objectName(), QString());
    EXPECT_EQ(controller.message(), QStringLiteral("Select a device under DEVICES to sync with it."));
}

} // namespace
} // namespace lk::devicesynctest
