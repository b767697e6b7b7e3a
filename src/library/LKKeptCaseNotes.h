#pragma once

#include "model/entities/ManualCaseNotesKeeper.h"
#include "objectstore/ObjectID.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>
#include <vector>

namespace lk {

class EntityDescription;
class LKManualCase;
class LKNote;
class LKNoteOccurrence;
class ManagedObjectContext;
class MergedSave;
class PersistentStore;
class Scheduler;

// The notes of the stacks a library's context shows, kept between reads,
// and brought up to date from the saves other contexts merge in. One per
// context, made and owned by the context (LKManagedObjectContext); the
// manual cases of the context read through it (ManualCaseNotesKeeper).
//
// A case keeps either its ordered occurrences, or its ordered notes read
// without them (then, where the read could tell, with their occurrences'
// keys and order indexes, so that a merge can place its changes among
// them). Whatever a case keeps is dropped CacheLifetime seconds after its
// last read, by clearCache(), and when the context is reset.
//
// Threads: the context's. Only the thread of the environment's scheduler
// keeps anything (it runs the timed clear); elsewhere every read fetches.
class LKKeptCaseNotes final : public ManualCaseNotesKeeper
{
    // Takes merged saves into kept notes (keepNotesUpToDateWithMergedOccurrences).
    class MergedNotesUpdate;

public:
    explicit LKKeptCaseNotes(ManagedObjectContext &context);
    ~LKKeptCaseNotes() override;
    LKKeptCaseNotes(const LKKeptCaseNotes &) = delete;
    LKKeptCaseNotes &operator=(const LKKeptCaseNotes &) = delete;

    // The keeper of a library's context; null for any other context.
    static LKKeptCaseNotes *of(const ManagedObjectContext *context);

    // Seconds what a case keeps stays after its last read.
    static constexpr double CacheLifetime = 60.0;

    QList<LKNoteOccurrence *> orderedNoteOccurrences(const LKManualCase &manualCase) override;
    // Kept notes; else the notes of kept occurrences that are loaded; else
    // the notes read from the occurrences' rows, with their keys, as faults
    // that load a hundred at a time with what their cards show.
    QList<LKNote *> orderedNotes(const LKManualCase &manualCase) override;
    // Also cancels the case's timed clear.
    void clearCache(const LKManualCase &manualCase) override;
    void clearAllCaches() override;

    // Fills the kept ordered occurrences of those of `cases` that keep none
    // (cases of other contexts are skipped), with one fetch for all of them
    // in place of one per case; each case's list is what its own fetch
    // would answer, equal order indexes included. Their notes are left
    // unread: the first one a case's card grid reads loads it with the next
    // hundred of that case, as the case's own fetch does.
    void keepOrderedNoteOccurrencesOfCases(const QList<LKManualCase *> &cases);
    // The same for the ordered notes alone: one read of the occurrences'
    // note and case keys for all of `cases` that keep nothing, no
    // occurrence made, each case keeping what orderedNotes() would answer.
    // Where the keys cannot answer (unsaved changes of occurrences), the
    // occurrences are kept as above.
    void keepOrderedNotesOfCases(const QList<LKManualCase *> &cases);

    // One kept note's occurrence: its key, order index and note's key.
    struct KeptNoteKey
    {
        qint64 occurrence = 0;
        std::optional<qint64> orderIndex;
        qint64 note = 0;
    };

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
    // for each occurrence. Each reader of the kept notes gathers its own.
    class MergedOccurrences
    {
    public:
        // Gathers the occurrences of `save`, merged into `context`.
        void add(ManagedObjectContext *context, const MergedSave &save);
        bool isEmpty() const { return m_changes.isEmpty() && !m_unplaceable; }

    private:
        friend class LKKeptCaseNotes;
        friend class LKKeptCaseNotes::MergedNotesUpdate;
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
    // After merges of other contexts' saves into the context, each gathered
    // once into `merged` since the last call: each case that keeps its
    // ordered notes with their occurrences' keys takes in the occurrences
    // the saves inserted, deleted, moved between cases, reordered or
    // pointed at another note, reading no more than the inserted
    // occurrences' keys: the same notes in the same order as a fresh read.
    // Where that order would rest on equal order indexes, the case drops
    // its notes instead; a case that keeps occurrences drops them when the
    // saves touched any occurrence. A save merged before its case last read
    // its notes is taken in again harmlessly: each occurrence ends as the
    // last save wrote it.
    MergedNotes keepNotesUpToDateWithMergedOccurrences(MergedOccurrences merged);

    // Whether no case keeps anything.
    bool isEmpty() const { return m_kept.isEmpty(); }
    // Kept notes that carry their occurrences' keys and order indexes.
    bool hasCachedNoteKeys(const LKManualCase &manualCase) const;
    bool hasCachedNoteOccurrences(const LKManualCase &manualCase) const;
    // Kept occurrences, or kept notes read without them.
    bool hasCachedNotes(const LKManualCase &manualCase) const;

private:
    struct Kept
    {
        std::optional<QList<LKNoteOccurrence *>> occurrences;
        // The notes in order, when read without their occurrences.
        std::optional<QList<LKNote *>> notes;
        // The kept notes' occurrences, when read with them.
        std::optional<std::vector<KeptNoteKey>> keys;
        // The keys' occurrences sorted, made when a merge first looks
        // for its changes among them.
        mutable std::optional<std::vector<qint64>> sortedOccurrences;
    };
    // False off the scheduler's thread: nothing is kept there.
    bool canKeep() const;
    void keepOccurrences(const LKManualCase &manualCase, QList<LKNoteOccurrence *> occurrences);
    // With `keys`, one for each note, in the same order.
    void keepNotes(const LKManualCase &manualCase, QList<LKNote *> notes,
                   std::optional<std::vector<KeptNoteKey>> keys = std::nullopt);
    void scheduleClear(const LKManualCase &manualCase);
    const Kept *keptOf(const LKManualCase &manualCase) const;

    ManagedObjectContext &m_context;
    Scheduler &m_scheduler;
    QHash<const LKManualCase *, Kept> m_kept;
};

} // namespace lk
