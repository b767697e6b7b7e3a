/*
 * Drives the list of devices and the sync of the selected one with a browser that reports services
 * when the test says so. The browser talks to the controller as its delegate, and the controller
 * lists a service once it has resolved. Selecting a listed service gives the sync controller that
 * runs the sync, and selecting another or losing the service ends it. Syncs that really connect
 * use a phone started by the fixture, and they move on only while the test alternates real events
 * with steps of time. The last test asks the Avahi browser itself for its failure text.
 */
#include "SyncHarness.h"

#include "devicesync/discovery/LKAvahiServiceBrowser.h"
#include "devicesync/session/LKTouchDevicesController.h"

namespace lk::devicesynctest {
namespace {

// Browsing as the test says: services appear, resolve and go when told.
class FakeBrowser : public LKServiceBrowser
{
public:
    void searchForServices(const QString &t, const QString &d) override
    {
        type = t;
        domain = d;
    }
    void resolve(const LKResolvedService &service, int timeoutSeconds) override
    {
        resolving.append(service.name);
        timeout = timeoutSeconds;
    }
    void stop() override { ++stops; }

    // Reports the service twice, first found without addresses and with port 0, then resolved with
    // both filled in. The type is the one recorded by searchForServices, so the controller must
    // have begun its search before this is called. The returned value is the resolved form, ready
    // to be selected or removed.
    LKResolvedService appear(const QString &name, QList<QHostAddress> addresses = {QHostAddress::LocalHost},
                             quint16 port = 1)
    {
        LKResolvedService s{name, type, QStringLiteral("local"), name + ".local", {}, 0};
        delegate()->serviceBrowserDidFindService(s);
        s.addresses = std::move(addresses);
        s.port = port;
        delegate()->serviceDidResolve(s);
        return s;
    }

    QString type, domain;
    QStringList resolving;
    int timeout = 0;
    int stops = 0;
};

class DevicesController : public DeviceSyncFixture
{
protected:
    void SetUp() override
    {
        DeviceSyncFixture::SetUp();
        auto owned = std::make_unique<FakeBrowser>();
        // The controller takes over the browser, so this bare pointer is good only as long as the
        // controller lives.
        browser = owned.get();
        devices = std::make_unique<LKTouchDevicesController>(std::move(owned), library.get());
        devices->setNetServicesObserver([this] { ++listChanges; });
    }
    void TearDown() override
    {
        // The controller works on a bare pointer to the library, so it has to go before the base
        // fixture is torn down.
        devices.reset();
        DeviceSyncFixture::TearDown();
    }
    QStringList names() const
    {
        QStringList n;
        for (const LKResolvedService &s : devices->netServices())
            n.append(s.name);
        return n;
    }

