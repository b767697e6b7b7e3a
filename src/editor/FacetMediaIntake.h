#pragma once

// The one way media from outside reaches a facet: a dropped or pasted file
// URL, image bytes on the clipboard, a chosen file. Everything that comes in
// is judged here before any of it is decoded:
//
// - only local, absolute file URLs; links are resolved and the target must
//   be a regular file (a FIFO, a device such as /dev/zero or a folder is
//   refused without reading a byte);
// - at most `maximumFileBytes` (and never 0 bytes) are read;
// - images go through the program's one image intake (foundation/
//   ImageIntake.h): raster formats only, typed by their content, the
//   header's size checked against `maximumImagePixels` and the bytes a
//   decode would allocate before anything is decoded, and stored as a new
//   encoding of the pixels; the stored name is one plain path component
//   with the extension of the stored type.
//
//     FacetMediaIntake::Limits limits;
//     auto taken = FacetMediaIntake::readImageDrop(mimeData, limits);
//     if (taken.ok()) facet->storeImage(taken.bytes, taken.fileName, ...);
//     else            show(taken.error);   // the facet stays as it was
//
// Plain functions without state; safe on any thread (decode off the main
// thread for large files).

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace lk {
class MediaProbe;
}

namespace lk::FacetMediaIntake {

struct Limits
{
    qint64 maximumFileBytes = qint64(200) * 1024 * 1024;
    qint64 maximumImagePixels = 100'000'000;
    // What one decoded image may take in memory (4 bytes a pixel).
    qint64 maximumDecodedBytes = qint64(128) * 1024 * 1024;
};

struct ImageIntake
{
    QImage image;
    // What gets stored: the pixels encoded anew (PNG, or JPEG for a JPEG).
    QByteArray bytes;
    // The stored format ("png" or "jpeg").
    QByteArray format;
    // One plain path component ending in the format's extension.
    QString fileName;
    // Why nothing was taken; empty when the image was read.
    QString error;

    bool ok() const { return error.isEmpty() && !image.isNull(); }
};

// The path of a local, absolute file URL; nullopt for any other URL
// (http:, smb:, relative, empty), which is never fetched.
std::optional<QString> localFilePath(const QUrl &url);

// Reads at most limits.maximumFileBytes of a regular file (links
// resolved). Fails with a reason for anything else.
std::optional<QByteArray> readRegularFile(const QString &path, const Limits &limits, QString *error);

// Judges and decodes image bytes; `nameHint` gives the stored name's stem
// (reduced to one path component, "image" when nothing is left).
ImageIntake readImageBytes(const QByteArray &bytes, const QString &nameHint, const Limits &limits);
ImageIntake readImageFile(const QString &path, const Limits &limits);

// Cheap and reads nothing: whether the data names a local file or carries
// image bytes, so that a drag may be offered.
bool mayHoldImage(const QMimeData *data);

// The first local file URL that reads as an image, else the first image
// bytes the data carries (the same checks as a file). The error of the last
// candidate when none reads.
ImageIntake readImageDrop(const QMimeData *data, const Limits &limits);

// --- Sound and video ---

enum class MediaKind
{
    None,
    Audio,
    Video,
    // A container that holds sound, pictures or both: the probe decides.
    AudioOrVideo,
};

struct MediaContainer
{
    MediaKind kind = MediaKind::None;
    // The stored type for the container ("wav", "m4a", "mp4" ...).
    QString extension;
};

// The container named by a file's first bytes (64 are plenty); None for
// anything else, text included. Pure and cheap: reads nothing more.
MediaContainer sniffMediaContainer(const QByteArray &head);

struct MediaIntake
{
    // Audio or Video; None when refused.
    MediaKind kind = MediaKind::None;
    QByteArray bytes;
    QString extension;
    // Seconds; 0 when the probe finds none (an endless or damaged stream).
    double duration = 0;
    QString error;

    bool ok() const { return error.isEmpty() && kind != MediaKind::None && !bytes.isEmpty(); }
};

// Reads a sound or video file within the limits and types it by content:
// a file whose first picture the probe decodes is a video, one with a
// duration but no picture is a sound. `wanted` None takes either.
MediaIntake readMediaFile(const QString &path, const Limits &limits, MediaProbe &probe,
                          MediaKind wanted = MediaKind::None);

// What a file holds, judged from its head only (a regular file within the
// limits, else None): Image, or the container's kind. Reads at most 64 bytes.
enum class FileKind
{
    None,
    Image,
    Audio,
    Video,
    AudioOrVideo,
};
FileKind sniffFile(const QString &path, const Limits &limits);

// --- Clipboard and drops ---

// What a paste or drop would take, in the order it is applied: an image
// (a file, else image bytes on the clipboard), a sound file, a video file
// (never the file already taken as the sound), or else plain text. Built
// from the files' heads and the probe; nothing is decoded yet.
struct PasteboardPlan
{
    QString imagePath;
    // The clipboard format holding image bytes, when no image file was found.
    QString imageFormat;
    QString audioPath;
    QString videoPath;
    std::optional<QString> text;

    bool isEmpty() const
    {
        return imagePath.isEmpty() && imageFormat.isEmpty() && audioPath.isEmpty() && videoPath.isEmpty() &&
               !text;
    }
};
PasteboardPlan planPasteboard(const QMimeData *data, const Limits &limits, MediaProbe &probe);

// A PNG of the image fitted into side x side (smooth), for the facet's
// thumbnail.
QByteArray thumbnailPng(const QImage &image, int side);

// One plain path component made of `name`: no separators, no NUL, not "."
// or "..", at most 200 characters; `fallback` when nothing is left.
QString plainPathComponent(const QString &name, const QString &fallback);

} // namespace lk::FacetMediaIntake
