/*
 * Keeps a list of observer entries under one mutex and calls the matching ones on the thread that
 * posts. A post copies the shared pointers of the matches while locked, then calls them unlocked.
 * Removal therefore does two things: it takes the entry out of the list for later posts, and sets
 * its removed flag for posts already holding a copy.
 */
#include "foundation/NotificationCenter.h"

#include "foundation/CallbackGuard.h"

#include <algorithm>

namespace lk {

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const QString &name, const void *object, Observer fn,
                                              const void *owner)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->object = object;
    entry->owner = owner;
    entry->fn = std::move(fn);
    std::lock_guard lock(m_mutex);
    // Numbered under the same lock as the append, so list order is also id order. Counting starts
    // at 1, which leaves 0 for the invalid token.
    entry->id = m_nextId++;
    m_entries.push_back(entry);
    return ObserverToken{entry->id};
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    if (!token.isValid())
        return;
    std::shared_ptr<Entry> doomed; // released outside the lock: it may own captures with destructors
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](const auto &e) { return e->id == token.id; });
        if (it == m_entries.end())
            return;
        doomed = *it;
        doomed->removed.store(true);
        m_entries.erase(it);
    }
}

// A null owner matches the entries that were added without one.
void NotificationCenter::removeObserversOwnedBy(const void *owner)
{
    // Declared outside the locked block, so the callbacks' captures are destroyed after the mutex
    // is released.
    std::vector<std::shared_ptr<Entry>> doomed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if ((*it)->owner == owner) {
                (*it)->removed.store(true);
                // The flag is set before this move, which leaves the list's pointer null until the
                // erase.
                doomed.push_back(std::move(*it));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void NotificationCenter::post(const Notification &notification)
{
    // Observers run without the mutex, so they may add, remove or post themselves. One added
    // during delivery is not in this copy and first hears the next post.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &e : m_entries) {
            if ((e->name.isEmpty() || e->name == notification.name) &&
                (!e->object || e->object == notification.object))
                matching.push_back(e);
        }
    }
    for (const auto &e : matching) {
        // Tested just before each call: if the first of two matches removes the second, the second
        // is skipped.
        if (!e->removed.load()) {
            runGuarded([&] { e->fn(notification); }, [&] {
                return QStringLiteral("an observer of \"%1\" (registration %2)").arg(notification.name).arg(e->id);
            });
        }
    }
}

void NotificationCenter::post(const QString &name, const void *object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

bool NotificationCenter::hasObservers(const QString &name, const void *object) const
{
    std::lock_guard lock(m_mutex);
    // The same test as in post(). The answer can be out of date once the lock is released.
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &e) {
        return (e->name.isEmpty() || e->name == name) && (!e->object || e->object == object);
    });
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

} // namespace lk