    FakeBrowser *browser = nullptr;
    std::unique_ptr<LKTouchDevicesController> devices;
    int listChanges = 0;
};

TEST_F(DevicesController, DevicesAreListedOnceResolvedAndLeaveWithTheirSyncView)
{
    EXPECT_EQ(browser->type, QStringLiteral("_lkiphonesync._tcp"));
    const LKResolvedService first = browser->appear("First phone");
    const LKResolvedService second = browser->appear("Second phone");
    // Found but not resolved: the controller asks for a resolve, yet the service enters no list
    // and causes no list change. That is why two changes are counted below for three services
    // found.
    LKResolvedService unresolved{"Never resolves", browser->type, "local", {}, {}, 0};
    browser->delegate()->serviceBrowserDidFindService(unresolved);
    browser->delegate()->serviceDidNotResolve(unresolved);
    EXPECT_EQ(browser->timeout, 30);
    EXPECT_EQ(browser->resolving, (QStringList{"First phone", "Second phone", "Never resolves"}));
    EXPECT_EQ(names(), (QStringList{"First phone", "Second phone"}));
    EXPECT_EQ(listChanges, 2);

    devices->setSelectedNetService(first);
    LKTouchDeviceSyncController *firstView = devices->syncController();
    ASSERT_TRUE(firstView);
    // Selecting the same device again must keep its sync controller, since a new one would drop a
    // sync in progress.
    devices->setSelectedNetService(first);
    EXPECT_EQ(devices->syncController(), firstView);
    devices->setSelectedNetService(second);
    EXPECT_EQ(devices->syncController()->service().name, QStringLiteral("Second phone"));

    // The removed service is the selected one, so its sync controller goes with it and no other
    // device is selected in its place.
    browser->delegate()->serviceBrowserDidRemoveService(second);
    EXPECT_EQ(devices->syncController(), nullptr);
    EXPECT_EQ(names(), QStringList{"First phone"});
}

TEST_F(DevicesController, AnotherDeviceEndsTheRunningSyncOfTheFirst)
{
    QVariantMap scenario;
    // The phone stalls inside a dialog, which keeps the sync running for as long as the test needs
    // to switch devices.
    scenario.insert("stallInDialog", 1);
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    const LKResolvedService phone = browser->appear("Phone", {QHostAddress::LocalHost}, port);
    const LKResolvedService other = browser->appear("Other");
    devices->setSelectedNetService(phone);
    LKTouchDeviceSyncController *view = devices->syncController();
    ASSERT_TRUE(view->beginSync());
    // Sockets need real events and the scheduler needs its time moved, so each round does both.
    // The loop gives up after 200 rounds, or 100 in steps of 0.5, and the assertion after it then
    // fails instead of the test hanging.
    for (int i = 0; i < 200 && !(view->syncManager() && view->syncManager()->dialogsBegun().size() == 1);
         ++i) {
        pumpRealEvents();
        advance(0.5);
    }
    ASSERT_EQ(view->syncManager()->dialogsBegun().size(), 1);
    // The selection replaces the sync controller, so view must not be used from here on.
    devices->setSelectedNetService(other);
    // The phone sees the connection close.
    EXPECT_EQ(phoneOutput().value("ended").toString(), QStringLiteral("stopped in 1"));
}

TEST_F(DevicesController, ASyncThroughTheViewControllerSendsANoteOnceUnderItsPrimaryCase)
{
    LKManualCase *a = stack("A");
    LKManualCase *b = stack("B");
    a->setIncludeInWiFiSync(true);
    b->setIncludeInWiFiSync(true);
    // The note lies in two cases that are both ticked, so a sender walking case by case would meet
    // it twice.
    LKNote *shared = noteWithFacets(2, "shared");
    shared->addToManualCase(a);
    shared->addToManualCase(b);
    library->save();
    const quint16 port = startPhone({});
    ASSERT_NE(port, 0);
    devices->setSelectedNetService(browser->appear("Phone", {QHostAddress::LocalHost}, port));
    LKTouchDeviceSyncController *view = devices->syncController();
    int changes = 0;
    view->setObserver([&] { ++changes; });
    ASSERT_TRUE(view->beginSync());
    // Leaves the loop on failure as well as on success, so the check below can print the reason
    // the controller gives.
    for (int i = 0; i < 400 && view->outcome() == LKTouchDeviceSyncController::Outcome::Running; ++i) {
        pumpRealEvents();
        advance(0.5);
    }
    EXPECT_EQ(view->outcome(), LKTouchDeviceSyncController::Outcome::Succeeded)
        << view->outcomeText().toStdString();
    EXPECT_EQ(view->outcomeText(), QStringLiteral("The sync was successful."));
    // The observer has to hear of the progress along the way, not just of the end. The exact
    // number of calls is left open.
    EXPECT_GT(changes, 10);
    const QVariantList sent = phoneOutput().value("received13").toList();
    ASSERT_EQ(sent.size(), 1);
    // One dictionary has arrived for the shared note, and its caseId names the primary case, not
    // simply one of the two.
    EXPECT_EQ(sent[0].toMap().value("uniqueId").toString(), shared->uniqueId());
    EXPECT_EQ(sent[0].toMap().value("caseId").toString(), shared->primaryManualCase()->uniqueId());
}

TEST_F(DevicesController, AServiceWithoutAddressCannotBeSynced)
{
    // The service resolves with an empty address list, so it can be listed and selected. The sync
    // then fails at its start, before a sync manager is made.
    devices->setSelectedNetService(browser->appear("No address", {}));
    EXPECT_FALSE(devices->syncController()->beginSync());
    EXPECT_EQ(devices->syncController()->outcomeText(), QStringLiteral("Could not connect to iOS device."));
    EXPECT_EQ(devices->syncController()->syncManager(), nullptr);

    const QList<std::pair<QList<QHostAddress>, QString>> choices{
        {{QHostAddress("fe80::1%1"), QHostAddress("192.168.1.4"), QHostAddress("10.0.0.1")}, "192.168.1.4"},
        {{QHostAddress("fe80::1"), QHostAddress("fe80::2")}, "fe80::2"},
    };
    for (const auto &[addresses, expected] : choices) {
        LKResolvedService s;
        s.addresses = addresses;
        EXPECT_EQ(s.preferredAddress(), QHostAddress(expected));
    }
}

TEST_F(DevicesController, TheWarningComesFirstUntilTheUserSuppressesIt)
{
    devices->setSelectedNetService(browser->appear("Phone", {QHostAddress::LocalHost}, 9));
    LKTouchDeviceSyncController *view = devices->syncController();
    // The alternate answer is Cancel, the second button. The warning has been shown, but no sync
    // manager may exist afterwards.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    view->sync(alerts);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(
        alerts.shown[0].startsWith(QStringLiteral("Syncing replaces all Larkspan data on your iOS device")));
    EXPECT_EQ(alerts.buttons[0], QStringLiteral("Continue/Cancel"));
    EXPECT_EQ(view->syncManager(), nullptr);

