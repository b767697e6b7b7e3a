/*
 * Runs the listing operations over a folder tree built by hand and checks which clients and
 * documents they report, with which details, and how they end. The fixture's helpers write entries
 * below one temporary folder, point an operation at its directories and run it to its end, so a
 * test can read the results as soon as a helper returns. Endings are counted in a delegate shared
 * by successive runs, which a test replaces when it needs counts from zero. The last test takes
 * the longer way, through the application managers of two registered devices.
 */
#include "SyncRigHelpers.h"
#include "foundation/OperationQueue.h"
#include "foundation/PropertyList.h"
#include "support/sync/EndDelegate.h"
#include "support/sync/MemorySecretStore.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXListingOperations.h"
#include "sync/QSXPeerFiles.h"
#include "sync/core/QSXError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace lk::test {
namespace {

// An application folder written by hand: clients, documents and their
// entries, as peers would leave them.
class ListingTest : public ::testing::Test
{
protected:
    // Everything lies under "App/" in the temporary folder, so app("Documents") is the Documents
    // directory that the operations are given.
    QString app(const QString &relative) const { return shared.filePath(QStringLiteral("App/") + relative); }

    // Missing parent folders are created first, because opening a QFile does not create them.
    // Opening for writing truncates, so a second call for the same path replaces the content
    // entirely.
    static void writeData(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    void client(const QString &name)
    {
        // The comma operator in the second argument creates the client's folder before yielding
        // the file path, so the folder exists by the time writeFile runs. A failed ASSERT leaves
        // only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(PropertyList::writeFile(
            QVariantMap{{QStringLiteral("kQSXClientDeviceIdentifier"), name},
                        {QStringLiteral("kQSXClientDeviceDescription"), QStringLiteral("Computer ") + name}},
            (QDir().mkpath(app(QStringLiteral("ClientDevices/") + name)),
             app(QStringLiteral("ClientDevices/%1/deviceInfo.plist").arg(name)))));
    }
    // With `withInfo` false the document has its folder but no documentInfo.plist, which is how a
    // test makes the documents listing fail.
    void document(const QString &name, bool withInfo = true)
    {
        QDir().mkpath(app(QStringLiteral("Documents/%1/SyncChanges").arg(name)));
        if (withInfo) {
            ASSERT_TRUE(
                PropertyList::writeFile(QVariantMap{{QStringLiteral("kQSXDocumentDescription"), name}},
                                        app(QStringLiteral("Documents/%1/documentInfo.plist").arg(name))));
        }
    }
    // An empty folder is all that marks a client as syncing a document. The path puts the document
    // first, the reverse of the parameters: synchronises("DeviceA-0001", "Doc") makes
    // Documents/Doc/SyncChanges/DeviceA-0001.
    void synchronises(const QString &client, const QString &doc)
    {
        QDir().mkpath(app(QStringLiteral("Documents/%1/SyncChanges/%2").arg(doc, client)));
    }

    // Blocks until the operation has finished, so the local queue is idle when it is destroyed and
    // the returned operation holds its final results.
    template <class Operation> std::shared_ptr<Operation> run(std::shared_ptr<Operation> operation)
    {
        OperationQueue queue(QStringLiteral("listing"), 1);
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
        return operation;
    }
    // The paths and switches are set before run(), which queues the operation at once. The
    // delegate is the one the fixture holds at this moment, so a test that wants a fresh one must
    // replace it before calling.
    std::shared_ptr<QSXFileManagerBasedListOfApplicationRegisteredClientsOperation>
    listClients(bool documents, bool encrypted = false)
    {
        auto operation = std::make_shared<QSXFileManagerBasedListOfApplicationRegisteredClientsOperation>(
            device.sync, delegate);
        operation->clientDevicesDirectoryPath = app(QStringLiteral("ClientDevices"));
        operation->documentsDirectoryPath = app(QStringLiteral("Documents"));
        operation->setShouldIncludeRegisteredDocuments(documents);
        operation->setShouldUseEncryption(encrypted);
        return run(operation);
    }
    // The recent syncs and whole store folders need not exist: the filter test lists a document
    // that has neither and still expects no failure.
    std::shared_ptr<QSXFileManagerBasedListOfDocumentRegisteredClientsOperation>
    listDocumentClients(const QString &doc)
    {
        auto operation = std::make_shared<QSXFileManagerBasedListOfDocumentRegisteredClientsOperation>(
            device.sync, delegate);
        operation->clientDevicesDirectoryPath = app(QStringLiteral("ClientDevices"));
        operation->thisDocumentSyncChangesDirectoryPath =
            app(QStringLiteral("Documents/%1/SyncChanges").arg(doc));
        operation->thisDocumentRecentSyncsDirectoryPath =
            app(QStringLiteral("Documents/%1/RecentSyncs").arg(doc));
        operation->thisDocumentWholeStoreDirectoryPath =
            app(QStringLiteral("Documents/%1/WholeStore").arg(doc));
        return run(operation);
    }
    std::shared_ptr<QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation> listDocuments()
    {
        auto operation = std::make_shared<QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation>(
            device.sync, delegate);
        operation->documentsDirectoryPath = app(QStringLiteral("Documents"));
        return run(operation);
    }

