#include "importexport/delimited/LKDelimitedTextImporter.h"

#include "foundation/Logging.h"
#include "foundation/ext/StringExtensions.h"
#include "importexport/delimited/LKMediaReference.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetBatch.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/MediaProbe.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/SqliteStore.h"

#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <limits>
#include <optional>

namespace lk {

namespace {

Error unexpectedSaveError()
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("An unexpected error occurred while saving imported data."));
}

} // namespace

QStringList LKDelimitedTextImporter::importTypes()
{
    return {QStringLiteral("csv"), QStringLiteral("CSV"), QStringLiteral("tsv"), QStringLiteral("TSV")};
}

// The notes go to the store from a context of their own beside the main
// context, which then merges the save: pushed through the main context
// instead, a large file's objects would be copied into it one by one and
// saved by it a second time. A stack that exists only in the main context
// (not saved yet) can only be reached from a child of it.
std::unique_ptr<LKManagedObjectContext> LKDelimitedTextImporter::makeImportContext(LKLibrary *library,
                                                                                   const ObjectID &caseID)
{
    LKManagedObjectContext *main = library->managedObjectContext();
    std::unique_ptr<LKManagedObjectContext> context;
    if (!caseID.isNull() && caseID.isTemporary()) {
        context = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                           main);
    } else {
        context = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                           main->sharedPersistentStoreCoordinator(),
                                                           main->environment());
        // Its save is recorded for sync as the main context's would be.
        context->setDocumentSyncManager(main->documentSyncManager());
        // What it adds wins over what another context saved meanwhile (a
        // stack renamed during the import keeps its new name: only the
        // properties this context changed are its own).
        context->setMergePolicy(ManagedObjectContext::MergePolicy::ObjectTrumps);
    }
    context->setLibrary(library);
    return context;
}

bool LKDelimitedTextImporter::importFromPath(const QString &path, LKLibrary *library, Error *error)
{
    reportProgress(0.0);
    const auto answer = [&](bool ok, const Error &failure) {
        if (!ok && error)
            *error = failure;
        reportProgress(1.0);
        return ok;
    };
    const QString suffix = QFileInfo(path).suffix().toLower();
    QChar delimiter;
    if (suffix == QLatin1String("csv"))
        delimiter = QLatin1Char(',');
    else if (suffix == QLatin1String("tsv"))
        delimiter = QLatin1Char('\t');
    else
        return answer(false, Error::withDescription(LKLibrary::ErrorDomain, UnsupportedTypeError,
                                                    QObject::tr("Could not import file."),
                                                    QObject::tr("Check the file type and try again.")));
    if (!library || !library->managedObjectContext())
        return answer(false, unexpectedSaveError());

    const ObjectID caseID = manualCaseObjectID();
    const std::unique_ptr<LKManagedObjectContext> context = makeImportContext(library, caseID);
    struct Cleanup
    {
        LKDelimitedTextImporter *importer;
        LKManagedObjectContext &context;
        ~Cleanup()
        {
            context.reset();
            importer->endRun();
        }
    } cleanup{this, *context};
    m_context = context.get();
    m_library = library;
    m_caseID = caseID;
    // Only a context on the store saves batches; a child of the main
    // context would only move them into the main context's memory.
    m_batching = !context->parentContext();
    std::optional<SqliteStore::SavingMemoryHold> savingMemory;
    if (m_batching)
        savingMemory.emplace(context->sharedPersistentStoreCoordinator());
    m_folder = QFileInfo(path).absolutePath();
    setCurrentDirectory(QDir(m_folder));
    if (!caseID.isNull())
        m_importCase = dynamic_cast<LKManualCase *>(context->existingObjectWithID(caseID));

    LKDelimitedColumnsParser parser(path);
    parser.setDelimiter(delimiter);
    parser.setDelegate(this);
    if (!parser.parse()) {
        if (isCancelled())
            return answer(false, cancelledError());
        return answer(false, m_batchError.isNull() ? parser.parserError() : m_batchError);
    }
    if (isCancelled())
        return answer(false, cancelledError());
    placeInImportCase();
    reportProgress(0.95);
    Error failure;
    const bool saved = saveLastBatch(failure);
    return answer(saved, failure);
}

bool LKDelimitedTextImporter::saveLastBatch(Error &failure)
{
    bool saved = false;
    try {
        saved = m_context->save(&failure);
        if (!saved)
            qCWarning(lcImportExport).noquote() << "Failed to save:" << failure.toString();
    } catch (const std::exception &exception) {
        qCWarning(lcImportExport).noquote() << "Exception thrown during import:" << exception.what();
        failure = unexpectedSaveError();
    }
    if (!saved && failure.isNull())
        failure = unexpectedSaveError();
    // The whole file is in: the batches before stay.
    if (saved && m_journal)
        m_journal->commit();
    return saved;
}

// Forgets the run; whatever a failure left recorded in the journal goes
// with the notes it names.
void LKDelimitedTextImporter::endRun()
{
    m_context = nullptr;
    m_importCase = nullptr;
    m_folder.clear();
    m_rows = 0;
    m_notes.clear();
    m_batching = false;
    m_library = nullptr;
    m_caseID = ObjectID();
    m_caseIndexKnown = false;
    m_caseNextIndex = 0;
    m_batchError = Error();
    if (m_journal && !m_journal->isEmpty()) {
        Error undone;
        if (!m_journal->rollBack(&undone))
            qCWarning(lcImportExport).noquote()
                << "The saved part of a failed import stays until the next start:" << undone.toString();
    }
    m_journal.reset();
}

