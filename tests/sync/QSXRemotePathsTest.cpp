/*
 * Pins down where sync data is placed and how change sets are named, by comparing built paths and
 * names with literal strings. An application paths object is made first and its directory becomes
 * the base of a document paths object, so a wrong application directory shows in the document's
 * remote paths too. Further tests feed unusable identifiers to the same builders, which must
 * refuse them, and check that names made from a time do not depend on the locale.
 */
#include "sync/QSXRemotePaths.h"

#include "SyncTestSupport.h"
#include "foundation/Paths.h"
#include "foundation/VirtualClock.h"
#include "sync/core/QSXError.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

namespace lk {
namespace {

using test::SyncDevice;

const QString App = QStringLiteral("com.tarnwick.larkspan.v1");
const QString Client = QStringLiteral("C1");
const QString Document = QStringLiteral("Larkspan");
const QString Container = QStringLiteral("/shared/container");

class SyncRemotePathsTest : public ::testing::Test
{
protected:
    SyncDevice device;
    // Dereferenced without a check, which holds because the constants above are all plain
    // components. It must stay declared before the document paths, which are built from its
    // directory.
    QSXApplicationPaths application = *QSXApplicationPaths::make(device.sync, Container, App, Client, nullptr);
    QSXDocumentPaths document = *QSXDocumentPaths::make(device.sync, application.applicationDirectoryPath(),
                                                         Document, Client, QStringLiteral("/helper"),
                                                         QStringLiteral("/tmp/manager"), nullptr);
};

TEST_F(SyncRemotePathsTest, EveryPathHasItsPlaceAndName)
{
    const QString appDir = Container + QLatin1Char('/') + App;
    const QString doc = appDir + QStringLiteral("/Documents/Larkspan");
    // The expected values fall into three groups: remote paths below the application directory,
    // local files below the helper folder, and working files below the manager's temporary folder.
    // The two relative entries start at "Documents", so they are relative to the application
    // directory and carry no leading slash.
    const std::vector<std::pair<QString, QString>> table = {
        {application.encryptionDirectorySaltDataFilePath(), appDir + "/Encryption/salt.qsxync"},
        {application.encryptionDirectoryTestDataFilePath(), appDir + "/Encryption/test.qsxync"},
        {application.clientDevicesThisClientDeviceDirectoryPath(), appDir + "/ClientDevices/C1"},
        {application.deletedDocumentsDirectoryPath(), appDir + "/Information/DeletedDocuments"},
        {application.pathToWholeStoreDirectoryForDocumentWithIdentifier(Document), doc + "/WholeStore"},
        {document.thisDocumentRecentSyncsThisClientFilePath(), doc + "/RecentSyncs/C1.recentsync"},
        {document.deletedDocumentsThisDocumentIdentifierPlistPath(),
         appDir + "/Information/DeletedDocuments/Larkspan.plist"},
        {document.thisDocumentSyncChangesThisClientDirectoryPath(), doc + "/SyncChanges/C1"},
        {document.thisDocumentSyncCommandsThisClientDirectoryPath(), doc + "/SyncCommands/C1"},
        {document.thisDocumentDeletedClientsDirectoryPath(), doc + "/DeletedClients"},
        {document.thisDocumentWholeStoreFilePath(), doc + "/WholeStore/C1/WholeStore.qsxync"},
        {document.thisDocumentAppliedSyncChangeSetsFilePath(), doc + "/WholeStore/C1/AppliedSyncChangeSets.qsxync"},
        {document.thisDocumentSharedExternalDataDirectoryPath(), doc + "/WholeStore/SharedExternalData"},
        {document.thisDocumentTemporaryFilesDirectoryPath(), doc + "/TemporaryFiles"},
        {document.relativePathToThisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFile(),
         "Documents/Larkspan/TemporaryFiles/WholeStore/C1/WholeStore.qsxync"},
        {document.relativePathToThisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFile(),
         "Documents/Larkspan/TemporaryFiles/WholeStore/C1/AppliedSyncChangeSets.qsxync"},
        {document.thisDocumentTemporaryWholeStoreFilePath(), "/tmp/manager/WholeStore/C1/WholeStore.qsxync"},
        {document.thisDocumentTemporaryAppliedSyncChangeSetsFilePath(),
         "/tmp/manager/WholeStore/C1/AppliedSyncChangeSets.qsxync"},
        {document.unsynchronizedSyncChangesStorePath(), "/helper/UnsynchronizedSyncChanges.syncchg"},
        {document.syncChangesBeingSynchronizedStorePath(), "/helper/SyncChangesBeingSynchronized.syncchg"},
        {document.localAppliedSyncChangesFilePath(), "/helper/AppliedSyncChangeSets.qsxync"},
        {document.localUnappliedSyncChangeSetsFilePath(), "/helper/UnappliedSyncChangeSets.qsxync"},
        {document.unappliedSyncChangesDirectoryPath(), "/helper/UnappliedSyncChanges"},
        {document.localRecentSyncFilePath(), "/helper/C1.recentsync"},
        {document.changeSetFilePath("C2", "0000000001.000000-X"), doc + "/SyncChanges/C2/0000000001.000000-X.syncchg"},
        {document.integrityKeyFilePath("KEY-1"), doc + "/IntegrityKey/KEY-1"},
        {document.deletedClientPlistPath("C2"), doc + "/DeletedClients/C2.plist"},
    };
    // Uses a check that is not fatal, so one run lists every path that differs.
    for (const auto &[actual, expected] : table)
        EXPECT_EQ(actual, expected);
}

TEST_F(SyncRemotePathsTest, HelperAndDownloadFoldersAreTheDevicesOwn)
{
    const Paths &paths = device.environment->paths();
    EXPECT_EQ(QSXDocumentPaths::defaultHelperFileDirectory(device.sync, Document),
              paths.applicationSupportDirectory() + "/Larkspan/Documents/Larkspan");
    EXPECT_EQ(QSXApplicationPaths::documentDownloadDirectoryPath(device.sync, Document),
              paths.temporaryDirectory() + "/Quorvel/Larkspan");
    // Each call makes a new name inside the device's temporary directory, so two managers on the
    // same device do not share a working folder.
    const QString managerFolder = QSXDocumentPaths::newTemporaryDirectoryPath(device.sync);
    EXPECT_TRUE(managerFolder.startsWith(paths.temporaryDirectory() + QLatin1Char('/')));
    EXPECT_NE(managerFolder, QSXDocumentPaths::newTemporaryDirectoryPath(device.sync));
}

// Every identifier joined into a path is one plain component, or nothing is
// built from it.
TEST_F(SyncRemotePathsTest, IdentifiersThatAreNotOnePlainComponentAreRefused)
{
    // The length of 3 matters: it keeps the null character and the "b" after it. Without a length,
    // fromUtf16 would stop at the null and give "a", which is a perfectly good component.
    const QStringList bad = {QString(), ".", "..", "a/b", QString::fromUtf16(u"a\0b", 3), "/abs"};
    for (const QString &identifier : bad) {
        SCOPED_TRACE(identifier.toStdString());
        Error error;
        // The same bad identifier is tried in each role in turn: as application, as document and
        // as client. The other arguments stay good, so the refusal can only come from the one
        // under test.
        EXPECT_FALSE(QSXApplicationPaths::make(device.sync, Container, identifier, Client, &error));
        EXPECT_TRUE(error.is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
        // Cleared between calls, so an error left by the previous refusal cannot satisfy the next
        // check.
        error = Error();
        EXPECT_FALSE(QSXDocumentPaths::make(device.sync, Container, identifier, Client, "/h", "/t", &error));
        EXPECT_TRUE(error.is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
        error = Error();
        EXPECT_FALSE(QSXDocumentPaths::make(device.sync, Container, Document, identifier, "/h", "/t", &error));
        EXPECT_TRUE(error.is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
        // These builders return a string and signal refusal with an empty one, so a caller has to
        // test for empty before joining or opening the result.
        for (const QString &path :
             {document.changeSetFilePath(identifier, "S"), document.changeSetFilePath("C2", identifier),
              document.integrityKeyFilePath(identifier), document.recentSyncFilePathForClient(identifier),
              document.unappliedChangeSetFilePath(identifier),
              QSXDocumentPaths::defaultHelperFileDirectory(device.sync, identifier),
              application.pathToWholeStoreDirectoryForDocumentWithIdentifier(identifier)})
            EXPECT_TRUE(path.isEmpty()) << path.toStdString();
        // The error argument is optional: the same call was made without it above, and here it
        // also has to say why the path is empty.
        error = Error();
        document.integrityKeyFilePath(identifier, &error);
        EXPECT_TRUE(error.is(QSXError::Domain, QSXError::UnexpectedFileLocationError));
    }
}

TEST(SyncChangeSetIdentifierTest, NamesCarryTheTimeWithTenDigitsAndAPoint)
{
    // Holds the default locale so it can be put back, since setDefault affects the whole process
    // and would leak into later tests. The checks below are not fatal, so the restoring line is
    // reached even when one fails.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // a decimal comma
    // Ten digits, a point, six decimals and a dash, then at least one more character. The fixed
    // width makes names from different times sort as text in time order: "0000012345.5…" comes
    // before "0812345678.2…".
    const QRegularExpression shape(QStringLiteral("^\\d{10}\\.\\d{6}-.+$"));
    struct Case
    {
        double seconds;
        const char *prefix;
    };
    // The whole seconds are padded with zeros to ten digits and the fraction to six, so 12345.5
    // gives 0000012345 and 500000. Zero is a valid time and still yields the full width.
    for (const Case &c : {Case{12345.5, "0000012345.500000-"}, Case{812345678.25, "0812345678.250000-"},
                          Case{0.0, "0000000000.000000-"}}) {
        const QString identifier = QSXChangeSetIdentifier::forTime(c.seconds);
        EXPECT_TRUE(identifier.startsWith(QLatin1String(c.prefix))) << identifier.toStdString();
        EXPECT_TRUE(shape.match(identifier).hasMatch()) << identifier.toStdString();
        EXPECT_TRUE(QSXChangeSetIdentifier::fileName(identifier).endsWith(".syncchg"));
    }
    // The time is the same in both, so the part after the dash must differ; without it two change
    // sets made at one instant would share a file name.
    EXPECT_NE(QSXChangeSetIdentifier::forTime(1), QSXChangeSetIdentifier::forTime(1));

    // From a device's clock, counted from 2001-01-01 UTC.
    VirtualClock clock(QDateTime::fromSecsSinceEpoch(978307200 + 12345, Qt::UTC).addMSecs(500));
    // 978307200 is 2001-01-01 UTC in Unix seconds. The clock stands 12345 seconds and 500
    // milliseconds after it, which gives 12345.5 and the same prefix as the first case above.
    EXPECT_TRUE(QSXChangeSetIdentifier::make(clock).startsWith("0000012345.500000-"));
    QLocale::setDefault(previous);
}

} // namespace
} // namespace lk
