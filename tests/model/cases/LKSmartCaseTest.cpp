#include "model/cases/LKSmartCaseFixture.h"

#include "foundation/Logging.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/predicate/LKRelativeDate.h"

#include <QHash>
#include <QSet>

using namespace lk;
using lk::modeltest::LKSmartCaseFixture;

namespace {

class LKSmartCaseTest : public LKSmartCaseFixture
{
};

} // namespace

TEST_F(LKSmartCaseTest, RecentlyAddedCoversTodayAndTheTwoCalendarDaysBefore)
{
    // Late in the day, so that 72 hours back still falls three days ago.
    advance(11 * 3600.0);
    LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    LKSmartCase *recent = LKSmartCase::recentlyAddedCaseInManagedObjectContext(context.get());

    LKNote *yesterday = note(dayStart(1, 60));
    LKNote *dayBefore = note(dayStart(2, 60));
    LKNote *threeDaysAgoLate = note(dayStart(3, 86340)); // 23:59, less than 72 hours ago
    LKNote *today = note(now().addSecs(-5));
    ASSERT_LT(threeDaysAgoLate->creationDate().secsTo(now()), 72 * 3600);
    (void)threeDaysAgoLate;

    EXPECT_EQ(recent->startOfTwoDaysAgo(), dayStart(2));
    const QList<LKNote *> listed = recent->notes();
    EXPECT_EQ(QSet<LKNote *>(listed.cbegin(), listed.cend()), (QSet<LKNote *>{yesterday, dayBefore, today}));
    EXPECT_EQ(recent->countOfNotes(), 3u);
}

TEST_F(LKSmartCaseTest, DatesAreRenewedAtMostEveryFiveMinutesAndRenewalRefreshes)
{
    LKSmartCase *c = userCase(QStringLiteral("creationDate > $TWODAYSAGO AND creationDate < $DATE"));
    const QDateTime first = c->lastDatesUpdate();
    EXPECT_EQ(first, now());
    advance(299);
    EXPECT_FALSE(c->updateDatesIfNecessary());
    EXPECT_EQ(c->lastDatesUpdate(), first);

    LKNote *made = note(now().addSecs(-1));
    EXPECT_TRUE(c->orderedNotes().isEmpty()); // $DATE is still the first moment
    save();                                   // a new note refreshes anyway
    EXPECT_TRUE(c->orderedNotes().isEmpty());

    // While the list is cached, the first change after five minutes renews
    // the dates and refreshes, whatever changed.
    advance(2);
    made->setNumberOfResponses(1);
    changes();
    EXPECT_EQ(c->lastDatesUpdate(), now());
    EXPECT_EQ(c->orderedNotes(), QList<LKNote *>{made});
}

TEST_F(LKSmartCaseTest, ARelativeDateKeepsItsMeaningAsTheClockMovesOn)
{
    // "Created in the last 3 days", made by the editor at the current time.
    LKSmartCase *c =
        userCase(QStringLiteral("creationDate > %@"),
                 {QVariant::fromValue(LKRelativeDate::withTimeDifference(3, LKRelativeDate::Days, now()))});
    LKNote *older = note(now().addSecs(-2 * 86400));
    LKNote *newer = note(now().addSecs(-3600));
    EXPECT_EQ(c->orderedNotes().size(), 2);
    EXPECT_TRUE(c->orderedNotes().contains(older));

    // Two days later the window has moved: the older note has left it.
    advance(2 * 86400.0);
    c->refresh();
    EXPECT_EQ(c->orderedNotes(), QList<LKNote *>{newer});
    EXPECT_EQ(c->countOfNotes(), 1u);
    // The stored constant is still the relative date, not a fixed date.
    const auto stored = c->bindablePredicate()->rightExpression()->constantValue();
    EXPECT_EQ(stored.metaType(), QMetaType::fromType<LKRelativeDate>());
}

