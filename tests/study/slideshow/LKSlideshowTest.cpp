/*
 * Checks the slideshow object and the parts that hang from it: its single shared instance, the
 * validation and repair of the notes limit, the completion state, the order of its places, and
 * which orphaned parts may be cleaned up. Sessions are put together by hand with place(), without
 * a builder, so each test controls the seen flags, grades and order indexes itself. The state is
 * not expected to follow these changes by itself; the tests call updateCompletionState() or
 * reindexChildren() before reading the result.
 */
#include "SlideshowFixture.h"

#include "objectstore/FetchRequest.h"

namespace lk::slideshowtest {
namespace {

class LKSlideshowTest : public SlideshowFixture
{
protected:
    // A slide set of `note` with one slide holding its first facet, placed
    // at `index` in the slideshow.
    LKSlideSetOccurrence *place(LKNote *note, int index, LKSlideSet *set = nullptr)
    {
        // Passing a slide set adds another place for that same set, and `note` is then not used.
        // This is how a repeated note is modelled: one grade, several places.
        if (!set) {
            set = context->insert<LKSlideSet>(LKSlideSet::EntityName);
            set->setNote(note);
            auto *slide = context->insert<LKSlide>(LKSlide::EntityName);
            slide->setSlideSet(set);
            auto *occurrence = context->insert<LKSlideFacetOccurrence>(LKSlideFacetOccurrence::EntityName);
            occurrence->setNoteFacet(facetsOf(note).first());
            occurrence->setSlide(slide);
        }
        auto *occurrence = context->insert<LKSlideSetOccurrence>(LKSlideSetOccurrence::EntityName);
        occurrence->setSlideSet(set);
        occurrence->setOrderIndex(index);
        occurrence->setSlideshow(slideshow());
        return occurrence;
    }
};

TEST_F(LKSlideshowTest, SharedSlideshowIsInsertedOnceOutsideTheUndoHistory)
{
    LKSlideshow *first = LKSlideshow::sharedSlideshowInManagedObjectContext(context.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->uniqueId(), LKSlideshow::SharedSlideshowUniqueId);
    EXPECT_TRUE(first->creationDate().isValid());
    // The second call must find the first object even though it has not been saved yet.
    EXPECT_EQ(LKSlideshow::sharedSlideshowInManagedObjectContext(context.get()), first);
    EXPECT_EQ(all(LKSlideshow::EntityName).size(), 1);
    EXPECT_FALSE(undoManager->canUndo());
    // Without a context there is nothing to search or insert into, so null comes back instead of a
    // crash.
    EXPECT_EQ(LKSlideshow::sharedSlideshowInManagedObjectContext(nullptr), nullptr);
    save();
}

// Two libraries that each made their own shared slideshow can end up with both after a merge. The
// creation date decides, so the outcome does not depend on the order in which they arrive.
TEST_F(LKSlideshowTest, PostMergeUpdateKeepsTheOlderDuplicate)
{
    auto *older = context->insert<LKSlideshow>(LKSlideshow::EntityName);
    older->setUniqueId(LKSlideshow::SharedSlideshowUniqueId);
    older->setCreationDate(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    auto *newer = context->insert<LKSlideshow>(LKSlideshow::EntityName);
    newer->setUniqueId(LKSlideshow::SharedSlideshowUniqueId);
    newer->setCreationDate(QDateTime::fromSecsSinceEpoch(2000, Qt::UTC));
    // This one lacks the shared id, so it may be neither returned as the shared slideshow nor
    // deleted as a duplicate.
    auto *other = context->insert<LKSlideshow>(LKSlideshow::EntityName);

    EXPECT_NE(LKSlideshow::sharedSlideshowInManagedObjectContext(context.get()), other);
    cls(LKSlideshow::EntityName).performPostMergeUpdateInManagedObjectContext(context.get());
    // Deletions are processed before the flags are read, so the checks see the settled state.
    context->processPendingChanges();
    EXPECT_FALSE(older->isDeleted());
    EXPECT_TRUE(newer->isDeleted());
    EXPECT_FALSE(other->isDeleted());
    EXPECT_EQ(LKSlideshow::sharedSlideshowInManagedObjectContext(context.get()), older);
}

TEST_F(LKSlideshowTest, MaximumNotesValidation)
{
    struct Case
    {
        QVariant value;
        bool valid;
    };
    // One is the smallest valid limit, and a missing value is refused just like zero.
    const Case cases[] = {{0, false}, {-3, false}, {QVariant(), false}, {1, true}, {20, true}};
    for (const Case &c : cases) {
        Error error;
        EXPECT_EQ(slideshow()->validateMaximumNotes(c.value, &error), c.valid)
            << c.value.toString().toStdString();
        if (!c.valid) {
            EXPECT_TRUE(error.is(LKSlideshow::ErrorDomain, 200));
            EXPECT_EQ(error.localizedDescription(),
                      QStringLiteral("The notes limit must be a number greater than or equal to one."));
        }
        // The error argument may be left out; the answer must be the same without it.
        EXPECT_FALSE(slideshow()->validateMaximumNotes(QVariant(0))); // no error asked for
    }
}

TEST_F(LKSlideshowTest, InvalidLimitFailsTheSaveAndRepairClampsItToOne)
{
    slideshow()->setMaximumNotes(0);
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.isNull());
    // Repair raises the limit from 0 to 1, the nearest valid value, and the save that follows must
    // then succeed.
    slideshow()->repairForError(error);
    EXPECT_EQ(slideshow()->maximumNotes(), 1);
    save();

    // A missing limit (as a sync may deliver) is clamped the same way.
    slideshow()->setValue(QVariant(), LKSlideshow::MaximumNotesKey);
    EXPECT_FALSE(context->save(&error));
    // An empty error is passed here, so the clamp has to come from looking at the value itself and
    // not from the error.
    slideshow()->repairForError(Error());
    EXPECT_FALSE(slideshow()->isDeleted());
    EXPECT_EQ(slideshow()->maximumNotes(), 1);
    save();
}

TEST_F(LKSlideshowTest, CompletionNeedsEveryLivePlaceSeenAndGraded)
{
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKNote *b = makeTextNote(QStringLiteral("b"));
    LKNote *c = makeTextNote(QStringLiteral("c"));
    LKSlideSetOccurrence *pa = place(a, 0);
    LKSlideSetOccurrence *pb = place(b, 1);
    LKSlideSetOccurrence *pc = place(c, 2);
    for (LKSlideSetOccurrence *p : {pa, pb, pc})
        p->setHasBeenSeen(true);
    // An incorrect grade counts as graded just as a correct one does. All three places are seen,
    // so the missing grade of the third is what keeps the session open.
    pa->slideSet()->setGrade(LKSlideSet::Correct);
    pb->slideSet()->setGrade(LKSlideSet::Incorrect);

    slideshow()->updateCompletionState();
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::NotStarted);

