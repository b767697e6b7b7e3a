#pragma once

// The short paper flick a card makes when a stack is leafed through or a
// card is flapped. The grid plays it through a player, so that tests can
// count the flicks where no audio device exists.
//
// Threads: main thread only.

#include <memory>

class QSoundEffect;

namespace lk {

class LKFlickSoundPlayer
{
public:
    virtual ~LKFlickSoundPlayer() = default;
    virtual void playFlick() = 0;
};

// The program's player: the bundled "CardFlick.wav" through Qt Multimedia,
// loaded on the first flick. Without an audio device the flick is silent.
class LKSoundEffectFlickPlayer : public LKFlickSoundPlayer
{
public:
    LKSoundEffectFlickPlayer();
    ~LKSoundEffectFlickPlayer() override;
    void playFlick() override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace lk
