/*
 * Turns notes or a single facet into archive bytes and makes new objects from such bytes, while
 * the media travel as files in a folder instead of inside the bytes. Both directions ask
 * cacheDirectory for that folder and build a transformer around it. Writing records each file name
 * in a process-wide set, and reading a name back consults the same set. That set and the set of
 * rotated folders share one mutex; everything else is local to a call.
 */
#include "library/LKNotesPasteboardData.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/transformers/LKDataToFileValueTransformer.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/ValueTransformer.h"

#include <QDir>
#include <QSet>

#include <mutex>

namespace lk {

namespace {

// The copied-media folders this process has rotated, and the file names it
// wrote into them.
struct CopiedMedia
{
    std::mutex mutex;
    QSet<QString> rotatedFolders;
    // Nothing here takes entries out again, so a name once written stays readable for the life of
    // the process.
    QSet<QString> writtenFiles; // folder + '/' + name
};

CopiedMedia &copiedMedia()
{
    // Built on the first call; C++ makes that initialisation thread-safe, so it needs no lock of
    // its own.
    static CopiedMedia media;
    return media;
}

// Media data to and from files of the copied-media folder, for one copy or
// one paste.
class CopiedMediaTransformer : public ValueTransformer
{
public:
    explicit CopiedMediaTransformer(const QString &folder) : m_folder(folder), m_files(folder) {}

