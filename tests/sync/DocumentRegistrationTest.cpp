/*
 * Registers simulated devices A and B with one document in a shared folder and checks what each
 * registration leaves behind: the folder tree, the delegate calls, the errors and the key in the
 * device's defaults. One table changes the folder after both devices have registered, has one of
 * them register again and expects success; a second table damages the document that A made and
 * expects B to fail with a given code. The remaining tests set up one case each, and checks follow
 * a wait that pumps until the registration has ended.
 */
#include "SyncRigHelpers.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedUnarchiver.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;

class DocumentRegistration : public test::TwoDevices
{
protected:
    // Counts successes and failures together, so a wait on it also stops when a registration ends
    // the wrong way; callers then check state(). Earlier registrations count too, unless the
    // recorded calls were cleared.
    static int ends(const SimulatedDevice &device)
    {
        return device.delegate.count("Doc.DidFinishRegistering") +
               device.delegate.count("Doc.DidFailToRegister");
    }
    // Registers a new document manager on a registered device and waits
    // for its end.
    static bool registerDocumentAgain(SimulatedDevice &device)
    {
        // Read before the registration starts, since earlier ends are in the count as well: with
        // one end recorded, before is 1 and the wait lasts until ends() is 2.
        const int before = ends(device);
        device.registerDocumentSyncManager();
        return pumpUntil([&] { return ends(device) > before; });
    }
    // Both devices registered; a third client known to the application.
    void registerBoth()
    {
        // A failed ASSERT_TRUE leaves this helper only, not the test that called it, so callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE. A goes first and makes the document that B
        // then joins.
        ASSERT_TRUE(registerAndWait(a));
        ASSERT_TRUE(registerAndWait(b));
        // Settle the tasks the delegate asked for after registering.
        pumpUntil([&] {
            return a.documentSyncManager->otherTasksQueue().operationCount() == 0 &&
                   b.documentSyncManager->otherTasksQueue().operationCount() == 0;
        });
        // This condition never holds, so the event loop runs for the full 100 and late callbacks
        // can arrive before the test changes the folder.
        pumpUntil([] { return false; }, 100);
    }

public:
    QString document() const { return a.documentDirectory(); }
    QString keyFolder() const { return document() + QStringLiteral("/IntegrityKey"); }
    // The key is the name of the file in this folder. QDir::Hidden brings in dot files, so a
    // hidden leftover would also break a comparison with a single key.
    QStringList keys() const { return QDir(keyFolder()).entryList(QDir::Files | QDir::Hidden); }
    QString deletedDocumentMarker() const
    {
        return a.applicationDirectory() + QStringLiteral("/Information/DeletedDocuments/Larkspan.plist");
    }
    QString storedKey(const SimulatedDevice &device) const
    {
        return device.environment->userDefaults().stringForKey(
            QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier("Larkspan"));
    }
};

// One way the folder can look when a device registers again, with the outcome expected for it.
// Every row must end in the Registered state; cases that must fail belong in the BrokenDocument
// table.
struct DocumentPath
{
    const char *name;
    // Edits the folder after A and B registered; answers the device that
    // registers the document again.
    std::function<SimulatedDevice &(DocumentRegistration &, SimulatedDevice &a, SimulatedDevice &b,
                                    const QString &document)>
        edit;
    const char *pause; // the pause callback expected, or ""
    bool toldDeleted;  // "DidDetermineClientWasDeleted" once
    bool newKey;       // a key other than the one A and B had
};

// The parameter comes through WithParamInterface and not TestWithParam, because the fixture
// already derives from testing::Test and a second Test base would make its members ambiguous.
class DocumentRegistrationPaths : public DocumentRegistration,
                                  public ::testing::WithParamInterface<DocumentPath>
{
};

