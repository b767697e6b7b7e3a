#pragma once

#include <QString>

namespace lk {

// What every error of opening a store file carries in its user info, so
// that whoever shows it can tell the person which file it is and what is
// wrong with it without reading the description's words.
namespace StoreFileErrors {

// The path of the store file (QString).
inline const QString PathKey = QStringLiteral("StoreFilePath");
// Exactly one of the problems below (QString).
inline const QString ProblemKey = QStringLiteral("StoreFileProblem");

// The file is a store of ours, but SQLite finds it damaged (or an I/O
// error stops it being read, or it holds what no version of the program
// would put there).
inline const QString Damaged = QStringLiteral("damaged");
// The file is not a store of this program at all.
inline const QString NotAStore = QStringLiteral("notAStore");
// A newer version of the program wrote it, as its model version says.
inline const QString NewerVersion = QStringLiteral("newerVersion");
// The file or its folder may not be read or written by us.
inline const QString NoPermission = QStringLiteral("noPermission");
// The disk holding it has no room for what opening must write.
inline const QString DiskFull = QStringLiteral("diskFull");
// A save was cut short and only a read-write open can undo it.
inline const QString CutShort = QStringLiteral("cutShort");

} // namespace StoreFileErrors

} // namespace lk
