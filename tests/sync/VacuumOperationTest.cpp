#include "sync/QSXVacuumOperation.h"

#include "SyncRigHelpers.h"
#include "SyncTestSupport.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "support/sync/EndDelegate.h"
#include "sync/core/QSXError.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

namespace lk {
namespace {

using test::SyncDevice;

const QString ThisClient = QStringLiteral("DeviceA-0001");
const QString OtherClient = QStringLiteral("DeviceB-0002");

qint64 march(int day)
{
    return QDateTime(QDate(2026, 3, 1).addDays(day - 1), QTime(12, 0), QTimeZone(QByteArrayLiteral("UTC")))
               .toMSecsSinceEpoch() *
           1000000;
}

using test::EndDelegate;

// A document folder of the shared folder with whole stores, recent syncs and
// change sets dated by their modification times.
class VacuumTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared.isValid());
        for (const char *folder :
             {"WholeStore", "RecentSyncs", "SyncChanges/DeviceA-0001", "SyncChanges/DeviceB-0002"})
            ASSERT_TRUE(QDir().mkpath(document() + QLatin1Char('/') + QLatin1String(folder)));
        device.environment->userDefaults().setDouble(0, QSXVacuumOperation::ClockMarginKey);
    }

    QString document() const { return shared.filePath(QStringLiteral("Documents/Larkspan")); }

