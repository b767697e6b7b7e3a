#pragma once

// Where the windows get their sound and speech: one factory per environment,
// reached as the animation clock is.
//
//     auto player = MediaDevices::of(environment).makeSoundPlayer();
//
// Without anything installed it is Qt Multimedia's and Qt TextToSpeech's
// devices. Tests install fakes for the life of a Scoped (tests/support's
// FakeMediaDevices does), so that two environments in one test process can
// hold different devices and nothing is process-wide.
//
// Threads: main thread only. An installed factory outlives its Scoped.

#include "foundation/Environment.h"

#include <memory>

namespace lk {

class AudioRecorder;
class ShortSounds;
class SoundPlayer;
class SpeechSynthesizer;

class MediaDevices
{
public:
    virtual ~MediaDevices();

    virtual std::unique_ptr<SoundPlayer> makeSoundPlayer() = 0;
    virtual std::unique_ptr<ShortSounds> makeShortSounds() = 0;
    virtual std::unique_ptr<AudioRecorder> makeAudioRecorder() = 0;
    virtual std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer() = 0;
    // Whether there is an output to play on (the preview panel says so
    // rather than offering a play button that plays nothing).
    virtual bool hasAudioOutput() const = 0;

    // The environment's devices: the installed ones, else Qt's.
    static MediaDevices &of(Environment &environment);

    // Puts other devices in place in one environment for its lifetime.
    class Scoped
    {
    public:
        Scoped(Environment &environment, MediaDevices &devices);
        ~Scoped();
        Scoped(const Scoped &) = delete;
        Scoped &operator=(const Scoped &) = delete;

    private:
        Environment &m_environment;
        MediaDevices *m_previous;
    };
};

// Qt Multimedia's backend for this process: FFmpeg, which plays the facets'
// videos and sounds (GStreamer here has only its core), unless
// QT_MEDIA_BACKEND already names one. Called by main and by the test mains
// before the application is made.
void selectMediaBackend();

} // namespace lk
