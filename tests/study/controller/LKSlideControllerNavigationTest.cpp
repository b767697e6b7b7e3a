#include "SlideControllerFixture.h"

#include "foundation/Error.h"

namespace lk::controllertest {
namespace {

using NavigationTest = SlideControllerFixture;

TEST_F(NavigationTest, WithoutSessionListNothingCanBeSelected)
{
    auto expectNothing = [&] {
        EXPECT_FALSE(controller->canSelectNextFacet());
        EXPECT_FALSE(controller->canSelectNextSlide());
        EXPECT_FALSE(controller->canSelectPreviousSlide());
        EXPECT_FALSE(controller->canSelectNextSlideSet());
        EXPECT_FALSE(controller->canSelectPreviousSlideSet());
        EXPECT_EQ(controller->currentSlideSet(), nullptr);
        EXPECT_EQ(controller->currentNoteFacet(), nullptr);
    };
    expectNothing();
    // An empty slideshow set up, and a position left beyond an emptied list.
    controller->setupSlideshow();
    expectNothing();
    controller->setSlideSetOccurrenceIndex(3);
    expectNothing();
    controller->selectNextSlideSet();
    controller->selectPreviousSlideSet();
    settle();
    EXPECT_TRUE(delegate.events.isEmpty());
}

TEST_F(NavigationTest, SetupResumesAtTheSelectedOccurrenceAndStartsTheSlideshow)
{
    const QList<LKSlideSet *> sets = addSimpleSets(3);
    LKSlideSetOccurrence *third = slideshow()->orderedSlideSetOccurrences().at(2);
    slideshow()->setSelectedSlideSetOccurrence(third);
    controller->setIsPlaying(true);
    forgetUndo();

    controller->setupSlideshow();
    EXPECT_EQ(controller->slideSetOccurrences().size(), 3);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 2);
    EXPECT_EQ(controller->currentSlideSet(), sets[2]);
    EXPECT_TRUE(third->hasBeenSeen());
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Started);
    EXPECT_FALSE(controller->isPlaying());
    // The prompt-capable first facet stands alone first.
    EXPECT_EQ(controller->facetInSlideIndex(), 0);
    EXPECT_TRUE(controller->isPrompting());
    EXPECT_FALSE(controller->canSelectNextSlideSet());
    EXPECT_TRUE(controller->canSelectPreviousSlideSet());
    EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
    EXPECT_FALSE(undoManager->canUndo());

    // A complete slideshow stays complete when set up again.
    slideshow()->setCompletionState(LKSlideshow::Complete);
    controller->setupSlideshow();
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);
}

TEST_F(NavigationTest, FirstStopAndVisibleFacets)
{
    // Set 0: slide 0 [P (promptable), A], slide 1 [B, C, D]; set 1: [Q (not promptable), E].
    LKNote *first = makeNote({{"P"}, {"A"}, {"B"}, {"C"}, {"D"}});
    const QList<LKNoteFacet *> f = facetsOf(first);
    addSlideSet(first, {{f[0], f[1]}, {f[2], f[3], f[4]}});
    LKNote *second = makeNote({{"Q", true, true, false}, {"E"}});
    const QList<LKNoteFacet *> g = facetsOf(second);
    addSlideSet(second, {{g[0], g[1]}});
    controller->setupSlideshow();

    struct Case
    {
        qint64 slide, occurrence, firstStop, visible;
    };
    // Position 0/0/0.
    for (const Case &c : {Case{0, 0, 0, 1}, Case{1, 0, 2, 3}, Case{0, 1, 1, 2}, Case{5, 0, -1, 0}}) {
        EXPECT_EQ(controller->indexOfFirstStopFacetInSlideAtIndex(c.slide, c.occurrence), c.firstStop)
            << c.slide << " " << c.occurrence;
        EXPECT_EQ(controller->numberOfVisibleFacetsOnSlideAtIndex(c.slide, c.occurrence), c.visible)
            << c.slide << " " << c.occurrence;
    }

    // Revealing one by one: every slide starts with one facet.
    slideshow()->setRevealMergedFacetsIndividually(true);
    EXPECT_EQ(controller->indexOfFirstStopFacetInSlideAtIndex(1, 0), 0);
    EXPECT_EQ(controller->indexOfFirstStopFacetInSlideAtIndex(0, 1), 0);
    // Multiple choice shows every facet at once.
    slideshow()->setMultipleChoiceQuiz(true);
    EXPECT_EQ(controller->indexOfFirstStopFacetInSlideAtIndex(0, 0), 1);
    EXPECT_EQ(controller->indexOfFirstStopFacetInSlideAtIndex(1, 0), 2);
    slideshow()->setMultipleChoiceQuiz(false);
    slideshow()->setRevealMergedFacetsIndividually(false);

    // At position 1/0/1 the earlier set is drawn whole.
    controller->moveToSlideSetOccurrenceAtIndex(1);
    settle();
    controller->setFacetInSlideIndex(1);
    for (const Case &c : {Case{0, 0, 0, 2}, Case{1, 0, 2, 3}, Case{0, 1, 1, 2}}) {
        EXPECT_EQ(controller->numberOfVisibleFacetsOnSlideAtIndex(c.slide, c.occurrence), c.visible)
            << c.slide << " " << c.occurrence;
    }
}

