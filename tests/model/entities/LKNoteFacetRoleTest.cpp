/*
 * Checks how note facet roles are created, looked up, renamed, listed and merged, with all work
 * done in the fixture's context. Two kinds are kept apart throughout: default roles, which come
 * from a bundled list and carry an id built from their title, and user roles, marked by
 * userCreated(). Titles are stored in lower case and matched without regard to case, so the tests
 * type them in mixed case. Age decides which of two merged roles survives, so tests advance the
 * virtual clock or set a creation date by hand before merging.
 */
#include "LibraryModelFixture.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKScalableText.h"

#include "foundation/PropertyList.h"
#include "foundation/VirtualClock.h"

namespace lk::modeltest {
namespace {

class NoteFacetRoleTest : public LibraryModelFixture
{
protected:
    // Makes a new role even when one of that title already exists. The merge tests rely on this to
    // get two roles titled "hint"; a find-or-create look-up would hand back the first one.
    LKNoteFacetRole *userRole(const QString &title)
    {
        return LKNoteFacetRole::makeNoteFacetRoleWithTitle(title, context.get());
    }
    QList<LKNoteFacetRole *> roles()
    {
        QList<LKNoteFacetRole *> list;
        for (ManagedObject *o : all(LKNoteFacetRole::EntityName))
            list.append(dynamic_cast<LKNoteFacetRole *>(o));
        return list;
    }
    LKManagedObject *facetWithRole(LKNoteFacetRole *role)
    {
        // The note and the text are there so that the facet can be saved; the tests themselves
        // look only at its role.
        LKManagedObject *facet = insert(LKNoteFacet::EntityName);
        facet->setToOne(LKNoteFacet::NoteKey, insert(LKNote::EntityName));
        facet->setToOne(LKNoteFacet::ScalableTextKey, insert(LKScalableText::EntityName));
        facet->setToOne(LKNoteFacet::NoteFacetRoleKey, role);
        return facet;
    }
    void advanceClock(int seconds) { environment->virtualClock()->advance(seconds); }
    void postMerge()
    {
        // The hook is called directly on the entity's class object, so duplicates can be merged
        // without running a synchronisation.
        cls(LKNoteFacetRole::EntityName).performPostMergeUpdateInManagedObjectContext(context.get());
    }
};

TEST_F(NoteFacetRoleTest, TheBundledListAndStringsTableAgree)
{
    const QStringList titles = LKNoteFacetRole::defaultNoteFacetRoleTitles();
    ASSERT_FALSE(titles.isEmpty());
    const QVariantMap table = PropertyList::fromResource(LKNoteFacetRole::StringsTableResource).toMap();
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        // A default title serves as a key of the strings table and as the tail of the role's
        // unique id, so its spelling has to be fixed: lower case.
        EXPECT_EQ(title, title.toLower());
        // Checked apart from the value because a missing key gives an empty string here, while
        // localizedDefaultTitle() falls back to the title itself. The next comparison alone would
        // fail without showing why.
        EXPECT_TRUE(table.contains(title));
        EXPECT_EQ(LKNoteFacetRole::localizedDefaultTitle(title), table.value(title).toString());
    }
    // A title the table does not know is shown as it is.
    EXPECT_EQ(LKNoteFacetRole::localizedDefaultTitle(QStringLiteral("no such role")),
              QStringLiteral("no such role"));
}

TEST_F(NoteFacetRoleTest, DefaultRolesAreSetUpOnceWithTheirSharedIdentity)
{
    const QStringList titles = LKNoteFacetRole::defaultNoteFacetRoleTitles();
    LKNoteFacetRole::setupDefaultNoteFacetRolesInManagedObjectContext(context.get());
    LKNoteFacetRole::setupDefaultNoteFacetRolesInManagedObjectContext(context.get()); // again: nothing new
    // Both spellings stand for a default role that already exists. With "front" as the first title
    // the list would be "FRONT" and "front", and neither may add a role, so the count below stays
    // at titles.size().
    LKNoteFacetRole::setupDefaultNoteFacetRolesWithTitles({titles.first().toUpper(), titles.first()},
                                                          context.get());
    ASSERT_EQ(roles().size(), titles.size());
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        LKNoteFacetRole *role = LKNoteFacetRole::fetchDefaultNoteFacetRoleWithTitle(title, context.get());
        ASSERT_NE(role, nullptr);
        EXPECT_FALSE(role->userCreated());
        // The id depends on the title alone, so "front" gives "defaultnotefacetrole_front"
        // wherever the role is set up. That lets copies made on different devices be recognised as
        // the same role.
        EXPECT_EQ(role->uniqueId(), QStringLiteral("defaultnotefacetrole_") + title);
        EXPECT_EQ(cls(LKNoteFacetRole::EntityName).objectWithUniqueId(role->uniqueId(), context.get()), role);
    }
    // A user role of the same title is no default role.
    LKNoteFacetRole *user = userRole(QStringLiteral("Mnemonic"));
    EXPECT_TRUE(user->userCreated());
    // The fetch creates nothing and passes over user roles. The check holds only as long as
    // "mnemonic" is not itself in the bundled list, since all of those roles were set up above.
    EXPECT_EQ(LKNoteFacetRole::fetchDefaultNoteFacetRoleWithTitle(QStringLiteral("mnemonic"), context.get()),
              nullptr);
}

