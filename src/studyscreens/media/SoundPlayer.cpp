/*
 * Plays one sound file at a time and remembers its path while it plays. play stops the current
 * sound, checks the file, makes the output and the player if they are not there yet, and then
 * starts. m_path is cleared by stop, by an error and when the player reports that it stopped,
 * which is how playingPath becomes empty at the end of a sound.
 */
#include "studyscreens/media/SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace lk {

namespace {

Q_LOGGING_CATEGORY(lcSound, "larkspan.studyscreens.sound")

} // namespace

MediaSoundPlayer::MediaSoundPlayer() = default;

// m_path is declared after m_player and so destroyed before it. Stopping here lets the stop
// handler clear m_path while it still exists.
MediaSoundPlayer::~MediaSoundPlayer()
{
    if (m_player)
        m_player->stop();
}

bool MediaSoundPlayer::hasAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

bool MediaSoundPlayer::play(const QString &path)
{
    // Comes before the checks, so a path that is refused still silences the previous sound.
    stop();
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        qCWarning(lcSound) << "No sound file to play at" << path;
        return false;
    }
    // The output and the player are made together, so this test covers both. Without a device
    // neither is made, and the next call looks again.
    if (!m_output) {
        if (!hasAudioOutput()) {
            // Said once: every slide would say it again.
            if (!m_reportedNoOutput)
                qCWarning(lcSound) << "No audio output device; sounds are not played";
            m_reportedNoOutput = true;
            return false;
        }
        m_output = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
                         [this](QMediaPlayer::Error, const QString &message) {
                             qCWarning(lcSound) << "Cannot play" << m_path << ":" << message;
                             m_path.clear();
                         });
        QObject::connect(m_player.get(), &QMediaPlayer::playbackStateChanged, m_player.get(),
                         [this](QMediaPlayer::PlaybackState state) {
                             if (state == QMediaPlayer::StoppedState)
                                 m_path.clear();
                         });
    }
    // Set after stop() has cleared it and before loading, so that an error while loading clears it
    // again.
    m_path = path;
    // A local file URL keeps spaces, "#" and "%" in the name as they are.
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    m_player->play();
    return true;
}

void MediaSoundPlayer::stop()
{
    m_path.clear();
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
}

} // namespace lk
