/*
 * Turns a caught exception into one line of text for the system log.
 */
#include "foundation/CallbackGuard.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"

namespace lk {

QString describeException(const std::exception_ptr &exception)
{
    if (!exception)
        return QStringLiteral("no exception");
    try {
        // Rethrowing lets the handlers find the type behind the pointer. Exception derives from
        // std::exception, so its handler must come first to be reached.
        std::rethrow_exception(exception);
    } catch (const Exception &e) {
        return QStringLiteral("%1: %2").arg(e.name(), e.reason());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void logEscapedException(const QString &what, const std::exception_ptr &exception)
{
    systemLog(QStringLiteral("Exception in %1: %2").arg(what, describeException(exception)));
}

} // namespace lk
