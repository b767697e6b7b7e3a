#pragma once

#include "objectstore/ManagedObjectContext.h"

namespace lk {

// The context in which a synchronisation run applies the changes of other
// devices. Its saves reach the library only through the document sync
// manager's delegate, never through the library's merge of other contexts'
// saves, so the library tells it apart by its class.
class QSXSynchronizationOperationManagedObjectContext : public ManagedObjectContext
{
public:
    using ManagedObjectContext::ManagedObjectContext;
};

} // namespace lk
