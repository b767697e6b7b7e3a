/*
 * Tests a note as the owner of its facets, pairs, cases and study figures. Most tests build a note
 * from one-letter facets and compare short text descriptions of the order and the pairs, which
 * keeps expectations readable. Changes to facets, flags or cases go in through the note or a
 * facet, and the tests then check that pairs, schedules and announcements followed. The fixture's
 * clock is advanced by hand wherever age or a modification date decides the outcome. Later tests
 * cover saving, property lists, repair and clean-up.
 */
#include "NotesFixture.h"

#include "model/entities/LKNoteFacetBatch.h"

#include "model/entities/LKTag.h"
#include "objectstore/observation/KeyPathObservation.h"

#include <QColor>
#include <QSet>

namespace lk::notestest {

namespace {

// Joins the facet texts in order. With one letter per facet the result spells out the order, so a
// move shows as "BACD" instead of "ABCD".
QString facetNames(const LKNote *note)
{
    QString names;
    for (LKNoteFacet *facet : note->orderedNoteFacets())
        names += facet->scalableText()->plainString();
    return names;
}

// The pairs as "prompt>response:scheduled", prompt and response by text
// ("-" for none), sorted.
QStringList pairDescriptions(const LKNote *note)
{
    // A missing facet and a facet with empty text must look different, so null becomes "-" and
    // empty text stays empty.
    auto name = [](const LKNoteFacet *facet) {
        return facet ? facet->scalableText()->plainString() : QStringLiteral("-");
    };
    QStringList pairs;
    // Both texts go in through one arg() call, so a percent sign in the first cannot be taken for
    // a placeholder by the second.
    for (LKFacetPermutation *pair : note->facetPermutations())
        pairs << QStringLiteral("%1>%2:%3")
                     .arg(name(pair->promptFacet()), name(pair->responseFacet()))
                     .arg(pair->canBeScheduled() ? 1 : 0);
    // Sorting makes the comparison independent of the order in which the note lists its pairs. The
    // "-" sorts before the letters, so an expectation has "A>-:1" before "A>C:0".
    pairs.sort();
    return pairs;
}

} // namespace

class LKNoteTest : public NotesFixture
{
protected:
    // Makes one facet per letter and gives it that letter as its text. Flags are matched by
    // position, and missing ones are filled up with the defaults. If there are more flags than
    // letters, the extra facets keep their empty text.
    LKNote *noteNamed(const QString &names, const QList<Flags> &flags = {})
    {
        QList<Flags> all = flags;
        while (all.size() < names.size())
            all.append(Flags{});
        LKNote *note = noteWithFacets(all);
        const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
        for (int i = 0; i < names.size(); ++i)
            facets.at(i)->scalableText()->setAllTextWithPlainText(names.mid(i, 1));
        return note;
    }
};

TEST_F(LKNoteTest, MovingAFacetCountsTheDestinationAmongTheFacetsBeforeTheMove)
{
    struct Case
    {
        int from, to;
        QString expected;
    };
    // The destination names a gap in the old order. Moving A from 0 to 2 puts it in front of C,
    // giving BACD, not BCAD. Index 4 is the gap after D, and larger values mean the same.
    const QList<Case> cases = {
        {0, 2, QStringLiteral("BACD")}, {3, 1, QStringLiteral("ADBC")},  {1, 1, QStringLiteral("ABCD")},
        {0, 4, QStringLiteral("BCDA")}, {0, 99, QStringLiteral("BCDA")}, // past the end: the end
        {4, 0, QStringLiteral("ABCD")}, {-1, 0, QStringLiteral("ABCD")}, // no such facet: nothing
    };
    for (const Case &c : cases) {
        LKNote *note = noteNamed(QStringLiteral("ABCD"));
        note->moveNoteFacetAtIndex(c.from, c.to);
        EXPECT_EQ(facetNames(note), c.expected) << c.from << "->" << c.to;
        // After a move, and also after a call that does nothing, the stored indexes must run from
        // 0 without gaps or repeats.
        QList<int> indexes;
        for (LKNoteFacet *facet : note->orderedNoteFacets())
            indexes << facet->orderIndex();
        EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3}));
    }
}

