// Sounds and videos coming into a facet are typed by their content and
// read within bounds: real files made here (WAV, AAC in MPEG-4, a
// YUV4MPEG2 clip) read by the real FFmpeg probe.

#include "MediaTestFiles.h"
#include "editor/FacetMediaIntake.h"
#include "model/graphics/FFmpegMediaProbe.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lk {
namespace {

namespace Intake = FacetMediaIntake;
using Intake::MediaKind;

TEST(FacetSoundVideoIntakeTest, ContainersAreNamedByTheirFirstBytesNeverByText)
{
    const struct
    {
        // A head with zero bytes needs its length given, since QByteArray ends a plain literal at
        // the first zero. The FLAC case, written without one, arrives as just its four letters,
        // which are enough to name it.
        QByteArray head;
        // AudioOrVideo marks containers that can hold either, which the first bytes cannot settle.
        // For a real file readMediaFile() decides with the help of the probe.
        MediaKind kind;
        // Also derived from the bytes: for the MPEG-4 family the brand after "ftyp" chooses
        // between m4a, mp4 and mov. An unknown head gives an empty extension.
        const char *extension;
    } cases[] = {
        {mediatest::wavTone(0.01), MediaKind::Audio, "wav"},
        {QByteArray("RIFF\x10\0\0\0AVI LIST", 16), MediaKind::Video, "avi"},
        {QByteArray("FORM\0\0\0\0AIFC", 12), MediaKind::Audio, "aiff"},
        {"fLaC\0\0\0\x22", MediaKind::Audio, "flac"},
        {"ID3\x04\0\0\0\0\0\0", MediaKind::Audio, "mp3"},
        {QByteArray("\xFF\xFB\x90\x64", 4), MediaKind::Audio, "mp3"},
        {QByteArray("\xFF\xF1\x50\x80", 4), MediaKind::Audio, "aac"},
        // A stray 0xFF with an impossible bit rate is no MPEG frame.
        {QByteArray("\xFF\xFB\xF0\x00", 4), MediaKind::None, ""},
        {QByteArray("\0\0\0\x20"
                    "ftypM4A \0\0\0\0",
                    16),
         MediaKind::AudioOrVideo, "m4a"},
        {QByteArray("\0\0\0\x20"
                    "ftypisom\0\0\0\0",
                    16),
         MediaKind::AudioOrVideo, "mp4"},
        {QByteArray("\0\0\0\x14"
                    "ftypqt  \0\0\0\0",
                    16),
         MediaKind::AudioOrVideo, "mov"},
        {QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x82\x84webm", 12), MediaKind::AudioOrVideo, "webm"},
        {QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska", 16), MediaKind::AudioOrVideo, "mkv"},
        {QByteArray("\0\0\x01\xBA\x44", 5), MediaKind::Video, "mpg"},
        {mediatest::y4mClip(), MediaKind::Video, "y4m"},
        {"OggS\0\x02", MediaKind::AudioOrVideo, "ogg"},
        // Text, even text that names a format, and truncated magic.
        {"This is not a movie", MediaKind::None, ""},
        {"ftyp", MediaKind::None, ""},
        {"RIFF", MediaKind::None, ""},
        {"", MediaKind::None, ""},
    };
    for (const auto &c : cases) {
        // Cuts generated files down to 64 bytes, so the tone and the clip are judged by their
        // beginning alone. Shorter heads pass unchanged.
        const Intake::MediaContainer container = Intake::sniffMediaContainer(c.head.left(64));
        // Printed as hex because many heads hold zeros and bytes that are not text.
        EXPECT_EQ(container.kind, c.kind) << c.head.left(12).toHex().constData();
        EXPECT_EQ(container.extension, QString::fromLatin1(c.extension))
            << c.head.left(12).toHex().constData();
    }
}

// The tests below share one folder for real files, the default limits and a real probe. A case
// that needs tighter limits brings its own copy.
struct SoundVideoIntake : ::testing::Test
{
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        EXPECT_TRUE(mediatest::writeFile(path, bytes));
        return path;
    }

    QTemporaryDir folder;
    Intake::Limits limits;
    FFmpegMediaProbe probe;
};

TEST_F(SoundVideoIntake, RealFilesAreTypedByContentWithTheirDuration)
{
    const QString m4a = QDir(folder.path()).filePath("tone.m4a");
    // This helper writes to a path itself, so the file cannot go through write() like the others.
    ASSERT_TRUE(mediatest::writeAacM4a(m4a, 1.5));
    const struct
    {
        QString path;
        MediaKind kind;
        const char *extension;
        double duration;
    } cases[] = {
        {write("tone.wav", mediatest::wavTone(1.0)), MediaKind::Audio, "wav", 1.0},
        {m4a, MediaKind::Audio, "m4a", 1.5},
        // The name says picture or movie; the bytes decide.
        {write("sound.png", mediatest::wavTone(0.5)), MediaKind::Audio, "wav", 0.5},
        {write("clip.mp4", mediatest::y4mClip()), MediaKind::Video, "y4m", 1.5},
    };
    for (const auto &c : cases) {
        // No kind is asked for, so sounds and videos are both welcome and the intake has to report
        // which one it found.
        const Intake::MediaIntake intake = Intake::readMediaFile(c.path, limits, probe);
        // Stops at the first refused file, since kind, extension and duration mean nothing without
        // a successful read.
        ASSERT_TRUE(intake.ok()) << c.path.toStdString() << ": " << intake.error.toStdString();
        EXPECT_EQ(intake.kind, c.kind) << c.path.toStdString();
        EXPECT_EQ(intake.extension, QString::fromLatin1(c.extension)) << c.path.toStdString();
        // The tolerance is needed because AAC is stored in whole frames, so an encoded tone need
        // not last exactly 1.5 seconds.
        EXPECT_NEAR(intake.duration, c.duration, 0.1) << c.path.toStdString();
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Nothing may be converted on the way in, even when the file's name and the extension
        // found disagree.
        EXPECT_EQ(intake.bytes, file.readAll()) << "the file's own bytes are stored";
    }
}

TEST_F(SoundVideoIntake, BadFilesAreRefusedWithAReasonWithoutHangingOrReadingTooMuch)
{
    const QString fifo = QDir(folder.path()).filePath("pipe.wav");
    // A pipe without a writer blocks an ordinary open for reading. An intake that tried it would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroLink = QDir(folder.path()).filePath("zero.wav");
    // The device behind this link never reports an end, so reading until the end of the file would
    // not stop.
    ASSERT_TRUE(QFile::link("/dev/zero", zeroLink));
    Intake::Limits small;
    // Small enough for a tone of 0.1 seconds to exceed it. That file is otherwise good, so its
    // size is the only ground for refusing it.
    small.maximumFileBytes = 1000;
    const struct
    {
        QString path;
        Intake::Limits limits;
        // The last two cases are good files that fail only because the other kind is asked for.
        // The rest have to fail for what they are.
        MediaKind wanted;
    } cases[] = {
        {write("text.mp4", "This is not a movie, only text.\n"), limits, MediaKind::None},
        {write("empty.wav", QByteArray()), limits, MediaKind::None},
        {write("big.wav", mediatest::wavTone(0.1)), small, MediaKind::None},
        {fifo, limits, MediaKind::None},
        {zeroLink, limits, MediaKind::None},
        {folder.path(), limits, MediaKind::None},
        {QDir(folder.path()).filePath("missing.wav"), limits, MediaKind::None},
        {write("silent.wav", mediatest::wavTone(0)), limits, MediaKind::None},
        // A sound where a video is asked for, and the other way round.
        {write("tone.wav", mediatest::wavTone(0.5)), limits, MediaKind::Video},
        {write("clip.y4m", mediatest::y4mClip()), limits, MediaKind::Audio},
    };
    for (const auto &c : cases) {
        const Intake::MediaIntake intake = Intake::readMediaFile(c.path, c.limits, probe, c.wanted);
        EXPECT_FALSE(intake.ok()) << c.path.toStdString();
        EXPECT_FALSE(intake.error.isEmpty()) << c.path.toStdString();
        // No bytes come back with a refusal, so a caller that overlooks ok() has nothing to store.
        EXPECT_TRUE(intake.bytes.isEmpty()) << c.path.toStdString();
    }
}

TEST_F(SoundVideoIntake, APasteIsPlannedAsImageThenSoundThenVideoOrElseText)
{
    const QString png = write("picture.png", mediatest::encoded(mediatest::gradient(20, 10), "png"));
    const QString wav = write("tone.wav", mediatest::wavTone(0.5));
    const QString clip = write("clip.y4m", mediatest::y4mClip());
    const QString m4a = QDir(folder.path()).filePath("tone.m4a");
    ASSERT_TRUE(mediatest::writeAacM4a(m4a, 0.5));
    const QString text = write("notes.txt", "plain words\n");
    // Entries beginning with "http" stay remote URLs and the rest become file URLs, so the cases
    // can list both kinds as plain strings.
    const auto urls = [](const QStringList &paths) {
        QList<QUrl> list;
        for (const QString &path : paths)
            list.append(path.startsWith(QLatin1String("http")) ? QUrl(path) : QUrl::fromLocalFile(path));
        return list;
    };
    const struct
    {
        QStringList files;
        QString text;
        // An empty path means that nothing is planned for that kind. The order of the files does
        // not matter: {clip, wav, png} still puts each file in its own place.
        QString image, audio, video;
        // True only where no local file is offered. The notes.txt case carries text as well and
        // must still leave it alone.
        bool takesText;
    } cases[] = {
        {{png, clip}, {}, png, {}, clip, false},
        {{clip, wav, png}, {}, png, wav, clip, false},
        // An MPEG-4 file without pictures is a sound, not a video.
        {{m4a}, {}, {}, m4a, {}, false},
        // A file nobody can use is no reason to take its name as text.
        {{text}, QStringLiteral("notes.txt"), {}, {}, {}, false},
        // Remote links are never fetched; the text beside them is taken.
        {{QStringLiteral("http://example.com/a.png")}, QStringLiteral("a<b"), {}, {}, {}, true},
        {{}, QStringLiteral("a<b"), {}, {}, {}, true},
    };
    for (const auto &c : cases) {
        QMimeData data;
        // Only what a case really has is put in, so a missing part is absent and not present but
        // empty.
        if (!c.files.isEmpty())
            data.setUrls(urls(c.files));
        if (!c.text.isEmpty())
            data.setText(c.text);
        const Intake::PasteboardPlan plan = Intake::planPasteboard(&data, limits, probe);
        const std::string label = c.files.join(' ').toStdString();
        EXPECT_EQ(plan.imagePath, c.image) << label;
        EXPECT_EQ(plan.audioPath, c.audio) << label;
        EXPECT_EQ(plan.videoPath, c.video) << label;
        // Checked apart from the content, because an optional without a value differs from one
        // that holds an empty text.
        EXPECT_EQ(plan.text.has_value(), c.takesText) << label;
        if (c.takesText) {
            EXPECT_EQ(*plan.text, c.text);
        }
    }

    // Image bytes on the clipboard are planned, not decoded, and win over text.
    QMimeData bytes;
    // These bytes begin like a PNG but are no picture. A plan that still names the format shows
    // that decoding is left to a later step, where such data can be refused.
    bytes.setData(QStringLiteral("image/png"), "\x89PNG not really");
    bytes.setText(QStringLiteral("a description"));
    const Intake::PasteboardPlan plan = Intake::planPasteboard(&bytes, limits, probe);
    EXPECT_EQ(plan.imageFormat, QStringLiteral("image/png"));
    EXPECT_FALSE(plan.text);
}

} // namespace
} // namespace lk
