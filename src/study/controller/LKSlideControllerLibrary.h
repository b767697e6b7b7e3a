#pragma once

namespace lk {

// The part of the library store that a study session needs: saving the
// main context (and asking for a synchronisation) after a rebuild and at
// the end of a session. The library implements it; tests fake it.
class LKSlideControllerLibrary
{
public:
    virtual ~LKSlideControllerLibrary() = default;

    // Saves the main context when it has changes, then synchronises when
    // `synchronize` is true and a synchronisation can be started. The save
    // has happened when the call returns.
    virtual void saveAndSync(bool synchronize) = 0;
};

} // namespace lk