TEST_F(LKNoteTest, AddingAtAnIndexShiftsLaterFacetsAndCopiesTheLastFacetsStyle)
{
    LKNote *note = noteNamed(QStringLiteral("ABC"));
    LKNoteFacet *last = note->orderedNoteFacets().last();
    // The style is put on the last facet, while the new one goes to index 1. That shows that the
    // last facet is the model, not the neighbour.
    last->setCanBeCombinedOnSlide(true);
    last->scalableText()->setScale(400);

    LKNoteFacet *added = note->addNoteFacetAtIndex(1);
    added->scalableText()->setAllTextWithPlainText(QStringLiteral("N"));
    EXPECT_EQ(facetNames(note), QStringLiteral("ANBC"));
    EXPECT_TRUE(added->canBeCombinedOnSlide());
    EXPECT_EQ(added->scalableText()->scale(), 400);
    // The scale is copied into a separate text object; a shared one would make both facets change
    // together.
    EXPECT_NE(added->scalableText(), last->scalableText());

    // An index past the end appends instead of failing.
    note->addNoteFacetAtIndex(42)->scalableText()->setAllTextWithPlainText(QStringLiteral("Z"));
    EXPECT_EQ(facetNames(note), QStringLiteral("ANBCZ"));
}

// Facets added together must leave the note as the same number added one
// by one would: the same template properties, order and pairs (with their
// schedules), whether the note starts empty or with a styled last facet.
TEST_F(LKNoteTest, AddingSeveralFacetsAtOnceMatchesAddingThemOneByOne)
{
    // Both notes of a comparison join this one case, so their pairs get schedules from the same
    // scheduler.
    LKManualCase *scheduled = caseWithScheduler();
    auto styledNote = [&](const QString &names) {
        LKNote *note = noteNamed(names);
        note->addToManualCase(scheduled);
        // An empty note has no last facet to style, so its first new facet shows the defaults.
        if (!names.isEmpty()) {
            LKNoteFacet *last = note->orderedNoteFacets().last();
            last->setCanBeCombinedOnSlide(true);
            last->setCanBePrompt(false);
            last->setBackgroundColor(QColor(Qt::yellow));
            last->scalableText()->setScale(400);
            last->scalableText()->setFontFamily(QStringLiteral("Serif"));
        }
        return note;
    };
    // Lists values and no object identities, because two different notes are compared. For the
    // progress objects the entity name is enough.
    auto describe = [](const LKNote *note) {
        QStringList lines;
        for (LKNoteFacet *facet : note->orderedNoteFacets())
            lines << QStringLiteral("%1 %2%3 %4 %5 %6")
                         .arg(facet->orderIndex())
                         .arg(facet->canBePrompt() ? 1 : 0)
                         .arg(facet->canBeCombinedOnSlide() ? 1 : 0)
                         .arg(facet->backgroundColor().value<QColor>().name(),
                              QString::number(facet->scalableText()->scale()),
                              facet->scalableText()->fontFamily());
        QStringList pairs = pairDescriptions(note);
        for (LKFacetPermutation *pair : note->facetPermutations())
            if (pair->scheduleProgress())
                lines << QStringLiteral("progress %1").arg(pair->scheduleProgress()->entity()->name());
        return lines + pairs;
    };
    const QString added = QStringLiteral("XYZ");
    // Three starts with one to three new facets: an empty note, a note whose one facet carries the
    // style, and a note where an unstyled facet comes before it.
    for (const QString &start : {QString(), QStringLiteral("A"), QStringLiteral("AB")}) {
        for (int count = 1; count <= 3; ++count) {
            LKNote *oneByOne = styledNote(start);
            for (int i = 0; i < count; ++i)
                oneByOne->addNoteFacet()->scalableText()->setAllTextWithPlainText(added.mid(i, 1));
            LKNote *together = styledNote(start);
            const QList<LKNoteFacet *> made = addNoteFacets(together, count);
            // The loop below reads this many entries, so a shorter list has to stop the test here.
            ASSERT_EQ(made.size(), count);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(made.at(i)->note(), together);
                made.at(i)->scalableText()->setAllTextWithPlainText(added.mid(i, 1));
            }
            EXPECT_EQ(describe(together), describe(oneByOne))
                << "start " << start.toStdString() << ", " << count;
            EXPECT_EQ(facetNames(together), start + added.left(count));
        }
    }
    // Flags set while preparing the new facets decide the pairs.
    LKNote *prepared = noteNamed(QString());
    // The callback gets each new facet with its index in the batch. Here it lets just the first
    // one prompt, so no pair starts with B.
    const QList<LKNoteFacet *> sides = addNoteFacets(prepared, 2, [](LKNoteFacet *facet, int index) {
        facet->scalableText()->setAllTextWithPlainText(index == 0 ? QStringLiteral("F")
                                                                  : QStringLiteral("B"));
        facet->setCanBePrompt(index == 0);
    });
    ASSERT_EQ(sides.size(), 2);
    // F may prompt with no response or with B, and the pair without a response is the scheduled
    // one.
    EXPECT_EQ(pairDescriptions(prepared), (QStringList{"F>-:1", "F>B:0"}));

    LKNote *note = noteNamed(QStringLiteral("AB"));
    // A count of zero or less adds nothing and returns an empty list.
    EXPECT_TRUE(addNoteFacets(note, 0).isEmpty());
    EXPECT_TRUE(addNoteFacets(note, -2).isEmpty());
    EXPECT_EQ(facetNames(note), QStringLiteral("AB"));
}

