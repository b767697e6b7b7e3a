#include "importexport/LKImporterRegistry.h"

#include "importexport/LKLarkspanTwoArchiveImporter.h"

namespace lk {

LKImporterRegistry LKImporterRegistry::standard()
{
    // The previous version's importer, delimited text and study archives
    // join here, in that order around this one, as they are written.
    LKImporterRegistry registry;
    registry.add<LKLarkspanTwoArchiveImporter>();
    return registry;
}

std::unique_ptr<LKImporter> LKImporterRegistry::importerForFileType(const QString &extension) const
{
    const QString lower = extension.toLower();
    for (const Entry &entry : m_entries) {
        if (entry.types.contains(lower))
            return entry.make();
    }
    return nullptr;
}

QStringList LKImporterRegistry::importFileTypes() const
{
    QStringList types;
    for (const Entry &entry : m_entries)
        types += entry.types;
    return types;
}

} // namespace lk
