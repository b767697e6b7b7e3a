/*
 * Turns a JSON description of entities, attributes and relationships into one immutable model held
 * by shared pointer, or into an error and a null result. The two static readers lead to
 * ModelLoader::load, which builds the model in passes that must keep their order, since each
 * relies on links the one before has made. The passes share the half-built model, the table of
 * unresolved relationship names and one message string; a non-empty message means the load has
 * failed. The model owns its entities and each entity owns the properties it declares, so the
 * other lists and links between them are plain pointers into that tree.
 */
#include "objectstore/ManagedObjectModel.h"

#include "foundation/Dates.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace lk {

const QString ManagedObjectModel::ErrorDomain = QStringLiteral("LKObjectStoreModelErrorDomain");

ManagedObjectModel::ManagedObjectModel()
{
    // The counter is shared by the whole process and atomic, so models built on different threads
    // still get distinct serials. The first model gets 1, which leaves 0 unused.
    static std::atomic<quint64> lastSerial{0};
    m_serial = ++lastSerial;
}

ManagedObjectModel::~ManagedObjectModel() = default;

// Builds a model from its JSON form in three passes: entities, then
// parents and inherited properties, then relationship destinations and
// inverses (which may point forward in the file).
class ModelLoader
{
public:
    std::shared_ptr<const ManagedObjectModel> load(const QJsonObject &root, Error *error);

private:
    bool fail(const QString &message);
    bool readAttribute(EntityDescription *entity, const QJsonObject &json);
    bool readRelationship(EntityDescription *entity, const QJsonObject &json);
    bool readCommon(PropertyDescription *p, EntityDescription *entity, const QJsonObject &json);
    void inherit(EntityDescription *entity, QSet<EntityDescription *> &done);
    // The passes of load(), in order; each records its first failure.
    void readVersion(const QJsonObject &root);
    // Answers each entity's parent name, to be linked once all are read.
    QHash<EntityDescription *, QString> readEntities(const QJsonArray &entities);
    void linkParents(const QHash<EntityDescription *, QString> &parents);
    void buildHierarchy();
    void resolveRelationships();

    std::unique_ptr<ManagedObjectModel> m_model;
    QString m_message;
    // The names wait here until all entities exist. The keys are owned by their entity's
    // m_ownProperties, so an entry is valid only while that entity lives.
    QHash<const RelationshipDescription *, QPair<QString, QString>> m_pending; // destination, inverse
};

// Only the first message is kept, so later failures that follow from an earlier one can't hide the
// cause. The result is false so that a reader can record and return in one statement.
bool ModelLoader::fail(const QString &message)
{
    if (m_message.isEmpty())
        m_message = message;
    return false;
}

// A missing userInfo, or one that isn't an object, gives an empty map and not a failure.
static QVariantMap userInfoOf(const QJsonObject &json)
{
    return json.value(QLatin1String("userInfo")).toObject().toVariantMap();
}

bool ModelLoader::readCommon(PropertyDescription *p, EntityDescription *entity, const QJsonObject &json)
{
    p->m_name = json.value(QLatin1String("name")).toString();
    if (p->m_name.isEmpty())
        return fail(QStringLiteral("a property of %1 has no name").arg(entity->m_name));
    if (p->m_name.startsWith(QLatin1Char('_')))
        return fail(QStringLiteral("property name %1 may not begin with '_'").arg(p->m_name));
    p->m_entity = entity;
    // Properties are optional unless the JSON says otherwise; the other flags read by this loader
    // default to false.
    p->m_optional = json.value(QLatin1String("optional")).toBool(true);
    p->m_transient = json.value(QLatin1String("transient")).toBool(false);
    p->m_userInfo = userInfoOf(json);
    return true;
}