    QTemporaryDir shared;
    SyncDevice device;
    // Its counts add up over all operations given the same delegate, so a check for no failures
    // also covers the earlier runs.
    std::shared_ptr<EndDelegate> delegate = std::make_shared<EndDelegate>();
};

// Each listing keeps the names its filter allows, and no other.
TEST_F(ListingTest, EachListingFiltersNamesItsOwnWay)
{
    // One name that every filter keeps, one of only four characters and one that starts with a
    // dot. All three get a valid deviceInfo.plist, so a missing client was dropped for its name
    // and not for its content.
    for (const QString &name :
         {QStringLiteral("DeviceA-0001"), QStringLiteral("Dev1"), QStringLiteral(".DeviceH-0009")})
        ASSERT_NO_FATAL_FAILURE(client(name));
    ASSERT_NO_FATAL_FAILURE(document(QStringLiteral("Doc")));
    ASSERT_NO_FATAL_FAILURE(document(QStringLiteral(".Hidden")));
    for (const QString &name :
         {QStringLiteral("DeviceA-0001"), QStringLiteral("Dev1"), QStringLiteral(".DeviceH-0009")})
        synchronises(name, QStringLiteral("Doc"));
    // This folder has no deviceInfo.plist, so the listing has to pass over it by name instead of
    // failing on the missing file.
    ASSERT_TRUE(QDir().mkpath(app(QStringLiteral("ClientDevices/.DS_Store"))));

    auto clients = listClients(true);
    EXPECT_EQ(delegate->failed, 0) << clients->error().toString().toStdString();
    // Here both the short and the dotted name are dropped, unlike in the document's own listing
    // further down.
    EXPECT_EQ(clients->synchronizedClientIdentifiers(), QStringList{QStringLiteral("DeviceA-0001")});
    EXPECT_EQ(clients->synchronizedDocumentIdentifiers(), QStringList{QStringLiteral("Doc")});
    // The client's own file names no documents; this list comes from its folder under the
    // document's SyncChanges.
    EXPECT_EQ(clients->deviceInfoDictionaries()
                  .value(QStringLiteral("DeviceA-0001"))
                  .toMap()
                  .value(QSXListingKeys::RegisteredDocumentIdentifiers)
                  .toStringList(),
              QStringList{QStringLiteral("Doc")});

    // The document's listing drops only the short name: ".DeviceH-0009" is
    // a client of the document.
    auto documentClients = listDocumentClients(QStringLiteral("Doc"));
    EXPECT_EQ(delegate->failed, 0) << documentClients->error().toString().toStdString();
    // The lists are compared in order, and the dotted name comes first because '.' sorts before
    // 'D'.
    QStringList expected{QStringLiteral(".DeviceH-0009"), QStringLiteral("DeviceA-0001")};
    EXPECT_EQ(documentClients->synchronizedClientIdentifiers(), expected);

    auto documents = listDocuments();
    EXPECT_EQ(delegate->failed, 0);
    EXPECT_EQ(documents->availableDocumentSyncIDs(), QStringList{QStringLiteral("Doc")});
}

