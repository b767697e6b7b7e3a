#pragma once

#include "model/generated/LKManualCaseGenerated.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lk {

class LKFacetPermutation;
class LKNote;
class LKNoteOccurrence;
class LKNoteTemplate;
class LKStudyScheduler;
class ManagedObjectContext;
class EntityDescription;
class MergedSave;
class PersistentStore;
class Scheduler;

// A hand-ordered stack of notes, and the only kind of case that owns notes:
// each note stands in it through an LKNoteOccurrence carrying its position,
// and one occurrence of every note is its primary one. The case carries the
// study scheduler of its primary notes, the template for new notes and two
// study settings.
//
// The ordered occurrences (or, when only the notes are asked for, the
// ordered notes) are fetched once and kept for at most 60 s after the last
// fetch (the card grid redraws often); the counts are count fetches
// kept until clearCounts(). Both are dropped whenever the case's notes or
// their due states change.
class LKManualCase : public generated::LKManualCase
{
    // Takes merged saves into kept notes (keepNotesUpToDateWithMergedOccurrences).
    class MergedNotesUpdate;

public:
    using generated::LKManualCase::LKManualCase;
    ~LKManualCase() override;

    static void registerEntityClass();

    // Work a manual case starts that belongs to the notes and to the study
    // engine. Their classes fill these in when they register; an empty one
    // is skipped. One table per process, like the class table.
    struct Collaborators
    {
        // LKNote::updateFacetPermutations: rebuild the note's prompt/response pairs.
        std::function<void(LKNote *)> updateFacetPermutations;
        // LKNote::resetScheduleProgresses: restart the note's schedule under
        // its primary case's scheduler.
        std::function<void(LKNote *)> resetScheduleProgresses;
        // LKFacetPermutation::resetScheduleProgressForStudyScheduler.
        std::function<void(LKFacetPermutation *, LKStudyScheduler *)> resetScheduleProgressForStudyScheduler;
        // LKStudyScheduler::updateNotes: the due selection of the scheduler's case.
        std::function<void(LKStudyScheduler *)> updateNotes;
        // The context's shared LKScheduleManager, updateDueStatusOfNotesInManualCase.
        std::function<void(LKManualCase *)> updateDueStatusOfNotesInManualCase;
    };
    static Collaborators &collaborators();

    // Seconds the ordered occurrences are kept after a fetch.
    static constexpr double CacheLifetime = 60.0;

    // --- Class operations ---------------------------------------------------
    // There are no standard manual cases: always empty.
    static QList<LKManualCase *>
    createStandardManualCasesInManagedObjectContext(ManagedObjectContext *context);
    // The manual cases among all cases, in tree pre-order.
    static QList<LKManualCase *> allManualCasesInManagedObjectContext(ManagedObjectContext *context);
    static void clearAllCachesInManagedObjectContext(ManagedObjectContext *context);

    // --- Notes ----------------------------------------------------------------
    QList<LKNote *> notes() const override;
    // Replaces the content: every occurrence is deleted, then each note is
    // appended.
    void setNotes(const QList<LKNote *> &notes);
    // The occurrences by orderIndex, fetched and kept (see above); empty
    // without a context or when the fetch fails (then nothing is kept).
    QList<LKNoteOccurrence *> orderedNoteOccurrences() const;
    QList<LKNote *> orderedNotes() const override;
    // Fills the kept ordered occurrences of those of `cases` that keep none
    // (all of one context), with one fetch for all of them in place of one
    // per case; each case's list is what orderedNoteOccurrences() would
    // fetch, equal order indexes included. Their notes are left unread: the
    // first one a case's card grid reads loads it with the next hundred of
    // that case, as the case's own fetch does.
    static void keepOrderedNoteOccurrencesOfCases(const QList<LKManualCase *> &cases);
    // The same for the ordered notes alone: one read of the occurrences'
    // note and case keys for all of `cases` that keep nothing, no
    // occurrence made, each case keeping what orderedNotes() would answer.
    // Where the keys cannot answer (unsaved changes of occurrences), the
    // occurrences are kept as above.
    static void keepOrderedNotesOfCases(const QList<LKManualCase *> &cases);
    // What keepNotesUpToDateWithMergedOccurrences did.
    struct MergedNotes
    {
        // False: the saves could not be placed (unsaved changes of
        // occurrences here): nothing was changed, every case should be
        // read again.
        bool settled = true;
        // The cases whose kept notes the saves changed, or that dropped them.
        QSet<ObjectID> changedCases;
        // The saves changed occurrences: a case that keeps its notes some
        // other way, or keeps nothing, cannot tell whether they were its own.
        bool touchedOccurrences = false;
    };
    // The occurrences that saves of other contexts changed, gathered save
    // by save as each merges (add), without keeping the saves' rows, and
    // taken into the kept notes at once
    // (keepNotesUpToDateWithMergedOccurrences): what the last of them wrote
    // for each occurrence.
    class MergedOccurrences
    {
    public:
        // Gathers the occurrences of `save`, merged into `context`.
        void add(ManagedObjectContext *context, const MergedSave &save);
        bool isEmpty() const { return m_changes.isEmpty() && !m_unplaceable; }

