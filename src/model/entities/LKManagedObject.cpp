/*
 * Gives model objects their shared behaviour: unique ids, order indexes, removal after a failed
 * save, and conversion to and from property lists. What is copied is decided by flags in the
 * model's userInfo, not by code for each entity. Writing starts at propertyListIncludeContent,
 * which sends each included property to the attribute or relationship method and recurses into
 * related objects. Reading either sets one property, where related objects come from the
 * destination's class side, or updates an existing object graph in place through
 * recursivelySetAttributesWithPropertyList. Both directions pick transformers through
 * copyTransformerOf, so a value is read back with the one that wrote it, given the same
 * transformers.
 */
#include "model/entities/LKManagedObject.h"

#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKUniqueAttributeCache.h"

#include "foundation/Logging.h"
#include "foundation/UniqueId.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ValueTransformer.h"

#include <algorithm>
#include <mutex>

namespace lk {

const QString LKManagedObject::UniqueIdKey = QStringLiteral("uniqueId");
const QString LKManagedObject::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKManagedObject::PropertyListVersionKey = QStringLiteral("propertyListVersion");
const QString LKManagedObject::IncludeInCopyKey = QStringLiteral("includeInCopy");
const QString LKManagedObject::ExcludeFromTemplateKey = QStringLiteral("excludeFromTemplate");
const QString LKManagedObject::CopyValueTransformerNameKey = QStringLiteral("copyValueTransformerName");
const QString LKManagedObject::UniqueAttributeForCopyKey = QStringLiteral("uniqueAttributeForCopy");

namespace {

// The transformer that carries an attribute into property lists: the copy
// transformer when the model names one, else the attribute's own; null when
// neither name is registered (the value then passes unchanged).
std::shared_ptr<const ValueTransformer> copyTransformerOf(const AttributeDescription *attribute,
                                                          const CopyTransformers &transformers)
{
    QString name = attribute->userInfo().value(LKManagedObject::CopyValueTransformerNameKey).toString();
    if (name.isEmpty())
        name = attribute->valueTransformerName();
    if (name.isEmpty())
        return nullptr;
    // A transformer handed in by the caller wins over one registered under the same name.
    if (const auto given = transformers.constFind(name); given != transformers.constEnd())
        return *given;
    return ValueTransformer::valueTransformerForName(name);
}

// A QVariant can be valid, that is carry a type, and still be null; both forms count as no value.
bool hasValue(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

} // namespace

// The object takes itself out of the cache it is linked to, if any, so that the cache does not
// keep a pointer to freed memory.
LKManagedObject::~LKManagedObject()
{
    if (LKUniqueAttributeCache *cache = m_uniqueAttributeCache.load())
        cache->forget(this);
}

void LKManagedObject::registerClass()
{
    // Several threads may arrive here first; one registers and the others wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] {
        LKManagedObjectClass::registerEntityClass<LKManagedObject>(QStringLiteral("LKManagedObject"));
    });
}

void LKManagedObject::awakeFromInsert()
{
    QSXSynchronizedManagedObject::awakeFromInsert();
    setUniqueId(UniqueId::orderedProcessUniqueString());
}

QString LKManagedObject::uniqueId() const
{
    return valueForKey(UniqueIdKey).toString();
}

void LKManagedObject::setUniqueId(const QString &uniqueId)
{
    setValue(uniqueId, UniqueIdKey);
}

const LKManagedObjectClass *LKManagedObject::objectClass() const
{
    return LKManagedObjectClass::forEntity(entity());
}

// Orders by address: consistent while both objects live, but without meaning in another run, so
// the result must not be stored. The casts to integers give unrelated pointers a defined order.
int LKManagedObject::compare(const LKManagedObject *other) const
{
    const auto a = reinterpret_cast<quintptr>(this);
    const auto b = reinterpret_cast<quintptr>(other);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool LKManagedObject::userInfoFlag(const PropertyDescription *property, const QString &key)
{
    const QVariant value = property->userInfo().value(key);
    // Text needs its own reading because QVariant::toBool takes any string but an empty one, "0"
    // and "false" for true, so "NO" would switch a flag on. A missing key falls through to toBool
    // and gives false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
               text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
    }
    return value.toBool();
}

// --- Order indexes -----------------------------------------------------------

const QList<SortDescriptor> &LKManagedObject::orderIndexSortDescriptors()
{
    static const QList<SortDescriptor> descriptors{SortDescriptor(OrderIndexKey, true)};
    return descriptors;
}

quint64 LKManagedObject::orderIndexOf(const ManagedObject *object)
{
    // An object without an index sorts as if it had 0.
    const QVariant value = object->valueForKey(OrderIndexKey);
    return hasValue(value) ? value.toULongLong() : 0;
}

