/*
 * Runs slideshow builds against a test library and checks which notes, prompt and response facets
 * and slide sets come out. Some tests go through build(), which covers the whole path from
 * choosing notes to storing ordered slide set occurrences on the slideshow. Others call a single
 * step, such as candidateNotes, facetSetsFromNotes, trimFacetSetsDictionary or sortFacetSets, so
 * that a rule can be checked on small hand-made input. The slideshow from the fixture is the
 * shared state: settings are written to it first, and a new builder is then made to work from
 * them. A second fixture saves and reopens the library to check facets read from the store against
 * unsaved changes.
 */
#include "SlideshowFixture.h"

#include "foundation/Dates.h"
#include "foundation/Logging.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/predicate/Predicate.h"
#include "study/slideshow/LKSlideshowBuilder.h"

#include <algorithm>

namespace lk::slideshowtest {
namespace {

class LKSlideshowBuilderTest : public SlideshowFixture
{
protected:
    // The base set-up runs first because the slideshow written to here comes from the fixture.
    void SetUp() override
    {
        SlideshowFixture::SetUp();
        // Settings every test states for itself.
        slideshow()->setOnlyDueNotes(false);
        // Order 1 is a fixed sort, not a shuffle, so tests that compare whole note lists get the
        // same result on each run.
        slideshow()->setNoteOrder(1);
        // With several eligible facets, prompt mode 0 takes the first promptable one, where -1
        // would draw at random. Response mode -1 leaves the response facet null.
        slideshow()->setPromptSelectionMode(0);
        slideshow()->setResponseSelectionMode(-1);
    }

    // Makes a new builder per call, so a selection from an earlier build cannot carry over into
    // the next one. The note source set on the slideshow decides whether the cases or the notes
    // passed here matter.
    void build(const QList<LKCase *> &cases = {}, const QList<LKNote *> &notes = {})
    {
        LKSlideshowBuilder builder(slideshow());
        builder.setSelectedCases(cases);
        builder.setSelectedNotes(notes);
        builder.build();
    }
    // A builder without selected cases or notes, for tests that call one step and hand it the
    // notes themselves.
    LKSlideshowBuilder builder() { return LKSlideshowBuilder(slideshow()); }

    // Keeps the order of the groups and reports emptied ones as 0, so a result can be compared
    // position by position with the groups that went in.
    static QList<qsizetype> sizes(const LKFacetSetGroups &groups)
    {
        QList<qsizetype> result;
        for (const LKFacetSetGroup &group : groups)
            result.append(group.facetSets.size());
        return result;
    }
    // Groups of the given sizes, each under its own case when cases are given.
    static LKFacetSetGroups groupsOf(const QList<qsizetype> &groupSizes,
                                     const QList<LKManualCase *> &cases = {})
    {
        LKFacetSetGroups groups;
        // value(i) yields null past the end of the list, so leaving out the cases makes each group
        // a no-case group. The facet sets are default ones, since trimming is judged here by
        // counts alone.
        for (qsizetype i = 0; i < groupSizes.size(); ++i)
            groups.append({cases.value(i), LKFacetSets(groupSizes.at(i))});
        return groups;
    }
};

TEST_F(LKSlideshowBuilderTest, SelectedNotesHiddenFromSlideshowsAreLeftOut)
{
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKNote *b = makeTextNote(QStringLiteral("b"));
    LKNote *hidden = makeTextNote(QStringLiteral("h"));
    hidden->setAppearsInSlideshows(false);
    // Source 2 takes the notes handed to the builder, in this test without the one that is hidden.
    slideshow()->setNoteSource(2);
    build({}, {a, hidden, b});
    EXPECT_EQ(builtNotes(), (QList<LKNote *>{a, b}));
    // A build that yields places also resets the session: the first place becomes the selected one
    // and the state goes back to not started.
    EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), slideshow()->orderedSlideSetOccurrences().first());
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::NotStarted);
    save();
}

