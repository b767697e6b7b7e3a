#include "library/LKStackNoteCounts.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"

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
    m_stackCounts.clear();
}

std::optional<quint64> LKStackNoteCounts::savedCountOfNotes(const LKManualCase &stack)
{
    ManagedObjectContext *context = m_library.managedObjectContext();
    const ObjectID &id = stack.objectID();
    if (!context || stack.managedObjectContext() != context || id.isTemporary())
        return std::nullopt;
    if (hasUnsavedOccurrences(*context))
        return std::nullopt;
    if (const auto counted = m_stackCounts.constFind(id.persistentStore());
        counted != m_stackCounts.constEnd() && counted->contains(id.key()))
        return counted->value(id.key());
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
        forgetAtEndOfPass();
    }
    return m_counts->has_value() ? &**m_counts : nullptr;
}

void LKStackNoteCounts::countStacks(const QList<const LKManualCase *> &stacks)
{
    ManagedObjectContext *context = m_library.managedObjectContext();
    if (stacks.isEmpty() || !context || m_counts || hasUnsavedOccurrences(*context))
        return;
    // Each stack's own count on the store's connection, whose cache holds
    // what the screen read: for a few stacks that reads far less than the
    // grouped count of every occurrence on a connection of its own.
    for (const LKManualCase *stack : stacks) {
        const ObjectID &id = stack->objectID();
        if (stack->managedObjectContext() != context || id.isTemporary() ||
            m_stackCounts.value(id.persistentStore()).contains(id.key()))
            continue;
        Error error;
        const qint64 count = context->countForFetchRequest(
            FetchRequest(LKNoteOccurrence::EntityName,
                         Predicate::withFormat(QStringLiteral("manualCase = %@"), {objectVariant(stack)})),
            &error);
        // Not counted so: answered by the whole library's count.
        if (count < 0)
            continue;
        m_stackCounts[id.persistentStore()].insert(id.key(), quint64(count));
    }
    forgetAtEndOfPass();
}

void LKStackNoteCounts::forgetAtEndOfPass()
{
    // Good for this pass only: later changes are not seen by it.
    if (m_forgetScheduled)
        return;
    m_forgetScheduled = true;
    m_library.environment().scheduler().atEndOfPass(this, QStringLiteral("forgetStackNoteCounts"), [this] {
        forget();
        m_forgetScheduled = false;
    });
}

} // namespace lk