void LKManagedObject::reindexInstances(const QList<ManagedObject *> &objects)
{
    // Writes only where the number changes: indexes 0, 2, 3 become 0, 1, 2 with two writes, and
    // the first object is left untouched. A null entry still uses up its position.
    quint64 index = 0;
    for (ManagedObject *object : objects) {
        if (object && orderIndexOf(object) != index)
            object->setValue(QVariant::fromValue(qint64(index)), OrderIndexKey);
        ++index;
    }
}

QList<ManagedObject *> LKManagedObject::orderedMembers(const RelationshipDescription *relationship) const
{
    const QSet<ManagedObject *> members = toMany(relationship);
    QList<ManagedObject *> ordered(members.cbegin(), members.cend());
    const EntityDescription *destination = relationship->destinationEntity();
    // Members of an entity without an orderIndex attribute come out in the set's own order, which
    // callers must not rely on.
    if (destination && destination->attributeNamed(OrderIndexKey)) {
        std::stable_sort(ordered.begin(), ordered.end(), [](const ManagedObject *a, const ManagedObject *b) {
            const quint64 ia = orderIndexOf(a);
            const quint64 ib = orderIndexOf(b);
            // Equal indexes (a list not yet renumbered) still come out in one
            // order for the run.
            return ia != ib ? ia < ib : a < b;
        });
    }
    return ordered;
}

// --- Repair ----------------------------------------------------------------------

void LKManagedObject::repairForError(const Error &error)
{
    const LKManagedObjectClass *cls = objectClass();
    if (!cls || !cls->deletesInvalidObjectsAfterFailedSave())
        return;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    // A null error counts as repairable, so the object can be removed without a stated cause. An
    // error with a code not listed here leaves it in place.
    const bool repairable =
        error.isNull() || error.code() == ManagedObjectContext::ManagedObjectValidationError ||
        error.code() == ManagedObjectContext::ValidationMissingMandatoryPropertyError ||
        error.code() == ManagedObjectContext::ValidationRelationshipLacksMinimumCountError;
    if (repairable)
        context->deleteObject(this);
}

// --- Writing ---------------------------------------------------------------------

QList<const PropertyDescription *>
LKManagedObject::propertyDescriptionsForInclusionInPropertyListIncludeContent(bool includeContent) const
{
    QList<const PropertyDescription *> included;
    for (const PropertyDescription *property : entity()->properties()) {
        // Copying is opt-in: a property without the flag stays out. One that also carries
        // ExcludeFromTemplateKey is written when includeContent is true and left out when it is
        // false.
        if (!userInfoFlag(property, IncludeInCopyKey))
            continue;
        if (!includeContent && userInfoFlag(property, ExcludeFromTemplateKey))
            continue;
        included.append(property);
    }
    return included;
}

QVariantMap LKManagedObject::propertyListIncludeContent(bool includeContent, const CopyTransformers &transformers) const
{
    QVariantMap propertyList;
    // The version stands beside the properties under its own key, which
    // recursivelySetAttributesWithPropertyList skips.
    propertyList.insert(PropertyListVersionKey, QVariant::fromValue(quint64(1)));
    for (const PropertyDescription *property :
         propertyDescriptionsForInclusionInPropertyListIncludeContent(includeContent)) {
        const QVariant value = propertyListForPropertyDescription(property, includeContent, transformers);
        // A property without a value gets no key, so an in-place read leaves that property as it
        // is instead of clearing it. An empty to-many relationship does have a value, an empty
        // list, and is written.
        if (hasValue(value))
            propertyList.insert(property->name(), value);
    }
    return propertyList;
}

QVariant LKManagedObject::propertyListForPropertyDescription(const PropertyDescription *property,
                                                             bool includeContent, const CopyTransformers &transformers) const
{
    if (property->isRelationship())
        return propertyListForRelationshipDescription(static_cast<const RelationshipDescription *>(property),
                                                      includeContent, transformers);
    if (property->isAttribute())
        return propertyListForAttributeDescription(static_cast<const AttributeDescription *>(property),
                                                   includeContent, transformers);
    return {};
}

QVariant LKManagedObject::propertyListForRelationshipDescription(const RelationshipDescription *relationship,
                                                                 bool includeContent, const CopyTransformers &transformers) const
{
    // This method and propertyListIncludeContent call each other without noting which objects were
    // visited. The relationships flagged for copying must therefore form no cycle: flag one side
    // of a pair, not its inverse as well.
    if (relationship->isToMany()) {
        QVariantList members;
        // The position in the list carries the order, and an in-place read later pairs elements
        // with members by that position.
        for (ManagedObject *member : orderedMembers(relationship)) {
            if (auto *object = dynamic_cast<LKManagedObject *>(member))
                members.append(object->propertyListIncludeContent(includeContent, transformers));
        }
        return members;
    }
    auto *target = dynamic_cast<LKManagedObject *>(toOne(relationship));
    if (!target)
        return {};
    return target->propertyListIncludeContent(includeContent, transformers);
}

