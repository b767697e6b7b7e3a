#include "study/scheduling/LKScheduleManager.h"

#include <atomic>

#include "foundation/Calendar.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "model/entities/LKManualCase.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"
#include "study/scheduling/DailyDueUpdate.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleManagerClass.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/scheduling/NoteScheduling.h"
#include "study/scheduling/ParentEditGuard.h"

namespace lk {

const QString LKScheduleManager::SharedUniqueId = QStringLiteral("LKSharedDueNotesManager");
const QString LKScheduleManager::DueNotesDidUpdateNotification =
    QStringLiteral("LKDueNotesDidUpdateNotification");
const QString LKScheduleManager::BackgroundUpdateDidEndNotification =
    QStringLiteral("LKScheduleManagerBackgroundUpdateDidEnd");

namespace {

QString describe(const std::exception &e)
{
    if (const auto *exception = dynamic_cast<const Exception *>(&e))
        return exception->reason();
    return QString::fromUtf8(e.what());
}

// Study bookkeeping never enters the user's undo history: pending changes
// are closed off before registration stops and processed again before it
// resumes, so no change of ours lands in an open undo group.
class UndoRegistrationPause
{
public:
    explicit UndoRegistrationPause(ManagedObjectContext *context)
        : m_context(context), m_undo(context->undoManager())
    {
        m_context->processPendingChanges();
        if (m_undo)
            m_undo->disableUndoRegistration();
    }
    ~UndoRegistrationPause()
    {
        m_context->processPendingChanges();
        if (m_undo)
            m_undo->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause &) = delete;
    UndoRegistrationPause &operator=(const UndoRegistrationPause &) = delete;

private:
    ManagedObjectContext *m_context;
    UndoManager *m_undo;
};

} // namespace

// The child context of a daily update in flight. It is released on the main
// thread, outside its own queue.
struct LKScheduleManager::BackgroundUpdate
{
    std::unique_ptr<ManagedObjectContext> child;
    std::atomic<bool> cancelled{false};
};

LKScheduleManager::~LKScheduleManager() = default;

void LKScheduleManager::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKScheduleManager, LKScheduleManagerClass>(EntityName);
}

void LKScheduleManager::awakeFromInsert()
{
    generated::LKScheduleManager::awakeFromInsert();
    setUniqueId(SharedUniqueId);
    setCreationDate(noteScheduling::now(*this));
}

void LKScheduleManager::awakeFromFetch()
{
    generated::LKScheduleManager::awakeFromFetch();
    if (!creationDate().isValid())
        setCreationDate(noteScheduling::now(*this));
}

LKScheduleManager *
LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    UndoRegistrationPause pause(context);
    return context->insert<LKScheduleManager>(EntityName);
}

FetchRequest LKScheduleManager::sharedScheduleManagerFetchRequest()
{
    static const PredicatePtr shared =
        Predicate::withFormat(QStringLiteral("uniqueId = \"LKSharedDueNotesManager\""));
    return FetchRequest(EntityName, shared, {SortDescriptor(CreationDateKey, true)});
}

LKScheduleManager *
LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    const QList<ManagedObject *> found = context->executeFetchRequest(sharedScheduleManagerFetchRequest());
    return found.isEmpty() ? nullptr : dynamic_cast<LKScheduleManager *>(found.last());
}

void LKScheduleManager::postDueNotesDidUpdate()
{
    if (ManagedObjectContext *context = managedObjectContext())
        context->notificationCenter().post(DueNotesDidUpdateNotification, this);
}

void LKScheduleManager::updateDueStatusOfAllNotes()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    {
        UndoRegistrationPause pause(context);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                const QList<ManagedObject *> schedulers =
                    context->executeFetchRequest(FetchRequest(LKStudyScheduler::EntityName));
                for (ManagedObject *object : schedulers) {
                    if (auto *scheduler = dynamic_cast<LKStudyScheduler *>(object)) {
                        noteScheduling::prefetchForDueSelectionOfCase(scheduler->manualCase());
                        scheduler->updateNotes();
                    }
                }
                setDateOfLastDueStatusUpdate(noteScheduling::now(*this));
                break;
            } catch (const std::exception &e) {
                systemLog(QStringLiteral("Exception thrown updating study schedules: %1").arg(describe(e)));
            }
        }
    }
    if (context->environment().mainExecutor().isMainThread())
        postDueNotesDidUpdate();
}

