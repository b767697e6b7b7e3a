/*
 * Unpacks an archive into a work folder, checks its property list and rebuilds the cases and notes
 * in a child context of the library's main context. importFromPath() sets up the media transformer
 * before importCasesFromPropertyList() runs, because the notes read their media files through it.
 * That method recurses through collections and leaves the notes of each manual case to
 * importNotesFromPropertyList(). Nothing reaches the main context until the single save at the
 * end, so a refusal or a cancel before it leaves the library as it was.
 */
#include "importexport/LKLarkspanTwoArchiveImporter.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/PropertyList.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/transformers/LKDataToFileValueTransformer.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

namespace lk {

namespace {

using namespace LarkspanTwoArchive;

// Joins the file's name and the reason into one message, such as “a.larkspan2” could not be
// imported. Its list of cases is missing. Errors from unzipping and saving are passed on without
// it.
Error refusal(const QString &path, const QString &why)
{
    return Error::withDescription(
        LKLibrary::ErrorDomain, 0,
        QObject::tr("\u201c%1\u201d could not be imported. %2").arg(QFileInfo(path).fileName(), why),
        QObject::tr("The archive is damaged or was not made by Larkspan. Nothing was imported."));
}

} // namespace

QStringList LKLarkspanTwoArchiveImporter::importTypes()
{
    return {FileType};
}

bool LKLarkspanTwoArchiveImporter::validateEnvelope(const QVariant &root, Error *error)
{
    return LarkspanTwoArchive::validateEnvelope(root, error);
}

bool LKLarkspanTwoArchiveImporter::importFromPath(const QString &path, LKLibrary *library, Error *error)
{
    reportProgress(0.0);
    // Each way out goes through here, so progress ends at 1.0 after a failure too, and the
    // caller's error is written only on failure.
    const auto answer = [&](bool ok, const Error &failure) {
        if (!ok && error)
            *error = failure;
        reportProgress(1.0);
        return ok;
    };
    ManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
    if (!main)
        return answer(false, refusal(path, QObject::tr("No library is open.")));

    ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, main);
    Error failure;
    const QString work =
        makeWorkFolder(library->environment().paths(), QStringLiteral("ArchiveImport"), &failure);
    if (work.isEmpty())
        return answer(false, failure);
    WorkFolderGuard guard(work);
    // Declared after the context and the guard, so it is destroyed before them: the context lets
    // go of its objects while the media files still exist, and only then is the work folder
    // removed. Clearing the two members keeps the importer from pointing at a deleted folder.
    struct Cleanup
    {
        LKLarkspanTwoArchiveImporter *importer;
        ManagedObjectContext &context;
        ~Cleanup()
        {
            context.reset();
            importer->m_mediaDirectory.clear();
            importer->m_transformers.clear();
        }
    } cleanup{this, context};

    if (!ZipArchive::uncompressArchiveAtPath(path, work, &failure, m_zipLimits))
        return answer(false, failure);

    const QString archive = QDir(work).filePath(ArchiveFolderName);
    m_mediaDirectory = QDir(archive).filePath(MediaFolderName);
    // Turns the file names in the notes back into the bytes of the files in this import's own
    // media folder.
    m_transformers = {{LKDataToFileValueTransformer::name(),
                       std::make_shared<LKDataToFileValueTransformer>(m_mediaDirectory)}};

    Error plistError;
    const QVariant root = PropertyList::fromFile(QDir(archive).filePath(DataFileName), &plistError);
    if (root.isNull())
        return answer(false, refusal(path, QObject::tr("Its list of notes is missing or unreadable.")));
    // Has to come before the first insert: the code below converts with toMap() and toList(),
    // which would quietly turn values of the wrong type into empty ones.
    if (!validateEnvelope(root, &failure))
        return answer(false, refusal(path, failure.localizedDescription()));

    // Imported cases are placed after those already at the top level. With 3 there, two imported
    // ones get the order indexes 3 and 4.
    m_topLevelCount = int(LKCase::rootUserCasesInManagedObjectContext(&context).size());
    importCasesFromPropertyList(root.toMap().value(CasesKey).toList(), nullptr, &context, m_topLevelCount);

