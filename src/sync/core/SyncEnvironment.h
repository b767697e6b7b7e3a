#pragma once

#include "foundation/Environment.h"

#include <QMutex>

#include <atomic>
#include <memory>

namespace lk {

class Paths;
class QSXChangeIntegrityStoreManager;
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
    // For the program's entry point and test set-up only:
    // of(Environment::current()).
    static SyncEnvironment &current();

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

    // The spill folder of sync-change records, made on first use in the
    // private temporary folder of this environment's folders. Values mapped
    // from it stay valid while this environment lives.
    QSXSyncChangeDataFolder &syncChangeDataFolder();

private:
    std::shared_ptr<Paths> m_paths;
    std::atomic<int> m_logVerbosity{0};
    std::atomic<bool> m_includeStackTrace{false};
    std::unique_ptr<QSXChangeIntegrityStoreManager> m_changeIntegrityStore;
    QMutex m_spillFolderMutex;
    std::unique_ptr<QSXSyncChangeDataFolder> m_spillFolder;
};

} // namespace lk
