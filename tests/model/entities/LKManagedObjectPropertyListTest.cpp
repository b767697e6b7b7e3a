/*
 * Covers turning a managed object and what hangs from it into a nested variant map, and turning
 * such a map back into objects or applying it to existing ones. Most tests build a note with
 * facets, write or hand-craft its list, then read it into the same or another context. Objects
 * such as facet roles are matched by a unique attribute instead of being copied, through a cache
 * kept per context, so several tests check both the object count and pointer identity.
 */
#include "LibraryModelFixture.h"

#include "model/transformers/LKColorRGBA.h"

namespace lk::modeltest {
namespace {

using PropertyListTest = LibraryModelFixture;

// A note with one tag, a flag, and two facets (given out of order) with a
// role, text and an image.
struct NoteGraph
{
    LKManagedObject *note = nullptr;
    // These two go by orderIndex, not by age: first has index 0 and second has index 1, although
    // second is made earlier.
    LKManagedObject *first = nullptr;
    LKManagedObject *second = nullptr;
};

// Supplies a ready graph to the tests that need facets. Those that need none use the plain fixture
// through PropertyListTest.
class NoteGraphTest : public LibraryModelFixture
{
protected:
    // Everything is left as unsaved inserts in the fixture's context, so a test that needs stored
    // objects must save afterwards. Both facets share one role object, and only the facet at index
    // 0 has an image.
    NoteGraph makeNote()
    {
        NoteGraph g;
        g.note = insert(QStringLiteral("LKNote"));
        g.note->setValue(true, QStringLiteral("isFlagged"));
        LKManagedObject *tag = insert(QStringLiteral("LKTag"));
        tag->setValue(QStringLiteral("Verbs"), QStringLiteral("label"));
        g.note->addToMany(QStringLiteral("tags"), tag);
        LKManagedObject *role = insert(QStringLiteral("LKNoteFacetRole"));
        role->setValue(QStringLiteral("question"), QStringLiteral("lowercaseTitle"));
        // Added in reverse order: the list must follow orderIndex.
        g.second = makeFacet(g.note, 1, QStringLiteral("Serif"), QStringLiteral("back"), role);
        g.first = makeFacet(g.note, 0, QStringLiteral("Sans"), QStringLiteral("front"), role);
        LKManagedObject *image = insert(QStringLiteral("LKMediaFile"));
        image->setValue(QStringLiteral("public.png"), QStringLiteral("type"));
        image->setValue(QByteArray("png"), QStringLiteral("data"));
        g.first->setToOne(QStringLiteral("imageMediaFile"), image);
        return g;
    }
    LKManagedObject *makeFacet(LKManagedObject *note, int index, const QString &font, const QString &text,
                               LKManagedObject *role)
    {
        LKManagedObject *facet = insert(QStringLiteral("LKNoteFacet"));
        facet->setValue(index, QStringLiteral("orderIndex"));
        // The colour is a custom type, so it has to be wrapped with fromValue to travel in a
        // QVariant.
        facet->setValue(QVariant::fromValue(LKColorRGBA{1.0, 0.5, 0.0, 1.0}),
                        QStringLiteral("backgroundColor"));
        LKManagedObject *scalable = insert(QStringLiteral("LKScalableText"));
        scalable->setValue(font, QStringLiteral("fontFamily"));
        scalable->setValue(text, QStringLiteral("plainString"));
        facet->setToOne(QStringLiteral("scalableText"), scalable);
        facet->setToOne(QStringLiteral("noteFacetRole"), role);
        // Attached from the note's side after the facet is filled. The set itself has no order, so
        // orderIndex alone fixes the facet's place.
        note->addToMany(QStringLiteral("noteFacets"), facet);
        return facet;
    }
};

// Writes the same graph twice and compares which keys are present. Layout such as the font and the
// role appears in both forms, while the flag, tags, plain text and image appear only with content.
TEST_F(NoteGraphTest, TemplateFormLeavesOutExcludedPropertiesAndContentFormKeepsThem)
{
    const NoteGraph g = makeNote();
    struct Case
    {
        bool includeContent;
        // Whether the keys dropped from the template form should be there. It is spelled out apart
        // from includeContent so the checks below read as expectations, though the two agree in
        // both cases.
        bool expectExcluded;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.includeContent ? "with content" : "without content");
        const QVariantMap list = g.note->propertyListIncludeContent(c.includeContent);
        EXPECT_EQ(list.value(QStringLiteral("propertyListVersion")).toInt(), 1);
        // Never marked for copying.
        EXPECT_FALSE(list.contains(QStringLiteral("uniqueId")));
        EXPECT_FALSE(list.contains(QStringLiteral("isTrash")));
        EXPECT_TRUE(list.contains(QStringLiteral("appearsInSlideshows")));
        EXPECT_EQ(list.contains(QStringLiteral("isFlagged")), c.expectExcluded);
        EXPECT_EQ(list.contains(QStringLiteral("tags")), c.expectExcluded);

        const QVariantList facets = list.value(QStringLiteral("noteFacets")).toList();
        // A fatal check, because the at(0) and at(1) calls below need two entries.
        ASSERT_EQ(facets.size(), 2);
        const QVariantMap front = facets.at(0).toMap();
        const QVariantMap text = front.value(QStringLiteral("scalableText")).toMap();
        // Sans was attached last but has orderIndex 0, so it must be entry 0. An export in
        // insertion order would give Serif here.
        EXPECT_EQ(text.value(QStringLiteral("fontFamily")).toString(), QStringLiteral("Sans"));
        EXPECT_EQ(text.contains(QStringLiteral("plainString")), c.expectExcluded);
        EXPECT_EQ(front.contains(QStringLiteral("imageMediaFile")), c.expectExcluded);
        EXPECT_EQ(
            front.value(QStringLiteral("noteFacetRole")).toMap().value(QStringLiteral("lowercaseTitle")),
            QStringLiteral("question"));
        // The copy transformer (colour text), not the stored form (data).
        EXPECT_EQ(front.value(QStringLiteral("backgroundColor")).toString(),
                  QStringLiteral("1.000000 0.500000 0.000000 1.000000"));
        EXPECT_EQ(facets.at(1)
                      .toMap()
                      .value(QStringLiteral("scalableText"))
                      .toMap()
                      .value(QStringLiteral("fontFamily")),
                  QStringLiteral("Serif"));
        // Without content the tags key is absent and toList() would give an empty list, so the
        // size check makes sense only in the second case.
        if (c.expectExcluded) {
            const QVariantList tags = list.value(QStringLiteral("tags")).toList();
            ASSERT_EQ(tags.size(), 1);
            EXPECT_EQ(tags.at(0).toMap().value(QStringLiteral("label")), QStringLiteral("Verbs"));
        }
    }
}

// Tells two kinds of emptiness apart: a to-many relationship without members still writes its key,
// while an unset to-one or attribute writes none.
TEST_F(PropertyListTest, EmptyToManyIsAnEmptyArrayAndNilValuesLeaveTheirKeysOut)
{
    LKManagedObject *note = insert(QStringLiteral("LKNote"));
    LKManagedObject *facet = insert(QStringLiteral("LKNoteFacet"));
    const QVariantMap noteList = note->propertyListIncludeContent(true);
    ASSERT_TRUE(noteList.contains(QStringLiteral("noteFacets")));
    // The type is checked as well as the emptiness, since toList() also returns an empty list for
    // a variant that holds something else.
    EXPECT_EQ(noteList.value(QStringLiteral("noteFacets")).typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(noteList.value(QStringLiteral("noteFacets")).toList().isEmpty());
    EXPECT_TRUE(noteList.contains(QStringLiteral("tags")));

    facet->setValue(QVariant(), QStringLiteral("backgroundColor")); // white at insertion
    const QVariantMap facetList = facet->propertyListIncludeContent(true);
    EXPECT_FALSE(facetList.contains(QStringLiteral("scalableText")));    // empty to-one
    EXPECT_FALSE(facetList.contains(QStringLiteral("backgroundColor"))); // nil attribute
    EXPECT_TRUE(facetList.contains(QStringLiteral("orderIndex")));
}

// A round trip: the full list of one note is read into a second context, which starts without the
// role, and the copy is compared value by value with what makeNote set.
TEST_F(NoteGraphTest, ReadingBackInAnotherContextRebuildsTheGraphAndIgnoresUnknownKeys)
{
    const NoteGraph g = makeNote();
    QVariantMap list = g.note->propertyListIncludeContent(true);
    // The export wrote 1. With 7 in its place the read must still succeed, so the version number
    // does not gate it.
    list.insert(QStringLiteral("propertyListVersion"), 7);
    list.insert(QStringLiteral("noSuchProperty"), QStringLiteral("ignored"));

    const std::unique_ptr<test::DatedContext> other = newContext();
    LKManagedObject *copy = cls(QStringLiteral("LKNote")).managedObjectFromPropertyList(list, other.get());
    ASSERT_NE(copy, nullptr);
    // The list carries no uniqueId, so the copy must get one of its own at insertion instead of
    // sharing the original's.
    EXPECT_NE(copy->uniqueId(), g.note->uniqueId());
    EXPECT_FALSE(copy->uniqueId().isEmpty());
    EXPECT_FALSE(copy->qsxSyncID().isEmpty());
    EXPECT_TRUE(copy->valueForKey(QStringLiteral("isFlagged")).toBool());

    const QList<ManagedObject *> facets =
        copy->orderedMembers(copy->entity()->relationshipNamed(QStringLiteral("noteFacets")));
    ASSERT_EQ(facets.size(), 2);
    EXPECT_EQ(facets.at(0)->toOne(QStringLiteral("scalableText"))->valueForKey(QStringLiteral("plainString")),
              QStringLiteral("front"));
    // The colour crossed over as text with six decimals. These components are exact in that form,
    // so plain equality holds after the round trip.
    EXPECT_EQ(facets.at(0)->valueForKey(QStringLiteral("backgroundColor")).value<LKColorRGBA>(),
              (LKColorRGBA{1.0, 0.5, 0.0, 1.0}));
    // Both facets named one role that the other context did not have: the
    // first read inserts it, the second finds it among the unsaved inserts.
    EXPECT_EQ(all(QStringLiteral("LKNoteFacetRole"), other.get()).size(), 1);
    EXPECT_EQ(facets.at(0)->toOne(QStringLiteral("noteFacetRole")),
              facets.at(1)->toOne(QStringLiteral("noteFacetRole")));
    EXPECT_EQ(copy->toMany(QStringLiteral("tags")).size(), 1);
}

// Reads a list whose role already exists in the context, then changes that role to show when the
// answer comes from the cache and when from a new search.
TEST_F(PropertyListTest, SharedRoleIsReusedThroughItsUniqueAttribute)
{
    LKManagedObject *role = insert(QStringLiteral("LKNoteFacetRole"));
    role->setValue(QStringLiteral("question"), QStringLiteral("lowercaseTitle"));
    // The list below says true for this key, so an overwrite of the existing role would show.
    role->setValue(false, QStringLiteral("userCreated"));
    save();

    const QVariantMap roleList{{QStringLiteral("lowercaseTitle"), QStringLiteral("question")},
                               {QStringLiteral("userCreated"), true}};
    const QVariantMap facetList{{QStringLiteral("noteFacetRole"), roleList}};
    // The same facet map is given twice on purpose: it must yield two separate facets, yet both
    // must point at the one saved role.
    const QVariantMap noteList{{QStringLiteral("noteFacets"), QVariantList{facetList, facetList}}};
    LKManagedObject *note =
        cls(QStringLiteral("LKNote")).managedObjectFromPropertyList(noteList, context.get());
    ASSERT_NE(note, nullptr);
    const QSet<ManagedObject *> facets = note->toMany(QStringLiteral("noteFacets"));
    ASSERT_EQ(facets.size(), 2);
    for (ManagedObject *facet : facets)
        EXPECT_EQ(facet->toOne(QStringLiteral("noteFacetRole")), role);
    // The existing role is used as it is, not overwritten by the list.
    EXPECT_FALSE(role->valueForKey(QStringLiteral("userCreated")).toBool());
    EXPECT_EQ(all(QStringLiteral("LKNoteFacetRole")).size(), 1);

    // Found once, then answered from the cache even after its title changes.
    const LKManagedObjectClass &roles = cls(QStringLiteral("LKNoteFacetRole"));
    // From here no object in the context is titled "question", while roleList still asks for it.
    // Only the cache entry made by the earlier read can lead back to role.
    role->setValue(QStringLiteral("renamed"), QStringLiteral("lowercaseTitle"));
    EXPECT_EQ(roles.managedObjectFromPropertyList(roleList, QStringLiteral("lowercaseTitle"), context.get()),
              role);
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(context.get());
    // With the cache cleared, the search must heed the unsaved rename. The saved title was
    // "question", so trusting the store alone would bring back role instead of inserting a new
    // object.
    LKManagedObject *fresh =
        roles.managedObjectFromPropertyList(roleList, QStringLiteral("lowercaseTitle"), context.get());
    EXPECT_NE(fresh, role);
    EXPECT_EQ(fresh->valueForKey(QStringLiteral("lowercaseTitle")), QStringLiteral("question"));
}

// The cache is static and outlives a context, so its entries must go when their objects do.
// Otherwise a lookup could hand out a pointer to a destroyed role.
TEST_F(PropertyListTest, CacheForgetsObjectsThatLeaveMemory)
{
    LKManagedObject *role = insert(QStringLiteral("LKNoteFacetRole"));
    // The role is never saved, so the new context cannot find it in the store. A non-null answer
    // at the end could come only from a stale entry.
    role->setValue(QStringLiteral("question"), QStringLiteral("lowercaseTitle"));
    const LKManagedObjectClass &roles = cls(QStringLiteral("LKNoteFacetRole"));
    // Puts the entry in by hand, so the lookup that follows tests the cache without depending on a
    // read to fill it.
    roles.setExistingObject(role, QStringLiteral("lowercaseTitle"));
    ASSERT_EQ(roles.existingObjectForUniqueAttribute(QStringLiteral("lowercaseTitle"),
                                                     QStringLiteral("question"), context.get()),
              role);
    // A new context at the freed one's address must not see the old entry.
    context.reset();
    // The role pointer must not be used from here on, as its context is gone. Only the class
    // object is still valid to call.
    context = newContext();
    EXPECT_EQ(roles.existingObjectForUniqueAttribute(QStringLiteral("lowercaseTitle"),
                                                     QStringLiteral("question"), context.get()),
              nullptr);
}

// Applies a list to an existing note instead of making a new one. Entries pair with facets by
// position, and a surplus entry is dropped without adding a facet.
TEST_F(NoteGraphTest, ApplyingThreeFacetEntriesOntoTwoFacetsSetsTheFirstTwo)
{
    const NoteGraph g = makeNote();
    save();
    // Left unsaved while the rest of the graph is saved, so matching the entries' role title has
    // to look among pending inserts too.
    LKManagedObject *answer = insert(QStringLiteral("LKNoteFacetRole"));
    answer->setValue(QStringLiteral("answer"), QStringLiteral("lowercaseTitle"));

    // Each entry names only a font and a role title, so the checks below can tell what was set
    // from what was left alone.
    auto entry = [](const QString &font) {
        return QVariantMap{
            {QStringLiteral("scalableText"), QVariantMap{{QStringLiteral("fontFamily"), font}}},
            {QStringLiteral("noteFacetRole"),
             QVariantMap{{QStringLiteral("lowercaseTitle"), QStringLiteral("answer")}}}};
    };
    const QVariantMap list{
        {QStringLiteral("propertyListVersion"), 1},
        {QStringLiteral("studyResponseFacetsSeparately"), true},
        {QStringLiteral("noteFacets"),
         QVariantList{entry(QStringLiteral("A")), entry(QStringLiteral("B")), entry(QStringLiteral("C"))}}};
    // Entry A goes to the facet at orderIndex 0 and B to the one at 1, though the facet at 1 was
    // made first. C has no partner.
    g.note->recursivelySetAttributesWithPropertyList(list);

    EXPECT_TRUE(g.note->valueForKey(QStringLiteral("studyResponseFacetsSeparately")).toBool());
    EXPECT_EQ(g.note->toMany(QStringLiteral("noteFacets")).size(), 2);
    EXPECT_EQ(g.first->toOne(QStringLiteral("scalableText"))->valueForKey(QStringLiteral("fontFamily")),
              QStringLiteral("A"));
    EXPECT_EQ(g.second->toOne(QStringLiteral("scalableText"))->valueForKey(QStringLiteral("fontFamily")),
              QStringLiteral("B"));
    // Text the entries do not name stays; the role is looked up, not edited.
    EXPECT_EQ(g.first->toOne(QStringLiteral("scalableText"))->valueForKey(QStringLiteral("plainString")),
              QStringLiteral("front"));
    // The relationship now points at the other role. Had the old role been edited in place, its
    // title would be "answer" but this pointer check would fail.
    EXPECT_EQ(g.first->toOne(QStringLiteral("noteFacetRole")), answer);
    EXPECT_EQ(all(QStringLiteral("LKNoteFacet")).size(), 2);
    EXPECT_EQ(all(QStringLiteral("LKScalableText")).size(), 2);
    // Question and answer, nothing more: the entries name the same title three times and must not
    // insert a role for any of them.
    EXPECT_EQ(all(QStringLiteral("LKNoteFacetRole")).size(), 2);
}

// A malformed entry costs only itself: the note is still made, and the one well-formed value is
// expected to be in place.
TEST_F(PropertyListTest, WrongValueTypesAndShapesAreSkipped)
{
    // A string where a boolean belongs. Qt converts "YES" to true, so a reader that converted or
    // stored it as it is would make the isFlagged check below fail.
    const QVariantMap list{{QStringLiteral("isFlagged"), QStringLiteral("YES")},
                           {QStringLiteral("noteFacets"), QStringLiteral("not a list")},
                           {QStringLiteral("tags"), QVariantList{QStringLiteral("not a map")}},
                           {QStringLiteral("appearsInSlideshows"), false}};
    LKManagedObject *note = cls(QStringLiteral("LKNote")).managedObjectFromPropertyList(list, context.get());
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->valueForKey(QStringLiteral("appearsInSlideshows")).toBool());
    EXPECT_FALSE(note->valueForKey(QStringLiteral("isFlagged")).toBool());
    EXPECT_TRUE(note->toMany(QStringLiteral("noteFacets")).isEmpty());
    EXPECT_TRUE(note->toMany(QStringLiteral("tags")).isEmpty());
}

} // namespace
} // namespace lk::modeltest
