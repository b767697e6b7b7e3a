/*
 * Turns a study archive into cases and notes by walking it twice with one set of parser callbacks.
 * In the first walk m_countPass makes the building callbacks return at once, so little more than
 * the counting in studyArchiveParserDidFinishNote takes effect. In the second, m_collectionCase,
 * m_manualCase and m_note hold the place in the tree from one callback to the next, and each new
 * object is attached to whichever of them is set. importFromPath owns the context and the unpacked
 * data that both walks share, and saves after the second.
 */
#include "importexport/studyarchive/LKStudyArchiveImporter.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/MediaProbe.h"
#include "objectstore/ManagedObjectContext.h"

#include <QObject>

#include <limits>

namespace lk {

namespace {

using LarkspanTwoArchive::makeWorkFolder;
using LarkspanTwoArchive::WorkFolderGuard;

// A null underlying error gives the plain import error, so callers may pass what they have without
// testing it.
Error importError(const Error &underlying)
{
    Error error = Error::withDescription(QStringLiteral("LKErrorDomain"), LKStudyArchiveImporter::ImportError,
                                         QObject::tr("Could not import Larkspan data."),
                                         QObject::tr("Check that the file is a valid study archive."));
    return underlying.isNull() ? error : error.withUnderlyingError(underlying);
}

Error unexpectedSaveError()
{
    return Error::withDescription(QStringLiteral("LKErrorDomain"), 0,
                                  QObject::tr("An unexpected error occurred while saving imported data."));
}

} // namespace

QStringList LKStudyArchiveImporter::importTypes()
{
    return {QStringLiteral("studyarch"), QStringLiteral("zip")};
}

// Every way out goes through answer, which brings the progress to 1.0 even on failure and writes
// the error only when the import failed and the caller gave a place for it.
bool LKStudyArchiveImporter::importFromPath(const QString &path, LKLibrary *library, Error *error)
{
    reportProgress(0.0);
    const auto answer = [&](bool ok, const Error &failure) {
        if (!ok && error)
            *error = failure;
        reportProgress(1.0);
        return ok;
    };
    ManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
    if (!main)
        return answer(false, unexpectedSaveError());
    ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, main);
    // Declared after the context, so it runs before the context is destroyed. The members that
    // point at the context's objects are cleared first, then the context is reset. The cached
    // template is one of those objects and must be looked up again by the next import.
    struct Cleanup
    {
        LKStudyArchiveImporter *importer;
        ManagedObjectContext &context;
        ~Cleanup()
        {
            importer->clearCurrentObjects();
            importer->m_noteTemplate = nullptr;
            importer->m_noteTemplateLooked = false;
            context.reset();
            importer->m_context = nullptr;
        }
    } cleanup{this, context};
    m_context = &context;

    Error failure;
    const QString work =
        makeWorkFolder(library->environment().paths(), QStringLiteral("StudyArchive"), &failure);
    if (work.isEmpty())
        return answer(false, failure);
    WorkFolderGuard guard(work);
    // The data files are read from memory: only the media they name reach
    // the disk, so an archive of many documents does not make and remove
    // a folder and a file for each.
    LKStudyArchiveContents contents;
    // Both callbacks work on the same contents object: the first decides whether an entry's bytes
    // stay in memory, the second records the entry in the tree. The tree must be complete before
    // the first walk, because the parser asks it, not the disk, which folders and files exist.
    if (!ZipArchive::uncompressArchiveAtPath(
            path, work, &failure, m_zipLimits,
            [&contents](const QStringList &entry, quint64 size) { return contents.keeps(entry, size); },
            [&contents](ZipArchive::ZipEntry &&entry) { contents.add(std::move(entry)); }))
        return answer(false, importError(LKStudyArchiveParser::archiveError().withUnderlyingError(failure)));

    // Counted before anything is inserted. With three root cases in the library, the first new
    // top-level case gets order index 3 and the next one 4.
    m_rootCaseInsertionIndex = int(LKCase::rootUserCasesInManagedObjectContext(&context).size());
    m_countPass = true;
    m_noteCount = 0;
    // A cancelled walk comes back as a parse failure, since the parser is stopped through
    // studyArchiveParserShouldStop. Asking isCancelled here is what turns it into a cancellation
    // instead of a bad archive.
    if (!singlePass(work, contents, &failure))
        return answer(false, isCancelled() ? cancelledError() : failure);
    m_countPass = false;
    m_totalNoteCount = m_noteCount;
    // The second walk counts from zero again. Without this, an archive of 10 notes would report
    // 15/10 after its fifth note.
    m_noteCount = 0;
    if (!singlePass(work, contents, &failure))
        return answer(false, isCancelled() ? cancelledError() : failure);

