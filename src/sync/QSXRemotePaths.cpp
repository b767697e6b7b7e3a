#include "sync/QSXRemotePaths.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <cmath>

namespace lk {

namespace N = QSXRemoteNames;

namespace {

constexpr qint64 ReferenceDateUnixMilliseconds = 978307200LL * 1000;

QString withExtension(const QString &name, const QString &extension)
{
    return name + QLatin1Char('.') + extension;
}

} // namespace

// --- identifiers -----------------------------------------------------------

bool QSXPathComponents::check(const SyncEnvironment &environment, const QString &identifier, Error *error)
{
    if (isPlainPathComponent(identifier))
        return true;
    if (error)
        *error = QSXError::errorWithCode(environment, QSXError::UnexpectedFileLocationError, Error(),
                                         QVariantMap{{QStringLiteral("identifier"), identifier}},
                                         "QSXPathComponents::check");
    return false;
}

QString QSXPathComponents::join(const SyncEnvironment &environment, const QString &directory, const QString &name,
                                Error *error)
{
    return check(environment, name, error) ? slash(directory, name) : QString();
}

QString QSXChangeSetIdentifier::forTime(double secondsSinceReferenceDate)
{
    // QString::asprintf formats numbers the C way whatever the locale, so
    // the separator is always a point.
    const double seconds = std::isfinite(secondsSinceReferenceDate) ? secondsSinceReferenceDate : 0.0;
    return QString::asprintf("%017.6f", seconds) + QLatin1Char('-') + QSXUtilities::uuidString();
}

QString QSXChangeSetIdentifier::make(const Clock &clock)
{
    const qint64 ms = clock.now().toMSecsSinceEpoch() - ReferenceDateUnixMilliseconds;
    return forTime(double(ms) / 1000.0);
}

QString QSXChangeSetIdentifier::fileName(const QString &identifier)
{
    return withExtension(identifier, N::ChangeSetExtension);
}

// --- application -----------------------------------------------------------

std::optional<QSXApplicationPaths> QSXApplicationPaths::make(const SyncEnvironment &environment,
                                                             const QString &containingDirectory,
                                                             const QString &applicationIdentifier,
                                                             const QString &clientIdentifier, Error *error)
{
    if (!QSXPathComponents::check(environment, applicationIdentifier, error) ||
        !QSXPathComponents::check(environment, clientIdentifier, error))
        return std::nullopt;
    return QSXApplicationPaths(environment, slash(containingDirectory, applicationIdentifier), clientIdentifier);
}

QString QSXApplicationPaths::absolute(const QString &relative) const
{
    return relative.isEmpty() ? QString() : slash(m_applicationDirectory, relative);
}

QString QSXApplicationPaths::relativePathToClientDevicesDirectory()
{
    return N::ClientDevices;
}

QString QSXApplicationPaths::relativePathToClientDevicesThisClientDeviceDirectory() const
{
    return slash(N::ClientDevices, m_client);
}

QString QSXApplicationPaths::relativePathToDocumentsDirectory()
{
    return N::Documents;
}

QString QSXApplicationPaths::relativePathToDocumentDirectoryForDocumentWithIdentifier(const QString &document,
                                                                                      Error *error) const
{
    return QSXPathComponents::join(*m_environment, N::Documents, document, error);
}

QString QSXApplicationPaths::relativePathToWholeStoreDirectoryForDocumentWithIdentifier(const QString &document,
                                                                                        Error *error) const
{
    const QString directory = relativePathToDocumentDirectoryForDocumentWithIdentifier(document, error);
    return directory.isEmpty() ? QString() : slash(directory, N::WholeStore);
}

QString QSXApplicationPaths::relativePathToEncryptionDirectory()
{
    return N::Encryption;
}

QString QSXApplicationPaths::relativePathToEncryptionDirectorySaltDataFilePath()
{
    return slash(N::Encryption, N::SaltFile);
}

QString QSXApplicationPaths::relativePathToEncryptionDirectoryTestDataFilePath()
{
    return slash(N::Encryption, N::TestFile);
}

QString QSXApplicationPaths::relativePathToInformationDirectory()
{
    return N::Information;
}

QString QSXApplicationPaths::relativePathToInformationDeletedDocumentsDirectory()
{
    return slash(relativePathToInformationDirectory(), N::DeletedDocuments);
}

QString QSXApplicationPaths::clientDevicesDirectoryPath() const
{
    return absolute(relativePathToClientDevicesDirectory());
}

QString QSXApplicationPaths::clientDevicesThisClientDeviceDirectoryPath() const
{
    return absolute(relativePathToClientDevicesThisClientDeviceDirectory());
}

QString QSXApplicationPaths::documentsDirectoryPath() const
{
    return absolute(relativePathToDocumentsDirectory());
}

QString QSXApplicationPaths::deletedDocumentsDirectoryPath() const
{
    return absolute(relativePathToInformationDeletedDocumentsDirectory());
}

QString QSXApplicationPaths::encryptionDirectorySaltDataFilePath() const
{
    return absolute(relativePathToEncryptionDirectorySaltDataFilePath());
}

QString QSXApplicationPaths::encryptionDirectoryTestDataFilePath() const
{
    return absolute(relativePathToEncryptionDirectoryTestDataFilePath());
}

QString QSXApplicationPaths::pathToWholeStoreDirectoryForDocumentWithIdentifier(const QString &document,
                                                                                Error *error) const
{
    return absolute(relativePathToWholeStoreDirectoryForDocumentWithIdentifier(document, error));
}

QString QSXApplicationPaths::documentDownloadDirectoryPath(const SyncEnvironment &environment,
                                                           const QString &document, Error *error)
{
    if (!QSXPathComponents::check(environment, document, error))
        return {};
    Error failure;
    const QString temporary = environment.environment().paths().temporaryDirectory(&failure);
    if (temporary.isEmpty()) {
        if (error)
            *error = QSXError::errorWithCode(environment, QSXError::FileManagerError, failure,
                                             "QSXApplicationPaths::documentDownloadDirectoryPath");
        return {};
    }
    return slash(slash(temporary, N::DownloadFolder), document);
}

// --- document --------------------------------------------------------------

std::optional<QSXDocumentPaths> QSXDocumentPaths::make(const SyncEnvironment &environment,
                                                       const QString &applicationDirectory, const QString &document,
                                                       const QString &client, const QString &helperFileDirectory,
                                                       const QString &temporaryDirectory, Error *error)
{
    if (!QSXPathComponents::check(environment, document, error) ||
        !QSXPathComponents::check(environment, client, error))
        return std::nullopt;
    QSXDocumentPaths paths;
    paths.m_environment = &environment;
    paths.m_applicationDirectory = applicationDirectory;
    paths.m_document = document;
    paths.m_client = client;
    paths.m_helperFileDirectory = helperFileDirectory;
    paths.m_temporaryDirectory = temporaryDirectory;
    return paths;
}

QString QSXDocumentPaths::defaultHelperFileDirectory(const SyncEnvironment &environment, const QString &document,
                                                     Error *error)
{
    if (!QSXPathComponents::check(environment, document, error))
        return {};
    return slash(slash(environment.helperFileDirectoryRoot(), N::Documents), document);
}

QString QSXDocumentPaths::newTemporaryDirectoryPath(const SyncEnvironment &environment, Error *error)
{
    Error failure;
    const QString temporary = environment.environment().paths().temporaryDirectory(&failure);
    if (temporary.isEmpty()) {
        if (error)
            *error = QSXError::errorWithCode(environment, QSXError::FileManagerError, failure,
                                             "QSXDocumentPaths::newTemporaryDirectoryPath");
        return {};
    }
    return slash(temporary, QSXUtilities::uuidString());
}

QString QSXDocumentPaths::absolute(const QString &relative) const
{
    return slash(m_applicationDirectory, relative);
}

QString QSXDocumentPaths::relativePathToClientDevicesDirectory()
{
    return N::ClientDevices;
}

QString QSXDocumentPaths::relativePathToInformationDirectory()
{
    return N::Information;
}

QString QSXDocumentPaths::relativePathToInformationDeletedDocumentsDirectory()
{
    return slash(relativePathToInformationDirectory(), N::DeletedDocuments);
}

QString QSXDocumentPaths::relativePathToDeletedDocumentsThisDocumentIdentifierPlistFile() const
{
    return slash(relativePathToInformationDeletedDocumentsDirectory(), withExtension(m_document, N::PlistExtension));
}

QString QSXDocumentPaths::relativePathToDocumentsDirectory()
{
    return N::Documents;
}

QString QSXDocumentPaths::relativePathToThisDocumentDirectory() const
{
    return slash(N::Documents, m_document);
}

QString QSXDocumentPaths::relativePathToThisDocumentDeletedClientsDirectory() const
{
    return slash(relativePathToThisDocumentDirectory(), N::DeletedClients);
}

QString QSXDocumentPaths::relativePathToThisDocumentSyncChangesDirectory() const
{
    return slash(relativePathToThisDocumentDirectory(), N::SyncChanges);
}

QString QSXDocumentPaths::relativePathToThisDocumentSyncChangesThisClientDirectory() const
{
    return slash(relativePathToThisDocumentSyncChangesDirectory(), m_client);
}

QString QSXDocumentPaths::relativePathToThisDocumentSyncCommandsDirectory() const
{
    return slash(relativePathToThisDocumentDirectory(), N::SyncCommands);
}

QString QSXDocumentPaths::relativePathToThisDocumentSyncCommandsThisClientDirectory() const
{
    return slash(relativePathToThisDocumentSyncCommandsDirectory(), m_client);
}

QString QSXDocumentPaths::relativePathToThisDocumentTemporaryFilesDirectory() const
{
    return slash(relativePathToThisDocumentDirectory(), N::TemporaryFiles);
}

QString QSXDocumentPaths::relativePathToThisDocumentTemporaryWholeStoreDirectory() const
{
    return slash(relativePathToThisDocumentTemporaryFilesDirectory(), N::WholeStore);
}

QString QSXDocumentPaths::relativePathToThisDocumentTemporaryWholeStoreThisClientDirectory() const
{
    return slash(relativePathToThisDocumentTemporaryWholeStoreDirectory(), m_client);
}

QString QSXDocumentPaths::relativePathToThisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFile() const
{
    return slash(relativePathToThisDocumentTemporaryWholeStoreThisClientDirectory(), N::WholeStoreFile);
}

QString
QSXDocumentPaths::relativePathToThisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFile() const
{
    return slash(relativePathToThisDocumentTemporaryWholeStoreThisClientDirectory(), N::AppliedSyncChangeSetsFile);
}

QString QSXDocumentPaths::relativePathToThisDocumentWholeStoreDirectory() const
{
    return slash(relativePathToThisDocumentDirectory(), N::WholeStore);
}

QString QSXDocumentPaths::relativePathToThisDocumentWholeStoreThisClientDirectory() const
{
    return slash(relativePathToThisDocumentWholeStoreDirectory(), m_client);
}

QString QSXDocumentPaths::relativePathToThisDocumentWholeStoreThisClientDirectoryWholeStoreFile() const
{
    return slash(relativePathToThisDocumentWholeStoreThisClientDirectory(), N::WholeStoreFile);
}

QString QSXDocumentPaths::relativePathToThisDocumentWholeStoreThisClientDirectoryAppliedSyncChangeSetsFile() const
{
    return slash(relativePathToThisDocumentWholeStoreThisClientDirectory(), N::AppliedSyncChangeSetsFile);
}

QString QSXDocumentPaths::relativePathToThisDocumentRecentSyncsDirectory() const
{
    return slash(relativePathToThisDocumentDirectory(), N::RecentSyncs);
}

QString QSXDocumentPaths::relativePathToThisDocumentRecentSyncsDirectoryThisClientFile() const
{
    return slash(relativePathToThisDocumentRecentSyncsDirectory(), withExtension(m_client, N::RecentSyncExtension));
}

QString QSXDocumentPaths::unsynchronizedSyncChangesStorePath() const
{
    return slash(m_helperFileDirectory, N::UnsynchronizedSyncChangesFile);
}

QString QSXDocumentPaths::syncChangesBeingSynchronizedStorePath() const
{
    return slash(m_helperFileDirectory, N::SyncChangesBeingSynchronizedFile);
}

QString QSXDocumentPaths::localAppliedSyncChangesFilePath() const
{
    return slash(m_helperFileDirectory, N::AppliedSyncChangeSetsFile);
}

QString QSXDocumentPaths::localUnappliedSyncChangeSetsFilePath() const
{
    return slash(m_helperFileDirectory, N::UnappliedSyncChangeSetsFile);
}

QString QSXDocumentPaths::unappliedSyncChangesDirectoryPath() const
{
    return slash(m_helperFileDirectory, N::UnappliedSyncChanges);
}

QString QSXDocumentPaths::localRecentSyncFilePath() const
{
    return slash(m_helperFileDirectory, withExtension(m_client, N::RecentSyncExtension));
}

QString QSXDocumentPaths::clientDevicesDirectoryPath() const
{
    return absolute(relativePathToClientDevicesDirectory());
}

QString QSXDocumentPaths::documentsDirectoryPath() const
{
    return absolute(relativePathToDocumentsDirectory());
}

QString QSXDocumentPaths::deletedDocumentsThisDocumentIdentifierPlistPath() const
{
    return absolute(relativePathToDeletedDocumentsThisDocumentIdentifierPlistFile());
}

QString QSXDocumentPaths::thisDocumentDirectoryPath() const
{
    return absolute(relativePathToThisDocumentDirectory());
}

QString QSXDocumentPaths::thisDocumentDeletedClientsDirectoryPath() const
{
    return absolute(relativePathToThisDocumentDeletedClientsDirectory());
}

QString QSXDocumentPaths::thisDocumentIntegrityKeyDirectoryPath() const
{
    return slash(thisDocumentDirectoryPath(), N::IntegrityKey);
}

QString QSXDocumentPaths::thisDocumentSyncChangesDirectoryPath() const
{
    return absolute(relativePathToThisDocumentSyncChangesDirectory());
}

QString QSXDocumentPaths::thisDocumentSyncChangesThisClientDirectoryPath() const
{
    return absolute(relativePathToThisDocumentSyncChangesThisClientDirectory());
}

QString QSXDocumentPaths::thisDocumentSyncCommandsDirectoryPath() const
{
    return absolute(relativePathToThisDocumentSyncCommandsDirectory());
}

QString QSXDocumentPaths::thisDocumentSyncCommandsThisClientDirectoryPath() const
{
    return absolute(relativePathToThisDocumentSyncCommandsThisClientDirectory());
}

QString QSXDocumentPaths::thisDocumentTemporaryFilesDirectoryPath() const
{
    return absolute(relativePathToThisDocumentTemporaryFilesDirectory());
}

QString QSXDocumentPaths::thisDocumentWholeStoreDirectoryPath() const
{
    return absolute(relativePathToThisDocumentWholeStoreDirectory());
}

QString QSXDocumentPaths::thisDocumentWholeStoreThisClientDirectoryPath() const
{
    return absolute(relativePathToThisDocumentWholeStoreThisClientDirectory());
}

QString QSXDocumentPaths::thisDocumentWholeStoreFilePath() const
{
    return absolute(relativePathToThisDocumentWholeStoreThisClientDirectoryWholeStoreFile());
}

QString QSXDocumentPaths::thisDocumentAppliedSyncChangeSetsFilePath() const
{
    return absolute(relativePathToThisDocumentWholeStoreThisClientDirectoryAppliedSyncChangeSetsFile());
}

QString QSXDocumentPaths::thisDocumentSharedExternalDataDirectoryPath() const
{
    return slash(thisDocumentWholeStoreDirectoryPath(), N::SharedExternalData);
}

QString QSXDocumentPaths::thisDocumentRecentSyncsDirectoryPath() const
{
    return absolute(relativePathToThisDocumentRecentSyncsDirectory());
}

QString QSXDocumentPaths::thisDocumentRecentSyncsThisClientFilePath() const
{
    return absolute(relativePathToThisDocumentRecentSyncsDirectoryThisClientFile());
}

QString QSXDocumentPaths::thisDocumentTemporaryWholeStoreThisClientDirectoryPath() const
{
    return slash(slash(m_temporaryDirectory, N::WholeStore), m_client);
}

QString QSXDocumentPaths::thisDocumentTemporaryWholeStoreFilePath() const
{
    return slash(thisDocumentTemporaryWholeStoreThisClientDirectoryPath(), N::WholeStoreFile);
}

QString QSXDocumentPaths::thisDocumentTemporaryAppliedSyncChangeSetsFilePath() const
{
    return slash(thisDocumentTemporaryWholeStoreThisClientDirectoryPath(), N::AppliedSyncChangeSetsFile);
}

QString QSXDocumentPaths::syncChangesDirectoryPathForClient(const QString &client, Error *error) const
{
    return QSXPathComponents::join(*m_environment, thisDocumentSyncChangesDirectoryPath(), client, error);
}

QString QSXDocumentPaths::changeSetFilePath(const QString &client, const QString &changeSetIdentifier,
                                            Error *error) const
{
    const QString directory = syncChangesDirectoryPathForClient(client, error);
    if (directory.isEmpty() || !QSXPathComponents::check(*m_environment, changeSetIdentifier, error))
        return {};
    return slash(directory, QSXChangeSetIdentifier::fileName(changeSetIdentifier));
}

QString QSXDocumentPaths::integrityKeyFilePath(const QString &key, Error *error) const
{
    return QSXPathComponents::join(*m_environment, thisDocumentIntegrityKeyDirectoryPath(), key, error);
}

QString QSXDocumentPaths::deletedClientPlistPath(const QString &client, Error *error) const
{
    if (!QSXPathComponents::check(*m_environment, client, error))
        return {};
    return slash(thisDocumentDeletedClientsDirectoryPath(), withExtension(client, N::PlistExtension));
}

QString QSXDocumentPaths::recentSyncFilePathForClient(const QString &client, Error *error) const
{
    if (!QSXPathComponents::check(*m_environment, client, error))
        return {};
    return slash(thisDocumentRecentSyncsDirectoryPath(), withExtension(client, N::RecentSyncExtension));
}

QString QSXDocumentPaths::unappliedChangeSetFilePath(const QString &changeSetIdentifier, Error *error) const
{
    if (!QSXPathComponents::check(*m_environment, changeSetIdentifier, error))
        return {};
    return slash(unappliedSyncChangesDirectoryPath(), QSXChangeSetIdentifier::fileName(changeSetIdentifier));
}

} // namespace lk
