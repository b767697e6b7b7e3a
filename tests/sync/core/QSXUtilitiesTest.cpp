/*
 * Checks helpers of the sync code: unique IDs, settings keys, warning maps and folder hierarchies.
 * A warning is a map built from a type number, in which optional keys appear when their value was
 * given. The folder tests pass a hierarchy and a target path to createDirectoryHierarchy inside a
 * virtual machine's home, then compare the folders on disk. Failures are checked in two layers, a
 * sync error outside and the file system's cause inside.
 */
#include "sync/core/QSXUtilities.h"

#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "sync/core/QSXError.h"
#include "sync/core/SyncEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

namespace lk {
namespace {

// Every folder below root, as paths relative to it.
QSet<QString> foldersBelow(const QString &root)
{
    // A set, so listing order does not matter. Hidden folders are included so that an unexpected
    // dot folder would spoil an exact comparison; plain files are left out.
    QSet<QString> folders;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.insert(QDir(root).relativeFilePath(it.next()));
    return folders;
}

TEST(QSXUtilitiesTest, UuidStringsNeverRepeat)
{
    QSet<QString> seen;
    // A thousand IDs made in quick succession would expose one derived from a coarse clock.
    for (int i = 0; i < 1000; ++i) {
        const QString id = QSXUtilities::uuidString();
        ASSERT_FALSE(id.isEmpty());
        ASSERT_FALSE(seen.contains(id));
        seen.insert(id);
    }
}

TEST(QSXUtilitiesTest, UserDefaultsKeys)
{
    // Saved settings are found by this exact text, so changing the prefix would cut off values
    // stored earlier.
    EXPECT_EQ(QSXUtilities::userDefaultsKeyForKey(QStringLiteral("clientID")),
              QStringLiteral("QSXync.clientID"));
    EXPECT_EQ(
        QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(QStringLiteral("Larkspan")),
        QStringLiteral("QSXync.integrityKey.Larkspan"));
}

TEST(QSXUtilitiesTest, WarningsCarryOnlyWhatWasGiven)
{
    const QVariantMap entityOnly = QSXUtilities::syncWarningOfType(3, QStringLiteral("LKNote"));
    // Compares the whole key set, so a related entity or attributes key added with an empty value
    // would fail.
    EXPECT_EQ(
        QSet<QString>(entityOnly.keyBegin(), entityOnly.keyEnd()),
        QSet<QString>({QStringLiteral("kQSXSyncWarningType"), QStringLiteral("kQSXSyncWarningDescription"),
                       QStringLiteral("kQSXSyncWarningEntityName")}));
    EXPECT_EQ(entityOnly.value(QStringLiteral("kQSXSyncWarningType")).toInt(), 3);
    EXPECT_EQ(entityOnly.value(QStringLiteral("kQSXSyncWarningDescription")).toString(),
              QStringLiteral("Object not found locally for deletion sync change"));
    EXPECT_EQ(entityOnly.value(QStringLiteral("kQSXSyncWarningEntityName")).toString(),
              QStringLiteral("LKNote"));

    const QVariantMap attributes{{QStringLiteral("title"), QStringLiteral("A")}};
    const QVariantMap full =
        QSXUtilities::syncWarningOfType(7, QStringLiteral("LKNote"), QStringLiteral("LKTag"), attributes);
    // Type, description, entity, related entity and attributes.
    EXPECT_EQ(full.size(), 5);
    EXPECT_EQ(full.value(QStringLiteral("kQSXSyncWarningRelatedObjectEntityName")).toString(),
              QStringLiteral("LKTag"));
    EXPECT_EQ(full.value(QStringLiteral("kQSXSyncWarningAttributes")).toMap(), attributes);

    // Type and description are present even when nothing else is given.
    EXPECT_EQ(QSXUtilities::syncWarningOfType(0).size(), 2);
}

TEST(QSXUtilitiesTest, WarningDescriptions)
{
    // The position in the array is the type number, so the order of the texts matters.
    const char *const texts[] = {
        "Unknown",
        "Object not found locally for attribute sync change",
        "Object not found locally for relationship sync change",
        "Object not found locally for deletion sync change",
        "Object with attributes changed locally has already been deleted remotely",
        "Object with relationships changed locally has already been deleted remotely",
        "Object with attributes changed remotely has been deleted locally",
        "Object with relationships changed remotely has been deleted locally",
    };
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(QSXUtilities::syncWarningDescription(type), QString::fromUtf8(texts[type])) << type;
    // Type 8 has a text of its own and keeps its number; other types read as unknown.
    const QVariantMap eight = QSXUtilities::syncWarningOfType(8, QStringLiteral("LKNote"));
    EXPECT_EQ(eight.value(QStringLiteral("kQSXSyncWarningType")).toInt(), 8);
    EXPECT_FALSE(eight.value(QStringLiteral("kQSXSyncWarningDescription")).toString().isEmpty());
    // Unknown numbers on either side, here 11 and -1, fall back to the text of type 0, so a caller
    // needs no range check.
    EXPECT_EQ(QSXUtilities::syncWarningDescription(11), QStringLiteral("Unknown"));
    EXPECT_EQ(QSXUtilities::syncWarningDescription(-1), QStringLiteral("Unknown"));
    // The warnings of a held-back change set name the device and the file,
    // for the log and for the person at the screen.
    for (const int type :
         {QSXUtilities::UnreadableChangeSetWarning, QSXUtilities::NewerVersionChangeSetWarning}) {
        const QVariantMap held = QSXUtilities::changeSetWarningOfType(
            type, QStringLiteral("Laptop-7"), QStringLiteral("0123456789.000001-X.syncchg"));
        EXPECT_EQ(held.value(QSXUtilities::SyncWarningTypeKey).toInt(), type);
        // Catches a warning type that has no text of its own, which would read as "Unknown".
        EXPECT_NE(QSXUtilities::syncWarningDescription(type), QStringLiteral("Unknown"));
        EXPECT_EQ(held.value(QSXUtilities::SyncWarningClientIdentifierKey).toString(),
                  QStringLiteral("Laptop-7"));
        const QString message = held.value(QSXUtilities::SyncWarningMessageKey).toString();
        EXPECT_TRUE(message.contains(QStringLiteral("Laptop-7")) &&
                    message.contains(QStringLiteral("0123456789.000001-X.syncchg")))
            << message.toStdString();
    }
}

class QSXUtilitiesFolderTest : public ::testing::Test
{
protected:
    // Declared first, since the reference and the path below are initialised from it in
    // declaration order.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    SyncEnvironment &sync = SyncEnvironment::of(*environment);
    // The shared folder of a simulated machine, inside its temporary home.
    QString container = environment->paths().homeDirectory() + QStringLiteral("/Shared");
};

TEST_F(QSXUtilitiesFolderTest, HierarchiesMakeExactlyTheirFolders)
{
    const QString app = container + QStringLiteral("/com.tarnwick.larkspan.v1");
    Error error;
    // The test does not make the target beforehand, so the call has to create it along with the
    // folders inside.
    ASSERT_TRUE(QSXUtilities::createDirectoryHierarchy(
        sync, QSXUtilities::remoteGlobalAppDirectoryHierarchy(), app, &error))
        << error.toString().toStdString();
    EXPECT_TRUE(error.isNull());
    // Exact equality fails on an extra folder as well as a missing one, and the relative paths
    // also prove where the nested folders sit.
    EXPECT_EQ(foldersBelow(app),
              QSet<QString>({"ClientDevices", "Documents", "Encryption", "Information",
                             "Information/DeletedDocuments", "Information/DeletedClients"}));

    const QString doc = app + QStringLiteral("/Documents/Larkspan");
    ASSERT_TRUE(QSXUtilities::createDirectoryHierarchy(sync, QSXUtilities::remoteDocumentDirectoryHierarchy(),
                                                       doc, &error));
    EXPECT_EQ(foldersBelow(doc),
              QSet<QString>({"WholeStore", "SyncChanges", "SyncCommands", "RecentSyncs", "DeletedClients",
                             "IntegrityKey", "TemporaryFiles", "TemporaryFiles/WholeStore"}));

    // Making it again keeps what is there, files included.
    QFile key(doc + QStringLiteral("/IntegrityKey/K-12345"));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.close();
    EXPECT_TRUE(QSXUtilities::createDirectoryHierarchy(sync, QSXUtilities::remoteDocumentDirectoryHierarchy(),
                                                       doc, &error));
    EXPECT_TRUE(QFile::exists(key.fileName()));
}

TEST_F(QSXUtilitiesFolderTest, FirstFailureStopsTheWalkWithAFileManagerError)
{
    // A file where "Information" should be: its subfolders cannot be made.
    const QString app = container + QStringLiteral("/app");
    ASSERT_TRUE(QDir().mkpath(app));
    QFile blocker(app + QStringLiteral("/Information"));
    // Opening for writing is enough to create the empty file.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Error error;
    EXPECT_FALSE(QSXUtilities::createDirectoryHierarchy(
        sync, QSXUtilities::remoteGlobalAppDirectoryHierarchy(), app, &error));
    // The outer error carries the sync domain and code; the path and the system's own code are in
    // the underlying error.
    EXPECT_TRUE(error.is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("File Manager error"));
    // An ASSERT, because the pointer is dereferenced next and a null would crash the test.
    ASSERT_NE(error.underlyingError(), nullptr);
    // The path names the folder that failed and not one of its subfolders, which shows that the
    // walk stopped there.
    EXPECT_EQ(error.underlyingError()->userInfoValue(QStringLiteral("NSFilePath")).toString(),
              app + QStringLiteral("/Information"));
    EXPECT_NE(error.underlyingError()->code(), 0);
    // Siblings before the failure were made; nothing was made inside the file.
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("/Encryption")).isDir());
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/Information/DeletedClients")));
}

TEST_F(QSXUtilitiesFolderTest, TargetBelowAFileFails)
{
    // The target itself cannot be made (a file stands where a parent folder
    // should be); the hierarchy is not walked.
    ASSERT_TRUE(QDir().mkpath(container));
    QFile file(container + QStringLiteral("/plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Error error;
    EXPECT_FALSE(QSXUtilities::createDirectoryHierarchy(sync,
                                                        QSXUtilities::remoteDocumentDirectoryHierarchy(),
                                                        file.fileName() + QStringLiteral("/doc"), &error));
    // The same outer error as for a failure inside the hierarchy, so a caller can handle both
    // cases alike.
    EXPECT_TRUE(error.is(QSXError::Domain, QSXError::FileManagerError));
    ASSERT_NE(error.underlyingError(), nullptr);
    // POSIX gives ENOTDIR when a path component is not a directory, here "plain", so the
    // underlying code is the errno value.
    EXPECT_EQ(error.underlyingError()->code(), ENOTDIR);
    // The file in the way must survive; a failed call may not replace it with a folder.
    EXPECT_TRUE(QFileInfo(file.fileName()).isFile());
}

} // namespace
} // namespace lk
