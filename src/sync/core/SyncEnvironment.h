#pragma once

#include <QMutex>

#include <atomic>
#include <memory>

namespace lk {

class QSXChangeIntegrityStoreManager;
class QSXSyncChangeDataFolder;

// The sync engine's process-wide state: the log verbosity, the switch for
// stack traces in errors and the change-integrity store. The program has one
// (current()); a test can make its own, or two of them for two simulated
// machines in one process, and install one with ScopedCurrent.
//
// The two switches are set once at start-up and read from any thread; they
// are atomics so that reading them while another thread sets them is
// defined behaviour.
class SyncEnvironment
{
public:
    SyncEnvironment();
    ~SyncEnvironment();
    SyncEnvironment(const SyncEnvironment &) = delete;
    SyncEnvironment &operator=(const SyncEnvironment &) = delete;

    // The process default (made on first use), or the environment installed
    // by the innermost live ScopedCurrent.
    static SyncEnvironment &current();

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
    // private temporary folder of the foundation environment current then.
    // Values mapped from it stay valid while this environment lives.
    QSXSyncChangeDataFolder &syncChangeDataFolder();

    // Makes an environment current() for its lifetime (tests). Scopes nest;
    // they are not thread-local, so worker threads started inside the scope
    // see the same environment.
    class ScopedCurrent
    {
    public:
        explicit ScopedCurrent(SyncEnvironment &environment);
        ~ScopedCurrent();
        ScopedCurrent(const ScopedCurrent &) = delete;
        ScopedCurrent &operator=(const ScopedCurrent &) = delete;

    private:
        SyncEnvironment *m_previous = nullptr;
    };

private:
    std::atomic<int> m_logVerbosity{0};
    std::atomic<bool> m_includeStackTrace{false};
    std::unique_ptr<QSXChangeIntegrityStoreManager> m_changeIntegrityStore;
    QMutex m_spillFolderMutex;
    std::unique_ptr<QSXSyncChangeDataFolder> m_spillFolder;
};

} // namespace lk
