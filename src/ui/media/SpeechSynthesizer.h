#pragma once

// Reads text aloud with the system's default voice, rate and volume.
//
//     if (speech.isAvailable())
//         speech.startSpeaking(text);   // interrupts what it was saying
//     speech.stopSpeaking();
//
// The program's synthesiser speaks through Qt's text-to-speech engines (the
// flite engine on a standard installation), loading its engine on first use
// so that a screen that never speaks loads none. Without an engine it is not
// available: startSpeaking does nothing and one line is logged. Speech runs
// on the engine's own thread; both calls return at once.
//
// Threads: main thread only.

#include <QString>

namespace lk {

class SpeechSynthesizer
{
public:
    virtual ~SpeechSynthesizer();
    virtual bool isAvailable() const = 0;
    virtual void startSpeaking(const QString &text) = 0;
    virtual void stopSpeaking() = 0;
};

} // namespace lk
