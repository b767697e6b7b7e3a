// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKSmartCaseGenerated.h"

#include "model/entities/LKSmartCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKSmartCase::EntityName = QStringLiteral("LKSmartCase");
const QString LKSmartCase::PredicateKey = QStringLiteral("predicate");
const QString LKSmartCase::SortDescriptorsKey = QStringLiteral("sortDescriptors");

QVariant LKSmartCase::predicate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(PredicateKey));
    return value;
}

void LKSmartCase::setPredicate(const QVariant &value)
{
    setAttributeValue(entity()->attributeNamed(PredicateKey), value);
}

QVariant LKSmartCase::sortDescriptors() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(SortDescriptorsKey));
    return value;
}

void LKSmartCase::setSortDescriptors(const QVariant &value)
{
    setAttributeValue(entity()->attributeNamed(SortDescriptorsKey), value);
}

void LKSmartCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSmartCase>(EntityName);
}

} // namespace lk::generated
