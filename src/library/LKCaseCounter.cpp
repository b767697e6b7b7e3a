/*
 * Collects the ids of cases that want numbers, turns them at the end of the event pass into one
 * Request, has the queue fill it in, and writes the answers into the cases' own caches on the main
 * thread. An id moves from m_wanted to m_counting and, when nothing comes back for it, on to
 * m_failed. The Request crosses between the threads: the main thread builds it, the queue writes
 * the counts, and deliver() reads them while the queue's block waits. On arrival the session and
 * each entry's epoch decide whether the numbers still apply.
 */
#include "library/LKCaseCounter.h"

#include "foundation/CallbackGuard.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/GroupedCounts.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <algorithm>
#include <vector>

namespace lk {

namespace {

const QString CountHook = QStringLiteral("countCases");

} // namespace

bool LKCaseCounter::hasUnsavedChangesThatCount(ManagedObjectContext *context)
{
    if (!context->hasChanges())
        return false;
    const auto countable = [](const QList<ManagedObject *> &objects) {
        // One object that is not a case settles it: a single inserted occurrence among ten renamed
        // cases answers true.
        for (const ManagedObject *object : objects) {
            if (!dynamic_cast<const LKCase *>(object))
                return true;
        }
        return false;
    };
    return countable(context->insertedObjects()) || countable(context->updatedObjects()) ||
           countable(context->deletedObjects());
}

// One count: what the main thread asks, and what comes back.
struct LKCaseCounter::Request
{
    struct Entry
    {
        // An id and not a pointer: the queue must not touch the main context's objects, and
        // deliver() looks the case up again because it may be gone by then.
        ObjectID id;
        quint64 epoch = 0;
        // Smart cases: the two requests, made on the main thread.
        std::optional<FetchRequest> all;
        std::optional<FetchRequest> due;
        // All notes first, due notes second. Still empty on delivery means that the case was not
        // counted, which deliver() records as a failure.
        std::optional<std::pair<quint64, quint64>> counts;
    };
    quint64 session = 0;
    std::vector<Entry> manual;
    std::vector<Entry> smart;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    Environment *environment = nullptr;
    QList<ObjectID> failed;

