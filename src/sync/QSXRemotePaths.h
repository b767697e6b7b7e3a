#pragma once

#include "foundation/Error.h"

#include <QString>

#include <optional>

namespace lk {

class Clock;
class SyncEnvironment;

// `name` inside `directory`, as the shared folder's paths are put together.
inline QString slash(const QString &directory, const QString &name)
{
    return directory + QLatin1Char('/') + name;
}

// The names of the shared folder and of a document's local helper folder.
// Every device must spell them alike: peers find each other's files by them.
namespace QSXRemoteNames {
inline const QString ReadMeFile = QStringLiteral("ReadMe.txt");
inline const QString ClientDevices = QStringLiteral("ClientDevices");
inline const QString DeviceInfoFile = QStringLiteral("deviceInfo.plist");
inline const QString Documents = QStringLiteral("Documents");
inline const QString Encryption = QStringLiteral("Encryption");
inline const QString SaltFile = QStringLiteral("salt.qsxync");
inline const QString TestFile = QStringLiteral("test.qsxync");
inline const QString Information = QStringLiteral("Information");
inline const QString DeletedDocuments = QStringLiteral("DeletedDocuments");
inline const QString DeletedClients = QStringLiteral("DeletedClients");
inline const QString DocumentInfoFile = QStringLiteral("documentInfo.plist");
inline const QString IntegrityKey = QStringLiteral("IntegrityKey");
inline const QString SyncChanges = QStringLiteral("SyncChanges");
inline const QString SyncCommands = QStringLiteral("SyncCommands");
inline const QString RecentSyncs = QStringLiteral("RecentSyncs");
inline const QString WholeStore = QStringLiteral("WholeStore");
inline const QString WholeStoreFile = QStringLiteral("WholeStore.qsxync");
inline const QString AppliedSyncChangeSetsFile = QStringLiteral("AppliedSyncChangeSets.qsxync");
inline const QString UnappliedSyncChangeSetsFile = QStringLiteral("UnappliedSyncChangeSets.qsxync");
inline const QString SharedExternalData = QStringLiteral("SharedExternalData");
inline const QString TemporaryFiles = QStringLiteral("TemporaryFiles");
inline const QString UnappliedSyncChanges = QStringLiteral("UnappliedSyncChanges");
inline const QString UnappliedSyncCommands = QStringLiteral("UnappliedSyncCommands");
inline const QString UnsynchronizedSyncChangesFile = QStringLiteral("UnsynchronizedSyncChanges.syncchg");
inline const QString SyncChangesBeingSynchronizedFile = QStringLiteral("SyncChangesBeingSynchronized.syncchg");
inline const QString DownloadFolder = QStringLiteral("Quorvel");
inline const QString ChangeSetExtension = QStringLiteral("syncchg");
inline const QString EngineFileExtension = QStringLiteral("qsxync");
inline const QString RecentSyncExtension = QStringLiteral("recentsync");
inline const QString PlistExtension = QStringLiteral("plist");
} // namespace QSXRemoteNames

// Joins identifiers into paths. Every identifier (application, client,
// document, change set, integrity key, file names from peers) must be one
// plain path component (lk::isPlainPathComponent); otherwise the result is
// empty and error is a QSXError UnexpectedFileLocationError naming it, and
// nothing is touched.
class QSXPathComponents
{
public:
    static bool check(const SyncEnvironment &environment, const QString &identifier, Error *error);
    // directory + "/" + name, or empty.
    static QString join(const SyncEnvironment &environment, const QString &directory, const QString &name,
                        Error *error);
};

// A change set's identifier: its creation time in seconds since 2001-01-01
// 00:00 UTC as "0000000000.000000" (ten integer digits, a point whatever
// the locale, six fractional ones), a hyphen and a new uuidString. The
// file is the identifier with the extension "syncchg".
class QSXChangeSetIdentifier
{
public:
    static QString forTime(double secondsSinceReferenceDate);
    static QString make(const Clock &clock);
    static QString fileName(const QString &identifier);
};

// The application side of the shared folder: relative paths inside the
// application folder and absolute ones below it (the container followed by
// the application identifier).
class QSXApplicationPaths
{
public:
    // Null with a QSXError UnexpectedFileLocationError when the application
    // or client identifier is not a plain path component.
    static std::optional<QSXApplicationPaths> make(const SyncEnvironment &environment,
                                                   const QString &containingDirectory,
                                                   const QString &applicationIdentifier,
                                                   const QString &clientIdentifier, Error *error);

