#pragma once

#include "model/generated/LKNoteGenerated.h"

#include <QSet>
#include <QUrl>

namespace lk {

class LKCase;
class LKManualCase;
class LKStudyScheduler;
class ManagedObjectContext;

// One card of the library. It owns its facets in a fixed order, belongs to
// manual cases through occurrences (exactly one of them primary, whose study
// scheduler schedules the note), carries tags, and owns its prompt/response
// pairs, which it keeps in step with its facets and their study flags.
class LKNote : public generated::LKNote
{
public:
    using generated::LKNote::LKNote;

    // Derived keys, readable through valueForKey and announced to observers
    // when the keys they depend on change.
    static const QString OrderedNoteFacetsKey;                     // "orderedNoteFacets"
    static const QString NumberOfFacetsKey;                        // "numberOfFacets"
    static const QString OrderedTagsKey;                           // "orderedTags"
    static const QString PrimaryManualCaseKey;                     // "primaryManualCase"
    static const QString PrimaryNoteOccurrenceKey;                 // "primaryNoteOccurrence"
    static const QString IsDueForStudyKey;                         // "isDueForStudy"
    static const QString NextDueForStudyDateKey;                   // "nextDueForStudyDate"
    static const QString LastStudiedDateKey;                       // "lastStudiedDate"
    static const QString ProbabilityOfRetentionAfterOneYearKey;    // "probabilityOfRetentionAfterOneYear"
    static const QString ProbabilityOfRetentionAfterOneMonthKey;   // "probabilityOfRetentionAfterOneMonth"
    static const QString CorrectResponseRatioKey;                  // "correctResponseRatio"
    static const QString RecentRunDescriptionKey;                  // "recentRunDescription"
    static const QString BindableAppearsInSlideshowsKey;           // "bindableAppearsInSlideshows"
    static const QString BindableStudyResponseFacetsSeparatelyKey; // "bindableStudyResponseFacetsSeparately"

    // Registers the class, its class side and its key dependencies.
    static void registerEntityClass();

    // Every note not in the trash; empty without a context.
    static QList<LKNote *> allNotesInManagedObjectContext(ManagedObjectContext *context);

    // --- Facets -----------------------------------------------------------
    QList<LKNoteFacet *> orderedNoteFacets() const;
    int numberOfFacets() const;
    // A new facet at the end or at the index (clamped to the end), made from
    // the last facet's non-content properties when there is one.
    LKNoteFacet *addNoteFacet();
    LKNoteFacet *addNoteFacetAtIndex(int index);
    // A copy with content of the facet at the index, appended at the end;
    // null for an index outside the facets.
    LKNoteFacet *duplicateNoteFacetAtIndex(int index);
    // Moves a facet; the destination counts positions among the facets as
    // they were before the move (ABCD, 0 -> 2 gives BACD). A source outside
    // the facets does nothing; a destination past the end means the end.
    void moveNoteFacetAtIndex(int sourceIndex, int destinationIndex);
    // Only for a facet of this note: deletes it, renumbers the rest and
    // rebuilds the pairs.
    void removeNoteFacet(LKNoteFacet *facet);
    void removeNoteFacetAtIndex(int index);
    void reindexNoteFacets();

    // --- Tags -------------------------------------------------------------
    // By label, ascending; setting replaces the tags.
    QList<LKTag *> orderedTags() const;
    void setOrderedTags(const QList<LKTag *> &tags);
    void addTag(LKTag *tag);

