/*
 * Gives the other notes of a case the structure of one note by way of a temporary template. The
 * template is filled from the source and applied to each of the others inside one undo group. The
 * local Step object deletes the template and closes the group on every way out.
 */
#include "editor/NoteStructureApplication.h"

#include "foundation/UndoManager.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

int applyNoteStructureToCase(LKNote *source, LKCase *aCase, const QString &actionName)
{
    ManagedObjectContext *context = source ? source->managedObjectContext() : nullptr;
    if (!context || !aCase || aCase->managedObjectContext() != context)
        return 0;
    QList<LKNote *> others = aCase->notes();
    others.removeAll(source);
    if (others.isEmpty())
        return 0;
    // Earlier changes are processed before the group opens, to keep them out of this undo step.
    context->processPendingChanges();
    // The step closes even when applying throws half-way.
    struct Step
    {
        ManagedObjectContext *context;
        UndoManager *undo;
        LKNoteTemplate *shape = nullptr;
        ~Step()
        {
            // An unsaved object that is deleted leaves no trace in the store.
            if (shape)
                context->deleteObject(shape);
            // Processed while the group is still open, so that these changes belong to it.
            context->processPendingChanges();
            if (undo)
                undo->endUndoGrouping();
        }
    } step{context, context->undoManager()};
    if (step.undo) {
        step.undo->beginUndoGrouping();
        step.undo->setActionName(actionName);
    }
    step.shape = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    step.shape->setPropertyList(source->propertyListIncludeContent(false));
    for (LKNote *note : std::as_const(others))
        step.shape->applyToNote(note);
    return int(others.size());
}

} // namespace lk
