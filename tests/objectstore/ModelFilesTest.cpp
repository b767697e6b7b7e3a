// Referential integrity of the data model files under resources/models.
//
// The object store, the change recorder and every entity class read these
// files by name, so a typo in a key, a dangling destination or a one-sided
// inverse would only show up much later as a wrong graph. These tests read the
// files straight from the resource system, independently of the store's own
// loader, and check what the format promises.

#include "objectstore/ManagedObjectModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Parameters are std::string so that failure messages print them readably.
const std::vector<std::string> kModelNames = {"QSXSyncChange", "QSXSyncChangeSet", "LarkspanDataModelv3"};

// The key sets list what each JSON level may contain, and NamesItselfAndUsesOnlyKnownKeys fails on
// anything else. A new key in the file format therefore has to be added to the matching set, or
// every model that uses it fails.
const QSet<QString> kEntityKeys = {"name", "parent", "abstract", "userInfo", "attributes", "relationships"};
const QSet<QString> kAttributeKeys = {"name",      "type",    "optional",        "default",
                                      "transient", "indexed", "externalStorage", "transformer",
                                      "userInfo"};
const QSet<QString> kRelationshipKeys = {"name",     "destination", "toMany",   "inverse",   "deleteRule",
                                         "optional", "minCount",    "maxCount", "transient", "userInfo"};
// defaultMatchesType branches on these same spellings. A type added here without a branch there is
// accepted as a type, but any non-null default given for it fails.
const QSet<QString> kTypes = {"string", "int16", "int32", "int64",  "double",
                              "float",  "bool",  "date",  "binary", "transformable"};
// A relationship that omits its delete rule is checked as if it said nullify, so the key is
// optional in the files.
const QSet<QString> kDeleteRules = {"nullify", "cascade", "deny", "noAction"};
const QSet<QString> kUserInfoKeys = {"includeInCopy", "excludeFromTemplate", "copyValueTransformerName",
                                     "uniqueAttributeForCopy"};

// One attribute or relationship, held as a copy of its JSON object, so it stays valid
// independently of the Model it came from.
struct Property
{
    // For an inherited property this names the ancestor, not the entity that was asked about, so
    // failure messages point at the place in the file to edit.
    QString entity; // the entity that declares it
    QJsonObject json;
    // Set from the array the property was found in, "attributes" or "relationships"; the JSON
    // object itself carries no such marker.
    bool isRelationship = false;
    QString name() const { return json.value("name").toString(); }
};

// A model file as plain JSON plus an index of its entities, with the lookups the tests need.
// Inheritance is worked out on each call from the "parent" keys; nothing is cached or resolved at
// load time, so a broken file can still be loaded and examined.
struct Model
{
    QString fileName;
    QJsonObject root;
    // Entities with the same name collapse into one entry, the later one winning. The uniqueness
    // check relies on this by comparing the map's size with that of the JSON array.
    std::map<QString, QJsonObject> entities; // by name

    // Failure is reported through the result: when the file can't be opened, doesn't parse or
    // isn't an object, root and entities stay empty. Callers have to check root, or assert on an
    // entity, before they draw conclusions from a lookup that found nothing.
    static Model load(const QString &name)
    {
        Model m;
        m.fileName = QStringLiteral(":/models/%1.json").arg(name);
        QFile file(m.fileName);
        if (!file.open(QIODevice::ReadOnly))
            return m;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return m;
        m.root = doc.object();
        for (const QJsonValue &e : m.root.value("entities").toArray())
            m.entities[e.toObject().value("name").toString()] = e.toObject();
        return m;
    }

    // Gives nullopt both for an unknown entity and for one without a "parent" key, so a walk up
    // the hierarchy ends in either case. The returned name itself isn't checked for existence.
    std::optional<QString> parentOf(const QString &entity) const
    {
        const auto it = entities.find(entity);
        if (it == entities.end() || !it->second.contains("parent"))
            return std::nullopt;
        return it->second.value("parent").toString();
    }

    // The entity followed by its ancestors, nearest first; stops at a cycle.
    QStringList chain(const QString &entity) const
    {
        QStringList result;
        // The entity has to exist before it is added, so an unknown start gives an empty list and
        // a dangling parent simply ends the chain. With A's parent B and B's parent A, chain(A) is
        // A, B: the second visit to A is refused by the contains test.
        for (std::optional<QString> e = entity; e && entities.count(*e) && !result.contains(*e);
             e = parentOf(*e))
            result << *e;
        return result;
    }

