/*
 * Takes pictures, sounds and videos in from files, drops and the clipboard, within given limits.
 * Paths are opened by one routine that accepts only regular, non-empty files of allowed size; the
 * content's first bytes, not the file's name, then decide what it is. Pictures go through the
 * shared image intake and are kept in its new encoding, while sounds and videos keep their bytes
 * once the media probe has confirmed them. Where a container can hold either sound or video, the
 * probe settles it by trying to decode a frame. Planning a paste only sorts the offer into paths,
 * a format or text, and leaves the reading to later calls.
 */
#include "editor/FacetMediaIntake.h"

#include "foundation/ImageIntake.h"
#include "model/graphics/ImageAdditions.h"
#include "model/graphics/MediaProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::FacetMediaIntake {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FacetMediaIntake", text);
}

// Closes the descriptor on every way out.
struct Descriptor
{
    // -1 means that nothing is owned, so a failed open needs no special care.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<QString> localFilePath(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || !url.isLocalFile())
        return std::nullopt;
    // A file URL naming another host is not on this machine.
    if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost"))
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

namespace {

// Opens a regular file of 1 byte up to the size limit (links resolved),
// leaving its size in *size; -1 with the reason otherwise.
int openRegularFile(const QString &path, const Limits &limits, qint64 *size, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return -1;
    };
    // Empty for a missing file and also for a link whose target is gone, so both end in the same
    // message.
    const QString target = QFileInfo(path).canonicalFilePath(); // links resolved
    if (target.isEmpty())
        return fail(tr("The file “%1” does not exist.").arg(path));
    // Opened without blocking, so that a FIFO with no writer does not hang
    // us; judged on the open descriptor, so that the file cannot be swapped
    // between the check and the read.
    Descriptor file;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal before the check below turns it away.
    file.fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        return fail(tr("The file “%1” could not be opened.").arg(path));
    struct stat status
    {
    };
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return fail(tr("“%1” is not a regular file.").arg(path));
    if (status.st_size <= 0)
        return fail(tr("The file “%1” is empty.").arg(path));
    if (status.st_size > limits.maximumFileBytes)
        return fail(
            tr("The file “%1” is larger than %2 MB.").arg(path).arg(limits.maximumFileBytes / (1024 * 1024)));
    *size = status.st_size;
    // The caller takes over the descriptor. Without the reset to -1, the destructor of file would
    // close it on return.
    const int fd = file.fd;
    file.fd = -1;
    return fd;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, const Limits &limits, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    qint64 size = 0;
    Descriptor file;
    file.fd = openRegularFile(path, limits, &size, error);
    if (file.fd < 0)
        return std::nullopt;