    static QString relativePathToClientDevicesDirectory();
    QString relativePathToClientDevicesThisClientDeviceDirectory() const;
    static QString relativePathToDocumentsDirectory();
    // Empty with error 3 for an identifier that is not a plain component.
    QString relativePathToDocumentDirectoryForDocumentWithIdentifier(const QString &document,
                                                                     Error *error = nullptr) const;
    QString relativePathToWholeStoreDirectoryForDocumentWithIdentifier(const QString &document,
                                                                       Error *error = nullptr) const;
    static QString relativePathToEncryptionDirectory();
    static QString relativePathToEncryptionDirectorySaltDataFilePath();
    static QString relativePathToEncryptionDirectoryTestDataFilePath();
    static QString relativePathToInformationDirectory();
    static QString relativePathToInformationDeletedDocumentsDirectory();

    QString applicationDirectoryPath() const { return m_applicationDirectory; }
    QString clientDevicesDirectoryPath() const;
    QString clientDevicesThisClientDeviceDirectoryPath() const;
    QString documentsDirectoryPath() const;
    QString deletedDocumentsDirectoryPath() const;
    QString encryptionDirectorySaltDataFilePath() const;
    QString encryptionDirectoryTestDataFilePath() const;
    QString pathToWholeStoreDirectoryForDocumentWithIdentifier(const QString &document,
                                                               Error *error = nullptr) const;

    // Where the application sync manager downloads a document's whole store:
    // "Quorvel"/<document> in the device's private temporary folder.
    static QString documentDownloadDirectoryPath(const SyncEnvironment &environment, const QString &document,
                                                 Error *error = nullptr);

private:
    QSXApplicationPaths(const SyncEnvironment &environment, QString applicationDirectory, QString client)
        : m_environment(&environment), m_applicationDirectory(std::move(applicationDirectory)),
          m_client(std::move(client))
    {
    }
    QString absolute(const QString &relative) const;

    const SyncEnvironment *m_environment;
    QString m_applicationDirectory;
    QString m_client;
};

// One document's side: relative paths inside the application folder,
// absolute ones below it, the local helper files and the manager's own
// temporary folder.
class QSXDocumentPaths
{
public:
    // applicationDirectory: the application folder of the shared folder;
    // helperFileDirectory: the document's local helper folder (see
    // defaultHelperFileDirectory); temporaryDirectory: the document
    // manager's own temporary folder. Null with error 3 when the document
    // or client identifier is not a plain path component.
    static std::optional<QSXDocumentPaths> make(const SyncEnvironment &environment,
                                                const QString &applicationDirectory, const QString &document,
                                                const QString &client, const QString &helperFileDirectory,
                                                const QString &temporaryDirectory, Error *error);

    // The helper folder of a document whose delegate names none:
    // "Documents"/<document> in the device's helper-file root
    // (SyncEnvironment::helperFileDirectoryRoot). Empty with error 3 for a
    // bad identifier.
    static QString defaultHelperFileDirectory(const SyncEnvironment &environment, const QString &document,
                                              Error *error = nullptr);
    // A new folder path ("<uuidString>" in the device's private temporary
    // folder) for a document manager or an operation; not made here.
    static QString newTemporaryDirectoryPath(const SyncEnvironment &environment, Error *error = nullptr);

