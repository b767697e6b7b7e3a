/*
 * Keeps simulated time as a start date plus a count of seconds and lets advance() drive the
 * attached schedulers through it. Each round asks the schedulers for their next due moment, moves
 * time to the earliest and runs one pass there, until nothing is due by the target. The mutex
 * guards the seconds and the scheduler list, and is not held while scheduler code runs.
 */
#include "foundation/VirtualClock.h"

#include "foundation/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lk {

VirtualClock::VirtualClock(QDateTime start)
    : m_start(start.isValid() ? start.toUTC() : QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC))
{
}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(qint64(std::llround(m_seconds * 1000.0)));
}

double VirtualClock::seconds() const
{
    std::lock_guard lock(m_mutex);
    return m_seconds;
}

void VirtualClock::setSeconds(double seconds)
{
    std::lock_guard lock(m_mutex);
    // Time never goes back: work due at 3 when the clock already stands at 5 runs at 5.
    m_seconds = std::max(m_seconds, seconds);
}

void VirtualClock::attach(Scheduler *scheduler)
{
    std::lock_guard lock(m_mutex);
    m_schedulers.push_back(scheduler);
}

void VirtualClock::detach(Scheduler *scheduler)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_schedulers, scheduler);
}

void VirtualClock::advance(double delta)
{
    const double target = seconds() + std::max(0.0, delta);
    int passesAtThisMoment = 0;
    double lastMoment = -1;
    for (;;) {
        // Find the scheduler with the earliest work that may run now.
        std::vector<Scheduler *> schedulers;
        {
            // Copied so that the calls below run unlocked; a scheduler that reads this clock would
            // otherwise deadlock on the non-recursive mutex.
            std::lock_guard lock(m_mutex);
            schedulers = m_schedulers;
        }
        Scheduler *next = nullptr;
        double nextDue = 0;
        for (Scheduler *s : schedulers) {
            const std::optional<double> due = s->nextRunnableDue();
            // On a tie the scheduler attached first wins.
            if (due && *due <= target && (!next || *due < nextDue)) {
                next = s;
                nextDue = *due;
            }
        }
        if (!next)
            break;
        setSeconds(nextDue);
        const double moment = seconds();
        if (moment == lastMoment) {
            if (++passesAtThisMoment > MaxPassesWithoutTimeMoving)
                qFatal("VirtualClock::advance: work keeps rescheduling itself without delay");
        } else {
            lastMoment = moment;
            passesAtThisMoment = 0;
        }
        next->runPass();
    }
    setSeconds(target);
}

} // namespace lk
