#include "sync/core/QSXLog.h"

#include "foundation/Logging.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

int QSXLog::verbosity()
{
    return SyncEnvironment::current().logVerbosity();
}

void QSXLog::setVerbosity(int verbosity)
{
    SyncEnvironment::current().setLogVerbosity(verbosity);
}

void QSXLog::logWithVerbosity(int level, const QString &line)
{
    if (verbosity() < level)
        return;
    systemLog(line);
}

QString QSXLog::lineFromMethod(const char *classAndMethod, const QString &message)
{
    return QString::fromUtf8(classAndMethod ? classAndMethod : "") + QStringLiteral(" : ") + message;
}

} // namespace lk
