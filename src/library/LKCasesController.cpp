/*
 * Turns the chosen root cases into the boxes of the browser and keeps the notes each box shows.
 * Data goes from m_rootCases through refreshLeafCases() to the unfiltered leaf cases, then through
 * the filter to the shown ones and to a cached note list per box. Index paths for selection,
 * editing and dragging are positions in those shown lists, so they go stale when the lists change.
 * The editing operations therefore turn paths into notes first, change the model, clear the
 * caches, and then send the signals and queue one refresh notification. Changes from elsewhere
 * come in as notifications, which either clear everything or mark the cases concerned.
 */
#include "library/LKCasesController.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/ext/IndexPathExtensions.h"
#include "library/LKCaseCounter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "library/LKNotesPasteboardData.h"
#include "library/LKStackNoteCounts.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/MergedSave.h"
#include "objectstore/predicate/Predicate.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace lk {

namespace IP = IndexPathExtensions;

const QString LKCasesController::DidRefreshNotification =
    QStringLiteral("LKCasesControllerDidRefreshNotification");
const QString LKCasesController::DidRefreshSmartCasesNotification =
    QStringLiteral("LKCasesControllerDidRefreshSmartCasesNotification");
const QString LKCasesController::NotesPasteboardType =
    QStringLiteral("com.tarnwick.larkspan.mac.notesdatapasteboardtype");
const QString LKCasesController::DidChangeEditingNoteNotification =
    QStringLiteral("LKCasesControllerDidChangeEditingNoteNotification");

LKCasesController::LKCasesController(LKLibrary &library, QObject *parent)
    : QObject(parent), m_library(library), m_center(library.environment().notificationCenter()),
      m_queue(m_center, library.environment().scheduler()), m_loader(std::make_unique<LKCasesLoader>(*this)),
      m_stackNoteCounts(std::make_unique<LKStackNoteCounts>(library))
{
    // Any undo manager of the environment: the main context's, an editor's.
    for (const QString &name :
         {UndoManager::DidUndoChangeNotification, UndoManager::DidRedoChangeNotification})
        m_observers.append(
            m_center.addObserver(name, nullptr, [this](const Notification &) { fullRefresh(); }));
    m_observers.append(m_center.addObserver(LKSmartCase::DidRefreshNotification, nullptr,
                                            [this](const Notification &n) { smartCaseDidRefresh(n); }));
    // Only our library's reset concerns us: another library of the same
    // environment keeps its own controller.
    m_observers.append(m_center.addObserver(LKLibrary::WillResetNotification, &m_library,
                                            [this](const Notification &) { libraryWillReset(); }));
    // Registered for every sender; contextObjectsDidChange() itself lets through the library's
    // main context alone.
    m_observers.append(m_center.addObserver(ManagedObjectContext::ObjectsDidChangeNotification, nullptr,
                                            [this](const Notification &n) { contextObjectsDidChange(n); }));
}

LKCasesController::~LKCasesController()
{
    // First: background work still under way finishes without us.
    m_loader.reset();
    for (ObserverToken token : std::as_const(m_observers))
        m_center.removeObserver(token);
    // Matched by sender and not by name, so a queued refresh of the smart cases goes too; both
    // carry this controller as their object.
    Notification pending{DidRefreshNotification, this, {}};
    m_queue.dequeueMatching(pending, NotificationQueue::CoalesceOnSender);
    // Drops the delayed smart-case refresh, whose lambda would run on a destroyed controller.
    m_library.environment().scheduler().cancelPreviousRequests(this);
}

ManagedObjectContext *LKCasesController::context() const
{
    return m_library.managedObjectContext();
}

LKSmartCase *LKCasesController::looseNotesCase() const
{
    return context() ? LKSmartCase::looseNotesCaseInManagedObjectContext(context()) : nullptr;
}

LKSmartCase *LKCasesController::trashCase() const
{
    return context() ? LKSmartCase::trashedNotesCaseInManagedObjectContext(context()) : nullptr;
}

// --- Cases ---------------------------------------------------------------------

void LKCasesController::setRootCases(const QList<LKCase *> &cases)
{
    // Compares the lists' shared data and not their contents: an equal list built anew counts as a
    // change and goes through the full refresh.
    if (cases.isSharedWith(m_rootCases))
        return;
    m_rootCases = cases;
    emit rootCasesAreConfigurableChanged();
    clearFilter();
    clearCachedNotes();
    refreshLeafCases();
}

void LKCasesController::refreshLeafCases()
{
    // While a load is under way leafCases() answers from the partial list, so it has to end before
    // the list it works through is replaced.
    cancelAsynchronousLoading();
    QList<LKCase *> leaves;
    ManagedObjectContext *ctx = context();
    LKSmartCase *allNotes = ctx ? LKSmartCase::allNotesCaseInManagedObjectContext(ctx) : nullptr;
    // With All Notes among the roots the other roots do not matter: the boxes are all the manual
    // cases, and perhaps the loose notes.
    if (allNotes && m_rootCases.contains(allNotes)) {
        const QList<LKManualCase *> manual = LKManualCase::allManualCasesInManagedObjectContext(ctx);
        leaves.reserve(manual.size() + 1);
        for (LKManualCase *c : manual)
            leaves.append(c);
        // All Notes counts the notes in no stack too: they follow the
        // stacks in a box of their own, when there are any.
        if (LKSmartCase *loose = looseNotesCase()) {
            // Three answers: yes adds the box now, no leaves it out, and unknown starts a
            // background count after which looseNotesCounted() may add the box.
            const std::optional<bool> some = hasLooseNotes(*loose);
            if (some.value_or(false))
                leaves.append(loose);
            else if (!some)
                countLooseNotes(*loose);
        }
    } else {
        QSet<LKCase *> taken;
        // A case chosen itself and also inside a chosen collection gets one box, at the place
        // where it was met first.
        auto take = [&](LKCase *c) {
            if (c && !taken.contains(c)) {
                taken.insert(c);
                leaves.append(c);
            }
        };
        for (LKCase *root : std::as_const(m_rootCases)) {
            if (auto *collection = dynamic_cast<LKCollectionCase *>(root)) {
                // Only the direct children: a nested collection is not expanded.
                for (LKCase *child : collection->orderedCases())
                    if (!dynamic_cast<LKCollectionCase *>(child))
                        take(child);
            } else {
                take(root);
            }
        }
        // The trash is shown when it is the sole box. Chosen together with a stack, it is taken
        // out and the stack remains.
        LKSmartCase *trash = trashCase();
        if (trash && leaves.size() >= 2)
            leaves.removeAll(trash);
    }
    // Reset before the new list is announced: the path holds a box number of the old list, and a
    // listener asking for the editing note would get one from the wrong box.
    m_editingNoteIndexPath = IndexPath();
    setLeafCases(leaves);
    postEditingNoteChanged();
    queueRefreshNotification();
}

std::optional<bool> LKCasesController::hasLooseNotes(LKSmartCase &loose) const
{
    // A known count answers without touching the store, zero included.
    if (const std::optional<quint64> known = loose.cachedNoteCount())
        return *known > 0;
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return false;
    // Unsaved notes are seen only here; with no stack every note is loose,
    // and the store finds the first one at once.
    if (LKCaseCounter::hasUnsavedChangesThatCount(ctx) ||
        LKManualCase::allManualCasesInManagedObjectContext(ctx).isEmpty())
        return storeHasLooseNotes(loose);
    // With stacks and none of them loose the store would read every note
    // to say so.
    return std::nullopt;
}

