/*
 * Copies another device's whole store, its applied change set register and the document's
 * integrity key to this machine. The base class fixes the order: choose a device if none was
 * requested, then fetch store, register and key, stopping at the first step that fails. The chosen
 * device is written back to the shared request field, so the later steps and the caller all refer
 * to the same one. The file-based subclass checks item types and names, decrypts or copies the
 * store, repeats a copy that a concurrent upload disturbed, and restores external data from a
 * manifest. A mutex guards the requested device and the key, while the public path members have no
 * lock and must be set before queuing.
 */
#include "sync/QSXWholeStoreDownloadOperation.h"

#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXDocumentRegistrationOperation.h"
#include "sync/QSXPeerFiles.h"
#include "sync/QSXRemotePaths.h"
#include "sync/QSXWholeStoreUploadOperation.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <sys/stat.h>

namespace lk {

namespace {

// The folder's inode, 0 when it is not there: an exchange of names gives
// the path another inode.
ino_t inodeOf(const QString &path)
{
    // lstat gives the inode of the name itself, so replacing a folder by a link also shows up as a
    // change.
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

QString QSXWholeStoreDownloadOperation::requestedWholeStoreClientIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void QSXWholeStoreDownloadOperation::setRequestedWholeStoreClientIdentifier(const QString &client)
{
    std::lock_guard lock(m_mutex);
    m_requested = client;
}

QString QSXWholeStoreDownloadOperation::integrityKey() const
{
    std::lock_guard lock(m_mutex);
    return m_integrityKey;
}

// Wraps a low-level cause in a sync error attributed to the calling method. The cause comes before
// the code here, the reverse of setErrorWithCode, so that file failures can leave the code at its
// default and only decryption names its own.
void QSXWholeStoreDownloadOperation::setFileError(const char *method, const Error &cause, int code)
{
    setErrorWithCode(method, code, cause);
}

void QSXWholeStoreDownloadOperation::mainBody()
{
    const char *method = "QSXWholeStoreDownloadOperation mainBody";
    // An empty identifier means the caller left the choice open; a requested device skips the
    // search and is used as given.
    if (requestedWholeStoreClientIdentifier().isEmpty()) {
        log(60, method, QStringLiteral("Determining which client uploaded a whole store most recently"));
        const std::optional<QString> client = checkForMostRecentClientWholeStore();
        if (!client) {
            failStep(method, QStringLiteral("Failed to determine which client uploaded store most recently"));
            return;
        }
        // Stored before the download because both file steps read the identifier back through the
        // getter.
        setRequestedWholeStoreClientIdentifier(*client);
    }
    log(60, method,
        QStringLiteral("Downloading the whole store of client %1")
            .arg(requestedWholeStoreClientIdentifier()));
    if (!downloadWholeStoreFile()) {
        failStep(method, QStringLiteral("Failed to download whole store file"));
        return;
    }
    log(60, method, QStringLiteral("Downloading the applied sync change sets file"));
    if (!downloadAppliedSyncChangeSetsFile()) {
        failStep(method, QStringLiteral("Failed to download applied sync change sets file"));
        return;
    }
    log(60, method, QStringLiteral("Fetching the remote integrity key"));
    const std::optional<QString> key = fetchRemoteIntegrityKey();
    if (!key) {
        failStep(method, QStringLiteral("Failed to fetch the remote integrity key"));
        return;
    }
    {
        // The inner block releases the lock before completion is announced. The mutex is not
        // recursive, so calling integrityKey() on this thread while it was held would deadlock.
        std::lock_guard lock(m_mutex);
        m_integrityKey = *key;
    }
    operationDidCompleteSuccessfully();
}

std::optional<QString> QSXWholeStoreDownloadOperation::checkForMostRecentClientWholeStore()
{
    // Reached only when no device was requested. The empty result makes mainBody stop at its first
    // step, with the error recorded here.
    methodNotOverridden("QSXWholeStoreDownloadOperation checkForMostRecentClientWholeStore");
    return std::nullopt;
}

bool QSXWholeStoreDownloadOperation::downloadWholeStoreFile()
{
    methodNotOverridden("QSXWholeStoreDownloadOperation downloadWholeStoreFile");
    return false;
}

bool QSXWholeStoreDownloadOperation::downloadAppliedSyncChangeSetsFile()
{
    methodNotOverridden("QSXWholeStoreDownloadOperation downloadAppliedSyncChangeSetsFile");
    return false;
}

std::optional<QString> QSXWholeStoreDownloadOperation::fetchRemoteIntegrityKey()
{
    methodNotOverridden("QSXWholeStoreDownloadOperation fetchRemoteIntegrityKey");
    return std::nullopt;
}

// The file-based download.

QString QSXFileManagerBasedWholeStoreDownloadOperation::pathToWholeStoreFileForClientWithIdentifier(
    const QString &client) const
{
    // A client name that cannot be joined gives an empty folder, and that emptiness is passed on.
    // Appending the file name anyway would produce a path at the file system root.
    const QString folder =
        QSXPathComponents::join(syncEnvironment(), thisDocumentWholeStoreDirectoryPath, client, nullptr);
    return folder.isEmpty() ? QString() : slash(folder, QSXRemoteNames::WholeStoreFile);
}

QString QSXFileManagerBasedWholeStoreDownloadOperation::pathToAppliedSyncChangesFileForClientWithIdentifier(
    const QString &client) const
{
    // The register lies beside the store in the same client folder, so both paths accept and
    // reject the same client names.
    const QString folder =
        QSXPathComponents::join(syncEnvironment(), thisDocumentWholeStoreDirectoryPath, client, nullptr);
    return folder.isEmpty() ? QString() : slash(folder, QSXRemoteNames::AppliedSyncChangeSetsFile);
}

bool QSXFileManagerBasedWholeStoreDownloadOperation::syncFileURL(const QString &, double, Error *)
{
    return true;
}

bool QSXFileManagerBasedWholeStoreDownloadOperation::syncDirectoryURL(const QString &, Error *)
{
    return true;
}

std::optional<QString> QSXFileManagerBasedWholeStoreDownloadOperation::checkForMostRecentClientWholeStore()
{
    const char *method = "QSXFileManagerBasedWholeStoreDownloadOperation checkForMostRecentClientWholeStore";
    Error failure;
    // Sorted by name: of equal times every device chooses the same store.
    const std::optional<QStringList> names =
        contentsOfDirectory(thisDocumentWholeStoreDirectoryPath, &failure);
    if (!names) {
        setFileError(method, failure);
        return std::nullopt;
    }
    QString chosen;
    qint64 chosenTime = 0;
    for (const QString &name : *names) {
        // The shared external data folder sits among the client folders but belongs to no device,
        // so it must not be taken for one.
        if (name.startsWith(QLatin1Char('.')) || name == QSXRemoteNames::SharedExternalData)
            continue;
        const QString path = pathToWholeStoreFileForClientWithIdentifier(name);
        if (path.isEmpty())
            continue;
        // A client folder without a readable store is skipped, and one damaged entry does not
        // block the download of another device's store.
        const std::optional<FileAttributes> attributes = attributesOfItem(path);
        if (!attributes)
            continue;
        // The strict comparison keeps the first name on a tie: with A at 100, B at 200 and C at
        // 200, B is chosen. The isEmpty() test lets the first store win whatever its time, even
        // one that is not above the initial 0.
        if (chosen.isEmpty() || attributes->modificationTimeNs > chosenTime) {
            chosen = name;
            chosenTime = attributes->modificationTimeNs;
        }
    }
    if (chosen.isEmpty()) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::NoUploadedStoreError, method));
        return std::nullopt;
    }
    return chosen;
}