    // The parser asks about cancelling only before a note, so a cancel that comes during the last
    // note is caught here, before anything is saved.
    if (isCancelled())
        return answer(false, cancelledError());
    bool saved = false;
    try {
        saved = context.save(&failure);
        if (!saved)
            qCWarning(lcImportExport).noquote() << "Failed to save:" << failure.toString();
    } catch (const std::exception &exception) {
        qCWarning(lcImportExport).noquote()
            << "Exception thrown while saving in LKStudyArchiveImporter" << exception.what();
        failure = unexpectedSaveError();
    }
    // A save can fail by returning false without an error as well as by throwing. Either way the
    // caller gets an error that is not null.
    if (!saved && failure.isNull())
        failure = unexpectedSaveError();
    return answer(saved, failure);
}

// Makes a new parser for each walk, so no column or error state passes from the count to the
// build. The error pointer is written without a test and must not be null.
bool LKStudyArchiveImporter::singlePass(const QString &unpacked, const LKStudyArchiveContents &contents,
                                        Error *error)
{
    LKStudyArchiveParser parser(unpacked, &contents);
    parser.setDelegate(this);
    if (parser.parse())
        return true;
    qCWarning(lcImportExport).noquote() << "Study archive not read:" << parser.parserError().toString();
    *error = importError(parser.parserError());
    return false;
}

// Forgets the pointers without deleting the objects. It runs at the start and at each end of a
// walk, because a failed walk skips the finish callbacks of the groups and documents still open.
// The note template stays, as it serves the whole import.
void LKStudyArchiveImporter::clearCurrentObjects()
{
    m_collectionCase = nullptr;
    m_manualCase = nullptr;
    m_note = nullptr;
    m_documentNotes.clear();
}

void LKStudyArchiveImporter::studyArchiveParserDidBegin(LKStudyArchiveParser &)
{
    clearCurrentObjects();
}

void LKStudyArchiveImporter::studyArchiveParserDidFinish(LKStudyArchiveParser &)
{
    clearCurrentObjects();
}

void LKStudyArchiveImporter::studyArchiveParserDidFail(LKStudyArchiveParser &)
{
    clearCurrentObjects();
}

// Must be called before m_collectionCase moves to a new group, or that group would be added to
// itself. The running index is used up only by cases outside any group.
void LKStudyArchiveImporter::placeCase(LKCase *made)
{
    if (m_collectionCase) {
        m_collectionCase->addCase(made);
    } else {
        made->setOrderIndex(m_rootCaseInsertionIndex++);
    }
}

void LKStudyArchiveImporter::studyArchiveParserDidBeginGroup(LKStudyArchiveParser &, const QString &name)
{
    if (m_countPass)
        return;
    m_context->processPendingChanges();
    auto *collection = m_context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
    collection->setTitle(name);
    collection->setUserCreated(true);
    placeCase(collection);
    m_collectionCase = collection;
}

void LKStudyArchiveImporter::studyArchiveParserDidFinishGroup(LKStudyArchiveParser &, const QString &)
{
    if (m_countPass || !m_collectionCase)
        return;
    // Steps back to the enclosing group, so the next sibling is placed beside the one just
    // finished. After a top-level group this is null, and placeCase goes back to numbering root
    // cases.
    m_collectionCase = m_collectionCase->collection();
}

void LKStudyArchiveImporter::studyArchiveParserDidBeginDocument(LKStudyArchiveParser &, const QString &name)
{
    if (m_countPass)
        return;
    m_context->processPendingChanges();
    m_manualCase = nullptr;
    // The test is for a null name, which the parser passes for "Ungrouped". With m_manualCase left
    // null, the notes that follow are built but put in no case.
    if (name.isNull())
        return;
    auto *manual = m_context->insert<LKManualCase>(LKManualCase::EntityName);
    // The flag is separate from the pointer so that a null result is remembered too, and a library
    // without a default template is not searched again for each document.
    if (!m_noteTemplateLooked) {
        m_noteTemplate = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(m_context);
        m_noteTemplateLooked = true;
    }
    manual->setNoteTemplate(m_noteTemplate);
    manual->setTitle(name);
    manual->setUserCreated(true);
    placeCase(manual);
    m_manualCase = manual;
}

// Needs no test for the count pass, in which no case is set and no note is collected. The notes
// are handed over in the order of their rows.
void LKStudyArchiveImporter::studyArchiveParserDidFinishDocument(LKStudyArchiveParser &, const QString &)
{
    if (m_manualCase && !m_documentNotes.isEmpty())
        m_manualCase->insertNotes(m_documentNotes, std::numeric_limits<quint64>::max());
    m_documentNotes.clear();
    m_manualCase = nullptr;
}