    // On the main thread: takes the case into the request; a case that
    // needs no trip to the queue goes into countedHere instead.
    void addCase(LKCase *aCase, QList<LKCase *> &countedHere);
    // On the queue, in a context of our own on the coordinator: the
    // manual cases by the stores' grouped counts, then the smart cases and
    // the manual ones the grouped counts could not answer (busy, a store
    // that cannot group), each counted by the stores.
    void count(const Operation &operation);

private:
    // count() runs these three in this order; the later two pass over the entries the first has
    // already answered.
    void countManualCasesByStore(ManagedObjectContext &counting, const Operation &operation);
    void makeManualRequests(ManagedObjectContext &counting);
    void countEntries(ManagedObjectContext &counting, const Operation &operation);
};

void LKCaseCounter::Request::addCase(LKCase *aCase, QList<LKCase *> &countedHere)
{
    // The epoch is read before the counting starts, so a drop of the case's counts during it shows
    // as a different number in deliver().
    Entry entry{aCase->objectID(), aCase->countsEpoch(), {}, {}, {}};
    if (auto *smartCase = dynamic_cast<LKSmartCase *>(aCase)) {
        entry.all = smartCase->countFetchRequest(false);
        entry.due = smartCase->countFetchRequest(true);
        if (!entry.all) {
            // Nothing to count with (no context, an unreadable query):
            // the case answers 0 itself, as it always has.
            countedHere.append(aCase);
            return;
        }
        smart.push_back(std::move(entry));
    } else if (dynamic_cast<LKManualCase *>(aCase)) {
        if (entry.id.isTemporary()) {
            // Never saved, and nothing unsaved beside it: it holds no note.
            aCase->setCachedCounts(0, 0);
            // Its counts are known already; it joins the list so that countInMainContext() names
            // it in countsDidArrive.
            countedHere.append(aCase);
            return;
        }
        manual.push_back(std::move(entry));
    }
}

void LKCaseCounter::Request::count(const Operation &operation)
{
    if (operation.isCancelled())
        return;
    try {
        // Made and destroyed within this one count, so nothing it has read carries over to the
        // next.
        ManagedObjectContext counting(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator,
                                      environment);
        counting.performAndWait([&] {
            countManualCasesByStore(counting, operation);
            // With 200 stacks all answered by the grouped counts and no smart case asked for, the
            // work ends here after two queries.
            const bool oneByOne =
                !smart.empty() ||
                std::any_of(manual.cbegin(), manual.cend(), [](const Entry &entry) { return !entry.counts; });
            if (!oneByOne || operation.isCancelled())
                return;
            makeManualRequests(counting);
            countEntries(counting, operation);
        });
    } catch (...) {
        // Whatever was not counted shows no number; the result still lands.
        qCWarning(lcLibrary).noquote()
            << "Counting the stacks stopped:" << describeException(std::current_exception());
    }
}

void LKCaseCounter::Request::countManualCasesByStore(ManagedObjectContext &counting,
                                                     const Operation &operation)
{
    if (manual.empty())
        return;
    Error error;
    const std::optional<CountsByStore> byStore =
        countManualCasesInStores(counting, &error, [&operation] { return operation.isCancelled(); });
    // All three outcomes leave the entries empty. A read error is logged, a cancelled count says
    // nothing, and stores that cannot group give no error; unless cancelled, count() then counts
    // the stacks one by one.
    if (!byStore) {
        if (!error.isNull() && !operation.isCancelled())
            qCWarning(lcLibrary).noquote() << error.localizedDescription();
        return;
    }
    for (Entry &entry : manual) {
        // A stack without occurrences forms no group, so a missing store or key means zero and not
        // unknown. With {5: (12, 3)} from the store, case 5 gets 12 and 3, and case 6 gets 0 and
        // 0.
        const auto found = byStore->constFind(entry.id.persistentStore());
        entry.counts = found == byStore->constEnd() ? std::make_pair(quint64(0), quint64(0))
                                                    : found->value(entry.id.key(), {0, 0});
    }
}

void LKCaseCounter::Request::makeManualRequests(ManagedObjectContext &counting)
{
    for (Entry &entry : manual) {
        if (entry.counts)
            continue;
        // The predicate gets the case as an object of the counting context, made from its id.
        const QVariantList self{objectVariant(counting.objectWithID(entry.id))};
        entry.all = FetchRequest(LKNoteOccurrence::EntityName,
                                 Predicate::withFormat(QStringLiteral("manualCase = %@"), self));
        entry.due = FetchRequest(
            LKNoteOccurrence::EntityName,
            Predicate::withFormat(
                QStringLiteral(
                    "manualCase = %@ AND ANY note.facetPermutations.scheduleProgress.isDueForStudy = TRUE"),
                self));
    }
}

void LKCaseCounter::Request::countEntries(ManagedObjectContext &counting, const Operation &operation)
{
    std::vector<Entry *> entries;
    // The pointers lead into the two vectors, which must not grow while the loop below uses them.
    for (auto *list : {&manual, &smart})
        for (Entry &entry : *list)
            if (!entry.counts && entry.all)
                entries.push_back(&entry);
    for (Entry *each : entries) {
        Entry &entry = *each;
        // Asked between cases: a fetch that has begun runs to its end, and the entries left over
        // stay without counts.
        if (operation.isCancelled())
            return;
        Error error;
        // Negative until answered, so an exception in either fetch ends in the failure branch. If
        // the first gives 12 and the second throws, due is still -1 and the 12 is not kept either.
        qint64 all = -1;
        qint64 due = -1;
        try {
            all = counting.countForFetchRequest(*entry.all, &error);
            due = entry.due ? counting.countForFetchRequest(*entry.due, &error) : 0;
        } catch (...) {
            error = Error::withDescription(QStringLiteral("LKCaseCounterErrorDomain"), 0,
                                           describeException(std::current_exception()));
        }
        if (all < 0 || due < 0) {
            qCWarning(lcLibrary).noquote() << "A stack cannot be counted:" << error.localizedDescription();
            continue;
        }
        entry.counts = std::make_pair(quint64(all), quint64(due));
    }
}

LKCaseCounter::LKCaseCounter(LKLibrary &library, QObject *parent)
    : QObject(parent), m_library(library),
      m_queue(std::make_unique<OperationQueue>(QStringLiteral("LKCaseCounter"), 1)),
      m_alive(std::make_shared<bool>(true))
{
    // The observer is registered with this as its owner, which is what the destructor removes it
    // by.
    library.environment().notificationCenter().addObserver(
        LKLibrary::WillResetNotification, &library, [this](const Notification &) { libraryWillReset(); },
        this);
}

LKCaseCounter::~LKCaseCounter()
{
    *m_alive = false;
    // Observer and hook go before the wait below, so that neither can start new work in a counter
    // that is being taken down.
    m_library.environment().notificationCenter().removeObserversOwnedBy(this);
    m_library.environment().scheduler().removeEndOfPassHooks(this);
    // A count under way reads the stores: it ends before they may go, and
    // its delivery finds the flag down.
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
}

void LKCaseCounter::requestCounts(LKCase *aCase)
{
    if (!aCase || aCase->isDeleted() || !aCase->managedObjectContext())
        return;
    // Collections have no entry of their own; the request goes down through nested ones to the
    // cases inside.
    if (auto *collection = dynamic_cast<LKCollectionCase *>(aCase)) {
        for (LKCase *child : collection->cases())
            requestCounts(child);
        return;
    }
    if (aCase->knownCounts())
        return;
    const ObjectID id = aCase->objectID();
    // A failure holds for one epoch: a case that failed at epoch 3 is turned away while it is at 3
    // and counted again once its counts are dropped and the epoch has moved.
    const auto failed = m_failed.constFind(id);
    if (failed != m_failed.constEnd() && *failed == aCase->countsEpoch())
        return;
    // A view may ask for the same case at every redraw; the repeats end here.
    if (m_counting.contains(id) || m_wanted.contains(id))
        return;
    m_wanted.insert(id);
    scheduleCount();
}

bool LKCaseCounter::isCounting() const
{
    return m_running || m_scheduled;
}

void LKCaseCounter::waitUntilIdle()
{
    while (isCounting()) {
        // Starts the waiting count at once instead of turning the loop until the pass ends. The
        // hook is taken away first, or it would start a second time. The outer loop looks again
        // because deliver() may have scheduled another count.
        if (m_scheduled && !m_running) {
            m_library.environment().scheduler().removeEndOfPassHooks(this);
            startCount();
            continue;
        }
        pumpEventsUntil([this] { return !m_running; });
    }
}

void LKCaseCounter::scheduleCount()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A count under way starts the next one when it lands.
    if (!m_running)
        m_library.environment().scheduler().atEndOfPass(this, CountHook, [this] { startCount(); });
}

