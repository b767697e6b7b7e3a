/*
 * Implements the recorder and the player on Qt Multimedia and hands out whichever device factory
 * is installed. Both classes turn Qt's several end and error signals into a single end() that acts
 * only while their own flag is set, so a failure followed by a stop is reported once. The flag is
 * raised before Qt is started, because a failure may be signalled from inside that very call. The
 * factory in use is one shared pointer, null for the standard devices, which a Scoped object swaps
 * and restores.
 */
#include "editor/FacetMediaDevices.h"

#include "foundation/Logging.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>

#include <atomic>

namespace lk {

namespace {

QString tr(const char *text)
{
    // The context is fixed here, as these classes are not QObjects with a tr() of their own;
    // translations are looked up under this name.
    return QCoreApplication::translate("FacetMediaDevices", text);
}

class QtAudioRecorder : public AudioRecorder
{
public:
    QtAudioRecorder()
    {
        m_session.setRecorder(&m_recorder);
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &m_recorder,
                         [this](QMediaRecorder::RecorderState state) {
                             if (state == QMediaRecorder::StoppedState)
                                 end(QString());
                         });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
                         [this](QMediaRecorder::Error, const QString &why) {
                             systemLog(QStringLiteral("Audio recording failed: %1").arg(why));
                             end(why.isEmpty() ? tr("The recording failed.") : why);
                         });
    }

    bool record(const QString &path, QString *error) override
    {
        if (m_recording) {
            if (error)
                *error = tr("A recording is already running.");
            return false;
        }
        // Looked up on each call, so a microphone connected after a refusal is found at the next
        // try.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            if (error)
                *error = tr("There is no audio input to record from. Connect a microphone and try again.");
            return false;
        }
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        if (!format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC)) {
            if (error)
                *error = tr("This system cannot encode AAC audio.");
            return false;
        }
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_input = std::make_unique<QAudioInput>(device);
        m_session.setAudioInput(m_input.get());
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(SampleRate);
        m_recorder.setAudioChannelCount(ChannelCount);
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        // A recorder that fails at once answers here, not through `finished`.
        m_recording = true;
        // While this is set, end() stores the error instead of calling finished. Both flags must
        // be set before m_recorder.record(): with m_recording still false, end() would ignore an
        // immediate failure and the call would report success.
        m_starting = true;
        m_startError.clear();
        m_recorder.record();
        m_starting = false;
        // m_startError stays empty when the recorder merely went to the stopped state without
        // naming an error; the general message then stands in.
        if (!m_recording && error)
            *error = m_startError.isEmpty() ? tr("The recording could not start.") : m_startError;
        return m_recording;
    }

    void stop() override
    {
        // m_recording is left alone here; it falls in end(), when the recorder reports its stopped
        // state.
        if (m_recording)
            m_recorder.stop();
    }

    bool isRecording() const override { return m_recording; }

private:
    void end(const QString &error)
    {
        if (!m_recording)
            return;
        // Cleared before the callback runs, so that isRecording() is already false there and a
        // second signal for the same recording is dropped.
        m_recording = false;
        if (m_starting)
            m_startError = error;
        else if (finished)
            finished(error);
    }

    QMediaCaptureSession m_session;
    QMediaRecorder m_recorder;
    std::unique_ptr<QAudioInput> m_input;
    bool m_recording = false;
    bool m_starting = false;
    QString m_startError;
};

class QtSoundPlayer : public SoundPlayer
{
public:
    QtSoundPlayer()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                                 end();
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error, const QString &why) {
                             systemLog(QStringLiteral("Sound playback failed: %1").arg(why));
                             end();
                         });
    }

    bool play(const QString &path, QString *error) override
    {
        // Without an output the player never reaches the sound's end.
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            if (error)
                *error = tr("There is no audio output to play the sound on.");
            return false;
        }
        // Set before the source is loaded, so that a failure signalled during setSource() or
        // play() passes the check in end() and turns the return value false.
        m_playing = true;
        m_player.setSource(QUrl::fromLocalFile(path));
        m_player.play();
        return m_playing;
    }

    void stop() override
    {
        // Cleared first, so that a signal raised by m_player.stop() finds end() closed and
        // finished does not run.
        m_playing = false;
        m_player.stop();
    }

    bool isPlaying() const override { return m_playing; }

private:
    void end()
    {
        if (!m_playing)
            return;
        m_playing = false;
        if (finished)
            finished();
    }

    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_playing = false;
};

class QtFacetMediaDevices : public FacetMediaDevices
{
public:
    std::unique_ptr<AudioRecorder> makeAudioRecorder() override
    {
        return std::make_unique<QtAudioRecorder>();
    }
    std::unique_ptr<SoundPlayer> makeSoundPlayer() override { return std::make_unique<QtSoundPlayer>(); }
};

std::atomic<FacetMediaDevices *> installedDevices{nullptr};

} // namespace

FacetMediaDevices &FacetMediaDevices::current()
{
    if (FacetMediaDevices *devices = installedDevices.load())
        return *devices;
    // Created on the first call that finds nothing installed, and kept until the program ends.
    static QtFacetMediaDevices standard;
    return standard;
}

FacetMediaDevices::Scoped::Scoped(FacetMediaDevices &devices)
    : m_previous(installedDevices.exchange(&devices))
{
}

FacetMediaDevices::Scoped::~Scoped()
{
    installedDevices.store(m_previous);
}

} // namespace lk
