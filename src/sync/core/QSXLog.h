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

    // The two at once: "<class and method> : <message>" at the level.
    static void log(const SyncEnvironment &environment, int level, const char *classAndMethod,
                    const QString &message);
};

// The log(level, method, message) of a manager, an operation or a task
// runner: one writer per object, bound to its environment, so that no
// class writes its own.
class QSXLogWriter
{
public:
    explicit QSXLogWriter(const SyncEnvironment &environment) : m_environment(environment) {}
    void operator()(int level, const char *classAndMethod, const QString &message) const
    {
        QSXLog::log(m_environment, level, classAndMethod, message);
    }

private:
    const SyncEnvironment &m_environment;
};

} // namespace lk
