#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lk {

// Files of one of our own folders (the media cache, copied media, external
// data, the sync helper folder), reached by name. Another program of the
// same user, or a damaged or hostile archive, can plant a symbolic link in
// such a folder; following it would let us overwrite, create or read a file
// elsewhere. So nothing here follows a link at the name:
//
// - a write goes to a new temporary file of the folder (created exclusively,
//   so a planted link under the temporary name is never followed either),
//   is flushed to disk and renamed over the name, which replaces whatever
//   was there (a link included) rather than writing through it;
// - a read opens the name without following a link and only accepts a
//   regular file (a link, a folder, a FIFO or a device is refused, and a
//   FIFO is never waited on).
//
// The name must be one plain path component (isPlainPathComponent), so
// that it always lies directly inside the folder. The folder's own path
// may contain links (a home folder on another disk); only the names inside
// it are ours to guard. Every function is safe from any thread; errors
// come back as text naming the file.
namespace FolderFiles {

// Writes the bytes as the file `name` of `folder`. False with `error` set
// when the name is not a plain component or the write fails; the old file
// (or link) under the name is then left as it was.
bool write(const QString &folder, const QString &name, const QByteArray &bytes, QString *error = nullptr);

// The same through a temporary file of the caller's choosing (a plain name
// that nothing is under yet), for a caller that must know what a write cut
// short can leave behind.
bool writeThrough(const QString &folder, const QString &name, const QString &temporaryName, const QByteArray &bytes,
                  QString *error = nullptr);

// The contents of the regular file `name` of `folder`; nullopt with `error`
// set when the name is not a plain component, names a link or anything but
// a regular file, or cannot be read.
std::optional<QByteArray> read(const QString &folder, const QString &name, QString *error = nullptr);

// Whether `name` in `folder` is a regular file itself (not a link to one).
bool isRegularFile(const QString &folder, const QString &name);

} // namespace FolderFiles

} // namespace lk
