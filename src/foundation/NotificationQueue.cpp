/*
 * Holds notifications until a scheduled flush hands them to the centre in queue order. The first
 * enqueue after a flush has begun requests the next one, and m_flushScheduled keeps further
 * enqueues from requesting more. The mutex guards the queue and that flag, and is released before
 * the scheduler or an observer is called.
 */
#include "foundation/NotificationQueue.h"

#include "foundation/Scheduler.h"

namespace lk {

NotificationQueue::NotificationQueue(NotificationCenter &center, Scheduler &scheduler)
    : m_center(center), m_scheduler(scheduler)
{
}

NotificationQueue::~NotificationQueue()
{
    // The scheduled callback captures this, so it must not run after destruction.
    m_scheduler.cancelPreviousRequests(this);
}

bool NotificationQueue::matches(const Notification &a, const Notification &b, CoalescingMask mask)
{
    // With no flag set, both tests below would be passed over and every pair would match.
    if (mask == NoCoalescing)
        return false;
    if (mask.testFlag(CoalesceOnName) && a.name != b.name)
        return false;
    if (mask.testFlag(CoalesceOnSender) && a.object != b.object)
        return false;
    return true;
}

void NotificationQueue::enqueue(const Notification &notification, CoalescingMask mask)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_queue, [&](const Notification &n) { return matches(n, notification, mask); });
        m_queue.push_back(notification);
        // Three enqueues before a flush make one request: only the first finds the flag false.
        schedule = !m_flushScheduled;
        m_flushScheduled = true;
    }
    if (schedule)
        m_scheduler.schedule(
            0, [this] { flush(); }, FireMode::Common, this);
}

void NotificationQueue::dequeueMatching(const Notification &notification, CoalescingMask mask)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_queue, [&](const Notification &n) { return matches(n, notification, mask); });
}

int NotificationQueue::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

void NotificationQueue::flush()
{
    // Notifications queued by observers of this batch wait for the next pass.
    std::deque<Notification> batch;
    {
        std::lock_guard lock(m_mutex);
        // Emptying the queue and clearing the flag under one lock means a later enqueue always
        // schedules its own flush.
        batch.swap(m_queue);
        m_flushScheduled = false;
    }
    for (const Notification &n : batch)
        m_center.post(n);
}

} // namespace lk