    // An entity counts as inheriting from itself, because its chain begins with its own name.
    bool inherits(const QString &entity, const QString &ancestor) const
    {
        return chain(entity).contains(ancestor);
    }

    // Properties written on this entity alone, attributes before relationships, each group in file
    // order.
    std::vector<Property> declared(const QString &entity) const
    {
        std::vector<Property> result;
        // at() throws for an unknown name. The callers pass either a key of the entities map or a
        // name from chain(), which holds existing entities only.
        const QJsonObject e = entities.at(entity);
        for (const QJsonValue &a : e.value("attributes").toArray())
            result.push_back({entity, a.toObject(), false});
        for (const QJsonValue &r : e.value("relationships").toArray())
            result.push_back({entity, r.toObject(), true});
        return result;
    }

    // Own and inherited properties.
    std::vector<Property> all(const QString &entity) const
    {
        // Own properties come before those of the parent, and those before the grandparent's.
        // Nothing is merged: a name declared twice along the chain appears twice, which is what
        // the test for repeated names looks for.
        std::vector<Property> result;
        for (const QString &e : chain(entity))
            for (const Property &p : declared(e))
                result.push_back(p);
        return result;
    }

    // Because all() lists the nearest entity first, the declaration closest to the given entity is
    // returned. An unknown entity has an empty chain and gives nullopt instead of an exception.
    std::optional<Property> find(const QString &entity, const QString &name) const
    {
        for (const Property &p : all(entity)) {
            if (p.name() == name) {
                return p;
            }
        }
        return std::nullopt;
    }

    // Follows a dotted key path through relationships; nullopt when a step is missing.
    std::optional<Property> resolve(const QString &entity, const QString &keyPath) const
    {
        // Each round looks up one key on the current entity and then moves to that relationship's
        // destination. For "tags.label" on LKNote, tags is found on LKNote or an ancestor, and
        // label is then searched on the destination of tags. The last key may name an attribute or
        // a relationship.
        QString current = entity;
        std::optional<Property> p;
        for (const QString &key : keyPath.split('.')) {
            // An attribute can only end a path. If the previous key was an attribute and another
            // key follows, there is no entity to continue from.
            if (p && !p->isRelationship)
                return std::nullopt;
            p = find(current, key);
            if (!p)
                return std::nullopt;
            // Empty for an attribute, which does no harm as the last step; with more keys to come,
            // the check at the top of the loop returns before the empty name is used.
            current = p->json.value("destination").toString();
        }
        return p;
    }
};

QString where(const Property &p)
{
    return p.entity + "." + p.name();
}

// A missing default and an explicit null both pass for every type, so only a real value is
// compared with the declared type.
bool defaultMatchesType(const QJsonValue &value, const QString &type)
{
    if (value.isNull() || value.isUndefined())
        return true;
    if (type == "string")
        return value.isString();
    if (type == "bool")
        return value.isBool();
    // JSON has a single number type, so wholeness is tested by a round trip through qint64: 3.0
    // comes back as 3 and matches, while 2.5 comes back as 2 and is refused.
    if (type == "int16" || type == "int32" || type == "int64")
        return value.isDouble() && value.toDouble() == double(qint64(value.toDouble()));
    // A date default is written as a number, so a date string in the file fails here.
    if (type == "double" || type == "float" || type == "date")
        return value.isDouble();
    return false; // binary and transformable values have no JSON default
}

// Each TEST_P below runs once per name in kModelNames, with the file freshly loaded for every run,
// so the tests share no state and can run in any order.
class ModelFile : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        model = Model::load(QString::fromStdString(GetParam()));
        // A fatal failure in SetUp makes GoogleTest skip the test body. The bodies can therefore
        // rely on a parsed root object, and an unreadable file gives this one message instead of a
        // run of misleading ones or loops that pass over nothing.
        ASSERT_FALSE(model.root.isEmpty())
            << qPrintable(model.fileName) << " is missing or not a JSON object";
    }
    Model model;
};

