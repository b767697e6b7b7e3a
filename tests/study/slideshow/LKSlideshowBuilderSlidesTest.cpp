// Slide sets, merged slides and multiple-choice questions of the builder.
#include "SlideshowFixture.h"

#include "model/entities/LKMediaFile.h"
#include "study/slideshow/LKSlideFacet.h"
#include "study/slideshow/LKSlideshowBuilder.h"

namespace lk::slideshowtest {
namespace {

// The flags are given by position, so a member inserted into FacetSpec ahead of them would shift
// their meaning without a compile error. The same holds for the two helpers below.
FacetSpec wrongAnswer(const QString &text)
{
    return {text, false};
}
FacetSpec answerOnly(const QString &text)
{
    return {text, true, true, false};
}
// The last flag decides whether the facet may share a slide with its neighbours; the others stay
// true.
FacetSpec combinable(const QString &text, bool canCombine = true)
{
    return {text, true, true, true, canCombine};
}

// Each test starts from the same slideshow settings and changes just the ones it is about. build()
// runs a fresh builder over the given notes, and its result is read back from the slideshow.
class LKSlideshowBuilderSlidesTest : public SlideshowFixture
{
protected:
    void SetUp() override
    {
        SlideshowFixture::SetUp();
        // The notes here are not prepared for study, so being due must not decide whether they are
        // used.
        slideshow()->setOnlyDueNotes(false);
        slideshow()->setNoteSource(2);
        slideshow()->setNoteOrder(1);
        // A mode of 0 or more picks the prompt by its position: 0 takes the first facet, and 2 in
        // the merging test takes the third.
        slideshow()->setPromptSelectionMode(0);
        // With -1 all other facets follow the prompt as responses. A mode of 0 is used further
        // down to get a single response.
        slideshow()->setResponseSelectionMode(-1);
    }
    // A build replaces the content of an earlier one, which is why tests can call this in a loop
    // and still expect one slide set.
    void build(const QList<LKNote *> &notes)
    {
        LKSlideshowBuilder builder(slideshow());
        builder.setSelectedNotes(notes);
        builder.build();
    }
    // The only slide set's texts, slide by slide.
    QList<QStringList> onlySlideTexts()
    {
        const QList<LKSlideSet *> sets = slideshow()->slideSets();
        EXPECT_EQ(sets.size(), 1);
        // A fatal assertion cannot be used in a function that returns a value. The failed
        // expectation above lets the code go on, so an empty list needs its own way out before
        // first().
        return sets.isEmpty() ? QList<QStringList>{} : slideTexts(sets.first());
    }
};

TEST_F(LKSlideshowBuilderSlidesTest, MultipleChoiceUsesTheNotesOwnWrongAnswers)
{
    slideshow()->setMultipleChoiceQuiz(true);
    struct Case
    {
        int wrongAnswers;
        int expectedChoices; // 0: the note is not asked
    };
    // Three wrong answers and the right one make 4 choices. Of six wrong answers at most four are
    // offered, which makes 5. With none there is nothing to choose from, so the note is skipped.
    for (const Case &c : {Case{3, 4}, Case{6, 5}, Case{0, 0}}) {
        LKNote *note = makeNote({{"Q"}, answerOnly("A")});
        QSet<QString> wrongTexts;
        for (int i = 0; i < c.wrongAnswers; ++i) {
            addFacet(note, wrongAnswer(QStringLiteral("W%1").arg(i)));
            wrongTexts.insert(QStringLiteral("W%1").arg(i));
        }
        build({note});
        if (c.expectedChoices == 0) {
            EXPECT_TRUE(slideshow()->slideSets().isEmpty());
            // A build that yields no slides still counts as complete.
            EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);
            continue;
        }
        const QList<QStringList> slides = onlySlideTexts();
        ASSERT_EQ(slides.size(), 1);
        const QStringList texts = slides.first();
        // The extra one is the prompt, which stands on the same slide as the choices.
        ASSERT_EQ(texts.size(), 1 + c.expectedChoices) << c.wrongAnswers;
        EXPECT_EQ(texts.first(), QStringLiteral("Q"));
        EXPECT_TRUE(texts.contains(QStringLiteral("A")));
        EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size()) << "no choice twice";
        // The prompt at position 0 is left out. Every other text must be the right answer or one
        // of this note's own wrong answers.
        for (const QString &t : texts.mid(1)) {
            if (t != QStringLiteral("A")) {
                EXPECT_TRUE(wrongTexts.contains(t)) << t.toStdString();
            }
        }
        LKSlide *slide = slideshow()->slideSets().first()->firstSlide();
        EXPECT_EQ(slide->promptNoteFacet()->scalableText()->plainString(), QStringLiteral("Q"));
        EXPECT_EQ(slide->correctResponseNoteFacet()->scalableText()->plainString(), QStringLiteral("A"));
        // The flags are counted because looking up the prompt facet alone would not reveal a
        // second facet marked as prompt.
        int prompts = 0;
        for (LKSlideFacetOccurrence *o : slide->orderedSlideFacetOccurrences())
            prompts += o->isPrompt() ? 1 : 0;
        EXPECT_EQ(prompts, 1);
    }
}