    // Read what the file holds now, but never past the limit, should it
    // grow meanwhile.
    QByteArray bytes;
    // One byte more than allowed, so that a file that has grown too large can be told from one
    // that fits exactly.
    const qint64 cap = limits.maximumFileBytes + 1;
    bytes.resize(qsizetype(std::min<qint64>(size, cap)));
    qint64 done = 0;
    for (;;) {
        // The buffer is full, but the file's end has not been seen yet. With a limit of 10 and a
        // file of 6 bytes, the buffer grows from 6 to 11 (twice 6, held at the cap), the next read
        // returns 0 and the loop ends with 6 bytes. Doubling always makes progress, as
        // openRegularFile() refuses a size of 0.
        if (done == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            bytes.resize(qsizetype(std::min<qint64>(bytes.size() * 2, cap)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + done, size_t(bytes.size() - done));
        // A signal interrupted the read before any byte arrived; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(tr("The file “%1” could not be read.").arg(path));
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(qsizetype(done));
    if (done > limits.maximumFileBytes)
        return fail(
            tr("The file “%1” is larger than %2 MB.").arg(path).arg(limits.maximumFileBytes / (1024 * 1024)));
    // The file had content when it was opened but was cut to nothing before the first read.
    if (done == 0)
        return fail(tr("The file “%1” is empty.").arg(path));
    return bytes;
}

QString plainPathComponent(const QString &name, const QString &fallback)
{
    // Separators are replaced first, so the result is always a single component: "../a" becomes
    // ".._a". The dot names are tested last, after trimming, so " .. " also ends in the fallback.
    // The fallback itself is returned unchecked.
    QString result = name;
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QLatin1Char('\\'), QLatin1Char('_'));
    result.remove(QChar(0));
    result = result.trimmed().left(200);
    if (result.isEmpty() || result == QStringLiteral(".") || result == QStringLiteral(".."))
        return fallback;
    return result;
}

ImageIntake readImageBytes(const QByteArray &bytes, const QString &nameHint, const Limits &limits)
{
    // Inside this namespace the bare name ImageIntake is the result struct; the shared decoder has
    // to be written lk::ImageIntake.
    ImageIntake result;
    // The program's one image intake judges and decodes; what is kept is
    // its new encoding of the pixels.
    lk::ImageIntake::Limits bounds;
    bounds.maximumBytes = limits.maximumFileBytes;
    // A decoded pixel is counted as 4 bytes, so a limit of 4000 decoded bytes allows 1000 pixels;
    // the tighter of the two limits holds.
    bounds.maximumPixels = std::min(limits.maximumImagePixels, limits.maximumDecodedBytes / 4);
    const lk::ImageIntake::Picture picture = lk::ImageIntake::take(bytes, bounds);
    if (!picture.ok()) {
        result.error = picture.error;
        return result;
    }
    result.image = picture.image;
    result.bytes = picture.data;
    result.format = picture.storedFormat;
    // The extension follows the stored encoding, not the source's name: a "photo.bmp" kept as PNG
    // becomes "photo.png".
    result.fileName =
        plainPathComponent(nameHint, QStringLiteral("image")) + QLatin1Char('.') + picture.extension();
    return result;
}

ImageIntake readImageFile(const QString &path, const Limits &limits)
{
    QString error;
    const auto bytes = readRegularFile(path, limits, &error);
    if (!bytes) {
        ImageIntake result;
        result.error = error;
        return result;
    }
    // Only the last suffix is dropped from the name, so "a.b.jpg" is passed on as "a.b".
    return readImageBytes(*bytes, QFileInfo(path).completeBaseName(), limits);
}

bool mayHoldImage(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasUrls()) {
        // One local path is enough for a yes. The file is not opened here, so the answer is only a
        // first guess; readImageDrop() does the judging.
        for (const QUrl &url : data->urls())
            if (localFilePath(url))
                return true;
    }
    const QStringList formats = data->formats();
    for (const QString &format : formats)
        if (format.startsWith(QStringLiteral("image/")) || format == QStringLiteral("application/x-qt-image"))
            return true;
    return false;
}

ImageIntake readImageDrop(const QMimeData *data, const Limits &limits)
{
    ImageIntake result;
    // Stays as the answer when no candidate turns up. Otherwise each failed try overwrites it, so
    // the caller sees the error of the last one.
    result.error = tr("Nothing to read.");
    if (!data)
        return result;
    // Files come before raw image data, and the first one that decodes wins; a file that fails
    // does not end the search.
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            const auto path = localFilePath(url);
            if (!path)
                continue;
            result = readImageFile(*path, limits);
            if (result.ok())
                return result;
        }
    }
    // Raw bytes only: QMimeData::imageData() would decode without bounds.
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (!format.startsWith(QStringLiteral("image/")))
            continue;
        result = readImageBytes(data->data(format), QStringLiteral("image"), limits);
        if (result.ok())
            return result;
    }
    return result;
}

// --- Sound and video -----------------------------------------------------------------------------

