#pragma once

#include "sync/QSXOperation.h"

#include <QString>

namespace lk {

class QSXRemoveAllRemoteSyncDataOperation;

// What the application sync manager hears from a removal besides its end,
// on the main thread while the operation waits: just before the folder goes
// (after the secret is cleared) and once it has gone.
class QSXRemoveAllRemoteSyncDataOperationDelegate : public virtual QSXOperationDelegate
{
public:
    virtual void removeAllSyncDataOperationWillRemoveAllSyncData(QSXRemoveAllRemoteSyncDataOperation *) {}
    virtual void removeAllSyncDataOperationDidRemoveAllSyncData(QSXRemoveAllRemoteSyncDataOperation *) {}
};

// Wipes the application's whole remote tree. Before that it clears this
// device's encryption secret (its own SyncEnvironment's secret store),
// whether or not encryption is on and whether or not the removal then
// works, so that no key of the old data survives here.
//
// The storage step is a virtual member that answers at once; here it fails
// with QSXError MethodNotOverriddenError.
class QSXRemoveAllRemoteSyncDataOperation : public QSXOperation
{
public:
    using QSXOperation::QSXOperation;

protected:
    void mainBody() override;
    virtual bool removeRemoteSyncDataDirectory();
};

// The removal on a folder reached through the file system: a missing
// application folder is success.
class QSXFileManagerBasedRemoveAllRemoteSyncDataOperation : public QSXRemoveAllRemoteSyncDataOperation
{
public:
    using QSXRemoveAllRemoteSyncDataOperation::QSXRemoveAllRemoteSyncDataOperation;

    // Set by the file-based application manager before queuing.
    QString applicationDirectoryPath;

protected:
    bool removeRemoteSyncDataDirectory() override;
};

} // namespace lk