    // The third place's slide set goes away with its note: it no longer
    // holds the session open.
    context->deleteObject(pc->slideSet());
    // The deletion has to be processed before the state is worked out again, so that the third
    // place no longer has a live slide set.
    context->processPendingChanges();
    slideshow()->updateCompletionState();
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);

    // Taking a grade back would make the condition false again, but a finished session is not
    // reopened by it.
    pa->slideSet()->setGrade(LKSlideSet::NotGraded);
    slideshow()->updateCompletionState();
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete) << "complete stays complete";
}

TEST_F(LKSlideshowTest, UnseenPlaceKeepsTheSessionOpen)
{
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKSlideSetOccurrence *first = place(a, 0);
    // Both places share one slide set and so one grade, while the seen flag belongs to each place.
    // Grading the first therefore leaves the repeat still unseen.
    LKSlideSetOccurrence *repeat = place(a, 1, first->slideSet());
    first->setHasBeenSeen(true);
    first->slideSet()->setGrade(LKSlideSet::Correct);
    slideshow()->updateCompletionState();
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::NotStarted);
    repeat->setHasBeenSeen(true);
    slideshow()->updateCompletionState();
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);
    // Two places, but the slide set is listed once.
    EXPECT_EQ(slideshow()->slideSets().size(), 1);
}

