#pragma once

#include "foundation/UndoManager.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

// Undo registration off on a context for the changes made while it lives,
// with pending changes processed on both sides, so that nothing made before
// ends up outside the undo stack by mistake and nothing made inside lands in
// it. Every merge, repair and load step of the library wants this.
class UndoRegistrationOff
{
public:
    explicit UndoRegistrationOff(ManagedObjectContext &context) : m_context(context)
    {
        m_context.processPendingChanges();
        if (UndoManager *undo = m_context.undoManager())
            undo->disableUndoRegistration();
    }
    ~UndoRegistrationOff()
    {
        m_context.processPendingChanges();
        if (UndoManager *undo = m_context.undoManager())
            undo->enableUndoRegistration();
    }
    UndoRegistrationOff(const UndoRegistrationOff &) = delete;
    UndoRegistrationOff &operator=(const UndoRegistrationOff &) = delete;

private:
    ManagedObjectContext &m_context;
};

} // namespace lk
