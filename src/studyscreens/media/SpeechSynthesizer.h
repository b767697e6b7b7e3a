#pragma once

// Reads text aloud with the system's default voice, rate and volume.
//
//     if (speech.isAvailable())
//         speech.startSpeaking(text);   // interrupts what it was saying
//     speech.stopSpeaking();
//
// TextToSpeechSynthesizer speaks through Qt's text-to-speech engines (the
// flite engine on a standard installation). Without an engine it is not
// available: startSpeaking does nothing and one line is logged. Speech runs
// on the engine's own thread; both calls return at once.
//
// Threads: main thread only.

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QTextToSpeech;
QT_END_NAMESPACE

namespace lk {

class SpeechSynthesizer
{
public:
    virtual ~SpeechSynthesizer() = default;
    virtual bool isAvailable() const = 0;
    virtual void startSpeaking(const QString &text) = 0;
    virtual void stopSpeaking() = 0;
};

class TextToSpeechSynthesizer : public SpeechSynthesizer
{
public:
    // The engine is made on first use, so that a screen that never speaks
    // loads no engine.
    TextToSpeechSynthesizer();
    ~TextToSpeechSynthesizer() override;

    bool isAvailable() const override;
    void startSpeaking(const QString &text) override;
    void stopSpeaking() override;

    // The engines Qt finds on this system ("flite" ...).
    static QStringList availableEngines();

private:
    QTextToSpeech *engine() const;

    mutable std::unique_ptr<QTextToSpeech> m_engine;
    mutable bool m_checked = false;
    mutable bool m_reported = false;
};

} // namespace lk
