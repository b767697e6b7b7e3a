/*
 * Keeps the running work in a map keyed by number; begin() adds an entry and returns a ticket,
 * whose destructor calls end() to remove it.
 */
#include "foundation/LongWork.h"

namespace lk {

LongWork::LongWork(Environment &) : m_self(std::make_shared<LongWork *>(this)) {}

LongWork::~LongWork() = default;

LongWork::Ticket LongWork::begin(const QString &description, Cancel cancel)
{
    const quint64 id = m_nextId++;
    m_work.emplace(id, Work{description, std::move(cancel)});
    emit started(description);
    return std::make_unique<Handle>(m_self, id);
}

QStringList LongWork::descriptions() const
{
    QStringList names;
    // Ids only grow and the map sorts by id, so this walk goes from oldest to newest.
    for (const auto &[id, work] : m_work)
        names.append(work.description);
    return names;
}

void LongWork::cancelAll()
{
    // A cancel may end its work at once and so change the map.
    std::vector<Cancel> cancels;
    for (const auto &[id, work] : m_work) {
        if (work.cancel)
            cancels.push_back(work.cancel);
    }
    for (const Cancel &cancel : cancels)
        cancel();
}

void LongWork::setEndingAfterwards(bool ending)
{
    if (m_endingAfterwards == ending)
        return;
    m_endingAfterwards = ending;
    emit endingAfterwardsChanged(ending);
}

void LongWork::end(quint64 id)
{
    // An unknown id erases nothing and emits nothing. With works 1 and 2 going on, ending 1 is
    // silent and ending 2 emits idle.
    if (m_work.erase(id) && m_work.empty())
        emit idle();
}

LongWork::Handle::~Handle()
{
    if (std::shared_ptr<LongWork *> owner = m_owner.lock())
        (*owner)->end(m_id);
}

} // namespace lk
