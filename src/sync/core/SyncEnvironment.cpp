#include "sync/core/SyncEnvironment.h"

#include "sync/core/QSXChangeIntegrityStoreManager.h"

namespace lk {

namespace {
std::atomic<SyncEnvironment *> g_override{nullptr};
}

SyncEnvironment::SyncEnvironment() : m_changeIntegrityStore(new QSXChangeIntegrityStoreManager) {}

SyncEnvironment::~SyncEnvironment() = default;

SyncEnvironment &SyncEnvironment::current()
{
    if (SyncEnvironment *e = g_override.load())
        return *e;
    // Made on first use (a function-local static is made under the
    // runtime's lock, so two threads asking at once get the same one) and
    // kept to the end of the process.
    static SyncEnvironment *const processDefault = new SyncEnvironment();
    return *processDefault;
}

SyncEnvironment::ScopedCurrent::ScopedCurrent(SyncEnvironment &environment)
    : m_previous(g_override.exchange(&environment))
{
}

SyncEnvironment::ScopedCurrent::~ScopedCurrent()
{
    g_override.store(m_previous);
}

} // namespace lk
