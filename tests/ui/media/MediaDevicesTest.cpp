// The program's own media devices, as far as this machine can run them:
// speech needs the flite engine installed; a missing file or a missing
// device plays nothing and says why; a recorder without an input refuses
// clearly; the short sounds the windows name are bundled; installed fakes
// stay in their own environment.

#include "ui/media/MediaDevices.h"
#include "support/media/FakeMediaDevices.h"
#include "support/media/SilentWav.h"
#include "ui/media/AudioRecorder.h"
#include "ui/media/ImageCache.h"
#include "ui/media/ShortSounds.h"
#include "ui/media/SoundPlayer.h"
#include "ui/media/SpeechSynthesizer.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTextToSpeech>

#include <gtest/gtest.h>

namespace lk {
namespace {

using test::silentWav;

QString writeWav(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(silentWav());
    return path;
}

bool hasOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

TEST(MediaDevices, TheFliteSpeechEngineIsInstalled)
{
    EXPECT_TRUE(QTextToSpeech::availableEngines().contains(QStringLiteral("flite")))
        << "install qt6-speech-flite-plugin (scripts/install-deps)";
    const auto environment = Environment::makeVirtual();
    EXPECT_TRUE(MediaDevices::of(*environment).makeSpeechSynthesizer()->isAvailable());
}

TEST(MediaDevices, AFileThatIsNotThereOrNoDevicePlaysNothingAndSaysWhy)
{
    const auto environment = Environment::makeVirtual();
    QTemporaryDir dir;
    auto player = MediaDevices::of(*environment).makeSoundPlayer();
    QString why;
    EXPECT_FALSE(player->play(dir.filePath(QStringLiteral("gone.wav")), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play(QString()));
    if (!hasOutput()) {
        why.clear();
        EXPECT_FALSE(player->play(writeWav(dir, QStringLiteral("words.wav")), &why))
            << "no device: nothing plays";
        EXPECT_TRUE(why.contains(QStringLiteral("no audio output"))) << why.toStdString();
        EXPECT_TRUE(player->playingPath().isEmpty());
    }
}

TEST(MediaDevices, ARealRecordingPlaysWhereADeviceExists)
{
    if (!hasOutput())
        GTEST_SKIP() << "no audio output here: the real recording is played only where one exists";
    const auto environment = Environment::makeVirtual();
    QTemporaryDir dir;
    auto player = MediaDevices::of(*environment).makeSoundPlayer();
    const QString path = writeWav(dir, QStringLiteral("a #1 100%.wav"));
    EXPECT_TRUE(player->play(path));
    EXPECT_EQ(player->playingPath(), path);
    player->stop();
    EXPECT_TRUE(player->playingPath().isEmpty());
}

TEST(MediaDevices, TheRealRecorderRefusesClearlyWhenThereIsNoInput)
{
    if (!QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "this machine has an audio input; the refusal cannot be shown here";
    const auto environment = Environment::makeVirtual();
    QTemporaryDir folder;
    auto recorder = MediaDevices::of(*environment).makeAudioRecorder();
    QString why;
    EXPECT_FALSE(recorder->record(QDir(folder.path()).filePath(QStringLiteral("r.m4a")), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("no audio input")));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// The names the windows play are bundled where the program's short sounds
// look for them; playing one without a device is silent, not a crash.
TEST(MediaDevices, TheNamedShortSoundsAreBundled)
{
    for (const char *name : {"CardFlick", "GarageDoor"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/sounds/%1.wav").arg(QLatin1String(name)))) << name;
    const auto environment = Environment::makeVirtual();
    auto sounds = MediaDevices::of(*environment).makeShortSounds();
    sounds->play(QStringLiteral("CardFlick"));
    sounds->play(QStringLiteral("CardFlick"));
}

// Devices installed in one environment are that environment's alone, and
// go with their scope.
TEST(MediaDevices, InstalledDevicesBelongToTheirEnvironment)
{
    const auto first = Environment::makeVirtual();
    const auto second = Environment::makeVirtual();
    MediaDevices &standard = MediaDevices::of(*first);
    {
        lk::test::FakeMediaDevices fake;
        fake.installIn(*first);
        EXPECT_EQ(&MediaDevices::of(*first), &fake);
        EXPECT_NE(&MediaDevices::of(*second), &fake);
        MediaDevices::of(*first).makeShortSounds()->play(QStringLiteral("GarageDoor"));
        EXPECT_EQ(fake.shortSounds, QStringList{QStringLiteral("GarageDoor")});
    }
    EXPECT_EQ(&MediaDevices::of(*first), &standard);
}

// Each name is drawn once and shared; names apart stay apart.
TEST(ImageCache, DrawsEachNameOnce)
{
    int drawn = 0;
    const auto draw = [&](Qt::GlobalColor colour) {
        return [&drawn, colour] {
            ++drawn;
            QPixmap pixmap(4, 4);
            pixmap.fill(colour);
            return pixmap;
        };
    };
    const QPixmap red = cachedImage(QStringLiteral("TestCacheRed"), draw(Qt::red));
    const QPixmap again = cachedImage(QStringLiteral("TestCacheRed"), draw(Qt::blue));
    const QPixmap blue = cachedImage(QStringLiteral("TestCacheBlue"), draw(Qt::blue));
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(again.toImage(), red.toImage());
    EXPECT_EQ(blue.toImage().pixelColor(0, 0), QColor(Qt::blue));
}

} // namespace
} // namespace lk
