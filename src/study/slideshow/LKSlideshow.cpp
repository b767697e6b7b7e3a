/*
 * Finds or creates the shared slideshow and reads its places: occurrences sorted by orderIndex,
 * with the slide sets reached through them. The shared object is fetched by a fixed uniqueId and
 * inserted when absent. When two slideshows have to be merged, the class side keeps the one with
 * the earlier creation date, a date set on insert and filled in on fetch if missing. The notes
 * limit goes through one check, used both to validate a value and to repair a stored one.
 */
#include "study/slideshow/LKSlideshow.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/UndoRegistrationPause.h"

#include <QSet>

#include <algorithm>

namespace lk {

const QString LKSlideshow::SharedSlideshowUniqueId = QStringLiteral("SharedSlideshow");
const QString LKSlideshow::ErrorDomain = QStringLiteral("LKErrorDomain");

namespace {

const QString OrderedSlideSetOccurrencesKey = QStringLiteral("orderedSlideSetOccurrences");
const QString SlideSetsKey = QStringLiteral("slideSets");

// An object counts as gone when it is null, marked deleted or no longer in a context; a pointer
// alone does not tell.
bool isLive(const ManagedObject *object)
{
    return object && !object->isDeleted() && object->managedObjectContext();
}

} // namespace

void LKSlideshow::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKSlideshow, LKSlideshowClass>(
        EntityName, {{OrderedSlideSetOccurrencesKey,
                      {SlideSetOccurrencesKey, QStringLiteral("slideSetOccurrences.orderIndex")}},
                     {SlideSetsKey, {QStringLiteral("slideSetOccurrences.slideSet")}}});
}

FetchRequest LKSlideshow::sharedSlideshowFetchRequest(ManagedObjectContext *context)
{
    if (!context)
        return {};
    // Built once and reused by later calls. The id is spelled out in the format string, so it has
    // to stay equal to SharedSlideshowUniqueId, or the lookup would miss the object inserted
    // below.
    static const PredicatePtr predicate =
        Predicate::withFormat(QStringLiteral("uniqueId == \"SharedSlideshow\""));
    return FetchRequest(EntityName, predicate, {SortDescriptor(UniqueIdKey, true)});
}

LKSlideshow *LKSlideshow::sharedSlideshowInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    const QList<ManagedObject *> found = context->executeFetchRequest(sharedSlideshowFetchRequest(context));
    // Walking backwards returns the last match when duplicates exist, and the cast skips objects
    // of another class.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        if (auto *slideshow = dynamic_cast<LKSlideshow *>(*it))
            return slideshow;
    }
    UndoRegistrationPause pause(context);
    auto *slideshow = context->insert<LKSlideshow>(EntityName);
    if (slideshow)
        slideshow->setUniqueId(SharedSlideshowUniqueId);
    return slideshow;
}

QList<LKSlideSetOccurrence *> LKSlideshow::orderedSlideSetOccurrences() const
{
    QList<LKSlideSetOccurrence *> occurrences = slideSetOccurrences();
    std::sort(occurrences.begin(), occurrences.end(),
              [](const LKSlideSetOccurrence *a, const LKSlideSetOccurrence *b) {
                  // compare() settles equal indexes, so places sharing an orderIndex still come
                  // out in a repeatable order.
                  if (a->orderIndex() != b->orderIndex())
                      return a->orderIndex() < b->orderIndex();
                  return a->compare(b) < 0;
              });
    return occurrences;
}

QList<LKSlideSet *> LKSlideshow::slideSets() const
{
    QList<LKSlideSet *> sets;
    QSet<const LKSlideSet *> seen;
    for (LKSlideSetOccurrence *occurrence : orderedSlideSetOccurrences()) {
        LKSlideSet *set = occurrence->slideSet();
        // A repeated set keeps its first position: places holding A, B, A give A, B here and A, B,
        // A in slideSetsInPlaceOrder().
        if (set && !seen.contains(set)) {
            seen.insert(set);
            sets.append(set);
        }
    }
    return sets;
}

QList<LKSlideSet *> LKSlideshow::slideSetsInPlaceOrder() const
{
    QList<LKSlideSet *> sets;
    for (LKSlideSetOccurrence *occurrence : orderedSlideSetOccurrences()) {
        if (LKSlideSet *set = occurrence->slideSet())
            sets.append(set);
    }
    return sets;
}

