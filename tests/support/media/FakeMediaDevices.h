#pragma once

// The media devices of the window layers' tests: players, short sounds, a
// recorder and speech that record what they were asked, since this machine
// has neither audio input nor output. Installed in one environment for the
// fake's life:
//
//     test::FakeMediaDevices media;
//     media.installIn(*environment);
//     ... screen plays ...
//     EXPECT_EQ(media.played, QStringList{audio});
//     media.lastPlayer()->reachEnd();                 // the sound ends by itself
//     media.recorders.last()->complete();             // after the test wrote the file
//
// Header only: the window layers link ui, the layers below never include it.

#include "ui/media/AudioRecorder.h"
#include "ui/media/MediaDevices.h"
#include "ui/media/ShortSounds.h"
#include "ui/media/SoundPlayer.h"
#include "ui/media/SpeechSynthesizer.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace lk::test {

class FakeMediaDevices : public MediaDevices
{
public:
    class Player : public SoundPlayer
    {
    public:
        explicit Player(FakeMediaDevices &devices) : m_devices(devices) { m_devices.players.append(this); }
        ~Player() override { m_devices.players.removeAll(this); }
        bool play(const QString &path, QString *error) override
        {
            stop();
            if (!m_devices.hasOutput) {
                if (error)
                    *error = QStringLiteral("There is no audio output to play the sound on.");
                return false;
            }
            m_devices.played.append(path);
            m_path = path;
            return true;
        }
        void stop() override
        {
            ++m_devices.soundStops;
            m_path.clear();
        }
        QString playingPath() const override { return m_path; }
        // The device's side: the sound has played to its end.
        void reachEnd()
        {
            m_path.clear();
            if (finished)
                finished();
        }

    private:
        FakeMediaDevices &m_devices;
        QString m_path;
    };

    class Recorder : public AudioRecorder
    {
    public:
        explicit Recorder(FakeMediaDevices &devices) : m_devices(devices) {}
        bool record(const QString &target, QString *error) override
        {
            if (!m_devices.hasInput) {
                if (error)
                    *error = QStringLiteral("There is no audio input to record from.");
                return false;
            }
            path = target;
            m_recording = true;
            return true;
        }
        void stop() override { stopAsked = m_recording; }
        bool isRecording() const override { return m_recording; }
        // The device's side: the recording has ended (the test wrote the
        // file at `path` first when it should be there).
        void complete(const QString &error = {})
        {
            m_recording = false;
            stopAsked = false;
            if (finished)
                finished(error);
        }

        QString path;
        bool stopAsked = false;

    private:
        FakeMediaDevices &m_devices;
        bool m_recording = false;
    };

    class Sounds : public ShortSounds
    {
    public:
        explicit Sounds(FakeMediaDevices &devices) : m_devices(devices) {}
        void play(const QString &name) override { m_devices.shortSounds.append(name); }

    private:
        FakeMediaDevices &m_devices;
    };

    class Speech : public SpeechSynthesizer
    {
    public:
        explicit Speech(FakeMediaDevices &devices) : m_devices(devices) {}
        bool isAvailable() const override { return m_devices.speechAvailable; }
        void startSpeaking(const QString &text) override { m_devices.spoken.append(text); }
        void stopSpeaking() override { ++m_devices.speechStops; }

    private:
        FakeMediaDevices &m_devices;
    };

    FakeMediaDevices() = default;
    FakeMediaDevices(const FakeMediaDevices &) = delete;
    FakeMediaDevices &operator=(const FakeMediaDevices &) = delete;

    // Puts these devices in place in the environment until the fake goes,
    // is installed elsewhere or uninstalled: before the environment goes.
    void installIn(Environment &environment)
    {
        m_scope.reset();
        m_scope.emplace(environment, *this);
    }
    void uninstall() { m_scope.reset(); }

    std::unique_ptr<SoundPlayer> makeSoundPlayer() override { return std::make_unique<Player>(*this); }
    std::unique_ptr<ShortSounds> makeShortSounds() override { return std::make_unique<Sounds>(*this); }
    std::unique_ptr<AudioRecorder> makeAudioRecorder() override
    {
        auto recorder = std::make_unique<Recorder>(*this);
        recorders.append(recorder.get());
        return recorder;
    }
    std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer() override
    {
        return std::make_unique<Speech>(*this);
    }
    bool hasAudioOutput() const override { return hasOutput; }

    // The newest player still alive, or null.
    Player *lastPlayer() const { return players.isEmpty() ? nullptr : players.last(); }
    // What the newest live player is playing, empty when none.
    QString playingPath() const { return lastPlayer() ? lastPlayer()->playingPath() : QString(); }

    bool hasInput = true;
    bool hasOutput = true;
    bool speechAvailable = true;
    QStringList played;      // every file handed to a player, in order
    int soundStops = 0;      // stop() calls on the players
    QStringList shortSounds; // names, in order
    QStringList spoken;
    int speechStops = 0;
    QList<Player *> players;     // alive ones, oldest first
    QList<Recorder *> recorders; // every one made (tests keep them alive as the items do)

private:
    std::optional<MediaDevices::Scoped> m_scope;
};

} // namespace lk::test
