#pragma once

#include <QString>

#include <functional>

namespace lk {

class LKLibrary;

// What the library asks of cloud mode while it loads and saves: the reset
// sentinel and its devices list, and the sync engine's application and
// document sync managers. Cloud mode over a shared folder implements it;
// a library without one works in local mode only, and a load that asks for
// cloud storage fails with "serious error while registering" (607).
//
// Every call comes on the main thread; answers that arrive later are
// delivered on the main queue.
class LKLibraryCloudMode
{
public:
    virtual ~LKLibraryCloudMode() = default;

    // --- The reset sentinel ---------------------------------------------------
    // Makes a new sentinel on the cloud store folder with the model's version
    // number, replacing (and stopping) the one there was.
    virtual void installSentinel(const QString &cloudStoreFolder, int dataModelVersion) = 0;
    // Stops and drops the sentinel, when there is one.
    virtual void removeSentinel() = 0;
    virtual bool hasSentinel() const = 0;
    // Asks whether this device belongs to the data set in the cloud folder
    // and whether our model version is at least the one recorded there;
    // the answer comes once, on the main queue.
    virtual void checkCurrentDeviceRegistration(
        std::function<void(bool registered, bool modelVersionIsCurrent)> answer) = 0;
    // Adds this device to the devices list; `done`, when given, runs on the
    // main queue once the list was written (or left alone).
    virtual void updateDevicesList(std::function<void()> done) = 0;

    // --- The sync managers ---------------------------------------------------
    // Local mode: the document sync manager loses its delegate and goes.
    virtual void dropDocumentSyncManager() = 0;
    // Sets up the shared application sync manager on the cloud store folder
    // with this device's client identifier and name; the library answers
    // the managers' delegate calls from now on.
    virtual void configureForSync(LKLibrary &library, const QString &cloudStoreFolder,
                                  const QString &clientIdentifier, const QString &clientDescription) = 0;
    virtual void registerForSync(LKLibrary &library) = 0;
    // Makes a new document sync manager for the library's main context and
    // registers it (replacing the one there was).
    virtual void registerDocumentSyncManager(LKLibrary &library) = 0;
    // Removes every remote sync data of the application.
    virtual void removeAllSyncDataFromRemote() = 0;
    // Asks the registered document sync manager for a whole-store upload;
    // false, with nothing asked, when there is none (no end will follow).
    virtual bool initiateUploadOfWholeStore() = 0;
    // Asks the document sync manager for a download of the whole store.
    virtual void initiateDownloadOfWholeStore() = 0;
    // Restarts the engine's watch of the shared folder.
    virtual void refreshCloudMetadataQuery() = 0;
    // The shared application sync manager has registered (its state is 1).
    virtual bool applicationSyncManagerIsRegistered() const = 0;
    // Starts a synchronisation run of the document sync manager; its end
    // reaches the library through LKLibrary::synchronizationDidEnd().
    virtual void initiateSynchronization() = 0;
    // The document sync manager's synchronisation queue has operations and
    // is not suspended.
    virtual bool synchronizationQueueIsBusy() const = 0;
    virtual void cancelSynchronizations() = 0;
};

} // namespace lk
