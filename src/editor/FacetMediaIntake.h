#pragma once

// The one way media from outside reaches a facet: a dropped or pasted file
// URL, image bytes on the clipboard, a chosen file. Everything that comes in
// is judged here before any of it is decoded:
//
// - only local, absolute file URLs; links are resolved and the target must
//   be a regular file (a FIFO, a device such as /dev/zero or a folder is
//   refused without reading a byte);
// - at most `maximumFileBytes` (and never 0 bytes) are read;
// - the type comes from the content, never from the name, and the stored
//   name is one plain path component with the extension of that type;
// - an image's header size is checked against `maximumImagePixels` and the
//   bytes a decode would allocate before anything is decoded, and the
//   decode is done once.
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
    // The file's bytes as read (what gets stored, not a re-encode).
    QByteArray bytes;
    // The format named by the content ("png", "jpeg", "gif" ...).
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

// One plain path component made of `name`: no separators, no NUL, not "."
// or "..", at most 200 characters; `fallback` when nothing is left.
QString plainPathComponent(const QString &name, const QString &fallback);

} // namespace lk::FacetMediaIntake