TEST_F(LKNoteTest, RemovingAFacetRenumbersAndRebuildsThePairs)
{
    LKNote *note = noteNamed(QStringLiteral("ABC"));
    LKNote *other = noteNamed(QStringLiteral("X"));
    note->removeNoteFacet(other->orderedNoteFacets().first()); // not ours: nothing
    EXPECT_EQ(note->numberOfFacets(), 3);
    EXPECT_EQ(other->numberOfFacets(), 1);

    // Removing B closes the gap: C moves from index 2 to 1, and the pairs are those of a note with
    // A and C alone.
    note->removeNoteFacetAtIndex(1);
    EXPECT_EQ(facetNames(note), QStringLiteral("AC"));
    EXPECT_EQ(note->orderedNoteFacets().last()->orderIndex(), 1);
    EXPECT_EQ(pairDescriptions(note), (QStringList{"A>-:1", "A>C:0", "C>-:1", "C>A:0"}));
}

TEST_F(LKNoteTest, PairsOfARemovedFacetAreNotTakenForPairsWithAnEmptySide)
{
    LKNote *note = noteNamed(QStringLiteral("AB"));
    save(); // saved facets, so the pairs name them by their stored keys too
    // Kept so that the pairs found after the removal can be told apart from the old ones by
    // identity.
    const QList<LKFacetPermutation *> before = note->facetPermutations();
    LKNoteFacet *b = note->orderedNoteFacets().at(1);
    note->removeNoteFacet(b);
    // One eligible facet is left, so the note as a whole is paired with nothing and with A.
    EXPECT_EQ(pairDescriptions(note), (QStringList{"->-:1", "->A:0"}));
    // Once B is gone, the old pair of B with A would read as "no prompt, A", the same as a pair
    // that is wanted now. Reusing it would carry over a pair that was about another question, so
    // the new pairs must be new objects.
    for (LKFacetPermutation *pair : note->facetPermutations())
        EXPECT_FALSE(before.contains(pair));
    save();

    // A facet deleted elsewhere (a merged deletion) leaves pairs that name
    // it; the next rebuild replaces them instead of reusing them.
    LKNote *other = noteNamed(QStringLiteral("XY"));
    save();
    const QList<LKFacetPermutation *> old = other->facetPermutations();
    LKNoteFacet *y = other->orderedNoteFacets().at(1);
    // Deleting through the context goes round removeNoteFacet, which is why the rebuild is asked
    // for below.
    context->deleteObject(y);
    context->processPendingChanges();
    other->updateFacetPermutations();
    EXPECT_EQ(pairDescriptions(other), (QStringList{"->-:1", "->X:0"}));
    for (LKFacetPermutation *pair : other->facetPermutations())
        EXPECT_FALSE(old.contains(pair));
    save();
}

TEST_F(LKNoteTest, PairsFollowTheEligibleFacetsAndTheSeparateResponsesFlag)
{
    // The positions in Flags show in the names: the first is off for a facet that is not factual,
    // the second for one that is not shown, the third for one that may not prompt.
    const Flags prompt{true, true, true};
    const Flags noPrompt{true, true, false};
    const Flags notShown{true, false, true};
    const Flags notFactual{false, true, true};
    struct Case
    {
        QString names;
        QList<Flags> flags;
        bool separately;
        QStringList pairs;
    };
    // The flag moves the schedule from one kind of pair to the other. For X that prompts and Y
    // that does not, X without a response is scheduled when the flag is off, and X with Y when it
    // is on. In the last row nothing may prompt, so the pairs are the same as for one eligible
    // facet, and the second Y does not appear.
    const QList<Case> cases = {
        {"XY", {prompt, noPrompt}, false, {"X>-:1", "X>Y:0"}},
        {"XY", {prompt, noPrompt}, true, {"X>-:0", "X>Y:1"}},
        // One eligible facet: the note as a whole and that facet.
        {"XY", {prompt, notShown}, false, {"->-:1", "->X:0"}},
        {"XY", {prompt, notShown}, true, {"->-:0", "->X:1"}},
        // None eligible: both steps name (none, none), which ends as the flag says.
        {"X", {notFactual}, false, {"->-:0"}},
        {"X", {notFactual}, true, {"->-:1"}},
        // Two eligible facets but no prompt among them.
        {"XY", {noPrompt, noPrompt}, false, {"->-:1", "->X:0"}},
    };
    for (const Case &c : cases) {
        LKNote *note = noteNamed(c.names, c.flags);
        // This setter is followed by an explicit rebuild; the bindable setter used in a later test
        // needs none.
        note->setStudyResponseFacetsSeparately(c.separately);
        note->updateFacetPermutations();
        EXPECT_EQ(pairDescriptions(note), c.pairs) << c.names.toStdString() << " separately " << c.separately;
    }
}

