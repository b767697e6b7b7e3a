#include "library/LKStackNoteCounts.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

namespace lk {

namespace {

// Whether the context holds changes the stores' counts would miss since the
// last save: occurrences inserted, deleted or changed (moved to another
// stack), notes inserted or deleted (a deleted note's occurrences go with
// it).
bool hasUnsavedOccurrences(ManagedObjectContext &context)
{
    if (!context.hasChanges())
        return false;
    const auto isOccurrence = [](const ManagedObject *object) {
        return dynamic_cast<const LKNoteOccurrence *>(object) != nullptr;
    };
    const auto isOccurrenceOrNote = [&](const ManagedObject *object) {
        return isOccurrence(object) || dynamic_cast<const LKNote *>(object) != nullptr;
    };
    const QList<ManagedObject *> inserted = context.insertedObjects();
    const QList<ManagedObject *> updated = context.updatedObjects();
    const QList<ManagedObject *> deleted = context.deletedObjects();
    return std::any_of(inserted.cbegin(), inserted.cend(), isOccurrenceOrNote) ||
           std::any_of(deleted.cbegin(), deleted.cend(), isOccurrenceOrNote) ||
           std::any_of(updated.cbegin(), updated.cend(), isOccurrence);
}

} // namespace

LKStackNoteCounts::LKStackNoteCounts(LKLibrary &library) : m_library(library) {}

LKStackNoteCounts::~LKStackNoteCounts()
{
    if (m_forgetScheduled)
        m_library.environment().scheduler().removeEndOfPassHooks(this);
}

void LKStackNoteCounts::forget()
{
    m_counts.reset();
}

std::optional<quint64> LKStackNoteCounts::savedCountOfNotes(const LKManualCase &stack)
{
    ManagedObjectContext *context = m_library.managedObjectContext();
    const ObjectID &id = stack.objectID();
    if (!context || stack.managedObjectContext() != context || id.isTemporary())
        return std::nullopt;
    if (hasUnsavedOccurrences(*context))
        return std::nullopt;
    const GroupedCounts *known = counts();
    if (!known)
        return std::nullopt;
    const auto ofStore = known->constFind(id.persistentStore());
    return ofStore == known->constEnd() ? 0 : ofStore->value(id.key(), 0);
}

const GroupedCounts *LKStackNoteCounts::counts()
{
    if (!m_counts) {
        Error error;
        std::optional<GroupedCounts> counts;
        if (ManagedObjectContext *context = m_library.managedObjectContext())
            counts = storedCountsGroupedByToOne(*context, FetchRequest(LKNoteOccurrence::EntityName),
                                                LKNoteOccurrence::ManualCaseKey, &error);
        if (!counts && !error.isNull())
            qCWarning(lcLibrary).noquote()
                << "The stacks' note counts cannot be read:" << error.localizedDescription();
        m_counts = std::move(counts);
        // Good for this pass only: later changes are not seen by it.
        if (!m_forgetScheduled) {
            m_forgetScheduled = true;
            m_library.environment().scheduler().atEndOfPass(this, QStringLiteral("forgetStackNoteCounts"),
                                                            [this] {
                                                                m_counts.reset();
                                                                m_forgetScheduled = false;
                                                            });
        }
    }
    return m_counts->has_value() ? &**m_counts : nullptr;
}

} // namespace lk