bool LKCasesController::storeHasLooseNotes(LKSmartCase &loose) const
{
    // One note is enough to know: the store stops at the first instead of
    // counting the notes outside stacks over the whole library.
    std::optional<FetchRequest> request = loose.countFetchRequest(false);
    // Without a request or a context there is nothing to ask, and the box is left out.
    if (!request || !context())
        return false;
    request->fetchLimit = 1;
    Error error;
    const qint64 count = context()->countForFetchRequest(*request, &error);
    if (count < 0)
        return loose.countOfNotes() > 0; // counted (and the failure logged) as the case does
    return count > 0;
}

void LKCasesController::countLooseNotes(LKSmartCase &loose)
{
    // Made at the first need, so a controller that is never in doubt about loose notes has no
    // counter and no queue for it.
    if (!m_looseCounter) {
        m_looseCounter = std::make_unique<LKCaseCounter>(m_library);
        connect(m_looseCounter.get(), &LKCaseCounter::countsDidArrive, this,
                [this](const QList<LKCase *> &cases) { looseNotesCounted(cases); });
    }
    m_looseCounter->requestCounts(&loose);
}

void LKCasesController::looseNotesCounted(const QList<LKCase *> &cases)
{
    // The count arrives later, when the roots may have changed or the box may already be there. It
    // is added when All Notes is still a root, the box is missing and the count is above zero.
    LKSmartCase *loose = looseNotesCase();
    ManagedObjectContext *ctx = context();
    LKSmartCase *allNotes = ctx ? LKSmartCase::allNotesCaseInManagedObjectContext(ctx) : nullptr;
    if (!loose || !cases.contains(loose) || !allNotes || !m_rootCases.contains(allNotes) ||
        m_unfilteredLeafCases.contains(loose) || loose->cachedNoteCount().value_or(0) == 0)
        return;
    // The box goes after the stacks; what is shown above it stays put, so
    // this is a refresh of the browser, not new leaf cases.
    m_unfilteredLeafCases.append(loose);
    ++m_leafCasesGeneration;
    m_leafCasesReadTogether = false;
    m_filteredLeafCases.reset();
    queueRefreshNotification();
}

void LKCasesController::waitUntilLeafCasesAreKnown()
{
    // Without a counter no count was ever started, so there is nothing to wait for.
    if (m_looseCounter)
        m_looseCounter->waitUntilIdle();
}

void LKCasesController::setLeafCases(const QList<LKCase *> &cases)
{
    // The new list brings everything that hangs on it along: the generation goes up, the stacks
    // may be read together once more, and the filtered list is worked out again at the next call
    // of leafCases().
    m_unfilteredLeafCases = cases;
    ++m_leafCasesGeneration;
    m_leafCasesReadTogether = false;
    m_filteredLeafCases.reset();
    emit leafCasesChanged();
    emit editingStateChanged();
    emit selectedNotesChanged();
}

QList<LKCase *> LKCasesController::leafCases()
{
    // During a load this is what has been found so far, or an empty list before the first find;
    // nothing is read here.
    if (m_loader->isLoading())
        return m_filteredLeafCases.value_or(QList<LKCase *>());
    if (!notesAreFiltered()) {
        m_filteredLeafCases = m_unfilteredLeafCases;
        return m_unfilteredLeafCases;
    }
    if (!m_filteredLeafCases) {
        std::optional<LKNoteFilter::WordMatches> wordMatches;
        // Points at the local above so that the word search is made once and shared by all the
        // boxes of this pass. It must be null again before the local goes out of scope.
        m_sharedWordMatches = &wordMatches;
        // The stacks' notes under the words come in one fetch for all of
        // them; under the switches alone every stack is read, their
        // occurrences in one fetch rather than one per case, each reading
        // its rows scattered over the file.
        QList<LKManualCase *> manualLeaves;
        for (LKCase *c : std::as_const(m_unfilteredLeafCases))
            if (auto *manual = dynamic_cast<LKManualCase *>(c))
                manualLeaves.append(manual);
        if (!currentFilter().fetchManualCasesTogether(manualLeaves, &wordMatches))
            if (LKKeptCaseNotes *kept = LKKeptCaseNotes::of(context()))
                kept->keepOrderedNoteOccurrencesOfCases(manualLeaves);
        // Reading the notes to see whether a box is empty also fills the cache per box. Nothing on
        // this path may call leafCases(): the filtered list is not set yet, and the two would call
        // each other without end.
        QList<LKCase *> shown;
        for (LKCase *c : std::as_const(m_unfilteredLeafCases))
            if (!filteredNotesInLeafCase(c).isEmpty())
                shown.append(c);
        m_sharedWordMatches = nullptr;
        m_filteredLeafCases = shown;
    }
    return *m_filteredLeafCases;
}

void LKCasesController::refreshLeafSmartCases()
{
    // Works on a copy of the list, because refresh() posts a notification synchronously and a
    // listener could change the member during the loop.
    for (LKCase *c : QList<LKCase *>(m_unfilteredLeafCases))
        c->refresh();
}

void LKCasesController::refreshAllCases()
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    Error error;
    const QList<ManagedObject *> cases = ctx->executeFetchRequest(FetchRequest(LKCase::EntityName), &error);
    for (ManagedObject *object : cases)
        if (auto *c = dynamic_cast<LKCase *>(object))
            c->refresh();
}

void LKCasesController::fullRefresh()
{
    // Asked for before the caches are cleared, while the path still leads to the note that was
    // being edited.
    LKNote *note = editingNote();
    // An undone insertion leaves the object deleted in its context until the
    // next save; either way it is gone.
    if (!note || !note->managedObjectContext() || note->isDeleted())
        m_editingNoteIndexPath = IndexPath();
    // An undo can take away a case that is a root. The loop only leaves entries out, so comparing
    // the sizes is enough to see a change.
    QList<LKCase *> remaining;
    for (LKCase *c : std::as_const(m_rootCases))
        if (c->managedObjectContext() && !c->isDeleted())
            remaining.append(c);
    if (remaining.size() != m_rootCases.size())
        setRootCases(remaining);
    // The cases drop what they hold before the note lists go, so that the next read of a box does
    // not start from old answers.
    refreshAllCases();
    clearCachedNotes();
    queueRefreshNotification();
    emit leafCasesChanged();
    emit editingStateChanged();
    postEditingNoteChanged();
}

void LKCasesController::libraryWillReset()
{
    // Work on the queue reads through the main context, which the reset
    // takes away: it ends first (cancelled, it answers none).
    cancelAsynchronousLoading();
    m_loader->waitUntilFinished();
    m_editingNoteIndexPath = IndexPath();
    // A reset takes every object away: even the same list object is a change.
    m_rootCases = QList<LKCase *>{nullptr};
    // With the roots already empty, the shared-data test in setRootCases() could take this call
    // for no change. The one-entry list put there just before makes it go on and clear the filter,
    // the caches and the boxes.
    setRootCases({});
    postEditingNoteChanged();
}

// --- Filter ----------------------------------------------------------------------

QStringList LKCasesController::wordsOfFilterString(const QString &filter)
{
    return LKNoteFilter::wordsOfFilterString(filter);
}

