/*
 * Provides the registry for global hot keys, made for the platform on first use if none is
 * present, and the actions that the hot keys run on the delegate.
 */
#include "app/LKAppHotKeys.h"

#include "app/LKAppDelegate.h"

#include <QPointer>

namespace lk {

GlobalHotKeyRegistry &LKAppHotKeys::registry()
{
    if (!m_registry)
        m_registry = GlobalHotKeyRegistry::forPlatform();
    return *m_registry;
}

std::function<void()> LKAppHotKeys::quickNoteAction(LKAppDelegate &delegate)
{
    // Guarded, so an action kept longer than the delegate does nothing.
    QPointer<LKAppDelegate> self(&delegate);
    return [self] {
        if (self)
            self->addQuickNote(self);
    };
}

std::function<void()> LKAppHotKeys::quickScreenGrabAction(LKAppDelegate &delegate)
{
    QPointer<LKAppDelegate> self(&delegate);
    return [self] {
        if (self)
            self->addQuickScreenGrab(self);
    };
}

} // namespace lk