void LKScheduleManager::updateDueStatusOfNotesInManualCase(LKManualCase *manualCase, bool postNotification)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    {
        UndoRegistrationPause pause(context);
        try {
            if (LKStudyScheduler *scheduler = manualCase ? manualCase->studyScheduler() : nullptr) {
                noteScheduling::prefetchForDueSelectionOfCase(manualCase);
                scheduler->updateNotes();
            }
        } catch (const std::exception &e) {
            systemLog(QStringLiteral("Failed to update note schedules. Exception: %1").arg(describe(e)));
        }
    }
    if (postNotification && context->environment().mainExecutor().isMainThread())
        postDueNotesDidUpdate();
}

void LKScheduleManager::updateRetentionProbabilities()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    UndoRegistrationPause pause(context);
    const QDateTime now = noteScheduling::now(*this);
    const FetchRequest request(
        LKFacetPermutation::EntityName,
        Predicate::withFormat(QStringLiteral("dateOfLastUpdate < %@"), {now.addSecs(-86400)}));
    for (ManagedObject *object : context->executeFetchRequest(request)) {
        if (auto *pair = dynamic_cast<LKFacetPermutation *>(object)) {
            pair->setOneYearRetentionAtLastUpdate(pair->probabilityOfRetentionAfterOneYear());
            pair->setDateOfLastUpdate(now);
        }
    }
}

void LKScheduleManager::scheduledUpdate()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    MainExecutor &mainExecutor = context->environment().mainExecutor();
    const std::weak_ptr<char> alive = m_lifetime;
    mainExecutor.post([this, alive] {
        if (!alive.expired())
            updateDueStatusOfAllNotesIfNewDay();
    });
    mainExecutor.post([this, alive] {
        if (!alive.expired())
            updateRetentionProbabilities();
    });
}

void LKScheduleManager::cancelDueStatusUpdate()
{
    if (m_background)
        m_background->cancelled.store(true);
}

namespace {

// The saved notes of a case as a context of the file's alone counts them
// (from the index of occurrences); 0 for a case not saved yet.
quint64 savedNoteCount(ManagedObjectContext &counter, const ObjectID &caseID)
{
    if (caseID.isTemporary())
        return 0;
    auto *saved = dynamic_cast<LKManualCase *>(counter.existingObjectWithID(caseID));
    return saved ? saved->countOfNotes() : 0;
}

} // namespace

void LKScheduleManager::updateDueStatusOfAllNotesInBatches(ManagedObjectContext &child,
                                                           const ObjectID &managerID,
                                                           const std::function<void()> &pushAndForget,
                                                           const std::function<bool()> &cancelled)
{
    for (int attempt = 0; attempt < 2 && !cancelled(); ++attempt) {
        try {
            // The cases under the common selection go together, their notes
            // read in the file's order; a scheduler with a selection of its
            // own runs it case by case, in batches.
            QList<ObjectID> schedulers;
            QList<ObjectID> commonCases;
            for (ManagedObject *object :
                 child.executeFetchRequest(FetchRequest(LKStudyScheduler::EntityName))) {
                auto *scheduler = dynamic_cast<LKStudyScheduler *>(object);
                if (!scheduler)
                    continue;
                if (scheduler->hasOwnDueSelection())
                    schedulers.append(object->objectID());
                else if (LKManualCase *manualCase = scheduler->manualCase())
                    commonCases.append(manualCase->objectID());
            }
            // A few cases at a time: each read of a batch goes over the
            // tables once for all of them, and the child holds no more. A
            // batch ends at a number of cases or of notes, whichever comes
            // first, so that what the child holds follows the batch and not
            // the size of the library's cases (one case larger than the
            // limit goes alone).
            constexpr qsizetype casesPerBatch = 10;
            constexpr quint64 notesPerBatch = 10000;
            // The cases' sizes are counted in the file by a context of
            // their own: a child's count would read the occurrences through
            // the main context, which would keep them.
            ManagedObjectContext counter(child.sharedPersistentStoreCoordinator(), &child.environment());
            for (qsizetype next = 0; next < schedulers.size();) {
                if (cancelled())
                    return;
                QList<LKStudyScheduler *> batch;
                QList<LKManualCase *> cases;
                quint64 notes = 0;
                for (; next < schedulers.size() && batch.size() < casesPerBatch; ++next) {
                    auto *scheduler =
                        dynamic_cast<LKStudyScheduler *>(child.existingObjectWithID(schedulers[next]));
                    if (!scheduler)
                        continue;
                    LKManualCase *manualCase = scheduler->manualCase();
                    const quint64 caseNotes =
                        manualCase ? savedNoteCount(counter, manualCase->objectID()) : 0;
                    if (!batch.isEmpty() && notes + caseNotes > notesPerBatch)
                        break;
                    notes += caseNotes;
                    batch.append(scheduler);
                    cases.append(manualCase);
                }
                // A quit asked for during the batch's reads need not wait
                // for the rest of them.
                if (!noteScheduling::prefetchForDueSelectionOfCases(cases, cancelled))
                    return;
                for (LKStudyScheduler *scheduler : std::as_const(batch)) {
                    // Each case's selection stands on its own: stopping
                    // between two leaves no case half done in the parent.
                    if (cancelled())
                        return;
                    scheduler->updateNotes();
                }
                pushAndForget();
            }
            if (!dailyDueUpdate::updateCases(child, commonCases, pushAndForget, cancelled))
                return;
            if (auto *manager = dynamic_cast<LKScheduleManager *>(child.existingObjectWithID(managerID)))
                manager->setDateOfLastDueStatusUpdate(noteScheduling::now(*manager));
            return;
        } catch (const std::exception &e) {
            systemLog(QStringLiteral("Exception thrown updating study schedules: %1").arg(describe(e)));
        }
    }
}