QStringList LKCasesController::filterStrings() const
{
    // A null string means no filter text was set, and gives no words.
    return m_noteFilterString.isNull() ? QStringList() : wordsOfFilterString(m_noteFilterString);
}

bool LKCasesController::notesAreFiltered() const
{
    // Text that yields no words does not count as a filter on its own.
    return m_showDueNotesOnly || m_showLastWrongNotesOnly || m_showFlaggedNotesOnly ||
           !filterStrings().isEmpty();
}

QVariantMap LKCasesController::filterSettings() const
{
    return {{QStringLiteral("filterStrings"), filterStrings()},
            {QStringLiteral("dueNotes"), m_showDueNotesOnly},
            {QStringLiteral("lastWrong"), m_showLastWrongNotesOnly},
            {QStringLiteral("flagged"), m_showFlaggedNotesOnly}};
}

void LKCasesController::setNoteFilterString(const QString &filter)
{
    // Null to null is no change. A null and an empty string are told apart here: going from one to
    // the other clears the caches again.
    if (filter.isNull() && m_noteFilterString.isNull())
        return;
    // The very same string: shared data, or the same static text.
    if (!filter.isNull() && !m_noteFilterString.isNull() &&
        filter.constData() == m_noteFilterString.constData() && filter.size() == m_noteFilterString.size())
        return;
    // The same characters in another buffer go through as a new filter, since the test above
    // compares addresses.
    m_noteFilterString = filter;
    clearCachedNotes();
    // Editing path and selection count positions among the filtered notes, and a new filter moves
    // those.
    m_editingNoteIndexPath = IndexPath();
    setSelection({});
    emit leafCasesChanged();
    emit editingStateChanged();
    postEditingNoteChanged();
    queueRefreshNotification();
}

void LKCasesController::setSwitch(bool &field, bool on)
{
    if (field == on)
        return;
    // The reference is the controller's own member, so the filter has changed before the caches
    // are cleared and the signals sent.
    field = on;
    setSelection({});
    clearCachedNotes();
    emit leafCasesChanged();
    emit editingStateChanged();
    queueRefreshNotification();
}

void LKCasesController::setShowDueNotesOnly(bool on)
{
    setSwitch(m_showDueNotesOnly, on);
}

void LKCasesController::setShowLastWrongNotesOnly(bool on)
{
    setSwitch(m_showLastWrongNotesOnly, on);
}

void LKCasesController::setShowFlaggedNotesOnly(bool on)
{
    setSwitch(m_showFlaggedNotesOnly, on);
}

void LKCasesController::clearFilter()
{
    // Each setter returns at once when its part is already clear, so clearing an empty filter
    // sends nothing.
    setNoteFilterString(QString());
    setShowDueNotesOnly(false);
    setShowLastWrongNotesOnly(false);
    setShowFlaggedNotesOnly(false);
}

// --- Notes and index paths ------------------------------------------------------

LKNoteFilter LKCasesController::currentFilter() const
{
    return LKNoteFilter{filterStrings(), m_showDueNotesOnly, m_showLastWrongNotesOnly,
                        m_showFlaggedNotesOnly};
}

QList<LKNote *> LKCasesController::filterNotesInCase(LKCase *aCase)
{
    // The shared matches are there while leafCases() works through its boxes; a read at another
    // time passes null.
    return currentFilter().notesOfCase(aCase, m_sharedWordMatches);
}

QList<LKNote *> LKCasesController::notesAmong(const QList<LKNote *> &candidates,
                                              const QSet<const ManagedObject *> &matched)
{
    return LKNoteFilter::notesAmong(candidates, matched);
}

std::optional<QList<LKNote *>> LKCasesController::cachedNotesOfLeafCase(const ObjectID &leafCase) const
{
    // No value means that the box was not read yet, while an empty list means that it was read and
    // shows no notes.
    const auto found = m_notesByLeafCase.constFind(leafCase);
    if (found == m_notesByLeafCase.constEnd())
        return std::nullopt;
    return *found;
}

void LKCasesController::readUnfilteredLeafCasesTogether()
{
    // A stack read on its own looks its notes up by its key, their rows
    // scattered over the file: a hundred stacks cost a hundred such reads.
    // One pass over the occurrences' keys keeps every stack's order at
    // once. A filter reads its stacks together already (leafCases()). Once
    // per list of leaf cases and clearing of the cache (a merge clears the
    // stacks it changed: only those, which keep nothing, are read again):
    // the keeper's timed clear of a case later makes it read alone, as it
    // would anyway.
    if (m_leafCasesReadTogether || notesAreFiltered())
        return;
    // Raised before the read, so one attempt is made per list even when there is no keeper to read
    // into.
    m_leafCasesReadTogether = true;
    QList<LKManualCase *> manualLeaves;
    for (LKCase *leaf : std::as_const(m_unfilteredLeafCases))
        if (auto *manual = dynamic_cast<LKManualCase *>(leaf))
            manualLeaves.append(manual);
    // Unfiltered, a box needs its notes in order and nothing of their
    // occurrences: their keys are read, not the occurrences made.
    if (LKKeptCaseNotes *kept = LKKeptCaseNotes::of(context()))
        kept->keepOrderedNotesOfCases(manualLeaves);
}

QList<LKNote *> LKCasesController::readNotesOfLeafCase(LKCase *leafCase, bool alone)
{
    if (!leafCase)
        return {};
    // Joint reading pays off for a box of the present list. A caller that wants one box alone, or
    // a case outside the list, goes straight to its own read.
    if (!alone && dynamic_cast<LKManualCase *>(leafCase) && m_unfilteredLeafCases.contains(leafCase))
        readUnfilteredLeafCasesTogether();
    return filterNotesInCase(leafCase);
}

QList<LKNote *> LKCasesController::filteredNotesInLeafCase(LKCase *leafCase)
{
    return filteredNotesInLeafCase(leafCase, false);
}

QList<LKNote *> LKCasesController::filteredNotesInLeafCase(LKCase *leafCase, bool readAlone)
{
    if (!leafCase)
        return {};
    const ObjectID id = leafCase->objectID();
    // The cache is looked at first, so readAlone matters for the first read of a box and not for
    // later ones.
    if (std::optional<QList<LKNote *>> cached = cachedNotesOfLeafCase(id))
        return *std::move(cached);
    QList<LKNote *> notes = readNotesOfLeafCase(leafCase, readAlone);
    m_notesByLeafCase.insert(id, notes);
    return notes;
}

std::size_t LKCasesController::countOfFilteredNotesInLeafCaseAtIndex(quint64 box)
{
    const QList<LKCase *> leaves = leafCases();
    if (box >= quint64(leaves.size()))
        return 0;
    LKCase *leaf = leaves.at(qsizetype(box));
    // The sources are tried from cheap to dear: the cached list, the smart case's own count, the
    // stack's saved count, and last a full read of the notes.
    if (std::optional<QList<LKNote *>> cached = cachedNotesOfLeafCase(leaf->objectID()))
        return std::size_t(cached->size());
    if (LKSmartCase *smartCase = windowedSmartCase(leaf))
        return std::size_t(smartCase->countOfNotes());
    // A stack that keeps its notes answers them at no cost.
    if (auto *stack = dynamic_cast<LKManualCase *>(leaf); stack && !notesAreFiltered()) {
        // The saved count is asked for when the stack does not hold its notes already; if it has
        // no answer, the read below gives the number.
        const LKKeptCaseNotes *kept = LKKeptCaseNotes::of(context());
        if (!kept || !kept->hasCachedNotes(*stack))
            if (const std::optional<quint64> count = m_stackNoteCounts->savedCountOfNotes(*stack))
                return std::size_t(*count);
    }
    return std::size_t(filteredNotesInLeafCase(leaf).size());
}