// Completes a copied store with the files its manifest lists, taken from the folder the devices
// share. It works on the local copy only and may fail after some files are in place, so the caller
// deletes the store when it returns false.
bool QSXFileManagerBasedWholeStoreDownloadOperation::restoreExternalData(const QString &store,
                                                                         const QString &sharedFolder)
{
    const char *method = "QSXFileManagerBasedWholeStoreDownloadOperation restoreExternalData";
    const QString external =
        slash(store, QSXFileManagerBasedWholeStoreUploadOperation::ExternalDataRelativePath);
    const QString manifestPath =
        slash(external, QSXFileManagerBasedWholeStoreUploadOperation::ManifestFileName);
    const std::optional<FileAttributes> manifestAttributes =
        SharedFolderFiles::attributesOfItem(manifestPath);
    // A store without a manifest has no external files to put back, which is a success.
    if (!manifestAttributes)
        return true;
    Error failure;
    if (manifestAttributes->type != FileAttributes::Type::Regular) {
        setFileError(method, QSXUtilities::fileSystemError(EPERM, manifestPath));
        return false;
    }
    const std::optional<QByteArray> data = QSXPeerFiles::readBounded(manifestPath, &failure);
    if (!data) {
        setFileError(method, failure);
        return false;
    }
    const QVariant manifest = PropertyList::fromData(*data, &failure);
    // An unparsable file also ends up here, as a variant that is no list. The parser's own error
    // is reported if there is one, otherwise EINVAL for data that parsed into something else.
    if (manifest.typeId() != QMetaType::QVariantList && manifest.typeId() != QMetaType::QStringList) {
        setFileError(method,
                     failure.isNull() ? QSXUtilities::fileSystemError(EINVAL, manifestPath) : failure);
        return false;
    }
    // Every name is checked before anything is copied: a bad manifest
    // writes nothing at all.
    QStringList names;
    for (const QVariant &entry : manifest.toList()) {
        const QString name = entry.toString();
        // The type is tested as well as the text, because toString() would turn a number such as
        // 12 into the harmless-looking name "12". The plain-component test keeps a name like
        // "../x" from leading out of the folder.
        if (entry.typeId() != QMetaType::QString || !isPlainPathComponent(name) ||
            name.startsWith(QLatin1Char('.'))) {
            log(1, method, QStringLiteral("The manifest names %1, which is not a plain file name").arg(name));
            setError(
                QSXError::errorWithCode(syncEnvironment(), QSXError::UnexpectedFileLocationError, method));
            return false;
        }
        names << name;
    }
    for (const QString &name : std::as_const(names)) {
        const QString source = slash(sharedFolder, name);
        const std::optional<FileAttributes> attributes =
            SharedFolderFiles::attributesOfItem(source, &failure);
        // The name was checked above, but what lies under it was not: a link or folder in the
        // shared folder is refused here before it is copied.
        if (!attributes || attributes->type != FileAttributes::Type::Regular) {
            setFileError(method, attributes ? QSXUtilities::fileSystemError(EPERM, source) : failure);
            return false;
        }
        if (!copyItem(source, slash(external, name), &failure)) {
            setFileError(method, failure);
            return false;
        }
    }
    // The manifest goes last, once every file it names has been copied, and the finished store is
    // left without it.
    SharedFolderFiles::removeItem(manifestPath);
    return true;
}