    private:
        friend class LKManualCase;
        friend class LKManualCase::MergedNotesUpdate;
        struct Change
        {
            PersistentStore *store = nullptr;
            const EntityDescription *entity = nullptr;
            bool deleted = false;
            // Inserted: its values are read when taken in.
            bool toRead = false;
            qint64 manualCase = 0;
            qint64 note = 0;
            std::optional<qint64> orderIndex;
            // The case it was in, when the save says it stayed there; else 0.
            qint64 stayedIn = 0;
            // Whether a kept case of `manualCase` already holds it.
            bool placed = false;
        };
        QHash<qint64, Change> m_changes;
        bool m_unplaceable = false;
    };
    // After merges of other contexts' saves into `context`, each gathered
    // once into `merged` since the last call: each case of the context that
    // keeps its ordered notes with their occurrences' keys (as
    // keepOrderedNotesOfCases() and orderedNotes() keep them) takes in the
    // occurrences the saves inserted, deleted, moved between cases,
    // reordered or pointed at another note, reading no more than the
    // inserted occurrences' keys: the same notes in the same order as a
    // fresh read. Where that order would rest on equal order indexes, the
    // case drops its notes instead; a case that keeps occurrences drops them
    // when the saves touched any occurrence. A save merged before its case
    // last read its notes is taken in again harmlessly: each occurrence ends
    // as the last save wrote it.
    static MergedNotes keepNotesUpToDateWithMergedOccurrences(ManagedObjectContext *context,
                                                              MergedOccurrences merged);
    // Kept notes that carry their occurrences' keys and order indexes.
    bool hasCachedNoteKeys() const { return m_cachedNoteKeys.has_value(); }

    // Drops the kept occurrences (and their pending timed clear).
    void clearCache();
    bool hasCachedNoteOccurrences() const { return m_cachedOccurrences.has_value(); }
    // Kept occurrences, or kept notes read without them.
    bool hasCachedNotes() const { return m_cachedOccurrences.has_value() || m_cachedNotes.has_value(); }

    // Count fetches that include unsaved changes, kept until clearCounts().
    // A failed count answers 0 and keeps nothing.
    quint64 countOfNotes() const override;
    quint64 countOfNotesDueForStudy() const override;

    // Places the notes at `index` (clamped to the end), in the given order,
    // shifting the later occurrences. A note already in the case is skipped.
    // A note's first case becomes its primary one, and its schedule restarts
    // under this case's scheduler.
    void insertNotes(const QList<LKNote *> &notes, quint64 index);
    // Places notes that are in no case yet after the others, the first at
    // `firstIndex`, without reading the case's occurrences: for an import
    // that places its notes batch by batch and knows where the last batch
    // ended. Each becomes primary here and its schedule restarts, as with
    // insertNotes.
    void appendNewNotes(const QList<LKNote *> &notes, quint64 firstIndex);
    // Renumbers the occurrences 0..n-1 in their order.
    void reindexNotes();
    void reindexChildren() override { reindexNotes(); }

    // This case's occurrence of the note, or null.
    LKNoteOccurrence *noteOccurrenceForNote(const LKNote *note) const;

    // After a sync merge: every note's pairs are rebuilt, then the scheduler
    // runs its due selection (a failure there is logged, the merge goes on).
    void performPostMergeUpdate() override;

    // --- Template and study -----------------------------------------------------
    // The stored template, else the library's default one (never stored).
    LKNoteTemplate *noteTemplate() const;
    LKNoteTemplate *storedNoteTemplate() const { return generated::LKManualCase::noteTemplate(); }

    // Makes `scheduler` the case's scheduler, restarts the schedules of the
    // notes whose primary case this is, and updates their due states.
    void changeStudyScheduler(LKStudyScheduler *scheduler);
    // 1 long-term, 2 targeted, 3 cyclic, 4 regular; 0 without a scheduler.
    int studyMode() const;
    // Replaces the scheduler by a new one of the mode and deletes the old
    // one. The mode in force, or one outside 1..4, changes nothing.
    void setStudyMode(int mode);
    static const QString StudyModeKey; // "studyMode"
    // The scheduler entity of a mode; empty outside 1..4.
    static QString schedulerEntityNameForStudyMode(int mode);

    bool ownsContainedNotes() const override { return true; }

    // One kept note's occurrence: its key, order index and note's key.
    struct KeptNoteKey
    {
        qint64 occurrence = 0;
        std::optional<qint64> orderIndex;
        qint64 note = 0;
    };

private:
    void keepOccurrences(QList<LKNoteOccurrence *> occurrences) const;
    // With `keys`, one for each note, in the same order.
    void keepNotes(QList<LKNote *> notes, std::optional<std::vector<KeptNoteKey>> keys = std::nullopt) const;
    void scheduleClear(Scheduler &scheduler) const;

    mutable std::optional<QList<LKNoteOccurrence *>> m_cachedOccurrences;
    // The notes in order, when read without their occurrences; kept and
    // dropped with the occurrences.
    mutable std::optional<QList<LKNote *>> m_cachedNotes;
    // The kept notes' occurrences, when read with them: a merge places its
    // changed occurrences among them (keepNotesUpToDateWithMergedOccurrences).
    mutable std::optional<std::vector<KeptNoteKey>> m_cachedNoteKeys;
    // The scheduler holding the timed clear, to cancel it when we go.
    mutable Scheduler *m_clearScheduler = nullptr;
};

} // namespace lk