void LKCasesController::countNotesOfLeafCasesAtIndexes(const std::vector<std::size_t> &boxes)
{
    // The stored counts know nothing of the filter, so with one on the boxes must be read to be
    // counted.
    if (notesAreFiltered())
        return;
    const QList<LKCase *> leaves = leafCases();
    const LKKeptCaseNotes *kept = LKKeptCaseNotes::of(context());
    QList<const LKManualCase *> stacks;
    for (const std::size_t box : boxes) {
        auto *stack = dynamic_cast<LKManualCase *>(leaves.value(qsizetype(box)));
        // Stacks whose notes are at hand are left out, as their number costs nothing. What is
        // counted here for the others serves countOfFilteredNotesInLeafCaseAtIndex(), which asks
        // the same object.
        if (stack && !cachedNotesOfLeafCase(stack->objectID()) && (!kept || !kept->hasCachedNotes(*stack)))
            stacks.append(stack);
    }
    m_stackNoteCounts->countStacks(stacks);
}

QList<LKNote *> LKCasesController::filteredNotesInLeafCaseAtIndex(quint64 box)
{
    const QList<LKCase *> leaves = leafCases();
    if (box >= quint64(leaves.size()))
        return {};
    return filteredNotesInLeafCase(leaves.at(qsizetype(box)));
}

QList<LKNote *> LKCasesController::filteredNotesInLeafCaseAtIndexReadAlone(quint64 box)
{
    const QList<LKCase *> leaves = leafCases();
    if (box >= quint64(leaves.size()))
        return {};
    // Reads this box without the joint read of all the stacks, for a caller that needs no more
    // than this one.
    return filteredNotesInLeafCase(leaves.at(qsizetype(box)), true);
}

LKNote *LKCasesController::filteredNoteAtIndex(quint64 note, quint64 box)
{
    const QList<LKCase *> leaves = leafCases();
    if (box >= quint64(leaves.size()))
        return nullptr;
    LKCase *leaf = leaves.at(qsizetype(box));
    // A smart case that was not read whole gives a window of one note. The bound keeps the
    // conversion to a signed position from overflowing.
    if (LKSmartCase *smartCase = windowedSmartCase(leaf))
        return note < quint64(std::numeric_limits<qsizetype>::max())
                   ? smartCase->orderedNotesInRange(qsizetype(note), 1).value(0)
                   : nullptr;
    const QList<LKNote *> notes = filteredNotesInLeafCase(leaf, true);
    return note < quint64(notes.size()) ? notes.at(qsizetype(note)) : nullptr;
}

LKSmartCase *LKCasesController::windowedSmartCase(LKCase *leafCase)
{
    auto *smartCase = dynamic_cast<LKSmartCase *>(leafCase);
    // Answers the smart case when it can be read in pieces. Under a filter positions differ from
    // the case's own, and once the whole list is cached that list is the one to use.
    if (!smartCase || notesAreFiltered() || m_notesByLeafCase.contains(smartCase->objectID()))
        return nullptr;
    // Its answers start afresh, as a whole read's do (LKNoteFilter).
    if (!m_windowedSmartCases.contains(smartCase->objectID())) {
        // Marked before refresh(), which posts a notification: a listener that comes back here
        // must not start a second refresh.
        m_windowedSmartCases.insert(smartCase->objectID());
        smartCase->refresh();
    }
    return smartCase;
}

QList<LKNote *> LKCasesController::notesAtIndexPaths(const QList<IndexPath> &paths)
{
    QList<LKNote *> notes;
    // Paths that lead nowhere are dropped, so the result may be shorter than the paths and must
    // not be matched to them by position; notesAtPathsWithBoxes() keeps each path beside its note.
    for (const IndexPath &path : paths)
        if (LKNote *note = filteredNoteAtIndex(IP::note(path), IP::box(path)))
            notes.append(note);
    return notes;
}

QList<LKNoteAtPath> LKCasesController::notesAtPathsWithBoxes(const QList<IndexPath> &paths)
{
    QList<LKNoteAtPath> notes;
    for (const IndexPath &path : paths) {
        LKNote *note = filteredNoteAtIndex(IP::note(path), IP::box(path));
        LKCase *leaf = leafCaseAtBox(IP::box(path));
        if (note && leaf)
            notes.append({path, note, leaf});
    }
    return notes;
}

void LKCasesController::setSelectionIndexPaths(const QList<IndexPath> &paths)
{
    setSelection(paths);
}

void LKCasesController::setSelection(const QList<IndexPath> &paths)
{
    // An equal selection sends no signal.
    if (paths == m_selectionIndexPaths)
        return;
    m_selectionIndexPaths = paths;
    emit selectedNotesChanged();
}

QList<LKNote *> LKCasesController::selectedNotes()
{
    // Looked up anew at each call, so the answer follows the boxes and the filter as they are now.
    return notesAtIndexPaths(m_selectionIndexPaths);
}

void LKCasesController::clearCachedNotes()
{
    m_stackNoteCounts->forget();
    m_filteredLeafCases.reset();
    m_notesByLeafCase = {};
    m_windowedSmartCases.clear();
    m_leafCasesReadTogether = false;
    // With every list gone there is nothing left to clear by case, so the record of changes made
    // up to now goes too.
    m_changedCases.clear();
    m_allCasesChanged = false;
    m_mergedOccurrences = {};
    if (ManagedObjectContext *ctx = context())
        LKManualCase::clearAllCachesInManagedObjectContext(ctx);
}

void LKCasesController::clearCachedNotesOfChangedCases()
{
    m_stackNoteCounts->forget();
    // A filter matches texts, flags and due states: any change may move a
    // note in or out of any case.
    if (m_allCasesChanged || notesAreFiltered()) {
        // Also the way out when the change could not be tied to a case. The call resets the record
        // itself.
        clearCachedNotes();
        return;
    }
    ManagedObjectContext *ctx = context();
    for (const ObjectID &id : std::as_const(m_changedCases))
        if (auto *manual = dynamic_cast<LKManualCase *>(ctx ? ctx->objectRegisteredForID(id) : nullptr))
            manual->clearCache();
    // The stacks that keep their occurrences' keys take the merged saves in
    // without a read; the boxes of those the saves changed are worked out
    // again from them.
    LKKeptCaseNotes *kept = LKKeptCaseNotes::of(ctx);
    // Taken out of the member before the keeper works on it, so each merged save is handed over
    // once.
    LKKeptCaseNotes::MergedOccurrences mergedOccurrences = std::exchange(m_mergedOccurrences, {});
    const LKKeptCaseNotes::MergedNotes merged =
        kept ? kept->keepNotesUpToDateWithMergedOccurrences(std::move(mergedOccurrences))
             : LKKeptCaseNotes::MergedNotes{};
    // The keeper could not place all the changes, so no list can be trusted to be current and all
    // of them go.
    if (!merged.settled) {
        clearCachedNotes();
        return;
    }
    // A list stays when it belongs to a registered manual case that nothing points to. Lists of
    // smart cases go at any change, because a query may match differently afterwards. With stacks
    // A and B and a smart case cached and a change in A, only B's list is left.
    for (auto it = m_notesByLeafCase.begin(); it != m_notesByLeafCase.end();) {
        const ObjectID &id = it.key();
        auto *manual = dynamic_cast<LKManualCase *>(ctx ? ctx->objectRegisteredForID(id) : nullptr);
        // A stack without keys cannot tell whether the saves' occurrences
        // were its own.
        const bool unknown =
            manual && merged.touchedOccurrences && (!kept || !kept->hasCachedNoteKeys(*manual));
        if (!manual || m_changedCases.contains(id) || merged.changedCases.contains(id) || unknown) {
            if (unknown)
                manual->clearCache();
            // Erasing returns the next entry, so the iterator moves on by itself in this branch
            // and is advanced by hand in the other.
            it = m_notesByLeafCase.erase(it);
        } else {
            ++it;
        }
    }
    m_windowedSmartCases.clear();
    m_filteredLeafCases.reset();
    // The cleared stacks are read again together, the others keep theirs.
    m_leafCasesReadTogether = false;
    m_changedCases.clear();
}

