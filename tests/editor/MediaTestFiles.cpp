/*
 * Makes small media inputs: some functions return bytes in memory, others write a file and report
 * success as a bool. The WAV and YUV4MPEG2 clips are put together byte by byte from their header
 * fields and computed samples, so their content follows from the arguments alone. The M4A goes
 * through FFmpeg's encoder and muxer, with one exit that releases whatever had been created.
 * Pictures are drawn by formula and turned into file bytes by Qt's image writers. No state is
 * shared between the functions.
 */
#include "MediaTestFiles.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace lk::mediatest {

QByteArray wavTone(double seconds, int sampleRate, int channels)
{
    const int frames = int(seconds * sampleRate);
    // Two bytes per sample and channel: one second of mono at 44100 Hz gives 88200 bytes.
    const quint32 dataBytes = quint32(frames * channels * 2);
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own 8-byte prefix: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header make 36, and the samples follow.
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    wav.append("data");
    u32(dataBytes);
    for (int i = 0; i < frames; ++i) {
        // The peak of 8000 stays well inside the 16-bit range of 32767.
        const auto sample = qint16(8000 * std::sin(2 * std::numbers::pi * 440 * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            u16(quint16(sample));
    }
    return wav;
}

bool writeAacM4a(const QString &path, double seconds)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext *format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "ipod", name.constData()) < 0 || !format)
        return false;
    bool ok = false;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // The loop runs once; it is there so that a failed step can break to the shared cleanup. The
    // pointers start as null because FFmpeg's free functions accept a pointer to null.
    do {
        const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        AVStream *stream = encoder ? avformat_new_stream(format, nullptr) : nullptr;
        codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!stream || !codec)
            break;
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = 44100;
        av_channel_layout_default(&codec->ch_layout, 1);
        codec->bit_rate = 64000;
        codec->time_base = AVRational{1, 44100};
        // Has to be set before avcodec_open2, since the encoder decides while opening whether its
        // headers go into extradata.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec, encoder, nullptr) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, codec) < 0)
            break;
        stream->time_base = codec->time_base;
        if (avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE) < 0)
            break;
        if (avformat_write_header(format, nullptr) < 0)
            break;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        // The encoder sets frame_size while it opens, so the frame can only be sized after that.
        frame->nb_samples = codec->frame_size;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0)
            break;
        const auto drain = [&] {
            while (avcodec_receive_packet(codec, packet) == 0) {
                // avformat_write_header may replace the stream's time base, so packets are
                // converted from the codec's.
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                av_interleaved_write_frame(format, packet);
            }
        };
        const qint64 total = qint64(seconds * 44100);
        // Only full frames are sent, so the length rounds up: with AAC's 1024 samples a frame, one
        // second takes 44 frames, or 45056 samples.
        for (qint64 pts = 0; pts < total; pts += frame->nb_samples) {
            if (av_frame_make_writable(frame) < 0)
                break;
            auto *samples = reinterpret_cast<float *>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(pts + i) / 44100));
            frame->pts = pts;
            avcodec_send_frame(codec, frame);
            drain();
        }
        // A null frame starts the flush; the packets the encoder still holds must be written
        // before the trailer.
        avcodec_send_frame(codec, nullptr);
        drain();
        ok = av_write_trailer(format) == 0;
    } while (false);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

QByteArray y4mClip()
{
    QByteArray bytes("YUV4MPEG2 W8 H8 F2:1 Ip A1:1 C420jpeg\n");
    for (int frame = 0; frame < 3; ++frame) {
        bytes += "FRAME\n";
        // 8 x 8 luma samples make 64 bytes, at levels 40, 120 and 200, so the three frames differ.
        bytes += QByteArray(64, char(40 + 80 * frame)); // luma
        // With 4:2:0 sampling each of the two chroma planes is 4 x 4, together 32 bytes; 128 is
        // neutral, which leaves the picture grey.
        bytes += QByteArray(32, char(128));             // chroma
    }
    return bytes;
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Dividing by the width keeps red below 255: at width 8 the last column gets 7 * 255 / 8 =
        // 223.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xFF);
    }
    return image;
}

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace lk::mediatest
