/*
 * Gives each sound name one QSoundEffect, created at its first play and kept in a hash for every
 * later play; the hash holds plain pointers, so the destructor must delete the effects itself.
 */
#include "cardstore/ui/LKStoreSound.h"

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

namespace lk::cardstore {

namespace {

class QtStoreSound : public LKStoreSound
{
public:
    ~QtStoreSound() override { qDeleteAll(m_effects); }
    void play(const QString &name) override
    {
        QSoundEffect *effect = m_effects.value(name);
        if (!effect) {
            effect = new QSoundEffect;
            effect->setSource(QUrl(QStringLiteral("qrc:/cardstore/%1.wav").arg(name)));
            m_effects.insert(name, effect);
        }
        effect->play();
    }

private:
    QHash<QString, QSoundEffect *> m_effects;
};

} // namespace

std::unique_ptr<LKStoreSound> makeStoreSound()
{
    return std::make_unique<QtStoreSound>();
}

} // namespace lk::cardstore