TEST_F(LKSlideshowBuilderTest, NoteSourcesChooseTheirNotes)
{
    LKManualCase *biology = makeCase(QStringLiteral("Biology"));
    LKManualCase *chemistry = makeCase(QStringLiteral("Chemistry"));
    LKNote *a = makeTextNote(QStringLiteral("a"));
    LKNote *b = makeTextNote(QStringLiteral("b"));
    LKNote *c = makeTextNote(QStringLiteral("c"));
    LKNote *trashed = makeTextNote(QStringLiteral("t"));
    trashed->setIsTrash(true);
    file(a, biology);
    file(b, biology);
    file(b, chemistry, false); // in two selected cases, counted once
    file(c, chemistry);
    // A run of incorrect responses is what makes source 3 pick b; a and c have none.
    b->setNumberOfConsecutiveIncorrectResponses(2);

    struct Case
    {
        int source;
        QList<LKNote *> expected;
    };
    // Source 0 must leave the trashed note out even though no case selection excludes it.
    const Case cases[] = {{0, {a, b, c}}, {1, {a, b}}, {3, {b}}};
    for (const Case &t : cases) {
        slideshow()->setNoteSource(t.source);
        LKSlideshowBuilder builder(slideshow());
        builder.setSelectedCases({biology, chemistry});
        QList<LKNote *> notes = builder.candidateNotes();
        if (t.source == 1) {
            EXPECT_EQ(notes.size(), 3) << "both cases' notes, b once";
            continue;
        }
        // The order of the candidates is not part of what is checked, so both lists are sorted by
        // pointer before they are compared.
        std::sort(notes.begin(), notes.end());
        QList<LKNote *> expected = t.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(notes, expected) << "source " << t.source;
    }
}

TEST_F(LKSlideshowBuilderTest, UnknownNoteSourceBuildsEmptyAndRestoresUndo)
{
    makeTextNote(QStringLiteral("a"));
    slideshow()->setNoteSource(0);
    // A working build comes first, so that the failing ones below have an old place and selection
    // to clear.
    build();
    ASSERT_EQ(slideshow()->slideSetOccurrences().size(), 1);

    // The step throws when called directly, while build() handles the same failure and leaves an
    // empty slideshow marked complete. Both paths are checked for a value above the known sources
    // and for a negative one.
    for (int source : {5, -1}) {
        slideshow()->setNoteSource(source);
        LKSlideshowBuilder direct(slideshow());
        try {
            direct.candidateNotes();
            ADD_FAILURE() << "an unknown source is refused by the step itself";
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Note source not available."));
        }
        build();
        EXPECT_TRUE(slideshow()->slideSetOccurrences().isEmpty());
        EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), nullptr);
        EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);
        // The failure must not leave registration switched off, or the user's later edits could no
        // longer be undone.
        EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
    }
    save();
}

// An unknown fill mode is treated differently from an unknown note source: the build stops before
// it touches the old places, so the user keeps the session already there.
TEST_F(LKSlideshowBuilderTest, UnknownFillModeKeepsTheOldSlideshow)
{
    for (int i = 0; i < 3; ++i)
        makeTextNote(QStringLiteral("n%1f").arg(i));
    slideshow()->setNoteSource(0);
    build();
    save();
    const QList<LKSlideSetOccurrence *> before = slideshow()->orderedSlideSetOccurrences();
    ASSERT_EQ(before.size(), 3);
    LKSlideSetOccurrence *selected = slideshow()->selectedSlideSetOccurrence();

    // Fill modes that a newer version may send; the limit would reach them.
    slideshow()->setLimitNotes(true);
    // Two is below the three candidates, so trimming would really be needed and the fill mode
    // cannot be passed over.
    slideshow()->setMaximumNotes(2);
    for (int fillMode : {7, -1}) {
        slideshow()->setNoteFillMode(fillMode);
        // The changed setting is saved first, so that any change found in the context afterwards
        // must come from the build.
        save();
        // The capture is made anew for each mode, so a message from the previous round cannot
        // satisfy the check.
        SystemLogCapture log;
        EXPECT_NO_THROW(build()) << fillMode;
        EXPECT_TRUE(log.contains(QStringLiteral("Slideshow not rebuilt: unknown note fill mode %1").arg(fillMode)))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(slideshow()->orderedSlideSetOccurrences(), before) << fillMode;
        EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), selected);
        for (LKSlideSetOccurrence *occurrence : before)
            EXPECT_FALSE(occurrence->isDeleted());
        EXPECT_FALSE(context->hasChanges()) << "nothing deleted, nothing reset";
        EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
    }

    // Unlimited, the fill mode is never used and the build goes ahead.
    slideshow()->setLimitNotes(false);
    build();
    EXPECT_EQ(slideshow()->slideSetOccurrences().size(), 3);
    // A build that goes ahead replaces the old places even though the same three notes are chosen
    // again.
    EXPECT_TRUE(before.first()->isDeleted());
    save();
}

