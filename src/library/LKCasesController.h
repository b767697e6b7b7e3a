#pragma once

#include "foundation/NotificationCenter.h"
#include "foundation/NotificationQueue.h"
#include "foundation/ext/IndexPath.h"
#include "library/LKCasesLoader.h"
#include "library/LKKeptCaseNotes.h"
#include "library/LKNoteFilter.h"
#include "library/LKNoteMover.h"
#include "model/entities/LKManualCase.h"
#include "objectstore/ObjectID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lk {

class LKCase;
class LKCaseCounter;
class LKLibrary;
class LKManualCase;
class LKNote;
class LKSmartCase;
class LKStackNoteCounts;
class ManagedObject;
class ManagedObjectContext;
class Paths;

// The model behind the source list and the notes browser. The source list
// hands it the cases the user selected (the root cases); from them it
// derives the leaf cases, whose notes the browser shows as boxes, and for
// each leaf case the notes that pass the current filter (All Notes: every
// stack in tree order, then Loose Notes when some note is in no stack, so
// that every note All Notes counts has a box). Whether some note is in no
// stack is a question about the whole library: unless Loose Notes' count is
// known, the stacks alone are the answer, or the library holds unsaved notes
// (asked at once), its box follows when a count off the main thread finds
// notes in it (waitUntilLeafCasesAreKnown), so that All Notes' first screen
// does not wait on a scan of every note. A note on screen is
// addressed by a (box, note) index path, valid until the next change of root
// cases, filter or notes.
//
// It also keeps the browser's selection and the note in the editor, and
// performs the note commands (add, trash, restore, empty the trash, move and
// the drag predictions that let the grid animate a drop).
//
// Identity: a root-case list or a filter string set again counts as a change
// unless it is the very same shared data (or none after none), so that an
// equal list from a new selection still resets the filter. The per-case cache
// is keyed by ObjectID, which is never reused, so a deleted case and a new
// one never share an entry.
//
// The work is cut into helpers, each with its own header: the filter
// (LKNoteFilter), the background loading (LKCasesLoader), the clipboard data
// (LKNotesPasteboardData) and the moves and drag predictions (LKNoteMover); this
// class keeps the state and the notifications.
//
// Main thread, main context of the library.
class LKCasesController : public QObject
{
    Q_OBJECT

public:
    static const QString DidRefreshNotification; // "LKCasesControllerDidRefreshNotification"
    static const QString
        DidRefreshSmartCasesNotification; // "LKCasesControllerDidRefreshSmartCasesNotification"
    // Object: the editing note, or none.
    static const QString
        DidChangeEditingNoteNotification; // "LKCasesControllerDidChangeEditingNoteNotification"
    // Seconds between a leaf smart case refreshing itself and the
    // smart-cases notification.
    static constexpr double SmartCaseRefreshDelay = 0.1;

    explicit LKCasesController(LKLibrary &library, QObject *parent = nullptr);
    ~LKCasesController() override;

    LKLibrary &library() const { return m_library; }
    ManagedObjectContext *context() const;

    // --- Cases ----------------------------------------------------------------
    const QList<LKCase *> &rootCases() const { return m_rootCases; }
    void setRootCases(const QList<LKCase *> &cases);
    // The leaf cases as shown: while a filter is on, only those with notes.
    QList<LKCase *> leafCases();
    const QList<LKCase *> &unfilteredLeafCases() const { return m_unfilteredLeafCases; }
    // Turns the main thread's event loop until whether Loose Notes has a box
    // is known (for tests and benchmarks).
    void waitUntilLeafCasesAreKnown();
    void refreshLeafSmartCases();
    void refreshAllCases();
    // After an undo or redo: drops a deleted editing note and root cases that
    // lost their context, refreshes every case and clears the caches.
    void fullRefresh();

    // --- Filter -----------------------------------------------------------------
    const QString &noteFilterString() const { return m_noteFilterString; }
    void setNoteFilterString(const QString &filter);
    bool showDueNotesOnly() const { return m_showDueNotesOnly; }
    void setShowDueNotesOnly(bool on);
    bool showLastWrongNotesOnly() const { return m_showLastWrongNotesOnly; }
    void setShowLastWrongNotesOnly(bool on);
    bool showFlaggedNotesOnly() const { return m_showFlaggedNotesOnly; }
    void setShowFlaggedNotesOnly(bool on);
    void clearFilter();
    bool notesAreFiltered() const;
    // The words of the filter string, split at commas, white space and
    // newlines; separators alone give none.
    QStringList filterStrings() const;
    static QStringList wordsOfFilterString(const QString &filter);
    // "filterStrings", "dueNotes", "lastWrong", "flagged".
    QVariantMap filterSettings() const;

