/*
 * Tests deletion at two levels: one client's entries inside a document, and a whole document of an
 * application folder. The first fixture builds a folder tree by hand and runs the deletion
 * operation directly on a queue, so that a case can leave out chosen entries and look at what
 * remains. The second asks device A's application manager and counts delegate callbacks to learn
 * when a deletion has ended. Both levels check that a marker plist keeps the deleted party's info,
 * and that an identifier holding path parts such as ".." removes nothing.
 */
#include "SyncRigHelpers.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "support/sync/EndDelegate.h"
#include "sync/QSXDeletionOperations.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace lk::test {
namespace {

const QString Client = QStringLiteral("DeviceB-0002");

// Makes the parent folders first, because QFile does not create them when it opens a file. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void write(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file and an empty one both give an empty array, so comparing the result with non-empty
// text also proves that the file exists.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One client's entries in a document of an application folder, each of
// which a case may leave out.
class ClientDeletionTest : public ::testing::Test
{
protected:
    QString app(const QString &relative) const { return shared.filePath(QStringLiteral("App/") + relative); }
    QString doc(const QString &relative) const
    {
        return app(QStringLiteral("Documents/Larkspan/") + relative);
    }

    // Each call starts from an empty tree, so no case sees the leftovers of another. The flags
    // leave out whole branches: without syncCommands there is no SyncCommands folder at all,
    // whereas WholeStore exists even without wholeStore, because the shared blob is always written
    // into it.
    void build(bool syncChanges, bool syncCommands, bool recentSync, bool wholeStore, bool deviceInfo)
    {
        QDir(shared.path()).removeRecursively();
        QDir().mkpath(doc(QStringLiteral("DeletedClients")));
        if (syncChanges)
            write(doc(QStringLiteral("SyncChanges/%1/set.syncchg").arg(Client)));
        if (syncCommands)
            QDir().mkpath(doc(QStringLiteral("SyncCommands/") + Client));
        if (recentSync)
            write(doc(QStringLiteral("RecentSyncs/%1.recentsync").arg(Client)));
        if (wholeStore)
            write(doc(QStringLiteral("WholeStore/%1/WholeStore.qsxync").arg(Client)));
        write(doc(QStringLiteral("WholeStore/SharedExternalData/blob")));
        if (deviceInfo)
            write(app(QStringLiteral("ClientDevices/%1/deviceInfo.plist").arg(Client)), "device info");
    }

    // Runs one deletion to its end before returning, so the caller can inspect the operation and
    // the files at once. The operation gets whatever delegate the fixture holds at that moment; a
    // caller that wants fresh counts must replace it first.
    std::shared_ptr<QSXFileManagerBasedDocumentClientDeletionOperation> run(const QString &client = Client)
    {
        auto operation =
            std::make_shared<QSXFileManagerBasedDocumentClientDeletionOperation>(device.sync, delegate);
        // The identifier and all the paths are set before the operation is queued, since the queue
        // may start it as soon as it is added.
        operation->setIdentifierOfClientToBeDeleted(client);
        operation->clientDevicesDirectoryPath = app(QStringLiteral("ClientDevices"));
        operation->thisDocumentDeletedClientsDirectoryPath = doc(QStringLiteral("DeletedClients"));
        operation->thisDocumentSyncChangesDirectoryPath = doc(QStringLiteral("SyncChanges"));
        operation->thisDocumentSyncCommandsDirectoryPath = doc(QStringLiteral("SyncCommands"));
        operation->thisDocumentRecentSyncsDirectoryPath = doc(QStringLiteral("RecentSyncs"));
        operation->thisDocumentWholeStoreDirectoryPath = doc(QStringLiteral("WholeStore"));
        OperationQueue queue(QStringLiteral("deletion"), 1);
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
        return operation;
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(doc(relative)); }

