// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKLongTermStudySchedulerGenerated.h"

#include "study/scheduling/LKLongTermStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKLongTermStudyScheduler::EntityName = QStringLiteral("LKLongTermStudyScheduler");

void LKLongTermStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKLongTermStudyScheduler>(EntityName);
}

} // namespace lk::generated