TEST_F(LKSlideshowBuilderTest, BuildChangesStayOutOfTheUndoHistory)
{
    LKNote *note = makeTextNote(QStringLiteral("a"));
    // The slideshow is fetched before the history is cleared, so that creating it is not mistaken
    // for something the build did. Pending changes and scheduled work are flushed for the same
    // reason.
    slideshow();
    context->processPendingChanges();
    environment->scheduler().runPass();
    undoManager->removeAllActions();
    build();
    // One more scheduler pass gives work put off by the build the chance to register before the
    // history is examined.
    environment->scheduler().runPass();
    EXPECT_FALSE(undoManager->canUndo());
    EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
    EXPECT_EQ(slideshow()->slideSetOccurrences().size(), 1);
    // A user's change still registers.
    note->setIsFlagged(true);
    EXPECT_TRUE(undoManager->canUndo());
}

TEST_F(LKSlideshowBuilderTest, OnlyDueNotesUsesTheDuePairsWhateverTheSource)
{
    LKManualCase *aCase = makeCase(QStringLiteral("Case"));
    LKNote *due = makeTextNote(QStringLiteral("d"));
    LKNote *wrong = makeTextNote(QStringLiteral("w"));
    file(due, aCase);
    file(wrong, aCase);
    // Both notes have an incorrect run, so the counts cannot tell them apart. What differs is the
    // progress of their pairs and their answers.
    due->setNumberOfConsecutiveIncorrectResponses(1);
    wrong->setNumberOfConsecutiveIncorrectResponses(1);
    QList<LKNoteFacet *> df = facetsOf(due);
    QList<LKNoteFacet *> wf = facetsOf(wrong);
    // The due pair runs from the second facet to the first, against the natural order. Slides
    // reading d1 then d0 therefore show that the stored pair was used and not the selection modes.
    LKFacetPermutation *duePair = makePair(due, df[1], df[0]);
    giveProgress(duePair, true);
    LKFacetPermutation *wrongPair = makePair(wrong, wf[0], nullptr);
    giveProgress(wrongPair, false);
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Right first and wrong a day later, so the newest answer is the wrong one.
    answer(wrongPair, true, t0);
    answer(wrongPair, false, t0.addDays(1));

    // Source 3 alone would choose the wrongly answered note; with due notes on, the due pair wins
    // instead.
    slideshow()->setNoteSource(3);
    slideshow()->setOnlyDueNotes(true);
    build({aCase});
    ASSERT_EQ(builtNotes(), QList<LKNote *>{due});
    LKSlideSet *set = slideshow()->slideSets().first();
    EXPECT_EQ(set->facetPermutation(), duePair);
    EXPECT_EQ(slideTexts(set), (QList<QStringList>{{"d1"}, {"d0"}})) << "prompt, then response";

    // With the setting off, source 3 counts again. The due note drops out although its incorrect
    // count is 1, because none of its pairs has an answer.
    slideshow()->setOnlyDueNotes(false);
    build({aCase});
    ASSERT_EQ(builtNotes(), QList<LKNote *>{wrong});
    EXPECT_EQ(slideshow()->slideSets().first()->facetPermutation(), wrongPair);
}

