#pragma once

#include "model/entities/LKManagedObjectClass.h"
#include "study/generated/LKSlideshowGenerated.h"

namespace lk {

class LKSlideSet;
class ManagedObjectContext;
struct FetchRequest;

// The stored state of one study session: its settings, its ordered places
// (slide-set occurrences), the current place and how far the session has
// come. The library keeps one shared slideshow for study sessions; export
// and printing build temporary ones of their own.
class LKSlideshow : public generated::LKSlideshow
{
public:
    using generated::LKSlideshow::LKSlideshow;

    static const QString SharedSlideshowUniqueId; // "SharedSlideshow"
    static const QString ErrorDomain;             // "LKErrorDomain"
    enum ErrorCode
    {
        InvalidMaximumNotesError = 200
    };
    enum CompletionState
    {
        NotStarted = 0,
        Started = 1,
        Complete = 2
    };

    static void registerEntityClass();

    // Fetch request for the shared slideshow ("uniqueId == \"SharedSlideshow\""
    // sorted by uniqueId); an empty request for a null context.
    static FetchRequest sharedSlideshowFetchRequest(ManagedObjectContext *context);
    // The last shared slideshow found, inserted (with undo registration off)
    // when there is none; null for a null context.
    static LKSlideshow *sharedSlideshowInManagedObjectContext(ManagedObjectContext *context);

    // Places by orderIndex ascending.
    QList<LKSlideSetOccurrence *> orderedSlideSetOccurrences() const;
    // The distinct slide sets of the places, in place order.
    QList<LKSlideSet *> slideSets() const;
    // The slide set of each place in place order, a repeated set as often
    // as it occurs: what slide export and printing read.
    QList<LKSlideSet *> slideSetsInPlaceOrder() const;
    // Sets the state to complete once every live place has been seen and
    // its slide set graded (undo registration off for the change).
    void updateCompletionState();

    // The notes limit is valid when present and above 0; otherwise `error`
    // (when given) gets LKErrorDomain 200.
    bool validateMaximumNotes(const QVariant &value, Error *error = nullptr) const;

    QVariant valueForKey(const QString &key) const override;
    void reindexChildren() override;
    // A limit that is not valid (it can arrive by sync or import) would fail
    // every later save, so repair clamps it to 1.
    void repairForError(const Error &error) override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    Error validateValueForKey(const QString &key, const QVariant &value) const override;
};

// Class side: duplicates of the shared slideshow meet after a merge; the
// older one survives.
class LKSlideshowClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    void performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const override;
    LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const override;
};

// Class side of the slideshow's parts: an invalid part is deleted after a
// failed save.
class LKSlideshowPartClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

} // namespace lk