MediaContainer sniffMediaContainer(const QByteArray &head)
{
    // Magic numbers may hold NUL bytes: their length is the literal's.
    const auto at = [&head]<size_t N>(qsizetype offset, const char(&magic)[N]) {
        // N counts the literal's closing NUL, which is not part of the magic. The size is checked
        // before the comparison, so a short head simply does not match: at(8, "WAVE") needs 12
        // bytes.
        const qsizetype length = qsizetype(N - 1);
        return head.size() >= offset + length && std::memcmp(head.constData() + offset, magic, N - 1) == 0;
    };
    // Past the end it yields 0, so an empty head cannot look like a frame's 0xFF.
    const auto byte = [&head](qsizetype offset) { return offset < head.size() ? quint8(head[offset]) : 0; };
    const auto make = [](MediaKind kind, const char *extension) {
        return MediaContainer{kind, QString::fromLatin1(extension)};
    };
    // Bytes 4 to 7 of a RIFF file hold its length and are passed over. The form type at 8 must be
    // checked too, since WebP pictures also start with RIFF.
    if (at(0, "RIFF") && at(8, "WAVE"))
        return make(MediaKind::Audio, "wav");
    if (at(0, "RIFF") && at(8, "AVI "))
        return make(MediaKind::Video, "avi");
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return make(MediaKind::Audio, "aiff");
    if (at(0, "fLaC"))
        return make(MediaKind::Audio, "flac");
    if (at(0, "caff"))
        return make(MediaKind::Audio, "caf");
    if (at(0, "ID3"))
        return make(MediaKind::Audio, "mp3");
    if (at(0, "OggS"))
        return make(MediaKind::AudioOrVideo, "ogg");
    if (at(0, "YUV4MPEG2"))
        return make(MediaKind::Video, "y4m");
    if (at(0, "FLV\x01"))
        return make(MediaKind::AudioOrVideo, "flv");
    // In this family the box length comes first, so the mark sits at 4 and the brand at 8. The
    // brand picks the extension only; whether there is a picture is left to the probe. An unknown
    // brand counts as mp4.
    if (at(4, "ftyp")) {
        if (at(8, "M4A ") || at(8, "M4B "))
            return make(MediaKind::AudioOrVideo, "m4a");
        if (at(8, "qt  "))
            return make(MediaKind::AudioOrVideo, "mov");
        if (at(8, "3gp") || at(8, "3g2"))
            return make(MediaKind::AudioOrVideo, "3gp");
        return make(MediaKind::AudioOrVideo, "mp4");
    }
    // Matroska and WebM share these four bytes. They are told apart by the word "webm" somewhere
    // in the head, so the length of head passed in matters.
    if (at(0, "\x1A\x45\xDF\xA3"))
        return make(MediaKind::AudioOrVideo, head.contains("webm") ? "webm" : "mkv");
    if (at(0, "\x00\x00\x01\xBA"))
        return make(MediaKind::Video, "mpg");
    // MPEG audio frames: 11 sync bits; the layer bits 00 mark an AAC (ADTS)
    // stream instead of MP3.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0) {
        // For 0xFB the layer bits are 01 and the version bits 11, which passes as mp3. For 0xF1
        // the layer bits are 00.
        const int layer = (byte(1) >> 1) & 0x03;
        const int version = (byte(1) >> 3) & 0x03;
        // The mask leaves out the version bit and the checksum bit, so 0xF0, 0xF1, 0xF8 and 0xF9
        // all pass as ADTS.
        if (layer == 0 && (byte(1) & 0xF6) == 0xF0)
            return make(MediaKind::Audio, "aac");
        // Version 01 and bit rate 1111 do not exist: a stray 0xFF is no frame.
        if (layer != 0 && version != 1 && (byte(2) & 0xF0) != 0xF0)
            return make(MediaKind::Audio, "mp3");
    }
    return {};
}

FileKind sniffFile(const QString &path, const Limits &limits)
{
    qint64 size = 0;
    Descriptor file;
    // No reason is asked for: a file that cannot be opened or breaks the limits is just
    // FileKind::None.
    file.fd = openRegularFile(path, limits, &size, nullptr);
    if (file.fd < 0)
        return FileKind::None;
    QByteArray head(64, Qt::Uninitialized);
    ssize_t got;
    do
        got = ::read(file.fd, head.data(), size_t(head.size()));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return FileKind::None;
    // The buffer was not initialised, so what lies beyond the bytes read must be cut off before
    // anything looks at it.
    head.truncate(qsizetype(got));
    switch (sniffMediaContainer(head).kind) {
    case MediaKind::Audio:
        return FileKind::Audio;
    case MediaKind::Video:
        return FileKind::Video;
    case MediaKind::AudioOrVideo:
        return FileKind::AudioOrVideo;
    case MediaKind::None:
        break;
    }
    // Pictures are tried only after no sound or video container has matched.
    return lk::ImageIntake::sniffFormat(head).isEmpty() ? FileKind::None : FileKind::Image;
}

namespace {

// Whether the probe decodes a picture of the file: a video, not a sound.
bool hasPicture(MediaProbe &probe, const QString &path)
{
    // A null image for the very start of the file is taken as "no picture", whether the file has
    // none or the decoding failed.
    return !probe.frameAtTime(path, 0).isNull();
}

} // namespace

