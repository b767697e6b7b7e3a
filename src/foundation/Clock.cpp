/*
 * Supplies real time: wall-clock readings in UTC and, separately, steady seconds counted from when
 * the clock object was made.
 */
#include "foundation/Clock.h"

#include <chrono>

namespace lk {

namespace {
qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

Clock::~Clock() = default;

SystemClock::SystemClock() : m_startNanoseconds(steadyNanoseconds()) {}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

double SystemClock::seconds() const
{
    // Subtracting as integers first keeps nanoseconds that a double of the full reading could
    // lose.
    return double(steadyNanoseconds() - m_startNanoseconds) / 1e9;
}

} // namespace lk
