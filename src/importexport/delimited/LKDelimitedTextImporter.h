#pragma once

// Imports a comma- (".csv") or tab-separated (".tsv") file: each row a new
// note (marked as in the last import, and added to the chosen manual case
// when there is one), each field a facet.
//
// Fields go into facets in order: a field that names an image, a sound or
// a video file (by extension) joins the current facet when that facet has
// no medium of the kind yet; a text joins it when its text is still empty.
// Otherwise a new facet is opened for the field. Text is trimmed and set as
// plain text, or as HTML when importTextAsHTML is set; an empty field after
// a text therefore opens the next facet, and a trailing empty field is
// dropped by the reader.
//
// A long file is saved in batches (batchSize() notes each) so that memory
// stays bounded, and the import stays whole or nothing: the keys of each
// batch's notes go to the library's import journal (LKImportJournal.h)
// before the batch is saved; a failure or a cancel deletes them again, a
// kill leaves the journal for the next start to sweep, and only the end of
// the whole file removes it. A file of one batch is saved once, as is any
// file imported into a stack that was never saved.
//
// Media names are taken relative to the folder of the text file, only for
// a regular file inside that folder tree reached through no link
// (LKMediaReference.h); any other name ("/etc/x.png", "../x.jpg", a FIFO)
// is imported as text. A file that cannot be read as text (a binary file,
// an encoding error after a byte-order mark) fails with error 301 and
// nothing is imported; the notes are saved only once the whole file was
// read, and a failed save leaves the library as it was.
//
// Threads: the import queue. It makes its own confinement context there,
// on the library's store coordinator beside the main context (recording
// its save for sync as the main context does); the library merges the save
// into the main context. Only a stack not yet saved makes it a child of the
// main context instead, whose save pushes the notes into the main context.

#include "importexport/LKImportJournal.h"
#include "importexport/LKImporter.h"
#include "importexport/delimited/LKDelimitedColumnsParser.h"

#include <algorithm>
#include <memory>

namespace lk {

class LKManagedObjectContext;
class LKManualCase;
class LKNote;
class LKNoteFacet;
class ManagedObjectContext;

class LKDelimitedTextImporter : public LKImporter, private LKDelimitedColumnsParserDelegate
{
public:
    // Error code in LKErrorDomain for a file type this importer does not read.
    static constexpr int UnsupportedTypeError = 400;
    // Rows between two progress reports.
    static constexpr int ProgressInterval = 500;
    // Notes saved together: what a batch holds in memory before its save.
    // The batches of one import keep the store's saving cache between them,
    // and new objects' identities sort after the old ones, so that a batch
    // adds to the end of each index instead of rewriting it.
    static constexpr int DefaultBatchSize = 5000;

    static QStringList importTypes();

    QStringList types() const override { return importTypes(); }
    bool optionallyImportsHTML() const override { return true; }
    bool hasImportTextAsHTMLSetting() const override { return true; }
    void setImportTextAsHTML(bool html) override { m_importTextAsHTML = html; }
    bool importTextAsHTML() const { return m_importTextAsHTML; }

    bool importFromPath(const QString &path, LKLibrary *library, Error *error) override;

    int batchSize() const { return m_batchSize; }
    void setBatchSize(int notes) { m_batchSize = std::max(notes, 1); }

    // Puts the field into the facet when the facet can take it.
    bool importField(const QString &field, LKNoteFacet *facet);
    // Sets the facet's text from the trimmed field; false (and nothing
    // changed) when the trimmed field is empty.
    bool addText(const QString &text, LKNoteFacet *facet) const;

private:
    void delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &parser,
                                               const QStringList &fields) override;
    void importTextRow(LKNote *note, const QStringList &fields);
    // Saves the notes made so far as one batch and empties the context.
    bool saveBatch(Error *error);
    void placeInImportCase();
    std::unique_ptr<LKManagedObjectContext> makeImportContext(LKLibrary *library, const ObjectID &caseID);
    bool saveLastBatch(Error &failure);
    void endRun();

    bool m_importTextAsHTML = false;
    ManagedObjectContext *m_context = nullptr;
    LKManualCase *m_importCase = nullptr;
    QString m_folder;
    qint64 m_rows = 0;
    // The notes of the batch not saved yet, placed in the import case
    // together: one by one each placement would look through all the
    // unsaved ones before it.
    QList<LKNote *> m_notes;
    int m_batchSize = DefaultBatchSize;
    // Batches may be saved (a context beside the main one); their journal.
    bool m_batching = false;
    LKLibrary *m_library = nullptr;
    ObjectID m_caseID;
    quint64 m_caseNextIndex = 0;
    bool m_caseIndexKnown = false;
    std::unique_ptr<LKImportJournal> m_journal;
    Error m_batchError;
};

} // namespace lk
