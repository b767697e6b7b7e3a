/*
 * Numbers selector names in one process-wide, mutex-guarded table and files each responder's
 * actions under those numbers. Registering an action assigns a number when the name is new; lookup
 * and removal only read the table.
 */
#include "ui/kit/Responder.h"

#include <QMutex>
#include <QMutexLocker>

namespace lk {

namespace {

struct SelectorTable
{
    QMutex mutex;
    QHash<QString, int> ids;
};

// Never destroyed: responders of static objects may outlive static
// destruction order.
SelectorTable &selectorTable()
{
    static auto *table = new SelectorTable;
    return *table;
}

} // namespace

int Responder::selectorId(const QString &selector)
{
    SelectorTable &table = selectorTable();
    QMutexLocker lock(&table.mutex);
    return table.ids.value(selector, 0);
}

int Responder::internSelector(const QString &selector)
{
    SelectorTable &table = selectorTable();
    QMutexLocker lock(&table.mutex);
    auto it = table.ids.constFind(selector);
    if (it != table.ids.constEnd())
        return it.value();
    // Entries are never erased, so size plus one is always unused: the first name gets 1, and 0
    // stays free to mean unknown.
    const int id = int(table.ids.size()) + 1;
    table.ids.insert(selector, id);
    return id;
}

Responder::~Responder() = default;

bool Responder::handleKeyPress(QKeyEvent *)
{
    return false;
}

void Responder::addAction(const QString &selector, Handler handler, Validation validation)
{
    m_actions.insert(internSelector(selector), Action{std::move(handler), std::move(validation)});
}

void Responder::removeAction(const QString &selector)
{
    // A name nobody registered yields 0 and is skipped; a removed action's name keeps its number.
    if (const int id = selectorId(selector))
        m_actions.remove(id);
}

} // namespace lk
