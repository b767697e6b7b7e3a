#pragma once

#include <QDateTime>

namespace lk {

// The source of time for everything that schedules or stamps. Code asks the
// environment's clock instead of the system so that tests can move time on
// without sleeping (see VirtualClock).
class Clock
{
public:
    virtual ~Clock();

    // Wall-clock time, always in UTC.
    virtual QDateTime now() const = 0;

    // Seconds on a steady scale, used to measure delays. Only differences
    // between two readings of the same clock mean anything.
    virtual double seconds() const = 0;

    // Whether time moves only when a test says so; the scheduler then runs
    // passes when asked instead of arming Qt timers.
    virtual bool isVirtual() const { return false; }
};

// The real clock: wall time from the system, seconds from a monotonic timer
// so that delays survive changes of the system time.
class SystemClock : public Clock
{
public:
    SystemClock();
    QDateTime now() const override;
    double seconds() const override;

private:
    qint64 m_startNanoseconds = 0;
};

} // namespace lk
