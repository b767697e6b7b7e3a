#pragma once

#include "foundation/OperationQueue.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace lk {

// An operation queue that keeps the operations added to it by their own
// type, so that its owner reaches those still waiting or running (to give
// them the settled encryption flag, to answer a paused one) as what they
// are, without asking. `Kind` is QSXOperation or one of its subclasses.
//
// Only operations added through this class are known by their type; one
// added through a plain OperationQueue reference runs all the same but is
// not among operations(). Any thread, as OperationQueue.
template <class Kind> class QSXOperationQueue : public OperationQueue
{
public:
    using OperationQueue::OperationQueue;

    void addOperation(std::shared_ptr<Kind> operation)
    {
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_added, [](const std::weak_ptr<Kind> &added) {
                const std::shared_ptr<Kind> live = added.lock();
                return !live || live->isFinished();
            });
            m_added.push_back(operation);
        }
        OperationQueue::addOperation(std::move(operation));
    }

    // Those added here and not finished, running or not, in the order
    // they were added.
    std::vector<std::shared_ptr<Kind>> operations() const
    {
        std::vector<std::shared_ptr<Kind>> live;
        std::lock_guard lock(m_mutex);
        for (const std::weak_ptr<Kind> &added : m_added)
            if (std::shared_ptr<Kind> operation = added.lock(); operation && !operation->isFinished())
                live.push_back(std::move(operation));
        return live;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<Kind>> m_added;
};

} // namespace lk