TEST_F(LKNoteTest, RebuildingKeepsPairsThatStillFitAndDeletesTheRest)
{
    LKNote *note = noteNamed(QStringLiteral("XY"));
    LKFacetPermutation *kept = note->facetPermutationForPromptNoteFacet(note->orderedNoteFacets().at(0),
                                                                        note->orderedNoteFacets().at(1));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(note->facetPermutations().size(), 4);

    // Turning Y's prompt flag off through its bindable setter drops the pairs it prompted.
    note->orderedNoteFacets().at(1)->setBindableCanBePrompt(false);
    EXPECT_EQ(pairDescriptions(note), (QStringList{"X>-:1", "X>Y:0"}));
    // The surviving pair is the same object, so whatever is attached to it is not lost in the
    // rebuild.
    EXPECT_TRUE(note->facetPermutations().contains(kept));
}

TEST_F(LKNoteTest, AWideNoteKeepsEveryPairOnARebuildAndATwinPairGoes)
{
    // Eight facets: every facet prompts every other one and none.
    const QString names = QStringLiteral("ABCDEFGH");
    LKNote *note = noteNamed(names);
    // Each of the 8 facets prompts the 7 others and none, which makes 8 x 8 = 64 pairs.
    QStringList expected;
    for (QChar prompt : names) {
        expected << QStringLiteral("%1>-:1").arg(prompt);
        for (QChar response : names)
            if (response != prompt)
                expected << QStringLiteral("%1>%2:0").arg(prompt, response);
    }
    expected.sort();
    EXPECT_EQ(pairDescriptions(note), expected);

    // A rebuild keeps the very pair objects; of two pairs of the same
    // facets (two devices made one each) one is deleted.
    const QList<LKFacetPermutation *> before = note->facetPermutations();
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    LKFacetPermutation *first = note->facetPermutationForPromptNoteFacet(facets.at(2), facets.at(5));
    ASSERT_NE(first, nullptr);
    // Inserted straight into the context, because the note's own rebuild would not make a second
    // pair for the same two facets.
    auto *twin = context->insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
    twin->setNote(note);
    twin->setPromptFacet(facets.at(2));
    twin->setResponseFacet(facets.at(5));
    note->updateFacetPermutations();
    EXPECT_EQ(pairDescriptions(note), expected);
    // Exactly one of the two must go; which one is left open, and the expected set below adapts to
    // it.
    EXPECT_NE(first->isDeleted(), twin->isDeleted());
    QSet<LKFacetPermutation *> wanted(before.cbegin(), before.cend());
    // The expected objects are the old ones plus the twin, minus whichever of the two was deleted,
    // so again 64.
    wanted.insert(twin);
    wanted.remove(first->isDeleted() ? first : twin);
    const QList<LKFacetPermutation *> after = note->facetPermutations();
    EXPECT_EQ(QSet<LKFacetPermutation *>(after.cbegin(), after.cend()), wanted);
}

TEST_F(LKNoteTest, ScheduledPairsGetProgressOfThePrimaryCasesScheduler)
{
    LKManualCase *longTerm = caseWithScheduler(QStringLiteral("LKLongTermStudyScheduler"));
    LKNote *note = noteNamed(QStringLiteral("XY"));
    note->addToManualCase(longTerm);
    ASSERT_EQ(note->primaryManualCase(), longTerm);
    // The kind of progress follows the scheduler of the primary case: a long-term scheduler gives
    // long-term progress. Pairs that are not scheduled must have none.
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        if (pair->canBeScheduled()) {
            ASSERT_NE(pair->scheduleProgress(), nullptr);
            EXPECT_EQ(pair->scheduleProgress()->entity()->name(),
                      QStringLiteral("LKLongTermScheduleProgress"));
        } else {
            EXPECT_EQ(pair->scheduleProgress(), nullptr);
        }
    }
    // A rebuild keeps a progress that already fits.
    LKFacetPermutation *scheduled =
        note->facetPermutationForPromptNoteFacet(note->orderedNoteFacets().at(0), nullptr);
    LKScheduleProgress *progress = scheduled->scheduleProgress();
    note->updateFacetPermutations();
    // The same object must remain, since a new one would lose the dates gathered so far.
    EXPECT_EQ(scheduled->scheduleProgress(), progress);
}

