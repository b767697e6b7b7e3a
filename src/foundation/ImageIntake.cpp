#include "foundation/ImageIntake.h"

#include "foundation/FileDescriptor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::ImageIntake {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageIntake", text);
}

// A JPEG is re-encoded at this quality: near enough to the original that a
// second generation shows no loss a card needs.
constexpr int JpegQuality = 92;

bool startsWith(const QByteArray &bytes, qsizetype offset, const char *magic, qsizetype length)
{
    return bytes.size() >= offset + length &&
           std::memcmp(bytes.constData() + offset, magic, size_t(length)) == 0;
}

// The formats this Qt can read, asked once.
bool readable(const QByteArray &format)
{
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains(format);
}

Picture refused(Outcome outcome, const QString &error, Picture picture = {})
{
    picture.outcome = outcome;
    picture.error = error;
    picture.image = QImage();
    picture.data.clear();
    picture.storedFormat.clear();
    return picture;
}

bool fits(QSize size, const Limits &limits)
{
    return size.width() <= limits.maximumSide && size.height() <= limits.maximumSide &&
           qint64(size.width()) * size.height() <= limits.maximumPixels;
}

// `size` shrunk, aspect kept, until it fits the limits; at least 1 x 1.
QSize fitted(QSize size, const Limits &limits)
{
    const double w = size.width();
    const double h = size.height();
    const double scale = std::min({double(limits.maximumSide) / w, double(limits.maximumSide) / h,
                                   std::sqrt(double(limits.maximumPixels) / (w * h)), 1.0});
    QSize result(std::max(1, int(std::floor(w * scale))), std::max(1, int(std::floor(h * scale))));
    // Rounding never lands above the budget; shave a pixel if it does.
    while (!fits(result, limits) && (result.width() > 1 || result.height() > 1))
        result = QSize(std::max(1, result.width() - 1), std::max(1, result.height() - 1));
    return result;
}

QString tooLarge(QSize size)
{
    return tr("The picture is too large (%1 × %2 pixels).").arg(size.width()).arg(size.height());
}

// A reader bound to one format: it never asks another reader, whatever the
// bytes hold, and its decoder allocates no more than the limits allow
// (8 bytes a pixel covers 16-bit formats).
void configure(QImageReader &reader, const Limits &limits)
{
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const qint64 megabytes = (limits.maximumPixels * 8 + 1024 * 1024 - 1) / (1024 * 1024);
    reader.setAllocationLimit(int(std::clamp<qint64>(megabytes, 1, 1 << 20)));
}

// The judging common to `inspect` and `decode`, up to the decode itself. On
// success the reader is ready to read (scaled when the picture needs it).
Picture judge(const QByteArray &bytes, QImageReader &reader, const Limits &limits)
{
    Picture picture;
    if (bytes.isEmpty())
        return refused(Outcome::Empty, tr("There is no picture data."));
    if (bytes.size() > limits.maximumBytes)
        return refused(Outcome::TooManyBytes,
                       tr("The picture is larger than %1 MB.").arg(limits.maximumBytes / (1024 * 1024)));
    picture.format = sniffFormat(bytes);
    if (picture.format.isEmpty())
        return refused(
            Outcome::NotAPicture,
            tr("The data is not an image this program can read (PNG, JPEG, GIF, BMP, TIFF or WebP)."));
    reader.setFormat(picture.format);
    configure(reader, limits);
    const QSize size = reader.size();
    picture.declaredSize = size;
    if (!size.isValid() || size.isEmpty())
        return refused(Outcome::Damaged, tr("The picture's size cannot be read."), picture);
    picture.shownSize =
        reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
    if (!fits(size, limits)) {
        if (!limits.scaleDownOversized || qint64(size.width()) * size.height() > limits.maximumScaledPixels ||
            !reader.supportsOption(QImageIOHandler::ScaledSize))
            return refused(Outcome::TooLarge, tooLarge(size), picture);
        reader.setScaledSize(fitted(size, limits));
        picture.scaledDown = true;
    }
    picture.outcome = Outcome::Taken;
    return picture;
}

// A JPEG cut short decodes with grey where its end was: without an end
// marker in its second half the file is taken as damaged.
bool jpegLooksWhole(const QByteArray &bytes)
{
    const QByteArray end = QByteArrayLiteral("\xFF\xD9");
    if (bytes.endsWith(end))
        return true;
    return bytes.lastIndexOf(end) >= bytes.size() / 2;
}

struct FileRead
{
    QByteArray bytes;
    Picture refusal; // outcome Taken when the bytes were read
};

