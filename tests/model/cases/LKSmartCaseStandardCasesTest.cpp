/*
 * Checks the nine built-in smart cases: what each is configured with, which store holds them, how
 * their query is fetched and when they refresh. Most tests let
 * createStandardSmartCasesInManagedObjectContext fill the context and then take cases from its
 * list or from the per-case finders; the test for unknown ids goes straight to the class object
 * that LKCase::caseClass returns. The refresh test reads the fixture's refreshed list, which
 * records the object of each refresh announcement, and depends on counts having been cached
 * beforehand.
 */
#include "model/cases/LKSmartCaseFixture.h"

#include "objectstore/PersistentStore.h"

using namespace lk;
using lk::modeltest::LKSmartCaseFixture;

namespace {

class LKSmartCaseStandardCasesTest : public LKSmartCaseFixture
{
};

QString formatOf(LKSmartCase *c)
{
    return c->bindablePredicate() ? c->bindablePredicate()->predicateFormat() : QString();
}

} // namespace

TEST_F(LKSmartCaseStandardCasesTest, MakesTheNineCasesOnceInTheInMemoryStoreOutsideSync)
{
    // A library has its file's store first and the in-memory store beside it.
    PersistentStore *memory = LKSmartCase::inMemoryStore(context.get());
    ASSERT_NE(memory, nullptr);

    const QList<LKSmartCase *> cases =
        LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    // Rows stand in the order in which the cases are returned, since the loop pairs row i with
    // cases[i]. Checks further down count on the same order: index 3 is the due case and index 8
    // the flagged one, so a row added or moved shifts those numbers too.
    const struct
    {
        const char *id;
        const char *title;
        const char *predicate;
        const char *order;
    } expected[] = {
        {"LKAllNotesSmartCase", "All Notes", "isTrash == NO", "creationDate ASC"},
        {"LKLooseNotesSmartCase", "Loose Notes", "isTrash == NO AND noteOccurrences.@count == 0",
         "lastModifiedDate DESC"},
        {"LKTrashSmartCase", "Trash", "isTrash == YES", "lastModifiedDate DESC"},
        {"LKDueForStudySmartCase", "Due for Study",
         "isTrash == NO AND ANY facetPermutations.scheduleProgress.isDueForStudy == YES",
         "nextDueForStudyDate ASC NILSLAST"},
        {"LKRecentlyStudiedSmartCase", "Recently Studied",
         "isTrash == NO AND ANY facetPermutations.mostRecentlyStudiedDate > $TWODAYSAGO",
         "lastStudiedDate DESC"},
        {"LKLastWrongSmartCase", "Recently Incorrect",
         "isTrash == NO AND numberOfConsecutiveIncorrectResponses > 0", ""},
        {"LKRecentlyAddedSmartCase", "Recently Added", "isTrash == NO AND creationDate > $TWODAYSAGO", ""},
        {"LKLastImportSmartCase", "Last Import", "isTrash == NO AND wasInLastImport == YES", ""},
        {"LKFlaggedSmartCase", "Flagged", "isTrash == NO AND isFlagged == YES", ""},
    };
    // Stops the test on a wrong count, because the loop would otherwise index past the end of a
    // shorter list.
    ASSERT_EQ(cases.size(), 9);
    for (int i = 0; i < 9; ++i) {
        LKSmartCase *c = cases[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(c->uniqueId(), QLatin1String(expected[i].id));
        EXPECT_EQ(c->title(), QLatin1String(expected[i].title));
        // The parsed predicates are compared, not their texts, so writing = or == makes no
        // difference: the trash query, spelled with == here, is matched by one spelled with = in a
        // later test.
        EXPECT_EQ(*c->bindablePredicate(), *Predicate::withFormat(QLatin1String(expected[i].predicate)))
            << formatOf(c).toStdString();
        EXPECT_EQ(SortDescriptor::listToString(c->storedSortDescriptors()), QLatin1String(expected[i].order));
        EXPECT_FALSE(c->userCreated());
        EXPECT_FALSE(c->userCanEdit());
        EXPECT_FALSE(c->canRemove());
        EXPECT_TRUE(c->excludeFromSync());
        EXPECT_EQ(c->objectID().persistentStore(), memory);
        // Each standard case shows its own picture, not the smart-case kind's.
        EXPECT_FALSE(c->icon().isNull());
        EXPECT_EQ(c->icon(), c->highlightedIcon());
        EXPECT_NE(c->icon(), LKCase::applicationImageNamed(QStringLiteral("SLSmartCase.png")));
        EXPECT_EQ(c->refreshTriggeringNotifications(),
                  i == 3 ? QStringList{QStringLiteral("LKDueNotesDidUpdateNotification")} : QStringList());
    }

    // The next load finds them again, titles and all, and makes none.
    cases[0]->setTitle(QStringLiteral("Everything"));
    const QList<LKSmartCase *> again =
        LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    EXPECT_EQ(again, cases);
    EXPECT_EQ(again[0]->title(), QStringLiteral("Everything"));
    // Nothing has been saved, so the first nine still count as inserted; a second set would make
    // this 18.
    EXPECT_EQ(context->insertedObjects().size(), 9);
    EXPECT_EQ(LKSmartCase::dueForStudyCaseInManagedObjectContext(context.get()), cases[3]);
    EXPECT_EQ(LKSmartCase::flaggedCaseInManagedObjectContext(context.get()), cases[8]);
    EXPECT_EQ(LKSmartCase::allNotesCaseInManagedObjectContext(nullptr), nullptr);
}

TEST_F(LKSmartCaseStandardCasesTest, AnUnknownIdIsAProgrammingError)
{
    auto *c = dynamic_cast<LKSmartCase *>(context->insertNewObject(LKSmartCase::EntityName));
    c->setUniqueId(QStringLiteral("LKSomethingElseSmartCase"));
    const LKCaseClass *cls = LKCase::caseClass(LKSmartCase::EntityName, context.get());
    ASSERT_NE(cls, nullptr);
    // Caught by hand rather than with EXPECT_THROW because the reason text, which must name the
    // offending id, is checked as well.
    try {
        cls->configureStandardCase(c);
        FAIL() << "no exception";
    } catch (const LKException &e) {
        EXPECT_EQ(e.reason(),
                  QStringLiteral("Unknown case id LKSomethingElseSmartCase in configureStandardCase"));
    }
    EXPECT_THROW(cls->standardCaseWithUniqueId(QStringLiteral("nope"), QString(), context.get()),
                 LKException);
}

TEST_F(LKSmartCaseStandardCasesTest, StandardCasesGetNoTrashTermButUserCasesDo)
{
    const QList<LKSmartCase *> standard =
        LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    LKSmartCase *trash = LKSmartCase::trashedNotesCaseInManagedObjectContext(context.get());
    LKSmartCase *allNotes = LKSmartCase::allNotesCaseInManagedObjectContext(context.get());
    // Neither note is saved, so the lists and counts below have to take in pending inserts too.
    LKNote *kept = note(now().addSecs(-60));
    LKNote *trashed = note(now().addSecs(-30), true);

    EXPECT_EQ(*trash->fetchPredicate(), *Predicate::withFormat(QStringLiteral("isTrash = YES")));
    EXPECT_EQ(trash->orderedNotes(), QList<LKNote *>{trashed});
    EXPECT_EQ(allNotes->orderedNotes(), QList<LKNote *>{kept});

    // The same query as the user's own case never shows the trash.
    LKSmartCase *mine = userCase(QStringLiteral("isTrash = YES"));
    // A user's case gets the term isTrash = NO added to its fetch. Here that contradicts the query
    // itself, so the case finds 0 notes while the trash case finds 1 in the same context.
    EXPECT_EQ(*mine->fetchPredicate(),
              *Predicate::withFormat(QStringLiteral("isTrash = YES AND isTrash = NO")));
    EXPECT_TRUE(mine->orderedNotes().isEmpty());
    EXPECT_EQ(mine->countOfNotes(), 0u);
    EXPECT_EQ(trash->countOfNotes(), 1u);
}

TEST_F(LKSmartCaseStandardCasesTest, DueForStudyRefreshesOnTheDueNotificationFromAnySender)
{
    LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    LKSmartCase *due = LKSmartCase::dueForStudyCaseInManagedObjectContext(context.get());
    LKSmartCase *flagged = LKSmartCase::flaggedCaseInManagedObjectContext(context.get());
    // Asking for the counts caches them. A refresh is announced only where a count was cached, so
    // without these lines the post below would leave the refreshed list empty.
    EXPECT_EQ(due->countOfNotes(), 0u);
    EXPECT_EQ(flagged->countOfNotes(), 0u);
    refreshed.clear();

    int sender = 0;
    environment->notificationCenter().post(LKSmartCase::DueNotesDidUpdateNotification, &sender);
    EXPECT_EQ(refreshed, QList<const void *>{due});
    EXPECT_FALSE(due->cachedNoteCount().has_value());
    EXPECT_TRUE(flagged->cachedNoteCount().has_value());

    // Another list of names replaces the old one.
    due->setRefreshTriggeringNotifications({QStringLiteral("Other")});
    // The first refresh dropped the count, so it is cached again; otherwise the silence after the
    // old name would prove nothing.
    due->countOfNotes();
    refreshed.clear();
    environment->notificationCenter().post(LKSmartCase::DueNotesDidUpdateNotification);
    EXPECT_TRUE(refreshed.isEmpty());
    environment->notificationCenter().post(QStringLiteral("Other"));
    EXPECT_EQ(refreshed, QList<const void *>{due});
}
