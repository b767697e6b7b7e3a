#pragma once

#include <QObject>

#include <functional>

namespace lk {

// Runs a fixed callback on the thread the object lives on, each time wake()
// is called from any thread (through Qt's queued invocation). The callback is
// set once, on the owning thread, and nothing else crosses threads: the call
// request carries no data of ours, so the only shared state is what the
// callback itself guards with its own locks.
class QueuedWakeup : public QObject
{
    Q_OBJECT
public:
    explicit QueuedWakeup(std::function<void()> callback) : m_callback(std::move(callback)) {}

    // Thread-safe. Several wake() calls before the owning thread gets to
    // them run the callback as many times.
    void wake();

private:
    Q_INVOKABLE void fire();

    std::function<void()> m_callback;
};

} // namespace lk