TEST_F(LKNoteTest, LeavingThePrimaryCaseMovesTheMarkToTheOldestCaseAndResetsProgress)
{
    LKManualCase *first = caseWithScheduler(QStringLiteral("LKLongTermStudyScheduler"));
    LKManualCase *second = caseWithScheduler(QStringLiteral("LKRegularStudyScheduler"));
    LKManualCase *third = caseWithScheduler(QStringLiteral("LKCyclicStudyScheduler"));
    LKNote *note = noteNamed(QStringLiteral("XY"));
    note->addToManualCase(first);
    // The clock is moved between the additions so that each membership has its own date and
    // "oldest" has a single answer.
    clock().advance(1);
    note->addToManualCase(third);
    clock().advance(1);
    note->addToManualCase(second);
    // Insertion order decides age, not case order: third is older than second.
    ASSERT_EQ(note->manualCases(), (QList<LKManualCase *>{first, third, second}));
    // The first case a note joins becomes its primary one without being asked.
    ASSERT_EQ(note->manualCasesMarkedPrimary(), QList<LKManualCase *>{first});

    LKFacetPermutation *pair =
        note->facetPermutationForPromptNoteFacet(note->orderedNoteFacets().at(0), nullptr);
    // Held on to so that its deletion can be checked after the pair has been given another one.
    LKScheduleProgress *old = pair->scheduleProgress();
    ASSERT_NE(old, nullptr);

    // The primary mark passes to the oldest remaining case, which has a cyclic scheduler. Progress
    // of the long-term kind does not fit that, so the pair gets a new object and the old one is
    // deleted.
    note->removeFromManualCase(first);
    EXPECT_EQ(note->primaryManualCase(), third);
    EXPECT_TRUE(old->isDeleted());
    ASSERT_NE(pair->scheduleProgress(), nullptr);
    EXPECT_EQ(pair->scheduleProgress()->entity()->name(), QStringLiteral("LKCyclicScheduleProgress"));

    // Leaving a case that is not primary changes no progress.
    LKScheduleProgress *current = pair->scheduleProgress();
    note->removeFromManualCase(second);
    EXPECT_EQ(note->primaryManualCase(), third);
    // The pointer is the same as before: the primary case did not change, so there was no reason
    // to start over.
    EXPECT_EQ(pair->scheduleProgress(), current);
    EXPECT_FALSE(current->isDeleted());
}

TEST_F(LKNoteTest, UpdatingThePrimaryCaseLeavesExactlyTheOldestMarked)
{
    LKManualCase *a = insert<LKManualCase>();
    LKManualCase *b = insert<LKManualCase>();
    LKNote *note = noteNamed(QStringLiteral("X"));
    note->addToManualCase(a);
    // Makes a the older membership, which decides both repairs below.
    clock().advance(1);
    note->addToManualCase(b);

    // Two devices each marked their own case.
    note->noteOccurrenceForManualCase(b)->setManualCaseIsPrimary(true);
    note->updatePrimaryManualCase();
    EXPECT_EQ(note->manualCasesMarkedPrimary(), QList<LKManualCase *>{a});

    // None marked.
    note->noteOccurrenceForManualCase(a)->setManualCaseIsPrimary(false);
    note->updatePrimaryManualCase();
    EXPECT_EQ(note->manualCasesMarkedPrimary(), QList<LKManualCase *>{a});

    // Setting the primary case to one the note is not in changes nothing.
    note->setPrimaryManualCase(insert<LKManualCase>());
    EXPECT_EQ(note->primaryManualCase(), a);
    // Moving the mark on purpose clears it on a, even though a is older.
    note->setPrimaryManualCase(b);
    EXPECT_EQ(note->manualCasesMarkedPrimary(), QList<LKManualCase *>{b});
}

TEST_F(LKNoteTest, TrashingFromTheLastCaseMarksTheNote)
{
    LKManualCase *a = insert<LKManualCase>();
    LKManualCase *b = insert<LKManualCase>();
    LKNote *note = noteNamed(QStringLiteral("X"));
    note->addToManualCase(a);
    note->addToManualCase(b);

    // The note is still in b, so it leaves a alone, and the primary mark moves on to b.
    note->trashFromCase(a);
    EXPECT_FALSE(note->isTrash());
    EXPECT_EQ(note->noteOccurrenceForManualCase(a), nullptr);
    EXPECT_EQ(note->primaryManualCase(), b);

    // With no case left the note itself becomes trash, and it disappears from the list of all
    // notes although it has not been deleted.
    note->trashFromCase(b);
    EXPECT_TRUE(note->isTrash());
    EXPECT_TRUE(note->noteOccurrences().isEmpty());
    EXPECT_FALSE(LKNote::allNotesInManagedObjectContext(context.get()).contains(note));
}