bool ModelLoader::readAttribute(EntityDescription *entity, const QJsonObject &json)
{
    static const QHash<QString, AttributeType> types = {
        {QStringLiteral("string"), AttributeType::String}, {QStringLiteral("int16"), AttributeType::Int16},
        {QStringLiteral("int32"), AttributeType::Int32},   {QStringLiteral("int64"), AttributeType::Int64},
        {QStringLiteral("double"), AttributeType::Double}, {QStringLiteral("float"), AttributeType::Float},
        {QStringLiteral("bool"), AttributeType::Bool},     {QStringLiteral("date"), AttributeType::Date},
        {QStringLiteral("binary"), AttributeType::Binary}, {QStringLiteral("transformable"), AttributeType::Transformable},
    };
    auto a = std::make_unique<AttributeDescription>();
    if (!readCommon(a.get(), entity, json))
        return false;
    const QString typeName = json.value(QLatin1String("type")).toString();
    // A missing type reads as an empty string, which isn't in the table, so the type is mandatory.
    // Names match by exact case.
    if (!types.contains(typeName))
        return fail(QStringLiteral("attribute %1.%2 has unknown type \"%3\"").arg(entity->m_name, a->m_name, typeName));
    a->m_type = types.value(typeName);
    a->m_externalStorage = json.value(QLatin1String("externalStorage")).toBool(false);
    a->m_transformerName = json.value(QLatin1String("transformer")).toString();
    a->m_indexed = json.value(QLatin1String("indexed")).toBool(false);
    const QJsonValue def = json.value(QLatin1String("default"));
    // A null default counts the same as none, and m_defaultValue then stays as constructed.
    if (!def.isNull() && !def.isUndefined()) {
        // JSON has no date or binary type, so a date is written as seconds from the reference date
        // and binary as Base64 text. Both are converted before the type check below.
        QVariant v = def.toVariant();
        if (a->m_type == AttributeType::Date)
            v = Dates::dateWithTimeIntervalSinceReferenceDate(def.toDouble());
        else if (a->m_type == AttributeType::Binary)
            v = QByteArray::fromBase64(def.toString().toLatin1());
        bool ok = false;
        // This needs m_type to be set already, since the value is checked against the attribute's
        // own type.
        a->m_defaultValue = a->canonicalValue(v, &ok);
        if (!ok)
            return fail(QStringLiteral("attribute %1.%2 has a default of the wrong type").arg(entity->m_name, a->m_name));
    }
    entity->m_ownProperties.push_back(std::move(a));
    return true;
}

bool ModelLoader::readRelationship(EntityDescription *entity, const QJsonObject &json)
{
    static const QHash<QString, DeleteRule> rules = {{QStringLiteral("nullify"), DeleteRule::Nullify},
                                                     {QStringLiteral("cascade"), DeleteRule::Cascade},
                                                     {QStringLiteral("deny"), DeleteRule::Deny},
                                                     {QStringLiteral("noAction"), DeleteRule::NoAction}};
    auto r = std::make_unique<RelationshipDescription>();
    if (!readCommon(r.get(), entity, json))
        return false;
    r->m_toMany = json.value(QLatin1String("toMany")).toBool(false);
    // Unlike an attribute's type, the rule may be left out and then means nullify; a rule that is
    // given but unknown still fails.
    const QString rule = json.value(QLatin1String("deleteRule")).toString(QStringLiteral("nullify"));
    if (!rules.contains(rule))
        return fail(QStringLiteral("relationship %1.%2 has unknown delete rule \"%3\"").arg(entity->m_name, r->m_name, rule));
    r->m_deleteRule = rules.value(rule);
    r->m_minCount = json.value(QLatin1String("minCount")).toInt(0);
    r->m_maxCount = json.value(QLatin1String("maxCount")).toInt(0);
    const QString destination = json.value(QLatin1String("destination")).toString();
    if (destination.isEmpty())
        return fail(QStringLiteral("relationship %1.%2 has no destination").arg(entity->m_name, r->m_name));
    // The key must be taken before the move below, which leaves r null. The object itself doesn't
    // move, so the pointer stays good.
    m_pending.insert(r.get(), {destination, json.value(QLatin1String("inverse")).toString()});
    entity->m_ownProperties.push_back(std::move(r));
    return true;
}

// Fills in the parent first by recursion, then copies its lists and appends the entity's own
// properties. The done set makes each entity run once, whichever order the file has. The parent
// chain must be free of cycles and m_subentities complete before the first call.
void ModelLoader::inherit(EntityDescription *entity, QSet<EntityDescription *> &done)
{
    if (done.contains(entity))
        return;
    done.insert(entity);
    if (entity->m_parent) {
        auto *parent = const_cast<EntityDescription *>(entity->m_parent);
        inherit(parent, done);
        // Copying the parent's lists whole keeps inherited slots the same in every descendant. If
        // the parent has attributes in slots 0 and 1, the child's first own attribute gets slot 2.
        entity->m_properties = parent->m_properties;
        entity->m_attributes = parent->m_attributes;
        entity->m_relationships = parent->m_relationships;
        entity->m_byName = parent->m_byName;
        // A shared base doesn't act as root for its children; each starts a tree of its own. With
        // A a shared base, B under A and C under B, the roots are A, B and B, as B is not a shared
        // base itself.
        entity->m_root = parent->m_sharedBase ? entity : parent->m_root;
    } else {
        entity->m_root = entity;
    }
    // Own attributes go in before own relationships, so m_properties doesn't depend on how the two
    // were mixed in m_ownProperties. Slots count separately for each kind.
    for (auto kind : {PropertyDescription::Kind::Attribute, PropertyDescription::Kind::Relationship}) {
        for (auto &owned : entity->m_ownProperties) {
            PropertyDescription *p = owned.get();
            if (p->kind() != kind)
                continue;
            // m_byName already holds the inherited names, so redeclaring a parent's property fails
            // just as a repeat within one entity does.
            if (entity->m_byName.contains(p->name())) {
                fail(QStringLiteral("entity %1 declares %2 twice").arg(entity->m_name, p->name()));
                continue;
            }
            if (p->isAttribute()) {
                p->m_slot = int(entity->m_attributes.size());
                entity->m_attributes.append(static_cast<AttributeDescription *>(p));
            } else {
                p->m_slot = int(entity->m_relationships.size());
                entity->m_relationships.append(static_cast<RelationshipDescription *>(p));
            }
            entity->m_properties.append(p);
            entity->m_byName.insert(p->name(), p);
        }
    }
    // Must come after the loop above, because m_relationships has to include inherited and own
    // ones. Children read the result when they choose their root. One concrete or
    // relationship-bearing ancestor is enough to rule out everything below it.
    entity->m_sharedBase = entity->m_abstract && entity->m_relationships.isEmpty() && !entity->m_subentities.isEmpty() &&
                           (!entity->m_parent || entity->m_parent->isSharedBase());
}

