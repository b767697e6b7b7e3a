// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKSmartCaseGenerated.h"

#include "model/entities/LKSmartCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKSmartCase::EntityName = QStringLiteral("LKSmartCase");
const QString LKSmartCase::PredicateKey = QStringLiteral("predicate");
const QString LKSmartCase::SortDescriptorsKey = QStringLiteral("sortDescriptors");

QVariant LKSmartCase::predicate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), PredicateKey));
    return value;
}

void LKSmartCase::setPredicate(const QVariant &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), PredicateKey), value);
}

QVariant LKSmartCase::sortDescriptors() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), SortDescriptorsKey));
    return value;
}

void LKSmartCase::setSortDescriptors(const QVariant &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), SortDescriptorsKey), value);
}

void LKSmartCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSmartCase>(EntityName);
}

} // namespace lk::generated
