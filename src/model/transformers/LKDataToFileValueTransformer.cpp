/*
 * Swaps byte arrays for file names and back, with the bytes kept in one folder through
 * FolderFiles. Since forward answers a bare name, reading it back needs a transformer whose folder
 * holds that file.
 */
#include "model/transformers/LKDataToFileValueTransformer.h"

#include "foundation/FolderFiles.h"
#include "foundation/Logging.h"
#include "foundation/UniqueId.h"

namespace lk {

QVariant LKDataToFileValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QByteArray || m_directoryPath.isEmpty())
        return {};
    const QString fileName = UniqueId::processUniqueString();
    QString error;
    if (!FolderFiles::write(m_directoryPath, fileName, value.toByteArray(), &error)) {
        qCWarning(lcModel).noquote() << "Could not move data out to a file:" << error;
        return {};
    }
    return QVariant(fileName);
}

QVariant LKDataToFileValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString || m_directoryPath.isEmpty())
        return {};
    QString error;
    std::optional<QByteArray> bytes = FolderFiles::read(m_directoryPath, value.toString(), &error);
    // The optional is tested, not the bytes, so an empty array that was read successfully is still
    // answered as data.
    if (!bytes) {
        qCWarning(lcModel).noquote() << "Could not read data back from a file:" << error;
        return {};
    }
    return QVariant(*bytes);
}

} // namespace lk
