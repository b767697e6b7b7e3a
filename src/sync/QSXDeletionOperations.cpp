/*
 * Removes a client from a document, or a whole document, from the sync storage as a fixed sequence
 * of steps. Each mainBody() first checks that the identifier is a plain name, ends successfully if
 * the main directory is absent, and otherwise copies an information plist into a directory of
 * deleted items before removing data. The steps are separate methods: the base versions only
 * report that they were not overridden, and the file manager classes carry them out on paths.
 * Checks answer 1 for present, -1 for absent and anything else for a failed check, while actions
 * answer true or false. A failing step ends the sequence, and what earlier steps did is not
 * undone.
 */
#include "sync/QSXDeletionOperations.h"

#include "foundation/Environment.h"
#include "sync/QSXRemotePaths.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

// Client deletion.

QString QSXDocumentClientDeletionOperation::identifierOfClientToBeDeleted() const
{
    // The returned copy is made before the lock is released, so a setter on another thread cannot
    // change the string while it is being copied.
    std::lock_guard lock(m_fieldsMutex);
    return m_client;
}

// Set this before the operation runs: mainBody() checks the name once, while in() reads the field
// again for each path it builds.
void QSXDocumentClientDeletionOperation::setIdentifierOfClientToBeDeleted(const QString &identifier)
{
    std::lock_guard lock(m_fieldsMutex);
    m_client = identifier;
}

// Runs the steps in order and stops at the first failure, with failStep() called once before
// returning. The order matters: the device information is copied to DeletedClients before any of
// the client's directories is removed, so a failed copy leaves them in place.
void QSXDocumentClientDeletionOperation::mainBody()
{
    const char *method = "QSXDocumentClientDeletionOperation mainBody";
    Error bad;
    // The identifier becomes part of the paths that are later deleted, so a name that is not a
    // single path component must be refused before any step runs.
    if (!QSXPathComponents::check(syncEnvironment(), identifierOfClientToBeDeleted(), &bad)) {
        setError(bad);
        failStep("QSXDocumentClientDeletionOperation",
                 QStringLiteral("The client identifier is not a plain name"));
        return;
    }
    log(60, method,
        QStringLiteral("Checking whether client directory exists in document's SyncChanges directory"));
    switch (checkWhetherClientDirectoryExistsInDocumentSyncChangesDirectory()) {
    case -1:
        // Nothing to delete counts as success; m_found is what tells this case from a real
        // deletion. It is stored before completion is reported, so that whoever reacts to the
        // completion reads the final value.
        m_found.store(false);
        operationDidCompleteSuccessfully();
        return;
    case 1:
        break;
    // Takes any answer other than 1 and -1, including the 0 of the base version.
    default:
        failStep("QSXDocumentClientDeletionOperation",
                 QStringLiteral(
                     "Error checking whether client directory exists in document's SyncChanges directory"));
        return;
    }
    using Self = QSXDocumentClientDeletionOperation;
    // Clears an identifier file left by an earlier deletion, so that the copy in the next step
    // finds its destination free.
    if (!removeWhereFound(
            checkWhetherClientIdentifierFileAlreadyExistsInDocumentDeletedClientsDirectory(),
            &Self::deleteClientIdentifierFileFromDeletedClientsDirectory,
            QStringLiteral(
                "Failed to delete client's identifier.plist file from the DeletedClients directory"),
            QStringLiteral("Error checking whether client's identifier.plist file already exists in "
                           "document's DeletedClients directory")))
        return;
    // From here on the client's file in DeletedClients is the new copy. The removals below must
    // stay after this step.
    if (!copyClientDeviceInfoPlistToDeletedClientsDirectory()) {
        failStep(
            "QSXDocumentClientDeletionOperation",
            QStringLiteral(
                "Failed to copy client's deviceInfo.plist file to the document's DeletedClients directory"));
        return;
    }
    if (!deleteClientDirectoryFromDocumentSyncChangesDirectory()) {
        failStep(
            "QSXDocumentClientDeletionOperation",
            QStringLiteral("Failed to delete client's directory from the document's SyncChanges directory"));
        return;
    }
    if (!deleteClientDirectoryFromDocumentSyncCommandsDirectory()) {
        failStep(
            "QSXDocumentClientDeletionOperation",
            QStringLiteral("Failed to delete client's directory from document's SyncCommands directory"));
        return;
    }
    // The last two places may have nothing for this client, so their absence is accepted and the
    // sequence goes on.
    if (!removeWhereFound(
            checkWhetherClientIdentifierFileExistsInRecentSyncsDirectory(),
            &Self::deleteClientIdentifierFileFromRecentSyncsDirectory,
            QStringLiteral("Error deleting client's file from the document's RecentSyncs directory"),
            QStringLiteral(
                "Error checking whether client's file exists in document's RecentSyncs directory")))
        return;
    if (!removeWhereFound(
            checkWhetherClientDirectoryExistsInDocumentWholeStoreDirectory(),
            &Self::deleteClientDirectoryFromDocumentWholeStoreDirectory,
            QStringLiteral("Failed to delete client's directory from document's WholeStore directory"),
            QStringLiteral(
                "Error checking whether client directory exists inside document's WholeStore directory")))
        return;
    // Reached only when all the steps have succeeded.
    m_found.store(true);
    operationDidCompleteSuccessfully();
}

