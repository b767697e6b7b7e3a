#include "ui/kit/slides/SlideImages.h"

#include <QImageReader>

#include <array>

namespace lk::SlideImages {

namespace {

bool swapsSides(const QImageReader &reader)
{
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

bool withinLimit(const QSize &size)
{
    return double(size.width()) * size.height() * 4 <= double(AllocationLimitMB) * 1024 * 1024;
}

QImage resource(const char *name)
{
    QImage image(QStringLiteral(":/slides/%1").arg(QLatin1String(name)));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QSize pictureSize(const QString &path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setAllocationLimit(AllocationLimitMB);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || !withinLimit(size))
        return {};
    if (swapsSides(reader))
        size.transpose();
    return size;
}

QImage readPicture(const QString &path, const QSize &pixels)
{
    if (path.isEmpty() || pixels.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setAllocationLimit(AllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || !withinLimit(stored))
        return {};
    // The scaled size is that of the stored picture, before its rotation.
    QSize wanted = swapsSides(reader) ? pixels.transposed() : pixels;
    wanted = stored.scaled(wanted.boundedTo(stored), Qt::KeepAspectRatio);
    if (wanted.isEmpty())
        wanted = QSize(1, 1);
    if (wanted != stored)
        reader.setScaledSize(wanted);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QImage choiceBadge(int index)
{
    static const std::array<QImage, 5> badges = {resource("A.png"), resource("B.png"), resource("C.png"),
                                                 resource("D.png"), resource("E.png")};
    if (index < 0 || index >= int(badges.size()))
        return {};
    return badges[size_t(index)];
}

QImage movieBadge()
{
    static const QImage badge = resource("MovieBadge.png");
    return badge;
}

} // namespace lk::SlideImages