TEST_P(ModelFile, NamesItselfAndUsesOnlyKnownKeys)
{
    EXPECT_EQ(model.root.value("name").toString().toStdString(), GetParam());
    EXPECT_FALSE(model.root.value("versionIdentifier").toString().isEmpty());
    const QJsonArray entities = model.root.value("entities").toArray();
    ASSERT_FALSE(entities.isEmpty());
    // With three array entries of which two share a name, the map holds two and the comparison 2
    // against 3 fails.
    EXPECT_EQ(model.entities.size(), size_t(entities.size())) << "entity names must be unique";

    for (const auto &[name, e] : model.entities) {
        EXPECT_FALSE(name.isEmpty());
        for (const QString &key : e.keys()) {
            EXPECT_TRUE(kEntityKeys.contains(key)) << qPrintable(name) << ": unknown key " << qPrintable(key);
        }
        for (const Property &p : model.declared(name)) {
            // The array a property stands in decides which keys it may use, so "destination" on an
            // attribute or "type" on a relationship is reported as unknown.
            const QSet<QString> &known = p.isRelationship ? kRelationshipKeys : kAttributeKeys;
            for (const QString &key : p.json.keys()) {
                EXPECT_TRUE(known.contains(key))
                    << qPrintable(where(p)) << ": unknown key " << qPrintable(key);
            }
            // A missing userInfo turns into an empty object, and the loop and flag checks below
            // then have nothing to do.
            const QJsonObject userInfo = p.json.value("userInfo").toObject();
            for (const QString &key : userInfo.keys()) {
                EXPECT_TRUE(kUserInfoKeys.contains(key))
                    << qPrintable(where(p)) << ": user info " << qPrintable(key);
                EXPECT_TRUE(userInfo.value(key).isString())
                    << qPrintable(where(p)) << ": " << qPrintable(key);
            }
            // These flags are the strings YES and NO. A JSON true or false fails both here and in
            // the isString check above.
            for (const char *flag : {"includeInCopy", "excludeFromTemplate"}) {
                if (userInfo.contains(flag)) {
                    EXPECT_TRUE(userInfo.value(flag) == "YES" || userInfo.value(flag) == "NO")
                        << qPrintable(where(p));
                }
            }
        }
    }
}

TEST_P(ModelFile, ParentsExistWithoutCycles)
{
    for (const auto &[name, e] : model.entities) {
        if (!e.contains("parent"))
            continue;
        const QString parent = e.value("parent").toString();
        // Not fatal, because the walk below copes with a missing parent: it stops as soon as the
        // name isn't in the map.
        EXPECT_TRUE(model.entities.count(parent))
            << qPrintable(name) << ": no parent entity " << qPrintable(parent);
        // Walk at most as many steps as there are entities; a cycle never reaches a root.
        std::optional<QString> step = name;
        // The walk uses parentOf rather than chain, since chain ends quietly at a cycle and would
        // hide it. With three entities, a straight line of three takes 3 steps and passes; in a
        // cycle the loop only stops once steps reaches 4, which exceeds 3. An entity that merely
        // descends from a cycle fails as well.
        size_t steps = 0;
        while (step && model.entities.count(*step) && steps <= model.entities.size()) {
            step = model.parentOf(*step);
            ++steps;
        }
        EXPECT_LE(steps, model.entities.size()) << qPrintable(name) << " is part of an inheritance cycle";
    }
}

TEST_P(ModelFile, NoPropertyNameRepeatsAlongAnInheritanceChain)
{
    for (const auto &[name, e] : model.entities) {
        // Attributes and relationships share one set, so an attribute may not carry the name of a
        // relationship either, whether on the same entity or on an ancestor.
        QSet<QString> seen;
        for (const Property &p : model.all(name)) {
            EXPECT_FALSE(seen.contains(p.name()))
                << qPrintable(name) << ": " << qPrintable(p.name()) << " twice";
            seen.insert(p.name());
        }
    }
}

