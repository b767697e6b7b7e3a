#pragma once

// The sound devices behind a facet card's audio controls: a recorder that
// records the facet's audio into a file, and a player for the facet's
// sound. The program's are Qt Multimedia's; tests put in fakes, since a
// machine without an audio input or output cannot run the real ones.
//
//     FacetMediaDevices &devices = FacetMediaDevices::current();
//     auto recorder = devices.makeAudioRecorder();
//     recorder->finished = [](const QString &error) { ... };   // file complete
//     QString why;
//     if (!recorder->record(path, &why)) show(why);
//     ...
//     recorder->stop();        // finished runs once the file is written
//
// Threads: main thread only; the callbacks run on the main thread.

#include <QString>

#include <functional>
#include <memory>

namespace lk {

// Records audio from the default input: MPEG-4 audio (AAC), 44.1 kHz, one
// channel; the encoder's own bit rate and quality.
class AudioRecorder
{
public:
    static constexpr int SampleRate = 44100;
    static constexpr int ChannelCount = 1;

    virtual ~AudioRecorder() = default;

    // Starts recording into the file at path (replacing it). False, with a
    // reason, when no recording can start (no audio input, no encoder).
    virtual bool record(const QString &path, QString *error) = 0;
    // Ends the recording. The file is complete only when `finished` runs;
    // until then isRecording() stays true. Nothing when not recording.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;

    // Runs once per recording when it has ended (stopped or failed). The
    // error is empty when the file was written.
    std::function<void(const QString &error)> finished;
};

// Plays one sound file through the default output.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // Starts playing the file. False, with a reason, when it cannot.
    virtual bool play(const QString &path, QString *error) = 0;
    // Stops without running `finished`.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // Runs when the sound ended by itself (its end, or a playback error).
    std::function<void()> finished;
};

class FacetMediaDevices
{
public:
    virtual ~FacetMediaDevices() = default;
    virtual std::unique_ptr<AudioRecorder> makeAudioRecorder() = 0;
    virtual std::unique_ptr<SoundPlayer> makeSoundPlayer() = 0;

    // Qt Multimedia's devices, unless a Scoped set is alive.
    static FacetMediaDevices &current();

    // Puts other devices in place for its lifetime (tests).
    class Scoped
    {
    public:
        explicit Scoped(FacetMediaDevices &devices);
        ~Scoped();
        Scoped(const Scoped &) = delete;
        Scoped &operator=(const Scoped &) = delete;

    private:
        FacetMediaDevices *m_previous;
    };
};

} // namespace lk