    // A medium whose name read back as no data is left out, so that the
    // rest of its note can be saved.
    for (ManagedObject *object : context.insertedObjects()) {
        auto *media = dynamic_cast<LKMediaFile *>(object);
        if (media && !media->isDeleted() && media->data().isEmpty())
            media->repairForError(Error());
    }

    // On a cancel importNotesFromPropertyList() returns early without an error, so the context may
    // hold half-filled cases. This test before the save is what discards them.
    if (isCancelled())
        return answer(false, cancelledError());
    bool saved = false;
    // An exception from the save is turned into an ordinary error here, so the caller gets false
    // instead of having to catch it.
    try {
        saved = context.save(&failure);
        if (!saved)
            qCWarning(lcImportExport).noquote() << "Failed to save:" << failure.toString();
    } catch (const std::exception &exception) {
        qCWarning(lcImportExport).noquote() << "Exception thrown during import:" << exception.what();
        failure =
            Error::withDescription(LKLibrary::ErrorDomain, 0,
                                   QObject::tr("An unexpected error occurred while saving imported data."));
    }
    if (saved)
        return answer(true, {});
    // Covers a save that fails without giving an error, so that a failed import still has a
    // description.
    if (failure.isNull())
        failure =
            Error::withDescription(LKLibrary::ErrorDomain, 0,
                                   QObject::tr("An unexpected error occurred while saving imported data."));
    return answer(false, failure);
}

// Makes one case for each dictionary and recurses for collections. A null collection stands for
// the top level; beginningAtIndex is the order index of the first case made.
void LKLarkspanTwoArchiveImporter::importCasesFromPropertyList(const QVariantList &list,
                                                               LKCollectionCase *collection,
                                                               ManagedObjectContext *context,
                                                               int beginningAtIndex)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Only the top level reports, as nested lists would make the fraction jump back. Four
        // cases give 0.125, 0.25, 0.375 and 0.5, each before its case is made, which leaves the
        // upper half for the save.
        if (!collection)
            reportProgress(0.5 * double(i + 1) / double(list.size()));
        const QVariantMap dictionary = list.at(i).toMap();
        LKCase *made = nullptr;
        if (!dictionary.contains(CasesKey)) {
            auto *manual = context->insert<LKManualCase>(LKManualCase::EntityName);
            manual->setNoteTemplate(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context));
            importNotesFromPropertyList(dictionary.value(NotesKey).toList(), manual, context);
            made = manual;
        } else {
            auto *child = context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
            // A new collection has no cases yet, so its children are numbered from 0. They are
            // attached to it before it is attached to its own parent below.
            importCasesFromPropertyList(dictionary.value(CasesKey).toList(), child, context, 0);
            made = child;
        }
        made->setTitle(dictionary.value(TitleKey).toString());
        made->setOrderIndex(beginningAtIndex + int(i));
        made->changeCollection(collection);
    }
}

void LKLarkspanTwoArchiveImporter::importNotesFromPropertyList(const QVariantList &list,
                                                               LKManualCase *manualCase,
                                                               ManagedObjectContext *context)
{
    if (list.isEmpty())
        return;
    const LKManagedObjectClass *noteClass =
        LKManagedObjectClass::forEntity(context->model().entityNamed(LKNote::EntityName));
    if (!noteClass)
        return;
    for (const QVariant &element : list) {
        // Asked before each note, so a cancel does not wait for the rest of a long list. The outer
        // loop still makes the remaining cases, but without notes.
        if (isCancelled())
            return;
        auto *note = dynamic_cast<LKNote *>(
            noteClass->managedObjectFromPropertyList(element.toMap(), context, m_transformers));
        // An element that gives no note is skipped, and the rest of the list is still imported.
        if (!note)
            continue;
        note->setWasInLastImport(true);
        note->addToManualCase(manualCase);
        for (LKNoteFacet *facet : note->orderedNoteFacets()) {
            facet->takeImagesThroughIntake();
            facet->generateMediaRepresentations();
        }
    }
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(context);
}

} // namespace lk
