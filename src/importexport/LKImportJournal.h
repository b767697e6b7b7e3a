#pragma once

// What an import saved in batches, until the import commits: the keys of
// the notes it saved so far, in a file beside the library's store, written
// and flushed to disk before each batch's save. A finished import removes
// the file (commit); a failed or cancelled one deletes those notes again
// (rollBack). A kill leaves the file behind, and sweep() at the next start
// deletes the notes it names, so that an import is in the library whole or
// not at all.
//
//     LKImportJournal journal(library);
//     journal.record(keysOfTheBatch, &error);   // before the batch's save
//     ... save ...
//     journal.commit();                         // or journal.rollBack(&error)
//
// Deleting a note takes its facets, texts, media, pairs and case places
// with it (the model's cascade). The deletes are saved in steps from a
// context of their own beside the main context, recorded for sync as the
// batches were.
//
// Threads: any one thread at a time; the import queue for an import, the
// main thread for sweep().

#include "foundation/Error.h"

#include <QList>
#include <QString>

namespace lk {

class LKLibrary;

class LKImportJournal
{
public:
    // The journal's file name in the library's folder.
    static const QString FileName; // "ImportInProgress.keys"

    explicit LKImportJournal(LKLibrary *library);
    ~LKImportJournal();
    LKImportJournal(const LKImportJournal &) = delete;
    LKImportJournal &operator=(const LKImportJournal &) = delete;

    // Appends the keys of the notes a batch is about to save and flushes
    // them to disk; the first call makes the file.
    bool record(const QList<qint64> &noteKeys, Error *error = nullptr);
    bool isEmpty() const { return !m_recorded; }
    // The import is whole: the file goes.
    void commit();
    // The import failed: the notes recorded are deleted, then the file goes.
    bool rollBack(Error *error = nullptr);

    // A journal left by an import that never ended (a kill): its notes are
    // deleted and the file removed. True when there was none or it was
    // swept.
    static bool sweep(LKLibrary *library, Error *error = nullptr);

private:
    static bool deleteNotes(LKLibrary *library, const QList<qint64> &keys, Error *error);
    static QString pathFor(const LKLibrary *library);

    LKLibrary *m_library = nullptr;
    QString m_path;
    bool m_recorded = false;
};

} // namespace lk
