/*
 * Registers two simulated devices on one shared folder, one in the test's process and one in a
 * spawned child, and checks that they end with the same integrity key and a single folder tree.
 * The child's role is entered by name before the tests run, and the test starts it under that
 * name. The key the child prints is then compared with the one read from device A.
 */
#include "SyncRigHelpers.h"

#include "foundation/Paths.h"
#include "support/ChildProcess.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;

// Device B in a process of its own: registers on the shared folder and
// prints the integrity key it ended with.
const bool registered = test::registerChildRole("register-device", [](const QStringList &arguments) {
    // The order is shared folder, then client identifier. Exit code 2 means wrong arguments and 1
    // a registration not done in 60 seconds.
    if (arguments.size() != 2)
        return 2;
    SimulatedDevice device(arguments[1], arguments[0]);
    device.open();
    device.startSync();
    if (!pumpUntil([&] { return device.isRegistered(); }, 60000))
        return 1;
    std::printf("%s\n", qPrintable(device.documentSyncManager->integrityKey()));
    std::fflush(stdout);
    return 0;
});

TEST(SyncTwoProcesses, BothRegisterOnOneTreeAndAgreeOnTheKey)
{
    ASSERT_TRUE(registered);
    test::SharedFolder shared;
    ASSERT_TRUE(shared.isValid());
    SimulatedDevice a(QStringLiteral("DeviceA-0001"), shared.path());
    ASSERT_NO_FATAL_FAILURE(a.open());

    const QString output = a.environment->paths().temporaryDirectory() + QStringLiteral("/b-output.txt");
    auto b = test::SpawnedChild::start("register-device", {shared.path(), "DeviceB-0002"}, output);
    ASSERT_TRUE(b);
    a.startSync();
    // Waits longer than the child's own 60 seconds, so a child that times out is seen by its exit
    // code.
    ASSERT_TRUE(pumpUntil([&] { return !b->isRunning() && a.isRegistered(); }, 90000));
    ASSERT_TRUE(b->exitedNormally());
    ASSERT_EQ(b->exitCode(), 0);
    const QString keyOfB = QString::fromUtf8(b->output()).trimmed();

    const QString keyOfA = a.documentSyncManager->integrityKey();
    EXPECT_EQ(keyOfA, keyOfB);
    EXPECT_EQ(QDir(a.documentDirectory() + "/IntegrityKey").entryList(QDir::Files | QDir::Hidden),
              QStringList{keyOfA});
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{SimulatedDevice::ApplicationIdentifier});
    EXPECT_EQ(QDir(a.applicationDirectory() + "/ClientDevices").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"DeviceA-0001", "DeviceB-0002"}));
    for (const char *folder : {"/SyncChanges", "/SyncCommands"})
        EXPECT_EQ(QDir(a.documentDirectory() + folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList({"DeviceA-0001", "DeviceB-0002"}));
}

} // namespace
} // namespace lk