TEST_F(LKSmartCaseTest, TheLastSevenDaysAreTheSameInTheStoreAndInMemory)
{
    // "Created in the last 7 days", as the smart-stack row stores it, on a
    // clock far from the wall clock. Notes sit a few milliseconds either side
    // of the edge; the list and the count come from the store's SQL, the
    // check of an edited note from memory, and all must agree as the clock
    // moves the edge past them.
    const qint64 week = 7 * 86400 * 1000LL;
    LKSmartCase *c = userCase(QStringLiteral("creationDate > %@"),
                              {QVariant::fromValue(LKRelativeDate(-7 * 86400.0, LKRelativeDate::Days))});
    const QDateTime chosen = now();
    const qint64 offsets[] = {-1000, -1, 0, 1, 2, 1000, 1001, week};
    QHash<LKNote *, qint64> offsetOf;
    for (const qint64 offset : offsets)
        offsetOf.insert(note(chosen.addMSecs(-week + offset)), offset);
    save();

    for (const qint64 moved : {0, 1, 2, 999, 1000}) {
        SCOPED_TRACE(moved);
        advance(double(moved - chosen.msecsTo(now())) / 1000.0);
        c->refresh();
        QSet<LKNote *> expected;
        for (auto it = offsetOf.cbegin(); it != offsetOf.cend(); ++it)
            if (it.value() > moved)
                expected.insert(it.key());
        const QList<LKNote *> listed = c->notes();
        EXPECT_EQ(QSet<LKNote *>(listed.cbegin(), listed.cend()), expected);
        EXPECT_EQ(c->countOfNotes(), quint64(expected.size()));
        const PredicatePtr fetched = c->fetchPredicate();
        for (auto it = offsetOf.cbegin(); it != offsetOf.cend(); ++it)
            EXPECT_EQ(fetched->evaluate(objectVariant(it.key()), EvaluationContext{{}, now()}),
                      expected.contains(it.key()))
                << it.value();
    }

    // The cached list is checked in memory when a listed note is edited:
    // the note the edge has just passed leaves it.
    LKNote *edge = offsetOf.key(1001);
    ASSERT_TRUE(c->orderedNotes().contains(edge));
    advance(0.001);
    edge->setNumberOfResponses(1);
    changes();
    EXPECT_FALSE(c->orderedNotes().contains(edge));
}

TEST_F(LKSmartCaseTest, OnlyChangesThatCanAlterTheListRefreshIt)
{
    LKSmartCase *flaggedCase = userCase(QStringLiteral("isFlagged = YES"));
    LKNote *inside = note(now());
    inside->setIsFlagged(true);
    LKNote *outside = note(now());
    save();
    EXPECT_EQ(flaggedCase->orderedNotes(), QList<LKNote *>{inside});
    EXPECT_EQ(flaggedCase->countOfNotes(), 1u);
    int notesChanges = 0;
    flaggedCase->addObserver(LKSmartCase::NotesKey,
                             [&](ManagedObject *, const QString &) { ++notesChanges; });
    refreshed.clear();

    // An edit that leaves a note where it was: nothing happens.
    outside->setNumberOfResponses(4);
    inside->setNumberOfResponses(2);
    changes();
    EXPECT_TRUE(flaggedCase->hasCachedOrderedNotes());
    EXPECT_TRUE(refreshed.isEmpty());
    EXPECT_EQ(notesChanges, 0);

    // Changes to other entities alone never refresh a cached list.
    userCase(QStringLiteral("isFlagged = NO"));
    changes();
    EXPECT_TRUE(flaggedCase->hasCachedOrderedNotes());

    const struct
    {
        const char *what;
        std::function<void()> change;
    } refreshing[] = {
        {"an updated note enters the result", [&] { outside->setIsFlagged(true); }},
        {"an updated note leaves the result", [&] { inside->setIsFlagged(false); }},
        {"any note is inserted", [&] { note(now()); }},
        {"any note is deleted", [&] { context->deleteObject(outside); }},
    };
    for (const auto &r : refreshing) {
        SCOPED_TRACE(r.what);
        flaggedCase->orderedNotes();
        flaggedCase->countOfNotes();
        refreshed.clear();
        notesChanges = 0;
        r.change();
        changes();
        EXPECT_FALSE(flaggedCase->hasCachedOrderedNotes());
        EXPECT_EQ(refreshed, QList<const void *>{flaggedCase});
        EXPECT_EQ(notesChanges, 1);
    }
}

TEST_F(LKSmartCaseTest, ARefreshIsAnnouncedOnlyWhenACountWasCached)
{
    LKSmartCase *c = userCase(QStringLiteral("isFlagged = YES"));
    refreshed.clear();
    c->orderedNotes();
    c->countOfNotesDueForStudy();
    c->refresh();
    EXPECT_TRUE(refreshed.isEmpty());

    c->countOfNotes();
    c->refresh();
    EXPECT_EQ(refreshed, QList<const void *>{c});
    EXPECT_FALSE(c->cachedNoteCount().has_value());
    EXPECT_FALSE(c->cachedDueNoteCount().has_value());
}

TEST_F(LKSmartCaseTest, OrderedNotesAreCachedForTwoMinutesAfterTheLastFetch)
{
    LKSmartCase *c = userCase(QStringLiteral("isTrash = NO"));
    note(now());
    changes();
    c->orderedNotes();
    advance(100);
    EXPECT_TRUE(c->hasCachedOrderedNotes());
    c->refresh();
    c->orderedNotes(); // a new fetch starts a new two minutes
    advance(100);
    EXPECT_TRUE(c->hasCachedOrderedNotes());
    advance(21);
    EXPECT_FALSE(c->hasCachedOrderedNotes());
}