    static QString relativePathToClientDevicesDirectory();
    static QString relativePathToInformationDirectory();
    static QString relativePathToInformationDeletedDocumentsDirectory();
    QString relativePathToDeletedDocumentsThisDocumentIdentifierPlistFile() const;
    static QString relativePathToDocumentsDirectory();
    QString relativePathToThisDocumentDirectory() const;
    QString relativePathToThisDocumentDeletedClientsDirectory() const;
    QString relativePathToThisDocumentSyncChangesDirectory() const;
    QString relativePathToThisDocumentSyncChangesThisClientDirectory() const;
    QString relativePathToThisDocumentSyncCommandsDirectory() const;
    QString relativePathToThisDocumentSyncCommandsThisClientDirectory() const;
    QString relativePathToThisDocumentTemporaryFilesDirectory() const;
    QString relativePathToThisDocumentTemporaryWholeStoreDirectory() const;
    QString relativePathToThisDocumentTemporaryWholeStoreThisClientDirectory() const;
    QString relativePathToThisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFile() const;
    QString relativePathToThisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFile() const;
    QString relativePathToThisDocumentWholeStoreDirectory() const;
    QString relativePathToThisDocumentWholeStoreThisClientDirectory() const;
    QString relativePathToThisDocumentWholeStoreThisClientDirectoryWholeStoreFile() const;
    QString relativePathToThisDocumentWholeStoreThisClientDirectoryAppliedSyncChangeSetsFile() const;
    QString relativePathToThisDocumentRecentSyncsDirectory() const;
    QString relativePathToThisDocumentRecentSyncsDirectoryThisClientFile() const;

    // Local helper files.
    QString helperFileDirectory() const { return m_helperFileDirectory; }
    QString unsynchronizedSyncChangesStorePath() const;
    QString syncChangesBeingSynchronizedStorePath() const;
    QString localAppliedSyncChangesFilePath() const;
    QString localUnappliedSyncChangeSetsFilePath() const;
    QString unappliedSyncChangesDirectoryPath() const;
    QString localRecentSyncFilePath() const;

    QString applicationDirectoryPath() const { return m_applicationDirectory; }
    QString clientDevicesDirectoryPath() const;
    QString documentsDirectoryPath() const;
    QString deletedDocumentsThisDocumentIdentifierPlistPath() const;
    QString thisDocumentDirectoryPath() const;
    QString thisDocumentDeletedClientsDirectoryPath() const;
    QString thisDocumentIntegrityKeyDirectoryPath() const;
    QString thisDocumentSyncChangesDirectoryPath() const;
    QString thisDocumentSyncChangesThisClientDirectoryPath() const;
    QString thisDocumentSyncCommandsDirectoryPath() const;
    QString thisDocumentSyncCommandsThisClientDirectoryPath() const;
    QString thisDocumentTemporaryFilesDirectoryPath() const;
    QString thisDocumentWholeStoreDirectoryPath() const;
    QString thisDocumentWholeStoreThisClientDirectoryPath() const;
    QString thisDocumentWholeStoreFilePath() const;
    QString thisDocumentAppliedSyncChangeSetsFilePath() const;
    QString thisDocumentSharedExternalDataDirectoryPath() const;
    QString thisDocumentRecentSyncsDirectoryPath() const;
    QString thisDocumentRecentSyncsThisClientFilePath() const;
    // The whole store staged locally before an upload, in the manager's
    // own temporary folder.
    QString thisDocumentTemporaryWholeStoreThisClientDirectoryPath() const;
    QString thisDocumentTemporaryWholeStoreFilePath() const;
    QString thisDocumentTemporaryAppliedSyncChangeSetsFilePath() const;

    // Paths named by identifiers read from the shared folder: empty with
    // error 3 for one that is not a plain component.
    QString syncChangesDirectoryPathForClient(const QString &client, Error *error = nullptr) const;
    QString changeSetFilePath(const QString &client, const QString &changeSetIdentifier,
                              Error *error = nullptr) const;
    QString integrityKeyFilePath(const QString &key, Error *error = nullptr) const;
    QString deletedClientPlistPath(const QString &client, Error *error = nullptr) const;
    QString recentSyncFilePathForClient(const QString &client, Error *error = nullptr) const;
    QString unappliedChangeSetFilePath(const QString &changeSetIdentifier, Error *error = nullptr) const;

private:
    QSXDocumentPaths() = default;
    QString absolute(const QString &relative) const;

    const SyncEnvironment *m_environment = nullptr;
    QString m_applicationDirectory;
    QString m_document;
    QString m_client;
    QString m_helperFileDirectory;
    QString m_temporaryDirectory;
};

} // namespace lk
