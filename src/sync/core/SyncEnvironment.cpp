#include "sync/core/SyncEnvironment.h"

#include "foundation/Paths.h"
#include "sync/core/FileCoordinator.h"
#include "sync/core/SecretStore.h"
#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/QSXSyncChangeDataFolder.h"

#include <utility>

namespace lk {

SyncEnvironment &SyncEnvironment::of(Environment &environment)
{
    return environment.part<SyncEnvironment>();
}

SyncEnvironment::SyncEnvironment(Environment &environment)
    : m_environment(environment), m_paths(environment.sharedPaths()),
      m_changeIntegrityStore(new QSXChangeIntegrityStoreManager),
      m_fileCoordinator(std::make_shared<PassThroughFileCoordinator>()),
      m_helperFileDirectoryRoot(m_paths->applicationSupportDirectory() + QLatin1Char('/') + Paths::applicationName())
{
}

SyncEnvironment::~SyncEnvironment() = default;

std::shared_ptr<FileCoordinator> SyncEnvironment::fileCoordinator() const
{
    QMutexLocker lock(&m_slotsMutex);
    return m_fileCoordinator;
}

void SyncEnvironment::setFileCoordinator(std::shared_ptr<FileCoordinator> coordinator)
{
    QMutexLocker lock(&m_slotsMutex);
    m_fileCoordinator = coordinator ? std::move(coordinator) : std::make_shared<PassThroughFileCoordinator>();
}

std::shared_ptr<SecretStore> SyncEnvironment::secretStore() const
{
    QMutexLocker lock(&m_slotsMutex);
    return m_secretStore;
}

void SyncEnvironment::setSecretStore(std::shared_ptr<SecretStore> store)
{
    QMutexLocker lock(&m_slotsMutex);
    m_secretStore = std::move(store);
}

std::shared_ptr<QSXApplicationSyncManager> SyncEnvironment::applicationSyncManager() const
{
    QMutexLocker lock(&m_slotsMutex);
    return m_applicationSyncManager;
}

std::shared_ptr<QSXFileManagerBasedApplicationSyncManager>
SyncEnvironment::fileManagerBasedApplicationSyncManager() const
{
    QMutexLocker lock(&m_slotsMutex);
    return m_fileManagerBasedApplicationSyncManager;
}

void SyncEnvironment::setApplicationSyncManager(std::shared_ptr<QSXApplicationSyncManager> manager)
{
    setApplicationSyncManager(std::move(manager), nullptr);
}

void SyncEnvironment::setApplicationSyncManager(
    std::shared_ptr<QSXApplicationSyncManager> manager,
    std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> fileBased)
{
    // The old managers are let go outside the lock, so that nothing their
    // destructors do can wait on it.
    std::shared_ptr<QSXApplicationSyncManager> oldManager;
    std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> oldFileBased;
    {
        QMutexLocker lock(&m_slotsMutex);
        oldManager = std::exchange(m_applicationSyncManager, std::move(manager));
        oldFileBased = std::exchange(m_fileManagerBasedApplicationSyncManager, std::move(fileBased));
    }
}

QString SyncEnvironment::helperFileDirectoryRoot() const
{
    QMutexLocker lock(&m_slotsMutex);
    return m_helperFileDirectoryRoot;
}

void SyncEnvironment::setHelperFileDirectoryRoot(const QString &path)
{
    QMutexLocker lock(&m_slotsMutex);
    m_helperFileDirectoryRoot = path;
}

QSXSyncChangeDataFolder &SyncEnvironment::syncChangeDataFolder()
{
    QMutexLocker lock(&m_spillFolderMutex);
    if (!m_spillFolder)
        m_spillFolder = std::make_unique<QSXSyncChangeDataFolder>(m_paths->temporaryDirectory(), this);
    return *m_spillFolder;
}

} // namespace lk
