#pragma once

#include "study/controller/LKSlideController.h"

#include "foundation/UndoManager.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

// Study bookkeeping stays out of the user's undo history: for its lifetime
// the context's undo registration is off (pending changes processed on the
// way in and out). It remembers the manager it switched off, so registration
// comes back on the same manager however the scope is left, exceptions
// included, even if the slideshow changed meanwhile.
class LKSlideController::UndoOff
{
public:
    explicit UndoOff(ManagedObjectContext *context) : m_context(context)
    {
        if (!m_context)
            return;
        m_context->processPendingChanges();
        m_undoManager = m_context->undoManager();
        if (m_undoManager)
            m_undoManager->disableUndoRegistration();
    }
    ~UndoOff()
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
    UndoOff(const UndoOff &) = delete;
    UndoOff &operator=(const UndoOff &) = delete;

private:
    ManagedObjectContext *m_context;
    UndoManager *m_undoManager = nullptr;
};

} // namespace lk