void LKSlideshow::updateCompletionState()
{
    // Completion is one-way in this method: a finished session stays finished even if a grade is
    // later taken back. A session with no live place passes the loop below and is completed too.
    if (completionState() == Complete)
        return;
    for (LKSlideSetOccurrence *occurrence : slideSetOccurrences()) {
        LKSlideSet *set = occurrence->slideSet();
        // A place whose slide set went away (its note was deleted) does not
        // hold the session open.
        if (!isLive(set))
            continue;
        if (!occurrence->hasBeenSeen() || !set->hasBeenGraded())
            return;
    }
    UndoRegistrationPause pause(managedObjectContext());
    setCompletionState(Complete);
}

bool LKSlideshow::validateMaximumNotes(const QVariant &value, Error *error) const
{
    bool ok = false;
    // A missing or null value leaves ok false, and so does text that is not a number. Zero
    // converts well but fails the test for being above 0.
    const qlonglong limit = value.isValid() && !value.isNull() ? value.toLongLong(&ok) : 0;
    if (ok && limit > 0)
        return true;
    if (error) {
        *error = Error(ErrorDomain, InvalidMaximumNotesError,
                       {{Error::LocalizedDescriptionKey,
                         QStringLiteral("The notes limit must be a number greater than or equal to one.")},
                        {ManagedObjectContext::ValidationObjectErrorKey, objectVariant(this)},
                        {ManagedObjectContext::ValidationKeyErrorKey, MaximumNotesKey},
                        {ManagedObjectContext::ValidationValueErrorKey, value}});
    }
    return false;
}

Error LKSlideshow::validateValueForKey(const QString &key, const QVariant &value) const
{
    // The limit is checked first, and its error is returned at once; a valid limit still goes
    // through the generated checks.
    if (key == MaximumNotesKey) {
        Error error;
        if (!validateMaximumNotes(value, &error))
            return error;
    }
    return generated::LKSlideshow::validateValueForKey(key, value);
}

void LKSlideshow::repairForError(const Error &error)
{
    // The inherited repair runs first, and isDeleted() is asked after it, so a slideshow that is
    // deleted by then is not written to.
    generated::LKSlideshow::repairForError(error);
    if (!isDeleted() && !validateMaximumNotes(valueForKey(MaximumNotesKey)))
        setMaximumNotes(1);
}

QVariant LKSlideshow::valueForKey(const QString &key) const
{
    if (key == OrderedSlideSetOccurrencesKey) {
        QVariantList list;
        for (LKSlideSetOccurrence *occurrence : orderedSlideSetOccurrences())
            list.append(objectVariant(occurrence));
        return list;
    }
    if (key == SlideSetsKey) {
        QVariantList list;
        for (LKSlideSet *set : slideSets())
            list.append(objectVariant(set));
        return list;
    }
    return generated::LKSlideshow::valueForKey(key);
}

void LKSlideshow::reindexChildren()
{
    const QList<LKSlideSetOccurrence *> occurrences = orderedSlideSetOccurrences();
    reindexInstances(QList<ManagedObject *>(occurrences.cbegin(), occurrences.cend()));
}

void LKSlideshow::awakeFromInsert()
{
    generated::LKSlideshow::awakeFromInsert();
    setCreationDate(environment().clock().now());
}

void LKSlideshow::awakeFromFetch()
{
    generated::LKSlideshow::awakeFromFetch();
    // Only a missing date is filled in. Replacing a valid one would upset the comparison by age in
    // mergeObject.
    if (!creationDate().isValid())
        setCreationDate(environment().clock().now());
}

void LKSlideshowClass::performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const
{
    // Uniqueness is enforced after the inherited update has run.
    LKManagedObjectClass::performPostMergeUpdateInManagedObjectContext(context);
    enforceUniquenessOfKey(LKManagedObject::UniqueIdKey, context);
}

LKManagedObject *LKSlideshowClass::mergeObject(LKManagedObject *first, LKManagedObject *second) const
{
    qCInfo(lcStudy) << "Deleting extraneous LKSlideshow objects";
    auto *a = dynamic_cast<LKSlideshow *>(first);
    auto *b = dynamic_cast<LKSlideshow *>(second);
    if (!a || !b)
        return LKManagedObjectClass::mergeObject(first, second);
    const QDateTime da = a->creationDate();
    const QDateTime db = b->creationDate();
    // The earlier creation date survives; the first on a tie. A missing date
    // counts as later than any.
    const bool keepSecond = db.isValid() && (!da.isValid() || db < da);
    LKSlideshow *survivor = keepSecond ? b : a;
    LKSlideshow *loser = keepSecond ? a : b;
    // Nothing is copied over from the loser, neither settings nor places. A loser outside any
    // context has nowhere to be deleted from, and the survivor is returned all the same.
    if (ManagedObjectContext *context = loser->managedObjectContext())
        context->deleteObject(loser);
    return survivor;
}

} // namespace lk