// Optional keys must be absent, not present with an empty value, when there is nothing to report;
// hence the checks use contains().
TEST_F(ListingTest, RegisteredDocumentsAndDatesAppearOnlyWhereThereAreAny)
{
    ASSERT_NO_FATAL_FAILURE(client(QStringLiteral("DeviceA-0001")));
    ASSERT_NO_FATAL_FAILURE(client(QStringLiteral("DeviceB-0002")));
    ASSERT_NO_FATAL_FAILURE(document(QStringLiteral("Larkspan")));
    ASSERT_NO_FATAL_FAILURE(document(QStringLiteral("Other")));
    synchronises(QStringLiteral("DeviceA-0001"), QStringLiteral("Larkspan"));
    synchronises(QStringLiteral("DeviceB-0002"), QStringLiteral("Larkspan"));
    // "Other" gets a syncing client but no recent sync file, which makes it the document without a
    // date in the last check.
    synchronises(QStringLiteral("Unknown-0003"), QStringLiteral("Other"));
    // The content does not matter, as the checks only ask for a valid date. Both files belong to
    // DeviceA, so DeviceB is the client without either date.
    writeData(app(QStringLiteral("Documents/Larkspan/RecentSyncs/DeviceA-0001.recentsync")), "x");
    writeData(app(QStringLiteral("Documents/Larkspan/WholeStore/DeviceA-0001/WholeStore.qsxync")), "x");

    // DeviceA does sync a document here, so the key is missing because documents were not asked
    // for, not because there were none.
    auto clients = listClients(false);
    EXPECT_FALSE(clients->deviceInfoDictionaries()
                     .value(QStringLiteral("DeviceA-0001"))
                     .toMap()
                     .contains(QSXListingKeys::RegisteredDocumentIdentifiers));

    auto documentClients = listDocumentClients(QStringLiteral("Larkspan"));
    const QVariantMap a =
        documentClients->deviceInfoDictionaries().value(QStringLiteral("DeviceA-0001")).toMap();
    const QVariantMap b =
        documentClients->deviceInfoDictionaries().value(QStringLiteral("DeviceB-0002")).toMap();
    EXPECT_TRUE(a.value(QSXListingKeys::LastSyncDate).toDateTime().isValid());
    EXPECT_TRUE(a.value(QSXListingKeys::UploadedWholeStoreModificationDate).toDateTime().isValid());
    EXPECT_EQ(b.value(QStringLiteral("kQSXClientDeviceDescription")).toString(),
              QStringLiteral("Computer DeviceB-0002"));
    EXPECT_FALSE(b.contains(QSXListingKeys::LastSyncDate));
    EXPECT_FALSE(b.contains(QSXListingKeys::UploadedWholeStoreModificationDate));

    QDir().mkpath(app(QStringLiteral("Documents/Larkspan/RecentSyncs")));
    auto documents = listDocuments();
    ASSERT_EQ(documents->availableDocuments().size(), 2);
    for (const QVariant &entry : documents->availableDocuments()) {
        const QVariantMap map = entry.toMap();
        const bool isLarkspan =
            map.value(QSXListingKeys::DocumentIdentifier).toString() == QStringLiteral("Larkspan");
        // Checks both directions at once: of the two entries, the Larkspan one must have the key
        // and the other must not.
        EXPECT_EQ(map.contains(QSXListingKeys::LastSyncDate), isLarkspan);
    }
}