void LKScheduleManager::updateDueStatusOfAllNotesIfNewDay()
{
    ManagedObjectContext *context = managedObjectContext();
    // One run at a time: the timer may tick again before a run has ended.
    if (!context || m_background)
        return;
    const Calendar &calendar = Calendar::sharedGregorianCalendar();
    const QDateTime last = dateOfLastDueStatusUpdate();
    if (last.isValid() &&
        calendar.startOfDayOnDate(last) == calendar.startOfDayOnDate(noteScheduling::now(*this)))
        return;
    // Only a main-queue context can take a background child's push from
    // another thread; any other context runs the update in place.
    if (context->concurrencyType() != ManagedObjectContext::ConcurrencyType::MainQueue) {
        updateDueStatusOfAllNotes();
        return;
    }

    auto update = std::make_shared<BackgroundUpdate>();
    update->child =
        std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue, context);
    m_background = update;
    ManagedObjectContext *child = update->child.get();
    const ObjectID managerID = objectID();
    MainExecutor *mainExecutor = &context->environment().mainExecutor();
    const std::weak_ptr<BackgroundUpdate> running = update;
    std::atomic<bool> *cancelledFlag = &update->cancelled; // lives with the child that runs this
    child->perform([this, child, context, managerID, mainExecutor, running, cancelledFlag] {
        // The check for edits made on the main thread meanwhile and the push
        // run in one turn of the main thread, so no edit slips in between.
        // The parent takes the push with its undo registration off. The
        // child then forgets what it read.
        auto cancelled = [cancelledFlag] { return cancelledFlag->load(); };
        auto pushAndForget = [child, context, cancelled] {
            // A cancelled update hands over nothing more: the quit that
            // cancelled it may already have saved.
            if (cancelled()) {
                child->reset();
                return;
            }
            context->performAndWait([&] {
                keepEditsMadeInParentMeanwhile(*child, *context);
                Error saveError;
                if (!child->save(&saveError))
                    systemLog(
                        QStringLiteral("Failed to save schedule changes: %1").arg(saveError.toString()));
            });
            child->reset();
        };
        Error error;
        if (!child->existingObjectWithID(managerID, &error))
            systemLog(QStringLiteral("Could not retrieve scheduler: %1").arg(error.toString()));
        else
            updateDueStatusOfAllNotesInBatches(*child, managerID, pushAndForget, cancelled); // posts nothing
        pushAndForget();
        mainExecutor->post([this, running] {
            // Gone when the manager went away meanwhile. One lock, checked:
            // expired() then lock() would test one moment and use another.
            // The lock is let go at once so that the reset below still ends
            // the update and its child here.
            bool wasCancelled = false;
            if (const std::shared_ptr<BackgroundUpdate> update = running.lock())
                wasCancelled = update->cancelled.load();
            else
                return;
            m_background.reset();
            if (ManagedObjectContext *context = managedObjectContext())
                context->notificationCenter().post(BackgroundUpdateDidEndNotification, this);
            // Nothing new to show when it stopped early.
            if (!wasCancelled)
                postDueNotesDidUpdate();
        });
    });
}

} // namespace lk