TEST_F(LKSlideshowBuilderSlidesTest, SixWrongAnswersOfferFourChosenAtRandom)
{
    slideshow()->setMultipleChoiceQuiz(true);
    LKNote *note = makeNote({{"Q"}, answerOnly("A")});
    for (int i = 0; i < 6; ++i)
        addFacet(note, wrongAnswer(QStringLiteral("W%1").arg(i)));
    QSet<QString> offered;
    // Each build offers four of the six wrong answers. If the picks are even and independent, a
    // given one is missed by all 20 builds with a chance of (1/3)^20, about 3 in ten billion, so
    // the test does not fail by bad luck in practice.
    for (int run = 0; run < 20; ++run) {
        build({note});
        const QList<QStringList> slides = onlySlideTexts();
        ASSERT_EQ(slides.size(), 1);
        for (const QString &t : slides.first())
            offered.insert(t);
    }
    // The 8 texts are the prompt, the right answer and the six wrong ones.
    EXPECT_EQ(offered.size(), 8) << "over several builds every wrong answer turns up";
}

TEST_F(LKSlideshowBuilderSlidesTest, SharedPoolWithOneCandidateAsksNothing)
{
    slideshow()->setMultipleChoiceQuiz(true);
    slideshow()->setShuffleWrongChoices(true);
    // This is the one selected note, so the pool holds no wrong choice but "W".
    LKNote *note = makeNote({{"Q"}, answerOnly("A"), wrongAnswer("W")});
    build({note});
    EXPECT_TRUE(slideshow()->slideSetOccurrences().isEmpty());
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);
}

TEST_F(LKSlideshowBuilderSlidesTest, BorrowedChoicesNeverRepeatATextUnlessVisual)
{
    slideshow()->setMultipleChoiceQuiz(true);
    slideshow()->setShuffleWrongChoices(true);
    LKNote *asked = makeNote({{"q1"}, answerOnly("Paris")});
    LKNote *sameText = makeNote({{"q2"}, answerOnly("Paris")});
    LKNote *sameAgain = makeNote({{"q3"}, answerOnly("Paris")});
    LKNote *other = makeNote({{"q4"}, answerOnly("Rome")});
    LKSlideshowBuilder builder(slideshow());
    // The facet sets are made once and passed in again for each draw, so the rounds differ only in
    // how the wrong choices are picked.
    LKFacetSets sets = builder.facetSetsFromNotes({asked, sameText, sameAgain, other});
    ASSERT_EQ(sets.size(), 4);

    auto choicesOfAsked = [&] {
        const LKFacetSets completed = builder.facetSetsWithWrongChoicesIncluded(sets);
        // The set is found by its note, not by its position, so the test does not depend on the
        // order of the result. An empty list means that the note was dropped or got no choices,
        // and fails the checks below.
        for (const LKFacetSet &s : completed) {
            if (s.note == asked)
                return s.wrongChoiceFacets;
        }
        return QList<LKNoteFacet *>{};
    };
    // Both other "Paris" answers repeat the right answer's text, which leaves "Rome" as the one
    // choice. Several rounds are run because the choices are drawn at random.
    for (int run = 0; run < 10; ++run)
        EXPECT_EQ(choicesOfAsked(), QList<LKNoteFacet *>{facetsOf(other)[1]});

    // A facet that shows an image is offered whatever its text.
    LKNoteFacet *pictured = facetsOf(sameText)[1];
    // The sets hold pointers to the facets, so this change is seen without making them again.
    pictured->setImageMediaFile(context->insert<LKMediaFile>(LKMediaFile::EntityName));
    for (int run = 0; run < 10; ++run) {
        const QList<LKNoteFacet *> wrong = choicesOfAsked();
        EXPECT_EQ(wrong.size(), 2);
        EXPECT_TRUE(wrong.contains(pictured));
        // The exception covers just the facet with the image; the other "Paris" without one stays
        // out.
        EXPECT_FALSE(wrong.contains(facetsOf(sameAgain)[1]));
    }
}