    // Continue with the suppression box ticked begins the sync and stores the choice. The next
    // call then asks nothing, so the count stays at two: one warning cancelled and one accepted.
    alerts.returnCode = AlertPresenter::DefaultReturn;
    alerts.suppressionButtonChecked = true;
    view->sync(alerts);
    EXPECT_NE(view->syncManager(), nullptr);
    EXPECT_TRUE(environment->userDefaults().boolForKey(TouchDeviceSyncOptions::SuppressWarningKey));
    view->sync(alerts);
    EXPECT_EQ(alerts.shown.size(), 2);

    // The warning is suppressed by now, so the alert shown last can only be the one about the
    // failed connection.
    devices->setSelectedNetService(browser->appear("No address", {}));
    devices->syncController()->sync(alerts);
    EXPECT_EQ(alerts.shown.last(), QStringLiteral("Could not connect to iOS device."));
}

TEST_F(DevicesController, AnAnswerToTheWarningAfterTheDeviceLeftDoesNothing)
{
    const LKResolvedService phone = browser->appear("Phone", {QHostAddress::LocalHost}, 9);
    devices->setSelectedNetService(phone);
    std::function<void(AlertPresenter::Answer)> pending;
    // This presenter keeps the callback instead of calling it, as a sheet does while the user has
    // not answered. Until then sync must return without having begun anything.
    devices->syncController()->sync(
        [&](const AlertPresenter::Alert &, std::function<void(AlertPresenter::Answer)> done) {
            pending = std::move(done);
        });
    ASSERT_TRUE(pending);
    EXPECT_EQ(devices->syncController()->syncManager(), nullptr);
    browser->delegate()->serviceBrowserDidRemoveService(phone);
    EXPECT_EQ(devices->syncController(), nullptr);
    // The answer says Continue and ticks the suppression, but its sync controller is gone. The
    // callback must notice this before it touches the controller, and it must not store the choice
    // either.
    pending({AlertPresenter::DefaultReturn, true});
    EXPECT_FALSE(environment->userDefaults().boolForKey(TouchDeviceSyncOptions::SuppressWarningKey));
}

TEST(AvahiBrowser, WithoutTheDaemonTheReasonIsGiven)
{
    struct Listener : LKServiceBrowserDelegate
    {
        void serviceBrowserDidFindService(const LKResolvedService &) override {}
        void serviceBrowserDidRemoveService(const LKResolvedService &) override {}
        void serviceDidResolve(const LKResolvedService &) override {}
        void serviceDidNotResolve(const LKResolvedService &) override {}
        void serviceBrowserDidFail(const QString &r) override { reason = r; }
        QString reason;
    } listener;
    // The failure can be provoked only where no daemon listens, so the test skips itself when the
    // daemon's socket exists.
    if (QFile::exists(QStringLiteral("/run/avahi-daemon/socket")))
        GTEST_SKIP() << "an avahi-daemon runs on this machine";
    LKAvahiServiceBrowser browser;
    browser.setDelegate(&listener);
    // No event loop runs between this call and the checks, so the browser has to report the
    // failure to its delegate before the search call returns.
    browser.searchForServices(LKServiceBrowser::SyncServiceType, {});
    // Why, and what to start.
    EXPECT_TRUE(listener.reason.startsWith(
        QStringLiteral("Devices cannot be found because the avahi-daemon service is not running.")))
        << listener.reason.toStdString();
    EXPECT_TRUE(listener.reason.contains(QStringLiteral("systemctl start avahi-daemon")))
        << listener.reason.toStdString();
}

} // namespace
} // namespace lk::devicesynctest
