#pragma once

#include "foundation/NotificationCenter.h"

#include <QFlags>

#include <deque>
#include <mutex>

namespace lk {

class Scheduler;

// Notifications posted later, when the scheduler's thread is next idle (the
// next pass, also inside modal loops), so that a burst of changes makes one
// notification. Belongs to the scheduler's thread; enqueue may be called
// from any thread, delivery happens on the scheduler's thread.
class NotificationQueue
{
public:
    enum Coalescing
    {
        NoCoalescing = 0,
        CoalesceOnName = 1,
        CoalesceOnSender = 2,
    };
    Q_DECLARE_FLAGS(CoalescingMask, Coalescing)

    NotificationQueue(NotificationCenter &center, Scheduler &scheduler);
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue &) = delete;
    NotificationQueue &operator=(const NotificationQueue &) = delete;

    // Queues the notification. With a coalescing mask, every queued
    // notification that matches it (same name and/or same sender, as the
    // mask says) is dropped first, so the new one takes their place at the
    // end of the queue.
    void enqueue(const Notification &notification,
                 CoalescingMask mask = CoalescingMask(CoalesceOnName) | CoalesceOnSender);

    // Drops the queued notifications that match by the mask.
    void dequeueMatching(const Notification &notification, CoalescingMask mask);

    int count() const;

private:
    static bool matches(const Notification &a, const Notification &b, CoalescingMask mask);
    void flush();

    NotificationCenter &m_center;
    Scheduler &m_scheduler;
    mutable std::mutex m_mutex;
    std::deque<Notification> m_queue;
    bool m_flushScheduled = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationQueue::CoalescingMask)

} // namespace lk
