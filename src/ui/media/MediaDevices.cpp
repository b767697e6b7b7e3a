/*
 * Plays sounds, records audio and speaks text with Qt, behind the abstract classes that callers
 * hold. MediaDevices::of answers the Qt devices, or the ones a Scoped has installed in the
 * environment, and that object makes the players, recorders and synthesizers. The sound player and
 * the recorder both wait on Qt signals: starting sets a marker (m_path or m_recording), the
 * signals lead to end(), and end() clears the marker before it reports, so that several signals
 * for one run give one report. The speech engine and the media player are created on first use.
 */
#include "ui/media/MediaDevices.h"

#include "foundation/Logging.h"
#include "ui/media/AudioRecorder.h"
#include "ui/media/ShortSounds.h"
#include "ui/media/SoundPlayer.h"
#include "ui/media/SpeechSynthesizer.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QSoundEffect>
#include <QTextToSpeech>
#include <QUrl>

namespace lk {

SoundPlayer::~SoundPlayer() = default;
ShortSounds::~ShortSounds() = default;
AudioRecorder::~AudioRecorder() = default;
SpeechSynthesizer::~SpeechSynthesizer() = default;
MediaDevices::~MediaDevices() = default;

namespace {

Q_LOGGING_CATEGORY(lcMedia, "larkspan.media")

QString tr(const char *text)
{
    // The context is named by hand because these classes have no tr() of their own; translations
    // are looked up under "MediaDevices".
    return QCoreApplication::translate("MediaDevices", text);
}

bool systemHasAudioOutput()
{
    // Asked afresh on every call, so a device plugged in later is noticed.
    return !QMediaDevices::audioOutputs().isEmpty();
}

class QtSoundPlayer : public SoundPlayer
{
public:
    ~QtSoundPlayer() override
    {
        if (m_player)
            m_player->stop();
    }

    bool play(const QString &path, QString *error) override
    {
        // Runs before the checks, so a call that fails still silences the previous sound, and that
        // sound's `finished` does not run.
        stop();
        if (path.isEmpty())
            return fail(error, tr("There is no sound to play."));
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable()) {
            qCWarning(lcMedia) << "No sound file to play at" << path;
            return fail(error, tr("The sound file cannot be read."));
        }
        // Without an output the player never reaches the sound's end.
        if (!systemHasAudioOutput()) {
            // Said once: every slide would say it again.
            if (!m_reportedNoOutput)
                qCWarning(lcMedia) << "No audio output device; sounds are not played";
            m_reportedNoOutput = true;
            return fail(error, tr("There is no audio output to play the sound on."));
        }
        if (!m_player)
            makePlayer();
        // Set before the player is touched: a signal raised inside setSource() or play() reaches
        // end(), which ignores it while m_path is empty.
        m_path = path;
        // A local file URL keeps spaces, "#" and "%" in the name as they are.
        m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
        m_player->play();
        // end() has emptied m_path if the player already gave up during the calls above; the sound
        // then counts as not started.
        return !m_path.isEmpty();
    }

    void stop() override
    {
        // Cleared first, so that signals raised by stopping find no path and end() returns: a
        // sound that is stopped does not run `finished`.
        m_path.clear();
        if (m_player) {
            m_player->stop();
            // The empty source makes the player let go of the file.
            m_player->setSource(QUrl());
        }
    }

    QString playingPath() const override { return m_path; }

private:
    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }

    void makePlayer()
    {
        m_output = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
                         [this](QMediaPlayer::MediaStatus status) {
                             // Media that cannot be played counts as ended, so a caller waiting
                             // for `finished` is not left hanging.
                             if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                                 end();
                         });
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
                         [this](QMediaPlayer::Error, const QString &why) {
                             qCWarning(lcMedia) << "Cannot play" << m_path << ":" << why;
                             end();
                         });
    }

    // A bad file can bring both an InvalidMedia status and an error; the first clears m_path and
    // the second returns early. Clearing comes before the callback because `finished` may call
    // play(), whose new path must not be wiped afterwards.
    void end()
    {
        if (m_path.isEmpty())
            return;
        m_path.clear();
        if (finished)
            finished();
    }

    // Declared before m_player so that it is destroyed after it: the player only borrows the
    // output.
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    // The path as given to play(); empty means that nothing is playing.
    QString m_path;
    bool m_reportedNoOutput = false;
};

// Keeps one effect per name for as long as the object lives, so a repeated sound is not loaded
// again. The hash owns the effects through bare pointers, which the destructor deletes.
class QtShortSounds : public ShortSounds
{
public:
    ~QtShortSounds() override { qDeleteAll(m_effects); }

    void play(const QString &name) override
    {
        QSoundEffect *effect = m_effects.value(name);
        if (!effect) {
            effect = new QSoundEffect;
            // The name is a resource's base name: "click" would give qrc:/sounds/click.wav.
            effect->setSource(QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(name)));
            m_effects.insert(name, effect);
        }
        // A sound still playing starts again from its beginning.
        effect->stop();
        effect->play();
    }

private:
    QHash<QString, QSoundEffect *> m_effects;
};