TEST_P(ModelFile, AttributesHaveConsistentTypesAndFlags)
{
    for (const auto &[name, e] : model.entities) {
        // Only declared properties are visited, so an inherited mistake is reported once, at its
        // origin, and not again for every descendant.
        for (const Property &p : model.declared(name)) {
            if (p.isRelationship)
                continue;
            const QString type = p.json.value("type").toString();
            EXPECT_TRUE(kTypes.contains(type)) << qPrintable(where(p)) << ": type " << qPrintable(type);
            EXPECT_TRUE(defaultMatchesType(p.json.value("default"), type)) << qPrintable(where(p));
            if (p.json.value("externalStorage").toBool()) {
                EXPECT_EQ(type.toStdString(), "binary")
                    << qPrintable(where(p)) << ": external storage is for binary values";
            }
            // An explicit null counts as no transformer. Anything else has to be a non-empty
            // string on a transformable attribute; a number, for instance, reads as an empty
            // string and fails.
            if (p.json.contains("transformer") && !p.json.value("transformer").isNull()) {
                EXPECT_EQ(type.toStdString(), "transformable")
                    << qPrintable(where(p)) << ": a transformer needs transformable";
                EXPECT_FALSE(p.json.value("transformer").toString().isEmpty()) << qPrintable(where(p));
            }
            EXPECT_FALSE(p.json.value("userInfo").toObject().contains("uniqueAttributeForCopy"))
                << qPrintable(where(p)) << ": uniqueAttributeForCopy belongs on relationships";
            // A transient attribute may not mention includeInCopy at all; even the value NO fails,
            // since the presence of the key is tested.
            if (p.json.value("transient").toBool()) {
                EXPECT_FALSE(p.json.value("userInfo").toObject().contains("includeInCopy"))
                    << qPrintable(where(p));
            }
        }
    }
}

TEST_P(ModelFile, RelationshipsPointAtEntitiesAndInversesAreMutual)
{
    for (const auto &[name, e] : model.entities) {
        for (const Property &r : model.declared(name)) {
            if (!r.isRelationship)
                continue;
            const QString destination = r.json.value("destination").toString();
            // Fatal, because the lookups of the copy attribute and the inverse below search this
            // destination. The first dangling one ends the test for the whole model, so further
            // ones show up only after it is corrected.
            ASSERT_TRUE(model.entities.count(destination))
                << qPrintable(where(r)) << " -> " << qPrintable(destination);
            EXPECT_TRUE(kDeleteRules.contains(r.json.value("deleteRule").toString("nullify")))
                << qPrintable(where(r));
            EXPECT_FALSE(r.json.value("userInfo").toObject().contains("copyValueTransformerName"))
                << qPrintable(where(r));

            // An omitted maxCount means 1 for a to-one relationship and 0 for a to-many. Zero
            // stands for no upper limit, so the comparison of minimum and maximum is left out for
            // it: a to-many with minCount 2 and no maxCount passes, while minCount 2 with maxCount
            // 1 fails.
            const bool toMany = r.json.value("toMany").toBool();
            const int minCount = r.json.value("minCount").toInt(0);
            const int maxCount = r.json.value("maxCount").toInt(toMany ? 0 : 1);
            EXPECT_GE(minCount, 0) << qPrintable(where(r));
            if (!toMany) {
                EXPECT_EQ(maxCount, 1) << qPrintable(where(r));
            }
            if (maxCount > 0) {
                EXPECT_LE(minCount, maxCount) << qPrintable(where(r));
            }

            const QString unique =
                r.json.value("userInfo").toObject().value("uniqueAttributeForCopy").toString();
            if (!unique.isEmpty()) {
                // The attribute belongs to the destination, not to the entity declaring the
                // relationship, and may be inherited there.
                const std::optional<Property> a = model.find(destination, unique);
                EXPECT_TRUE(a && !a->isRelationship)
                    << qPrintable(where(r)) << ": no attribute " << qPrintable(unique);
            }

            // An inverse is optional; a relationship without one has been fully checked at this
            // point.
            const QJsonValue inverseName = r.json.value("inverse");
            if (inverseName.isNull() || inverseName.isUndefined())
                continue;
            // The inverse may be declared on an ancestor of the destination, which is why find is
            // used and not declared.
            const std::optional<Property> inverse = model.find(destination, inverseName.toString());
            ASSERT_TRUE(inverse && inverse->isRelationship)
                << qPrintable(where(r)) << ": inverse " << qPrintable(inverseName.toString()) << " missing";
            // Each side has to name the other. If A.b gives c as its inverse, then c on the
            // destination must give b; a c that names some other relationship, or none, fails.
            EXPECT_EQ(inverse->json.value("inverse").toString().toStdString(), r.name().toStdString())
                << qPrintable(where(r)) << " and " << qPrintable(where(*inverse))
                << " are not each other's inverse";
            // The match is exact: the inverse has to lead to the entity that declares this
            // relationship. Pointing at one of its parents or children isn't enough.
            EXPECT_EQ(inverse->json.value("destination").toString().toStdString(), name.toStdString())
                << qPrintable(where(*inverse)) << " must lead back to " << qPrintable(name);
        }
    }
}

