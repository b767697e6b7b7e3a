/*
 * Speaks text through Qt's text-to-speech and loads an engine only when startSpeaking first asks
 * for one. engine() tries once and m_checked records that it did. Until then isAvailable answers
 * from the list of engines, afterwards from the engine really made, so its answer can change from
 * true to false.
 */
#include "studyscreens/media/SpeechSynthesizer.h"

#include <QLoggingCategory>
#include <QTextToSpeech>

namespace lk {

namespace {

Q_LOGGING_CATEGORY(lcSpeech, "larkspan.studyscreens.speech")

} // namespace

TextToSpeechSynthesizer::TextToSpeechSynthesizer() = default;

TextToSpeechSynthesizer::~TextToSpeechSynthesizer()
{
    if (m_engine)
        m_engine->stop();
}

QStringList TextToSpeechSynthesizer::availableEngines()
{
    return QTextToSpeech::availableEngines();
}

QTextToSpeech *TextToSpeechSynthesizer::engine() const
{
    if (!m_checked) {
        m_checked = true;
        if (!availableEngines().isEmpty()) {
            m_engine = std::make_unique<QTextToSpeech>();
            // An engine that starts in the error state is dropped and counts as none; no later
            // call tries again.
            if (m_engine->state() == QTextToSpeech::Error)
                m_engine.reset();
        }
        if (!m_engine && !m_reported) {
            m_reported = true;
            qCWarning(lcSpeech) << "No text-to-speech engine; facets are not read aloud";
        }
    }
    return m_engine.get();
}

bool TextToSpeechSynthesizer::isAvailable() const
{
    // Asked by every validation of the menus: the list of engines answers
    // before any engine is loaded.
    if (!m_checked) {
        // Being static, the answer is worked out once and shared by all instances.
        static const bool listed = !availableEngines().isEmpty();
        return listed;
    }
    return m_engine != nullptr;
}

void TextToSpeechSynthesizer::startSpeaking(const QString &text)
{
    QTextToSpeech *speech = engine();
    if (!speech || text.trimmed().isEmpty())
        return;
    speech->say(text);
}

void TextToSpeechSynthesizer::stopSpeaking()
{
    // Tests m_engine directly, so that stopping never loads an engine.
    if (m_engine)
        m_engine->stop();
}

} // namespace lk
