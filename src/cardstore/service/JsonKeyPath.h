#pragma once

#include <QJsonValue>
#include <QString>

namespace lk::cardstore {

// The value at a dotted key path ("image.url") of a JSON value; anything that
// is not an object along the way, and an empty path, read as missing
// (QJsonValue::Undefined). A JSON null stays null.
QJsonValue valueAtKeyPath(const QJsonValue &root, const QString &keyPath);

} // namespace lk::cardstore