MediaIntake readMediaFile(const QString &path, const Limits &limits, MediaProbe &probe, MediaKind wanted)
{
    MediaIntake result;
    QString error;
    auto bytes = readRegularFile(path, limits, &error);
    if (!bytes) {
        result.error = error;
        return result;
    }
    // The same 64 bytes that sniffFile() reads, so that both come to the same container for the
    // same content.
    const MediaContainer container = sniffMediaContainer(bytes->left(64));
    if (container.kind == MediaKind::None) {
        result.error = tr("“%1” is not a sound or video this program can read.").arg(path);
        return result;
    }
    // The probe reads the file the bytes came from, links resolved.
    const QString target = QFileInfo(path).canonicalFilePath();
    MediaKind kind = container.kind;
    // A missing picture means two things: a container that may hold either is then a sound, while
    // one that is always a video is refused as unreadable.
    if (kind == MediaKind::AudioOrVideo)
        kind = hasPicture(probe, target) ? MediaKind::Video : MediaKind::Audio;
    else if (kind == MediaKind::Video && !hasPicture(probe, target)) {
        result.error = tr("The video “%1” could not be read.").arg(path);
        return result;
    }
    const double duration = probe.durationOfFile(target);
    // NaN, infinite and negative durations become 0. A sound with 0 is refused below, but a video
    // is accepted with an unknown length, since its picture has already been decoded.
    result.duration = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    if (kind == MediaKind::Audio && result.duration <= 0) {
        result.error = tr("The sound “%1” could not be read.").arg(path);
        return result;
    }
    // MediaKind::None as the wish accepts both kinds. By now kind is either Audio or Video, so the
    // two messages cover each mismatch.
    if (wanted != MediaKind::None && kind != wanted) {
        result.error = kind == MediaKind::Audio ? tr("“%1” is a sound, not a video.").arg(path)
                                                : tr("“%1” is a video, not a sound.").arg(path);
        return result;
    }
    result.kind = kind;
    // The buffer is moved, not copied, so bytes must not be used after this.
    result.bytes = std::move(*bytes);
    result.extension = container.extension;
    return result;
}

// --- Clipboard and drops ---------------------------------------------------------------------------

PasteboardPlan planPasteboard(const QMimeData *data, const Limits &limits, MediaProbe &probe)
{
    PasteboardPlan plan;
    if (!data)
        return plan;
    bool anyFile = false;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            const auto path = localFilePath(url);
            if (!path)
                continue;
            // Set before the content is judged, so even a file of no known kind keeps its name
            // from being pasted as text.
            anyFile = true;
            FileKind kind = sniffFile(*path, limits);
            if (kind == FileKind::AudioOrVideo)
                kind = hasPicture(probe, QFileInfo(*path).canonicalFilePath()) ? FileKind::Video
                                                                               : FileKind::Audio;
            // The first file of each kind is kept and later ones are passed over: two pictures and
            // a sound give the first picture and the sound.
            if (kind == FileKind::Image && plan.imagePath.isEmpty())
                plan.imagePath = *path;
            else if (kind == FileKind::Audio && plan.audioPath.isEmpty())
                plan.audioPath = *path;
            else if (kind == FileKind::Video && plan.videoPath.isEmpty())
                plan.videoPath = *path;
        }
    }
    bool anyImageBytes = false;
    // Raw image data counts only when no picture file was found. Just the name of the first image
    // format is noted; the data is not fetched or decoded here.
    if (plan.imagePath.isEmpty()) {
        const QStringList formats = data->formats();
        for (const QString &format : formats) {
            if (format.startsWith(QStringLiteral("image/"))) {
                anyImageBytes = true;
                plan.imageFormat = format;
                break;
            }
        }
    }
    // A clipboard item that is a file or a picture is taken as that, not
    // as its text (the file's name, the picture's description).
    // Only text given as text: a bare link is not turned into the link's words.
    if (!anyFile && !anyImageBytes && data->hasFormat(QStringLiteral("text/plain")))
        plan.text = data->text();
    return plan;
}

QByteArray thumbnailPng(const QImage &image, int side)
{
    // A null image gives an empty array instead of being passed on to the scaling.
    if (image.isNull())
        return {};
    return ImageAdditions::pngData(
        ImageAdditions::scaledImageForMaximumSize(image, QSizeF(side, side), 1.0f));
}

} // namespace lk::FacetMediaIntake
