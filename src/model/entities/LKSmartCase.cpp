#include "model/entities/LKSmartCase.h"

#include "foundation/Calendar.h"
#include "foundation/CallbackGuard.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/ext/ObjectExtensions.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKNote.h"
#include "model/transformers/LKPredicateToStringValueTransformer.h"
#include "model/transformers/LKSortDescriptorsToStringValueTransformer.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"

#include <QThread>

#include <exception>

namespace lk {

const QString LKSmartCase::DidRefreshNotification = QStringLiteral("LKSmartCaseDidRefreshNotification");
const QString LKSmartCase::DueNotesDidUpdateNotification = QStringLiteral("LKDueNotesDidUpdateNotification");

const QString LKSmartCase::BindablePredicateKey = QStringLiteral("bindablePredicate");
const QString LKSmartCase::OrderedNotesKey = QStringLiteral("orderedNotes");
const QString LKSmartCase::NotesKey = QStringLiteral("notes");
const QString LKSmartCase::CountOfNotesKey = QStringLiteral("countOfNotes");
const QString LKSmartCase::CountOfNotesDueForStudyKey = QStringLiteral("countOfNotesDueForStudy");
const QString LKSmartCase::RefreshTriggeringNotificationsKey =
    QStringLiteral("refreshTriggeringNotifications");

namespace {

const QString NoteEntityName = QStringLiteral("LKNote");
const QString DateVariable = QStringLiteral("DATE");
const QString TwoDaysAgoVariable = QStringLiteral("TWODAYSAGO");

const PredicatePtr &notTrashPredicate()
{
    static const PredicatePtr p = Predicate::withFormat(QStringLiteral("isTrash = NO"));
    return p;
}

const PredicatePtr &dueForStudyPredicate()
{
    static const PredicatePtr p =
        Predicate::withFormat(QStringLiteral("ANY facetPermutations.scheduleProgress.isDueForStudy = TRUE"));
    return p;
}

// The relationships that the notes' derived sort keys read, loaded with the
// notes in a few queries instead of a few per note while sorting.
QStringList relationshipsReadBySortKeys(const QList<SortDescriptor> &order)
{
    QStringList paths;
    for (const SortDescriptor &d : order) {
        const QString &key = d.key();
        if (key == LKNote::NextDueForStudyDateKey || key == LKNote::IsDueForStudyKey)
            paths.append(QStringLiteral("facetPermutations.scheduleProgress"));
        else if (key == LKNote::LastStudiedDateKey)
            paths.append(QStringLiteral("facetPermutations.studyEvents"));
        else if (key.startsWith(LKNote::PrimaryManualCaseKey) ||
                 key.startsWith(LKNote::PrimaryNoteOccurrenceKey))
            paths.append(QStringLiteral("noteOccurrences.manualCase"));
    }
    paths.removeDuplicates();
    return paths;
}

} // namespace

LKSmartCase::LKSmartCase(const EntityDescription *entity) : generated::LKSmartCase(entity) {}

LKSmartCase::~LKSmartCase()
{
    stopObserving();
}

void LKSmartCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKSmartCase, LKSmartCaseClass>(
        EntityName, {{BindablePredicateKey, {PredicateKey}}, {NotesKey, {OrderedNotesKey}}},
        {OrderedNotesKey, CountOfNotesKey, CountOfNotesDueForStudyKey, RefreshTriggeringNotificationsKey});
}

// --- Life cycle -------------------------------------------------------------

void LKSmartCase::awakeFromInsert()
{
    generated::LKSmartCase::awakeFromInsert();
    setup();
}

void LKSmartCase::awakeFromFetch()
{
    generated::LKSmartCase::awakeFromFetch();
    setup();
}

void LKSmartCase::didTurnIntoFault()
{
    stopObserving();
    m_refreshTriggeringNotifications.clear();
    m_orderedNotes.reset();
    m_orderedNoteSet.reset();
    m_orderedNotePages.clear();
    generated::LKSmartCase::didTurnIntoFault();
}

