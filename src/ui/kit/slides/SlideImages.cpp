/*
 * Reads slide pictures through the image intake and badges from the resources. Sizing and decoding
 * share the same limits, so a file refused for its pixel count at layout is refused at drawing
 * too.
 */
#include "ui/kit/slides/SlideImages.h"

#include "foundation/ImageIntake.h"

#include <array>

namespace lk::SlideImages {

namespace {

// Past the allocation limit at full size: refused rather than decoded just
// to be shrunk.
ImageIntake::Limits slideLimits()
{
    ImageIntake::Limits limits;
    // Four bytes a pixel: 128 MB allows 128 * 1024 * 1024 / 4 = 33,554,432 pixels. The qint64 cast
    // keeps the product from overflowing int.
    limits.maximumPixels = qint64(AllocationLimitMB) * 1024 * 1024 / 4;
    limits.scaleDownOversized = false;
    return limits;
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
    const ImageIntake::Picture picture = ImageIntake::inspectFile(path, slideLimits());
    return picture.ok() ? picture.shownSize : QSize();
}

QImage readPicture(const QString &path, const QSize &pixels)
{
    if (path.isEmpty() || pixels.isEmpty())
        return {};
    ImageIntake::Picture picture = ImageIntake::decodeFileFitted(path, pixels, slideLimits());
    return picture.ok() ? std::move(picture.image) : QImage();
}

QImage choiceBadge(int index)
{
    // Loaded on the first call and kept; initialising a local static is thread-safe, and the
    // returned copies share the pixels.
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