TEST_P(DocumentRegistrationPaths, EndsRegisteredWithTheDocumentsKey)
{
    const DocumentPath &path = GetParam();
    ASSERT_NO_FATAL_FAILURE(registerBoth());
    const QString oldKey = a.documentSyncManager->integrityKey();
    ASSERT_FALSE(oldKey.isEmpty());
    ASSERT_EQ(b.documentSyncManager->integrityKey(), oldKey);
    SimulatedDevice &device = path.edit(*this, a, b, document());
    // The first registrations recorded calls too, so the list is emptied after the edit and the
    // counts below cover the second registration alone.
    device.delegate.calls.clear();
    ASSERT_TRUE(registerDocumentAgain(device));
    EXPECT_EQ(device.documentSyncManager->state(), QSXDocumentSyncManager::Registered)
        << device.delegate.documentErrors.value(0).toString().toStdString();
    if (*path.pause) {
        EXPECT_EQ(device.delegate.count(path.pause), 1);
    } else {
        EXPECT_EQ(device.delegate.calls.filter("DidPause").size(), 0)
            << device.delegate.calls.join(", ").toStdString();
    }
    EXPECT_EQ(device.delegate.count("Doc.DidDetermineClientWasDeleted"), path.toldDeleted ? 1 : 0);
    const QString key = device.documentSyncManager->integrityKey();
    // Exactly one file: an old key left beside the new one fails here, and so does a file not
    // named after the manager's key.
    EXPECT_EQ(keys(), QStringList{key});
    EXPECT_EQ(key != oldKey, path.newKey);
    EXPECT_EQ(storedKey(device), key);
    const QString client = device.clientIdentifier;
    EXPECT_TRUE(QFileInfo(document() + "/SyncChanges/" + client).isDir());
    EXPECT_TRUE(QFileInfo(document() + "/SyncCommands/" + client).isDir());
    // In the DeletedClient row this proves that the file put there by the edit is gone again after
    // registering; in the other rows, that there is none.
    EXPECT_FALSE(QFileInfo::exists(document() + "/DeletedClients/" + client + ".plist"));
}

// Removes the folder but not the old key in A's defaults. The row still expects no deletion call:
// a missing document leads to the pause and a new key, not to a deleted client.
SimulatedDevice &newDocument(DocumentRegistration &, SimulatedDevice &a, SimulatedDevice &,
                             const QString &document)
{
    EXPECT_TRUE(QDir(document).removeRecursively());
    return a;
}

// Each row runs as a test of its own, named after the table, the fixture, the test and the row, as
// in Table/DocumentRegistrationPaths.EndsRegisteredWithTheDocumentsKey/NewClient.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentRegistrationPaths,
    ::testing::Values(
        DocumentPath{"NewDocument", newDocument, "Doc.DidPauseAsRemoteFileStructureDoesNotExist", false,
                     true},
        DocumentPath{"DeletedDocumentMadeAgain",
                     [](DocumentRegistration &, SimulatedDevice &a, SimulatedDevice &,
                        const QString &document) -> SimulatedDevice & {
                         EXPECT_TRUE(QDir(document).removeRecursively());
                         // The marker file is the only difference from the NewDocument row, and it
                         // changes the expected pause from DoesNotExist to WasDeleted.
                         EXPECT_TRUE(test::writeFile(a.applicationDirectory() +
                                                         "/Information/DeletedDocuments/Larkspan.plist",
                                                     "<plist/>"));
                         return a;
                     },
                     "Doc.DidPauseAsRemoteFileStructureWasDeleted", false, true},
        DocumentPath{
            "NewClient",
            [](DocumentRegistration &, SimulatedDevice &, SimulatedDevice &b,
               const QString &document) -> SimulatedDevice & {
                // Both of B's folders and its stored key go together, so that B comes back like a
                // client that never joined. It must then take the document's key without being
                // told of a deletion.
                EXPECT_TRUE(QDir(document + "/SyncChanges/" + b.clientIdentifier).removeRecursively());
                EXPECT_TRUE(QDir(document + "/SyncCommands/" + b.clientIdentifier).removeRecursively());
                b.environment->userDefaults().removeObjectForKey(
                    QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier("Larkspan"));
                return b;
            },
            "", false, false},
        DocumentPath{"ReturningClient",
                     [](DocumentRegistration &, SimulatedDevice &, SimulatedDevice &b,
                        const QString &) -> SimulatedDevice & { return b; },
                     "", false, false},
        DocumentPath{
            "DeletedClient",
            [](DocumentRegistration &, SimulatedDevice &, SimulatedDevice &b,
               const QString &document) -> SimulatedDevice & {
                // B's stored key and its SyncCommands folder stay here. The missing SyncChanges
                // folder and the file under DeletedClients mark B as removed, with the same kind
                // of file that DeletedDocumentMarksTheOtherClientsDeleted expects.
                EXPECT_TRUE(QDir(document + "/SyncChanges/" + b.clientIdentifier).removeRecursively());
                // QFile::copy neither overwrites a file nor makes folders, so DeletedClients must
                // exist and hold no entry for B yet.
                EXPECT_TRUE(QFile::copy(b.applicationDirectory() + "/ClientDevices/" + b.clientIdentifier +
                                            "/deviceInfo.plist",
                                        document + "/DeletedClients/" + b.clientIdentifier + ".plist"));
                return b;
            },
            "", true, false},
        DocumentPath{"ReplacedDocument",
                     [](DocumentRegistration &self, SimulatedDevice &, SimulatedDevice &b,
                        const QString &) -> SimulatedDevice & {
                         for (const QString &key : self.keys())
                             EXPECT_TRUE(QFile::remove(self.keyFolder() + "/" + key));
                         // The file's name is the key; its content plays no part in the checks. B
                         // still has the old key in its defaults, which no longer matches the
                         // folder, so the row expects both the deletion call and a new key.
                         EXPECT_TRUE(test::writeFile(self.keyFolder() + "/ReplacementKey-1234", "x"));
                         return b;
                     },
                     "", true, true}),
    [](const ::testing::TestParamInfo<DocumentPath> &info) { return std::string(info.param.name); });

