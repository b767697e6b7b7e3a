#pragma once

#include "foundation/Environment.h"

#include <QMutex>

#include <atomic>
#include <memory>

namespace lk {

// The time limits of the sync engine, in seconds.
struct SyncTimeLimits
{
    // A file coordination that has not granted access by then is given up.
    double coordination = 20;
    // A paused operation re-checks for an answer or a cancel this often.
    double pausePoll = 0.2;
    // An operation that reports on the main thread ends this much later.
    double lateEnd = 0.1;
    // How long a whole-store download waits for a remote file to arrive.
    double downloadWait = 300;
};

class FileCoordinator;
class Paths;
class QSXApplicationSyncManager;
class QSXFileManagerBasedApplicationSyncManager;
class QSXChangeIntegrityStoreManager;
class SecretStore;
class QSXSyncChangeDataFolder;

// The sync engine's state that the program keeps once per process: the log
// verbosity, the switch for stack traces in errors, the change-integrity
// store and the spill folder of sync-change records. It is a part of a
// foundation Environment (of()), so that two simulated machines in one test
// process, each with an environment of its own, never share any of it.
// Objects reach it through their context's environment.
//
// The two switches are set once at start-up and read from any thread; they
// are atomics so that reading them while another thread sets them is
// defined behaviour.
class SyncEnvironment : public Environment::Part
{
public:
    // The sync environment of `environment`, made on first use and kept
    // as long as it lives.
    static SyncEnvironment &of(Environment &environment);

    // Its spill folder is in the environment's private temporary folder.
    explicit SyncEnvironment(Environment &environment);
    ~SyncEnvironment() override;
    SyncEnvironment(const SyncEnvironment &) = delete;
    SyncEnvironment &operator=(const SyncEnvironment &) = delete;

    // Lines logged at a level above this are dropped. Starts at 0.
    int logVerbosity() const { return m_logVerbosity.load(std::memory_order_relaxed); }
    void setLogVerbosity(int verbosity) { m_logVerbosity.store(verbosity, std::memory_order_relaxed); }

    // Whether new errors carry the call stack. Starts off.
    bool includeStackTraceInErrors() const { return m_includeStackTrace.load(std::memory_order_relaxed); }
    void setIncludeStackTraceInErrors(bool include)
    {
        m_includeStackTrace.store(include, std::memory_order_relaxed);
    }

    QSXChangeIntegrityStoreManager &changeIntegrityStore() const { return *m_changeIntegrityStore; }

    // The device's environment: clock, scheduler, main executor,
    // notification centre, folders and user defaults. Sync managers report
    // on its main executor, time limits run on its scheduler, temporary
    // folders go in its private temporary folder.
    Environment &environment() const { return m_environment; }

    // The engine's time limits, the same for every device.
    SyncTimeLimits timeLimits() const { return m_timeLimits; }

    // The slots below may be read from any thread and are set at set-up.

    // The coordinator of every file operation on the shared folder; a
    // PassThroughFileCoordinator unless set.
    std::shared_ptr<FileCoordinator> fileCoordinator() const;
    void setFileCoordinator(std::shared_ptr<FileCoordinator> coordinator);

    // Where the device keeps its sync secrets; none until set.
    std::shared_ptr<SecretStore> secretStore() const;
    void setSecretStore(std::shared_ptr<SecretStore> store);

    // The device's shared application sync manager, kept under the class it
    // was made as (the sync layer's classes; this layer only holds them): a
    // manager of a shared folder reached through the file system is both
    // the manager and the file-based manager, another is the manager alone.
    // None until set.
    std::shared_ptr<QSXApplicationSyncManager> applicationSyncManager() const;
    std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> fileManagerBasedApplicationSyncManager() const;
    void setApplicationSyncManager(std::shared_ptr<QSXApplicationSyncManager> manager);
    void setApplicationSyncManager(std::shared_ptr<QSXApplicationSyncManager> manager,
                                   std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> fileBased);

    // The folder below which documents keep their local helper files
    // ("Documents"/<document> inside it) when their delegate names no other
    // place: the program's own folder in the user's data folder
    // (<XDG data>/Larkspan) unless set.
    QString helperFileDirectoryRoot() const;
    void setHelperFileDirectoryRoot(const QString &path);

    // The spill folder of sync-change records, made on first use in the
    // private temporary folder of this environment's folders. Values mapped
    // from it stay valid while this environment lives.
    QSXSyncChangeDataFolder &syncChangeDataFolder();

private:
    Environment &m_environment;
    std::shared_ptr<Paths> m_paths;
    std::atomic<int> m_logVerbosity{0};
    std::atomic<bool> m_includeStackTrace{false};
    std::unique_ptr<QSXChangeIntegrityStoreManager> m_changeIntegrityStore;
    mutable QMutex m_slotsMutex;
    const SyncTimeLimits m_timeLimits{};
    std::shared_ptr<FileCoordinator> m_fileCoordinator;
    std::shared_ptr<SecretStore> m_secretStore;
    std::shared_ptr<QSXApplicationSyncManager> m_applicationSyncManager;
    std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> m_fileManagerBasedApplicationSyncManager;
    QString m_helperFileDirectoryRoot;
    QMutex m_spillFolderMutex;
    std::unique_ptr<QSXSyncChangeDataFolder> m_spillFolder;
};

} // namespace lk
