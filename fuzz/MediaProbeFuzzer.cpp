// Feeds arbitrary bytes, as a file, to what the program does with a media
// file it did not make: the FFmpeg probe (its judging of still pictures,
// duration, a frame at a time, its conversion to an image), the image
// intake (header, decode within the limits, the new encoding) with the
// thumbnail made from a picture, and the facet intake's judging of dropped
// bytes (the container sniffing and the bounded image read). Every input
// must end in an answer (0.0, a null image, a refusal with a reason) or a
// value; a crash, a sanitizer report, a hang or unbounded memory is a bug.

#include "editor/FacetMediaIntake.h"
#include "foundation/ImageIntake.h"
#include "model/graphics/FFmpegMediaProbe.h"
#include "model/graphics/ImageAdditions.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file, rewritten for every input, reached by a path as the
// probe expects.
class MemoryFile
{
public:
    MemoryFile() : m_fd(memfd_create("media", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            std::abort();
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }
    const QString &path() const { return m_path; }
    void set(const uint8_t *data, size_t size)
    {
        if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, data, size, 0) != ssize_t(size))
            std::abort();
    }

private:
    int m_fd;
    QString m_path;
};

// The intake's answers hold together: a picture taken is within the
// limits, its new encoding is of the format it names and reads back at its
// size; a refusal has a reason and no pixels; the header alone never
// accepts what the decode refuses for its size.
void checkImageIntake(const QByteArray &bytes)
{
    namespace Image = lk::ImageIntake;
    Image::Limits limits;
    limits.maximumPixels = 4 * 1024 * 1024;
    limits.maximumSide = 4096;
    limits.maximumScaledPixels = 16 * 1024 * 1024;
    const Image::Picture looked = Image::inspect(bytes, limits);
    const Image::Picture taken = Image::take(bytes, limits);
    if (looked.ok() != (looked.error.isEmpty()) || taken.ok() != taken.error.isEmpty())
        std::abort();
    if (!taken.ok()) {
        if (!taken.image.isNull() || !taken.data.isEmpty())
            std::abort();
        if (taken.outcome == Image::Outcome::NotAPicture && looked.ok())
            std::abort();
        return;
    }
    if (!looked.ok() || looked.format != taken.format)
        std::abort();
    const QSize size = taken.image.size();
    if (size.width() > limits.maximumSide || size.height() > limits.maximumSide ||
        qint64(size.width()) * size.height() > limits.maximumPixels)
        std::abort();
    if (Image::sniffFormat(taken.data) != taken.storedFormat)
        std::abort();
    const Image::Picture again = Image::decode(taken.data, limits);
    if (!again.ok() || again.image.size() != size)
        std::abort();
    lk::ImageAdditions::thumbnail(taken.image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Image format plugins are found through the application's paths.
    static QCoreApplication app(*argc, *argv);
    // FFmpeg's complaints about damaged input would only slow the run.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static MemoryFile file;
    static lk::FFmpegMediaProbe probe;
    file.set(data, size);

    const double duration = probe.durationOfFile(file.path());
    if (!(duration >= 0.0))
        std::abort();
    for (double at : {0.0, duration / 2})
        probe.frameAtTime(file.path(), at);

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    checkImageIntake(bytes);
    lk::FFmpegMediaProbe::mayAnalyse(file.path(), "image2");

    namespace Intake = lk::FacetMediaIntake;
    const Intake::MediaContainer container = Intake::sniffMediaContainer(bytes.left(64));
    if (container.kind == Intake::MediaKind::None && !container.extension.isEmpty())
        std::abort();
    Intake::Limits limits;
    limits.maximumDecodedBytes = 16 * 1024 * 1024;
    const Intake::ImageIntake image = Intake::readImageBytes(bytes, QStringLiteral("fuzz"), limits);
    if (image.ok() && (qint64(image.image.width()) * image.image.height() * 4 > limits.maximumDecodedBytes ||
                       image.fileName.contains(QLatin1Char('/'))))
        std::abort();
    if (image.ok())
        Intake::thumbnailPng(image.image, 125);
    return 0;
}