// The newest answer across all pairs of a note decides. If it is wrong, that answer's pair
// supplies the facets; if it is right, or there is no answer, the note yields nothing.
TEST_F(LKSlideshowBuilderTest, WronglyAnsweredTakesThePairOfTheNewestEvent)
{
    LKNote *note = makeTextNote(QStringLiteral("n"), 3);
    QList<LKNoteFacet *> f = facetsOf(note);
    LKFacetPermutation *p1 = makePair(note, f[0], nullptr);
    LKFacetPermutation *p2 = makePair(note, f[1], nullptr);
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // For the first note, p1 was wrong on day 2 and p2 right on day 1, so p1 is newest and the
    // note counts as wrongly answered. The second note was wrong on day 0 but right on day 1, so
    // it is left out.
    answer(p1, false, t0.addDays(2));
    answer(p2, true, t0.addDays(1));
    LKNote *rightLast = makeTextNote(QStringLiteral("r"));
    LKFacetPermutation *p3 = makePair(rightLast, facetsOf(rightLast)[0], nullptr);
    answer(p3, false, t0);
    answer(p3, true, t0.addDays(1));
    LKNote *never = makeTextNote(QStringLiteral("x"));

    const LKFacetSets sets = builder().wronglyAnsweredFacetSetsFromNotes({note, rightLast, never});
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first().facetPermutation, p1);
    EXPECT_EQ(sets.first().promptFacet, f[0]);
    EXPECT_EQ(sets.first().responseFacet, nullptr);
}

TEST_F(LKSlideshowBuilderTest, SingleEligibleFacetHasNoPromptAndNoMultipleChoice)
{
    // The second facet is kept out by its flags and the third by holding nothing but spaces, which
    // leaves one to show.
    LKNote *single = makeNote({{"only"}, {"hidden", true, false}, {"  "}});
    LKFacetSets sets = builder().facetSetsFromNotes({single});
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first().promptFacet, nullptr);
    EXPECT_EQ(sets.first().responseFacet, nullptr);

    // A multiple-choice question needs a prompt and a response, so a note with one eligible facet
    // gives no set at all.
    slideshow()->setMultipleChoiceQuiz(true);
    EXPECT_TRUE(builder().facetSetsFromNotes({single}).isEmpty());
}

TEST_F(LKSlideshowBuilderTest, PromptAndResponseSelectionModes)
{
    // The facet np may not be a prompt but can still be chosen as the response.
    LKNote *note = makeNote({{"p0"}, {"np", true, true, false}, {"p1"}, {"r"}});
    const QList<LKNoteFacet *> f = facetsOf(note);
    // The one stored pair runs from p1 to r, so just the row that picks exactly those two facets
    // may find it; the others must carry a null pair.
    LKFacetPermutation *pair = makePair(note, f[2], f[3]);
    struct Case
    {
        int promptMode;
        int responseMode;
        LKNoteFacet *prompt;
        LKNoteFacet *response;
    };
    // Promptable facets are p0, p1, r; the rest after the prompt is ordered.
    const Case cases[] = {
        {5, -1, f[3], nullptr},                      // beyond the end: the last promptable
        {1, -1, f[2], nullptr}, {1, 1, f[2], f[1]},  // rest: p0, np, r
        {1, 7, f[2], f[3]},     {-4, 0, f[3], f[0]}, // other negative modes: the last
    };
    // Row {1, 7} traced: index 1 among p0, p1, r is p1; what remains is p0, np, r, and 7 lies past
    // its end, so the last one, r, is the response. Row {-4, 0} takes r as the prompt, then p0 as
    // the first of the rest.
    for (const Case &c : cases) {
        slideshow()->setPromptSelectionMode(c.promptMode);
        slideshow()->setResponseSelectionMode(c.responseMode);
        const LKFacetSets sets = builder().facetSetsFromNotes({note});
        ASSERT_EQ(sets.size(), 1);
        EXPECT_EQ(sets.first().promptFacet, c.prompt) << c.promptMode;
        EXPECT_EQ(sets.first().responseFacet, c.response) << c.responseMode;
        EXPECT_EQ(sets.first().facetPermutation, c.prompt == f[2] && c.response == f[3] ? pair : nullptr);
    }
    // Random prompt: always one of the promptable facets, each in time.
    slideshow()->setPromptSelectionMode(-1);
    QSet<LKNoteFacet *> seen;
    // With even odds, the chance that 60 draws miss one of the three facets is below one in ten
    // billion, so the comparison of the whole set is stable. It also fails if np is ever drawn.
    for (int i = 0; i < 60; ++i)
        seen.insert(builder().facetSetsFromNotes({note}).first().promptFacet);
    EXPECT_EQ(seen, (QSet<LKNoteFacet *>{f[0], f[2], f[3]}));
}