bool QSXFileManagerBasedWholeStoreDownloadOperation::downloadWholeStoreFile()
{
    const char *method = "QSXFileManagerBasedWholeStoreDownloadOperation downloadWholeStoreFile";
    Error failure;
    const QString local = localWholeStoreFileLocation;
    // An earlier local store is cleared first, so a later failure cannot leave an old file that
    // passes for the new download.
    if (SharedFolderFiles::attributesOfItem(local) && !SharedFolderFiles::removeItem(local, &failure)) {
        log(1, method, QStringLiteral("Failed to delete existing whole store"));
        setFileError(method, failure);
        return false;
    }
    const QString remote = pathToWholeStoreFileForClientWithIdentifier(requestedWholeStoreClientIdentifier());
    if (remote.isEmpty()) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::UnexpectedFileLocationError, method));
        return false;
    }
    const std::optional<FileAttributes> attributes = SharedFolderFiles::attributesOfItem(remote, &failure);
    if (!attributes) {
        setFileError(method, failure);
        return false;
    }
    const QString sharedFolder =
        slash(thisDocumentWholeStoreDirectoryPath, QSXRemoteNames::SharedExternalData);
    bool waited = false;
    switch (attributes->type) {
    case FileAttributes::Type::Directory:
        // Only the wait for the store decides whether to go on. The result for the shared folder
        // is dropped, since a store without a manifest does not need it.
        waited = syncDirectoryURL(remote, &failure);
        if (waited)
            syncDirectoryURL(sharedFolder, nullptr);
        break;
    case FileAttributes::Type::Regular:
        waited = syncFileURL(remote, 300, &failure);
        break;
    default:
        // A link would make this device read whatever it points to.
        failure = QSXUtilities::fileSystemError(EPERM, remote);
        break;
    }
    if (!waited) {
        setFileError(method, failure);
        return false;
    }

    // An encrypted store is copied to the temporary folder first, and only its decrypted form is
    // written to the local location. This path returns early, so neither the repeat loop nor the
    // external data step applies to it.
    if (shouldUseEncryption()) {
        const QString copy = slash(tempFileDirectoryPath(), QFileInfo(remote).fileName());
        if (!copyItem(remote, copy, &failure)) {
            setFileError(method, failure);
            return false;
        }
        std::shared_ptr<PMQCryptor> cryptor = this->cryptor();
        // A missing cryptor is handled like a failed decryption and reported under the same error
        // code.
        if (!cryptor || !cryptor->decryptFileAtLocation(copy, local, &failure)) {
            setFileError(method, failure, QSXError::EncryptionError);
            return false;
        }
        return true;
    }
    // The device that uploaded it may swap a newer copy in while this one
    // is read file by file: a copy during which the folder changed is
    // taken again, so the store and its manifest always belong together.
    const QString clientFolder = QFileInfo(remote).path();
    // If the folder has inode 41 before the copy and 57 after it, the copy may mix two uploads, so
    // it is deleted and attempt 2 starts. If that attempt sees 57 both times, the loop ends with a
    // consistent store.
    for (int attempt = 1;; ++attempt) {
        const ino_t before = inodeOf(clientFolder);
        const bool copied = copyItem(remote, local, &failure);
        if (copied && inodeOf(clientFolder) == before)
            break;
        if (copied)
            SharedFolderFiles::removeItem(local);
        // An unchanged folder means the copy failed for a reason of its own, which repeating would
        // not cure. The limit of five attempts keeps a folder that is constantly replaced from
        // holding the operation forever; a last copy that succeeded but was overtaken is reported
        // as EAGAIN.
        if (inodeOf(clientFolder) == before || attempt == 5) {
            setFileError(method, copied ? QSXUtilities::fileSystemError(EAGAIN, remote) : failure);
            return false;
        }
        log(60, method, QStringLiteral("The whole store changed while it was copied, so copying it again"));
    }
    // Only a store that is a directory can hold a manifest, so a single-file store is complete as
    // soon as it is copied.
    if (attributes->type == FileAttributes::Type::Directory && !restoreExternalData(local, sharedFolder)) {
        // Nothing half-restored is left for the caller to take.
        SharedFolderFiles::removeItem(local);
        return false;
    }
    return true;
}

