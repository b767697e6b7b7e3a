/*
 * Builds object models from JSON and checks what they answer: inheritance, slots, inverses,
 * version order, the reasons given for refusing bad input, and property lookup across several
 * models. No store or context is opened here, so the tests are plain ones and not built on the
 * store fixture. Descriptions are compared by address, because an inherited or inverse property is
 * expected to be the very same description object and not an equal copy. The entity pointers are
 * raw, so the model they came from has to outlive their use.
 */
#include "ObjectStoreFixture.h"

#include "objectstore/PropertyLookup.h"

using namespace lk;

TEST(ManagedObjectModel, ReadsEntitiesAttributesRelationshipsAndInheritance)
{
    auto model = test::testModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name(), QStringLiteral("TestModel"));
    EXPECT_EQ(model->versionIdentifier(), QStringLiteral("7"));

    const EntityDescription *item = model->entityNamed(QStringLiteral("Item"));
    const EntityDescription *smart = model->entityNamed(QStringLiteral("SmartItem"));
    // Fatal on purpose: both pointers are dereferenced from here on.
    ASSERT_TRUE(item && smart);
    EXPECT_TRUE(item->isAbstract());
    EXPECT_EQ(smart->superentity(), item);
    EXPECT_EQ(smart->rootEntity(), item);
    EXPECT_TRUE(smart->isKindOfEntity(item));
    EXPECT_FALSE(item->isKindOfEntity(smart));
    // The entity counts itself: Item, SmartItem and ManualItem make three.
    EXPECT_EQ(item->selfAndDescendants().size(), 3);
    // The abstract Base only lends attributes: each hierarchy below it has
    // its own table and key space.
    const EntityDescription *base = model->entityNamed(QStringLiteral("Base"));
    EXPECT_TRUE(base->isSharedBase());
    EXPECT_FALSE(item->isSharedBase());
    EXPECT_EQ(item->rootEntity(), item);
    EXPECT_EQ(model->entityNamed(QStringLiteral("Note"))->rootEntity(), model->entityNamed(QStringLiteral("Note")));
    EXPECT_TRUE(model->entityNamed(QStringLiteral("Note"))->isKindOfEntity(base));
    // Inherited properties come first and keep their slot.
    ASSERT_TRUE(smart->attributeNamed(QStringLiteral("name")));
    EXPECT_EQ(smart->attributeNamed(QStringLiteral("name")), item->attributeNamed(QStringLiteral("name")));
    EXPECT_EQ(smart->attributeNamed(QStringLiteral("name"))->slot(), 1); // after Base.uid
    // Slots run on down the hierarchy: Base.uid has 0, Item.name 1, so SmartItem's first own
    // attribute gets 2. Item's relationship "icon" takes no number in between.
    EXPECT_EQ(smart->attributeNamed(QStringLiteral("query"))->slot(), 2);

    const EntityDescription *note = model->entityNamed(QStringLiteral("Note"));
    const AttributeDescription *medium = note->attributeNamed(QStringLiteral("medium"));
    EXPECT_EQ(medium->type(), AttributeType::Int32);
    EXPECT_EQ(medium->defaultValue(), QVariant(5));
    EXPECT_TRUE(note->attributeNamed(QStringLiteral("scratch"))->isTransient());
    EXPECT_TRUE(note->attributeNamed(QStringLiteral("picture"))->allowsExternalBinaryDataStorage());
    const RelationshipDescription *facets = note->relationshipNamed(QStringLiteral("facets"));
    ASSERT_TRUE(facets);
    EXPECT_TRUE(facets->isToMany());
    EXPECT_EQ(facets->deleteRule(), DeleteRule::Cascade);
    EXPECT_EQ(facets->inverseRelationship()->name(), QStringLiteral("note"));
    // Following the inverse twice must lead back to the same description, so both ends are linked
    // to each other and not to copies.
    EXPECT_EQ(facets->inverseRelationship()->inverseRelationship(), facets);
    // Facet does have a relationship back to Note, but "pinned" names no inverse in the JSON, and
    // none is inferred for it.
    EXPECT_EQ(note->relationshipNamed(QStringLiteral("pinned"))->inverseRelationship(), nullptr);
}

TEST(ManagedObjectModel, LoadsTheProgramsModelFiles)
{
    for (const char *name : {"LarkspanDataModelv3", "QSXSyncChange", "QSXSyncChangeSet"}) {
        Error error;
        // The ":/" prefix reads from Qt's resource system, so these files have to be built into
        // the test program.
        auto model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/%1.json").arg(QLatin1String(name)), &error);
        // A failure here ends the whole test, so names later in the list are then not tried.
        ASSERT_TRUE(model) << name << ": " << error.toString().toStdString();
        EXPECT_FALSE(model->entities().empty());
        EXPECT_FALSE(model->versionIdentifier().isEmpty());
    }
}