TEST_F(LKNoteTest, CaseMembershipKeepsTheCasesOrderAndCountsCurrent)
{
    LKManualCase *manualCase = insert<LKManualCase>();
    LKNote *x = noteNamed(QStringLiteral("X"));
    LKNote *y = noteNamed(QStringLiteral("Y"));
    LKNote *z = noteNamed(QStringLiteral("Z"));
    x->addToManualCase(manualCase);
    z->addToManualCase(manualCase);
    // Index 1 lies between x and z, so the note added last ends up in the middle.
    y->insertInManualCase(manualCase, 1);
    EXPECT_EQ(manualCase->orderedNotes(), (QList<LKNote *>{x, y, z}));
    EXPECT_EQ(manualCase->countOfNotes(), 3u);

    // The cached count and order follow a removal at once.
    y->removeFromManualCase(manualCase);
    EXPECT_EQ(manualCase->countOfNotes(), 2u);
    EXPECT_EQ(manualCase->orderedNotes(), (QList<LKNote *>{x, z}));
    // Leaving a case the note is not in changes nothing.
    y->removeFromManualCase(manualCase);
    EXPECT_EQ(manualCase->countOfNotes(), 2u);
}

TEST_F(LKNoteTest, ResponseRunsCountFromTheNewestAnswer)
{
    struct Case
    {
        QString newestFirst; // R right, W wrong
        int consecutiveCorrect, consecutiveIncorrect, correct;
    };
    // A run is counted from the newest answer until the first one of the other kind. "WWR" gives
    // two wrong in a row and one right in total, and "RRW" two right in a row. At most one of the
    // two runs is above zero.
    const QList<Case> cases = {
        {"WRR", 0, 1, 2}, {"RRW", 2, 0, 2},
        {"", 0, 0, 0},    {"RRR", 3, 0, 3}, // no wrong answer: the whole history is the run
        {"WWW", 0, 3, 0}, {"WWR", 0, 2, 1},
    };
    for (const Case &c : cases) {
        LKNote *note = noteNamed(QStringLiteral("XY"));
        QList<LKFacetPermutation *> pairs = note->facetPermutations();
        // Position i lies i minutes in the past, so the first letter is the newest. The answers
        // are spread over different pairs, so the run has to be counted by date across the whole
        // note, not within one pair.
        for (int i = 0; i < c.newestFirst.size(); ++i)
            addEvent(pairs.at(i % pairs.size()), c.newestFirst.at(i) == QLatin1Char('R'), -i * 60.0);
        note->updateUserResponseMetrics();
        const QString label = c.newestFirst.isEmpty() ? QStringLiteral("none") : c.newestFirst;
        EXPECT_EQ(note->numberOfResponses(), c.newestFirst.size()) << label.toStdString();
        EXPECT_EQ(note->numberOfCorrectResponses(), c.correct) << label.toStdString();
        EXPECT_EQ(note->numberOfIncorrectResponses(), c.newestFirst.size() - c.correct)
            << label.toStdString();
        EXPECT_EQ(note->numberOfConsecutiveCorrectResponses(), c.consecutiveCorrect) << label.toStdString();
        EXPECT_EQ(note->numberOfConsecutiveIncorrectResponses(), c.consecutiveIncorrect)
            << label.toStdString();
    }
}

TEST_F(LKNoteTest, RatioAndRunDescription)
{
    LKNote *note = insert<LKNote>();
    // Without responses the ratio is 0 instead of a division by zero, and without a run there is
    // no description at all.
    EXPECT_EQ(note->correctResponseRatio(), 0.0);
    EXPECT_TRUE(note->recentRunDescription().isNull());
    note->setNumberOfResponses(1);
    note->setNumberOfCorrectResponses(1);
    EXPECT_EQ(note->correctResponseRatio(), 1.0);
    note->setNumberOfResponses(4);
    note->setNumberOfCorrectResponses(3);
    EXPECT_EQ(note->correctResponseRatio(), 0.75);
    note->setNumberOfConsecutiveIncorrectResponses(2);
    EXPECT_EQ(note->recentRunDescription(), QStringLiteral("2 Incorrect"));
    // The run of two wrong answers is still set, so this also shows that a run of correct answers
    // is described first.
    note->setNumberOfConsecutiveCorrectResponses(3);
    EXPECT_EQ(note->recentRunDescription(), QStringLiteral("3 Correct"));
}