TEST_F(DocumentRegistration, NewDocumentMakesTheDocumentTreeAndItsInfo)
{
    a.delegate.syncAfterRegistering = false;
    ASSERT_TRUE(registerAndWait(a));
    // The first whole-store upload follows the registration.
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("Doc.DidFinishUploadingWholeStore") == 1; }));
    const QSet<QString> tree = test::treeOf(document());
    const QString key = a.documentSyncManager->integrityKey();
    // Compared as a whole set, so an extra entry fails as well as a missing one. Folders count
    // too: RecentSyncs and TemporaryFiles/WholeStore are listed without children, which means they
    // must be empty.
    const QSet<QString> expected{"documentInfo.plist",
                                 "IntegrityKey",
                                 "IntegrityKey/" + key,
                                 "SyncChanges",
                                 "SyncChanges/DeviceA-0001",
                                 "SyncCommands",
                                 "SyncCommands/DeviceA-0001",
                                 "RecentSyncs",
                                 "WholeStore",
                                 "WholeStore/DeviceA-0001",
                                 "WholeStore/DeviceA-0001/WholeStore.qsxync",
                                 "DeletedClients",
                                 "TemporaryFiles",
                                 "TemporaryFiles/WholeStore"};
    EXPECT_EQ(tree, expected);
    const QVariantMap info = PropertyList::fromFile(document() + "/documentInfo.plist").toMap();
    EXPECT_EQ(info.value("kQSXDocumentIdentifier").toString(), "Larkspan");
    EXPECT_EQ(info.value("kQSXDocumentDescription").toString(), "Application's data");
    EXPECT_EQ(info.value("kQSXOriginalDeviceIdentifier").toString(), a.clientIdentifier);
    EXPECT_EQ(info.value("kQSXOriginalDeviceDescription").toString(), "Computer DeviceA-0001");
    EXPECT_FALSE(info.contains("kQSXDocumentUserInfo"));
    // The first upload lets the synchronisations go.
    EXPECT_TRUE(a.delegate.uploadErrors.isEmpty());
    EXPECT_FALSE(a.documentSyncManager->synchronizationQueue().isSuspended());
}

TEST_F(DocumentRegistration, DeletedDocumentMarksTheOtherClientsDeleted)
{
    ASSERT_NO_FATAL_FAILURE(registerBoth());
    const QString clients = a.applicationDirectory() + "/ClientDevices/";
    ASSERT_TRUE(QDir().mkpath(clients + "DeviceC-0003"));
    ASSERT_TRUE(test::writeFile(clients + "DeviceC-0003/deviceInfo.plist", "<plist>C</plist>"));
    // Not clients: a hidden file and a name too short to be one.
    ASSERT_TRUE(test::writeFile(clients + ".DS_Store", "x"));
    ASSERT_TRUE(QDir().mkpath(clients + "abc"));
    ASSERT_TRUE(QDir(document()).removeRecursively());
    ASSERT_TRUE(test::writeFile(deletedDocumentMarker(), "<plist/>"));
    ASSERT_TRUE(registerDocumentAgain(a));
    ASSERT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::Registered)
        << a.delegate.documentErrors.value(0).toString().toStdString();
    // A has a ClientDevices folder as well but is the device registering, so it is not listed.
    // entryList sorts by name, which fixes the order of the expected list.
    EXPECT_EQ(QDir(document() + "/DeletedClients").entryList(QDir::Files | QDir::Hidden),
              QStringList({"DeviceB-0002.plist", "DeviceC-0003.plist"}));
    EXPECT_EQ(test::readFile(document() + "/DeletedClients/DeviceC-0003.plist"), "<plist>C</plist>");
    EXPECT_EQ(test::readFile(document() + "/DeletedClients/DeviceB-0002.plist"),
              test::readFile(clients + "DeviceB-0002/deviceInfo.plist"));
    EXPECT_FALSE(QFileInfo::exists(deletedDocumentMarker()));
}

