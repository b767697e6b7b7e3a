#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace lk {

// The outcome of reading a whole file that may be no larger than a bound.
struct BoundedFileRead
{
    enum class Status
    {
        Read,     // data holds the whole file
        TooLarge, // the file holds more than the bound; size says how much was seen
        Failed,   // the file could not be opened, examined or read; error says why
    };
    Status status = Status::Failed;
    QByteArray data;
    // With TooLarge: the file's size, or the bytes read before the bound was
    // passed when the file grew during the read; always more than the bound.
    qint64 size = 0;
    // With Failed: the errno of the open, fstat or read that failed (ENOENT
    // for a missing file, EISDIR for a folder ...).
    int error = 0;
};

// Reads the whole file at `path` (following links), but never more than
// `maximumSize` bytes plus the one that shows the file is too large, also
// when it grows while it is read. The buffer is sized from the file, never
// from the bound, so a large bound for a small file costs nothing; a
// QFile::read(maximumSize + 1) would reserve the whole bound up front.
// Safe from any thread; it blocks on the file system.
BoundedFileRead readBoundedFile(const QString &path, qint64 maximumSize);

} // namespace lk
