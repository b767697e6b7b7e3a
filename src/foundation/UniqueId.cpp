#include "foundation/UniqueId.h"

#include <QCoreApplication>
#include <QUuid>

#include <atomic>

namespace lk {

QString UniqueId::uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString UniqueId::processUniqueString()
{
    // The sequence number makes two calls differ even if the random source
    // ever repeated itself within one run.
    static std::atomic<quint64> sequence{0};
    const quint64 n = ++sequence;
    return QStringLiteral("%1-%2-%3")
        .arg(uuidString())
        .arg(QCoreApplication::applicationPid())
        .arg(n, 16, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace lk
