#pragma once

// The program's two global hot keys, quick note and quick screen grab: the
// registry they are registered with (the platform's, made on first use,
// unless a test sets another) and the commands they run. The preferences
// window registers and unregisters the combinations the person chose; this
// class only says with what and for what.
//
// Threads: main thread only.

#include "app/LKGlobalHotKeys.h"

#include <functional>
#include <memory>

namespace lk {

class LKAppDelegate;

class LKAppHotKeys
{
public:
    GlobalHotKeyRegistry &registry();
    // Hot keys registered with the old registry are the caller's to drop
    // first.
    void setRegistry(std::unique_ptr<GlobalHotKeyRegistry> registry) { m_registry = std::move(registry); }

    // The commands, for as long as the delegate lives.
    static std::function<void()> quickNoteAction(LKAppDelegate &delegate);
    static std::function<void()> quickScreenGrabAction(LKAppDelegate &delegate);

private:
    std::unique_ptr<GlobalHotKeyRegistry> m_registry;
};

} // namespace lk
