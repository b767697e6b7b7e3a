#include "model/graphics/FFmpegMediaProbe.h"
#include "support/HostilePictures.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

using lk::FFmpegMediaProbe;

namespace {

// A 16 x 16 video of ten frames at 10 frames a second (1.0 s); frame i is a
// flat grey of luma 16 + 20 i.
QString writeVideo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("YUV4MPEG2 W16 H16 F10:1 Ip A1:1 C420jpeg\n");
    for (int i = 0; i < 10; ++i) {
        file.write("FRAME\n");
        file.write(QByteArray(16 * 16, static_cast<char>(16 + 20 * i)));
        file.write(QByteArray(2 * 8 * 8, static_cast<char>(128)));
    }
    return path;
}

// A 1.5 s mono 16-bit PCM WAVE file at 8000 samples a second.
QString writeAudio(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const quint32 samples = 12000;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16((i % 40) * 100);
    return path;
}

// The grey (red channel) that frame i decodes to: video luma 16-235.
int greyOfFrame(int i)
{
    return qRound(20.0 * i * 255 / 219);
}

class FFmpegMediaProbeTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    FFmpegMediaProbe probe;
};

} // namespace

TEST_F(FFmpegMediaProbeTest, DurationsOfVideoAndAudio)
{
    EXPECT_NEAR(probe.durationOfFile(writeVideo(path("clip.y4m"))), 1.0, 1e-6);
    EXPECT_NEAR(probe.durationOfFile(writeAudio(path("sound.wav"))), 1.5, 1e-3);
}

TEST_F(FFmpegMediaProbeTest, FrameAtTimeIsTheFrameOnScreenThen)
{
    const QString video = writeVideo(path("clip.y4m"));
    struct Case
    {
        double seconds;
        int frame;
    };
    const Case cases[] = {{0.0, 0}, {0.55, 5}, {0.5, 5}, {0.95, 9}, {0.2, 2}};
    for (const Case &c : cases) {
        const QImage image = probe.frameAtTime(video, c.seconds);
        ASSERT_EQ(image.size(), QSize(16, 16)) << c.seconds;
        EXPECT_NEAR(image.pixelColor(8, 8).red(), greyOfFrame(c.frame), 4) << c.seconds;
    }
}

TEST_F(FFmpegMediaProbeTest, UnreadableFilesHaveNoDurationAndNoFrames)
{
    QFile text(path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a medium at all\n");
    text.close();
    const QString audio = writeAudio(path("sound.wav"));
    const QString video = writeVideo(path("clip.y4m"));

    EXPECT_EQ(probe.durationOfFile(path("missing.mov")), 0.0);
    EXPECT_EQ(probe.durationOfFile(text.fileName()), 0.0);
    EXPECT_EQ(probe.durationOfFile(QString()), 0.0);
    EXPECT_TRUE(probe.frameAtTime(path("missing.mov"), 0).isNull());
    EXPECT_TRUE(probe.frameAtTime(text.fileName(), 0).isNull());
    EXPECT_TRUE(probe.frameAtTime(audio, 0.5).isNull()) << "audio has no frames";
    EXPECT_TRUE(probe.frameAtTime(video, -1).isNull());
    EXPECT_TRUE(probe.frameAtTime(video, std::numeric_limits<double>::quiet_NaN()).isNull());
}

TEST_F(FFmpegMediaProbeTest, NamesAreFilesNotProtocols)
{
    // A file whose name looks like another FFmpeg protocol is read as a file.
    const QString video = writeVideo(path("subfile:clip.y4m"));
    EXPECT_NEAR(probe.durationOfFile(video), 1.0, 1e-6);
}

// A still picture is judged by the size its header declares before FFmpeg
// analyses it: its analysis decodes the picture whatever it declares (a
// 70-byte BMP of 2 x 458,754 pixels kept it busy for seconds).
TEST_F(FFmpegMediaProbeTest, StillPicturesAreJudgedByTheirDeclaredSizeBeforeAnalysis)
{
    const auto write = [this](const char *name, const QByteArray &bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    struct Case
    {
        QString file;
        const char *demuxer;
        bool analysed;
    };
    const Case cases[] = {
        {write("banner.bmp", lk::test::bmpDeclaring(2, 458754)), "image2", false},
        {write("banner", lk::test::bmpDeclaring(2, 458754)), "bmp_pipe", false},
        {write("square.bmp", lk::test::bmpDeclaring(30000, 30000)), "bmp_pipe", false},
        {write("huge.png", lk::test::pngDeclaring(30000, 30000)), "png_pipe", false},
        {write("small.bmp", lk::test::bmpDeclaring(8, 8)), "bmp_pipe", true},
        // A still picture of a format we cannot judge is no sound or video.
        {write("drawing.pcx", QByteArray("\x0A\x05\x01\x08", 4) + QByteArray(124, '\0')), "pcx_pipe", false},
        {writeVideo(path("clip.y4m")), "yuv4mpegpipe", true},
        {writeAudio(path("sound.wav")), "wav", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(FFmpegMediaProbe::mayAnalyse(c.file, c.demuxer), c.analysed);
    }
    for (const Case &c : cases) {
        if (c.analysed)
            continue;
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(probe.durationOfFile(c.file), 0.0);
        EXPECT_TRUE(probe.frameAtTime(c.file, 0).isNull());
    }
    EXPECT_NEAR(probe.durationOfFile(path("clip.y4m")), 1.0, 1e-6);
}
