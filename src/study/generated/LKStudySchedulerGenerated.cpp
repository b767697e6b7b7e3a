// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKStudySchedulerGenerated.h"

#include "model/entities/LKManualCase.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKStudyScheduler::EntityName = QStringLiteral("LKStudyScheduler");
const QString LKStudyScheduler::ManualCaseKey = QStringLiteral("manualCase");

lk::LKManualCase *LKStudyScheduler::manualCase() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKManualCase>(toOne(property.relationship(entity(), ManualCaseKey)));
}

void LKStudyScheduler::setManualCase(lk::LKManualCase *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ManualCaseKey), value);
}

void LKStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKStudyScheduler>(EntityName);
}

} // namespace lk::generated
