#pragma once

#include "foundation/UndoManager.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

// Study bookkeeping never enters the user's undo history. For its lifetime
// this switches the context's undo registration off, processing pending
// changes on the way in and on the way out, and switches it back on however
// the scope is left (exceptions included). Pauses nest.
class UndoRegistrationPause
{
public:
    explicit UndoRegistrationPause(ManagedObjectContext *context) : m_context(context)
    {
        if (!m_context)
            return;
        m_context->processPendingChanges();
        m_undoManager = m_context->undoManager();
        if (m_undoManager)
            m_undoManager->disableUndoRegistration();
    }
    ~UndoRegistrationPause()
    {
        if (!m_context)
            return;
        try {
            m_context->processPendingChanges();
        } catch (...) {
            // Registration must come back on whatever happened here.
        }
        if (m_undoManager)
            m_undoManager->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause &) = delete;
    UndoRegistrationPause &operator=(const UndoRegistrationPause &) = delete;

private:
    ManagedObjectContext *m_context;
    UndoManager *m_undoManager = nullptr;
};

} // namespace lk