TEST_F(DocumentRegistration, AnsweringNoCancelsAndLeavesTheFolderUntouched)
{
    a.delegate.createRemoteStructure = false;
    a.startSync();
    ASSERT_TRUE(pumpUntil([&] { return ends(a) == 1; }));
    // Refusing does not count as Failed: the manager goes back to Configured, though the delegate
    // is still given an error, CancelledError.
    EXPECT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::Configured);
    ASSERT_EQ(a.delegate.documentErrors.size(), 1);
    EXPECT_TRUE(a.delegate.documentErrors[0].is(QSXError::Domain, QSXError::CancelledError));
    EXPECT_TRUE(a.documentSyncManager->mustUploadStoreAfterRegistration());
    EXPECT_TRUE(QDir(a.applicationDirectory() + "/Documents").isEmpty());
}

struct BrokenDocument
{
    const char *name;
    std::function<void(const QString &document)> damage;
    int code;
};

class DocumentRegistrationFailures : public DocumentRegistration,
                                     public ::testing::WithParamInterface<BrokenDocument>
{
};

TEST_P(DocumentRegistrationFailures, NewClientFailsWithTheCode)
{
    ASSERT_TRUE(registerAndWait(a));
    GetParam().damage(document());
    b.startSync();
    // ends() accepts either outcome, so an unexpected success shows up at once as a wrong state
    // and not as a timeout.
    ASSERT_TRUE(pumpUntil([&] { return ends(b) == 1; }));
    EXPECT_EQ(b.documentSyncManager->state(), QSXDocumentSyncManager::Failed);
    ASSERT_EQ(b.delegate.documentErrors.size(), 1);
    EXPECT_TRUE(b.delegate.documentErrors[0].is(QSXError::Domain, GetParam().code))
        << b.delegate.documentErrors[0].toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentRegistrationFailures,
    ::testing::Values(BrokenDocument{"NoSyncChangesFolder",
                                     [](const QString &document) {
                                         // The shared parent folder goes here, whereas the
                                         // NewClient row above removes just B's own subfolder and
                                         // still succeeds.
                                         EXPECT_TRUE(QDir(document + "/SyncChanges").removeRecursively());
                                     },
                                     QSXError::FileManagerError},
                      BrokenDocument{"OnlyAFourCharacterKey",
                                     [](const QString &document) {
                                         // The folder itself is there, but its one file has a
                                         // four-character name, which must not pass for a key; the
                                         // expected code is the same as for a lone hidden file.
                                         EXPECT_TRUE(QDir(document + "/IntegrityKey").removeRecursively());
                                         EXPECT_TRUE(QDir().mkpath(document + "/IntegrityKey"));
                                         EXPECT_TRUE(test::writeFile(document + "/IntegrityKey/abcd", "x"));
                                     },
                                     QSXError::RemoteIntegrityKeyDirectoryMissingError},
                      BrokenDocument{"OnlyAHiddenKey",
                                     [](const QString &document) {
                                         // This name is longer than the four characters refused
                                         // above, so the leading dot is what matters: a hidden
                                         // file must not be taken for a key.
                                         EXPECT_TRUE(QDir(document + "/IntegrityKey").removeRecursively());
                                         EXPECT_TRUE(QDir().mkpath(document + "/IntegrityKey"));
                                         EXPECT_TRUE(test::writeFile(
                                             document + "/IntegrityKey/.staged-key-1234", "x"));
                                     },
                                     QSXError::RemoteIntegrityKeyDirectoryMissingError}),
    [](const ::testing::TestParamInfo<BrokenDocument> &info) { return std::string(info.param.name); });

