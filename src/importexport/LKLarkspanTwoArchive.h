#pragma once

// What the program's own archive's writer and reader share: the names of
// the archive's folder, property list and media folder, the envelope keys,
// and the unique work folders both make in the private temporary folder.
//
// A .larkspan2 file is a zip (ZipArchive) of the folder "Archive" holding
// "Data.plist" and "Media". Data.plist is an XML property list:
//   {"propertyListVersion": 0, "cases": [case, ...]}
//   case: {"title": string, "propertyListVersion": 0,
//          "cases": [case, ...]  (a collection)  or  "notes": [note list, ...]}
// A note list is the note's copy property list with content; each media
// value in it is the name of a file in "Media".

#include "foundation/Error.h"

#include <QString>
#include <QVariant>

namespace lk {

class Paths;

namespace LarkspanTwoArchive {

inline const QString ArchiveFolderName = QStringLiteral("Archive");
inline const QString MediaFolderName = QStringLiteral("Media");
inline const QString DataFileName = QStringLiteral("Data.plist");
inline const QString VersionKey = QStringLiteral("propertyListVersion");
inline const QString CasesKey = QStringLiteral("cases");
inline const QString NotesKey = QStringLiteral("notes");
inline const QString TitleKey = QStringLiteral("title");
inline const QString FileType = QStringLiteral("larkspan2");

// A new, uniquely named folder "<prefix>-XXXXXX" (mode 0700) in the private
// temporary folder; empty with `error` set when none can be made. The
// process holds a lock (flock) on it until a WorkFolderGuard removes it,
// so that sweepWorkFolders can tell a live folder from a leftover.
QString makeWorkFolder(const Paths &paths, const QString &prefix, Error *error);

// Removes the work folders that a killed process left in the private
// temporary folder: only the program's own ("ArchiveExport-",
// "ArchiveImport-", "PreviousVersionImport-", "StudyArchive-",
// "StudyArchiveExport-" and six letters or digits), real folders of this
// user whose lock no running process holds. Answers how many it removed.
// Run at start.
int sweepWorkFolders(const Paths &paths);

// Checks the shape of Data.plist's root before anything is made from it:
// a dictionary whose "cases" is an array of dictionaries, each with a title
// that is text when present, "cases" an array (a collection, checked the
// same way, at most 64 levels deep) or "notes" an array of dictionaries.
// False with `error` (LKErrorDomain 0) saying what is wrong otherwise.
bool validateEnvelope(const QVariant &root, Error *error);

// Removes a work folder however the scope is left, then gives up its lock.
class WorkFolderGuard
{
public:
    explicit WorkFolderGuard(QString path) : m_path(std::move(path)) {}
    ~WorkFolderGuard();
    WorkFolderGuard(const WorkFolderGuard &) = delete;
    WorkFolderGuard &operator=(const WorkFolderGuard &) = delete;

private:
    QString m_path;
};

} // namespace LarkspanTwoArchive

} // namespace lk