    // --- Notes and index paths -------------------------------------------------
    QList<LKNote *> filteredNotesInLeafCase(LKCase *leafCase);
    QList<LKNote *> filteredNotesInLeafCaseAtIndex(quint64 box);
    // The same, a box not kept read alone (as filteredNoteAtIndex reads
    // it), not every stack with it: for a screen that reads a few boxes.
    QList<LKNote *> filteredNotesInLeafCaseAtIndexReadAlone(quint64 box);
    // How many notes filteredNotesInLeafCaseAtIndex(box) holds; an
    // unfiltered stack not read yet is counted by the store (one grouped
    // count for every stack, LKStackNoteCounts), its notes left unread.
    std::size_t countOfFilteredNotesInLeafCaseAtIndex(quint64 box);
    // Readies the counts of these boxes' stacks, each counted on its own,
    // for a refresh that asks for a few of them (a change to some stacks)
    // and would otherwise count every stack of the library.
    void countNotesOfLeafCasesAtIndexes(const std::vector<std::size_t> &boxes);
    // Reads the notes of the note's box alone, not every stack's with
    // them: a screen asks for the notes of the boxes it shows.
    LKNote *filteredNoteAtIndex(quint64 note, quint64 box);
    QList<LKNote *> notesAtIndexPaths(const QList<IndexPath> &paths);
    const QList<IndexPath> &selectionIndexPaths() const { return m_selectionIndexPaths; }
    void setSelectionIndexPaths(const QList<IndexPath> &paths);
    QList<LKNote *> selectedNotes();
    // The case's notes under the current filter, in the case's order.
    QList<LKNote *> filterNotesInCase(LKCase *aCase);
    // The candidates that are among the matched notes, in their order.
    static QList<LKNote *> notesAmong(const QList<LKNote *> &candidates,
                                      const QSet<const ManagedObject *> &matched);
    void clearCachedNotes();
    // After a merge of another context's save: brings the kept notes of
    // the stacks up to date with the saves merged since the last clearing,
    // without reading them again where the stacks keep their occurrences'
    // keys (LKKeptCaseNotes::keepNotesUpToDateWithMergedOccurrences); drops the kept
    // notes of the cases whose notes the other changes since then may have
    // touched (the manual cases changed or holding a changed occurrence,
    // every smart case, everything while a filter is on or when a change
    // cannot be placed), and keeps the others.
    void clearCachedNotesOfChangedCases();
    void queueRefreshNotification();
    void queueSmartCasesRefreshNotification();

    // --- Progressive loading -------------------------------------------------------
    // The filtered leaf-case list filled one leaf case at a time, each case
    // filtered off the main thread, for a browser that shows boxes as they
    // come (the browser here reads synchronously). Each call loads one case
    // and calls back (on the main thread) when it was added; the caller
    // calls again until isFullyLoaded(). The first call empties the list and
    // calls back at once. While loading, leafCases() answers the list as far
    // as it has come. A result for a list replaced meanwhile, or one that
    // came as none, changes nothing and calls nothing back.
    void loadNextLeafCaseAsynchronouslyWithRefreshCallback(std::function<void()> refreshCallback = {});
    // The case's filtered notes, worked out on the background queue (one
    // case at a time, lowest thread priority) in a private child context of
    // the main context, only object ids crossing threads; from the cache
    // when it has them. The completion runs on the main thread: with the
    // notes, or none when the work was cancelled or the filter changed
    // meanwhile. The result is not cached. A missing completion throws
    // InvalidArgumentException.
    using NotesCompletion = LKCasesLoader::NotesCompletion;
    void filteredNotesInLeafCaseCompletion(LKCase *leafCase, NotesCompletion completion);
    // Cancels the queue's work and ends progressive loading.
    void cancelAsynchronousLoading();
    // Cancels the queue's work only.
    void cancelBackgroundOperations();
    bool hasActiveLoads() const;
    bool isLoading() const { return m_loader->isLoading(); }
    void setLoading(bool loading) { m_loader->setLoading(loading); }
    bool isFullyLoaded() const { return m_loader->isFullyLoaded(); }
    void setFullyLoaded(bool fullyLoaded) { m_loader->setFullyLoaded(fullyLoaded); }
    // Reads the cases with their occurrences, notes, facets and texts on
    // the background queue, in a child context reset afterwards: what the
    // store keeps in its caches is warmed; nothing here keeps objects.
    void prefetchCases(const QList<LKManualCase *> &cases);