// A deviceInfo.plist that is damaged, not a dictionary or too large fails
// the client listing with an error naming the file; the tree is unchanged.
TEST_F(ListingTest, AnUnreadableDeviceInfoFailsTheListingNamingTheFile)
{
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    // The three contents fail at different points: bytes that do not parse, a valid property list
    // whose root is the array [1, 2], and a file one byte longer than MaximumSize.
    const Case cases[] = {
        {"garbage", QByteArray("\x01\x02 not a plist")},
        {"not a dictionary", PropertyList::toData(QVariantList{1, 2}, PropertyList::Format::Xml)},
        {"too large", QByteArray(QSXPeerFiles::MaximumSize + 1, ' ')},
    };
    // A readable client stands beside the bad one, so the test shows that a single bad file fails
    // the whole listing.
    ASSERT_NO_FATAL_FAILURE(client(QStringLiteral("DeviceA-0001")));
    const QString bad = app(QStringLiteral("ClientDevices/DeviceZ-0009/deviceInfo.plist"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeData(bad, c.content);
        // A new delegate for each round keeps the expected count at 1; a shared one would reach 2
        // in the second round.
        delegate = std::make_shared<EndDelegate>();
        auto operation = listClients(false);
        EXPECT_EQ(delegate->failed, 1);
        EXPECT_TRUE(operation->error().is(QSXError::Domain, QSXError::FileManagerError));
        // The path may appear in either text of the error, so finding it in one of them is enough.
        EXPECT_TRUE(operation->error().toString().contains(bad) ||
                    QSXError::description(operation->error()).contains(bad))
            << QSXError::description(operation->error()).toStdString();
        // A listing only reads, so the file must keep the size it was written with.
        EXPECT_EQ(QFile(bad).size(), c.content.size());
    }

    // A missing documentInfo.plist fails the documents listing.
    ASSERT_NO_FATAL_FAILURE(document(QStringLiteral("Larkspan"), false));
    delegate = std::make_shared<EndDelegate>();
    // The oversized deviceInfo.plist is still in the tree, but this operation is given only the
    // Documents directory, so the failure comes from the document.
    listDocuments();
    EXPECT_EQ(delegate->failed, 1);
}

// A deviceInfo written under another password is counted once and left
// out; the listing goes on with the clients it can read.
TEST_F(ListingTest, ADeviceInfoThatWillNotDecryptIsCountedOnceAndSkipped)
{
    SyncDevice other;
    // Each device gets a secret store of its own, set before its password, so that the two keys
    // stay apart and `device` holds only its own.
    device.sync.setSecretStore(std::make_shared<MemorySecretStore>());
    other.sync.setSecretStore(std::make_shared<MemorySecretStore>());
    PMQCryptor mine(device.sync);
    PMQCryptor theirs(other.sync);
    ASSERT_TRUE(mine.setPassword(QStringLiteral("ours")));
    ASSERT_TRUE(theirs.setPassword(QStringLiteral("theirs")));
    for (const QString &name : {QStringLiteral("DeviceA-0001"), QStringLiteral("DeviceB-0002")}) {
        ASSERT_NO_FATAL_FAILURE(client(name));
        const QString path = app(QStringLiteral("ClientDevices/%1/deviceInfo.plist").arg(name));
        // DeviceA's file is encrypted with the key of the listing device and DeviceB's with the
        // other one, so exactly one of the two can be read.
        PMQCryptor &cryptor = name.startsWith(QStringLiteral("DeviceA")) ? mine : theirs;
        ASSERT_TRUE(cryptor.encryptFileAtLocation(path, path + QStringLiteral(".enc")));
        // QFile::rename does not replace an existing file, so the plain one has to go before the
        // encrypted one takes its name.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(path + QStringLiteral(".enc"), path));
    }
    auto operation = listClients(false, true);
    // Unlike a damaged file, one that will not decrypt leaves the listing successful; only the
    // counter shows that DeviceB was left out.
    EXPECT_EQ(delegate->completed, 1) << operation->error().toString().toStdString();
    EXPECT_EQ(operation->numberOfUndecryptableDeviceInfos(), 1u);
    EXPECT_EQ(operation->synchronizedClientIdentifiers(), QStringList{QStringLiteral("DeviceA-0001")});
}

// Through device A's application manager, with A and B registered.
TEST_F(TwoDevices, TheApplicationManagerListsItsClientsAndDocuments)
{
    // Set on both devices before they start, so that registering the application does not go on to
    // register a document. The empty document list at the end depends on it.
    a.delegate.registerDocumentAfterApplication = false;
    b.delegate.registerDocumentAfterApplication = false;
    a.startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));
    b.startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return b.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));

    // The request returns before the listing is done, so the results are read only after the
    // delegate has recorded the finish.
    a.applicationSyncManager->requestListOfSynchronizedClientsIncludingDocuments(true);
    ASSERT_TRUE(
        pumpUntil([&] { return a.delegate.count(QStringLiteral("App.DidFinishFetchingDevices")) == 1; }));
    EXPECT_EQ(a.delegate.listedDevices.keys(),
              (QStringList{QStringLiteral("DeviceA-0001"), QStringLiteral("DeviceB-0002")}));

    a.applicationSyncManager->requestListOfPreviouslySynchronizedDocuments();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.delegate.count(QStringLiteral("App.DidFinishCheckingForDocuments")) == 1; }));
    // Having no documents is a normal result: the check is reached only after the finish call, and
    // not a failure, has been recorded.
    EXPECT_TRUE(a.delegate.listedDocuments.isEmpty());
}

} // namespace
} // namespace lk::test