// Wraps one QMediaRecorder that is used again for each recording. m_recording marks a recording
// whose end has not been reported; m_starting marks the time inside record(), when a failure goes
// to the return value and not to `finished`.
class QtAudioRecorder : public AudioRecorder
{
public:
    QtAudioRecorder()
    {
        m_session.setRecorder(&m_recorder);
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &m_recorder,
                         [this](QMediaRecorder::RecorderState state) {
                             // The stopped state arrives once the recorder is done, so an empty
                             // error is passed on. After a failure has been reported, end()
                             // ignores it.
                             if (state == QMediaRecorder::StoppedState)
                                 end(QString());
                         });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
                         [this](QMediaRecorder::Error, const QString &why) {
                             systemLog(QStringLiteral("Audio recording failed: %1").arg(why));
                             // An empty error would read as success in `finished`, so a failure
                             // without a message gets a general one.
                             end(why.isEmpty() ? tr("The recording failed.") : why);
                         });
    }

    bool record(const QString &path, QString *error) override
    {
        // There is one recorder and one input, and going on would replace the input of the running
        // recording.
        if (m_recording) {
            if (error)
                *error = tr("A recording is already running.");
            return false;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            if (error)
                *error = tr("There is no audio input to record from. Connect a microphone and try again.");
            return false;
        }
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        // The codecs are asked for the MPEG-4 container and for encoding; being able to play AAC
        // is not enough.
        if (!format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC)) {
            if (error)
                *error = tr("This system cannot encode AAC audio.");
            return false;
        }
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        // Made anew for each recording, so that the default input of the moment is used.
        m_input = std::make_unique<QAudioInput>(device);
        m_session.setAudioInput(m_input.get());
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(SampleRate);
        m_recorder.setAudioChannelCount(ChannelCount);
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        // A recorder that fails at once answers here, not through `finished`.
        m_recording = true;
        m_starting = true;
        m_startError.clear();
        m_recorder.record();
        m_starting = false;
        // m_recording is false here only if end() ran inside record(). For an error "busy", end()
        // stores it in m_startError, and the caller gets false with "busy"; a stop without an
        // error leaves the general text.
        if (!m_recording && error)
            *error = m_startError.isEmpty() ? tr("The recording could not start.") : m_startError;
        return m_recording;
    }

    void stop() override
    {
        // m_recording stays set, because end() needs it to accept the stopped signal and run
        // `finished`.
        if (m_recording)
            m_recorder.stop();
    }

    bool isRecording() const override { return m_recording; }

private:
    // Cleared before the callback, so isRecording() is already false inside `finished`.
    void end(const QString &error)
    {
        if (!m_recording)
            return;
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

class QtSpeechSynthesizer : public SpeechSynthesizer
{
public:
    ~QtSpeechSynthesizer() override
    {
        if (m_engine)
            m_engine->stop();
    }

    bool isAvailable() const override
    {
        // Asked by every validation of the menus: the list of engines
        // answers before any engine is loaded.
        if (!m_checked) {
            // The list is read once per run and shared by all synthesizers. Once engine() has
            // tried to load one, the answer comes from the result, so it can change from true to
            // false.
            static const bool listed = !QTextToSpeech::availableEngines().isEmpty();
            return listed;
        }
        return m_engine != nullptr;
    }

    void startSpeaking(const QString &text) override
    {
        QTextToSpeech *speech = engine();
        if (!speech || text.trimmed().isEmpty())
            return;
        speech->say(text);
    }

    void stopSpeaking() override
    {
        // Uses m_engine directly, since engine() would load an engine merely to stop it.
        if (m_engine)
            m_engine->stop();
    }

private:
    // Tries once per object, on the first request to speak. m_checked is set whatever the outcome,
    // so a failure is neither retried nor logged again, and later calls return null.
    QTextToSpeech *engine()
    {
        if (!m_checked) {
            m_checked = true;
            if (!QTextToSpeech::availableEngines().isEmpty()) {
                m_engine = std::make_unique<QTextToSpeech>();
                // A listed engine can still fail to open. Dropping it makes a null m_engine the
                // one sign of failure that the other methods test.
                if (m_engine->state() == QTextToSpeech::Error)
                    m_engine.reset();
            }
            if (!m_engine)
                qCWarning(lcMedia) << "No text-to-speech engine; facets are not read aloud";
        }
        return m_engine.get();
    }

    std::unique_ptr<QTextToSpeech> m_engine;
    bool m_checked = false;
};

class QtMediaDevices : public MediaDevices
{
public:
    std::unique_ptr<SoundPlayer> makeSoundPlayer() override { return std::make_unique<QtSoundPlayer>(); }
    std::unique_ptr<ShortSounds> makeShortSounds() override { return std::make_unique<QtShortSounds>(); }
    std::unique_ptr<AudioRecorder> makeAudioRecorder() override
    {
        return std::make_unique<QtAudioRecorder>();
    }
    std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer() override
    {
        return std::make_unique<QtSpeechSynthesizer>();
    }
    bool hasAudioOutput() const override { return systemHasAudioOutput(); }
};

// The environment's slot: Qt's devices, or the installed ones.
class MediaDevicesSlot : public Environment::Part
{
public:
    explicit MediaDevicesSlot(Environment &) {}
    MediaDevices &devices() { return installed ? *installed : standard; }

    QtMediaDevices standard;
    // Not owned: the installed devices must outlive their installation. Null means the standard
    // ones.
    MediaDevices *installed = nullptr;
};

} // namespace

// The slot is read on every call, so a change of devices affects what is made afterwards; players
// and recorders already made stay as they are.
MediaDevices &MediaDevices::of(Environment &environment)
{
    return environment.part<MediaDevicesSlot>().devices();
}

// The previous pointer is saved before the body overwrites it, so scopes can nest if they end in
// reverse order: with A and then B installed, ending B brings back A, and ending A brings back the
// standard devices.
MediaDevices::Scoped::Scoped(Environment &environment, MediaDevices &devices)
    : m_environment(environment), m_previous(environment.part<MediaDevicesSlot>().installed)
{
    environment.part<MediaDevicesSlot>().installed = &devices;
}

MediaDevices::Scoped::~Scoped()
{
    m_environment.part<MediaDevicesSlot>().installed = m_previous;
}

// Must run before anything uses Qt Multimedia, which reads the variable when it loads its backend.
// A value already set by the user is kept; an empty one counts as unset.
void selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace lk
