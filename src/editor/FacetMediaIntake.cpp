#include "editor/FacetMediaIntake.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>

#include <cerrno>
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
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString extensionFor(const QByteArray &format)
{
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "tiff" || format == "tif")
        return QStringLiteral("tiff");
    return QString::fromLatin1(format);
}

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

std::optional<QByteArray> readRegularFile(const QString &path, const Limits &limits, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString target = QFileInfo(path).canonicalFilePath(); // links resolved
    if (target.isEmpty())
        return fail(tr("The file “%1” does not exist.").arg(path));
    // Opened without blocking, so that a FIFO with no writer does not hang
    // us; judged on the open descriptor, so that the file cannot be swapped
    // between the check and the read.
    Descriptor file;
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

    // Read what the file holds now, but never past the limit, should it
    // grow meanwhile.
    QByteArray bytes;
    const qint64 cap = limits.maximumFileBytes + 1;
    bytes.resize(qsizetype(std::min<qint64>(status.st_size, cap)));
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            bytes.resize(qsizetype(std::min<qint64>(bytes.size() * 2, cap)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + done, size_t(bytes.size() - done));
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
    if (done == 0)
        return fail(tr("The file “%1” is empty.").arg(path));
    return bytes;
}

QString plainPathComponent(const QString &name, const QString &fallback)
{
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
    ImageIntake result;
    if (bytes.isEmpty()) {
        result.error = tr("There is no image data.");
        return result;
    }
    if (bytes.size() > limits.maximumFileBytes) {
        result.error = tr("The image is larger than %1 MB.").arg(limits.maximumFileBytes / (1024 * 1024));
        return result;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format.isEmpty() || !reader.canRead()) {
        result.error = tr("The data is not an image this program can read.");
        return result;
    }
    // The header's size decides before a pixel is decoded.
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > limits.maximumImagePixels || pixels * 4 > limits.maximumDecodedBytes) {
            result.error =
                tr("The image is too large (%1 × %2 pixels).").arg(size.width()).arg(size.height());
            return result;
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        result.error = tr("The image could not be read: %1").arg(reader.errorString());
        return result;
    }
    // A JPEG cut short decodes with grey where its end was; without its
    // end marker the file is taken as damaged.
    if ((format == "jpeg" || format == "jpg") && !bytes.endsWith(QByteArrayLiteral("\xFF\xD9"))) {
        const qsizetype end = bytes.lastIndexOf(QByteArrayLiteral("\xFF\xD9"));
        if (end < bytes.size() / 2) {
            result.error = tr("The image is incomplete.");
            return result;
        }
    }
    result.image = image;
    result.bytes = bytes;
    result.format = format;
    result.fileName =
        plainPathComponent(nameHint, QStringLiteral("image")) + QLatin1Char('.') + extensionFor(format);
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
    return readImageBytes(*bytes, QFileInfo(path).completeBaseName(), limits);
}

bool mayHoldImage(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasUrls()) {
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
    result.error = tr("Nothing to read.");
    if (!data)
        return result;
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

} // namespace lk::FacetMediaIntake