TEST_F(LKSlideshowBuilderTest, FillModeZeroSpreadsTheLimitEvenly)
{
    struct Case
    {
        QList<qsizetype> groups;
        qint64 limit;
        QList<qsizetype> expectedSorted;
    };
    // For sizes 2, 5, 9 and limit 10, the smallest group keeps both of its sets and the 8 left
    // over are split 4 and 4. For three groups of 4 and limit 5, each gets 1 and the remaining 2
    // go to two of them.
    const Case cases[] = {
        {{2, 5, 9}, 10, {2, 4, 4}},
        {{4, 4, 4}, 5, {1, 2, 2}},
        {{3, 3, 3}, 2, {0, 1, 1}},
        {{1, 20}, 6, {1, 5}},
        {{5}, 0, {0}},
    };
    for (const Case &c : cases) {
        LKFacetSetGroups groups = groupsOf(c.groups);
        LKSlideshowBuilder::trimFacetSetsDictionary(groups, c.limit, 0);
        QList<qsizetype> got = sizes(groups);
        // Which group receives the remainder is left open, so the sizes are sorted before they are
        // compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expectedSorted) << "limit " << c.limit;
    }
}

TEST_F(LKSlideshowBuilderTest, FillModesOneToFourFillCasesInTheirOrder)
{
    LKManualCase *a = makeCase(QStringLiteral("A"));
    LKManualCase *b = makeCase(QStringLiteral("B"));
    // A: 3 due notes, 10 responses; B: 6 due notes, 4 responses.
    const QHash<const LKManualCase *, QPair<qint64, qint64>> values{{a, {3, 10}}, {b, {6, 4}}};
    // Stands in for reading the cases: modes 1 and 2 compare due notes, modes 3 and 4 compare
    // responses.
    auto value = [&](const LKManualCase *aCase, int mode) {
        return mode <= 2 ? values.value(aCase).first : values.value(aCase).second;
    };
    struct Case
    {
        int fillMode;
        QList<qsizetype> expected; // A, B, no case
    };
    // With limit 5, the case that ranks first keeps all 4 of its sets and the next gets 1. Mode 1
    // puts the most due notes first, so B with 6 is filled before A with 3; mode 2 reverses that.
    // Mode 3 starts with the most responses, A with 10, and mode 4 with the fewest.
    const Case cases[] = {{1, {1, 4, 0}}, {2, {4, 1, 0}}, {3, {4, 1, 0}}, {4, {1, 4, 0}}};
    for (const Case &c : cases) {
        LKFacetSetGroups groups = groupsOf({4, 4, 3}, {a, b, nullptr});
        LKSlideshowBuilder::trimFacetSetsDictionary(groups, 5, c.fillMode, value);
        EXPECT_EQ(sizes(groups), c.expected) << "fill mode " << c.fillMode;
    }
    // The no-case group comes last even when it would sort first.
    LKFacetSetGroups groups = groupsOf({2, 4, 4}, {nullptr, a, b});
    // A and B take 4 each, and the 1 left of 9 goes to the group without a case, though it stands
    // first in the list.
    LKSlideshowBuilder::trimFacetSetsDictionary(groups, 9, 2, value);
    EXPECT_EQ(sizes(groups), (QList<qsizetype>{1, 4, 4}));

    LKFacetSetGroups bad = groupsOf({4, 4}, {a, b});
    // Called directly, the trimming step throws on an unknown mode, whereas build() logs it and
    // keeps the old slideshow.
    EXPECT_THROW(LKSlideshowBuilder::trimFacetSetsDictionary(bad, 5, 9, value), Exception);
}