// Entities of one hierarchy share a table, so a name used by two of its
// entities must mean the same kind of column.
TEST_P(ModelFile, PropertiesSharingATableAgreeInKindAndType)
{
    // Keyed by root entity and then by property name, keeping the first declaration met as the
    // reference for later ones. Siblings can clash here even though neither inherits from the
    // other, which the check along a single inheritance chain can't see.
    std::map<QString, std::map<QString, Property>> byRoot;
    for (const auto &[name, e] : model.entities) {
        // The chain holds at least the entity itself, because the name comes from the map, so
        // last() has an element to return. An entity without a parent is its own root.
        const QString root = model.chain(name).last();
        for (const Property &p : model.declared(name)) {
            // emplace leaves an existing entry alone and returns it, so a name seen before yields
            // the earlier declaration to compare with.
            auto [it, inserted] = byRoot[root].emplace(p.name(), p);
            if (inserted)
                continue;
            const Property &first = it->second;
            EXPECT_EQ(first.isRelationship, p.isRelationship)
                << qPrintable(where(first)) << " vs " << qPrintable(where(p));
            // A key missing on both sides becomes empty text on both and agrees, so one list
            // serves attributes and relationships. An explicit false for toMany becomes "false"
            // and differs from an omitted key, so declarations sharing a name have to write it
            // alike.
            for (const char *key : {"type", "destination", "toMany"}) {
                EXPECT_EQ(first.json.value(key).toVariant().toString().toStdString(),
                          p.json.value(key).toVariant().toString().toStdString())
                    << qPrintable(where(first)) << " vs " << qPrintable(where(p)) << ": " << key;
            }
        }
    }
}

// The object store's own loader must read each file into the same graph that
// the checks above see in the JSON.
TEST_P(ModelFile, LoadsThroughTheObjectStoreAsWritten)
{
    lk::Error error;
    const std::shared_ptr<const lk::ManagedObjectModel> loaded =
        lk::ManagedObjectModel::fromJsonFile(model.fileName, &error);
    ASSERT_TRUE(loaded) << qPrintable(error.toString());
    EXPECT_EQ(loaded->name().toStdString(), GetParam());
    EXPECT_EQ(loaded->versionIdentifier(), model.root.value("versionIdentifier").toString());
    EXPECT_EQ(loaded->entities().size(), model.entities.size());

    for (const auto &[name, e] : model.entities) {
        const lk::EntityDescription *entity = loaded->entityNamed(name);
        ASSERT_TRUE(entity) << qPrintable(name);
        EXPECT_EQ(entity->isAbstract(), e.value("abstract").toBool()) << qPrintable(name);
        // An entity without a superentity gives an empty string, and so does a missing "parent"
        // key, so roots compare equal without a special case.
        EXPECT_EQ(entity->superentity() ? entity->superentity()->name() : QString(),
                  e.value("parent").toString())
            << qPrintable(name);
        // The loaded entity is compared with own and inherited properties together, so the loader
        // has to pass inherited ones down to each child. The count catches extra properties, and
        // the loop below catches missing ones.
        const std::vector<Property> properties = model.all(name);
        EXPECT_EQ(size_t(entity->properties().size()), properties.size()) << qPrintable(name);
        for (const Property &p : properties) {
            const lk::PropertyDescription *d = entity->propertyNamed(p.name());
            ASSERT_TRUE(d) << qPrintable(name + "." + p.name());
            EXPECT_EQ(d->isRelationship(), p.isRelationship) << qPrintable(where(p));
            // Omitting "optional" means true here, as it does in the owner deletion test; the two
            // defaults have to stay in step with the loader.
            EXPECT_EQ(d->isOptional(), p.json.value("optional").toBool(true)) << qPrintable(where(p));
            EXPECT_EQ(d->userInfo(), p.json.value("userInfo").toObject().toVariantMap())
                << qPrintable(where(p));
            if (p.isRelationship) {
                const auto *r = static_cast<const lk::RelationshipDescription *>(d);
                EXPECT_EQ(r->destinationEntity()->name(), p.json.value("destination").toString())
                    << qPrintable(where(p));
                // For a one-sided relationship both expressions are empty, so this also proves
                // that the loader doesn't invent an inverse.
                EXPECT_EQ(r->inverseRelationship() ? r->inverseRelationship()->name() : QString(),
                          p.json.value("inverse").toString())
                    << qPrintable(where(p));
                EXPECT_EQ(r->isToMany(), p.json.value("toMany").toBool()) << qPrintable(where(p));
                EXPECT_EQ(r->minCount(), p.json.value("minCount").toInt(0)) << qPrintable(where(p));
            } else {
                const auto *a = static_cast<const lk::AttributeDescription *>(d);
                EXPECT_EQ(lk::AttributeDescription::typeName(a->type()), p.json.value("type").toString())
                    << qPrintable(where(p));
                EXPECT_EQ(a->valueTransformerName(), p.json.value("transformer").toString())
                    << qPrintable(where(p));
                EXPECT_EQ(a->allowsExternalBinaryDataStorage(), p.json.value("externalStorage").toBool())
                    << qPrintable(where(p));
                EXPECT_EQ(a->isIndexed(), p.json.value("indexed").toBool()) << qPrintable(where(p));
                EXPECT_EQ(a->isTransient(), p.json.value("transient").toBool()) << qPrintable(where(p));
                // The presence of the key decides, not its value: an attribute without "default"
                // has to come back with an invalid value, so that having no default stays
                // distinguishable from a default of 0 or an empty string.
                EXPECT_EQ(a->defaultValue().isValid(), p.json.contains("default")) << qPrintable(where(p));
            }
        }
    }
}

