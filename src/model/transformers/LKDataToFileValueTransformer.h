#pragma once

#include "objectstore/ValueTransformer.h"

namespace lk {

// Moves data attributes out of a property list into files of one folder:
// forward writes the data to a new, never repeated file name in the folder
// and answers that name (not the path); reverse reads the file of a name back.
// Whoever copies notes (the archive exporter and importer, the pasteboard)
// registers one under name() with a folder of its own, which it owns and
// chooses from its Paths; the last registration wins.
//
// The names read back come from archives and other outside sources, so
// reverse only accepts one plain path component (isPlainPathComponent): no
// "..", no "/", no absolute path can reach a file outside the folder. Files
// are written and read through FolderFiles, so a symbolic link planted in
// the folder is neither written through nor read through.
// A failed write answers null, so that the copy fails instead of naming a
// file that does not exist.
class LKDataToFileValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKDataToFileValueTransformer"); }

    explicit LKDataToFileValueTransformer(QString directoryPath) : m_directoryPath(std::move(directoryPath))
    {
    }

    QString directoryPath() const { return m_directoryPath; }

    // A QByteArray to the name of the file now holding it; null for null, for
    // any other value, without a folder, or when the file cannot be written
    // (written through a temporary file and renamed into place).
    QVariant transformedValue(const QVariant &value) const override;
    // A file name (QString) to the file's contents (QByteArray); null for
    // null, without a folder, for a name that is not one plain component or
    // not a regular file (a link, a FIFO), or when the file cannot be read.
    QVariant reverseTransformedValue(const QVariant &value) const override;

private:
    const QString m_directoryPath;
};

} // namespace lk
