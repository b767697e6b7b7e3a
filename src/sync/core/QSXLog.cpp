/*
 * Composes the engine's log lines and passes them to the system log when the environment's
 * verbosity reaches their level.
 */
#include "sync/core/QSXLog.h"

#include "foundation/Logging.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

void QSXLog::logWithVerbosity(const SyncEnvironment &environment, int level, const QString &line)
{
    // With verbosity 10, lines of levels 1, 9 and 10 pass and level 50 is dropped.
    if (environment.logVerbosity() < level)
        return;
    systemLog(line);
}

QString QSXLog::lineFromMethod(const char *classAndMethod, const QString &message)
{
    return QString::fromUtf8(classAndMethod ? classAndMethod : "") + QStringLiteral(" : ") + message;
}

void QSXLog::log(const SyncEnvironment &environment, int level, const char *classAndMethod,
                 const QString &message)
{
    logWithVerbosity(environment, level, lineFromMethod(classAndMethod, message));
}

} // namespace lk
