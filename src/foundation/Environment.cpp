/*
 * Builds a set of clock, centre, executor, scheduler, folders and user defaults that work
 * together, and decides which set is current. The constructor falls back on real time and folders,
 * while makeVirtual supplies virtual time and a home of its own. current() answers the override
 * installed by a ScopedCurrent, or else the process default.
 */
#include "foundation/Environment.h"

#include "foundation/Clock.h"
#include "foundation/Error.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"

#include <atomic>

namespace lk {

namespace {
std::atomic<Environment *> g_override{nullptr};
}

// Members are initialised in the order the class declares them, so the scheduler and user defaults
// find the clock, centre and paths already made. They must read the members, since the arguments
// may have been moved from.
Environment::Environment(std::unique_ptr<Clock> clock, std::shared_ptr<Paths> paths)
    : m_clock(clock ? std::move(clock) : std::make_unique<SystemClock>()),
      m_notificationCenter(std::make_unique<NotificationCenter>()),
      m_mainExecutor(std::make_unique<MainExecutor>()), m_scheduler(std::make_unique<Scheduler>(*m_clock)),
      m_paths(paths ? std::move(paths) : Paths::system()),
      m_userDefaults(std::make_unique<UserDefaults>(m_paths->userDefaultsFile(), m_notificationCenter.get(),
                                                    m_clock.get()))
{
}

Environment::~Environment() = default;

std::unique_ptr<Environment> Environment::makeVirtual(const QString &home)
{
    if (!home.isEmpty())
        return std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(home));
    auto temporaryHome = std::make_unique<QTemporaryDir>();
    if (!temporaryHome->isValid())
        throw LKException(
            QStringLiteral("No temporary home for a test environment: %1").arg(temporaryHome->errorString()));
    auto environment = std::make_unique<Environment>(std::make_unique<VirtualClock>(),
                                                     Paths::underHome(temporaryHome->path()));
    // Handed over only once construction has succeeded; if that throws, the local pointer removes
    // the folder.
    environment->m_temporaryHome = std::move(temporaryHome);
    return environment;
}

Environment &Environment::current()
{
    if (Environment *e = g_override.load())
        return *e;
    // The one process-wide default; made on first use and kept to the end
    // of the process (static destruction order is left to the runtime).
    static Environment *const processDefault = new Environment();
    return *processDefault;
}

VirtualClock *Environment::virtualClock() const
{
    // The cast is unchecked, so a clock that answers true to isVirtual() must be a VirtualClock.
    return m_clock->isVirtual() ? static_cast<VirtualClock *>(m_clock.get()) : nullptr;
}

Environment::ScopedCurrent::ScopedCurrent(Environment &environment)
    : m_previous(g_override.exchange(&environment))
{
}

Environment::ScopedCurrent::~ScopedCurrent()
{
    // Puts back what was installed before, so nested scopes must end in reverse order.
    g_override.store(m_previous);
}

} // namespace lk
