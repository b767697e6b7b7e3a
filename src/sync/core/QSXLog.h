#pragma once

#include <QString>

namespace lk {

class SyncEnvironment;

// The sync engine's diagnostic lines, gated by the log verbosity of the
// caller's sync environment (SyncEnvironment::logVerbosity): a line is
// written to the system log when the verbosity is at least its level, and
// dropped silently otherwise.
//
// Levels in use: 1 failures and unexpected conditions, 9 each change applied
// or recorded, 10 and 20 start and end of manager-level processes, 50 and 60
// steps of operations, 100 detail of single files and records, 200
// directory-watcher detail.
class QSXLog
{
public:
    // Writes the line as it stands: a '%' inside it (from a path or an
    // error's text) is printed, never read as a format directive.
    static void logWithVerbosity(const SyncEnvironment &environment, int level, const QString &line);

    // The engine's line form, "<class and method> : <message>", which every
    // call site composes before logging.
    static QString lineFromMethod(const char *classAndMethod, const QString &message);
};

} // namespace lk