TEST_F(LKSlideshowBuilderSlidesTest, ChosenResponseSharesTheSlideOnlyWhenBothCombine)
{
    // One response is picked here, so "X" appears on none of the expected slides.
    slideshow()->setResponseSelectionMode(0);
    struct Case
    {
        bool merge;
        bool responseCombines;
        QList<QStringList> slides;
    };
    // The two texts share a slide only in the first row. Either the setting or the response's own
    // flag is enough to split them, and each is switched off once.
    const Case cases[] = {
        {true, true, {{"Q", "R"}}},
        {true, false, {{"Q"}, {"R"}}},
        {false, true, {{"Q"}, {"R"}}},
    };
    for (const Case &c : cases) {
        LKNote *note = makeNote({combinable("Q"), combinable("R", c.responseCombines), combinable("X")});
        slideshow()->setMergeFacetsOnSlides(c.merge);
        build({note});
        EXPECT_EQ(onlySlideTexts(), c.slides) << c.merge << c.responseCombines;
    }
}

TEST_F(LKSlideshowBuilderSlidesTest, MergingGroupsRunsOfCombinableFacets)
{
    LKNote *note = makeNote(
        {combinable("Q"), combinable("B"), combinable("C", false), combinable("D"), combinable("E")});
    slideshow()->setMergeFacetsOnSlides(true);
    build({note});
    // "C" may not combine, so it ends the run before it and stands alone. "D" starts a new slide
    // instead of joining "Q" and "B", which keeps the facets in the note's order.
    EXPECT_EQ(onlySlideTexts(), (QList<QStringList>{{"Q", "B"}, {"C"}, {"D", "E"}}));
    LKSlideSet *set = slideshow()->slideSets().first();
    const QList<LKSlide *> slides = set->orderedSlides();
    EXPECT_EQ(slides.at(2)->orderIndex(), 2);
    // Facet positions start again at 0 on each slide, while slide positions run through the whole
    // set.
    EXPECT_EQ(slides.at(2)->orderedSlideFacetOccurrences().at(1)->orderIndex(), 1);
    EXPECT_TRUE(slides.at(0)->orderedSlideFacetOccurrences().at(0)->isPrompt());
    EXPECT_FALSE(slides.at(0)->orderedSlideFacetOccurrences().at(1)->isPrompt());

    slideshow()->setMergeFacetsOnSlides(false);
    slideshow()->setPromptSelectionMode(2); // C: the prompt goes first
    build({note});
    // Moving the prompt to the front leaves the remaining facets in their old order. With merging
    // off each gets a slide of its own, although four of them could combine.
    EXPECT_EQ(onlySlideTexts(), (QList<QStringList>{{"C"}, {"Q"}, {"B"}, {"D"}, {"E"}}));
    save();
}