    QTemporaryDir shared;
    SyncDevice device;
    std::shared_ptr<EndDelegate> delegate = std::make_shared<EndDelegate>();
};

TEST_F(ClientDeletionTest, EachShapeOfAClientsEntriesEndsAsItShould)
{
    const QString marker = QStringLiteral("DeletedClients/DeviceB-0002.plist");
    const QString changes = QStringLiteral("SyncChanges/DeviceB-0002");
    const QString commands = QStringLiteral("SyncCommands/DeviceB-0002");
    struct Case
    {
        const char *name;
        bool syncChanges, syncCommands, recentSync, wholeStore, deviceInfo;
        // The tree is built once per case and not between runs, so a second run meets what the
        // first one left.
        int runs;
        bool succeeds;
        // What the last run reports. A second deletion can succeed and still find nothing, as in
        // "deleted twice".
        bool found;
        bool markerWritten;
        bool changesLeft;
    };
    // The rows pin down the order of the steps. Without deviceInfo the run fails with no marker
    // and with SyncChanges untouched, so the marker comes before any removal there. Without
    // SyncCommands the marker is written and the SyncChanges entry is gone, yet the run fails. A
    // re-run then finds no SyncChanges entry and succeeds as "not found", just like a client that
    // never synchronised.
    const Case cases[] = {
        {"never synchronised", false, true, true, true, true, 1, true, false, false, false},
        {"complete", true, true, true, true, true, 1, true, true, true, false},
        {"deleted twice", true, true, true, true, true, 2, true, false, true, false},
        {"no whole store or recent sync", true, true, false, false, true, 1, true, true, true, false},
        {"no SyncCommands folder", true, false, true, true, true, 1, false, false, true, false},
        {"re-run after that failure", true, false, true, true, true, 2, true, false, true, false},
        {"no deviceInfo", true, true, true, true, false, 1, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.syncChanges, c.syncCommands, c.recentSync, c.wholeStore, c.deviceInfo);
        std::shared_ptr<QSXFileManagerBasedDocumentClientDeletionOperation> operation;
        for (int i = 0; i < c.runs; ++i) {
            delegate = std::make_shared<EndDelegate>(); // the last run's end counts
            operation = run();
        }
        EXPECT_EQ(delegate->failed == 0, c.succeeds);
        EXPECT_EQ(operation->clientWasFoundAndDeleted(), c.found);
        EXPECT_EQ(exists(marker), c.markerWritten);
        EXPECT_EQ(exists(changes), c.changesLeft);
        // External data is shared between clients, so deleting one client must leave it in place
        // in every case.
        EXPECT_TRUE(exists(QStringLiteral("WholeStore/SharedExternalData/blob")));
        // The marker is a copy of the client's deviceInfo.plist, not just an empty flag file.
        if (c.markerWritten) {
            EXPECT_EQ(read(doc(marker)), QByteArray("device info"));
        }
        // These entries are checked only when the last run found the client; a run without a
        // SyncChanges entry succeeds without promising their removal.
        if (c.found) {
            EXPECT_FALSE(exists(commands));
            EXPECT_FALSE(exists(QStringLiteral("RecentSyncs/DeviceB-0002.recentsync")));
            EXPECT_FALSE(exists(QStringLiteral("WholeStore/DeviceB-0002")));
        }
        if (c.runs == 2 && !c.syncCommands) { // the second run leaves what the first could not remove
            EXPECT_TRUE(exists(QStringLiteral("RecentSyncs/DeviceB-0002.recentsync")));
        }
    }
}

TEST_F(ClientDeletionTest, AnIdentifierThatIsNotAPlainNameDeletesNothing)
{
    // Joined to the SyncChanges path, "../SyncCommands" would reach the neighbouring folder, ".."
    // the document folder itself, and an empty identifier SyncChanges as a whole. All three must
    // be refused before anything is removed.
    for (const QString &bad : {QStringLiteral("../SyncCommands"), QStringLiteral(".."), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        build(true, true, true, true, true);
        delegate = std::make_shared<EndDelegate>();
        auto operation = run(bad);
        EXPECT_EQ(delegate->failed, 1);
        EXPECT_TRUE(operation->error().is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
        EXPECT_TRUE(exists(QStringLiteral("SyncCommands/DeviceB-0002")));
        EXPECT_TRUE(exists(QStringLiteral("SyncChanges/DeviceB-0002")));
    }
}

// Document deletion through device A's application manager.
class DocumentDeletionTest : public TwoDevices
{
protected:
    void SetUp() override
    {
        TwoDevices::SetUp();
        // Set before startSync so that it already holds when registration completes; these tests
        // need only the application manager.
        a.delegate.registerDocumentAfterApplication = false;
        a.startSync();
        ASSERT_TRUE(pumpUntil(
            [&] { return a.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));
    }
    QString documentDirectory(const QString &document) const
    {
        return a.applicationDirectory() + QStringLiteral("/Documents/") + document;
    }
    QString marker(const QString &document) const
    {
        return a.applicationDirectory() + QStringLiteral("/Information/DeletedDocuments/") + document +
               QStringLiteral(".plist");
    }
    // True means that the deletion ended, whether it succeeded or failed, so callers must check
    // the counts themselves.
    bool deleteAndWait(const QString &document)
    {
        // Taken before the request, so that a callback arriving during the call is counted too.
        // With one earlier deletion finished, before is 1 and the wait ends when the sum reaches
        // 2.
        const int before = a.delegate.count(QStringLiteral("App.DidFinishDeletingDocument")) +
                           a.delegate.count(QStringLiteral("App.DidFailToDeleteDocument"));
        a.applicationSyncManager->deleteDocumentWithIdentifier(document);
        return pumpUntil([&] {
            return a.delegate.count(QStringLiteral("App.DidFinishDeletingDocument")) +
                       a.delegate.count(QStringLiteral("App.DidFailToDeleteDocument")) >
                   before;
        });
    }
};

TEST_F(DocumentDeletionTest, ReplacesTheMarkerDeletesTheFolderAndForgetsTheKey)
{
    const QString document = QStringLiteral("Notebook");
    write(documentDirectory(document) + QStringLiteral("/documentInfo.plist"), "current info");
    write(documentDirectory(document) + QStringLiteral("/SyncChanges/DeviceA-0001/set.syncchg"));
    // A marker from an earlier deletion; its text differs from documentInfo.plist, so the later
    // comparison shows that it was replaced and not kept.
    write(marker(document), "older info");
    UserDefaults &defaults = a.environment->userDefaults();
    const QString key = QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(document);
    // Stored under the same key the library derives for this document, so that its absence
    // afterwards shows the deletion cleared it.
    defaults.setObject(QStringLiteral("KEY-1"), key);

    ASSERT_TRUE(deleteAndWait(document));
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFinishDeletingDocument")), 1);
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.WillDeleteDirectoryForDocument")), 1);
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidDeleteDirectoryForDocument")), 1);
    EXPECT_FALSE(QFileInfo::exists(documentDirectory(document)));
    EXPECT_EQ(read(marker(document)), QByteArray("current info"));
    EXPECT_FALSE(defaults.objectForKey(key).isValid());
}

TEST_F(DocumentDeletionTest, AMissingDocumentCompletesWithoutNoticesAndABadNameFailsWithThree)
{
    // Deleting a document that is not there counts as finished, not failed, but no directory
    // notice is sent.
    ASSERT_TRUE(deleteAndWait(QStringLiteral("NoSuchDocument")));
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFinishDeletingDocument")), 1);
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.WillDeleteDirectoryForDocument")), 0);

    // From the Documents folder, "../ClientDevices" would lead to this folder; the file in it
    // shows whether anything there was removed.
    write(a.applicationDirectory() + QStringLiteral("/ClientDevices/DeviceA-0001/keep"));
    ASSERT_TRUE(deleteAndWait(QStringLiteral("../ClientDevices")));
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFailToDeleteDocument")), 1);
    ASSERT_FALSE(a.delegate.applicationErrors.isEmpty());
    EXPECT_TRUE(
        a.delegate.applicationErrors.last().is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
    EXPECT_TRUE(
        QFileInfo::exists(a.applicationDirectory() + QStringLiteral("/ClientDevices/DeviceA-0001/keep")));
}

} // namespace
} // namespace lk::test