// Expects a fresh loader, since the message and the pending table are not reset here. On success
// the caller's error is cleared; on failure the partial model is dropped with the loader.
std::shared_ptr<const ManagedObjectModel> ModelLoader::load(const QJsonObject &root, Error *error)
{
    m_model.reset(new ManagedObjectModel);
    readVersion(root);
    linkParents(readEntities(root.value(QLatin1String("entities")).toArray()));
    // Hierarchy building recurses along parent links, so it must not start if a cycle or an
    // unknown parent was found.
    if (m_message.isEmpty()) {
        buildHierarchy();
        resolveRelationships();
    }
    // Tested again because the two passes above can fail as well.
    if (!m_message.isEmpty()) {
        if (error)
            *error = Error::withDescription(ManagedObjectModel::ErrorDomain, ManagedObjectModel::MalformedModelError, m_message);
        return nullptr;
    }
    if (error)
        *error = Error();
    // Ownership passes on without moving the model, so the m_model pointers held by its entities
    // remain valid.
    return std::shared_ptr<const ManagedObjectModel>(m_model.release());
}

void ModelLoader::readVersion(const QJsonObject &root)
{
    m_model->m_name = root.value(QLatin1String("name")).toString();
    // Going through a variant lets the identifier be a JSON string or a number: "3" and 3 both
    // give "3".
    m_model->m_version = root.value(QLatin1String("versionIdentifier")).toVariant().toString();
    const QJsonValue order = root.value(QLatin1String("versionOrder"));
    if (order.isUndefined()) {
        // Without an explicit order, a whole-number identifier serves as one: "12" gives 12, while
        // "1.2" and "-3" give 0.
        bool numeric = false;
        const qint64 fromIdentifier = m_model->m_version.toLongLong(&numeric);
        m_model->m_versionOrder = numeric && fromIdentifier >= 0 ? fromIdentifier : 0;
    } else if (order.isDouble() && order.toDouble() >= 0 && order.toDouble() < 9.0e15 &&
               order.toDouble() == double(qint64(order.toDouble()))) {
        m_model->m_versionOrder = qint64(order.toDouble());
    } else {
        fail(QStringLiteral("versionOrder is not a whole number of zero or more"));
    }
}

QHash<EntityDescription *, QString> ModelLoader::readEntities(const QJsonArray &entities)
{
    QHash<EntityDescription *, QString> parents;
    for (const QJsonValue &value : entities) {
        // An array element that isn't an object becomes an empty one and is then rejected for its
        // empty name.
        const QJsonObject json = value.toObject();
        std::unique_ptr<EntityDescription> entity(new EntityDescription);
        entity->m_name = json.value(QLatin1String("name")).toString();
        entity->m_model = m_model.get();
        entity->m_abstract = json.value(QLatin1String("abstract")).toBool(false);
        entity->m_userInfo = userInfoOf(json);
        // This check comes before any property is read, so an entity discarded here leaves no
        // pointers behind in m_pending or parents.
        if (entity->m_name.isEmpty() || m_model->m_byName.contains(entity->m_name)) {
            fail(QStringLiteral("entity name \"%1\" is empty or repeated").arg(entity->m_name));
            break;
        }
        for (const QJsonValue &a : json.value(QLatin1String("attributes")).toArray())
            readAttribute(entity.get(), a.toObject());
        for (const QJsonValue &r : json.value(QLatin1String("relationships")).toArray())
            readRelationship(entity.get(), r.toObject());
        const QString parent = json.value(QLatin1String("parent")).toString();
        if (!parent.isEmpty())
            parents.insert(entity.get(), parent);
        // The index is the entity's position in m_entities, so it must be taken before the push.
        // The raw pointers below are also stored before the move empties the local one.
        entity->m_index = int(m_model->m_entities.size());
        m_model->m_byName.insert(entity->m_name, entity.get());
        m_model->m_entityList.push_back(entity.get());
        m_model->m_entities.push_back(std::move(entity));
    }
    return parents;
}

