#pragma once

namespace lk {

// What a SyncEnvironment keeps of the device's one shared application sync
// manager. The manager's class lives in the sync layer and derives from this;
// the layers below it only hold it.
class ApplicationSyncManagerSlot
{
public:
    virtual ~ApplicationSyncManagerSlot() = default;
};

} // namespace lk