void LKCasesController::contextObjectsDidChange(const Notification &notification)
{
    ManagedObjectContext *ctx = context();
    // Changes in editors' contexts and other libraries do not count until they reach this context.
    if (!ctx || notification.object != ctx)
        return;
    // What the stores counted may be gone.
    m_stackNoteCounts->forget();
    // Everything will be cleared anyway, so which cases changed no longer matters.
    if (m_allCasesChanged)
        return;
    // A merge that tells its whole save is placed from its occurrences at
    // the next clearing (clearCachedNotesOfChangedCases); its rows are not
    // kept till then.
    if (std::shared_ptr<const MergedSave> save = MergedSave::fromNotification(notification)) {
        m_mergedOccurrences.add(ctx, *save);
        return;
    }
    for (const QString &key :
         {ManagedObjectContext::InsertedObjectsKey, ManagedObjectContext::UpdatedObjectsKey,
          ManagedObjectContext::DeletedObjectsKey}) {
        const QVariantList objects = notification.userInfo.value(key).toList();
        for (const QVariant &value : objects) {
            KeyValueCoding *object = objectFromVariant(value);
            // A changed stack marks itself: its own list is read again, the other stacks keep
            // theirs.
            if (auto *manual = dynamic_cast<LKManualCase *>(object)) {
                m_changedCases.insert(manual->objectID());
                continue;
            }
            // A note gone may leave any case; an occurrence tells its case
            // while it can.
            if (dynamic_cast<LKNote *>(object) && key == ManagedObjectContext::DeletedObjectsKey) {
                m_allCasesChanged = true;
                return;
            }
            // Other objects are passed over, an updated note included: an unfiltered box lists
            // which notes it holds and not what they say, and under a filter everything is cleared
            // regardless.
            auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object);
            if (!occurrence)
                continue;
            LKManualCase *owner = nullptr;
            // The occurrence may be deleted, and following its relationship can throw; that is
            // treated like an occurrence without a case.
            try {
                owner = occurrence->manualCase();
            } catch (...) {
                owner = nullptr;
            }
            // Without the case there is no telling which box lost or gained a note, so all of them
            // are cleared.
            if (!owner) {
                m_allCasesChanged = true;
                return;
            }
            m_changedCases.insert(owner->objectID());
        }
    }
}

void LKCasesController::queueRefreshNotification()
{
    // Coalesced by sender only: a pending smart-cases refresh is replaced too.
    m_queue.enqueue(Notification{DidRefreshNotification, this, {}}, NotificationQueue::CoalesceOnSender);
}

void LKCasesController::queueSmartCasesRefreshNotification()
{
    m_queue.enqueue(Notification{DidRefreshSmartCasesNotification, this, {}},
                    NotificationQueue::CoalesceOnSender);
}

void LKCasesController::smartCaseDidRefresh(const Notification &notification)
{
    // Posted synchronously by the case itself, which is therefore alive.
    const auto *smartCase = static_cast<const LKSmartCase *>(notification.object);
    // Smart cases of other contexts post the same notification and are none of this controller's
    // boxes.
    if (!smartCase || smartCase->managedObjectContext() != context())
        return;
    // The whole list goes at once, though the notification waits. The mark in m_windowedSmartCases
    // stays, as the refresh may come from windowedSmartCase() itself.
    m_notesByLeafCase.remove(smartCase->objectID());
    // Refreshes that come while the timer runs join it: ten smart cases refreshed in a row give
    // one notification.
    if (m_smartCasesRefreshScheduled)
        return;
    m_smartCasesRefreshScheduled = true;
    m_library.environment().scheduler().schedule(
        SmartCaseRefreshDelay,
        [this] {
            // Lowered before posting, so that a refresh set off by a listener gets a timer of its
            // own.
            m_smartCasesRefreshScheduled = false;
            queueSmartCasesRefreshNotification();
        },
        FireMode::Default, this);
}

// --- Progressive loading ---------------------------------------------------------------

void LKCasesController::loadNextLeafCaseAsynchronouslyWithRefreshCallback(
    std::function<void()> refreshCallback)
{
    m_loader->loadNextLeafCase(std::move(refreshCallback));
}

void LKCasesController::filteredNotesInLeafCaseCompletion(LKCase *leafCase, NotesCompletion completion)
{
    m_loader->filteredNotesInLeafCase(leafCase, std::move(completion));
}

void LKCasesController::cancelAsynchronousLoading()
{
    m_loader->cancelLoading();
}

void LKCasesController::cancelBackgroundOperations()
{
    m_loader->cancelBackgroundOperations();
}

bool LKCasesController::hasActiveLoads() const
{
    return m_loader->hasActiveLoads();
}

void LKCasesController::prefetchCases(const QList<LKManualCase *> &cases)
{
    m_loader->prefetchCases(cases);
}

// --- Editing note ---------------------------------------------------------------------

void LKCasesController::setEditingNoteIndexPath(const IndexPath &path)
{
    m_editingNoteIndexPath = path;
    emit editingStateChanged();
}

// Moves the path and sends the signal, but does not post the notification: the callers here do
// that through postEditingNoteChanged() once their other changes are done.
void LKCasesController::setEditingPath(const IndexPath &path)
{
    m_editingNoteIndexPath = path;
    emit editingStateChanged();
}

void LKCasesController::postEditingNoteChanged()
{
    // The note itself is the notification's object, and null says that nothing is being edited.
    m_center.post(DidChangeEditingNoteNotification, editingNote());
}

void LKCasesController::editNoteAtIndexPath(const IndexPath &path)
{
    setEditingPath(path);
    postEditingNoteChanged();
}

LKNote *LKCasesController::editingNote()
{
    // A path needs both a box and a note; anything shorter means that no note is open.
    if (m_editingNoteIndexPath.length() < 2)
        return nullptr;
    return filteredNoteAtIndex(IP::note(m_editingNoteIndexPath), IP::box(m_editingNoteIndexPath));
}