TEST_F(LKNoteTest, DerivedValuesAnnounceChangesOfTheKeysTheyDependOn)
{
    LKNote *note = noteNamed(QStringLiteral("AB"));
    QStringList announced;
    // The observers write down the key they were called for, so the list shows which derived
    // values were announced, and how often.
    for (const QString &key : {LKNote::CorrectResponseRatioKey, LKNote::RecentRunDescriptionKey,
                               LKNote::BindableStudyResponseFacetsSeparatelyKey, LKNote::OrderedTagsKey})
        note->addObserver(key, [&announced](ManagedObject *, const QString &k) { announced << k; });

    note->setNumberOfResponses(3);
    EXPECT_TRUE(announced.contains(LKNote::CorrectResponseRatioKey));
    announced.clear();
    note->setNumberOfConsecutiveCorrectResponses(1);
    // The whole list is compared: the length of a run has no part in the ratio, so that key must
    // stay silent.
    EXPECT_EQ(announced, QStringList{LKNote::RecentRunDescriptionKey});
    announced.clear();
    note->setBindableStudyResponseFacetsSeparately(true);
    EXPECT_TRUE(announced.contains(LKNote::BindableStudyResponseFacetsSeparatelyKey));
    // The bindable setter rebuilt the pairs.
    EXPECT_EQ(pairDescriptions(note), (QStringList{"A>-:0", "A>B:1", "B>-:0", "B>A:1"}));
    announced.clear();
    // The list of tags in order is derived from the set of tags, so adding one has to announce it
    // as well.
    auto *tag = insert<LKTag>();
    note->addTag(tag);
    EXPECT_TRUE(announced.contains(LKNote::OrderedTagsKey));

    // The derived values are readable by key too.
    EXPECT_EQ(note->valueForKey(LKNote::NumberOfFacetsKey).toInt(), 2);
    EXPECT_EQ(note->valueForKey(LKNote::OrderedNoteFacetsKey).toList().size(), 2);
}

TEST_F(LKNoteTest, TheFacetOrderIsAnnouncedWhenAFacetMovesOrTheSetChanges)
{
    LKNote *note = noteNamed(QStringLiteral("ABC"));
    int announced = 0;
    KeyPathObservation observation(note, LKNote::OrderedNoteFacetsKey, [&announced] { ++announced; });
    // Only some announcement is required, not an exact number, since one move can change the index
    // of several facets.
    note->moveNoteFacetAtIndex(2, 0);
    EXPECT_GT(announced, 0);
    announced = 0;
    note->addNoteFacet();
    EXPECT_GT(announced, 0);
}

TEST_F(LKNoteTest, DueDateRetentionAndLastStudiedComeFromThePairs)
{
    LKManualCase *longTerm = caseWithScheduler(QStringLiteral("LKLongTermStudyScheduler"));
    LKNote *note = noteNamed(QStringLiteral("XY"));
    note->addToManualCase(longTerm);
    // Joining a case gives the pairs progress but does not make them due at once.
    EXPECT_FALSE(note->isDueForStudy());
    EXPECT_EQ(note->probabilityOfRetentionAfterOneYear(), 0.0);

    // Pairs that are not scheduled have no progress and are skipped, which leaves X and Y each
    // without a response.
    QList<LKFacetPermutation *> scheduled;
    for (LKFacetPermutation *pair : note->facetPermutations())
        if (pair->scheduleProgress())
            scheduled << pair;
    ASSERT_EQ(scheduled.size(), 2);
    // The later date goes to the first pair, so taking the date of the first pair found would
    // fail.
    const QDateTime later = clock().now().addDays(9);
    const QDateTime sooner = clock().now().addDays(3);
    scheduled.at(0)->scheduleProgress()->setValue(later, QStringLiteral("dueDate"));
    scheduled.at(1)->scheduleProgress()->setValue(sooner, QStringLiteral("dueDate"));
    EXPECT_EQ(note->nextDueForStudyDate(), sooner);

    // One due pair is enough to make the whole note due.
    scheduled.at(1)->scheduleProgress()->setIsDueForStudy(true);
    EXPECT_TRUE(note->isDueForStudy());

    const QDateTime created = note->creationDate();
    // Before the first answer the creation date takes the place of the date last studied.
    EXPECT_EQ(note->lastStudiedDate(), created);
    // Separates the date of the answer from the creation date; otherwise the next check could not
    // tell them apart.
    clock().advance(100);
    LKStudyEvent *event = addEvent(scheduled.at(0), true, 0);
    EXPECT_EQ(note->lastStudiedDate(), event->date());
    // One of two schedulable pairs has an answer: the mean is half its retention.
    const double oneMonth = note->probabilityOfRetentionAfterOneMonth();
    EXPECT_GT(oneMonth, 0.0);
    // The unanswered pair counts as 0, so even a retention close to 1 on the other one leaves the
    // mean below 0.5.
    EXPECT_LT(oneMonth, 0.5);
    EXPECT_LT(note->probabilityOfRetentionAfterOneYear(), oneMonth);
}