NotificationCenter &LKSmartCase::center() const
{
    if (ManagedObjectContext *context = managedObjectContext())
        return context->notificationCenter();
    // Out of its context: the centre it observed while it had one, else
    // environment() says at once that there is none.
    return m_center ? *m_center : environment().notificationCenter();
}

void LKSmartCase::setup()
{
    ManagedObjectContext *context = managedObjectContext();
    // A fault fired again awakes again: observe once.
    if (context && !m_changeObserver.isValid()) {
        m_center = &context->notificationCenter();
        m_changeObserver = m_center->addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context,
            [this](const Notification &notification) { itemsDidChange(notification); }, this);
    }
    updateDatesIfNecessary();
    if (!hasStoredPredicate())
        resetPredicate();
}

void LKSmartCase::stopObserving()
{
    if (m_center) {
        m_center->removeObserversOwnedBy(this);
        m_center = nullptr;
    }
    m_changeObserver = {};
    m_triggerObservers.clear();
    if (m_clearScheduler) {
        m_clearScheduler->cancelPreviousRequests(this);
        m_clearScheduler = nullptr;
    }
}

// --- The query ----------------------------------------------------------------

PredicatePtr LKSmartCase::bindablePredicate() const
{
    return LKPredicateToStringValueTransformer::predicateFromValue(predicate());
}

bool LKSmartCase::hasStoredPredicate() const
{
    return bindablePredicate() || !unreadablePredicateText().isEmpty();
}

QString LKSmartCase::unreadablePredicateText() const
{
    return LKPredicateToStringValueTransformer::unreadableText(predicate());
}

QString LKSmartCase::storedPredicateText() const
{
    if (const QString unreadable = unreadablePredicateText(); !unreadable.isEmpty())
        return unreadable;
    const PredicatePtr stored = bindablePredicate();
    return stored ? stored->predicateFormat() : QString();
}

void LKSmartCase::setBindablePredicate(const PredicatePtr &newPredicate)
{
    if (!newPredicate)
        return;
    // Observers of "bindablePredicate" hear of it through its dependency on
    // "predicate".
    setPredicate(LKPredicateToStringValueTransformer::valueWithPredicate(newPredicate));
    m_loggedFailure.clear();
    refresh();
}

void LKSmartCase::resetPredicate()
{
    const QDateTime oneDayAgo = environment().clock().now().addSecs(-86400);
    setBindablePredicate(Predicate::withFormat(
        QStringLiteral("creationDate > %@ AND ANY tags.label contains 'apple'"), {oneDayAgo}));
}

QList<SortDescriptor> LKSmartCase::storedSortDescriptors() const
{
    return LKSortDescriptorsToStringValueTransformer::sortDescriptorsFromValue(sortDescriptors());
}

void LKSmartCase::setStoredSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    setSortDescriptors(LKSortDescriptorsToStringValueTransformer::valueWithSortDescriptors(descriptors));
}

const QList<SortDescriptor> &LKSmartCase::defaultSortDescriptors()
{
    // The notes in the order of their primary manual cases in the source
    // list, and within a case in the case's own order.
    static const QList<SortDescriptor> order = {
        SortDescriptor(QStringLiteral("primaryManualCase.pathOfOrderIndexes"), true),
        SortDescriptor(QStringLiteral("primaryNoteOccurrence.orderIndex"), true)};
    return order;
}

QList<SortDescriptor> LKSmartCase::effectiveSortDescriptors() const
{
    const QList<SortDescriptor> stored = storedSortDescriptors();
    return stored.isEmpty() ? defaultSortDescriptors() : stored;
}