TEST_F(LKSlideshowBuilderSlidesTest, RemovingOldContentDeletesEachSlideSetOnce)
{
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKNote *b = makeTextNote(QStringLiteral("b"));
    build({a, b});
    ASSERT_EQ(slideshow()->slideSetOccurrences().size(), 2);
    // A repeat of the first set, as the slide controller adds.
    LKSlideSet *repeated = slideshow()->orderedSlideSetOccurrences().first()->slideSet();
    auto *repeat = context->insert<LKSlideSetOccurrence>(LKSlideSetOccurrence::EntityName);
    repeat->setSlideSet(repeated);
    // Three places now refer to two slide sets. Removal that goes place by place would meet the
    // first set twice.
    repeat->setOrderIndex(2);
    repeat->setSlideshow(slideshow());
    // Saving first means that the removal has to work on stored objects, not just on fresh
    // insertions.
    save();

    LKSlideshowBuilder::deleteSlidesInSlideshow(slideshow());
    EXPECT_TRUE(slideshow()->slideSetOccurrences().isEmpty());
    EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), nullptr);
    save();
    EXPECT_TRUE(all(LKSlideSet::EntityName).isEmpty());
    EXPECT_TRUE(all(LKSlideSetOccurrence::EntityName).isEmpty());
    EXPECT_TRUE(all(LKSlide::EntityName).isEmpty());
    EXPECT_EQ(all(LKNote::EntityName).size(), 2) << "the notes stay";
}

