/*
 * Reads the notes of leaf cases for the controller, one case at a time, so that a list of boxes
 * can fill up while the main thread stays free. An unfiltered case is answered from a step posted
 * to the main thread; a filtered one is worked out on a background queue in a child context, and
 * only object ids come back. The loader writes the filtered leaf list straight into the
 * controller, whose generation count and filter settings tell it whether a result still fits.
 * Controller state is touched on the main thread alone, and each step that arrives there first
 * looks at the shared alive flag, which the destructor lowers.
 */
#include "library/LKCasesLoader.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lk {

namespace {

// The queue's work yields to everything else on the machine.
void lowerThreadPriority()
{
    // Linux applies the nice value to the single thread whose id is given, so the main thread
    // keeps its priority; 19 is the lowest there is.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
}

} // namespace

LKCasesLoader::LKCasesLoader(LKCasesController &controller)
    : m_controller(controller),
      m_backgroundQueue(std::make_unique<OperationQueue>(QStringLiteral("LKCasesController background"), 1))
{
}

LKCasesLoader::~LKCasesLoader()
{
    // Background work still under way finishes without us: its main-thread
    // steps find the flag down (the queue's wait keeps the main thread
    // turning for them).
    *m_alive = false;
    m_backgroundQueue->cancelAllOperations();
    m_backgroundQueue.reset();
}

// The cursor is the index of the next leaf to load, and none before the first call. With two
// leaves, the first call empties the list, calls back and starts leaf 0; the second starts leaf 1
// with last set, so its result marks the list fully loaded. A further call returns without calling
// back.
void LKCasesLoader::loadNextLeafCase(std::function<void()> refreshCallback)
{
    LKCasesController &c = m_controller;
    if (!m_loadingCursor) {
        m_fullyLoaded = c.m_unfilteredLeafCases.isEmpty();
        m_loading = !c.m_unfilteredLeafCases.isEmpty();
        c.m_filteredLeafCases = QList<LKCase *>();
        if (refreshCallback)
            refreshCallback();
        m_loadingCursor = 0;
    }
    if (*m_loadingCursor >= c.m_unfilteredLeafCases.size())
        return;
    LKCase *leaf = c.m_unfilteredLeafCases.at((*m_loadingCursor)++);
    const bool last = *m_loadingCursor == c.m_unfilteredLeafCases.size();
    // Taken now and compared when the notes arrive: a leaf pointer from a replaced list must not
    // be added to the new one.
    const quint64 generation = c.m_leafCasesGeneration;
    filteredNotesInLeafCase(
        leaf, [this, leaf, last, generation, refreshCallback](std::optional<QList<LKNote *>> notes) {
            LKCasesController &c = m_controller;
            if (generation != c.m_leafCasesGeneration || !notes)
                return;
            if (!c.m_filteredLeafCases)
                c.m_filteredLeafCases = QList<LKCase *>();
            // A case without notes is left out only while a filter is on; unfiltered, its empty
            // box still belongs in the list.
            if (!notes->isEmpty() || !c.notesAreFiltered())
                c.m_filteredLeafCases->append(leaf);
            m_fullyLoaded = last;
            m_loading = !last;
            if (refreshCallback)
                refreshCallback();
        });
}

