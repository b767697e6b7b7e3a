#include "sync/core/SyncEnvironment.h"

#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/QSXSyncChangeDataFolder.h"

namespace lk {

namespace {
std::atomic<SyncEnvironment *> g_override{nullptr};
}

SyncEnvironment::SyncEnvironment() : m_changeIntegrityStore(new QSXChangeIntegrityStoreManager) {}

SyncEnvironment::~SyncEnvironment() = default;

QSXSyncChangeDataFolder &SyncEnvironment::syncChangeDataFolder()
{
    QMutexLocker lock(&m_spillFolderMutex);
    if (!m_spillFolder)
        m_spillFolder =
            std::make_unique<QSXSyncChangeDataFolder>(Environment::current().paths().temporaryDirectory());
    return *m_spillFolder;
}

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
