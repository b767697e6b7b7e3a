#pragma once

// Why a library could not be opened, in terms a person can act on, and the
// alert that says so.
//
//     const LibraryOpenProblem problem = LibraryOpenProblem::diagnose(error, library->dataFile());
//     if (problem.isStoreProblem()) alerts.runModal(problem.alert());
//
// The store's own errors name the cause in their user info ("StoreFileProblem",
// with the file in "StoreFilePath"), on the error itself or on one it wraps.
// Where they do not, diagnose() looks for itself: the rights on the file and
// its folder, the file's first bytes (every SQLite file starts with "SQLite
// format 3"), its length against the length its header promises, SQLite's
// own result code, and the store error's code.
//
// The library works the cause out once, when its store cannot be added, and
// writes it into its own error; the application reads it back from there
// for the alert.
//
// Threads: any; diagnose() reads the file.

#include "foundation/Error.h"
#include "library/AlertPresenter.h"

#include <QString>

namespace lk {

class LibraryOpenProblem
{
public:
    static const QString StoreFileProblemKey; // "StoreFileProblem"
    static const QString StoreFilePathKey;    // "StoreFilePath"

    enum class Cause
    {
        None,         // not a failure to open the store (a shared-folder error, say)
        NoPermission, // "noPermission": the file or its folder may not be read or written
        NotAStore,    // "notAStore": not a library of this program (or empty)
        Damaged,      // "damaged"
        CutShort,     // "cutShort": shorter than its own header says
        NewerVersion, // "newerVersion": written by a newer version of the program
        DiskFull,     // "diskFull"
        Unknown,      // the store failed to open and none of the above could be told
    };

    // storePath: where the library's store is, for when the error does not
    // say.
    static LibraryOpenProblem diagnose(const Error &error, const QString &storePath);
    // The cause named by a "StoreFileProblem" value; None for anything else.
    static Cause causeForName(const QString &name);
    // The "StoreFileProblem" value of a cause; empty for None and Unknown.
    static QString nameForCause(Cause cause);

    Cause cause() const { return m_cause; }
    QString storePath() const { return m_storePath; }
    bool isStoreProblem() const { return m_cause != Cause::None; }

    // The alert: what went wrong (naming the file once) and what to do,
    // with the buttons "Quit" (default), "New Library" (alternate) and
    // "Open Other Library…" (other).
    AlertPresenter::Alert alert() const;

private:
    Cause m_cause = Cause::None;
    QString m_storePath;
};

} // namespace lk
