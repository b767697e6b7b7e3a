/*
 * Builds an archive in a work folder and zips it to the destination. exportCases() and
 * exportNotes() differ in the list of case dictionaries they make and in their progress steps;
 * each hands writeArchive() a callback that makes the list. writeArchive() creates the media
 * folder first, because the callback writes media into it through ExportMediaTransformer while the
 * notes are turned into property lists. It then writes Data.plist beside the media and compresses
 * the whole folder.
 */
#include "importexport/LKLarkspanTwoArchiveExporter.h"

#include "foundation/Environment.h"
#include "foundation/FileDescriptor.h"
#include "foundation/PropertyList.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "importexport/ZipArchive.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/transformers/LKDataToFileValueTransformer.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QUuid>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace lk {

namespace {

using namespace LarkspanTwoArchive;

// The export's media folder: each medium goes to a new file under a fresh
// unique name, created exclusively (never through a link) in the export's
// own new work folder. The files are scratch copies zipped a moment later,
// so they are not flushed to disk one by one; a medium that cannot be
// written is remembered, so the export fails instead of leaving it out.
class ExportMediaTransformer : public ValueTransformer
{
public:
    explicit ExportMediaTransformer(const QString &folder) : m_folder(folder), m_files(folder) {}

    // Answers the new file's name, which takes the place of the bytes in the note's property list.
    // A value that is null or not a byte array gives a null value and does not count as a failure.
    QVariant transformedValue(const QVariant &value) const override
    {
        if (value.isNull() || value.typeId() != QMetaType::QByteArray)
            return {};
        const QByteArray bytes = value.toByteArray();
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        FileDescriptor out(::open(QFile::encodeName(m_folder + QLatin1Char('/') + name).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        bool ok = out.isOpen();
        // write() may take fewer bytes than asked, so the loop goes on from done: if 4096 of 10000
        // bytes are written, the next call offers the remaining 5904. An interrupted call is
        // repeated, and a result of 0 counts as a failure, which keeps the loop from running
        // forever. Empty data skips the loop and leaves an empty file.
        for (qsizetype done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(out.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? n : 0;
        }
        if (!ok) {
            // The null value returned next looks the same as the one for a missing medium, so the
            // flag is what tells writeArchive() that something was lost.
            m_failed = true;
            return {};
        }
        return name;
    }
    QVariant reverseTransformedValue(const QVariant &value) const override
    {
        return m_files.reverseTransformedValue(value);
    }
    bool failed() const { return m_failed.load(); }

private:
    QString m_folder;
    LKDataToFileValueTransformer m_files;
    // Mutable because transformedValue() is const in the base class yet has to record a failure.
    mutable std::atomic<bool> m_failed{false};
};

Error unexpectedExportError()
{
    return Error::withDescription(QStringLiteral("LKErrorDomain"), 0,
                                  QObject::tr("An unexpected error occurred during the export."));
}

} // namespace

QStringList LKLarkspanTwoArchiveExporter::exportFileTypes()
{
    return {FileType};
}

QString LKLarkspanTwoArchiveExporter::exportType() const
{
    return FileType;
}

// Turns notes into property lists one at a time, writing their media through the transformers on
// the way. Null notes are skipped, so the result can be shorter than the input.
QVariantList LKLarkspanTwoArchiveExporter::propertyListsForNotes(const QList<LKNote *> &notes,
                                                                 const CopyTransformers &transformers)
{
    QVariantList lists;
    lists.reserve(notes.size());
    for (LKNote *note : notes) {
        if (!note)
            continue;
        lists.append(note->propertyListIncludeContent(true, transformers));
        // The media are in their files now: their bytes need not stay in
        // memory for the rest of the export.
        ManagedObjectContext *context = note->managedObjectContext();
        for (LKNoteFacet *facet : note->orderedNoteFacets()) {
            for (LKMediaFile *media :
                 {facet->imageMediaFile(), facet->imageThumbnailMediaFile(), facet->audioMediaFile(),
                  facet->videoMediaFile(), facet->videoPosterMediaFile()}) {
                // Runs after the note's property list is made, since making it reads the media. A
                // medium that reports changes of its own is not refreshed, and a facet without a
                // given medium yields null here.
                if (context && media && !media->hasChanges())
                    context->refreshObject(media, false);
            }
        }
    }
    return lists;
}

// Recurses through collections and gives up as soon as one child yields nothing, so a partly
// filled collection does not reach the archive.
std::optional<QVariantMap>
LKLarkspanTwoArchiveExporter::propertyListForCase(LKCase *aCase, const CopyTransformers &transformers)
{
    if (!aCase)
        return std::nullopt;
    QVariantMap dictionary;
    dictionary.insert(TitleKey, aCase->title().isNull() ? QString(QLatin1String("")) : aCase->title());
    dictionary.insert(VersionKey, 0);
    // The key written here decides what the reader makes: "notes" comes back as a manual case,
    // "cases" as a collection.
    if (!aCase->canContainDescendentCases()) {
        dictionary.insert(NotesKey, propertyListsForNotes(aCase->orderedNotes(), transformers));
        return dictionary;
    }
    QVariantList children;
    // A case that can contain others but is not an LKCollectionCase still gets an empty "cases"
    // list, so it is read back as an empty collection.
    if (auto *collection = dynamic_cast<LKCollectionCase *>(aCase)) {
        for (LKCase *child : collection->orderedCases()) {
            std::optional<QVariantMap> childDictionary = propertyListForCase(child, transformers);
            if (!childDictionary)
                return std::nullopt;
            children.append(*childDictionary);
        }
    }
    dictionary.insert(CasesKey, children);
    return dictionary;
}

bool LKLarkspanTwoArchiveExporter::exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context,
                                               const QString &path, Error *error)
{
    // Cases that lie inside another handed-over collection are dropped here, because
    // propertyListForCase() writes them as part of that collection.
    const QList<LKCase *> roots = rootCasesForSelectedCases(cases);
    const qsizetype handedOver = cases.size();
    return writeArchive(
        context, path,
        [this, roots, handedOver](const CopyTransformers &transformers,
                                  Error *envelopeError) -> std::optional<QVariantList> {
            QVariantList list;
            for (qsizetype k = 0; k < roots.size(); ++k) {
                std::optional<QVariantMap> dictionary = propertyListForCase(roots.at(k), transformers);
                if (!dictionary) {
                    *envelopeError = unexpectedExportError();
                    return std::nullopt;
                }
                list.append(*dictionary);
                // The divisor is the number of cases handed over, not of roots. With 4 handed over
                // and 2 roots the reports are 0.1875 and 0.375, and the next one is
                // writeArchive()'s 0.9; with as many roots as cases this ends at 0.75.
                reportProgress(0.75 * double(k + 1) / double(handedOver));
            }
            return list;
        },
        -1, 0.9, error);
}

bool LKLarkspanTwoArchiveExporter::exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context,
                                               const QString &path, Error *error)
{
    // Reports 0, 0.25, 0.5, 0.75 and 1 in turn, as the callback itself reports nothing. The reader
    // sees a single case dictionary with "notes" and makes one manual case of it.
    return writeArchive(
        context, path,
        [notes](const CopyTransformers &transformers, Error *) -> std::optional<QVariantList> {
            QVariantMap dictionary;
            dictionary.insert(TitleKey, QObject::tr("Exported Notes"));
            dictionary.insert(VersionKey, 0);
            dictionary.insert(NotesKey, propertyListsForNotes(notes, transformers));
            return QVariantList{dictionary};
        },
        0.25, 0.5, error);
}

// The callback runs once, on the calling thread, before this returns. A negative afterEnvelope
// means that it reports its own progress; the steps after the envelope and after the zip are then
// left out, since 0.75 following 0.9 would move the progress backwards.
bool LKLarkspanTwoArchiveExporter::writeArchive(ManagedObjectContext *context, const QString &path,
                                                const Envelope &cases, double afterEnvelope,
                                                double afterPlist, Error *error)
{
    Error failure;
    const auto fail = [&](const Error &reason) {
        if (error)
            *error = reason;
        return false;
    };
    reportProgress(0.0);
    if (!context)
        return fail(unexpectedExportError());
    const QString work =
        makeWorkFolder(context->environment().paths(), QStringLiteral("ArchiveExport"), &failure);
    if (work.isEmpty())
        return fail(failure);
    // From here on each return removes the work folder, including the finished one, whose zip has
    // been written to path by then.
    WorkFolderGuard guard(work);
    const QString archive = QDir(work).filePath(ArchiveFolderName);
    const QString media = QDir(archive).filePath(MediaFolderName);
    if (!QDir().mkpath(media))
        return fail(Error::withDescription(QStringLiteral("LKErrorDomain"), 0,
                                           QObject::tr("The archive's work folder could not be made."),
                                           QObject::tr("Check that the disk has room, then try again.")));

    auto transformer = std::make_shared<ExportMediaTransformer>(media);
    // Filed under the name of the standard file transformer, so that the notes' copy code looks it
    // up in place of that one.
    const CopyTransformers transformers{{LKDataToFileValueTransformer::name(), transformer}};
    std::optional<QVariantList> list = cases(transformers, &failure);
    if (!list)
        return fail(failure);
    // Can be asked only after the callback has run, since the media are written during it.
    // Stopping here keeps an archive with missing media from being zipped.
    if (transformer->failed())
        return fail(
            Error::withDescription(QStringLiteral("LKErrorDomain"), 0,
                                   QObject::tr("A medium of the exported notes could not be written."),
                                   QObject::tr("Check that the disk has room, then try again.")));
    if (afterEnvelope >= 0)
        reportProgress(afterEnvelope);

    QVariantMap root;
    root.insert(VersionKey, 0);
    root.insert(CasesKey, *list);
    // The plist comes after the media because it holds the file names that the transformer made up
    // for them.
    if (!PropertyList::writeFile(root, QDir(archive).filePath(DataFileName), PropertyList::Format::Xml,
                                 &failure))
        return fail(Error::withDescription(QStringLiteral("LKErrorDomain"), 0,
                                           QObject::tr("The list of exported notes could not be written."),
                                           failure.localizedDescription()));
    reportProgress(afterPlist);
    // Passes the Archive folder itself, not the work folder around it, since the importer looks
    // for Data.plist and Media under "Archive".
    if (!ZipArchive::compressArchiveWithRootDirectory(archive, path, &failure,
                                                      &context->environment().paths()))
        return fail(failure);
    if (afterEnvelope >= 0)
        reportProgress(0.75);
    reportProgress(1.0);
    return true;
}

} // namespace lk
