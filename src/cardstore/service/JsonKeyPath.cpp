/*
 * Walks down nested JSON objects, one key of a dotted path at a time.
 */
#include "cardstore/service/JsonKeyPath.h"

#include <QJsonObject>

namespace lk::cardstore {

QJsonValue valueAtKeyPath(const QJsonValue &root, const QString &keyPath)
{
    if (keyPath.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonValue value = root;
    for (const QStringView key : QStringView(keyPath).split(QLatin1Char('.'))) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        // An absent key gives Undefined, which is not an object, so the next key ends the walk.
        value = value.toObject().value(key);
    }
    return value;
}

} // namespace lk::cardstore
