#pragma once

// The short sounds of the windows, played by name: "CardFlick" (a card
// leafed through or flapped in the notes grid), "GarageDoor" (the card
// store's door). Each is the bundled resource ":/sounds/<name>.wav".
//
//     m_sounds->play(QStringLiteral("CardFlick"));   // starts it again if playing
//
// The program's sounds play through Qt Multimedia, each loaded on its first
// play; without an audio device nothing is heard. Tests count the plays with
// the fake of tests/support.
//
// Threads: main thread only.

#include <QString>

namespace lk {

class ShortSounds
{
public:
    virtual ~ShortSounds();
    virtual void play(const QString &name) = 0;
};

} // namespace lk