TEST_F(DocumentRegistration, EncryptedDocumentInfoAndPlainIntegrityKey)
{
    a.delegate.password = QStringLiteral("secret");
    ASSERT_TRUE(registerAndWait(a));
    EXPECT_TRUE(a.documentSyncManager->shouldUseEncryption());
    EXPECT_TRUE(QFileInfo::exists(document() + "/documentInfo.plist"));
    // The line above shows that the file exists, so an invalid result means that it cannot be read
    // as a plain property list, not that it is missing.
    EXPECT_FALSE(PropertyList::fromFile(document() + "/documentInfo.plist").isValid());
    const QString key = a.documentSyncManager->integrityKey();
    // No password goes into the unarchiver, so the key file must be readable as it stands even in
    // an encrypted document.
    const ArchiveClassRegistry registry;
    const QVariantMap content =
        KeyedUnarchiver::unarchiveObjectWithData(test::readFile(keyFolder() + "/" + key), registry).toMap();
    EXPECT_EQ(content, QVariantMap({{"kQSXOriginalDeviceIdentifier", a.clientIdentifier}}));
}

// Two devices in one process share nothing but the folder.
TEST_F(DocumentRegistration, DevicesKeepTheirOwnDefaultsSecretsAndManagers)
{
    a.delegate.password = QStringLiteral("secret");
    ASSERT_TRUE(registerAndWait(a));
    EXPECT_EQ(a.secretStore->items().size(), 1);
    EXPECT_TRUE(b.secretStore->items().isEmpty());
    EXPECT_FALSE(storedKey(a).isEmpty());
    EXPECT_TRUE(storedKey(b).isEmpty());
    // Configuring without registering gives B a manager whose task queue is still suspended, while
    // that of A, already registered, runs.
    b.configureForSync();
    EXPECT_NE(a.applicationSyncManager, b.applicationSyncManager);
    EXPECT_EQ(b.applicationSyncManager->state(), QSXApplicationSyncManager::Configured);
    EXPECT_TRUE(b.applicationSyncManager->otherTasksQueue().isSuspended());
    EXPECT_FALSE(a.applicationSyncManager->otherTasksQueue().isSuspended());
}

// The shared folder after A and B registered, as every device must lay it out.
TEST_F(DocumentRegistration, GoldenListingAfterTwoDevicesRegister)
{
    // Registration alone: a synchronisation would add its own files.
    a.delegate.syncAfterRegistering = b.delegate.syncAfterRegistering = false;
    ASSERT_NO_FATAL_FAILURE(registerBoth());
    const QString key = a.documentSyncManager->integrityKey();
    // treeOf gives a set without order, so the list is sorted, after the key, known only at run
    // time, has become a fixed text.
    QStringList listing = test::treeOf(a.applicationDirectory()).values();
    listing.replaceInStrings(key, "<key>");
    listing.sort();
    // Sorted by character code, capitals before small letters, so documentInfo.plist follows
    // WholeStore. Only A has a folder under WholeStore: it made the document and uploaded, while B
    // joined one that existed.
    const QStringList golden{
        "ClientDevices",
        "ClientDevices/DeviceA-0001",
        "ClientDevices/DeviceA-0001/deviceInfo.plist",
        "ClientDevices/DeviceB-0002",
        "ClientDevices/DeviceB-0002/deviceInfo.plist",
        "Documents",
        "Documents/Larkspan",
        "Documents/Larkspan/DeletedClients",
        "Documents/Larkspan/IntegrityKey",
        "Documents/Larkspan/IntegrityKey/<key>",
        "Documents/Larkspan/RecentSyncs",
        "Documents/Larkspan/SyncChanges",
        "Documents/Larkspan/SyncChanges/DeviceA-0001",
        "Documents/Larkspan/SyncChanges/DeviceB-0002",
        "Documents/Larkspan/SyncCommands",
        "Documents/Larkspan/SyncCommands/DeviceA-0001",
        "Documents/Larkspan/SyncCommands/DeviceB-0002",
        "Documents/Larkspan/TemporaryFiles",
        "Documents/Larkspan/TemporaryFiles/WholeStore",
        "Documents/Larkspan/WholeStore",
        "Documents/Larkspan/WholeStore/DeviceA-0001",
        "Documents/Larkspan/WholeStore/DeviceA-0001/WholeStore.qsxync",
        "Documents/Larkspan/documentInfo.plist",
        "Encryption",
        "Information",
        "Information/DeletedClients",
        "Information/DeletedDocuments",
        "ReadMe.txt",
    };
    EXPECT_EQ(listing, golden);
}

} // namespace
} // namespace lk