// An object that cannot exist without its owner (a required to-one back to it)
// must go with the owner; any other rule leaves a row that fails validation.
TEST_P(ModelFile, DeletingAnOwnerTakesAlongWhatCannotLiveWithoutIt)
{
    for (const auto &[name, e] : model.entities) {
        for (const Property &r : model.declared(name)) {
            if (!r.isRelationship || !r.json.value("inverse").isString()) {
                continue;
            }
            // From the owner's relationship, look at the way back. Only an explicit "optional":
            // false makes it required, since an omitted key counts as optional. A to-many way back
            // is left out, because the rule concerns objects tied to a single owner.
            const std::optional<Property> inverse =
                model.find(r.json.value("destination").toString(), r.json.value("inverse").toString());
            if (inverse && !inverse->json.value("toMany").toBool() &&
                !inverse->json.value("optional").toBool(true)) {
                // No fallback is given for a missing rule, so cascade has to be written out; an
                // omitted key reads as empty text and fails.
                EXPECT_EQ(r.json.value("deleteRule").toString().toStdString(), "cascade")
                    << qPrintable(where(r)) << ": " << qPrintable(where(*inverse)) << " is required";
            }
        }
    }
}

// The model name becomes the suffix of each test's name. GoogleTest accepts only letters, digits
// and underscores there and requires the suffixes to be unique, which limits what kModelNames may
// contain.
INSTANTIATE_TEST_SUITE_P(ModelFiles, ModelFile, ::testing::ValuesIn(kModelNames),
                         [](const auto &info) { return info.param; });

// The names below are read by key from other parts of the program (predicates,
// prefetching, change records): a misspelling in a model file must fail here.
TEST(ModelFiles, SyncModelsCarryTheRecordFields)
{
    // The load results aren't checked here: a file that failed to load has no entities, and the
    // first assertion on its cases reports that.
    const Model changes = Model::load("QSXSyncChange");
    const Model sets = Model::load("QSXSyncChangeSet");
    const struct
    {
        // A reference, so the rows share the two loaded models instead of copying them; both have
        // to outlive the table.
        const Model &model;
        QString entity, property, type;
    } cases[] = {
        {changes, "QSXSyncChange", "changeType", "int32"},
        {changes, "QSXSyncChange", "objectEntityName", "string"},
        {changes, "QSXSyncChange", "objectSyncID", "string"},
        {changes, "QSXSyncChange", "relevantKey", "string"},
        {changes, "QSXSyncChange", "changedAttributes", "transformable"},
        {changes, "QSXSyncChange", "changedRelationships", "transformable"},
        {changes, "QSXSyncChange", "relatedObjectEntityName", "string"},
        {changes, "QSXSyncChange", "localTimeStamp", "date"},
        {sets, "QSXyncChangeSet", "syncChangeSetIdentifier", "string"},
        {sets, "QSXyncChangeSet", "clientIdentifier", "string"},
        {sets, "QSXyncChangeSet", "creationDate", "date"},
        {sets, "QSXyncChangeSet", "fileName", "string"},
        {sets, "QSXyncChangeSet", "localDateOfApplication", "date"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.model.entities.count(c.entity)) << qPrintable(c.entity);
        const std::optional<Property> p = c.model.find(c.entity, c.property);
        ASSERT_TRUE(p) << qPrintable(c.entity + "." + c.property);
        EXPECT_EQ(p->json.value("type").toString().toStdString(), c.type.toStdString())
            << qPrintable(c.entity + "." + c.property);
    }
    // Untyped fields must give back what was stored, so they name no transformer.
    for (const char *field : {"changedAttributes", "changedRelationships"}) {
        // Both fields were asserted in the table above, so find holds a value here. The key must
        // be absent altogether, as an explicit null isn't undefined and would fail.
        EXPECT_TRUE(changes.find("QSXSyncChange", field)->json.value("transformer").isUndefined());
    }
    // Each sync model describes a single entity, so adding a second one means changing these
    // counts as well.
    EXPECT_EQ(changes.entities.size(), 1u);
    EXPECT_EQ(sets.entities.size(), 1u);
}

