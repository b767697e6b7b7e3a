// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LibraryEntities.h"

#include "model/entities/LKManagedObject.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LKNoteTemplate.h"
#include "study/generated/StudyEntities.h"

namespace lk {

void registerLibraryEntityClasses()
{
    LKManagedObject::registerClass();
    LKNote::registerEntityClass();
    LKNoteOccurrence::registerEntityClass();
    LKNoteFacet::registerEntityClass();
    LKScalableText::registerEntityClass();
    LKMediaFile::registerEntityClass();
    LKNoteFacetRole::registerEntityClass();
    LKTag::registerEntityClass();
    LKCase::registerEntityClass();
    LKCollectionCase::registerEntityClass();
    LKManualCase::registerEntityClass();
    LKSmartCase::registerEntityClass();
    LKNoteTemplate::registerEntityClass();
    registerStudyEntityClasses();
}

} // namespace lk