TEST_F(LKSlideshowBuilderTest, FillByDueNotesAndByResponsesReadTheCases)
{
    LKManualCase *a = makeCase(QStringLiteral("A"));
    LKManualCase *b = makeCase(QStringLiteral("B"));
    // Makes as many notes as the larger of the two counts needs. The first `candidates` of them
    // appear in slideshows and the first `due` get a due pair, so the two properties can overlap
    // or one can outrun the other.
    auto fill = [&](LKManualCase *aCase, int candidates, int due, int responsesEach) {
        for (int i = 0; i < std::max(candidates, due); ++i) {
            LKNote *note = makeTextNote(aCase->title() + QString::number(i));
            note->setAppearsInSlideshows(i < candidates);
            note->setNumberOfResponses(responsesEach);
            file(note, aCase);
            if (i < due)
                giveProgress(makePair(note, facetsOf(note)[0], facetsOf(note)[1]), true);
        }
    };
    fill(a, 4, 3, 5); // 3 due, 20 responses
    fill(b, 4, 6, 1); // 6 due (2 of them hidden), 6 responses
    slideshow()->setNoteSource(1);
    slideshow()->setLimitNotes(true);
    slideshow()->setMaximumNotes(5);
    struct Case
    {
        int fillMode;
        int fromA;
    };
    // Both cases offer 4 candidates and the limit is 5, so 4 notes from A mean that A was filled
    // first and 1 means that B was.
    for (const Case &c : {Case{1, 1}, Case{2, 4}, Case{3, 4}, Case{4, 1}}) {
        slideshow()->setNoteFillMode(c.fillMode);
        build({a, b});
        const QList<LKNote *> notes = builtNotes();
        ASSERT_EQ(notes.size(), 5);
        const auto inA = std::count_if(notes.begin(), notes.end(), [&](LKNote *n) {
            // Each note is filed in a single case here, so its first occurrence is enough to tell
            // where it came from.
            return n->noteOccurrences().first()->manualCase() == a;
        });
        EXPECT_EQ(inA, c.fromA) << "fill mode " << c.fillMode;
    }
    // A limit at or above the number of candidates trims nothing.
    slideshow()->setMaximumNotes(10);
    build({a, b});
    // The 8 are the 4 visible notes of each case; the two hidden notes of B are not candidates.
    EXPECT_EQ(builtNotes().size(), 8);
}

TEST_F(LKSlideshowBuilderTest, GroupedByCaseInTitleOrderWithTheNoCaseGroupLast)
{
    // Chemistry is created before Biology, so a result in creation order would not pass for title
    // order.
    LKManualCase *chemistry = makeCase(QStringLiteral("Chemistry"));
    LKManualCase *biology = makeCase(QStringLiteral("Biology"));
    LKNote *loose = makeTextNote(QStringLiteral("loose"));
    LKNote *c1 = makeTextNote(QStringLiteral("c1"));
    LKNote *b1 = makeTextNote(QStringLiteral("b1"));
    LKNote *c2 = makeTextNote(QStringLiteral("c2"));
    LKNote *b2 = makeTextNote(QStringLiteral("b2"));
    file(c1, chemistry);
    file(c2, chemistry);
    // b2 is filed before b1, which gives it the earlier place in the case. The order 1 check below
    // relies on this.
    file(b2, biology);
    file(b1, biology);
    b1->setNumberOfConsecutiveIncorrectResponses(1);
    c2->setNumberOfConsecutiveIncorrectResponses(3);
    slideshow()->setNoteSource(2);
    slideshow()->setGroupNotesByCase(true);
    // Order 6 puts the longest run of incorrect responses first. Inside the groups that gives b1
    // (1) before b2 (0) and c2 (3) before c1 (0).
    slideshow()->setNoteOrder(6);
    build({}, {loose, c1, b2, c2, b1});
    EXPECT_EQ(builtNotes(), (QList<LKNote *>{b1, b2, c2, c1, loose}));

    // Ungrouped, the note order runs over the whole list.
    slideshow()->setGroupNotesByCase(false);
    build({}, {loose, c1, b2, c2, b1});
    // The other three notes tie at zero, so the comparison stops after the two whose order is
    // settled.
    EXPECT_EQ(builtNotes().mid(0, 2), (QList<LKNote *>{c2, b1}));

    // Order 1: case title, then the note's place in its case; no case first.
    slideshow()->setNoteOrder(1);
    build({}, {c2, loose, b1, c1, b2});
    EXPECT_EQ(builtNotes(), (QList<LKNote *>{loose, b2, b1, c1, c2}));
}