TEST_F(LKSmartCaseTest, NotesFollowTheStoredOrder)
{
    LKSmartCase *c = userCase(QStringLiteral("isTrash = NO"));
    LKNote *a = note(now().addSecs(-30));
    LKNote *b = note(now().addSecs(-10));
    LKNote *d = note(now().addSecs(-20));
    c->setStoredSortDescriptors({SortDescriptor(QStringLiteral("creationDate"), false)});
    EXPECT_EQ(c->orderedNotes(), (QList<LKNote *>{b, d, a}));
    EXPECT_EQ(c->valueForKey(LKSmartCase::NotesKey).toList().size(), 3);
}

TEST_F(LKSmartCaseTest, ANilPredicateIsIgnoredAndANewCaseStartsWithTheDefault)
{
    auto *c = dynamic_cast<LKSmartCase *>(context->insertNewObject(LKSmartCase::EntityName));
    // "creationDate > <one day ago> AND ANY tags.label contains 'apple'".
    const PredicatePtr initial = c->bindablePredicate();
    ASSERT_TRUE(initial);
    EXPECT_EQ(*initial,
              *Predicate::withFormat(QStringLiteral("creationDate > %@ AND ANY tags.label CONTAINS 'apple'"),
                                     {now().addSecs(-86400)}));

    int announced = 0;
    c->addObserver(LKSmartCase::BindablePredicateKey, [&](ManagedObject *, const QString &) { ++announced; });
    c->setBindablePredicate(nullptr);
    EXPECT_EQ(c->bindablePredicate(), initial);
    EXPECT_EQ(announced, 0);
    c->setBindablePredicate(Predicate::withFormat(QStringLiteral("isFlagged = YES")));
    EXPECT_EQ(announced, 1);
}

TEST_F(LKSmartCaseTest, AFailingPredicateAnswersNothingAndIsKept)
{
    note(now());
    context->processPendingChanges();
    struct Case
    {
        const char *predicate;
        const char *stored; // as the log shows it, with the user case's own term
        const char *reason; // in the logged error, when the fetch fails without an exception
    };
    const QList<Case> cases = {
        // $YESTERDAY is no variable of ours: every evaluation fails.
        {"creationDate > $YESTERDAY", "creationDate > $YESTERDAY AND isTrash == NO", nullptr},
        // A mistyped key would match nothing at all: the fetch fails instead.
        {"isFlaged = YES", "isFlaged == YES AND isTrash == NO", "no attribute, relationship or derived key named \"isFlaged\""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.predicate);
        LKSmartCase *c = userCase(QString::fromLatin1(k.predicate));
        const PredicatePtr stored = c->bindablePredicate();
        int predicateWrites = 0;
        c->addObserver(LKSmartCase::PredicateKey, [&](ManagedObject *, const QString &) { ++predicateWrites; });

        SystemLogCapture log;
        EXPECT_TRUE(c->orderedNotes().isEmpty());
        EXPECT_FALSE(c->hasCachedOrderedNotes());
        // Said on the system log, once for the predicate however often asked.
        EXPECT_TRUE(log.contains(QStringLiteral("Predicate was ") + QString::fromLatin1(k.stored)))
            << log.lines().join('\n').toStdString();
        if (k.reason) {
            EXPECT_EQ(log.lines().filter(QString::fromLatin1(k.reason)).size(), 1)
                << log.lines().join('\n').toStdString();
        }
        c->orderedNotes();
        EXPECT_EQ(log.lines().filter(QStringLiteral("Predicate was")).size(), 1);
        EXPECT_EQ(c->countOfNotes(), 0u);
        EXPECT_FALSE(c->cachedNoteCount().has_value());
        EXPECT_EQ(c->countOfNotesDueForStudy(), 0u);
        EXPECT_FALSE(c->cachedDueNoteCount().has_value());

        // The user's query is untouched: no placeholder to be saved or synchronised.
        EXPECT_EQ(c->bindablePredicate(), stored);
        EXPECT_EQ(predicateWrites, 0);

        // Once the user mends it, it works; a key the note derives is no mistake.
        c->setBindablePredicate(
            Predicate::withFormat(QStringLiteral("(creationDate < $DATE OR creationDate = $DATE) AND isDueForStudy = NO")));
        EXPECT_EQ(c->countOfNotes(), 1u);
        EXPECT_EQ(c->orderedNotes().size(), 1);
    }
}
