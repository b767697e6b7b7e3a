#pragma once

#include "SyncTestSupport.h"
#include "support/sync/SimulatedDevice.h"
#include "sync/QSXOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace lk::test {

// A task operation of a given class (a plain QSXOperation by default) that
// succeeds at once; it remembers the encryption flag it ran with.
template <class Kind> class TestTask : public Kind
{
public:
    using Kind::Kind;
    std::atomic<bool> ran{false};
    std::atomic<bool> ranEncrypted{false};

protected:
    void mainBody() override
    {
        ran = true;
        ranEncrypted = this->shouldUseEncryption();
        this->operationDidCompleteSuccessfully();
    }
};
using TestTaskOperation = TestTask<QSXOperation>;

// Two devices, A and B, on one shared folder.
class TwoDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared.isValid());
        ASSERT_NO_FATAL_FAILURE(a.open());
        ASSERT_NO_FATAL_FAILURE(b.open());
    }

    // Starts the device and waits until its registration has ended (both
    // managers registered, or a failure or pause reported).
    static bool registerAndWait(SimulatedDevice &device)
    {
        device.startSync();
        return pumpUntil([&] { return device.isRegistered(); });
    }

    SharedFolder shared;
    SimulatedDevice a{QStringLiteral("DeviceA-0001"), shared.path()};
    SimulatedDevice b{QStringLiteral("DeviceB-0002"), shared.path()};
};

} // namespace lk::test