TEST_F(LKSlideshowBuilderTest, OrdersPutMissingValuesLast)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    LKNote *early = makeTextNote(QStringLiteral("early"));
    LKNote *late = makeTextNote(QStringLiteral("late"));
    LKNote *undated = makeTextNote(QStringLiteral("undated"));
    LKNote *noPair = makeTextNote(QStringLiteral("nopair"));
    auto pairOf = [&](LKNote *n) { return makePair(n, facetsOf(n)[0], nullptr); };
    LKFacetPermutation *pe = pairOf(early);
    LKFacetPermutation *pl = pairOf(late);
    LKFacetPermutation *pu = pairOf(undated);
    giveProgress(pe, false, t0);
    giveProgress(pl, false, t0.addDays(5));
    // Retention: studied just now is remembered best; never studied is 0.
    const QDateTime now = environment->clock().now();
    answer(pl, true, now.addDays(-1));
    answer(pe, true, now.addDays(-300));

    auto setFor = [](LKNote *n, LKFacetPermutation *p) {
        LKFacetSet s;
        s.note = n;
        s.facetPermutation = p;
        return s;
    };
    // The set without a pair starts at the front, so each order has to move it to the end.
    const LKFacetSets input{setFor(noPair, nullptr), setFor(undated, pu), setFor(late, pl),
                            setFor(early, pe)};
    struct Case
    {
        int order;
        QList<LKNote *> expected;
    };
    // Orders 2 and 3 run forwards and backwards by due date, and 4 and 5 from best to worst
    // remembered and back. A pair without a value takes part in the sort, so undated leads in 3
    // and 5; a set without any pair stays last in all four.
    const Case cases[] = {
        {2, {early, late, undated, noPair}}, // undated: the distant future
        {3, {undated, late, early, noPair}},
        {4, {late, early, undated, noPair}},
        {5, {undated, early, late, noPair}},
    };
    for (const Case &c : cases) {
        // Each order sorts its own copy, so no row starts from the result of the one before.
        LKFacetSets sets = input;
        LKSlideshowBuilder::sortFacetSets(sets, c.order, now);
        QList<LKNote *> notes;
        for (const LKFacetSet &s : sets)
            notes.append(s.note);
        EXPECT_EQ(notes, c.expected) << "order " << c.order;
    }
    // Any other order shuffles: same members.
    LKFacetSets shuffled = input;
    LKSlideshowBuilder::sortFacetSets(shuffled, 0, now);
    EXPECT_EQ(shuffled.size(), input.size());
}

TEST_F(LKSlideshowBuilderTest, NothingToStudyLeavesAnEmptyCompleteSlideshow)
{
    LKNote *old = makeTextNote(QStringLiteral("old"));
    slideshow()->setNoteSource(2);
    build({}, {old});
    ASSERT_EQ(slideshow()->slideSetOccurrences().size(), 1);
    // Saving puts the first session into the store, so the build below has stored objects to
    // remove and not just unsaved ones.
    save();

    build({}, {});
    EXPECT_TRUE(slideshow()->slideSetOccurrences().isEmpty());
    EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), nullptr);
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Complete);
    save();
    // Places, slide sets, slides and facet occurrences must all go, or each rebuild would leave
    // rows behind that no slideshow uses.
    EXPECT_TRUE(all(LKSlideSet::EntityName).isEmpty());
    EXPECT_TRUE(all(LKSlide::EntityName).isEmpty());
    EXPECT_TRUE(all(LKSlideFacetOccurrence::EntityName).isEmpty());
    EXPECT_TRUE(all(LKSlideSetOccurrence::EntityName).isEmpty());
}