public:
    static void touch(const QString &path, qint64 timeNs)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const struct timespec times[2] = {{timeNs / 1000000000, timeNs % 1000000000},
                                          {timeNs / 1000000000, timeNs % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

protected:
    void wholeStore(const QString &client, int day)
    {
        touch(document() + QStringLiteral("/WholeStore/%1/WholeStore.qsxync").arg(client), march(day));
    }
    void recentSync(const QString &name, int day)
    {
        touch(document() + QStringLiteral("/RecentSyncs/") + name, march(day));
    }
    QString changeSet(const QString &client, int day, qint64 offsetNs = 0)
    {
        const QString path =
            document() +
            QStringLiteral("/SyncChanges/%1/set-%2-%3.syncchg").arg(client).arg(day).arg(offsetNs);
        touch(path, march(day) + offsetNs);
        return path;
    }

    std::shared_ptr<QSXFileManagerBasedVacuumOperation> run()
    {
        auto operation = std::make_shared<QSXFileManagerBasedVacuumOperation>(device.sync, delegate);
        operation->thisDocumentWholeStoreDirectoryPath = document() + QStringLiteral("/WholeStore");
        operation->thisDocumentRecentSyncsDirectoryPath = document() + QStringLiteral("/RecentSyncs");
        operation->thisDocumentSyncChangesThisClientDirectoryPath =
            document() + QStringLiteral("/SyncChanges/") + ThisClient;
        OperationQueue queue(QStringLiteral("vacuum"), 1);
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
        return operation;
    }

    QTemporaryDir shared;
    SyncDevice device;
    std::shared_ptr<EndDelegate> delegate = std::make_shared<EndDelegate>();
};

// The cut-off is the earlier of the oldest whole store and the oldest
// recent sync; this device's older sets go, sets of the cut-off itself and
// later stay, and no other device's set is touched.
TEST_F(VacuumTest, RemovesOnlyThisDevicesSetsOlderThanTheCutOff)
{
    struct Case
    {
        std::vector<int> wholeStores;
        std::vector<int> recentSyncs;
        int cutOffDay;
    };
    const Case cases[] = {{{1, 5}, {3, 7}, 1}, {{5}, {3}, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cutOffDay);
        QDir(document()).removeRecursively();
        SetUp();
        int n = 0;
        for (int day : c.wholeStores)
            wholeStore(QStringLiteral("Client-%1").arg(n++), day);
        for (int day : c.recentSyncs)
            recentSync(QStringLiteral("Client-%1.recentsync").arg(n++), day);
        const QString dayBefore = changeSet(ThisClient, c.cutOffDay, -1000000000);
        const QString onTheDay = changeSet(ThisClient, c.cutOffDay);
        const QString later = changeSet(ThisClient, c.cutOffDay + 1);
        const QString othersOld = changeSet(OtherClient, c.cutOffDay - 3);

        auto operation = run();
        EXPECT_EQ(delegate->failed, 0) << operation->error().toString().toStdString();
        ASSERT_TRUE(operation->earliestDateForFilesToKeep());
        EXPECT_EQ(*operation->earliestDateForFilesToKeep(), march(c.cutOffDay));
        EXPECT_FALSE(QFile::exists(dayBefore));
        EXPECT_TRUE(QFile::exists(onTheDay));
        EXPECT_TRUE(QFile::exists(later));
        EXPECT_TRUE(QFile::exists(othersOld));
        EXPECT_EQ(operation->numberOfRemovedFiles(), 1u);
    }
}

// Without a whole store or without a recent sync no date says what is safe:
// nothing is removed (an empty folder once meant "now", which removed every
// set).
TEST_F(VacuumTest, WithoutBothDatesNothingIsRemoved)
{
    const QString old = changeSet(ThisClient, 1);
    auto operation = run();
    EXPECT_EQ(delegate->completed, 1);
    EXPECT_FALSE(operation->earliestDateForFilesToKeep());
    EXPECT_TRUE(QFile::exists(old));

    // A store only hidden entries stand for counts as none.
    touch(document() + QStringLiteral("/WholeStore/.hidden"), march(2));
    recentSync(QStringLiteral("DeviceB-0002.recentsync"), 5);
    run();
    EXPECT_EQ(delegate->completed, 2);
    EXPECT_TRUE(QFile::exists(old));
}

// The default margin keeps a set a few days older than the dates, made by a
// device whose clock runs behind.
TEST_F(VacuumTest, TheDefaultMarginKeepsSetsAFewDaysOlderThanTheCutOff)
{
    device.environment->userDefaults().removeObjectForKey(QSXVacuumOperation::ClockMarginKey);
    wholeStore(OtherClient, 10);
    recentSync(QStringLiteral("DeviceB-0002.recentsync"), 12);
    const QString fewDaysOld = changeSet(ThisClient, 6);
    const QString weeksOld = changeSet(ThisClient, 1);
    auto operation = run();
    EXPECT_EQ(delegate->completed, 1);
    EXPECT_EQ(*operation->earliestDateForFilesToKeep(), march(3));
    EXPECT_TRUE(QFile::exists(fewDaysOld));
    EXPECT_FALSE(QFile::exists(weeksOld));
}

// A hidden recent-sync file counts like any other; a WholeStore folder with
// only "SharedExternalData" fails the vacuum with 2 before anything goes.
TEST_F(VacuumTest, HiddenRecentSyncsCountAndSharedExternalDataAloneFails)
{
    wholeStore(OtherClient, 10);
    recentSync(QStringLiteral("DeviceB-0002.recentsync"), 12);
    recentSync(QStringLiteral(".DeviceC-0003.recentsync"), 4);
    const QString beforeHidden = changeSet(ThisClient, 3);
    const QString afterHidden = changeSet(ThisClient, 5);
    run();
    EXPECT_FALSE(QFile::exists(beforeHidden));
    EXPECT_TRUE(QFile::exists(afterHidden));

    QDir(document() + QStringLiteral("/WholeStore")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(document() + QStringLiteral("/WholeStore/SharedExternalData")));
    const QString old = changeSet(ThisClient, 1);
    auto operation = run();
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_TRUE(operation->error().is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_TRUE(QFile::exists(old));
}

// Removals go in batches; every old set of a long folder goes, none of the
// new ones.
TEST_F(VacuumTest, EveryOldSetOfALongFolderGoes)
{
    wholeStore(OtherClient, 10);
    recentSync(QStringLiteral("DeviceB-0002.recentsync"), 10);
    for (int i = 0; i < 300; ++i)
        changeSet(ThisClient, 1 + i % 5, i);
    const QString kept = changeSet(ThisClient, 10);
    auto operation = run();
    EXPECT_EQ(delegate->completed, 1);
    EXPECT_EQ(operation->numberOfRemovedFiles(), 300u);
    EXPECT_EQ(QDir(document() + QStringLiteral("/SyncChanges/") + ThisClient).entryList(QDir::Files).size(),
              1);
    EXPECT_TRUE(QFile::exists(kept));
}

// Through device A's document manager, on a shared folder B uses too: the
// manager's vacuum removes A's old set and leaves B's.
using DocumentManagerVacuumTest = test::TwoDevices;
TEST_F(DocumentManagerVacuumTest, RemovesOnlyItsOwnOldSets)
{
    ASSERT_TRUE(registerAndWait(a));
    // The first whole-store upload follows the registration of the device
    // that made the document; the vacuum below must not meet it half-way.
    ASSERT_TRUE(test::pumpUntil([&] {
        return a.delegate.count(QStringLiteral("Doc.DidFinishUploadingWholeStore")) +
                   a.delegate.count(QStringLiteral("Doc.DidFailToUploadWholeStore")) >=
               1;
    }));
    ASSERT_TRUE(registerAndWait(b));
    a.environment->userDefaults().setDouble(0, QSXVacuumOperation::ClockMarginKey);
    const QString document = a.documentDirectory();
    VacuumTest::touch(document + QStringLiteral("/WholeStore/DeviceB-0002/WholeStore.qsxync"), march(5));
    VacuumTest::touch(document + QStringLiteral("/RecentSyncs/DeviceB-0002.recentsync"), march(6));
    VacuumTest::touch(document + QStringLiteral("/RecentSyncs/DeviceA-0001.recentsync"), march(7));
    const QString ours = document + QStringLiteral("/SyncChanges/DeviceA-0001/old.syncchg");
    const QString theirs = document + QStringLiteral("/SyncChanges/DeviceB-0002/old.syncchg");
    VacuumTest::touch(ours, march(1));
    VacuumTest::touch(theirs, march(1));

    const int before = a.delegate.count(QStringLiteral("Doc.DidFinishVacuuming"));
    a.documentSyncManager->initiateVacuumOfUnneededRemoteFiles();
    ASSERT_TRUE(test::pumpUntil([&] {
        return a.delegate.count(QStringLiteral("Doc.DidFinishVacuuming")) > before ||
               a.delegate.count(QStringLiteral("Doc.DidFailToVacuum")) > 0;
    }));
    EXPECT_EQ(a.delegate.count(QStringLiteral("Doc.DidFailToVacuum")), 0);
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_TRUE(QFile::exists(theirs));
}

} // namespace
} // namespace lk
