#include "model/graphics/FFmpegMediaProbe.h"

#include "foundation/FileDescriptor.h"
#include "foundation/ImageIntake.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace lk {

namespace {

// Frames larger than this on a side are not decoded: a damaged or hostile
// file must not make us allocate without bound.
constexpr int kMaximumFrameSide = 16384;
// Packets read while looking for the frame at a time, after the seek.
constexpr int kMaximumPacketsAfterSeek = 10000;
// The most pixels a still picture may declare before it is analysed.
constexpr qint64 kMaximumPicturePixels = qint64(64) * 1024 * 1024;
// The head of a file read to judge a still picture: a JPEG's size follows
// its metadata, which rarely runs longer.
constexpr qsizetype kPictureHeadBytes = 256 * 1024;

// Whether FFmpeg opened the file with one of its still-picture demuxers.
bool isStillPictureDemuxer(const char *name)
{
    if (name == nullptr)
        return false;
    const QByteArray demuxer(name);
    return demuxer.endsWith("_pipe") || demuxer == "image2";
}

struct FormatCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecCloser
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScaleFreer
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

FormatPtr openFile(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return nullptr;
    AVFormatContext *context = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // Only plain files: no protocol prefix in the name reaches the network or
    // another program.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray url = "file:" + name;
    const int opened = avformat_open_input(&context, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    FormatPtr format(context);
    if (!FFmpegMediaProbe::mayAnalyse(path, format->iformat ? format->iformat->name : nullptr))
        return nullptr;
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return nullptr;
    return format;
}

double seconds(int64_t value, AVRational base)
{
    return static_cast<double>(value) * av_q2d(base);
}

QImage toImage(const AVFrame *frame)
{
    const int w = frame->width;
    const int h = frame->height;
    if (w <= 0 || h <= 0 || w > kMaximumFrameSide || h > kMaximumFrameSide)
        return {};
    std::unique_ptr<SwsContext, ScaleFreer> scale(
        sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_RGB32, SWS_BICUBIC,
                       nullptr, nullptr, nullptr));
    if (!scale)
        return {};
    // swscale writes whole vector blocks: its destination must be aligned
    // and padded, which a QImage's rows (a narrow picture's above all) are
    // not. It scales into a buffer of its own liking, copied row by row.
    struct Buffer
    {
        uint8_t *planes[4] = {nullptr, nullptr, nullptr, nullptr};
        ~Buffer() { av_freep(&planes[0]); }
    } buffer;
    int strides[4] = {0, 0, 0, 0};
    if (av_image_alloc(buffer.planes, strides, w + 64, h + 2, AV_PIX_FMT_RGB32, 64) < 0)
        return {};
    uint8_t *const *destination = buffer.planes;
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, h, destination, strides) != h)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), destination[0] + qsizetype(y) * strides[0], size_t(w) * 4);
    return image;
}

} // namespace

bool FFmpegMediaProbe::mayAnalyse(const QString &path, const char *demuxerName)
{
    const QByteArray native = QFile::encodeName(path);
    const FileDescriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status
    {
    };
    // Only a regular file is judged here; FFmpeg answers for anything else.
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return !isStillPictureDemuxer(demuxerName);
    QByteArray head;
    const auto readUpTo = [&](qint64 wanted) {
        const qsizetype target = qsizetype(std::min<qint64>(status.st_size, wanted));
        qsizetype filled = head.size();
        head.resize(std::max(filled, target));
        while (filled < head.size()) {
            const ssize_t n = ::read(file.get(), head.data() + filled, size_t(head.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            filled += n;
        }
        head.truncate(filled);
    };
    // The first bytes tell a picture; only a picture's header is read on.
    readUpTo(32);
    if (ImageIntake::sniffFormat(head).isEmpty())
        return !isStillPictureDemuxer(demuxerName);
    readUpTo(kPictureHeadBytes);
    ImageIntake::Limits limits;
    limits.maximumSide = kMaximumFrameSide;
    limits.maximumPixels = kMaximumPicturePixels;
    limits.scaleDownOversized = false;
    return ImageIntake::inspect(head, limits).ok();
}

double FFmpegMediaProbe::durationOfFile(const QString &path)
{
    const FormatPtr format = openFile(path);
    if (!format)
        return 0.0;
    double duration = 0.0;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        duration = seconds(format->duration, AVRational{1, AV_TIME_BASE});
    else {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream *stream = format->streams[i];
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                duration = std::max(duration, seconds(stream->duration, stream->time_base));
        }
    }
    return std::isfinite(duration) ? duration : 0.0;
}

QImage FFmpegMediaProbe::frameAtTime(const QString &path, double time)
{
    const FormatPtr format = openFile(path);
    if (!format || !std::isfinite(time) || time < 0)
        return {};
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return {};
    AVStream *stream = format->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    if (parameters->width > kMaximumFrameSide || parameters->height > kMaximumFrameSide)
        return {};
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr)
        return {};
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    const int64_t target = static_cast<int64_t>(time / av_q2d(stream->time_base));
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // Seek to the key frame at or before the time, then decode forwards.
    av_seek_frame(format.get(), index, start + target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder.get());

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFreer> last(av_frame_alloc());
    if (!packet || !frame || !last)
        return {};
    bool haveLast = false;

    // Takes the decoded frames; true once one at or after the time arrived.
    const auto drain = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const int64_t pts =
                frame->best_effort_timestamp == AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            const bool reached = pts != AV_NOPTS_VALUE && pts - start >= target;
            // Keep the frame on screen at the time: the last one starting at
            // or before it, or the first after it when none does.
            if (!reached || !haveLast || pts - start == target) {
                av_frame_unref(last.get());
                av_frame_move_ref(last.get(), frame.get());
                haveLast = true;
            }
            av_frame_unref(frame.get());
            if (reached)
                return true;
        }
        return false;
    };

    bool done = false;
    for (int packets = 0; !done && packets < kMaximumPacketsAfterSeek; ++packets) {
        if (av_read_frame(format.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            done = drain();
        av_packet_unref(packet.get());
    }
    if (!done) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
    return haveLast ? toImage(last.get()) : QImage();
}

std::unique_ptr<MediaProbe> makeMediaProbe()
{
    return std::make_unique<FFmpegMediaProbe>();
}

} // namespace lk