// Stores compare versions by this order, so that a store is never taken
// backwards to an older version.
TEST(ManagedObjectModel, VersionOrderIsDeclaredOrTakenFromAWholeNumberIdentifier)
{
    struct Case
    {
        const char *header;
        qint64 order;
    };
    // A declared versionOrder wins over the identifier: "3" with order 12 gives 12. Without one,
    // "14" reads as 14, while "2.1" and "merged" are not whole numbers and give 0. Such a model
    // still loads.
    const Case cases[] = {
        {R"("versionIdentifier": "3", "versionOrder": 12)", 12},
        {R"("versionIdentifier": "14")", 14},
        {R"("versionIdentifier": "2.1")", 0},
        {R"("versionIdentifier": "merged")", 0},
        {R"("versionIdentifier": "beta", "versionOrder": 5)", 5},
    };
    for (const Case &c : cases) {
        // The header is spliced in as raw JSON members, so it must carry no trailing comma. The
        // second case becomes {"versionIdentifier": "14", "entities": [{"name": "A"}]}.
        const QByteArray json = QByteArray("{") + c.header + R"(, "entities": [{"name": "A"}]})";
        Error error;
        auto model = ManagedObjectModel::fromJson(json, &error);
        ASSERT_TRUE(model) << c.header << error.toString().toStdString();
        EXPECT_EQ(model->versionOrder(), c.order) << c.header;
    }
    for (const char *name : {"LarkspanDataModelv3", "QSXSyncChange", "QSXSyncChangeSet"}) {
        auto model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/%1.json").arg(QLatin1String(name)));
        ASSERT_TRUE(model);
        // Zero is what a model without a usable order gets, so a program model must declare an
        // order or keep a whole number above zero as its identifier.
        EXPECT_GT(model->versionOrder(), 0) << name;
    }
}

TEST(ManagedObjectModel, RejectsMalformedModelsWithAReason)
{
    struct Case
    {
        const char *json;
        const char *reason;
    };
    // Each entry breaks one rule and names a fragment of the message expected for it, so the
    // wording around the fragment may change freely. The last three show that a declared
    // versionOrder must be a JSON number, not negative and without a fraction; a bad one is
    // refused, not read as 0.
    const Case cases[] = {
        {"[1]", "JSON object"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "decimal"}]}]})", "unknown type"},
        {R"({"entities": [{"name": "A", "parent": "Nope"}]})", "unknown parent"},
        {R"({"entities": [{"name": "A", "parent": "B"}, {"name": "B", "parent": "A"}]})", "own ancestor"},
        {R"({"entities": [{"name": "A"}, {"name": "A"}]})", "repeated"},
        {R"({"entities": [{"name": "A", "relationships": [{"name": "b", "destination": "B"}]}]})", "unknown destination"},
        {R"({"entities": [{"name": "A", "relationships": [{"name": "b", "destination": "A", "inverse": "c"}]}]})",
         "no matching inverse"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "int16", "default": "no"}]}]})",
         "default"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "string"}, {"name": "x", "type": "bool"}]}]})",
         "twice"},
        {R"({"versionOrder": "3", "entities": [{"name": "A"}]})", "versionOrder"},
        {R"({"versionOrder": -1, "entities": [{"name": "A"}]})", "versionOrder"},
        {R"({"versionOrder": 2.5, "entities": [{"name": "A"}]})", "versionOrder"},
    };
    for (const Case &c : cases) {
        Error error;
        EXPECT_FALSE(ManagedObjectModel::fromJson(c.json, &error)) << c.json;
        // Checked even if the model was wrongly accepted: the error is then empty and this fails
        // as well, printing the JSON concerned.
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.reason)))
            << c.json << " -> " << error.localizedDescription().toStdString();
    }
}

TEST(ManagedObjectModel, PropertyLookupFollowsTheModelItIsAskedAbout)
{
    // The same entity name with "title" in another slot in each model: an
    // accessor's lookup must answer from the model of the object at hand,
    // also when a new model takes a freed one's place.
    const auto load = [](const char *attributes) {
        // The argument becomes the whole attribute list of Card. BigCard declares nothing itself,
        // so whatever it answers is inherited.
        return ManagedObjectModel::fromJson(
            QByteArray(R"({"entities": [{"name": "Card", "attributes": [)") + attributes +
            R"(]}, {"name": "BigCard", "parent": "Card"}]})");
    };
    auto first = load(R"({"name": "title", "type": "string"})");
    auto second = load(R"({"name": "rank", "type": "int32"}, {"name": "title", "type": "string"})");
    ASSERT_TRUE(first && second);
    // Serials must differ because an address cannot tell two models apart once one is freed and
    // its memory is used again.
    EXPECT_NE(first->serial(), second->serial());
    const QString title = QStringLiteral("title");
    const EntityDescription *card1 = first->entityNamed(QStringLiteral("Card"));
    const EntityDescription *card2 = second->entityNamed(QStringLiteral("Card"));

    // One lookup is asked about both models in turn, so an answer remembered for the first (slot
    // 0) would show up as wrong for the second (slot 1).
    PropertyLookup lookup;
    EXPECT_EQ(lookup.attribute(card1, title)->slot(), 0);
    EXPECT_EQ(lookup.attribute(card2, title)->slot(), 1);
    // A sub-entity shares its parent's description of an inherited property.
    EXPECT_EQ(lookup.attribute(second->entityNamed(QStringLiteral("BigCard")), title), card2->attributeNamed(title));
    EXPECT_EQ(lookup.attribute(card1, title), card1->attributeNamed(title));
    // The attribute "title" has just been found under this name, yet the relationship lookup must
    // not hand it out.
    EXPECT_EQ(lookup.relationship(card1, title), nullptr);

    // A model without the property answers null, and that is not kept.
    auto bare = load(R"({"name": "rank", "type": "int32"})");
    PropertyLookup fresh;
    EXPECT_EQ(fresh.attribute(bare->entityNamed(QStringLiteral("Card")), title), nullptr);
    EXPECT_EQ(fresh.attribute(card1, title), card1->attributeNamed(title));

    // Gives up the first model; card1 dangles from here on and must not be used. The third model
    // may land at the same address, where an answer kept by address would give slot 0 instead of
    // 2.
    first.reset();
    auto third = load(R"({"name": "a", "type": "bool"}, {"name": "b", "type": "bool"}, {"name": "title", "type": "string"})");
    EXPECT_EQ(lookup.attribute(third->entityNamed(QStringLiteral("Card")), title)->slot(), 2);
}
