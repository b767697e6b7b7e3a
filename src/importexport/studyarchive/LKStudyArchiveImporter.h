#pragma once

// Imports a study archive (".studyarch", or any ".zip" of that layout,
// LKStudyArchiveParser.h): groups become collection cases and documents
// manual cases with the default note template, placed after the library's
// existing top-level cases; the notes of "Ungrouped" belong to no case.
// Every note is marked as being in the last import.
//
// The archive is unpacked once, with the zip layer's limits and name
// checks: its data files into memory, its media into a unique work folder
// of the private temporary folder that is removed on every way out. The
// unpacked tree is then walked twice, once
// to count the notes and once to build them, so that progress (every five
// notes) runs against the exact total. Every refusal is error 500: a zip the
// zip layer refuses (hostile names, links, a bomb, a truncated file), with
// the parser's error 302 and the zip layer's error beneath it, and a data
// file that cannot be read or has a bad header, with the parser's error
// beneath it. Either way nothing is saved: the notes reach the main context only with the save of
// the importer's own child context after the whole archive was read.
//
// Threads: the import queue; it makes its own confinement context there as
// a child of the library's main context.

#include "importexport/LKImporter.h"
#include "importexport/ZipArchive.h"
#include "importexport/studyarchive/LKStudyArchiveParser.h"

namespace lk {

class LKCollectionCase;
class LKManualCase;
class LKNote;
class LKNoteFacet;
class ManagedObjectContext;

class LKStudyArchiveImporter : public LKImporter, private LKStudyArchiveParserDelegate
{
public:
    static constexpr int ImportError = 500;

    static QStringList importTypes();

    QStringList types() const override { return importTypes(); }
    bool canImportCases() const override { return true; }

    bool importFromPath(const QString &path, LKLibrary *library, Error *error) override;

    void setZipLimits(const ZipLimits &limits) { m_zipLimits = limits; }

private:
    bool singlePass(const QString &unpacked, const LKStudyArchiveContents &contents, Error *error);
    LKNoteFacet *facetAtNumber(int number);
    void placeCase(class LKCase *made);

    void studyArchiveParserDidBegin(LKStudyArchiveParser &) override;
    void studyArchiveParserDidFinish(LKStudyArchiveParser &) override;
    void studyArchiveParserDidFail(LKStudyArchiveParser &) override;
    void studyArchiveParserDidBeginGroup(LKStudyArchiveParser &, const QString &name) override;
    void studyArchiveParserDidFinishGroup(LKStudyArchiveParser &, const QString &name) override;
    void studyArchiveParserDidBeginDocument(LKStudyArchiveParser &, const QString &name) override;
    void studyArchiveParserDidFinishDocument(LKStudyArchiveParser &, const QString &name) override;
    void studyArchiveParserDidBeginNote(LKStudyArchiveParser &) override;
    void studyArchiveParserDidFinishNote(LKStudyArchiveParser &) override;
    void studyArchiveParserDidParseText(LKStudyArchiveParser &, const QString &text, int facet) override;
    void studyArchiveParserDidParseHTML(LKStudyArchiveParser &, const QString &html, int facet) override;
    void studyArchiveParserDidParseImageFile(LKStudyArchiveParser &, const QString &path, int facet) override;
    void studyArchiveParserDidParseAudioFile(LKStudyArchiveParser &, const QString &path, int facet) override;
    void studyArchiveParserDidParseVideoFile(LKStudyArchiveParser &, const QString &path, int facet) override;
    bool studyArchiveParserShouldStop(LKStudyArchiveParser &) override { return isCancelled(); }
    void clearCurrentObjects();

    ZipLimits m_zipLimits;
    ManagedObjectContext *m_context = nullptr;
    int m_rootCaseInsertionIndex = 0;
    LKCollectionCase *m_collectionCase = nullptr;
    LKManualCase *m_manualCase = nullptr;
    LKNote *m_note = nullptr;
    // The default template, looked up once: each lookup is a fetch that
    // looks through every unsaved object of the import.
    class LKNoteTemplate *m_noteTemplate = nullptr;
    bool m_noteTemplateLooked = false;
    // The current document's notes, placed in its case together when it ends.
    QList<LKNote *> m_documentNotes;
    bool m_countPass = false;
    qint64 m_noteCount = 0;
    qint64 m_totalNoteCount = 0;
};

} // namespace lk