void LKCasesController::refreshEditingNote()
{
    // A path that no longer leads to a note is cleared and announced; one that still does is left
    // as it is, without a signal.
    if (m_editingNoteIndexPath.length() > 0 && !editingNote()) {
        setEditingPath(IndexPath());
        postEditingNoteChanged();
    }
}

LKCase *LKCasesController::leafCaseAtBox(quint64 box)
{
    const QList<LKCase *> leaves = leafCases();
    return box < quint64(leaves.size()) ? leaves.at(qsizetype(box)) : nullptr;
}

std::optional<quint64> LKCasesController::boxOfLeafCase(LKCase *aCase)
{
    // The position among the boxes shown now. A case hidden by the filter has none, just like one
    // that is not a leaf.
    const qsizetype at = leafCases().indexOf(aCase);
    return at < 0 ? std::nullopt : std::optional<quint64>(quint64(at));
}

LKCase *LKCasesController::caseOfEditingNote()
{
    if (m_editingNoteIndexPath.length() < 2)
        return nullptr;
    return leafCaseAtBox(IP::box(m_editingNoteIndexPath));
}

bool LKCasesController::canSelectNextNoteForEditing()
{
    if (m_editingNoteIndexPath.length() < 2)
        return false;
    const qsizetype count = filteredNotesInLeafCaseAtIndex(IP::box(m_editingNoteIndexPath)).size();
    // Stays within the box. With 5 notes, note 3 has a next one (4 < 5) and note 4 has none (5 < 5
    // fails).
    return IP::note(m_editingNoteIndexPath) + 1 < quint64(count);
}

bool LKCasesController::canSelectPreviousNoteForEditing()
{
    return m_editingNoteIndexPath.length() >= 2 && IP::note(m_editingNoteIndexPath) != 0;
}

void LKCasesController::selectNextNoteForEditing()
{
    if (!canSelectNextNoteForEditing())
        return;
    editNoteAtIndexPath(
        IP::indexPathForNote(IP::note(m_editingNoteIndexPath) + 1, IP::box(m_editingNoteIndexPath)));
}

void LKCasesController::selectPreviousNoteForEditing()
{
    if (!canSelectPreviousNoteForEditing())
        return;
    editNoteAtIndexPath(
        IP::indexPathForNote(IP::note(m_editingNoteIndexPath) - 1, IP::box(m_editingNoteIndexPath)));
}

bool LKCasesController::canDeleteNoteFacet()
{
    LKNote *note = editingNote();
    // One facet has to remain, so deleting is possible from two upwards.
    return note && note->noteFacets().size() > 1;
}

// --- Adding ---------------------------------------------------------------------------

LKCase *LKCasesController::caseForInsertion()
{
    // The box of the edited note comes first; without one the last box is the target.
    if (m_editingNoteIndexPath.length() >= 2)
        return leafCaseAtBox(IP::box(m_editingNoteIndexPath));
    const QList<LKCase *> leaves = leafCases();
    return leaves.isEmpty() ? nullptr : leaves.last();
}

LKManualCase *LKCasesController::manualCaseForInsertion()
{
    if (!canAddNote())
        return nullptr;
    // Null as well when a note may be added but the target is the smart case of the loose notes,
    // which has no order to insert into.
    return dynamic_cast<LKManualCase *>(caseForInsertion());
}

bool LKCasesController::canAddNote()
{
    if (notesAreFiltered())
        return false;
    const QList<LKCase *> leaves = leafCases();
    if (leaves.isEmpty())
        return false;
    // With several boxes the edited note tells which one is meant; without it there is no target.
    if (!editingNote() && leaves.size() > 1)
        return false;
    LKCase *target = caseForInsertion();
    if (!target)
        return false;
    // A stack that owns its notes answers without the Loose Notes fetch,
    // which the note editor would otherwise pay on every step.
    if (target->ownsContainedNotes())
        return true;
    return leaves.size() == 1 && target == looseNotesCase();
}

bool LKCasesController::canPasteNotes()
{
    // The loose notes take a new note but no pasted ones: insertNotesAtIndexPath() puts notes into
    // manual cases alone.
    return canAddNote() && caseForInsertion() != looseNotesCase();
}

IndexPath LKCasesController::addNote(LKNote *note)
{
    if (!canAddNote())
        throw LKException(QStringLiteral("Attempt to add note when not allowed"));
    const QList<LKCase *> leaves = leafCases();
    IndexPath path;
    // The note's own context is asked when it has one, so that a note made in another context is
    // not compared with the wrong loose-notes case.
    LKSmartCase *loose = note && note->managedObjectContext()
                             ? LKSmartCase::looseNotesCaseInManagedObjectContext(note->managedObjectContext())
                             : looseNotesCase();
    if (leaves.size() == 1 && leaves.first() == loose) {
        // The note stays in no case: it is one of the loose notes.
        path = IP::indexPathForNote(0, 0);
        loose->refresh();
        clearCachedNotes();
    } else {
        // A new note follows the edited one. Without an edited note canAddNote() has let through a
        // single box, so the last box is box 0 and the note goes to its end.
        if (m_editingNoteIndexPath.length() >= 2)
            path =
                IP::indexPathForNote(IP::note(m_editingNoteIndexPath) + 1, IP::box(m_editingNoteIndexPath));
        else
            path = IP::indexPathForNote(quint64(filteredNotesInLeafCase(leaves.last()).size()), 0);
        // Without a note nothing is inserted, but the path is still set and returned.
        if (note)
            insertNotesAtIndexPath({note}, path);
    }
    // Set after the insertion, when the path leads to the new note and no longer to the one that
    // stood there.
    setEditingPath(path);
    postEditingNoteChanged();
    queueRefreshNotification();
    return path;
}

void LKCasesController::insertNotesAtIndexPath(const QList<LKNote *> &notes, const IndexPath &path)
{
    // A box that is not a manual case takes nothing in; the caches are cleared all the same.
    if (auto *manual = dynamic_cast<LKManualCase *>(leafCaseAtBox(IP::box(path))))
        insertNotesInManualCase(notes, manual, IP::note(path));
    clearCachedNotes();
}

void LKCasesController::insertNotesInManualCase(const QList<LKNote *> &notes, LKManualCase *manualCase,
                                                quint64 index)
{
    if (manualCase)
        manualCase->insertNotes(notes, index);
    clearCachedNotes();
}

// --- Pasteboard data ----------------------------------------------------------------------

QString LKCasesController::cacheDirectory(const Paths &paths)
{
    return LKNotesPasteboardData::cacheDirectory(paths);
}

QByteArray LKCasesController::dataForSelectedNotes()
{
    return LKNotesPasteboardData::dataForNotes(selectedNotes(), m_library.environment().paths());
}

std::optional<QList<IndexPath>> LKCasesController::addNotesForData(const QByteArray &data)
{
    ManagedObjectContext *ctx = context();
    if (!ctx || !canAddNote())
        return std::nullopt;
    const std::optional<QList<LKNote *>> notes =
        LKNotesPasteboardData::notesFromData(data, *ctx, m_library.environment().paths());
    if (!notes)
        return std::nullopt;
    const QList<LKCase *> leaves = leafCases();
    // canAddNote() has made sure that there is at least one box, so the subtraction cannot wrap.
    const quint64 lastBox = quint64(leaves.size() - 1);
    // Taken before the insertion: with 4 notes in the last box the first new one lands at 4, and
    // the returned paths start there.
    const IndexPath insertion =
        IP::indexPathForNote(quint64(filteredNotesInLeafCase(leaves.last()).size()), lastBox);
    insertNotesAtIndexPath(*notes, insertion);
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(ctx);
    emit leafCasesChanged();
    queueRefreshNotification();
    return IP::noteIndexPathSequenceForNumberOfNotes(insertion, quint64(notes->size()));
}

