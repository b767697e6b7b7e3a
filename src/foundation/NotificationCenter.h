#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lk {

struct Notification
{
    QString name;
    const void *object = nullptr; // the sender; never dereferenced by the centre
    QVariantMap userInfo;
};

// Identifies one registration; 0 is "none".
struct ObserverToken
{
    quint64 id = 0;
    bool isValid() const { return id != 0; }
    friend bool operator==(ObserverToken a, ObserverToken b) { return a.id == b.id; }
};

// Named notifications delivered synchronously, on the posting thread, to the
// observers registered for that name (or for every name) and that sender (or
// any sender), in the order they were added. An exception escaping an
// observer is logged on the system log and does not reach the poster; the
// remaining observers are still called.
//
// Adding and removing observers is thread-safe. An observer removed during a
// delivery on the same thread (even by itself) is not called afterwards. A
// removal from another thread does not wait for a call already under way.
class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // name empty: every name; object null: any sender. owner only serves
    // removeObserversOwnedBy.
    ObserverToken addObserver(const QString &name, const void *object, Observer fn,
                              const void *owner = nullptr);
    void removeObserver(ObserverToken token);
    void removeObserversOwnedBy(const void *owner);

    void post(const Notification &notification);
    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {});

    int observerCount() const;
    // Whether a post of this name by this sender would reach an observer:
    // a sender may skip building a costly user info that nobody reads.
    bool hasObservers(const QString &name, const void *object) const;

private:
    struct Entry
    {
        quint64 id = 0;
        QString name;
        const void *object = nullptr;
        const void *owner = nullptr;
        Observer fn;
        std::atomic<bool> removed{false};
    };

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    quint64 m_nextId = 1;
};

} // namespace lk
