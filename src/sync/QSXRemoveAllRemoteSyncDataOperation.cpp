/*
 * Clears this device's encryption secret and then wipes the remote sync folder, telling the
 * delegate before the first step and after the last. mainBody runs the fixed sequence and leaves
 * the storage step to removeRemoteSyncDataDirectory, which answers with true or false. A false
 * answer ends the operation as failed, with the error the storage step has set; true leads to the
 * second delegate call and a successful end. The file-based variant supplies a storage step that
 * works on applicationDirectoryPath.
 */
#include "sync/QSXRemoveAllRemoteSyncDataOperation.h"

#include "foundation/Environment.h"
#include "sync/PMQCryptor.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

void QSXRemoveAllRemoteSyncDataOperation::mainBody()
{
    const char *method = "QSXRemoveAllRemoteSyncDataOperation beginRemovingAllRemoteSyncData";
    auto self = std::static_pointer_cast<QSXRemoveAllRemoteSyncDataOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, true,
        &QSXRemoveAllRemoteSyncDataOperationDelegate::removeAllSyncDataOperationWillRemoveAllSyncData);

    // The device's secret goes first and stays gone even when the removal
    // fails: the data it opened are being given up.
    std::shared_ptr<PMQCryptor> existing = cryptor();
    // Without a cryptor on the operation a temporary one is built from the same sync environment,
    // so the secret is cleared in both cases.
    if (existing)
        existing->clearPasswordAndSalt();
    else
        PMQCryptor(syncEnvironment()).clearPasswordAndSalt();

    if (!removeRemoteSyncDataDirectory()) {
        log(1, method, QStringLiteral("Failed to remove all sync data"));
        operationDidFailToComplete();
        return;
    }
    log(100, method, QStringLiteral("Removed all sync data"));
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, true,
        &QSXRemoveAllRemoteSyncDataOperationDelegate::removeAllSyncDataOperationDidRemoveAllSyncData);
    operationDidCompleteSuccessfully();
}

bool QSXRemoveAllRemoteSyncDataOperation::removeRemoteSyncDataDirectory()
{
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::MethodNotOverriddenError,
                                     "QSXRemoveAllRemoteSyncDataOperation removeRemoteSyncDataDirectory"));
    return false;
}

bool QSXFileManagerBasedRemoveAllRemoteSyncDataOperation::removeRemoteSyncDataDirectory()
{
    const char *method = "QSXFileManagerBasedRemoveAllRemoteSyncDataOperation removeRemoteSyncDataDirectory";
    // An unset path is refused before the file system is asked, because a missing folder counts as
    // success below and could hide the mistake.
    if (applicationDirectoryPath.isEmpty()) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::UnexpectedFileLocationError, method));
        return false;
    }
    if (!fileExists(applicationDirectoryPath))
        return true;
    Error failure;
    if (removeItem(applicationDirectoryPath, &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
    return false;
}

} // namespace lk