QVariant LKManagedObject::propertyListForAttributeDescription(const AttributeDescription *attribute,
                                                              bool includeContent, const CopyTransformers &transformers) const
{
    Q_UNUSED(includeContent);
    const QVariant value = attributeValue(attribute);
    // The transformer is also handed a missing value, so it must cope with null.
    if (auto transformer = copyTransformerOf(attribute, transformers))
        return transformer->transformedValue(value);
    return value;
}

// --- Reading ---------------------------------------------------------------------

void LKManagedObject::setValueForAttributeDescription(const AttributeDescription *attribute,
                                                      const QVariant &propertyList, const CopyTransformers &transformers)
{
    QVariant value = propertyList;
    if (auto transformer = copyTransformerOf(attribute, transformers)) {
        // With a one-way transformer the value is set just as it stands in the property list.
        if (transformer->allowsReverseTransformation())
            value = transformer->reverseTransformedValue(propertyList);
    }
    // Property lists come from the pasteboard and from archives: a value of
    // the wrong type is skipped rather than failing the whole read.
    try {
        setValue(value, attribute->name());
    } catch (const InvalidArgumentException &e) {
        qCWarning(lcModel) << "Skipping" << attribute->name() << "of" << entity()->name() << ":" << e.what();
    }
}

void LKManagedObject::setValueForRelationshipDescription(const RelationshipDescription *relationship,
                                                         const QVariant &propertyList, const CopyTransformers &transformers)
{
    const LKManagedObjectClass *destination =
        LKManagedObjectClass::forEntity(relationship->destinationEntity());
    ManagedObjectContext *context = managedObjectContext();
    if (!destination || !context)
        return;
    const QString unique = relationship->userInfo().value(UniqueAttributeForCopyKey).toString();
    if (relationship->isToMany()) {
        if (propertyList.typeId() != QMetaType::QVariantList)
            return;
        // A set drops the order of the list, so the members' order survives only through their own
        // orderIndex. Elements that are not maps are passed over, and two elements answered by the
        // same object count once.
        QSet<ManagedObject *> members;
        for (const QVariant &element : propertyList.toList()) {
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            if (LKManagedObject *member =
                    destination->managedObjectFromPropertyList(element.toMap(), unique, context, transformers))
                members.insert(member);
        }
        // An empty list leads to an empty relationship, whereas a value that is not a list
        // returned above and changed nothing.
        setToMany(relationship, members);
        return;
    }
    if (propertyList.typeId() != QMetaType::QVariantMap)
        return;
    setToOne(relationship,
             destination->managedObjectFromPropertyList(propertyList.toMap(), unique, context, transformers));
}

void LKManagedObject::recursivelySetAttributesWithPropertyList(const QVariantMap &propertyList, const CopyTransformers &transformers)
{
    for (auto it = propertyList.cbegin(); it != propertyList.cend(); ++it) {
        if (it.key() == PropertyListVersionKey)
            continue;
        // Keys the entity does not know are ignored, so a list with extra entries can still be
        // read.
        const PropertyDescription *property = entity()->propertyNamed(it.key());
        if (!property)
            continue;
        if (property->isAttribute()) {
            setValueForAttributeDescription(static_cast<const AttributeDescription *>(property), it.value(),
                                            transformers);
            continue;
        }
        const auto *relationship = static_cast<const RelationshipDescription *>(property);
        if (relationship->isToMany()) {
            if (it.value().typeId() != QMetaType::QVariantList)
                continue;
            const QVariantList elements = it.value().toList();
            // The order is taken once, before any member is updated. An element may write a new
            // orderIndex to its member, and the later pairs must not shift because of it.
            const QList<ManagedObject *> members = orderedMembers(relationship);
            // Pairs only as far as both sides reach: three elements against two members update
            // those two and ignore the third element. No member is created or removed, and surplus
            // members stay unchanged.
            const qsizetype count = std::min(elements.size(), members.size());
            for (qsizetype k = 0; k < count; ++k) {
                auto *member = dynamic_cast<LKManagedObject *>(members.at(k));
                if (member && elements.at(k).typeId() == QMetaType::QVariantMap)
                    member->recursivelySetAttributesWithPropertyList(elements.at(k).toMap(), transformers);
            }
            continue;
        }
        if (it.value().typeId() != QMetaType::QVariantMap)
            continue;
        // With a unique attribute named, the relationship is pointed at the object the class side
        // answers for the list, rather than writing the values over the present target. Without
        // one, the present target is updated in place, and a relationship with no target is left
        // empty.
        if (!relationship->userInfo().value(UniqueAttributeForCopyKey).toString().isEmpty()) {
            setValueForRelationshipDescription(relationship, it.value(), transformers);
        } else if (auto *target = dynamic_cast<LKManagedObject *>(toOne(relationship))) {
            target->recursivelySetAttributesWithPropertyList(it.value().toMap(), transformers);
        }
    }
}

} // namespace lk