void LKDelimitedTextImporter::placeInImportCase()
{
    if (!m_importCase || m_notes.isEmpty())
        return;
    if (!m_batching || !m_caseIndexKnown) {
        // The first batch (or the only one) finds its place among the
        // case's notes as any insert does.
        const quint64 before = m_importCase->countOfNotes();
        m_importCase->insertNotes(m_notes, std::numeric_limits<quint64>::max());
        m_caseNextIndex = before + quint64(m_notes.size());
        m_caseIndexKnown = true;
        return;
    }
    // Later batches follow the earlier ones without reading the case's
    // occurrences again (they were saved and are no longer in memory).
    m_importCase->appendNewNotes(m_notes, m_caseNextIndex);
    m_caseNextIndex += quint64(m_notes.size());
}

bool LKDelimitedTextImporter::saveBatch(Error *error)
{
    placeInImportCase();
    QList<ManagedObject *> objects(m_notes.cbegin(), m_notes.cend());
    if (!m_context->obtainPermanentIDsForObjects(objects, error))
        return false;
    QList<qint64> keys;
    keys.reserve(m_notes.size());
    for (LKNote *note : std::as_const(m_notes))
        keys.append(note->objectID().key());
    if (!m_journal)
        m_journal = std::make_unique<LKImportJournal>(m_library);
    if (!m_journal->record(keys, error))
        return false;
    bool saved = false;
    try {
        saved = m_context->save(error);
    } catch (const std::exception &exception) {
        qCWarning(lcImportExport).noquote() << "Exception thrown during import:" << exception.what();
    }
    if (!saved) {
        if (error && error->isNull())
            *error = unexpectedSaveError();
        return false;
    }
    m_notes.clear();
    m_context->reset();
    m_importCase =
        m_caseID.isNull() ? nullptr : dynamic_cast<LKManualCase *>(m_context->existingObjectWithID(m_caseID));
    return true;
}

void LKDelimitedTextImporter::delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &parser,
                                                                    const QStringList &fields)
{
    if (++m_rows % ProgressInterval == 0) {
        if (isCancelled()) {
            parser.stopParsing();
            return;
        }
        reportProgress(0.95 * parser.fractionScanned());
    }
    if (fields.isEmpty())
        return;
    if (m_batching && m_notes.size() >= m_batchSize) {
        if (!saveBatch(&m_batchError)) {
            qCWarning(lcImportExport).noquote() << "Failed to save a batch:" << m_batchError.toString();
            parser.stopParsing();
            return;
        }
    }
    auto *note = m_context->insert<LKNote>(LKNote::EntityName);
    note->setWasInLastImport(true);
    m_notes.append(note);
    if (std::none_of(fields.cbegin(), fields.cend(),
                     [](const QString &field) { return hasImportableMediaExtension(field); })) {
        importTextRow(note, fields);
        return;
    }
    // Whether a medium shares a facet depends on whether it can be added:
    // such a row gets its facets one at a time.
    LKNoteFacet *facet = note->addNoteFacet();
    for (const QString &field : fields) {
        if (importField(field, facet))
            continue;
        facet = note->addNoteFacet();
        if (!importField(field, facet)) {
            qCWarning(lcImportExport).noquote() << QStringLiteral("Failed adding field '%1'").arg(field);
            return;
        }
    }
}

// The facets of a row of texts alone follow from the texts (the same rule
// as importField's), so the note is given all of them at once: added one
// at a time, each would rebuild the note's pairs and copy its last facet.
void LKDelimitedTextImporter::importTextRow(LKNote *note, const QStringList &fields)
{
    QStringList facetTexts{QString()};
    bool facetHasText = false;
    for (const QString &field : fields) {
        if (facetHasText) {
            facetTexts.append(QString());
            facetHasText = false;
        }
        const QString trimmed = field.trimmed();
        if (trimmed.isEmpty())
            continue;
        facetTexts.last() = trimmed;
        facetHasText =
            !m_importTextAsHTML || !StringExtensions::stringByConvertingHTMLToPlainText(trimmed).isEmpty();
    }
    const QList<LKNoteFacet *> facets = addNoteFacets(note, int(facetTexts.size()));
    for (qsizetype i = 0; i < facets.size(); ++i)
        if (!facetTexts.at(i).isNull())
            addText(facetTexts.at(i), facets.at(i));
}

bool LKDelimitedTextImporter::importField(const QString &field, LKNoteFacet *facet)
{
    if (!facet)
        return false;
    if (const std::optional<QString> file = resolveMediaReference(m_folder, field)) {
        if (fileContainsImportableImage(*file)) {
            if (facet->hasImage())
                return false;
            if (facet->addImageFileAtPath(*file))
                return true;
        } else if (fileContainsImportableSound(*file)) {
            if (facet->hasAudio())
                return false;
            if (facet->addAudioFileAtPath(*file, LKNoteFacet::mediaProbe().durationOfFile(*file)))
                return true;
        } else if (fileContainsImportableVideo(*file)) {
            if (facet->hasVideo())
                return false;
            if (facet->addVideoFileAtPath(*file, LKNoteFacet::mediaProbe().durationOfFile(*file)))
                return true;
        }
        // A medium that cannot be read goes in as its name.
    }
    LKScalableText *text = facet->scalableText();
    if (!text || !text->plainString().isEmpty())
        return false;
    addText(field, facet);
    return true;
}

bool LKDelimitedTextImporter::addText(const QString &text, LKNoteFacet *facet) const
{
    const QString trimmed = text.trimmed();
    LKScalableText *scalable = facet ? facet->scalableText() : nullptr;
    if (trimmed.isEmpty() || !scalable)
        return false;
    if (m_importTextAsHTML)
        scalable->setAllTextWithHTMLText(trimmed);
    else
        scalable->setAllTextWithPlainText(trimmed);
    return true;
}

} // namespace lk