TEST_F(NavigationTest, RevealingWalksFacetsSlidesAndSetsWithPauses)
{
    LKNote *note = makeNote({{"P"}, {"A"}, {"B"}, {"C"}});
    const QList<LKNoteFacet *> f = facetsOf(note);
    addSlideSet(note, {{f[0], f[1], f[2]}, {f[3]}});
    addSimpleSets(1);
    controller->setupSlideshow();
    delegate.take();

    controller->selectNextFacet(); // the rest of slide 0 at once
    EXPECT_EQ(position(), "0/0/2");
    controller->selectNextFacet(); // asked during the pause: waits for its end
    EXPECT_EQ(position(), "0/0/2");
    advance(0.05);
    EXPECT_EQ(position(), "0/0/2");
    advance(0.06); // the pause is over: the next slide is asked for, and waits for the next pause
    EXPECT_EQ(position(), "0/0/2");
    advance(0.1);
    EXPECT_EQ(position(), "0/1/0");
    EXPECT_EQ(delegate.take(), QStringList{"slide 0/1/2"});

    // Past the last slide: the set is rescheduled (no default grade: stays
    // ungraded) and the next set comes after two pauses.
    settle(0.2);
    controller->selectNextFacet();
    settle(0.3);
    EXPECT_EQ(position(), "1/0/0");
    // Once for the slide position, once for the occurrence.
    EXPECT_EQ(delegate.take(), (QStringList{"slide 1/0/0", "slide 1/0/0"}));
    EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), controller->slideSetOccurrenceAtIndex(1));

    // Back to the last slide of the previous set, showing all its facets.
    settle(0.2);
    controller->selectPreviousSlide();
    EXPECT_EQ(position(), "0/1/0");
    EXPECT_EQ(delegate.take(), (QStringList{"slide 0/1/0", "slide 0/1/0"}));
}

TEST_F(NavigationTest, RequestsDuringAPauseAreAllCarriedOut)
{
    addSimpleSets(4);
    controller->setupSlideshow();
    controller->selectNextSlideSet();
    controller->selectNextSlideSet();
    controller->selectNextSlideSet();
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);
    EXPECT_TRUE(controller->isTransitioning());
    advance(0.1);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 2);
    advance(0.1);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 3);
    advance(0.1);
    EXPECT_FALSE(controller->isTransitioning());
}

TEST_F(NavigationTest, MovesThatChangeNothingAreSilent)
{
    addSimpleSets(3);
    controller->setupSlideshow();
    delegate.take();
    for (qint64 index : {qint64(0), qint64(3), qint64(7), qint64(-1)}) {
        controller->moveToSlideSetOccurrenceAtIndex(index);
        EXPECT_EQ(position(), "0/0/0") << index;
    }
    controller->setSlideInSetIndex(0);
    EXPECT_TRUE(delegate.events.isEmpty());
    EXPECT_FALSE(controller->isTransitioning());

    controller->moveToSlideSetOccurrenceAtIndex(2);
    EXPECT_EQ(delegate.take(), QStringList{"slide 2/0/0"});
    LKSlideSetOccurrence *last = controller->slideSetOccurrenceAtIndex(2);
    EXPECT_TRUE(last->hasBeenSeen());
    EXPECT_FALSE(controller->slideSetOccurrenceAtIndex(1)->hasBeenSeen());
}

TEST_F(NavigationTest, MovingAwayReschedulesOnlyAGradedSet)
{
    const QList<LKSlideSet *> sets = addSimpleSets(3);
    controller->setupSlideshow();
    controller->moveToSlideSetOccurrenceAtIndex(1);
    EXPECT_FALSE(sets[0]->hasBeenRescheduled());
    controller->gradeCurrentSlideSetCorrect();
    controller->moveToSlideSetOccurrenceAtIndex(2);
    EXPECT_TRUE(sets[1]->hasBeenRescheduled());
    EXPECT_FALSE(sets[2]->hasBeenRescheduled());
}

