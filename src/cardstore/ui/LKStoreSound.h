#pragma once

#include <QString>

#include <memory>

namespace lk::cardstore {

// Plays the storefront's short sounds by name ("GarageDoor"). Behind an
// interface so that tests count plays; with no audio device nothing plays.
class LKStoreSound
{
public:
    virtual ~LKStoreSound() = default;
    virtual void play(const QString &name) = 0;
};

// Plays resources/cardstore/<name>.wav through QSoundEffect, loaded on first use.
std::unique_ptr<LKStoreSound> makeStoreSound();

} // namespace lk::cardstore