    QVariant transformedValue(const QVariant &value) const override
    {
        const QVariant name = m_files.transformedValue(value);
        // A null or non-string result is handed on but not recorded, so nothing can later be read
        // back under it.
        if (!name.isNull() && name.typeId() == QMetaType::QString) {
            CopiedMedia &media = copiedMedia();
            std::lock_guard lock(media.mutex);
            media.writtenFiles.insert(m_folder + QLatin1Char('/') + name.toString());
        }
        return name;
    }
    QVariant reverseTransformedValue(const QVariant &value) const override
    {
        // The value comes out of the pasted archive and may be of any type; without this test
        // toString() would turn a number into a name.
        if (value.typeId() != QMetaType::QString)
            return {};
        {
            CopiedMedia &media = copiedMedia();
            std::lock_guard lock(media.mutex);
            // The whole key must match. With the folder /c/CopiedMedia, the name a.png is looked
            // up as /c/CopiedMedia/a.png, so the same name written into another folder does not
            // count.
            if (!media.writtenFiles.contains(m_folder + QLatin1Char('/') + value.toString())) {
                qCWarning(lcLibrary).noquote() << "Pasted media file not written by this run ignored:"
                                               << value.toString().left(200);
                return {};
            }
        }
        return m_files.reverseTransformedValue(value);
    }

private:
    const QString m_folder;
    const LKDataToFileValueTransformer m_files;
};

CopyTransformers copiedMediaTransformers(const Paths &paths)
{
    return {{LKDataToFileValueTransformer::name(),
             std::make_shared<CopiedMediaTransformer>(LKNotesPasteboardData::cacheDirectory(paths))}};
}

} // namespace

QString LKNotesPasteboardData::cacheDirectory(const Paths &paths)
{
    const QString folder = QDir(paths.cachesDirectory()).filePath(QStringLiteral("Larkspan/CopiedMedia"));
    // The folder is marked as rotated under the lock, before the rotation itself. A second
    // rotation in the same run would take away files that copied data still names.
    bool rotate = false;
    {
        CopiedMedia &media = copiedMedia();
        std::lock_guard lock(media.mutex);
        if (!media.rotatedFolders.contains(folder)) {
            media.rotatedFolders.insert(folder);
            rotate = true;
        }
    }
    if (rotate)
        LKMediaFile::rotateCacheDirectory(folder);
    // Has to follow the rotation, which moves the folder away; on later calls it only confirms
    // that the folder exists.
    QDir().mkpath(folder);
    return folder;
}

QByteArray LKNotesPasteboardData::dataForNotes(const QList<LKNote *> &notes, const Paths &paths)
{
    const CopyTransformers transformers = copiedMediaTransformers(paths);
    QVariantList list;
    for (LKNote *note : notes)
        list.append(note->propertyListIncludeContent(true, transformers));
    return KeyedArchiver::archivedDataWithRootObject(list);
}

std::optional<QList<LKNote *>> LKNotesPasteboardData::notesFromData(const QByteArray &data,
                                                               ManagedObjectContext &context, const Paths &paths)
{
    // Built-in property-list classes only: no class of ours is made from
    // pasted data.
    const ArchiveClassRegistry builtInsOnly;
    Error error;
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(data, builtInsOnly, &error);
    // A readable archive of another kind is refused too, such as the single map that dataForFacet
    // writes. The error is null in that case, so the log falls back on its own text.
    if (!root.isValid() || root.typeId() != QMetaType::QVariantList) {
        qCWarning(lcLibrary).noquote() << "Pasted notes data cannot be read:"
                                       << (error.isNull() ? QStringLiteral("not a list of notes") : error.toString());
        return std::nullopt;
    }
    const LKManagedObjectClass *noteClass =
        LKManagedObjectClass::forEntity(context.model().entityNamed(LKNote::EntityName));
    if (!noteClass)
        return std::nullopt;

    // Made only once the data is accepted, so unreadable data never touches the folder. One set of
    // transformers serves all the notes of the paste.
    const CopyTransformers transformers = copiedMediaTransformers(paths);
    QList<LKNote *> notes;
    for (const QVariant &element : root.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        auto *note =
            dynamic_cast<LKNote *>(noteClass->managedObjectFromPropertyList(element.toMap(), &context, transformers));
        // Covers both a failed creation and an object of another class, as the cast gives null for
        // either.
        if (!note)
            continue;
        for (LKNoteFacet *facet : note->orderedNoteFacets())
            facet->generateMediaRepresentations();
        notes.append(note);
    }
    return notes;
}

QByteArray LKNotesPasteboardData::dataForFacet(const LKNoteFacet *facet, const Paths &paths)
{
    // The empty result is one that facetFromData turns down by its size test.
    if (!facet)
        return {};
    return KeyedArchiver::archivedDataWithRootObject(
        facet->propertyListIncludeContent(true, copiedMediaTransformers(paths)));
}

LKNoteFacet *LKNotesPasteboardData::facetFromData(const QByteArray &data, ManagedObjectContext &context,
                                                  const Paths &paths)
{
    // Tested before unarchiving, so that oversized input is never parsed. The limit itself still
    // passes: 4194304 bytes are read, 4194305 are not.
    if (data.isEmpty() || data.size() > MaximumFacetDataSize) {
        qCWarning(lcLibrary).noquote() << "Pasted facet data is empty or too large:" << data.size();
        return nullptr;
    }
    const ArchiveClassRegistry builtInsOnly;
    Error error;
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(data, builtInsOnly, &error);
    // A facet's property list names its text; any other dictionary is not
    // a facet.
    if (!root.isValid() || root.typeId() != QMetaType::QVariantMap ||
        !root.toMap().contains(LKNoteFacet::ScalableTextKey)) {
        qCWarning(lcLibrary).noquote() << "Pasted facet data cannot be read:"
                                       << (error.isNull() ? QStringLiteral("not a facet") : error.toString());
        return nullptr;
    }
    const LKManagedObjectClass *facetClass =
        LKManagedObjectClass::forEntity(context.model().entityNamed(LKNoteFacet::EntityName));
    if (!facetClass)
        return nullptr;
    auto *facet = dynamic_cast<LKNoteFacet *>(
        facetClass->managedObjectFromPropertyList(root.toMap(), &context, copiedMediaTransformers(paths)));
    if (facet)
        facet->generateMediaRepresentations();
    return facet;
}

} // namespace lk
