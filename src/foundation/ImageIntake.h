#pragma once

// The one way a picture from outside the program becomes pixels: a chosen or
// dropped file, an archive's media, a previous version's library, a device's
// note, a card-set service's download. Every caller goes through here, so
// that one rule holds for all of them:
//
// - raster formats only (PNG, JPEG, GIF, BMP, TIFF, WebP where Qt has the
//   reader), named by the content's first bytes and read by that format's
//   reader alone. Nothing else is tried: a vector picture (SVG) may name
//   local files and would draw their pixels, text formats (XPM) decode
//   slowly, and a name's extension says nothing;
// - the size the header declares is judged before a pixel is decoded: a
//   picture over the budget is refused, or, where the format decodes at a
//   reduced size without holding the whole (JPEG, PNG), taken fitted into
//   the budget; the decoder's own allocations are capped as well;
// - what is stored is a new encoding of the decoded pixels (`take`), never
//   the bytes that came in: PNG, or JPEG for a JPEG.
//
//     const ImageIntake::Picture picture = ImageIntake::takeFile(path);
//     if (!picture.ok()) log(picture.error);          // nothing is stored
//     else store(picture.data, picture.extension(QFileInfo(path).suffix()));
//
// Plain functions without state; safe on any thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace lk::ImageIntake {

struct Limits
{
    // The most bytes read from a file or taken as one picture.
    qint64 maximumBytes = qint64(100) * 1024 * 1024;
    // The most pixels a decoded picture may have (4 bytes each).
    qint64 maximumPixels = qint64(32) * 1024 * 1024;
    // The longest side a decoded picture may have.
    int maximumSide = 16384;
    // Whether a picture over the budget whose format can decode at a reduced
    // size is taken fitted into the budget instead of refused, and up to
    // how many pixels it may declare for that: the decoder still reads
    // every row, so the time it takes grows with the declared size.
    bool scaleDownOversized = true;
    qint64 maximumScaledPixels = qint64(128) * 1024 * 1024;
};

enum class Outcome
{
    Taken,
    Empty,        // no bytes, or an empty file
    TooManyBytes, // more than maximumBytes
    NotAPicture,  // not one of the raster formats (SVG and text included)
    TooLarge,     // a declared size over the budget that cannot be scaled down
    Damaged,      // a header without a size, or pixels that do not decode
    Unreadable,   // the file could not be opened or is not a regular file
};

struct Picture
{
    Outcome outcome = Outcome::Empty;
    // Why nothing was taken, for a log or an alert; empty when taken.
    QString error;
    // The decoded pixels (orientation applied), within the limits.
    QImage image;
    // The content's format ("png", "jpeg", "gif", "bmp", "tiff", "webp").
    QByteArray format;
    // The size the header declared (before any orientation or scaling).
    QSize declaredSize;
    // The declared size as the picture is shown, after its orientation.
    QSize shownSize;
    // Whether the pixels were decoded smaller than declared (fitted into
    // the budget or into a box).
    bool scaledDown = false;
    // With `take`: the pixels encoded anew, in `storedFormat` ("png" or "jpeg").
    QByteArray data;
    QByteArray storedFormat;

    bool ok() const { return outcome == Outcome::Taken; }
    // The file extension to store `data` under: `suffix` (the name it came
    // with) when it names the stored format, else "png" or "jpg".
    QString extension(const QString &suffix = {}) const;
};

// The raster format the first bytes announce, when Qt can read it here;
// empty for anything else. 32 bytes are enough.
QByteArray sniffFormat(const QByteArray &head);

// The format and declared size, read from the header only: Taken when both
// are known and within the limits (a picture that would be scaled down
// counts as within), else the refusal. Decodes nothing; `image` stays null.
Picture inspect(const QByteArray &bytes, const Limits &limits = {});

// Decodes within the limits; `data` stays empty.
Picture decode(const QByteArray &bytes, const Limits &limits = {});

// Decodes within the limits and encodes the pixels anew into `data`.
Picture take(const QByteArray &bytes, const Limits &limits = {});

// The same for a file: a regular file only (links followed; a FIFO, a
// device or a folder is refused without a byte read), at most maximumBytes.
Picture inspectFile(const QString &path, const Limits &limits = {});
Picture decodeFile(const QString &path, const Limits &limits = {});
Picture takeFile(const QString &path, const Limits &limits = {});

// Decodes fitted into `box` (aspect kept, never enlarged; the box is that
// of the picture as shown, after its orientation), decoding at the reduced
// size where the format can: for pictures the program draws smaller than
// they are (slides, card fronts, thumbnails). The declared size is judged
// against the limits as for decode.
Picture decodeFitted(const QByteArray &bytes, QSize box, const Limits &limits = {});
Picture decodeFileFitted(const QString &path, QSize box, const Limits &limits = {});

// The PNG or JPEG encoding `take` stores for pixels of `format`; empty for a
// null image.
QByteArray encode(const QImage &image, const QByteArray &format);

} // namespace lk::ImageIntake