// A saved library opened afresh: the builder reads the notes' facets, their
// texts and their pairs from the file in batches, and what the context
// changed since the save still wins over those rows.
class LKSlideshowBuilderStoredTest : public SlideshowFixture
{
protected:
    OpenOptions options() const override { return {Stores::Sqlite}; }

    // Returns null when nothing is found or the object is of another type. The size check records
    // a failure but does not stop the test, so the caller has to test the pointer before using it.
    template <class T> T *fetchOne(const QString &entity, const QString &format, const QString &value)
    {
        const QList<ManagedObject *> found =
            context->executeFetchRequest(FetchRequest(entity, Predicate::withFormat(format, {value})));
        EXPECT_EQ(found.size(), 1) << format.toStdString() << " " << value.toStdString();
        return found.isEmpty() ? nullptr : dynamic_cast<T *>(found.first());
    }
};

TEST_F(LKSlideshowBuilderStoredTest, UnsavedChangesWinOverTheRowsReadInBatches)
{
    // Ids are kept instead of pointers, because the objects made here belong to the context that
    // reopen() replaces.
    const QString first = makeTextNote(QStringLiteral("a"))->uniqueId();
    const QString second = makeTextNote(QStringLiteral("b"), 1)->uniqueId();
    const QString untouched = makeTextNote(QStringLiteral("c"))->uniqueId();
    save();
    // A fatal failure inside a helper just leaves that helper; the wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(reopen());

    // Changed without going through the notes, so that their facets are
    // still unread when the builder starts: a0's text emptied, and a new
    // facet b1 for the second note.
    const QString byId = QStringLiteral("uniqueId = %@");
    // Fetching the notes by id does not read their facets, which leaves that work to the builder.
    LKNote *a = fetchOne<LKNote>(LKNote::EntityName, byId, first);
    LKNote *b = fetchOne<LKNote>(LKNote::EntityName, byId, second);
    LKNote *c = fetchOne<LKNote>(LKNote::EntityName, byId, untouched);
    auto *a0 = fetchOne<LKScalableText>(LKScalableText::EntityName, QStringLiteral("plainString = %@"),
                                        QStringLiteral("a0"));
    ASSERT_TRUE(a && b && c && a0);
    a0->setPlainString(QString());
    a0->setHtmlString(QString());
    auto *b1 = insert<LKNoteFacet>();
    auto *b1Text = insert<LKScalableText>();
    b1Text->setPlainString(QStringLiteral("b1"));
    b1Text->setHtmlString(QStringLiteral("b1"));
    b1->setScalableText(b1Text);
    b1->setIsFactual(true);
    b1->setAppearsInSlideshows(true);
    b1->setCanBePrompt(true);
    b1->setOrderIndex(1);
    b1->setNote(b);

    // Mode 0 for both takes the first promptable facet and then the first of the rest, so each
    // expected pair follows from facet order alone.
    slideshow()->setPromptSelectionMode(0);
    slideshow()->setResponseSelectionMode(0);
    const LKFacetSets sets = LKSlideshowBuilder(slideshow()).facetSetsFromNotes({a, b, c});
    auto textOf = [](const LKNoteFacet *facet) {
        // A dash stands for a null facet, so a missing prompt can be seen in the compared text.
        return facet ? facet->scalableText()->plainString() : QStringLiteral("-");
    };
    QStringList chosen;
    for (const LKFacetSet &set : sets)
        chosen.append(textOf(set.promptFacet) + QLatin1Char('/') + textOf(set.responseFacet));
    // a: a1 alone is left, so no prompt; b: its stored facet and the new one.
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("-/a1"), QStringLiteral("b0/b1"), QStringLiteral("c0/c1")}));
    // The size is asserted before at(1) is used, as reading past the end of the list would abort
    // the run.
    ASSERT_EQ(sets.size(), 3);
    EXPECT_EQ(sets.at(1).responseFacet, b1);
}

} // namespace
} // namespace lk::slideshowtest
