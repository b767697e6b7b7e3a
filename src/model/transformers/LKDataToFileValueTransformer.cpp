#include "model/transformers/LKDataToFileValueTransformer.h"

#include "foundation/Paths.h"
#include "foundation/UniqueId.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace lk {

QVariant LKDataToFileValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QByteArray || m_directoryPath.isEmpty())
        return {};
    const QString fileName = UniqueId::processUniqueString();
    QSaveFile file(QDir(m_directoryPath).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray data = value.toByteArray();
    if (file.write(data) != data.size() || !file.commit())
        return {};
    return QVariant(fileName);
}

QVariant LKDataToFileValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString || m_directoryPath.isEmpty())
        return {};
    const QString fileName = value.toString();
    if (!isPlainPathComponent(fileName))
        return {};
    QFile file(QDir(m_directoryPath).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QVariant(file.readAll());
}

} // namespace lk