void LKCaseCounter::startCount()
{
    // Lowered first, so that a request made from a countsDidArrive listener further down can
    // schedule the next count.
    m_scheduled = false;
    ManagedObjectContext *context = m_library.managedObjectContext();
    if (!context || m_wanted.isEmpty()) {
        m_wanted.clear();
        return;
    }
    QList<LKCase *> cases;
    for (const ObjectID &id : std::as_const(m_wanted)) {
        // Ids may have waited for a whole count: cases that are no longer registered, were deleted
        // or have got their counts some other way are left out.
        auto *aCase = dynamic_cast<LKCase *>(context->objectRegisteredForID(id));
        if (aCase && !aCase->isDeleted() && !aCase->knownCounts())
            cases.append(aCase);
    }
    m_wanted.clear();
    if (cases.isEmpty())
        return;
    if (hasUnsavedChangesThatCount(context)) {
        countInMainContext(cases);
        return;
    }

    auto request = std::make_shared<Request>();
    request->session = m_session;
    request->coordinator = context->sharedPersistentStoreCoordinator();
    request->environment = &m_library.environment();
    QList<LKCase *> countedHere;
    for (LKCase *aCase : std::as_const(cases))
        request->addCase(aCase, countedHere);
    if (!countedHere.isEmpty())
        countInMainContext(countedHere);
    if (request->manual.empty() && request->smart.empty())
        return;
    for (const auto *entries : {&request->manual, &request->smart})
        for (const Request::Entry &entry : *entries)
            m_counting.insert(entry.id);

    m_running = true;
    MainExecutor *mainExecutor = &m_library.environment().mainExecutor();
    const std::shared_ptr<bool> alive = m_alive;
    // The executor and the flag are captured by value because the counter may be going away when
    // the block gets to them; the flag is read on the main thread before deliver() is called.
    m_queue->addBlock([this, request, mainExecutor, alive](Operation &operation) {
        request->count(operation);
        // Waiting here makes the delivery part of the operation, so whoever waits for the queue to
        // finish has waited for the delivery too. It also keeps the references captured by the
        // lambda valid.
        mainExecutor->runOnMainAndWait([&] {
            if (*alive)
                deliver(request);
        });
    });
}

