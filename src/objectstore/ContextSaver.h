#pragma once

#include "foundation/Error.h"

#include <QList>

#include <vector>

namespace lk {

class ManagedObject;
class ManagedObjectContext;

// The save pipeline of one context: willSave until stable, validation,
// permanent ids, the stores, then the bookkeeping and notifications.
class ContextSaver
{
public:
    explicit ContextSaver(ManagedObjectContext &context) : m_context(context) {}

    bool save(Error *error);
    bool obtainPermanentIDs(const std::vector<ManagedObject *> &objects, Error *error);

private:
    bool runWillSave(Error *error);
    Error validate() const;
    void finish();

    ManagedObjectContext &m_context;
    std::vector<ManagedObject *> m_inserted;
    std::vector<ManagedObject *> m_updated;
    std::vector<ManagedObject *> m_deleted;
    std::vector<ManagedObject *> m_dropped; // inserted, then deleted before the save
};

} // namespace lk
