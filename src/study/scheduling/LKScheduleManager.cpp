#include "study/scheduling/LKScheduleManager.h"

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
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleManagerClass.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/scheduling/NoteScheduling.h"

namespace lk {

const QString LKScheduleManager::SharedUniqueId = QStringLiteral("LKSharedDueNotesManager");
const QString LKScheduleManager::DueNotesDidUpdateNotification =
    QStringLiteral("LKDueNotesDidUpdateNotification");

namespace {

bool isMainThread()
{
    return Environment::current().mainExecutor().isMainThread();
}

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

LKScheduleManager::~LKScheduleManager() = default;

void LKScheduleManager::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKScheduleManager, LKScheduleManagerClass>(EntityName);
}

void LKScheduleManager::awakeFromInsert()
{
    generated::LKScheduleManager::awakeFromInsert();
    setUniqueId(SharedUniqueId);
    setCreationDate(noteScheduling::now());
}

void LKScheduleManager::awakeFromFetch()
{
    generated::LKScheduleManager::awakeFromFetch();
    if (!creationDate().isValid())
        setCreationDate(noteScheduling::now());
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
                    if (auto *scheduler = dynamic_cast<LKStudyScheduler *>(object))
                        scheduler->updateNotes();
                }
                setDateOfLastDueStatusUpdate(noteScheduling::now());
                break;
            } catch (const std::exception &e) {
                systemLog(QStringLiteral("Exception thrown updating study schedules: %1").arg(describe(e)));
            }
        }
    }
    if (isMainThread())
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
            if (LKStudyScheduler *scheduler = manualCase ? manualCase->studyScheduler() : nullptr)
                scheduler->updateNotes();
        } catch (const std::exception &e) {
            systemLog(QStringLiteral("Failed to update note schedules. Exception: %1").arg(describe(e)));
        }
    }
    if (postNotification && isMainThread())
        postDueNotesDidUpdate();
}

void LKScheduleManager::updateRetentionProbabilities()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    UndoRegistrationPause pause(context);
    const QDateTime now = noteScheduling::now();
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

void LKScheduleManager::updateDueStatusOfAllNotesIfNewDay()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    const Calendar &calendar = Calendar::sharedGregorianCalendar();
    const QDateTime last = dateOfLastDueStatusUpdate();
    if (last.isValid() && calendar.startOfDayOnDate(last) == calendar.startOfDayOnDate(noteScheduling::now()))
        return;
    updateDueStatusOfAllNotes();
}

void LKScheduleManager::finishBackgroundUpdate()
{
    m_background.reset();
}

} // namespace lk