bool QSXFileManagerBasedWholeStoreDownloadOperation::downloadAppliedSyncChangeSetsFile()
{
    const char *method = "QSXFileManagerBasedWholeStoreDownloadOperation downloadAppliedSyncChangeSetsFile";
    Error failure;
    const QString local = localAppliedSyncChangeSetsFileLocation;
    // Removing the old register matters even when the remote one turns out to be absent: otherwise
    // a register from an earlier run would be paired with the new store.
    if (SharedFolderFiles::attributesOfItem(local) && !SharedFolderFiles::removeItem(local, &failure)) {
        log(1, method, QStringLiteral("Failed to delete existing applied sync changes"));
        setFileError(method, failure);
        return false;
    }
    const QString remote =
        pathToAppliedSyncChangesFileForClientWithIdentifier(requestedWholeStoreClientIdentifier());
    const std::optional<FileAttributes> attributes = SharedFolderFiles::attributesOfItem(remote);
    // A store without a register is still a success, with nothing left at the local path. The
    // caller has to check for the file and cannot infer it from the result.
    if (!attributes)
        return true;
    if (attributes->type != FileAttributes::Type::Regular) {
        setFileError(method, QSXUtilities::fileSystemError(EPERM, remote));
        return false;
    }
    if (!copyItem(remote, local, &failure)) {
        setFileError(method, failure);
        return false;
    }
    return true;
}

std::optional<QString> QSXFileManagerBasedWholeStoreDownloadOperation::fetchRemoteIntegrityKey()
{
    // The choice of key is left to the shared helper, which is given the key folder under the
    // document's own directory, not under that of the chosen client. An empty result makes
    // mainBody fail the run although the store has already been downloaded.
    return winningRemoteIntegrityKey(
        slash(thisDocumentDirectoryPath, QSXRemoteNames::IntegrityKey),
        "QSXFileManagerBasedWholeStoreDownloadOperation fetchRemoteIntegrityKey");
}

} // namespace lk