// --- Removing -----------------------------------------------------------------------------

bool LKCasesController::canCutSelectedNotes()
{
    if (m_selectionIndexPaths.isEmpty())
        return false;
    // Loose notes can be cut although their box does not own them. The box of the last selected
    // note decides this.
    if (leafCaseAtBox(IP::box(m_selectionIndexPaths.last())) == looseNotesCase())
        return true;
    // Otherwise each selected note must sit in a box that owns its notes; one that does not is
    // enough to refuse.
    for (const IndexPath &path : std::as_const(m_selectionIndexPaths)) {
        LKCase *c = leafCaseAtBox(IP::box(path));
        if (!c || !c->ownsContainedNotes())
            return false;
    }
    return true;
}

void LKCasesController::commitEditingBeforeRemovingNotes()
{
    // The editor stores its text when the note it shows goes, which is
    // after the note left: that write would join the removal's undo step,
    // and undoing the removal would take the typing with it. Stored first
    // and closed as a step of its own, it stays when the removal is undone.
    ManagedObjectContext *ctx = context();
    UndoManager *undo = ctx ? ctx->undoManager() : nullptr;
    // Remembers whether the caller had a step open, since that one must not be closed here.
    const bool noStepOpen = undo && undo->groupsByEvent() && undo->groupingLevel() == 0;
    m_library.commitEditing();
    if (!ctx)
        return;
    // Brings the editor's write to the undo manager now. If that raised the level from 0 to 1, the
    // step holds the typing alone and is closed below; a level that was 1 before stays untouched.
    ctx->processPendingChanges();
    if (noStepOpen && undo->groupingLevel() == 1)
        undo->endUndoGrouping();
}

QList<IndexPath> LKCasesController::trashNotesAtIndexPaths(const QList<IndexPath> &paths)
{
    QList<IndexPath> deleted;
    if (paths.isEmpty())
        return deleted;
    // Resolve everything first: the boxes move as soon as notes leave them
    // (and when the editor's typing is stored, which may change tags).
    const QList<LKNoteAtPath> items = notesAtPathsWithBoxes(paths);
    if (items.isEmpty())
        return deleted;
    commitEditingBeforeRemovingNotes();
    LKCase *first = items.first().leaf;
    const bool oneBox =
        std::all_of(items.cbegin(), items.cend(), [&](const LKNoteAtPath &i) { return i.leaf == first; });
    LKSmartCase *trash = trashCase();
    // All the notes come from one smart case that is not the trash: each leaves all its stacks,
    // and every path is reported as deleted.
    if (oneBox && dynamic_cast<LKSmartCase *>(first) && first != trash) {
        for (const LKNoteAtPath &item : items) {
            for (LKManualCase *manual : item.note->manualCases())
                item.note->trashFromCase(manual);
            // A note in no stack gets nothing from the loop above, so the flag is set here for it
            // as well.
            item.note->setIsTrash(true);
            deleted.append(item.path);
        }
    } else {
        for (const LKNoteAtPath &item : items) {
            // Paths in stacks are reported as gone from their box; for notes shown in a smart case
            // or the trash no path is returned.
            if (dynamic_cast<LKManualCase *>(item.leaf))
                deleted.append(item.path);
            item.note->trashFromCase(item.leaf);
        }
    }
    setSelection({});
    // The trash keeps its own numbers, which are now out of date.
    if (trash)
        trash->clearCounts();
    clearCachedNotes();
    emit leafCasesChanged();
    emit editingStateChanged();
    return deleted;
}

bool LKCasesController::canTrashEditingNote()
{
    if (m_editingNoteIndexPath.length() < 2 || notesAreFiltered())
        return false;
    LKCase *leaf = leafCaseAtBox(IP::box(m_editingNoteIndexPath));
    return leaf && leaf != trashCase();
}

void LKCasesController::trashEditingNote()
{
    if (!canTrashEditingNote())
        return;
    const IndexPath path = m_editingNoteIndexPath;
    // Held by pointer, because its box number can change, or the box can vanish, once the note has
    // left.
    LKCase *leaf = leafCaseAtBox(IP::box(path));
    trashNotesAtIndexPaths({path});
    leaf->refresh();
    const QList<LKNote *> remaining = filteredNotesInLeafCase(leaf);
    const std::optional<quint64> box = boxOfLeafCase(leaf);
    // Opens the note that moved up into the gap, or the new last one. Trashing note 1 of 5 leaves
    // the path at 1; trashing note 4 gives min(3, 4) = 3.
    if (!remaining.isEmpty() && box)
        setEditingPath(
            IP::indexPathForNote(std::min<quint64>(quint64(remaining.size()) - 1, IP::note(path)), *box));
    else
        setEditingPath(IndexPath());
    postEditingNoteChanged();
    queueRefreshNotification();
}

void LKCasesController::untrashNotes(const QList<LKNote *> &notes, LKManualCase *manualCase, quint64 index)
{
    for (LKNote *note : notes)
        if (note)
            note->setIsTrash(false);
    // Without a manual case the notes are only taken out of the trash and join no stack here.
    insertNotesInManualCase(notes, manualCase, index);
    setSelection({});
    setEditingPath(IndexPath());
    if (LKSmartCase *trash = trashCase())
        trash->clearCounts();
    clearCachedNotes();
    emit leafCasesChanged();
    postEditingNoteChanged();
    queueRefreshNotification();
}

bool LKCasesController::canDeleteTrashedNotes()
{
    LKSmartCase *trash = trashCase();
    return trash && trash->countOfNotes() > 0;
}

void LKCasesController::deleteTrashedNotes()
{
    ManagedObjectContext *ctx = context();
    LKSmartCase *trash = trashCase();
    if (!ctx || !trash)
        return;
    // Brings the notes in with the objects that hang on them, so that the deletion does not fetch
    // these note by note. The result itself is not used, and a failed fetch costs time only: the
    // notes to delete come from the case below.
    FetchRequest warm(LKNote::EntityName, Predicate::withFormat(QStringLiteral("isTrash == YES")));
    warm.relationshipKeyPathsForPrefetching = {
        QStringLiteral("tags"),
        QStringLiteral("facetPermutations"),
        QStringLiteral("facetPermutations.studyEvents"),
        QStringLiteral("facetPermutations.scheduleProgress"),
        QStringLiteral("noteFacets"),
        QStringLiteral("noteFacets.noteFacetRole"),
        QStringLiteral("noteFacets.videoMediaFile"),
        QStringLiteral("noteFacets.imageMediaFile"),
        QStringLiteral("noteFacets.audioMediaFile"),
        QStringLiteral("noteFacets.scalableText"),
        QStringLiteral("noteOccurrences"),
        QStringLiteral("noteOccurrences.manualCase"),
        QStringLiteral("slideSets"),
        QStringLiteral("slideSets.slides"),
        QStringLiteral("slideSets.slides.slideFacetOccurrences"),
        QStringLiteral("slideSets.slideSetOccurrences"),
    };
    Error error;
    const QList<ManagedObject *> warmed = ctx->executeFetchRequest(warm, &error);
    Q_UNUSED(warmed);

    UndoManager *undo = ctx->undoManager();
    // Earlier edits are handed on while registration is still on. The second call, after the loop,
    // does the same for the deletions before registration is turned on again, so these are not
    // recorded.
    ctx->processPendingChanges();
    if (undo)
        undo->disableUndoRegistration();
    // Makes the case read its notes again, so that those trashed since its last read are deleted
    // too.
    trash->refresh();
    for (LKNote *note : trash->notes())
        if (note && note->managedObjectContext())
            note->managedObjectContext()->deleteObject(note);
    ctx->processPendingChanges();
    if (undo) {
        undo->enableUndoRegistration();
        // What was recorded before would bring back or touch notes that no
        // longer exist.
        undo->removeAllActions();
    }
    setEditingPath(IndexPath());
    clearCachedNotes();
    trash->refresh();
    emit leafCasesChanged();
    postEditingNoteChanged();
    queueRefreshNotification();
}