// Combines a check's answer with the removal it calls for, and answers whether mainBody() may go
// on. An absent item (-1) needs no work. When it answers false, failStep() has already been
// called, so the caller must only return.
bool QSXDocumentClientDeletionOperation::removeWhereFound(
    int found, bool (QSXDocumentClientDeletionOperation::*remove)(), const QString &removalFailure,
    const QString &checkFailure)
{
    if (found == -1)
        return true;
    // A call through a pointer to a virtual member still reaches the subclass's override, although
    // mainBody() names the base class's method.
    if (found == 1 && (this->*remove)())
        return true;
    // Picks the message by the stage that failed: with found 1 the removal was tried and failed,
    // with 0 the check itself did.
    failStep("QSXDocumentClientDeletionOperation", found == 1 ? removalFailure : checkFailure);
    return false;
}

// Defines the base version of a step. #name turns the method's name into text for the report, and
// value is an answer that mainBody() takes as a failure, so a subclass that leaves out a step
// stops there instead of skipping it.
#define LK_NOT_OVERRIDDEN(type, name, value)                                                                 \
    type QSXDocumentClientDeletionOperation::name()                                                          \
    {                                                                                                        \
        methodNotOverridden("QSXDocumentClientDeletionOperation " #name);                                    \
        return value;                                                                                        \
    }
// The checks return 0 because it is neither 1 nor -1; returning -1 would pass for "absent" and let
// the operation succeed without doing anything.
LK_NOT_OVERRIDDEN(int, checkWhetherClientDirectoryExistsInDocumentSyncChangesDirectory, 0)
LK_NOT_OVERRIDDEN(int, checkWhetherClientIdentifierFileAlreadyExistsInDocumentDeletedClientsDirectory, 0)
LK_NOT_OVERRIDDEN(bool, deleteClientIdentifierFileFromDeletedClientsDirectory, false)
LK_NOT_OVERRIDDEN(bool, copyClientDeviceInfoPlistToDeletedClientsDirectory, false)
LK_NOT_OVERRIDDEN(bool, deleteClientDirectoryFromDocumentSyncChangesDirectory, false)
LK_NOT_OVERRIDDEN(bool, deleteClientDirectoryFromDocumentSyncCommandsDirectory, false)
LK_NOT_OVERRIDDEN(int, checkWhetherClientIdentifierFileExistsInRecentSyncsDirectory, 0)
LK_NOT_OVERRIDDEN(bool, deleteClientIdentifierFileFromRecentSyncsDirectory, false)
LK_NOT_OVERRIDDEN(int, checkWhetherClientDirectoryExistsInDocumentWholeStoreDirectory, 0)
LK_NOT_OVERRIDDEN(bool, deleteClientDirectoryFromDocumentWholeStoreDirectory, false)
#undef LK_NOT_OVERRIDDEN

QString QSXFileManagerBasedDocumentClientDeletionOperation::in(const QString &directory,
                                                               const QString &suffix) const
{
    // With directory "D", client "abc" and suffix ".plist" this gives "D/abc.plist". The suffix
    // may also continue the path, as in the deviceInfo copy, where it starts with a slash.
    return directory + QLatin1Char('/') + identifierOfClientToBeDeleted() + suffix;
}

int QSXFileManagerBasedDocumentClientDeletionOperation::exists(const QString &path)
{
    // Translates a yes or no into the answers mainBody() expects. The 0 for a failed check does
    // not arise here.
    return fileExists(path) ? 1 : -1;
}

// Shared by the deletion steps of this class. On failure it wraps the file error in a
// FileManagerError that carries the calling step's name, before mainBody() adds its own message
// through failStep().
bool QSXFileManagerBasedDocumentClientDeletionOperation::remove(const QString &path, const char *method)
{
    Error failure;
    if (removeItem(path, &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
    return false;
}

int QSXFileManagerBasedDocumentClientDeletionOperation::
    checkWhetherClientDirectoryExistsInDocumentSyncChangesDirectory()
{
    return exists(in(thisDocumentSyncChangesDirectoryPath));
}

int QSXFileManagerBasedDocumentClientDeletionOperation::
    checkWhetherClientIdentifierFileAlreadyExistsInDocumentDeletedClientsDirectory()
{
    // This path must stay the same as in the matching delete and copy steps: the check finds the
    // old file, the delete removes it and the copy puts the new one there.
    return exists(in(thisDocumentDeletedClientsDirectoryPath, QStringLiteral(".plist")));
}

bool QSXFileManagerBasedDocumentClientDeletionOperation::
    deleteClientIdentifierFileFromDeletedClientsDirectory()
{
    return remove(in(thisDocumentDeletedClientsDirectoryPath, QStringLiteral(".plist")),
                  "QSXFileManagerBasedDocumentClientDeletionOperation "
                  "deleteClientIdentifierFileFromDeletedClientsDirectory");
}

bool QSXFileManagerBasedDocumentClientDeletionOperation::copyClientDeviceInfoPlistToDeletedClientsDirectory()
{
    Error failure;
    // The client's file changes its name on the way: it is read from the client's own folder under
    // the devices directory and stored as the identifier plus ".plist", so each client has its own
    // file in DeletedClients.
    if (copyItem(in(clientDevicesDirectoryPath, QStringLiteral("/") + QSXRemoteNames::DeviceInfoFile),
                 in(thisDocumentDeletedClientsDirectoryPath, QStringLiteral(".plist")), &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                     "QSXFileManagerBasedDocumentClientDeletionOperation "
                                     "copyClientDeviceInfoPlistToDeletedClientsDirectory"));
    return false;
}

bool QSXFileManagerBasedDocumentClientDeletionOperation::
    deleteClientDirectoryFromDocumentSyncChangesDirectory()
{
    return remove(in(thisDocumentSyncChangesDirectoryPath),
                  "QSXFileManagerBasedDocumentClientDeletionOperation "
                  "deleteClientDirectoryFromDocumentSyncChangesDirectory");
}

bool QSXFileManagerBasedDocumentClientDeletionOperation::
    deleteClientDirectoryFromDocumentSyncCommandsDirectory()
{
    return remove(in(thisDocumentSyncCommandsDirectoryPath),
                  "QSXFileManagerBasedDocumentClientDeletionOperation "
                  "deleteClientDirectoryFromDocumentSyncCommandsDirectory");
}

int QSXFileManagerBasedDocumentClientDeletionOperation::
    checkWhetherClientIdentifierFileExistsInRecentSyncsDirectory()
{
    // Files here end in ".recentsync" rather than ".plist"; the delete step below has to use the
    // same suffix.
    return exists(in(thisDocumentRecentSyncsDirectoryPath, QStringLiteral(".recentsync")));
}

bool QSXFileManagerBasedDocumentClientDeletionOperation::deleteClientIdentifierFileFromRecentSyncsDirectory()
{
    return remove(in(thisDocumentRecentSyncsDirectoryPath, QStringLiteral(".recentsync")),
                  "QSXFileManagerBasedDocumentClientDeletionOperation "
                  "deleteClientIdentifierFileFromRecentSyncsDirectory");
}

int QSXFileManagerBasedDocumentClientDeletionOperation::
    checkWhetherClientDirectoryExistsInDocumentWholeStoreDirectory()
{
    return exists(in(thisDocumentWholeStoreDirectoryPath));
}

bool QSXFileManagerBasedDocumentClientDeletionOperation::
    deleteClientDirectoryFromDocumentWholeStoreDirectory()
{
    return remove(in(thisDocumentWholeStoreDirectoryPath),
                  "QSXFileManagerBasedDocumentClientDeletionOperation "
                  "deleteClientDirectoryFromDocumentWholeStoreDirectory");
}

// Document deletion.

QString QSXDocumentDeletionOperation::documentIdentifier() const
{
    // Locked for the same reason as the client identifier: the copy is complete before another
    // thread can replace the string.
    std::lock_guard lock(m_fieldsMutex);
    return m_document;
}

// Only stores the identifier. The file steps below use path fields, which this does not change.
void QSXDocumentDeletionOperation::setDocumentIdentifier(const QString &identifier)
{
    std::lock_guard lock(m_fieldsMutex);
    m_document = identifier;
}

// Puts the document's information file into DeletedDocuments first and removes the document's
// directory last, so a failure in any earlier step leaves that directory in place. The delegate
// hears of the deletion just before and just after it.
void QSXDocumentDeletionOperation::mainBody()
{
    Error bad;
    if (!QSXPathComponents::check(syncEnvironment(), documentIdentifier(), &bad)) {
        setError(bad);
        failStep("QSXDocumentDeletionOperation",
                 QStringLiteral("The document identifier is not a plain name"));
        return;
    }
    // An absent document is a success with m_found false, as with clients; only 1 goes on to the
    // steps below.
    switch (checkWhetherIdentifiedDocumentDirectoryExists()) {
    case -1:
        m_found.store(false);
        operationDidCompleteSuccessfully();
        return;
    case 1:
        break;
    default:
        failStep("QSXDocumentDeletionOperation",
                 QStringLiteral("Error checking whether the identified document directory exists"));
        return;
    }
    // Written out instead of using a helper like removeWhereFound(), but with the same rules: 1
    // means remove the old plist first, -1 means go straight on, and anything else is a failure.
    switch (checkForExistingIdentifierPlistInDeletedDocumentsDirectory()) {
    case 1:
        if (!deleteDocumentInfoPlistFromDeletedDocumentsDirectory()) {
            failStep("QSXDocumentDeletionOperation",
                     QStringLiteral("Failed to delete documentInfo.plist in the DeletedDocuments directory"));
            return;
        }
        break;
    case -1:
        break;
    default:
        failStep("QSXDocumentDeletionOperation",
                 QStringLiteral("Error checking whether the plist file already exists"));
        return;
    }
    if (!copyDocumentInfoPlistToDeletedDocumentsDirectory()) {
        failStep("QSXDocumentDeletionOperation",
                 QStringLiteral("Failed to copy documentInfo.plist file to the DeletedDocuments directory"));
        return;
    }
    // shared_from_this() needs the operation to be owned by a shared pointer already; without one
    // it throws std::bad_weak_ptr. The cast gives the delegate calls the concrete operation type.
    auto self = std::static_pointer_cast<QSXDocumentDeletionOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    // Sent only once the plist has been copied, so a delegate does not hear of a deletion that an
    // earlier step has already stopped.
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, true,
        &QSXDocumentDeletionOperationDelegate::documentDeletionOperationWillDeleteDocument);
    // If this fails, the delegate has had the "will delete" call but gets no "did delete" call;
    // the failure is reported through failStep() alone.
    if (!deleteDocumentDirectory()) {
        failStep("QSXDocumentDeletionOperation", QStringLiteral("Failed to delete document directory"));
        return;
    }
    // Stored before the delegate is told and before completion, so both find it already set.
    m_found.store(true);
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, true,
        &QSXDocumentDeletionOperationDelegate::documentDeletionOperationDidDeleteDocument);
    operationDidCompleteSuccessfully();
}

// The same scheme as for clients, with this class's name in the signature and the report. The
// first macro has to be undefined before this one can reuse its name.
#define LK_NOT_OVERRIDDEN(type, name, value)                                                                 \
    type QSXDocumentDeletionOperation::name()                                                                \
    {                                                                                                        \
        methodNotOverridden("QSXDocumentDeletionOperation " #name);                                          \
        return value;                                                                                        \
    }
LK_NOT_OVERRIDDEN(int, checkWhetherIdentifiedDocumentDirectoryExists, 0)
LK_NOT_OVERRIDDEN(int, checkForExistingIdentifierPlistInDeletedDocumentsDirectory, 0)
LK_NOT_OVERRIDDEN(bool, deleteDocumentInfoPlistFromDeletedDocumentsDirectory, false)
LK_NOT_OVERRIDDEN(bool, copyDocumentInfoPlistToDeletedDocumentsDirectory, false)
LK_NOT_OVERRIDDEN(bool, deleteDocumentDirectory, false)
#undef LK_NOT_OVERRIDDEN

int QSXFileManagerBasedDocumentDeletionOperation::exists(const QString &path, const char *)
{
    // The unnamed second parameter is not used; callers pass nullptr.
    return fileExists(path) ? 1 : -1;
}

// Passes done through unchanged, so a step can return its value directly. The failure is looked at
// only when done is false, and is then wrapped with the step's name.
bool QSXFileManagerBasedDocumentDeletionOperation::fileStep(bool done, const Error &failure,
                                                            const char *method)
{
    if (!done)
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
    return done;
}

int QSXFileManagerBasedDocumentDeletionOperation::checkWhetherIdentifiedDocumentDirectoryExists()
{
    return exists(documentDirectoryPath, nullptr);
}

int QSXFileManagerBasedDocumentDeletionOperation::checkForExistingIdentifierPlistInDeletedDocumentsDirectory()
{
    // The same path field serves this check, the removal and the copy, so the three agree on which
    // file is meant.
    return exists(deletedDocumentsDirectoryIdentifierPlistFilePath, nullptr);
}

bool QSXFileManagerBasedDocumentDeletionOperation::deleteDocumentInfoPlistFromDeletedDocumentsDirectory()
{
    Error failure;
    const bool done = removeItem(deletedDocumentsDirectoryIdentifierPlistFilePath, &failure);
    return fileStep(
        done, failure,
        "QSXFileManagerBasedDocumentDeletionOperation deleteDocumentInfoPlistFromDeletedDocumentsDirectory");
}

bool QSXFileManagerBasedDocumentDeletionOperation::copyDocumentInfoPlistToDeletedDocumentsDirectory()
{
    Error failure;
    // Copies rather than moves, so the original stays in place until the document's deletion step.
    const bool done =
        copyItem(documentInfoPlistFilePath, deletedDocumentsDirectoryIdentifierPlistFilePath, &failure);
    return fileStep(
        done, failure,
        "QSXFileManagerBasedDocumentDeletionOperation copyDocumentInfoPlistToDeletedDocumentsDirectory");
}

bool QSXFileManagerBasedDocumentDeletionOperation::deleteDocumentDirectory()
{
    Error failure;
    // Removes the path that the first check tested, so after a success a new run would find the
    // document absent.
    const bool done = removeItem(documentDirectoryPath, &failure);
    return fileStep(done, failure, "QSXFileManagerBasedDocumentDeletionOperation deleteDocumentDirectory");
}

} // namespace lk