TEST_F(NoteFacetRoleTest, LookUpByShownTitleIgnoresCaseAndCreatesUserRolesOnlyWhenNeeded)
{
    // Only one default role is set up, so the final count of 2 is this role plus the single user
    // role made below.
    LKNoteFacetRole::setupDefaultNoteFacetRolesWithTitles({QStringLiteral("front")}, context.get());
    LKNoteFacetRole *front =
        LKNoteFacetRole::fetchDefaultNoteFacetRoleWithTitle(QStringLiteral("front"), context.get());
    EXPECT_EQ(LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(QStringLiteral("FrOnT"), context.get()),
              front);

    // No role has this title yet, so the look-up creates one. The same call in another case must
    // then return that role and not a second one.
    LKNoteFacetRole *made =
        LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(QStringLiteral("Mnemonic Hint"), context.get());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, front);
    EXPECT_EQ(made->lowercaseTitle(), QStringLiteral("mnemonic hint"));
    EXPECT_TRUE(made->userCreated());
    EXPECT_EQ(
        LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(QStringLiteral("MNEMONIC hint"), context.get()),
        made);
    EXPECT_EQ(LKNoteFacetRole::fetchNoteFacetRoleWithTitle(QStringLiteral("Mnemonic HINT"), context.get()),
              made);
    EXPECT_EQ(roles().size(), 2);

    // A null title or a null context is answered with nullptr or an empty list, so callers need no
    // check of their own before asking.
    EXPECT_EQ(LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(QString(), context.get()), nullptr);
    EXPECT_EQ(LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(QStringLiteral("x"), nullptr), nullptr);
    EXPECT_TRUE(LKNoteFacetRole::allTitlesInManagedObjectContext(nullptr).isEmpty());
    EXPECT_TRUE(LKNoteFacetRole::unusedUserNoteFacetRolesInManagedObjectContext(nullptr).isEmpty());
}

// Renaming a role stores the title lowercased; stored as typed, the next
// look-up of the same title would miss it and make a duplicate.
TEST_F(NoteFacetRoleTest, RenamingStoresTheTitleInLowerCase)
{
    LKNoteFacetRole *role = userRole(QStringLiteral("draft"));
    // Compared below with "at least one", because a single rename may notify observers of this key
    // more than once.
    int notified = 0;
    role->addObserver(LKNoteFacetRole::LocalizedLowercaseTitleKey,
                      [&](ManagedObject *, const QString &) { ++notified; });
    role->setLocalizedLowercaseTitle(QStringLiteral("Side Note"));
    EXPECT_EQ(role->lowercaseTitle(), QStringLiteral("side note"));
    EXPECT_EQ(role->localizedLowercaseTitle(), QStringLiteral("side note"));
    EXPECT_GE(notified, 1);
    EXPECT_EQ(LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(QStringLiteral("Side Note"), context.get()),
              role);
    EXPECT_EQ(roles().size(), 1);
}

TEST_F(NoteFacetRoleTest, AllTitlesAreSortedAndCapitalisedWordByWord)
{
    userRole(QStringLiteral("zebra crossing"));
    userRole(QStringLiteral("ALL CAPS word"));
    LKNoteFacetRole::setupDefaultNoteFacetRolesWithTitles({QStringLiteral("front")}, context.get());
    // Inserted directly, so it has no title. It must leave no blank entry in the list: four roles
    // exist, and three titles are expected.
    LKManagedObject *untitled = insert(LKNoteFacetRole::EntityName);
    Q_UNUSED(untitled);
    EXPECT_EQ(LKNoteFacetRole::allTitlesInManagedObjectContext(context.get()),
              (QStringList{QStringLiteral("All Caps Word"), QStringLiteral("Front"),
                           QStringLiteral("Zebra Crossing")}));
    // Only the first letter of each word changes. The tab and the double space come through as
    // they were, so the text is not split and joined again with single spaces.
    EXPECT_EQ(LKNoteFacetRole::capitalizedWords(QStringLiteral("two\twords  here")),
              QStringLiteral("Two\tWords  Here"));
}

