#pragma once

// Plays one recording at a time: a facet's audio on the slideshow screen.
// The interface lets the screen run where no sound device exists (tests,
// a headless machine) and lets tests see what would have played.
//
//     player.play(facet->audioPath());   // stops whatever played before
//     player.stop();
//
// MediaSoundPlayer plays through Qt Multimedia. It makes its audio output
// only when the system lists one; without an output, or with a file that is
// missing or holds no audio, nothing plays and one line is logged. Playback
// runs on Qt's own threads; play and stop return at once.
//
// Threads: main thread only.

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QAudioOutput;
class QMediaPlayer;
QT_END_NAMESPACE

namespace lk {

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Stops the sound playing, then starts the file's. Answers whether the
    // file could be handed to the device (a broken file may still fail
    // later, silently but for its log line).
    virtual bool play(const QString &path) = 0;
    virtual void stop() = 0;
    // The file now playing, empty when none.
    virtual QString playingPath() const = 0;
};

class MediaSoundPlayer : public SoundPlayer
{
public:
    MediaSoundPlayer();
    ~MediaSoundPlayer() override;

    bool play(const QString &path) override;
    void stop() override;
    QString playingPath() const override { return m_path; }

    // Whether the system lists an audio output to play on.
    static bool hasAudioOutput();

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QString m_path;
    bool m_reportedNoOutput = false;
};

} // namespace lk
