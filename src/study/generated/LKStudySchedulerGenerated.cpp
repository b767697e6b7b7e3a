// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKStudySchedulerGenerated.h"

#include "model/entities/LKManualCase.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKStudyScheduler::EntityName = QStringLiteral("LKStudyScheduler");
const QString LKStudyScheduler::ManualCaseKey = QStringLiteral("manualCase");

lk::LKManualCase *LKStudyScheduler::manualCase() const
{
    return dynamic_cast<lk::LKManualCase *>(toOne(entity()->relationshipNamed(ManualCaseKey)));
}

void LKStudyScheduler::setManualCase(lk::LKManualCase *value)
{
    setToOne(entity()->relationshipNamed(ManualCaseKey), value);
}

void LKStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKStudyScheduler>(EntityName);
}

} // namespace lk::generated
