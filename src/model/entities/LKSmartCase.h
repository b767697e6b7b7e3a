#pragma once

#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "model/entities/LKCase.h"
#include "model/generated/LKSmartCaseGenerated.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace lk {

class LKNote;
class ManagedObjectContext;
class PersistentStore;

// A stored query over the library's notes: a predicate on LKNote, an
// optional order and a live list of the matching notes that follows every
// change of its context.
//
// The predicate may use $DATE (when the dates were last renewed) and
// $TWODAYSAGO (local midnight starting the day 48 hours before that), which
// are renewed at most every 300 s, and relative dates (LKRelativeDate),
// measured from the environment's clock at each fetch. A user's case only
// ever sees untrashed notes ("AND isTrash = NO" is added); the standard cases
// use their predicate as it stands, so the trash case lists the trash.
//
// The ordered notes are fetched on demand in the case's order (the store
// sorts by plain attributes, the rest is sorted in memory) and cached for
// 120 s; counts are count fetches cached until the next refresh. A change
// that inserts or deletes a note, or moves an updated note into or out of
// the result, refreshes the case; so do the notifications named in
// refreshTriggeringNotifications. A refresh posts
// "LKSmartCaseDidRefreshNotification" (object: the case) on the main thread,
// and only when a note count had been cached, since only then has anyone
// shown one.
//
// A predicate that makes a fetch or count fail is logged and kept: the call
// answers no notes or 0 and caches nothing, so the user's query is never
// replaced behind their back (and never saved or synchronised in its
// place).
//
// The nine standard cases are made at every load into the coordinator's
// in-memory store, excluded from synchronisation, with fixed unique ids.
// Main thread and main context, like every case.
class LKSmartCase : public generated::LKSmartCase
{
public:
    static const QString DidRefreshNotification;        // "LKSmartCaseDidRefreshNotification"
    static const QString DueNotesDidUpdateNotification; // "LKDueNotesDidUpdateNotification"

    static const QString AllNotesCaseId;        // "LKAllNotesSmartCase"
    static const QString LooseNotesCaseId;      // "LKLooseNotesSmartCase"
    static const QString TrashCaseId;           // "LKTrashSmartCase"
    static const QString DueForStudyCaseId;     // "LKDueForStudySmartCase"
    static const QString RecentlyStudiedCaseId; // "LKRecentlyStudiedSmartCase"
    static const QString LastWrongCaseId;       // "LKLastWrongSmartCase"
    static const QString RecentlyAddedCaseId;   // "LKRecentlyAddedSmartCase"
    static const QString LastImportCaseId;      // "LKLastImportSmartCase"
    static const QString FlaggedCaseId;         // "LKFlaggedSmartCase"

    // Derived keys answered by valueForKey.
    static const QString BindablePredicateKey;              // "bindablePredicate"
    static const QString OrderedNotesKey;                   // "orderedNotes"
    static const QString NotesKey;                          // "notes"
    static const QString CountOfNotesKey;                   // "countOfNotes"
    static const QString CountOfNotesDueForStudyKey;        // "countOfNotesDueForStudy"
    static const QString RefreshTriggeringNotificationsKey; // "refreshTriggeringNotifications"

    static constexpr double DatesRenewalInterval = 300; // seconds
    static constexpr double OrderedNotesLifetime = 120; // seconds
    static constexpr qint64 TwoDaysInSeconds = 172800;

    explicit LKSmartCase(const EntityDescription *entity);
    ~LKSmartCase() override;

    // Registers the class with its key dependencies ("bindablePredicate" on
    // "predicate", "notes" on "orderedNotes").
    static void registerEntityClass();

    // --- Standard cases -----------------------------------------------------
    // Finds or makes the nine standard cases, in the order of the table:
    // all notes, loose notes, trash, due for study, recently studied,
    // recently incorrect, recently added, last import, flagged. Empty for a
    // null context.
    // Each is made through LKCaseClass::standardCaseWithUniqueId, which
    // configures a new one with LKSmartCaseClass::configureStandardCase.
    static QList<LKSmartCase *> createStandardSmartCasesInManagedObjectContext(ManagedObjectContext *context);

    static LKSmartCase *fetchCaseWithUniqueId(const QString &uniqueId, ManagedObjectContext *context);
    static LKSmartCase *allNotesCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *looseNotesCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *trashedNotesCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *dueForStudyCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *recentlyStudiedCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *lastWrongCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *recentlyAddedCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *lastImportCaseInManagedObjectContext(ManagedObjectContext *context);
    static LKSmartCase *flaggedCaseInManagedObjectContext(ManagedObjectContext *context);

    // The store that standard cases live in: the coordinator's first
    // in-memory store, or null when it has none.
    static PersistentStore *inMemoryStore(ManagedObjectContext *context);

    // --- The query ------------------------------------------------------------
    // The stored predicate, or null (also when the stored text does not
    // parse: see unreadablePredicateText).
    PredicatePtr bindablePredicate() const;
    // The stored text when it does not parse (kept as it is, written back
    // unchanged; such a case lists no notes); empty otherwise.
    QString unreadablePredicateText() const;
    // What is stored: the unreadable text, else the predicate's format,
    // else empty.
    QString storedPredicateText() const;
    // Whether any query is stored, readable or not.
    bool hasStoredPredicate() const;
    // Ignores null; otherwise stores the predicate (observers of
    // "bindablePredicate" are told) and refreshes.
    void setBindablePredicate(const PredicatePtr &predicate);
    // "creationDate > <one day before now> AND ANY tags.label contains 'apple'":
    // what a new case starts with until its creator sets its own.
    void resetPredicate();