bool LKSmartCase::updateDatesIfNecessary()
{
    const QDateTime now = environment().clock().now();
    if (m_lastDatesUpdate.isValid()) {
        // A clock set back counts as stale rather than freezing the dates.
        const qint64 age = m_lastDatesUpdate.msecsTo(now);
        if (age >= 0 && age < qint64(DatesRenewalInterval * 1000))
            return false;
    }
    m_startOfTwoDaysAgo =
        Calendar::sharedGregorianCalendar().startOfDayOnDate(now.addSecs(-TwoDaysInSeconds));
    m_lastDatesUpdate = now;
    return true;
}

PredicatePtr LKSmartCase::predicateForSmartCaseFetch(const PredicatePtr &stored, bool userCreated,
                                                     const QVariantMap &variables)
{
    // Relative dates stay relative: the context measures them from its
    // environment's clock, in memory and in the store's SQL alike.
    PredicatePtr substituted = stored->predicateWithSubstitutionVariables(variables);
    if (userCreated)
        return Predicate::andPredicate({substituted, notTrashPredicate()});
    return substituted;
}

PredicatePtr LKSmartCase::fetchPredicate()
{
    // A case that reached this context from a child context's save was
    // never awoken here: set it up now rather than fetch without a query.
    if ((!m_lastDatesUpdate.isValid() || !m_startOfTwoDaysAgo.isValid()) && managedObjectContext())
        setup();
    if (!m_lastDatesUpdate.isValid() || !m_startOfTwoDaysAgo.isValid())
        return nullptr;
    if (!hasStoredPredicate())
        resetPredicate();
    // An unreadable query answers nothing (and is kept as it was).
    const PredicatePtr stored = bindablePredicate();
    if (!stored)
        return nullptr;
    return predicateForSmartCaseFetch(
        stored, userCreated(),
        {{DateVariable, m_lastDatesUpdate}, {TwoDaysAgoVariable, m_startOfTwoDaysAgo}});
}

std::optional<FetchRequest> LKSmartCase::fetchRequest()
{
    if (!managedObjectContext() || !unreadablePredicateText().isEmpty())
        return std::nullopt;
    // Our fetches read whole rows and materialise related objects on first
    // touch, so there is no batch size or prefetch list to give.
    return FetchRequest(NoteEntityName, fetchPredicate());
}

std::optional<FetchRequest> LKSmartCase::countFetchRequest(bool dueOnly)
{
    std::optional<FetchRequest> request = fetchRequest();
    if (!request || (dueOnly && !request->predicate))
        return std::nullopt;
    if (dueOnly)
        request->predicate = Predicate::andPredicate({request->predicate, dueForStudyPredicate()});
    return request;
}

// --- The notes --------------------------------------------------------------------

void LKSmartCase::logFailure(const QString &what, const QString &detail, const PredicatePtr &failing)
{
    const QString format = failing ? failing->predicateFormat() : QString();
    // A failing case is asked again at every redraw of the source list: say
    // it once per predicate.
    if (format == m_loggedFailure && !m_loggedFailure.isEmpty())
        return;
    m_loggedFailure = format;
    // The system log, like every failure of a data operation: a user's
    // case that stopped working must be traceable without turning on
    // diagnostics.
    systemLog(what.arg(detail));
    systemLog(QStringLiteral("Predicate was %1").arg(format));
}

QList<LKNote *> LKSmartCase::orderedNotes() const
{
    // Asking fills the cache: the case's questions are const to their
    // askers, not to the case.
    return const_cast<LKSmartCase *>(this)->fetchOrderedNotes();
}

std::optional<FetchRequest> LKSmartCase::orderedNotesRequest()
{
    if (!managedObjectContext() || !bindablePredicate())
        return std::nullopt;
    std::optional<FetchRequest> request = fetchRequest();
    if (!request)
        return std::nullopt;
    // The store orders by plain attributes itself; derived keys are read
    // once per note after their relationships have been loaded together.
    request->sortDescriptors = effectiveSortDescriptors();
    request->relationshipKeyPathsForPrefetching = relationshipsReadBySortKeys(request->sortDescriptors);
    // A large case is mostly listed, not read: where the store filters and
    // orders by itself (an earliest due date included), the notes load
    // their values in batches on first use, each batch with the
    // relationships its sort keys read.
    request->returnsObjectsAsFaults = true;
    request->fetchBatchSize = 100;
    return request;
}