    // --- Editing note ------------------------------------------------------------
    const IndexPath &editingNoteIndexPath() const { return m_editingNoteIndexPath; }
    // Posts nothing.
    void setEditingNoteIndexPath(const IndexPath &path);
    void editNoteAtIndexPath(const IndexPath &path);
    LKNote *editingNote();
    void refreshEditingNote();
    LKCase *caseOfEditingNote();
    bool canSelectNextNoteForEditing();
    bool canSelectPreviousNoteForEditing();
    void selectNextNoteForEditing();
    void selectPreviousNoteForEditing();
    bool canDeleteNoteFacet();

    // --- Adding -----------------------------------------------------------------
    LKCase *caseForInsertion();
    LKManualCase *manualCaseForInsertion();
    bool canAddNote();
    bool canPasteNotes();
    // Places a note made by the caller after the editing note (or at the end
    // of the only box) and makes it the editing note. Throws LKException when
    // adding is not allowed.
    IndexPath addNote(LKNote *note);
    void insertNotesAtIndexPath(const QList<LKNote *> &notes, const IndexPath &path);
    void insertNotesInManualCase(const QList<LKNote *> &notes, LKManualCase *manualCase, quint64 index);

    // --- Pasteboard data ----------------------------------------------------------
    // The clipboard type of copied notes.
    static const QString NotesPasteboardType; // "com.tarnwick.larkspan.mac.notesdatapasteboardtype"
    // The copied-media folder of these folders ("Larkspan/CopiedMedia" in
    // the user's cache folder), made when missing. The first request of a
    // run moves the folder of the earlier run aside and deletes it.
    static QString cacheDirectory(const Paths &paths);
    // The selected notes as a keyed archive of their property lists, media
    // as names of files written into the copied-media folder.
    QByteArray dataForSelectedNotes();
    // Makes notes from such data at the end of the last box and answers
    // their paths; none when adding is not allowed or the data cannot be
    // read (nothing is changed then). A media file this run did not write
    // reads as no data; the rest of the note is pasted.
    std::optional<QList<IndexPath>> addNotesForData(const QByteArray &data);

    // --- Removing ---------------------------------------------------------------
    bool canCutSelectedNotes();
    bool canDeleteSelectedNotes() { return canCutSelectedNotes(); }
    // Answers the paths whose notes left their box.
    QList<IndexPath> trashNotesAtIndexPaths(const QList<IndexPath> &paths);
    bool canTrashEditingNote();
    void trashEditingNote();
    void untrashNotes(const QList<LKNote *> &notes, LKManualCase *manualCase, quint64 index);
    bool canDeleteTrashedNotes();
    // Deletes every trashed note for good; this cannot be undone, and the
    // undo actions recorded before are dropped too (they would touch deleted
    // notes).
    void deleteTrashedNotes();
    void removeNotesFromCasesAtIndexPaths(const QList<IndexPath> &paths);

    // --- Moving and dragging ---------------------------------------------------------
    bool canDropAtIndexPath(const IndexPath &path);
    // Throws LKException when the target does not own notes.
    void moveNotesFromIndexPaths(const QList<IndexPath> &paths, LKManualCase *target, quint64 insertionIndex,
                                 bool useCopyMode);
    using DragPrediction = LKDragPrediction;
    DragPrediction draggingIndexPathsToManualCase(const QList<IndexPath> &paths, LKManualCase *target,
                                                  bool useCopyMode);
    // False (and an empty prediction) when nothing can be dropped there.
    bool draggingIndexPathsToIndexPath(const QList<IndexPath> &paths, const IndexPath &dropPath,
                                       bool useCopyMode, DragPrediction *prediction);

    // --- Root-case rules ---------------------------------------------------------
    bool canDeleteRootCases() const;
    static bool casesAreConfigurable(const QList<LKCase *> &cases);
    bool rootCasesAreConfigurable() const { return casesAreConfigurable(m_rootCases); }

signals:
    // Observers of the derived state: leafCases; the editing state
    // (editingNote, canSelectPrevious/NextNoteForEditing, canAddNote,
    // canTrashEditingNote, canDeleteNoteFacet); selectedNotes;
    // rootCasesAreConfigurable.
    void leafCasesChanged();
    void editingStateChanged();
    void selectedNotesChanged();
    void rootCasesAreConfigurableChanged();

private:
    friend class LKCasesLoader;