FileRead readRegularFile(const QString &path, const Limits &limits)
{
    FileRead result;
    result.refusal.outcome = Outcome::Taken;
    const auto fail = [&](Outcome outcome, const QString &error) {
        result.refusal = refused(outcome, error);
        result.bytes.clear();
        return result;
    };
    // Without blocking, so that a FIFO with no writer cannot hang us; judged
    // on the open descriptor, so that the file cannot be swapped meanwhile.
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    const FileDescriptor file(fd);
    if (path.isEmpty() || !file.isOpen())
        return fail(Outcome::Unreadable, tr("The file “%1” could not be opened.").arg(path));
    struct stat status
    {
    };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return fail(Outcome::Unreadable, tr("“%1” is not a regular file.").arg(path));
    if (status.st_size <= 0)
        return fail(Outcome::Empty, tr("The file “%1” is empty.").arg(path));
    const auto tooMany = [&] {
        return fail(
            Outcome::TooManyBytes,
            tr("The file “%1” is larger than %2 MB.").arg(path).arg(limits.maximumBytes / (1024 * 1024)));
    };
    if (status.st_size > limits.maximumBytes)
        return tooMany();
    // What the file holds now, never past the limit should it grow.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limits.maximumBytes)
                return tooMany();
            bytes.resize(qsizetype(std::min<qint64>(qint64(filled) * 2, limits.maximumBytes + 1)));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(Outcome::Unreadable, tr("The file “%1” could not be read.").arg(path));
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    result.bytes = std::move(bytes);
    return result;
}

} // namespace

QString Picture::extension(const QString &suffix) const
{
    const QString lower = suffix.toLower();
    if (storedFormat == "jpeg")
        return lower == QLatin1String("jpg") || lower == QLatin1String("jpeg") ||
                       lower == QLatin1String("jpe")
                   ? suffix
                   : QStringLiteral("jpg");
    return lower == QLatin1String("png") ? suffix : QStringLiteral("png");
}

QByteArray sniffFormat(const QByteArray &head)
{
    QByteArray format;
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n", 8))
        format = "png";
    else if (startsWith(head, 0, "\xFF\xD8\xFF", 3))
        format = "jpeg";
    else if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        format = "gif";
    else if (startsWith(head, 0, "BM", 2) && head.size() >= 26)
        format = "bmp";
    else if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4))
        format = "tiff";
    else if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        format = "webp";
    return !format.isEmpty() && readable(format) ? format : QByteArray();
}

Picture inspect(const QByteArray &bytes, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return judge(bytes, reader, limits);
}

Picture decode(const QByteArray &bytes, const Limits &limits)
{
    return decodeFitted(bytes, QSize(), limits);
}

Picture decodeFitted(const QByteArray &bytes, QSize box, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Picture picture = judge(bytes, reader, limits);
    if (!picture.ok())
        return picture;
    if (box.isValid() && !box.isEmpty()) {
        // The reader scales the picture as stored, before its rotation.
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            box.transpose();
        const QSize current = picture.scaledDown ? reader.scaledSize() : picture.declaredSize;
        if (current.width() > box.width() || current.height() > box.height()) {
            const QSize wanted = current.scaled(box, Qt::KeepAspectRatio);
            reader.setScaledSize(QSize(std::max(1, wanted.width()), std::max(1, wanted.height())));
            picture.scaledDown = true;
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return refused(Outcome::Damaged, tr("The picture could not be read: %1").arg(reader.errorString()),
                       picture);
    if (picture.format == "jpeg" && !jpegLooksWhole(bytes))
        return refused(Outcome::Damaged, tr("The picture is incomplete."), picture);
    // What the decoder made is judged too: orientation swaps the sides, and
    // a reader may not keep to the size it declared.
    if (!fits(image.size(), limits))
        return refused(Outcome::TooLarge, tooLarge(image.size()), picture);
    picture.image = std::move(image);
    return picture;
}

QByteArray encode(const QImage &image, const QByteArray &format)
{
    if (image.isNull())
        return {};
    const bool jpeg = format == "jpeg";
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg)
        writer.setQuality(JpegQuality);
    if (!writer.write(image))
        return {};
    return data;
}

Picture take(const QByteArray &bytes, const Limits &limits)
{
    Picture picture = decode(bytes, limits);
    if (!picture.ok())
        return picture;
    // A JPEG stays a photograph's format; everything else is kept losslessly.
    // A JPEG with transparency does not exist, so nothing is lost by its
    // format either way.
    picture.storedFormat = picture.format == "jpeg" ? QByteArray("jpeg") : QByteArray("png");
    picture.data = encode(picture.image, picture.storedFormat);
    if (picture.data.isEmpty())
        return refused(Outcome::Damaged, tr("The picture could not be stored."), picture);
    return picture;
}

Picture decodeFile(const QString &path, const Limits &limits)
{
    const FileRead read = readRegularFile(path, limits);
    if (!read.refusal.ok())
        return read.refusal;
    return decode(read.bytes, limits);
}

Picture inspectFile(const QString &path, const Limits &limits)
{
    const FileRead read = readRegularFile(path, limits);
    if (!read.refusal.ok())
        return read.refusal;
    return inspect(read.bytes, limits);
}

Picture decodeFileFitted(const QString &path, QSize box, const Limits &limits)
{
    const FileRead read = readRegularFile(path, limits);
    if (!read.refusal.ok())
        return read.refusal;
    return decodeFitted(read.bytes, box, limits);
}

Picture takeFile(const QString &path, const Limits &limits)
{
    const FileRead read = readRegularFile(path, limits);
    if (!read.refusal.ok())
        return read.refusal;
    return take(read.bytes, limits);
}

} // namespace lk::ImageIntake
