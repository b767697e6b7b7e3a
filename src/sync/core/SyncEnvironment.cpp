#include "sync/core/SyncEnvironment.h"

#include "foundation/Paths.h"
#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/QSXSyncChangeDataFolder.h"

namespace lk {

SyncEnvironment &SyncEnvironment::of(Environment &environment)
{
    return environment.part<SyncEnvironment>();
}

SyncEnvironment &SyncEnvironment::current()
{
    return of(Environment::current());
}

SyncEnvironment::SyncEnvironment(Environment &environment)
    : m_paths(environment.sharedPaths()), m_changeIntegrityStore(new QSXChangeIntegrityStoreManager)
{
}

SyncEnvironment::~SyncEnvironment() = default;

QSXSyncChangeDataFolder &SyncEnvironment::syncChangeDataFolder()
{
    QMutexLocker lock(&m_spillFolderMutex);
    if (!m_spillFolder)
        m_spillFolder = std::make_unique<QSXSyncChangeDataFolder>(m_paths->temporaryDirectory(), this);
    return *m_spillFolder;
}

} // namespace lk