// Printing and slide images draw the planned slides without storing them:
// for the same random sequence they must be the slides a build stores,
// facet for facet and flag for flag, with the same render descriptions, and
// planning must leave the slideshow as it was.
TEST_F(LKSlideshowBuilderSlidesTest, PlannedSlidesAreTheSlidesABuildStores)
{
    // The case whose title sorts last is created first, so order by title and order of creation
    // differ and cannot be confused.
    LKManualCase *second = makeCase(QStringLiteral("B stack"));
    LKManualCase *first = makeCase(QStringLiteral("A stack"));
    QList<LKNote *> notes;
    // The notes cover different shapes: one facet that may not combine, wrong answers of a note's
    // own, an empty text, plain text facets and a note with a single facet.
    notes.append(makeNote({combinable("Q1"), combinable("R1"), combinable("X1", false), combinable("Y1")}));
    notes.append(makeNote({{"Q2"}, answerOnly("A2"), wrongAnswer("W2a"), wrongAnswer("W2b"), {"", true}}));
    notes.append(makeNote({{"Q3"}, {"A3"}, wrongAnswer("W3"), {"H3", true, false}}));
    notes.append(makeTextNote(QStringLiteral("n"), 3));
    notes.append(makeNote({{"alone"}}));
    file(notes[0], second);
    file(notes[1], first);
    file(notes[2], first);
    file(notes[3], second);

    struct Case
    {
        const char *name;
        bool multipleChoice;
        bool shuffleWrongChoices;
        bool merge;
        int promptMode;
        int responseMode;
        int noteOrder;
    };
    // Each row is a combination of settings. The rows with random prompts, shuffled order or drawn
    // wrong choices depend on the random sequence, and so would expose a planner that draws
    // numbers in another order than a build.
    const Case cases[] = {
        {"print settings", false, false, true, 0, -1, 1},
        {"random prompts, no merging", false, false, false, -1, -1, 1},
        {"chosen response, shuffled order", false, false, true, 1, 0, 0},
        {"own wrong answers", true, false, false, 0, -1, 1},
        {"borrowed wrong answers", true, true, false, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        slideshow()->setMultipleChoiceQuiz(c.multipleChoice);
        slideshow()->setShuffleWrongChoices(c.shuffleWrongChoices);
        slideshow()->setMergeFacetsOnSlides(c.merge);
        slideshow()->setPromptSelectionMode(c.promptMode);
        slideshow()->setResponseSelectionMode(c.responseMode);
        slideshow()->setNoteOrder(c.noteOrder);
        // One note is built beforehand so that the slideshow has content which planning could
        // disturb.
        build(notes.mid(0, 1));
        const QList<LKSlideSetOccurrence *> before = slideshow()->slideSetOccurrences();
        // The object count catches temporary objects that planning might insert into the context
        // without linking them to the slideshow.
        const qsizetype objectsBefore = context->registeredObjects().size();

        seedStudyRandomGenerator(777);
        LKSlideshowBuilder planner(slideshow());
        planner.setSelectedNotes(notes);
        const QList<LKPlannedSlideSet> planned = planner.plannedSlideSets();
        EXPECT_EQ(slideshow()->slideSetOccurrences(), before) << "planning stores nothing";
        EXPECT_EQ(context->registeredObjects().size(), objectsBefore);

        // The seed is set again right before the build. Any random number drawn between seeding
        // and building, or one draw more on either side, would let the two sequences drift apart.
        seedStudyRandomGenerator(777);
        build(notes);
        const QList<LKSlideSetOccurrence *> places = slideshow()->orderedSlideSetOccurrences();
        ASSERT_EQ(planned.size(), places.size());
        // With fewer sets the comparison loops would have little or nothing to check and could
        // pass without proving much.
        ASSERT_GE(planned.size(), 2);
        for (qsizetype s = 0; s < planned.size(); ++s) {
            const LKSlideSet *stored = places[s]->slideSet();
            EXPECT_EQ(planned[s].facetSet.note, stored->note()) << s;
            EXPECT_EQ(planned[s].facetSet.facetPermutation, stored->facetPermutation()) << s;
            const QList<LKSlide *> slides = stored->orderedSlides();
            // Sizes are asserted before the loop, because both lists are read with the same index.
            ASSERT_EQ(planned[s].slides.size(), slides.size()) << s;
            for (qsizetype i = 0; i < slides.size(); ++i) {
                const LKPlannedSlide &slide = planned[s].slides[i];
                const QList<LKSlideFacetOccurrence *> occurrences = slides[i]->orderedSlideFacetOccurrences();
                ASSERT_EQ(slide.size(), occurrences.size());
                for (qsizetype f = 0; f < slide.size(); ++f) {
                    EXPECT_EQ(slide[f].noteFacet, occurrences[f]->noteFacet());
                    EXPECT_EQ(slide[f].isPrompt, occurrences[f]->isPrompt());
                    EXPECT_EQ(slide[f].isCorrectResponse, occurrences[f]->isCorrectResponse());
                }
                // A planned slide has no slideshow to ask, so the quiz setting is passed in; the
                // stored slide finds it through its own links. Both ways must give equal
                // descriptions.
                const QList<LKSlideFacet> drawn =
                    LKSlideFacet::makeSlideFacetsForPlannedSlide(slide, c.multipleChoice);
                const QList<LKSlideFacet> read = LKSlideFacet::makeSlideFacetsForSlide(slides[i]);
                ASSERT_EQ(drawn.size(), read.size());
                for (qsizetype f = 0; f < drawn.size(); ++f) {
                    EXPECT_EQ(drawn[f].htmlText(), read[f].htmlText());
                    EXPECT_EQ(drawn[f].choiceIndex(), read[f].choiceIndex());
                    EXPECT_EQ(drawn[f].isCorrectChoice(), read[f].isCorrectChoice());
                    // Neither side has been answered yet, so this also shows that a planned slide
                    // claims no choice by the user.
                    EXPECT_EQ(drawn[f].isUsersChoice(), read[f].isUsersChoice());
                }
            }
        }
    }
    save();
}

TEST_F(LKSlideshowBuilderSlidesTest, NothingIsPlannedWhereABuildWouldChangeNothing)
{
    LKNote *note = makeTextNote(QStringLiteral("n"));
    build({note});
    slideshow()->setLimitNotes(true);
    // The fill mode matters once the number of notes is limited, and 9 is a value the builder does
    // not know.
    slideshow()->setNoteFillMode(9);
    LKSlideshowBuilder planner(slideshow());
    planner.setSelectedNotes({note});
    EXPECT_TRUE(planner.plannedSlideSets().isEmpty()) << "an unknown fill mode";
    // The same planner is used again: it reads the settings when it plans, not when it is
    // constructed, so the corrected mode takes effect at once.
    slideshow()->setNoteFillMode(0);
    EXPECT_EQ(planner.plannedSlideSets().size(), 1);
}

} // namespace
} // namespace lk::slideshowtest