TEST(ModelFiles, EveryLibraryEntityRecordsSyncChangesAndHasAUniqueId)
{
    const Model m = Model::load("LarkspanDataModelv3");
    ASSERT_FALSE(m.root.isEmpty());
    for (const auto &[name, e] : m.entities) {
        // These two base entities are exempt; every other entity in the file has to descend from
        // LKManagedObject.
        if (name == "QSXSynchronizedManagedObject" || name == "LKManagedObject")
            continue;
        EXPECT_TRUE(m.inherits(name, "LKManagedObject")) << qPrintable(name);
        // A path of one key behaves like find, so a declaration on a shared ancestor satisfies
        // this for all its descendants.
        EXPECT_TRUE(m.resolve(name, "qsxSyncID")) << qPrintable(name);
        EXPECT_TRUE(m.resolve(name, "uniqueId")) << qPrintable(name);
    }
    const std::pair<const char *, const char *> hierarchy[] = {
        {"LKManualCase", "LKCase"},
        {"LKSmartCase", "LKCase"},
        {"LKCollectionCase", "LKCase"},
        {"LKLongTermStudyScheduler", "LKStudyScheduler"},
        {"LKTargetedStudyScheduler", "LKStudyScheduler"},
        {"LKCyclicStudyScheduler", "LKStudyScheduler"},
        {"LKRegularStudyScheduler", "LKStudyScheduler"},
        {"LKLongTermScheduleProgress", "LKScheduleProgress"},
        {"LKTargetedScheduleProgress", "LKScheduleProgress"},
        {"LKCyclicScheduleProgress", "LKScheduleProgress"},
        {"LKRegularScheduleProgress", "LKScheduleProgress"},
    };
    for (const auto &[child, parent] : hierarchy) {
        // The immediate parent is compared, so an entity slipped in between child and parent fails
        // even though inheritance would still hold. A child that is missing or has no parent gives
        // an empty string, which fails too.
        EXPECT_EQ(m.parentOf(child).value_or(QString()).toStdString(), parent) << child;
        EXPECT_TRUE(m.entities.at(parent).value("abstract").toBool()) << parent;
    }
}

// These references must not mark their target changed when set: an inverse
// would stamp every studied note as modified and record a sync change for it
// each time a slideshow is built or a facet gains a medium.
TEST(ModelFiles, ReferencesWithoutInverseStayOneSided)
{
    const Model m = Model::load("LarkspanDataModelv3");
    ASSERT_FALSE(m.root.isEmpty());
    const std::pair<const char *, const char *> oneSided[] = {
        {"LKSlideSet", "note"},
        {"LKSlideSet", "facetPermutation"},
        {"LKSlideFacetOccurrence", "noteFacet"},
        {"LKSlideshow", "selectedSlideSetOccurrence"},
        {"LKFacetPermutation", "promptFacet"},
        {"LKFacetPermutation", "responseFacet"},
        {"LKNoteFacet", "imageMediaFile"},
        {"LKNoteFacet", "imageThumbnailMediaFile"},
        {"LKNoteFacet", "videoMediaFile"},
        {"LKNoteFacet", "videoPosterMediaFile"},
        {"LKNoteFacet", "audioMediaFile"},
        {"LKNoteFacet", "promptFacetPermutation"},
    };
    for (const auto &[entity, name] : oneSided) {
        const std::optional<Property> r = m.find(entity, name);
        ASSERT_TRUE(r && r->isRelationship) << entity << "." << name;
        // Either an omitted inverse or an explicit null passes.
        EXPECT_FALSE(r->json.value("inverse").isString()) << entity << "." << name;
        // The opposite side is searched too, including what the destination inherits. A
        // relationship leading back to the same entity is allowed as long as it doesn't name this
        // one as its inverse: something may point at LKSlideSet, but not with "note" given as its
        // inverse.
        for (const Property &back : m.all(r->json.value("destination").toString())) {
            EXPECT_FALSE(back.isRelationship && back.json.value("destination") == entity &&
                         back.json.value("inverse") == name)
                << qPrintable(where(back)) << " names " << entity << "." << name << " as inverse";
        }
    }
}

