#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace lk {

class QSXCoordinatedFiles;

// Files that other devices wrote into the shared folder are read only up to
// a bound, checked before a byte is read: a damaged or hostile peer must not
// make this device read gigabytes into memory (the property-list reader
// limits nesting, not size).
namespace QSXPeerFiles {

inline constexpr qint64 MaximumSize = 1024 * 1024;

// The size of path on disk when it is at most MaximumSize; otherwise nothing
// and, for a larger file, an error of the engine's file-manager kind naming
// it (a missing or unreadable file gives the file system's error).
std::optional<qint64> boundedSize(const QString &path, Error *error = nullptr);

// The whole file, read without coordination, when it is at most MaximumSize
// (a file that grows past it during the read is refused as well).
std::optional<QByteArray> readBounded(const QString &path, Error *error = nullptr);

// The same through the coordinated file access of the shared folder.
std::optional<QByteArray> readBounded(QSXCoordinatedFiles &files, const QString &path,
                                      Error *error = nullptr);

// A property list of at most MaximumSize; an invalid value otherwise.
QVariant propertyListBounded(QSXCoordinatedFiles &files, const QString &path, Error *error = nullptr);

} // namespace QSXPeerFiles

} // namespace lk