void LKStudyArchiveImporter::studyArchiveParserDidBeginNote(LKStudyArchiveParser &)
{
    if (m_countPass)
        return;
    m_note = m_context->insert<LKNote>(LKNote::EntityName);
    m_note->setWasInLastImport(true);
}

// Finds a facet by its number, counted from 1, adding facets until it exists. With one facet
// present and number 3, two are added and the one at index 2 is returned. The result is null
// without a current note, for a number below 1 or when a facet cannot be added, so callers test
// it.
LKNoteFacet *LKStudyArchiveImporter::facetAtNumber(int number)
{
    if (!m_note || number < 1)
        return nullptr;
    while (m_note->numberOfFacets() < number) {
        if (!m_note->addNoteFacet())
            return nullptr;
    }
    return m_note->orderedNoteFacets().value(number - 1);
}

// The order of the columns decides the branch. With "1 HTML" before "1 Text" the HTML is already
// there, so only the plain string is set and the HTML is kept. The qualified htmlString call reads
// the generated base class's accessor directly.
void LKStudyArchiveImporter::studyArchiveParserDidParseText(LKStudyArchiveParser &, const QString &text,
                                                            int number)
{
    if (m_countPass)
        return;
    LKNoteFacet *facet = facetAtNumber(number);
    LKScalableText *scalable = facet ? facet->scalableText() : nullptr;
    if (!scalable)
        return;
    // A text and an HTML column of one facet: each keeps its own form.
    if (scalable->generated::LKScalableText::htmlString().isEmpty())
        scalable->setAllTextWithPlainText(text);
    else
        scalable->setPlainString(text);
}

// The counterpart of the text callback: when plain text came first, only the HTML string is set,
// so the text column is not replaced by text taken from the HTML.
void LKStudyArchiveImporter::studyArchiveParserDidParseHTML(LKStudyArchiveParser &, const QString &html,
                                                            int number)
{
    if (m_countPass)
        return;
    LKNoteFacet *facet = facetAtNumber(number);
    LKScalableText *scalable = facet ? facet->scalableText() : nullptr;
    if (!scalable)
        return;
    if (scalable->plainString().isEmpty())
        scalable->setAllTextWithHTMLText(html);
    else
        scalable->setHtmlString(html);
}

// The path lies in the work folder, which is removed when importFromPath ends, so it must not be
// kept for later use. The same holds for audio and video.
void LKStudyArchiveImporter::studyArchiveParserDidParseImageFile(LKStudyArchiveParser &, const QString &path,
                                                                 int number)
{
    if (m_countPass)
        return;
    if (LKNoteFacet *facet = facetAtNumber(number))
        facet->addImageFileAtPath(path);
}

void LKStudyArchiveImporter::studyArchiveParserDidParseAudioFile(LKStudyArchiveParser &, const QString &path,
                                                                 int number)
{
    if (m_countPass)
        return;
    if (LKNoteFacet *facet = facetAtNumber(number))
        facet->addAudioFileAtPath(path, LKNoteFacet::mediaProbe().durationOfFile(path));
}

void LKStudyArchiveImporter::studyArchiveParserDidParseVideoFile(LKStudyArchiveParser &, const QString &path,
                                                                 int number)
{
    if (m_countPass)
        return;
    if (LKNoteFacet *facet = facetAtNumber(number))
        facet->addVideoFileAtPath(path, LKNoteFacet::mediaProbe().durationOfFile(path));
}

void LKStudyArchiveImporter::studyArchiveParserDidFinishNote(LKStudyArchiveParser &)
{
    // Counted in both walks and before empty notes are dropped, so the two counts agree.
    ++m_noteCount;
    if (m_countPass)
        return;
    if (m_note) {
        // Removes facets that were added only to reach a higher number, or whose media was not
        // found. If columns 1 and 3 are filled and 2 is empty, two facets remain.
        for (LKNoteFacet *facet : m_note->orderedNoteFacets()) {
            if (facet->isEmpty())
                m_note->removeNoteFacet(facet);
        }
        if (m_note->numberOfFacets() > 0) {
            if (m_manualCase)
                m_documentNotes.append(m_note);
        } else {
            // A row that gave no content leaves no note behind, in a case or outside one.
            m_context->deleteObject(m_note);
            m_context->processPendingChanges();
        }
    }
    m_note = nullptr;
    // With 12 notes this reports 5/12 and 10/12; the closing 1.0 comes from importFromPath.
    if (m_noteCount % 5 == 0 && m_totalNoteCount > 0)
        reportProgress(double(m_noteCount) / double(m_totalNoteCount));
}

} // namespace lk