TEST_F(LKSlideshowTest, OrderedPlacesAndSlideSetsFollowOrderIndex)
{
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKNote *b = makeTextNote(QStringLiteral("b"));
    // The places are inserted out of order, so insertion order cannot pass for index order.
    LKSlideSetOccurrence *second = place(b, 1);
    LKSlideSetOccurrence *first = place(a, 0);
    LKSlideSetOccurrence *third = place(b, 2, second->slideSet());
    EXPECT_EQ(slideshow()->orderedSlideSetOccurrences(),
              (QList<LKSlideSetOccurrence *>{first, second, third}));
    // slideSets() names a repeated set once, at its first place; slideSetsInPlaceOrder() has one
    // entry per place, so b's set appears twice.
    EXPECT_EQ(slideshow()->slideSets(), (QList<LKSlideSet *>{first->slideSet(), second->slideSet()}));
    EXPECT_EQ(slideshow()->slideSetsInPlaceOrder(),
              (QList<LKSlideSet *>{first->slideSet(), second->slideSet(), second->slideSet()}));
    // What export and printing read: each place's slide set in place order.
    const QVariantList viaKey =
        slideshow()->valueForKey(QStringLiteral("orderedSlideSetOccurrences")).toList();
    ASSERT_EQ(viaKey.size(), 3);
    EXPECT_EQ(objectFromVariant(viaKey.at(2)), third);

    // The indexes are now 7, 1 and 2. Reindexing sorts by them and renumbers from 0 without gaps,
    // which moves the first place to the end.
    first->setOrderIndex(7);
    slideshow()->reindexChildren();
    EXPECT_EQ(second->orderIndex(), 0);
    EXPECT_EQ(third->orderIndex(), 1);
    EXPECT_EQ(first->orderIndex(), 2);
}

TEST_F(LKSlideshowTest, CleanUpReportsPartsLeftWithoutTheirOwners)
{
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKSlideSetOccurrence *occurrence = place(a, 0);
    LKSlideSet *set = occurrence->slideSet();
    LKSlide *slide = set->orderedSlides().first();
    LKSlideFacetOccurrence *facetOccurrence = slide->orderedSlideFacetOccurrences().first();
    EXPECT_FALSE(occurrence->shouldDelete());
    EXPECT_FALSE(set->shouldDelete());
    EXPECT_FALSE(slide->shouldDelete());
    EXPECT_FALSE(facetOccurrence->shouldDelete());
    EXPECT_EQ(slide->parentForIndexing(), set);
    EXPECT_EQ(facetOccurrence->parentForIndexing(), slide);
    EXPECT_EQ(occurrence->parentForIndexing(), slideshow());

    // The links are cut one at a time, and after each cut the part that lost its owner or its
    // content must report itself for deletion.
    occurrence->setSlideshow(nullptr);
    EXPECT_TRUE(occurrence->shouldDelete());
    occurrence->setSlideSet(nullptr);
    EXPECT_TRUE(set->shouldDelete()) << "a slide set without places";
    facetOccurrence->setNoteFacet(nullptr);
    EXPECT_TRUE(facetOccurrence->shouldDelete());
    facetOccurrence->setSlide(nullptr);
    EXPECT_TRUE(slide->shouldDelete()) << "a slide without facets";
    // Slides may be deleted when a save fails on them, but the slideshow may not: it is repaired
    // instead, so its settings survive.
    EXPECT_TRUE(cls(LKSlide::EntityName).deletesInvalidObjectsAfterFailedSave());
    EXPECT_FALSE(cls(LKSlideshow::EntityName).deletesInvalidObjectsAfterFailedSave());
}

} // namespace
} // namespace lk::slideshowtest
