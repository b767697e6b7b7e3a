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
    // Adds this device to the devices list (no answer awaited).
    virtual void updateDevicesList() = 0;

    // --- The sync managers ---------------------------------------------------
    // Local mode: the document sync manager loses its delegate and goes.
    virtual void dropDocumentSyncManager() = 0;
    virtual void configureForSync(LKLibrary &library) = 0;
    virtual void registerForSync(LKLibrary &library) = 0;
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