void LKCasesController::removeNotesFromCasesAtIndexPaths(const QList<IndexPath> &paths)
{
    // All paths are turned into notes before the first removal shifts the positions.
    const QList<LKNoteAtPath> items = notesAtPathsWithBoxes(paths);
    if (!items.isEmpty())
        commitEditingBeforeRemovingNotes();
    QList<LKManualCase *> toReindex;
    QList<LKCase *> toRefresh;
    for (const auto &[path, note, leaf] : items) {
        if (auto *manual = dynamic_cast<LKManualCase *>(leaf)) {
            note->removeFromManualCase(manual);
            // Noted once per stack and reindexed after the loop, so taking 50 notes out of one
            // stack numbers it once.
            if (!toReindex.contains(manual))
                toReindex.append(manual);
        } else if (!toRefresh.contains(leaf)) {
            // A note shown in a smart case is not removed from anything; the case is only asked to
            // work out its notes again.
            toRefresh.append(leaf);
        }
    }
    for (LKManualCase *manual : std::as_const(toReindex))
        manual->reindexNotes();
    for (LKCase *c : std::as_const(toRefresh))
        c->refresh();
    setEditingPath(IndexPath());
    clearCachedNotes();
    emit leafCasesChanged();
    postEditingNoteChanged();
    queueRefreshNotification();
}

// --- Moving and dragging ------------------------------------------------------------------

bool LKCasesController::canDropAtIndexPath(const IndexPath &path)
{
    if (notesAreFiltered())
        return false;
    LKCase *leaf = leafCaseAtBox(IP::box(path));
    return leaf && leaf->ownsContainedNotes();
}

void LKCasesController::moveNotesFromIndexPaths(const QList<IndexPath> &paths, LKManualCase *target,
                                                quint64 insertionIndex, bool useCopyMode)
{
    // The callers check canDropAtIndexPath() or know the stack; getting here with another target
    // is a programming error and not a refusal to report.
    if (!target || !target->ownsContainedNotes())
        throw LKException(QStringLiteral("Attempt to insert in a case that does not own notes"));
    ManagedObjectContext *ctx = target->managedObjectContext();
    if (!ctx)
        return;
    const QList<LKNoteAtPath> items = notesAtPathsWithBoxes(paths);
    if (!items.isEmpty())
        commitEditingBeforeRemovingNotes();
    const std::optional<QList<LKCase *>> toRefresh =
        LKNoteMover::moveNotes(items, *target, insertionIndex, useCopyMode);
    // Nothing came back from the mover, so selection, editing path and caches stay as they were.
    if (!toRefresh)
        return;
    // The paths still hold the positions from before the move, where other notes may stand now.
    setEditingPath(IndexPath());
    setSelection({});
    clearCachedNotes();
    LKManualCase::clearAllCachesInManagedObjectContext(ctx);
    for (LKCase *c : *toRefresh)
        c->refresh();
    emit leafCasesChanged();
    postEditingNoteChanged();
    queueRefreshNotification();
}

LKCasesController::DragPrediction
LKCasesController::draggingIndexPathsToManualCase(const QList<IndexPath> &paths, LKManualCase *target,
                                                  bool useCopyMode)
{
    // A target that is not among the boxes shown has no box number and no positions, and the
    // prediction is made without them.
    const std::optional<quint64> targetBox = target ? boxOfLeafCase(target) : std::nullopt;
    // Positions in the target's box are positions among its filtered notes.
    const QList<LKNote *> targetNotes = targetBox ? filteredNotesInLeafCase(target) : QList<LKNote *>();
    return LKNoteMover::predictDrag(notesAtPathsWithBoxes(paths), targetNotes, targetBox, useCopyMode);
}

bool LKCasesController::draggingIndexPathsToIndexPath(const QList<IndexPath> &paths,
                                                      const IndexPath &dropPath, bool useCopyMode,
                                                      DragPrediction *prediction)
{
    DragPrediction result;
    // A refused drop still writes the caller's prediction, as an empty one, so that no earlier
    // prediction is left in it.
    if (!canDropAtIndexPath(dropPath)) {
        if (prediction)
            *prediction = result;
        return false;
    }
    const quint64 box = IP::box(dropPath);
    auto *target = dynamic_cast<LKManualCase *>(leafCaseAtBox(box));
    result = draggingIndexPathsToManualCase(paths, target, useCopyMode);
    // A drop past the end of the box lands at its end.
    const quint64 count = quint64(filteredNotesInLeafCase(target).size());
    const quint64 drop = std::min(IP::note(dropPath), count);
    // Counts the notes that leave the target box ahead of the drop, since the insertion point
    // moves up by that many. With notes 1 and 2 dragged to position 4 of their own box, before is
    // 2 and they land at 2.
    const quint64 before =
        quint64(std::count_if(result.deletedPaths.cbegin(), result.deletedPaths.cend(),
                              [&](const IndexPath &p) { return IP::box(p) == box && IP::note(p) < drop; }));
    result.insertionPath = IP::indexPathForNote(drop - before, box);
    if (prediction)
        *prediction = result;
    return true;
}

// --- Root-case rules -------------------------------------------------------------------------

bool LKCasesController::canDeleteRootCases() const
{
    // The test below would be true for an empty list, so having no roots is refused here.
    if (m_rootCases.isEmpty())
        return false;
    return std::all_of(m_rootCases.cbegin(), m_rootCases.cend(),
                       [](LKCase *c) { return c && c->userCreated(); });
}

bool LKCasesController::casesAreConfigurable(const QList<LKCase *> &cases)
{
    if (cases.isEmpty() || !cases.last())
        return false;
    // The last case sets the kind. A derived kind before its base kind passes, while the same two
    // the other way round do not.
    const EntityDescription *lastEntity = cases.last()->entity();
    for (LKCase *c : cases) {
        if (!c || !c->userCreated())
            return false;
        // Of the last case's kind, or of a kind derived from it.
        bool ofKind = false;
        // Climbs from the case's own entity to the root of the hierarchy, so an exact match is
        // found in the first round.
        for (const EntityDescription *e = c->entity(); e; e = e->superentity())
            if (e == lastEntity)
                ofKind = true;
        if (!ofKind)
            return false;
    }
    return true;
}

} // namespace lk