void LKCaseCounter::countInMainContext(const QList<LKCase *> &cases)
{
    QList<LKCase *> counted;
    for (LKCase *aCase : cases) {
        // Called for their effect: both answers land in the case's cache, and knownCounts() below
        // tells whether they did.
        aCase->countOfNotes();
        aCase->countOfNotesDueForStudy();
        // A case that cannot count answers 0 and keeps nothing: it is not
        // asked again until its counts are dropped.
        if (aCase->knownCounts())
            counted.append(aCase);
        else
            m_failed.insert(aCase->objectID(), aCase->countsEpoch());
    }
    if (!counted.isEmpty())
        emit countsDidArrive(counted);
}

void LKCaseCounter::deliver(const std::shared_ptr<Request> &request)
{
    m_running = false;
    m_counting.clear();
    // The request belongs to a library that has been reset; dropEverything() has put the flags and
    // sets in order itself.
    if (request->session != m_session)
        return;
    ManagedObjectContext *context = m_library.managedObjectContext();
    QList<LKCase *> arrived;
    if (context) {
        for (const auto *entries : {&request->manual, &request->smart}) {
            for (const Request::Entry &entry : *entries) {
                auto *aCase = dynamic_cast<LKCase *>(context->objectRegisteredForID(entry.id));
                if (!aCase || aCase->isDeleted())
                    continue;
                if (!entry.counts) {
                    // Recorded with the epoch of the request and not the present one: if the
                    // counts were dropped meanwhile, the two differ and requestCounts() lets the
                    // case through again.
                    m_failed.insert(entry.id, entry.epoch);
                    continue;
                }
                // Dropped meanwhile: these counts are of what it held before.
                if (aCase->countsEpoch() != entry.epoch) {
                    m_wanted.insert(entry.id);
                    continue;
                }
                aCase->setCachedCounts(entry.counts->first, entry.counts->second);
                arrived.append(aCase);
            }
        }
    }
    if (!m_wanted.isEmpty()) {
        // Requests made during the count raised the flag without registering a hook. Lowered here,
        // it lets scheduleCount() register one now that nothing runs.
        m_scheduled = false;
        scheduleCount();
    } else if (m_scheduled) {
        m_library.environment().scheduler().atEndOfPass(this, CountHook, [this] { startCount(); });
    }
    // Sent last, when flags and sets are settled, so that a listener may ask for more counts at
    // once.
    if (!arrived.isEmpty())
        emit countsDidArrive(arrived);
}

void LKCaseCounter::libraryWillReset()
{
    dropEverything();
}

void LKCaseCounter::dropEverything()
{
    // Raised before the wait below, so that a delivery still to come finds another session and
    // leaves the caches alone.
    ++m_session;
    m_library.environment().scheduler().removeEndOfPassHooks(this);
    m_scheduled = false;
    m_wanted.clear();
    m_failed.clear();
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
    m_running = false;
    m_counting.clear();
}

std::optional<LKCaseCounter::CountsByStore>
LKCaseCounter::countManualCasesInStores(ManagedObjectContext &context, Error *error,
                                        const std::function<bool()> &shouldStop)
{
    // A note counts once per case that holds it, as the case's own count
    // fetch counts it; it is due when any of its pairs' progress is marked
    // due. Two grouped counts of the occurrences by their case.
    const std::optional<GroupedCounts> all =
        storedCountsGroupedByToOne(context, FetchRequest(LKNoteOccurrence::EntityName),
                                   LKNoteOccurrence::ManualCaseKey, error, shouldStop);
    if (!all)
        return std::nullopt;
    const FetchRequest dueRequest(LKNoteOccurrence::EntityName,
                                  Predicate::withFormat(QStringLiteral(
                                      "ANY note.facetPermutations.scheduleProgress.isDueForStudy = TRUE")));
    const std::optional<GroupedCounts> due =
        storedCountsGroupedByToOne(context, dueRequest, LKNoteOccurrence::ManualCaseKey, error, shouldStop);
    if (!due)
        return std::nullopt;
    CountsByStore counts;
    // Going through the full counts is enough, since a case with due notes has notes. From all {5:
    // 12, 8: 4} and due {5: 3} come {5: (12, 3), 8: (4, 0)}.
    for (auto store = all->cbegin(); store != all->cend(); ++store) {
        CountsByKey &ofStore = counts[store.key()];
        const QHash<qint64, quint64> dueOfStore = due->value(store.key());
        for (auto it = store->cbegin(); it != store->cend(); ++it)
            ofStore.insert(it.key(), {it.value(), dueOfStore.value(it.key(), 0)});
    }
    return counts;
}

} // namespace lk