    // The stored order; empty means the default order (the notes' primary
    // manual cases in source-list order, then their order in the case).
    QList<SortDescriptor> storedSortDescriptors() const;
    void setStoredSortDescriptors(const QList<SortDescriptor> &descriptors);
    // The order orderedNotes sorts by.
    QList<SortDescriptor> effectiveSortDescriptors() const;
    static const QList<SortDescriptor> &defaultSortDescriptors();

    // Renews $DATE and $TWODAYSAGO unless they are less than 300 s old;
    // answers whether it did.
    bool updateDatesIfNecessary();
    QDateTime lastDatesUpdate() const { return m_lastDatesUpdate; }
    QDateTime startOfTwoDaysAgo() const { return m_startOfTwoDaysAgo; }

    // The predicate as fetched: variables substituted, relative dates left
    // for the fetching context to measure from its environment's clock, and
    // "AND isTrash = NO" for a user's case. Null
    // before the dates are set. Gives the case the default predicate when it
    // has none.
    PredicatePtr fetchPredicate();
    // A request for LKNote with fetchPredicate and no order; empty without a
    // context.
    std::optional<FetchRequest> fetchRequest();
    // The request that counts the case's notes (fetchRequest) or its notes
    // due for study (the same, AND a pair marked due); empty where no count
    // can be made. For counting elsewhere than in the case's own context.
    std::optional<FetchRequest> countFetchRequest(bool dueOnly);

    // --- The notes (LKCase's questions) ---------------------------------------
    QList<LKNote *> orderedNotes() const override;
    // The notes at [offset, offset + length) of orderedNotes(), fewer past
    // its end. Where the store judges the predicate and orders the case by
    // itself, only the pages of WindowPageSize notes that hold the range are
    // read (kept like the whole list until the next refresh or expiry);
    // otherwise, or once the whole list is kept, it is cut from the whole
    // list.
    QList<LKNote *> orderedNotesInRange(qsizetype offset, qsizetype length) const;
    static constexpr qsizetype WindowPageSize = 100;
    QList<LKNote *> notes() const override;
    quint64 countOfNotes() const override;
    quint64 countOfNotesDueForStudy() const override;
    QList<LKCase *> descendentCases() const override;
    QList<LKCase *> orderedDescendentCases() const override;
    bool ownsContainedNotes() const override { return false; }
    bool hasCachedOrderedNotes() const { return m_orderedNotes.has_value(); }

    // Replaces the cache (nullopt: not cached), telling observers of
    // "orderedNotes" and "notes".
    void setOrderedNotes(const std::optional<QList<LKNote *>> &notes);
    // Forgets the cached notes (the 120 s expiry); nothing without a context.
    void clearOrderedNotes();
    // Drops the counts and the cached notes; on the main thread, and when a
    // note count had been cached, posts DidRefreshNotification.
    void refresh() override;

    const QStringList &refreshTriggeringNotifications() const { return m_refreshTriggeringNotifications; }
    // Stops observing the old names (from any sender) and observes the new
    // ones with refresh; the same list again changes nothing.
    void setRefreshTriggeringNotifications(const QStringList &names);

    // For the objects-did-change notification of the case's context.
    void itemsDidChange(const Notification &notification);

    QVariant valueForKey(const QString &key) const override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;

private:
    QList<LKNote *> fetchOrderedNotes();
    QList<LKNote *> fetchOrderedNotesInRange(qsizetype offset, qsizetype length);
    // One page of the windowed read; std::nullopt when the store cannot
    // cut it (the caller reads the whole list).
    std::optional<QList<LKNote *>> orderedNotesPage(qsizetype page);
    // The notes `fetch` answers for `request`; nothing when the store
    // declined (a window it cannot cut alone), and nothing with `failed`
    // set when the fetch failed, which is logged.
    std::optional<QList<LKNote *>>
    fetchNotes(const FetchRequest &request,
               const std::function<std::optional<QList<ManagedObject *>>(Error *)> &fetch, bool *failed);
    // The request of the whole ordered list (empty without a query).
    std::optional<FetchRequest> orderedNotesRequest();
    quint64 countNotes(bool dueOnly);
    void setup();
    void stopObserving();
    NotificationCenter &center() const;
    void scheduleClearOrderedNotes();
    bool isCachedNote(const ManagedObject *object);
    void logFailure(const QString &what, const QString &detail, const PredicatePtr &predicate);
    static PredicatePtr predicateForSmartCaseFetch(const PredicatePtr &predicate, bool userCreated,
                                                   const QVariantMap &variables);

    std::optional<QList<LKNote *>> m_orderedNotes;
    // Pages of the windowed read by their number, while the whole list is
    // not kept.
    QHash<qsizetype, QList<LKNote *>> m_orderedNotePages;
    // The cached notes as a set, for telling which notes they hold; made on
    // the first question and dropped with the list.
    std::optional<QSet<const ManagedObject *>> m_orderedNoteSet;
    QDateTime m_lastDatesUpdate;
    QDateTime m_startOfTwoDaysAgo;
    QStringList m_refreshTriggeringNotifications;

    NotificationCenter *m_center = nullptr;
    lk::ObserverToken m_changeObserver;
    QList<lk::ObserverToken> m_triggerObservers;
    Scheduler *m_clearScheduler = nullptr;
    // The format of the last predicate whose failure was logged, so that a
    // failing case that is redrawn often logs once.
    QString m_loggedFailure;
};

// The class side of smart cases: configures a newly inserted standard case
// as not removable, not the user's and not editable (the base), then moves
// it into the in-memory store, excludes it from sync, and gives it the
// predicate, order and refresh notifications of its id. An id outside the
// table raises LKException ("Unknown case id %@ in configureStandardCase").
class LKSmartCaseClass : public LKCaseClass
{
public:
    using LKCaseClass::LKCaseClass;

    void configureStandardCase(LKCase *aCase) const override;
};

} // namespace lk