TEST_F(NoteFacetRoleTest, UnusedUserRolesAreTheUserRolesWithoutFacets)
{
    LKNoteFacetRole *used = userRole(QStringLiteral("used"));
    facetWithRole(used);
    LKNoteFacetRole *unused = userRole(QStringLiteral("unused"));
    // Has no facet either, but is a default role, so it must not be reported as unused along with
    // the user role.
    LKNoteFacetRole::setupDefaultNoteFacetRolesWithTitles({QStringLiteral("front")}, context.get());
    save();
    EXPECT_EQ(LKNoteFacetRole::unusedUserNoteFacetRolesInManagedObjectContext(context.get()),
              QList<LKNoteFacetRole *>{unused});
}

TEST_F(NoteFacetRoleTest, PostMergeKeepsTheOlderRoleWithTheFacetsOfBoth)
{
    LKNoteFacetRole *older = userRole(QStringLiteral("hint"));
    LKManagedObject *olderFacet = facetWithRole(older);
    // Sets the creation dates 60 seconds apart, so that the merge has a clear older role to keep.
    advanceClock(60);
    LKNoteFacetRole *newer = userRole(QStringLiteral("hint"));
    LKManagedObject *newerFacet = facetWithRole(newer);
    // A default role of the same title is never merged with user roles.
    LKNoteFacetRole *defaultHint =
        LKNoteFacetRole::defaultNoteFacetRoleWithTitle(QStringLiteral("hint"), context.get());
    // Two copies of one default role, made on two devices.
    LKNoteFacetRole *front1 =
        LKNoteFacetRole::defaultNoteFacetRoleWithTitle(QStringLiteral("front"), context.get());
    advanceClock(60);
    LKNoteFacetRole *front2 =
        LKNoteFacetRole::makeNoteFacetRoleWithTitle(QStringLiteral("front"), context.get());
    // Turns the fresh user role into a second copy of the default one: the flag is cleared and the
    // id of front1 taken over. It is 60 seconds younger, so it is the copy that goes.
    front2->setUserCreated(false);
    front2->setUniqueId(front1->uniqueId());
    save();

    postMerge();
    EXPECT_FALSE(older->isDeleted());
    EXPECT_TRUE(newer->isDeleted());
    EXPECT_EQ(olderFacet->toOne(LKNoteFacet::NoteFacetRoleKey), older);
    // The facet of the deleted role has been moved to the surviving one; otherwise the merge would
    // leave it without a role.
    EXPECT_EQ(newerFacet->toOne(LKNoteFacet::NoteFacetRoleKey), older);
    EXPECT_FALSE(defaultHint->isDeleted());
    EXPECT_FALSE(front1->isDeleted());
    EXPECT_TRUE(front2->isDeleted());
    save();
    // Five roles went in and two were merged away, leaving the older "hint", the default "hint"
    // and front1.
    EXPECT_EQ(roles().size(), 3);
}

TEST_F(NoteFacetRoleTest, MergeKeepsWhicheverWasCreatedFirst)
{
    const LKManagedObjectClass &roleClass = cls(LKNoteFacetRole::EntityName);
    // The duplicate met later may be the older one.
    LKNoteFacetRole *keptSoFar = userRole(QStringLiteral("a"));
    LKNoteFacetRole *foundLater = userRole(QStringLiteral("a"));
    // Both roles were made without advancing the clock, so moving this one back by 5 seconds makes
    // it the older. The result must therefore be the second argument, not simply the first.
    foundLater->setCreationDate(keptSoFar->creationDate().addSecs(-5));
    EXPECT_EQ(roleClass.mergeObject(keptSoFar, foundLater), foundLater);
    EXPECT_TRUE(keptSoFar->isDeleted());
    // Equal dates keep the first.
    LKNoteFacetRole *b1 = userRole(QStringLiteral("b"));
    // The clock has not moved since b1 was made, so the dates are equal and the order of the
    // arguments decides.
    LKNoteFacetRole *b2 = userRole(QStringLiteral("b"));
    EXPECT_EQ(roleClass.mergeObject(b1, b2), b1);
    EXPECT_TRUE(b2->isDeleted());
}

TEST_F(NoteFacetRoleTest, CreationDateIsSetAtInsertionAndFilledInWhenMissing)
{
    LKNoteFacetRole *role = userRole(QStringLiteral("dated"));
    EXPECT_EQ(role->creationDate(), environment->clock().now());
    role->setCreationDate(QDateTime());
    save();
    // The clock moves between the save and the reload, so a date filled in on loading differs by
    // 100 seconds from one set at insertion or during the save.
    advanceClock(100);
    // Drops the objects in memory so that the role is read from the store again. The old role
    // pointer must not be used after this.
    context->reset();
    auto *loaded = dynamic_cast<LKNoteFacetRole *>(all(LKNoteFacetRole::EntityName).value(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->creationDate(), environment->clock().now());
}

} // namespace
} // namespace lk::modeltest