// Runs after all entities are read, so a child may stand before its parent in the file. Hash order
// is unspecified, so with several unknown parents any of them may be the one reported.
void ModelLoader::linkParents(const QHash<EntityDescription *, QString> &parents)
{
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        auto *parent = const_cast<EntityDescription *>(m_model->entityNamed(it.value()));
        if (!parent) {
            fail(QStringLiteral("entity %1 has unknown parent %2").arg(it.key()->m_name, it.value()));
            continue;
        }
        it.key()->m_parent = parent;
    }
    // A parent chain must end; a cycle would make every later walk loop.
    for (const auto &entity : m_model->m_entities) {
        int depth = 0;
        for (const EntityDescription *e = entity.get(); e && m_message.isEmpty(); e = e->m_parent) {
            // A chain without a cycle visits each entity at most once. With 3 entities, a fourth
            // step proves a loop, and the message recorded here also ends the walk.
            if (++depth > int(m_model->m_entities.size()))
                fail(QStringLiteral("entity %1 is its own ancestor").arg(entity->m_name));
        }
    }
}

void ModelLoader::buildHierarchy()
{
    // Sub-entity lists in file order.
    for (const auto &entity : m_model->m_entities) {
        if (entity->m_parent)
            const_cast<EntityDescription *>(entity->m_parent)->m_subentities.append(entity.get());
    }
    QSet<EntityDescription *> done;
    for (const auto &entity : m_model->m_entities)
        inherit(entity.get(), done);
    // Lists an entity ahead of its descendants, depth first. If A has children B and C, and B has
    // child D, A's list is A, B, D, C. A std::function is used so that the lambda can call itself.
    std::function<void(EntityDescription *, QList<const EntityDescription *> &)> collect =
        [&](EntityDescription *e, QList<const EntityDescription *> &out) {
            out.append(e);
            for (const EntityDescription *sub : e->m_subentities)
                collect(const_cast<EntityDescription *>(sub), out);
        };
    for (const auto &entity : m_model->m_entities)
        collect(entity.get(), entity->m_selfAndDescendants);
}

void ModelLoader::resolveRelationships()
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        auto *r = const_cast<RelationshipDescription *>(it.key());
        const EntityDescription *owner = r->entity();
        r->m_destination = m_model->entityNamed(it.value().first);
        if (!r->m_destination) {
            fail(QStringLiteral("relationship %1.%2 has unknown destination %3")
                     .arg(owner->name(), r->name(), it.value().first));
            continue;
        }
        // The inverse is optional; without one m_inverse is left unset.
        if (!it.value().second.isEmpty()) {
            r->m_inverse = r->m_destination->relationshipNamed(it.value().second);
            // The inverse is checked by its pending names, not its m_destination, which may not be
            // resolved yet in this hash order.
            const auto inversePending = r->m_inverse ? m_pending.value(r->m_inverse) : QPair<QString, QString>();
            const EntityDescription *inverseDestination = m_model->entityNamed(inversePending.first);
            // The pair must agree from both sides. If Employee.boss names the inverse reports on
            // Manager, then Manager.reports must name boss as its own inverse and point to an
            // entity that Employee is a kind of.
            if (!r->m_inverse || inversePending.second != r->name() || !inverseDestination ||
                !owner->isKindOfEntity(inverseDestination)) {
                fail(QStringLiteral("relationship %1.%2 has no matching inverse %3")
                         .arg(owner->name(), r->name(), it.value().second));
            }
        }
    }
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::fromJson(const QByteArray &json, Error *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A parse failure gives a null document, so this one test covers both bad syntax and a
    // top-level value that isn't an object.
    if (!doc.isObject()) {
        if (error)
            *error = Error::withDescription(ErrorDomain, MalformedModelError,
                                            QStringLiteral("model is not a JSON object: %1").arg(parseError.errorString()));
        return nullptr;
    }
    return ModelLoader().load(doc.object(), error);
}

// A file that can't be opened gets its own error code, so callers can tell it from one whose
// content is malformed.
std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::fromJsonFile(const QString &path, Error *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Error::withDescription(ErrorDomain, UnreadableModelFileError, QStringLiteral("cannot read model %1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    return fromJson(file.readAll(), error);
}

} // namespace lk
