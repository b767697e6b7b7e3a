/*
 * Checks tags on both kinds of store: how a label finds, relabels or creates a tag, how labels and
 * unused tags are listed, and how duplicates are merged. A look-up prefers the tag with the
 * identical label, then takes one that differs only in case and gives it the typed spelling, and
 * otherwise inserts a new tag. The merge after a synchronisation is stricter and joins only
 * identical labels. Because a look-up can change a label, tests that need near-duplicates insert
 * tags directly.
 */
#include "LibraryModelFixture.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"

#include "foundation/Paths.h"
#include "foundation/VirtualClock.h"

#include <QDir>

namespace lk::modeltest {
namespace {

// Tags on an SQLite store as well as in memory: look-ups of saved tags may
// be answered by the store's own predicate translation.
class TagTest : public LibraryModelFixture, public ::testing::WithParamInterface<bool>
{
protected:
    OpenOptions options() const override
    {
        // The test parameter picks the store: true gives SQLite, false the one in memory.
        return {.stores = GetParam() ? Stores::Sqlite : Stores::InMemory};
    }
    LKTag *tag(const QString &label) { return LKTag::tagWithLabel(label, context.get()); }
    QStringList labels() { return LKTag::allTagLabelsInManagedObjectContext(context.get()); }
    // A note that saves: it has a facet with its text.
    LKManagedObject *note()
    {
        LKManagedObject *n = insert(LKNote::EntityName);
        LKManagedObject *facet = insert(LKNoteFacet::EntityName);
        facet->setToOne(LKNoteFacet::NoteKey, n);
        facet->setToOne(LKNoteFacet::ScalableTextKey, insert(LKScalableText::EntityName));
        return n;
    }
    void postMerge() { cls(LKTag::EntityName).performPostMergeUpdateInManagedObjectContext(context.get()); }
};

TEST_P(TagTest, ALabelDifferingOnlyInCaseFindsTheTagAndRelabelsIt)
{
    LKTag *latin = tag(QStringLiteral("latin"));
    save();
    EXPECT_EQ(tag(QStringLiteral("Latin")), latin);
    // The look-up has a side effect: the tag found takes over the spelling just typed, so "latin"
    // is now "Latin".
    EXPECT_EQ(latin->label(), QStringLiteral("Latin"));
    EXPECT_EQ(labels(), QStringList{QStringLiteral("Latin")});
    EXPECT_EQ(tag(QString()), nullptr);
    EXPECT_EQ(LKTag::tagWithLabel(QStringLiteral("x"), nullptr), nullptr);
}

// "*" and "?" typed into a label are characters of the label: as wildcards
// they would find, and relabel, an unrelated tag.
TEST_P(TagTest, WildcardCharactersInALabelAreMatchedLiterally)
{
    // Each label could be hit by a pattern typed below. As wildcards, "a?b" would match "a.b", and
    // in SQL's LIKE "100_" would match "100%" and "x%y" would match "x_y".
    const QStringList existing{QStringLiteral("latin"), QStringLiteral("lat"),  QStringLiteral("c++"),
                               QStringLiteral("a.b"),   QStringLiteral("100%"), QStringLiteral("x_y")};
    for (const QString &label : existing)
        tag(label);
    // Once saved, these tags no longer count as inserted, which is how the loop tells a tag it
    // found from one it has just made.
    save();
    const struct
    {
        const char *typed;
        const char *expectLabelOf; // an existing tag it must find, or null for a new tag
    } cases[] = {
        {"lat*", nullptr},  {"l?tin", nullptr}, {"*", nullptr},    {"?", nullptr},
        {"la\\*", nullptr}, {"a?b", nullptr},   {"100_", nullptr}, {"x%y", nullptr},
        {"C++", "c++"},     {"A.B", "a.b"},     {"LAT", "lat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        // Has to be picked out before the look-up, which relabels the tag it finds: after typing
        // "C++" no tag is labelled "c++" any more.
        LKTag *expected = nullptr;
        for (ManagedObject *o : all(LKTag::EntityName)) {
            if (c.expectLabelOf &&
                o->valueForKey(LKTag::LabelKey).toString() == QString::fromUtf8(c.expectLabelOf))
                expected = dynamic_cast<LKTag *>(o);
        }
        LKTag *found = tag(typed);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->label(), typed);
        if (c.expectLabelOf) {
            EXPECT_EQ(found, expected);
        }
        EXPECT_EQ(found->isInserted(), c.expectLabelOf == nullptr);
        // Found again, literally, once it exists.
        EXPECT_EQ(tag(typed), found);
        // Puts this case's tag into the store too, so later cases run against a growing set of
        // saved labels, such as "lat*" when "*" is typed.
        save();
    }
    // No existing tag lost its label to a pattern.
    for (const QString &label : {QStringLiteral("latin"), QStringLiteral("x_y"), QStringLiteral("100%")})
        EXPECT_TRUE(labels().contains(label)) << label.toStdString();
}

TEST_P(TagTest, TheTagWithTheVerySameLabelIsPreferred)
{
    // Synchronisation can bring in tags that differ only in case; they stay apart.
    LKTag *upper = tag(QStringLiteral("Greek"));
    // Inserted directly, because tag("greek") would find "Greek" and relabel it instead of making
    // a second tag.
    LKTag *lower = dynamic_cast<LKTag *>(insert(LKTag::EntityName));
    lower->setLabel(QStringLiteral("greek"));
    save();
    EXPECT_EQ(tag(QStringLiteral("greek")), lower);
    EXPECT_EQ(tag(QStringLiteral("Greek")), upper);
    // Asking for "greek" must not have touched this tag, although it matches when case is ignored.
    EXPECT_EQ(upper->label(), QStringLiteral("Greek"));
}

TEST_P(TagTest, LabelsAreSortedAndUnusedTagsAreThoseWithoutNotes)
{
    LKTag *b = tag(QStringLiteral("b"));
    // Made after "b", so the sorted list cannot come out right merely by following the order of
    // creation.
    LKTag *a = tag(QStringLiteral("a"));
    LKManagedObject *carrier = note();
    carrier->addToMany(LKNote::TagsKey, b);
    save();
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(LKTag::unusedTagsInManagedObjectContext(context.get()), QList<LKTag *>{a});
}

TEST_P(TagTest, PostMergeMergesOnlyIdenticalLabelsIntoTheOlderTag)
{
    auto rawTag = [this](const QString &label) {
        // Goes around the look-up, which would return the first "latin" for the second one and
        // relabel it for "Latin". Each tag gets a note of its own, so the merge has something to
        // carry over.
        auto *t = dynamic_cast<LKTag *>(insert(LKTag::EntityName));
        t->setLabel(label);
        LKManagedObject *carrier = note();
        carrier->addToMany(LKNote::TagsKey, t);
        return std::make_pair(t, carrier);
    };
    auto [older, olderNote] = rawTag(QStringLiteral("latin"));
    // Makes the first tag 30 seconds older than the other two, so it is the one to survive.
    environment->virtualClock()->advance(30);
    auto [newer, newerNote] = rawTag(QStringLiteral("latin"));
    auto [otherCase, otherCaseNote] = rawTag(QStringLiteral("Latin"));
    save();

    postMerge();
    EXPECT_FALSE(older->isDeleted());
    EXPECT_TRUE(newer->isDeleted());
    EXPECT_FALSE(otherCase->isDeleted());
    QSet<ManagedObject *> olderNotes = older->toMany(LKTag::NotesKey);
    // The surviving tag holds the notes of both, so no note loses its tag when the duplicate is
    // deleted.
    EXPECT_EQ(olderNotes, (QSet<ManagedObject *>{olderNote, newerNote}));
    EXPECT_EQ(otherCase->toMany(LKTag::NotesKey), QSet<ManagedObject *>{otherCaseNote});
    save();
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Latin"), QStringLiteral("latin")}));
}

TEST_P(TagTest, CreationDateIsSetAtInsertion)
{
    EXPECT_EQ(tag(QStringLiteral("dated"))->creationDate(), environment->clock().now());
}

// Runs each test of the suite once per store. The function turns the parameter into a readable
// suffix for the test name, in which GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, TagTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Sqlite") : std::string("InMemory");
                         });

} // namespace
} // namespace lk::modeltest