    // The filter a case is judged by, captured for the background queue.
    LKNoteFilter currentFilter() const;
    // The notes and boxes of the paths that show a note, in the paths' order.
    QList<LKNoteAtPath> notesAtPathsWithBoxes(const QList<IndexPath> &paths);
    void refreshLeafCases();
    void setLeafCases(const QList<LKCase *> &cases);
    // The notes kept for a leaf case, if any.
    std::optional<QList<LKNote *>> cachedNotesOfLeafCase(const ObjectID &leafCase) const;
    // The case's notes under the current filter, not kept; unfiltered, the
    // first case read reads every leaf stack's occurrences with it.
    QList<LKNote *> readNotesOfLeafCase(LKCase *leafCase, bool alone = false);
    QList<LKNote *> filteredNotesInLeafCase(LKCase *leafCase, bool readAlone);
    // The leaf as a smart case read a window at a time: unfiltered and not
    // read whole; null otherwise.
    LKSmartCase *windowedSmartCase(LKCase *leafCase);
    void readUnfilteredLeafCasesTogether();
    void setEditingPath(const IndexPath &path);
    // Stores what is still typed in the editor before notes leave, as an
    // undo step of its own when it opened one.
    void commitEditingBeforeRemovingNotes();
    void setSelection(const QList<IndexPath> &paths);
    void setSwitch(bool &field, bool on);
    void postEditingNoteChanged();
    void smartCaseDidRefresh(const Notification &notification);
    void contextObjectsDidChange(const Notification &notification);
    void libraryWillReset();
    LKCase *leafCaseAtBox(quint64 box);
    LKSmartCase *looseNotesCase() const;
    // Whether some note (not trashed) is in no stack; std::nullopt when
    // only a scan of the library would tell, which is then asked of the
    // counter (looseNotesCounted).
    std::optional<bool> hasLooseNotes(LKSmartCase &loose) const;
    bool storeHasLooseNotes(LKSmartCase &loose) const;
    void countLooseNotes(LKSmartCase &loose);
    void looseNotesCounted(const QList<LKCase *> &cases);
    LKSmartCase *trashCase() const;
    std::optional<quint64> boxOfLeafCase(LKCase *aCase);

    LKLibrary &m_library;
    NotificationCenter &m_center;
    NotificationQueue m_queue;
    QList<ObserverToken> m_observers;
    QList<LKCase *> m_rootCases;
    QList<LKCase *> m_unfilteredLeafCases;
    std::optional<QList<LKCase *>> m_filteredLeafCases;
    QHash<ObjectID, QList<LKNote *>> m_notesByLeafCase;
    // The unfiltered smart cases read a window at a time (their count and
    // the notes asked for) since the cached notes were last cleared; each
    // was refreshed once when first read, as a whole read refreshes it.
    QSet<ObjectID> m_windowedSmartCases;
    // Whether the unfiltered leaf stacks were read in one pass since the
    // leaf cases or the cached notes last changed.
    bool m_leafCasesReadTogether = false;
    // The manual cases whose notes changed since the kept notes were last
    // cleared, or all of them.
    QSet<ObjectID> m_changedCases;
    bool m_allCasesChanged = false;
    // A smart-cases refresh notification is on its way: later refreshes of
    // smart cases join it instead of scheduling one each.
    bool m_smartCasesRefreshScheduled = false;
    // The occurrences of the saves merged since the kept notes were last
    // cleared.
    LKKeptCaseNotes::MergedOccurrences m_mergedOccurrences;
    // While leafCases() filters every leaf at once: the word matches shared
    // by the leaves.
    std::optional<LKNoteFilter::WordMatches> *m_sharedWordMatches = nullptr;
    // A count that tells a replaced unfiltered list from the one a
    // progressive load began with.
    quint64 m_leafCasesGeneration = 0;
    std::unique_ptr<LKCasesLoader> m_loader;
    std::unique_ptr<LKStackNoteCounts> m_stackNoteCounts;
    // Counts Loose Notes off the main thread when its box is in question.
    std::unique_ptr<LKCaseCounter> m_looseCounter;
    QString m_noteFilterString;
    bool m_showDueNotesOnly = false;
    bool m_showLastWrongNotesOnly = false;
    bool m_showFlaggedNotesOnly = false;
    IndexPath m_editingNoteIndexPath;
    QList<IndexPath> m_selectionIndexPaths;
};

} // namespace lk
