#pragma once

// Records audio from the default input into a file: a facet's recording.
//
//     auto recorder = MediaDevices::of(environment).makeAudioRecorder();
//     recorder->finished = [](const QString &error) { ... };   // file complete
//     QString why;
//     if (!recorder->record(path, &why)) show(why);
//     ...
//     recorder->stop();        // finished runs once the file is written
//
// Threads: main thread only; `finished` runs on the main thread.

#include <QString>

#include <functional>

namespace lk {

// MPEG-4 audio (AAC), 44.1 kHz, one channel; the encoder's own bit rate and
// quality.
class AudioRecorder
{
public:
    static constexpr int SampleRate = 44100;
    static constexpr int ChannelCount = 1;

    virtual ~AudioRecorder();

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

} // namespace lk