// An empty list means the case has no notes, while none means the answer no longer counts. Once
// the loader is gone, the completion is dropped without a call.
void LKCasesLoader::filteredNotesInLeafCase(LKCase *leafCase, NotesCompletion completion)
{
    if (!completion)
        throw InvalidArgumentException(
            QStringLiteral("Invalid parameter not satisfying: %1").arg(QStringLiteral("completion != NULL")));
    // What the background may read: these copies, never the controller.
    const QVariantMap settings = m_controller.filterSettings();
    const LKNoteFilter filter = m_controller.currentFilter();
    // A null case gives a null id, which ends as an empty list, not as an error.
    const ObjectID caseID = leafCase ? leafCase->objectID() : ObjectID();
    ManagedObjectContext *main = m_controller.context();
    MainExecutor *mainExecutor = &m_controller.library().environment().mainExecutor();
    const std::shared_ptr<bool> alive = m_alive;
    if (!filter.isOn()) {
        // Unfiltered, a case's notes are its own ordered list, which the main
        // context answers from one keyed query as faults; a child context
        // would read every note whole and hand them back to be read again.
        mainExecutor->post([this, settings, caseID, main, alive, completion = std::move(completion)] {
            if (!*alive)
                return;
            std::optional<QList<LKNote *>> notes;
            // The step runs later than the request, so the context and the settings are compared
            // with those captured; the old context pointer is used only after it proves to be the
            // current one.
            if (m_controller.context() == main && m_controller.filterSettings() == settings) {
                notes = m_controller.cachedNotesOfLeafCase(caseID);
                if (!notes) {
                    // A case gone meanwhile shows no notes.
                    auto *aCase = caseID.isNull()
                                      ? nullptr
                                      : dynamic_cast<LKCase *>(main->existingObjectWithID(caseID));
                    notes = aCase ? m_controller.readNotesOfLeafCase(aCase) : QList<LKNote *>();
                }
            }
            completion(notes);
        });
        return;
    }
    m_backgroundQueue->addBlock([this, settings, filter, caseID, main, mainExecutor, alive,
                                 completion = std::move(completion)](Operation &operation) {
        lowerThreadPriority();
        std::optional<QList<LKNote *>> cached;
        bool usable = false;
        // Waiting here lets the block write to this thread's locals by reference, and the flag is
        // read on the thread that lowers it.
        mainExecutor->runOnMainAndWait([&] {
            // The main context may have gone with a reset of the library.
            usable = *alive && main && m_controller.context() == main;
            if (!usable)
                return;
            cached = m_controller.cachedNotesOfLeafCase(caseID);
        });
        QList<ObjectID> noteIDs;
        if (usable && !cached && !caseID.isNull() && !operation.isCancelled()) {
            ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
            child.setUndoManager(nullptr);
            child.performAndWait([&] {
                if (auto *aCase = dynamic_cast<LKCase *>(child.existingObjectWithID(caseID)))
                    for (LKNote *note : filter.notesOfCase(aCase, nullptr))
                        noteIDs.append(note->objectID());
                // The child's notes end here; the ids gathered above stay valid and are turned
                // into the main context's own notes below.
                child.reset();
            });
        }
        mainExecutor->runOnMainAndWait([&] {
            if (!*alive)
                return;
            std::optional<QList<LKNote *>> notes = cached;
            if (!notes && usable && m_controller.context() == main) {
                notes.emplace();
                for (ManagedObject *object : main->existingObjectsWithIDs(noteIDs))
                    if (auto *note = dynamic_cast<LKNote *>(object))
                        notes->append(note);
            }
            // This comes last so that it also covers cached notes and a filter changed during the
            // search.
            if (operation.isCancelled() || m_controller.filterSettings() != settings)
                notes.reset();
            completion(notes);
        });
    });
}

// Dropping the cursor makes the next load start over with an emptied list.
void LKCasesLoader::cancelLoading()
{
    cancelBackgroundOperations();
    m_loading = false;
    m_fullyLoaded = false;
    m_loadingCursor.reset();
}

void LKCasesLoader::cancelBackgroundOperations()
{
    m_backgroundQueue->cancelAllOperations();
}

void LKCasesLoader::waitUntilFinished()
{
    m_backgroundQueue->waitUntilAllOperationsAreFinished();
}

// Counts queued work only: an unfiltered request is posted to the main thread and does not show
// here, nor does waitUntilFinished wait for it.
bool LKCasesLoader::hasActiveLoads() const
{
    return m_backgroundQueue->operationCount() > 0;
}

void LKCasesLoader::prefetchCases(const QList<LKManualCase *> &cases)
{
    QList<ObjectID> ids;
    // A temporary id belongs to a case not yet saved, for which the store has nothing to read.
    for (LKManualCase *c : cases)
        if (c && !c->objectID().isTemporary())
            ids.append(c->objectID());
    ManagedObjectContext *main = m_controller.context();
    if (ids.isEmpty() || !main)
        return;
    MainExecutor *mainExecutor = &m_controller.library().environment().mainExecutor();
    const std::shared_ptr<bool> alive = m_alive;
    m_backgroundQueue->addBlock([this, ids, main, mainExecutor, alive](Operation &operation) {
        lowerThreadPriority();
        bool usable = false;
        mainExecutor->runOnMainAndWait([&] { usable = *alive && m_controller.context() == main; });
        // Cancelling takes effect up to this point; a fetch once begun runs to its end.
        if (!usable || operation.isCancelled())
            return;
        ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
        child.setUndoManager(nullptr);
        child.performAndWait([&] {
            QVariantList list;
            for (const ObjectID &id : ids)
                list.append(objectVariant(child.objectWithID(id)));
            FetchRequest request(LKManualCase::EntityName,
                                 Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(list)}));
            // Each path extends the one before it by a step, from occurrences to notes to facets
            // to texts, so that whole levels are read together instead of object by object.
            request.relationshipKeyPathsForPrefetching = {
                QStringLiteral("noteOccurrences"),
                QStringLiteral("noteOccurrences.note"),
                QStringLiteral("noteOccurrences.note.noteFacets"),
                QStringLiteral("noteOccurrences.note.noteFacets.scalableText"),
            };
            Error error;
            // The fetched cases and the error are both left unused, since the reading itself is
            // the purpose; a failed fetch just warms nothing.
            child.executeFetchRequest(request, &error);
            child.reset();
        });
    });
}

} // namespace lk
