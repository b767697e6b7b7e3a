#pragma once

#include "foundation/Clock.h"

#include <mutex>
#include <vector>

namespace lk {

class Scheduler;

// A clock for tests: time stands still until advance() moves it. Schedulers
// made on a virtual clock attach themselves to it; advance() steps time to
// each due moment in turn and runs the schedulers' passes there, so work runs
// in due order and work scheduled by that work runs too if it falls due
// before the end of the step.
//
// now() and seconds() may be read from any thread; advance() must be called
// on the thread that owns the attached schedulers (normally the test's main
// thread).
class VirtualClock : public Clock
{
public:
    // Starts at the given UTC time (default: 2020-01-01 12:00 UTC) and at
    // seconds() == 0.
    explicit VirtualClock(QDateTime start = {});
    ~VirtualClock() override;

    QDateTime now() const override;
    double seconds() const override;
    bool isVirtual() const override { return true; }

    // Moves time forward by the given number of seconds (negative counts as
    // 0), running every pass that falls due on the way. advance(0) runs what
    // is due now, including delay-0 work and end-of-pass hooks.
    void advance(double seconds);

    // Runs passes at the current time until nothing more is due now.
    void runUntilIdle() { advance(0); }

    // Called by Scheduler; not for other users.
    void attach(Scheduler *scheduler);
    void detach(Scheduler *scheduler);

    // A guard against work that keeps rescheduling itself with no delay:
    // advance() gives up with a fatal error after this many passes at one
    // moment of time.
    static constexpr int MaxPassesWithoutTimeMoving = 100000;

private:
    void setSeconds(double seconds);

    mutable std::mutex m_mutex;
    QDateTime m_start;
    double m_seconds = 0;
    std::vector<Scheduler *> m_schedulers;
};

} // namespace lk