    // --- Cases ------------------------------------------------------------
    // The cases of the occurrences, oldest membership first.
    QList<LKManualCase *> manualCases() const;
    QList<LKManualCase *> manualCasesMarkedPrimary() const;
    LKNoteOccurrence *primaryNoteOccurrence() const;
    LKManualCase *primaryManualCase() const;
    // Marks the occurrence in the case primary and every other one not; a
    // case the note is not in changes nothing.
    void setPrimaryManualCase(LKManualCase *manualCase);
    void insertInManualCase(LKManualCase *manualCase, int index);
    void addToManualCase(LKManualCase *manualCase);
    // Leaves the case; when it was the primary one, the oldest remaining
    // membership becomes primary and the pairs start afresh under its
    // scheduler.
    void removeFromManualCase(LKManualCase *manualCase);
    void removeNoteOccurrenceForManualCase(LKManualCase *manualCase);
    // Leaves a manual case, and goes to the trash once it is in no case.
    void trashFromCase(LKCase *fromCase);
    LKNoteOccurrence *noteOccurrenceForManualCase(const LKManualCase *manualCase) const;
    // Restores "exactly one primary occurrence": the oldest membership wins.
    void updatePrimaryManualCase();

    // --- Study ------------------------------------------------------------
    // The pair with exactly these facets (an empty side matches only an
    // empty side), or null.
    LKFacetPermutation *facetPermutationForPromptNoteFacet(const LKNoteFacet *prompt,
                                                           const LKNoteFacet *response) const;
    LKFacetPermutation *existingOrNewFacetPermutationForPrompt(LKNoteFacet *prompt, LKNoteFacet *response,
                                                               bool scheduleFacet);
    void updateScheduleProgressForFacetPermutation(LKFacetPermutation *permutation, bool scheduleFacet);
    // Keeps the pairs in step with the facets and their flags.
    void updateFacetPermutations();
    void resetScheduleProgresses();
    // Recounts the responses from every study event of every pair.
    void updateUserResponseMetrics();

    bool isDueForStudy() const;
    // The earliest due date of the pairs; null when none has one.
    QDateTime nextDueForStudyDate() const;
    QDateTime lastStudiedDate() const;
    double probabilityOfRetentionAfterOneYear() const;
    double probabilityOfRetentionAfterOneMonth() const;
    double correctResponseRatio() const;
    // "3 Correct", "2 Incorrect" or a null string.
    QString recentRunDescription() const;

    bool bindableAppearsInSlideshows() const { return appearsInSlideshows(); }
    void setBindableAppearsInSlideshows(bool value);
    bool bindableStudyResponseFacetsSeparately() const { return studyResponseFacetsSeparately(); }
    void setBindableStudyResponseFacetsSeparately(bool value);

    // redoririv://localhost/<ancestor titles>/<primary case title>; "/"
    // as path without a primary case.
    QUrl casePathURL() const;
    // The file paths of every facet's image, video and audio.
    QSet<QString> mediaFiles() const;

    // Stamps lastModifiedDate with the date of the context's current save
    // (facets and texts call it from their willSave too).
    void updateLastModified();

    // --- Library hooks ------------------------------------------------------
    void reindexChildren() override { reindexNoteFacets(); }
    bool shouldDelete() const override { return noteFacets().isEmpty(); }
    void performPostMergeUpdate() override;
    // Deletes a note without facets, whatever the error.
    void repairForError(const Error &error) override;

    QVariant valueForKey(const QString &key) const override;

protected:
    void awakeFromInsert() override;
    void willSave() override;

private:
    void clearCountsOfManualCases() const;
    // The pair already looked for (`permutation`, or a new one when it is
    // null) with its progress chosen, for a caller that knows the note's
    // primary case and clears the counts itself when done.
    LKFacetPermutation *scheduledOrNewFacetPermutation(LKFacetPermutation *permutation, LKNoteFacet *prompt,
                                                       LKNoteFacet *response, bool scheduleFacet,
                                                       LKManualCase *primary);
    void setScheduleProgressOfFacetPermutation(LKFacetPermutation *permutation, bool scheduleFacet,
                                               LKManualCase *primary);
    // Sets a boolean attribute and rebuilds the pairs inside the change
    // notification of the bindable key.
    void setBindable(const QString &bindableKey, const QString &attributeKey, bool value);
    double meanRetention(double interval) const;
};

} // namespace lk