TEST(ModelFiles, KeyPathsUsedByTheProgramResolve)
{
    const Model m = Model::load("LarkspanDataModelv3");
    ASSERT_FALSE(m.root.isEmpty());
    // Each row gives the entity a path starts from and the path itself. Renaming or moving a
    // property in the model means updating the matching rows together with the code that uses the
    // path.
    const std::pair<const char *, const char *> paths[] = {
        {"LKNote", "facetPermutations.scheduleProgress.isDueForStudy"},
        {"LKNote", "facetPermutations.mostRecentlyStudiedDate"},
        {"LKNote", "facetPermutations.studyEvents.answeredCorrectly"},
        {"LKNote", "noteFacets.scalableText.htmlString"},
        {"LKNote", "noteFacets.noteFacetRole.lowercaseTitle"},
        {"LKNote", "noteFacets.imageThumbnailMediaFile.data"},
        {"LKNote", "noteFacets.videoPosterMediaFile.type"},
        {"LKNote", "noteFacets.audioMediaFile.timeLength"},
        {"LKNote", "noteOccurrences.manualCase.studyScheduler"},
        {"LKSlideSet", "slides.slideFacetOccurrences.noteFacet"},
        {"LKSlideSet", "slideSetOccurrences.slideshow"},
        {"LKNote", "tags.label"},
        {"LKNote", "wasInLastImport"},
        {"LKNote", "isFlagged"},
        {"LKNote", "numberOfConsecutiveIncorrectResponses"},
        {"LKNote", "lastModifiedDate"},
        {"LKNoteOccurrence", "note.facetPermutations.scheduleProgress"},
        {"LKNoteOccurrence", "manualCase.maximumNotesDue"},
        {"LKFacetPermutation", "note.isTrash"},
        {"LKFacetPermutation", "promptFacet.canBePrompt"},
        {"LKFacetPermutation", "responseFacet.isFactual"},
        {"LKFacetPermutation", "dateOfLastUpdate"},
        {"LKScheduleProgress", "facetPermutation.canBeScheduled"},
        {"LKCyclicScheduleProgress", "boxIndex"},
        {"LKTargetedScheduleProgress", "firstIntervalLength"},
        {"LKLongTermScheduleProgress", "easeFactor"},
        {"LKManualCase", "collection.cases"},
        {"LKManualCase", "noteTemplate.propertyList"},
        {"LKManualCase", "studyScheduler.manualCase.facetViewTime"},
        {"LKCase", "includeInWiFiSync"},
        {"LKSmartCase", "predicate"},
        {"LKSlideshow", "slideSetOccurrences.slideSet.facetPermutation.studyEvents"},
        {"LKSlideshow", "selectedSlideSetOccurrence.hasBeenSeen"},
        {"LKSlideSet", "note.noteFacets"},
        {"LKSlide", "slideFacetOccurrences.isUsersResponse"},
        {"LKSlide", "slideFacetOccurrences.orderIndex"},
        {"LKSlideSet", "slides.orderIndex"},
        {"LKSlideshow", "slideSetOccurrences.orderIndex"},
        {"LKCollectionCase", "cases.orderIndex"},
        {"LKNoteTemplate", "orderIndex"},
        {"LKScheduleManager", "dateOfLastDueStatusUpdate"},
        {"LKTargetedStudyScheduler", "targetRetention"},
        {"LKCyclicStudyScheduler", "currentBoxIndex"},
        {"LKRegularStudyScheduler", "timePeriodInDays"},
    };
    for (const auto &[entity, path] : paths) {
        // Every step is looked up on the declared destination and its ancestors. A key that exists
        // only on a child of the destination doesn't resolve, even if the objects stored there
        // would have it.
        EXPECT_TRUE(m.resolve(entity, path)) << entity << ": " << path;
    }
}

} // namespace