TEST_F(NavigationTest, DeletedOccurrencesReadAsAbsent)
{
    const QList<LKSlideSet *> sets = addSimpleSets(3);
    controller->setupSlideshow();
    context->deleteObject(controller->slideSetOccurrenceAtIndex(0));
    context->processPendingChanges();
    EXPECT_EQ(controller->currentSlideSet(), nullptr);
    EXPECT_EQ(controller->currentSlide(), nullptr);
    EXPECT_FALSE(controller->canSelectNextFacet());
    EXPECT_FALSE(controller->canSelectNextSlide());
    // The position list itself still counts it.
    EXPECT_TRUE(controller->canSelectNextSlideSet());
    EXPECT_EQ(controller->slideInNextSet(), sets[1]->firstSlide());
    EXPECT_EQ(controller->slideInOneBeyondNextSet(), sets[2]->firstSlide());
    EXPECT_EQ(controller->slideInPreviousSet(), nullptr);
}

// Autoplay: each facet stays for its view time plus one second.
class AutoplayTest : public SlideControllerFixture
{
protected:
    void SetUp() override
    {
        SlideControllerFixture::SetUp();
        aCase = makeCase(QStringLiteral("Timed"));
        aCase->setFacetViewTime(2.0);
        for (LKSlideSet *slideSet : addSimpleSets(2))
            file(slideSet->note(), aCase);
        controller->setupSlideshow();
        delegate.take();
    }
    LKManualCase *aCase = nullptr;
};

TEST_F(AutoplayTest, StepsAfterTheViewTimeAndStartsOverAtTheEnd)
{
    controller->setIsPlaying(true);
    advance(2.9);
    EXPECT_EQ(position(), "0/0/0");
    advance(0.1);
    EXPECT_EQ(position(), "0/0/1");
    advance(3.0); // past the last facet: the next set after the pauses
    advance(0.3);
    EXPECT_EQ(position(), "1/0/0");
    advance(3.0);
    EXPECT_EQ(position(), "1/0/1");
    advance(3.0); // past the last facet of the last set: start over
    EXPECT_EQ(position(), "0/0/0");
    EXPECT_TRUE(controller->isPlaying());

    controller->togglePlayState();
    advance(30);
    EXPECT_EQ(position(), "0/0/0");
}

TEST_F(AutoplayTest, AViewTimeBelowAMillisecondStopsAutoplayThere)
{
    aCase->setFacetViewTime(0.0009);
    controller->setIsPlaying(true);
    advance(60);
    EXPECT_EQ(position(), "0/0/0");
    // The user moves on; autoplay goes on with the next facet's view time.
    aCase->setFacetViewTime(1.0);
    controller->selectNextFacet();
    EXPECT_EQ(position(), "0/0/1");
    advance(2.0);
    advance(0.3);
    EXPECT_EQ(position(), "1/0/0");
}

TEST_F(NavigationTest, NavigationCancelsAPendingGradeAdvance)
{
    addSimpleSets(4);
    controller->setupSlideshow();
    controller->gradeCurrentSlideSetCorrectAndForceAdvance(true);
    controller->moveToSlideSetOccurrenceAtIndex(2); // the user goes elsewhere first
    settle();
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 2);

    // Without interference the advance happens after 0.3 s.
    controller->gradeCurrentSlideSetIncorrectAndForceAdvance(true);
    advance(0.29);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 2);
    advance(0.02);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 3);

    // The 1.5 s advance after a typed answer, cancelled by going back.
    slideshow()->setGradingAdvancesImmediately(true);
    controller->moveToSlideSetOccurrenceAtIndex(1);
    settle(0.5);
    controller->gradeCurrentSlideSetWithEnteredText(QStringLiteral("wrong"));
    settle(0.5);
    controller->selectPreviousSlideSet();
    settle(3.0);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);
}

TEST_F(NavigationTest, ObserversHearStoredAndDerivedKeys)
{
    addSimpleSets(2);
    controller->setupSlideshow();
    QStringList heard;
    const int id = controller->addObserver([&](const QString &key) { heard.append(key); });
    controller->setFacetInSlideIndex(1);
    EXPECT_EQ(heard, (QStringList{"facetInSlideIndex", "currentNoteFacet", "canSelectNextFacet",
                                  "currentSlide", "canAcceptTextEntry"}));
    heard.clear();
    controller->setIsTransitioning(true);
    EXPECT_TRUE(heard.contains("canSelectPreviousSlideSet"));
    EXPECT_FALSE(heard.contains("currentSlide"));
    controller->removeObserver(id);
    heard.clear();
    controller->setSlideSetOccurrenceIndex(1);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_TRUE(LKSlideController::keysAffectedByKey("slideSetOccurrenceIndex").contains("currentSlideSet"));
    EXPECT_FALSE(LKSlideController::keysAffectedByKey("slideInSetIndex").contains("currentSlideSet"));
}

} // namespace
} // namespace lk::controllertest
