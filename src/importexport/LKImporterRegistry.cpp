/*
 * Registers the importers that come with the program and finds one for a file extension.
 * standard() fills the list, and importerForFileType() walks it in that order, calling the factory
 * of the first match, so the importer belongs to the caller.
 */
#include "importexport/LKImporterRegistry.h"

#include "importexport/LKLarkspanTwoArchiveImporter.h"
#include "importexport/delimited/LKDelimitedTextImporter.h"
#include "importexport/previousversion/LKLarkspanOneImporter.h"
#include "importexport/studyarchive/LKStudyArchiveImporter.h"

namespace lk {

LKImporterRegistry LKImporterRegistry::standard()
{
    LKImporterRegistry registry;
    // The order matters: if two entries claim the same extension, the one added first gets the
    // file.
    registry.add<LKLarkspanOneImporter>();
    registry.add<LKLarkspanTwoArchiveImporter>();
    registry.add<LKDelimitedTextImporter>();
    registry.add<LKStudyArchiveImporter>();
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
