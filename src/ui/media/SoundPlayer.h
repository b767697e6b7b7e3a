#pragma once

// Plays one sound file at a time through the default output: a facet's
// recording on its card or on the slideshow screen.
//
//     auto player = MediaDevices::of(environment).makeSoundPlayer();
//     player->finished = [] { ... };         // the sound ended by itself
//     QString why;
//     if (!player->play(path, &why)) show(why);
//     player->stop();                        // without `finished`
//
// The program's player plays through Qt Multimedia; tests put in the fake of
// tests/support (FakeMediaDevices.h), since a machine without an audio output
// cannot run the real one.
//
// Threads: main thread only; `finished` runs on the main thread.

#include <QString>

#include <functional>

namespace lk {

class SoundPlayer
{
public:
    virtual ~SoundPlayer();

    // Stops the sound playing, then starts the file's. False, with a reason,
    // when the file cannot be handed to the device (no output, no such
    // file); a broken file may still fail later, which ends it as its end
    // would.
    virtual bool play(const QString &path, QString *error = nullptr) = 0;
    // Stops without running `finished`. Nothing when nothing plays.
    virtual void stop() = 0;
    // The file now playing, empty when none.
    virtual QString playingPath() const = 0;
    bool isPlaying() const { return !playingPath().isEmpty(); }

    // Runs when the sound ended by itself (its end, or a playback error).
    std::function<void()> finished;
};

} // namespace lk