QList<LKNote *> LKSmartCase::orderedNotesInRange(qsizetype offset, qsizetype length) const
{
    // Asking fills the pages, as orderedNotes fills its cache.
    return const_cast<LKSmartCase *>(this)->fetchOrderedNotesInRange(offset, length);
}

QList<LKNote *> LKSmartCase::fetchOrderedNotesInRange(qsizetype offset, qsizetype length)
{
    if (offset < 0 || length <= 0)
        return {};
    if (!m_orderedNotes) {
        const qsizetype end = offset + length;
        QList<LKNote *> window;
        bool paged = true;
        for (qsizetype page = offset / WindowPageSize; page * WindowPageSize < end; ++page) {
            const std::optional<QList<LKNote *>> notes = orderedNotesPage(page);
            if (!notes) {
                paged = false;
                break;
            }
            const qsizetype first = page * WindowPageSize;
            const qsizetype from = std::max<qsizetype>(offset - first, 0);
            window.append(notes->mid(from, std::min<qsizetype>(notes->size(), end - first) - from));
            // A short page is the last.
            if (notes->size() < WindowPageSize)
                break;
        }
        if (paged)
            return window;
    }
    return fetchOrderedNotes().mid(offset, length);
}

std::optional<QList<LKNote *>> LKSmartCase::orderedNotesPage(qsizetype page)
{
    if (const auto kept = m_orderedNotePages.constFind(page); kept != m_orderedNotePages.constEnd())
        return *kept;
    std::optional<FetchRequest> request = orderedNotesRequest();
    if (!request)
        return QList<LKNote *>();
    request->fetchOffset = int(page * WindowPageSize);
    request->fetchLimit = int(WindowPageSize);
    bool failed = false;
    const std::optional<QList<LKNote *>> notes = fetchNotes(
        *request,
        [&](Error *error) { return managedObjectContext()->executeWindowedFetchRequest(*request, error); },
        &failed);
    if (failed)
        return QList<LKNote *>();
    if (!notes)
        return std::nullopt;
    m_orderedNotePages.insert(page, *notes);
    m_orderedNoteSet.reset();
    scheduleClearOrderedNotes();
    return notes;
}

QList<LKNote *> LKSmartCase::fetchOrderedNotes()
{
    if (m_orderedNotes)
        return *m_orderedNotes;
    std::optional<FetchRequest> request = orderedNotesRequest();
    if (!request)
        return {};
    ManagedObjectContext *context = managedObjectContext();
    bool failed = false;
    const QList<LKNote *> notes =
        fetchNotes(
            *request,
            [&](Error *error) {
                return std::optional<QList<ManagedObject *>>(context->executeFetchRequest(*request, error));
            },
            &failed)
            .value_or(QList<LKNote *>());
    if (failed)
        return {};
    m_orderedNotes = notes;
    m_orderedNoteSet.reset();
    scheduleClearOrderedNotes();
    return notes;
}

