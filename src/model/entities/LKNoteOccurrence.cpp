/*
 * Registers note occurrences, dates new ones and removes those that lost their note or case. The
 * test is shouldDelete(), and the class side also asks for invalid occurrences to be deleted when
 * a save fails.
 */
#include "model/entities/LKNoteOccurrence.h"

#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/NoteStudySupport.h"

#include "foundation/Logging.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

namespace {

class LKNoteOccurrenceClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

} // namespace

void LKNoteOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKNoteOccurrence, LKNoteOccurrenceClass>(EntityName);
}

void LKNoteOccurrence::awakeFromInsert()
{
    generated::LKNoteOccurrence::awakeFromInsert();
    setCreationDate(NoteStudySupport::now(*this));
}

LKManagedObject *LKNoteOccurrence::parentForIndexing() const
{
    // The parent is the case, not the note; it is null while no case is set.
    return manualCase();
}

void LKNoteOccurrence::performPostMergeUpdate()
{
    if (!shouldDelete())
        return;
    systemLog(QStringLiteral("Deleting invalid LKNoteOccurrence"));
    // An occurrence without a context is left as it is.
    if (ManagedObjectContext *context = managedObjectContext())
        context->deleteObject(this);
}

} // namespace lk
