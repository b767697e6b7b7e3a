#include "notesbrowser/view/LKFlickSound.h"

#include <QSoundEffect>
#include <QUrl>

namespace lk {

LKSoundEffectFlickPlayer::LKSoundEffectFlickPlayer() = default;
LKSoundEffectFlickPlayer::~LKSoundEffectFlickPlayer() = default;

void LKSoundEffectFlickPlayer::playFlick()
{
    if (!m_effect) {
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl(QStringLiteral("qrc:/sounds/CardFlick.wav")));
        m_effect->setVolume(0.6f);
    }
    // A flick still playing starts again from its beginning.
    m_effect->stop();
    m_effect->play();
}

} // namespace lk