std::optional<QList<LKNote *>>
LKSmartCase::fetchNotes(const FetchRequest &request,
                        const std::function<std::optional<QList<ManagedObject *>>(Error *)> &fetch,
                        bool *failed)
{
    std::optional<QList<ManagedObject *>> fetched;
    Error error;
    std::exception_ptr failure;
    try {
        fetched = fetch(&error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The user's predicate stays: answering nothing now is better than
        // replacing their query with a placeholder that gets saved and synced.
        logFailure(QStringLiteral("Exception while fetching orderedNotes in LKSmartCase, %1"),
                   describeException(failure), request.predicate);
        *failed = true;
        return std::nullopt;
    }
    if (!fetched)
        return std::nullopt;
    if (error) {
        logFailure(QStringLiteral("Error fetching ordered notes: %1"), error.toString(), request.predicate);
        *failed = true;
        return std::nullopt;
    }
    QList<LKNote *> notes;
    notes.reserve(fetched->size());
    for (ManagedObject *object : std::as_const(*fetched)) {
        if (auto *note = dynamic_cast<LKNote *>(object))
            notes.append(note);
    }
    return notes;
}

void LKSmartCase::scheduleClearOrderedNotes()
{
    // The expiry runs on the thread that fetched; only a thread with a
    // scheduler of ours (the main thread) has one, elsewhere the cache lives
    // until the next refresh.
    if (!managedObjectContext())
        return;
    Scheduler &scheduler = environment().scheduler();
    if (scheduler.thread() != QThread::currentThread())
        return;
    if (m_clearScheduler)
        m_clearScheduler->cancelPreviousRequests(this);
    m_clearScheduler = &scheduler;
    ObjectExtensions::afterDelayRunBlockInDefaultMode(
        scheduler, OrderedNotesLifetime, [this]() { clearOrderedNotes(); }, this);
}

QList<LKNote *> LKSmartCase::notes() const
{
    // orderedNotes holds each note once already.
    return orderedNotes();
}

QList<LKCase *> LKSmartCase::descendentCases() const
{
    return {const_cast<LKSmartCase *>(this)};
}

QList<LKCase *> LKSmartCase::orderedDescendentCases() const
{
    return {const_cast<LKSmartCase *>(this)};
}

void LKSmartCase::clearOrderedNotes()
{
    if (!managedObjectContext())
        return;
    m_orderedNotes.reset();
    m_orderedNoteSet.reset();
    m_orderedNotePages.clear();
}

void LKSmartCase::setOrderedNotes(const std::optional<QList<LKNote *>> &notes)
{
    willChangeValueForKey(OrderedNotesKey);
    m_orderedNotes = notes;
    m_orderedNoteSet.reset();
    m_orderedNotePages.clear();
    didChangeValueForKey(OrderedNotesKey);
}

quint64 LKSmartCase::countOfNotes() const
{
    return const_cast<LKSmartCase *>(this)->countNotes(false);
}

quint64 LKSmartCase::countOfNotesDueForStudy() const
{
    return const_cast<LKSmartCase *>(this)->countNotes(true);
}

quint64 LKSmartCase::countNotes(bool dueOnly)
{
    const std::optional<quint64> cached = dueOnly ? cachedDueNoteCount() : cachedNoteCount();
    if (cached)
        return *cached;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return 0;
    std::optional<FetchRequest> request = countFetchRequest(dueOnly);
    if (!request)
        return 0;
    Error error;
    qint64 count = -1;
    try {
        count = context->countForFetchRequest(*request, &error);
    } catch (...) {
        // As for the notes: keep the user's predicate, answer 0, cache nothing.
        logFailure(QStringLiteral("Exception during countForFetchRequest: in LKSmartCase: %1"),
                   describeException(std::current_exception()), request->predicate);
        return 0;
    }
    if (count < 0) {
        logFailure(QStringLiteral("Error counting notes: %1"), error.toString(), request->predicate);
        return 0;
    }
    if (dueOnly)
        setCachedDueNoteCount(quint64(count));
    else
        setCachedNoteCount(quint64(count));
    return quint64(count);
}

void LKSmartCase::refresh()
{
    const bool countWasCached = cachedNoteCount().has_value();
    clearCounts();
    setOrderedNotes(std::nullopt);
    // A case that has left its context tells nobody.
    if (countWasCached && managedObjectContext() && environment().mainExecutor().isMainThread())
        center().post(DidRefreshNotification, this);
}

// --- Change tracking ------------------------------------------------------------

void LKSmartCase::setRefreshTriggeringNotifications(const QStringList &names)
{
    if (names == m_refreshTriggeringNotifications)
        return;
    willChangeValueForKey(RefreshTriggeringNotificationsKey);
    NotificationCenter &notifications = center();
    for (lk::ObserverToken token : std::as_const(m_triggerObservers))
        notifications.removeObserver(token);
    m_triggerObservers.clear();
    m_refreshTriggeringNotifications = names;
    m_center = &notifications;
    for (const QString &name : names) {
        m_triggerObservers.append(notifications.addObserver(
            name, nullptr, [this](const Notification &) { refresh(); }, this));
    }
    didChangeValueForKey(RefreshTriggeringNotificationsKey);
}

bool LKSmartCase::isCachedNote(const ManagedObject *object)
{
    // Built on the first question, not with the list: a long list is often
    // shown and dropped again before any of its notes changes. Without the
    // list, the notes of the pages read.
    if (!m_orderedNotes && m_orderedNotePages.isEmpty())
        return false;
    if (!m_orderedNoteSet) {
        m_orderedNoteSet.emplace();
        const auto add = [this](const QList<LKNote *> &notes) {
            for (const LKNote *note : notes)
                m_orderedNoteSet->insert(note);
        };
        if (m_orderedNotes)
            add(*m_orderedNotes);
        else
            for (const QList<LKNote *> &page : std::as_const(m_orderedNotePages))
                add(page);
    }
    return m_orderedNoteSet->contains(object);
}

void LKSmartCase::itemsDidChange(const Notification &notification)
{
    if (!managedObjectContext() || !bindablePredicate())
        return;
    // A note changed outside the pages read that the case now matches may
    // belong to a page not read: isCachedNote answers false, and the case
    // refreshes.
    bool refreshNeeded = m_orderedNotes || !m_orderedNotePages.isEmpty() ? updateDatesIfNecessary() : true;

    const QVariantList updated =
        notification.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList();
    const QVariantList inserted =
        notification.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList();
    const QVariantList deleted =
        notification.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList();

    if (!refreshNeeded && !updated.isEmpty()) {
        const PredicatePtr predicate = fetchPredicate();
        // Judged at the moment a fetch would judge them.
        const EvaluationContext evaluation{{}, environment().clock().now()};
        for (const QVariant &v : updated) {
            const auto *object = dynamic_cast<const ManagedObject *>(objectFromVariant(v));
            if (!object || object->entity()->name() != NoteEntityName)
                continue;
            bool matches = false;
            try {
                matches = predicate && predicate->evaluate(v, evaluation);
            } catch (...) {
                // A predicate that cannot judge the note cannot vouch for
                // the cached list either.
                refreshNeeded = true;
                break;
            }
            if (isCachedNote(object) != matches) {
                refreshNeeded = true;
                break;
            }
        }
    }
    const auto holdsNote = [](const QVariantList &objects) {
        for (const QVariant &v : objects) {
            const auto *object = dynamic_cast<const ManagedObject *>(objectFromVariant(v));
            if (object && object->entity()->name() == NoteEntityName)
                return true;
        }
        return false;
    };
    if (!refreshNeeded)
        refreshNeeded = holdsNote(inserted) || holdsNote(deleted);
    if (refreshNeeded || (updated.isEmpty() && inserted.isEmpty() && deleted.isEmpty()))
        refresh();
}

QVariant LKSmartCase::valueForKey(const QString &key) const
{
    if (key == BindablePredicateKey)
        return LKPredicateToStringValueTransformer::valueWithPredicate(bindablePredicate());
    if (key == OrderedNotesKey || key == NotesKey) {
        QVariantList list;
        for (LKNote *note : orderedNotes())
            list.append(objectVariant(note));
        return list;
    }
    if (key == CountOfNotesKey)
        return QVariant::fromValue(countOfNotes());
    if (key == CountOfNotesDueForStudyKey)
        return QVariant::fromValue(countOfNotesDueForStudy());
    if (key == RefreshTriggeringNotificationsKey)
        return m_refreshTriggeringNotifications;
    return generated::LKSmartCase::valueForKey(key);
}

} // namespace lk