TEST_F(LKNoteTest, OneSaveStampsEveryChangedNoteWithOneDate)
{
    LKNote *a = noteNamed(QStringLiteral("A"));
    LKNote *b = noteNamed(QStringLiteral("B"));
    LKNote *untouched = noteNamed(QStringLiteral("C"));
    // Moves away from the time of creation, so the date found must come from the save.
    clock().advance(10);
    save();
    const QDateTime firstSave = a->lastModifiedDate();
    EXPECT_EQ(firstSave, clock().now());
    EXPECT_EQ(b->lastModifiedDate(), firstSave);
    EXPECT_EQ(untouched->lastModifiedDate(), firstSave);

    // Saved again unchanged: the date stays.
    clock().advance(10);
    save();
    EXPECT_EQ(a->lastModifiedDate(), firstSave);

    // A change to a facet's text, or to a facet, stamps its note only.
    clock().advance(10);
    // Two routes to a note: a's text belongs to a facet, which belongs to the note, while b's
    // facet is changed directly. Both have to reach the right note.
    a->orderedNoteFacets().first()->scalableText()->setAllTextWithPlainText(QStringLiteral("changed"));
    b->orderedNoteFacets().first()->setCanBeCombinedOnSlide(true);
    save();
    EXPECT_EQ(a->lastModifiedDate(), clock().now());
    EXPECT_EQ(b->lastModifiedDate(), clock().now());
    EXPECT_EQ(untouched->lastModifiedDate(), firstSave);
    // Stamping changes the notes during the save, and those changes must be part of it; otherwise
    // the context would still be waiting for another save.
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(LKNoteTest, ANoteReadFromAPropertyListGetsItsPairs)
{
    LKNote *original = noteNamed(QStringLiteral("AB"));
    const QVariantMap list = original->propertyListIncludeContent(true);
    const LKManagedObjectClass *cls = LKManagedObjectClass::forEntity(original->entity());
    // The class builds the object from its entity and returns a general type, so the cast also
    // checks that a note came out.
    auto *copy = dynamic_cast<LKNote *>(cls->managedObjectFromPropertyList(list, context.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->numberOfFacets(), 2);
    // Two facets mean four pairs, present without any call to rebuild them.
    EXPECT_EQ(copy->facetPermutations().size(), 4);
    // Without a context there is nowhere to insert the note, and the result is null.
    EXPECT_EQ(cls->managedObjectFromPropertyList(list, nullptr), nullptr);
}

TEST_F(LKNoteTest, RepairAndCleanUpRemoveNotesWithoutFacets)
{
    LKNote *empty = insert<LKNote>();
    LKNote *full = noteNamed(QStringLiteral("A"));
    EXPECT_TRUE(empty->shouldDelete());
    EXPECT_FALSE(full->shouldDelete());
    // Repair looks at the note's own state: one with a facet is left alone, one without is
    // deleted.
    full->repairForError(Error());
    EXPECT_FALSE(full->isDeleted());
    empty->repairForError(Error(QStringLiteral("NSCocoaErrorDomain"), 1560));
    // Lets the context carry out the deletion before the list of notes is read.
    context->processPendingChanges();
    EXPECT_FALSE(LKNote::allNotesInManagedObjectContext(context.get()).contains(empty));
}

TEST_F(LKNoteTest, OccurrencesWithoutNoteOrCaseAreDeletedAfterAMerge)
{
    LKManualCase *a = insert<LKManualCase>();
    LKNote *note = noteNamed(QStringLiteral("A"));
    note->addToManualCase(a);
    LKNoteOccurrence *occurrence = note->noteOccurrenceForManualCase(a);
    EXPECT_EQ(occurrence->parentForIndexing(), a);
    // First the harmless case: an occurrence with both its note and its case must survive the
    // clean-up.
    occurrence->performPostMergeUpdate();
    EXPECT_FALSE(occurrence->isDeleted());

    // Cutting one of the two links is enough. The occurrence still has its note, yet it no longer
    // says where that note belongs.
    occurrence->setManualCase(nullptr);
    EXPECT_TRUE(occurrence->shouldDelete());
    occurrence->performPostMergeUpdate();
    context->processPendingChanges();
    EXPECT_TRUE(note->noteOccurrences().isEmpty());
}

TEST_F(LKNoteTest, CasePathNamesTheCaseAndItsAncestors)
{
    LKNote *note = noteNamed(QStringLiteral("A"));
    // A note in no case has the bare root as its path.
    EXPECT_EQ(note->casePathURL().toString(), QStringLiteral("redoririv://localhost/"));
    auto *root = context->insert<LKCase>(QStringLiteral("LKCollectionCase"));
    root->setTitle(QStringLiteral("Languages"));
    LKManualCase *leaf = insert<LKManualCase>();
    leaf->setTitle(QStringLiteral("French"));
    // The parent is set by key, which makes the leaf a child of the collection.
    leaf->setValue(objectVariant(root), QStringLiteral("collection"));
    note->addToManualCase(leaf);
    // The path starts at the outermost ancestor and ends with the case that holds the note.
    EXPECT_EQ(note->casePathURL().path(), QStringLiteral("/Languages/French"));
}

} // namespace lk::notestest
