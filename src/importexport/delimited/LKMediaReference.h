#pragma once

// Media named inside a text file (a delimited row, a study archive's data
// file) come from outside, so a name is taken only when it names a regular
// file inside the folder tree of the document that names it:
//
//     std::optional<QString> file = resolveMediaReference(folderOfTheCsv, field);
//     if (!file)
//         ...                    // the field is text (or the medium missing)
//
// The name must be relative and made of plain components ("." is allowed
// and skipped; "..", empty components other than a trailing one and NUL
// are not). Each folder on the way and the file itself are looked at with
// lstat: a symbolic link anywhere, a FIFO, a device or a socket refuse the
// name. The working directory of the process is never used.
//
// Threads: safe from any thread.

#include <QString>
#include <QStringView>

#include <optional>

namespace lk {

std::optional<QString> resolveMediaReference(const QString &folder, const QString &name);

// The name ends (after its last "/") in an extension of the media the
// importers take (LKImporter::fileContainsImportableImage and its sound and
// video siblings): a name that does not is text without a look at the disk.
bool hasImportableMediaExtension(QStringView name);

} // namespace lk
