#pragma once

#include "model/generated/LKManualCaseGenerated.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace lk {

class LKFacetPermutation;
class LKNote;
class LKNoteOccurrence;
class LKNoteTemplate;
class LKStudyScheduler;
class ManagedObjectContext;
class Error;
struct FetchRequest;

// A hand-ordered stack of notes, and the only kind of case that owns notes:
// each note stands in it through an LKNoteOccurrence carrying its position,
// and one occurrence of every note is its primary one. The case carries the
// study scheduler of its primary notes, the template for new notes and two
// study settings.
//
// The ordered occurrences and notes are kept between reads by the keeper
// of the case's context (ManualCaseNotesKeeper), where the context has one;
// the counts are count fetches kept until clearCounts().
class LKManualCase : public generated::LKManualCase
{
public:
    using generated::LKManualCase::LKManualCase;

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
    // The occurrences by orderIndex, as the context's keeper keeps them,
    // else fetched (fetchOrderedNoteOccurrences); empty without a context
    // or when the fetch fails.
    QList<LKNoteOccurrence *> orderedNoteOccurrences() const;
    // The notes of orderedNoteOccurrences() in that order, as the keeper
    // keeps them, else read from the occurrences' rows as faults without
    // making the occurrences.
    QList<LKNote *> orderedNotes() const override;
    // Drops what the context's keeper keeps of the case; nothing without a
    // context.
    void clearCache();

    // Reads for the keepers, which decide what to keep. The occurrences by
    // order index, fetched now: they open with their keys alone, and the
    // first one touched loads with the next hundred and what the card grid
    // shows of their notes. Empty without a context or when the fetch
    // fails (then with `error` set).
    QList<LKNoteOccurrence *> fetchOrderedNoteOccurrences(Error *error = nullptr) const;
    // The request for the case's occurrences by order index.
    FetchRequest orderedNoteOccurrencesRequest() const;
    // What a card of the grid shows of a note, read with the note.
    static const QStringList &cardPrefetchOfNote();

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
};

} // namespace lk
