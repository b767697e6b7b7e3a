#pragma once

// The note counts and due counts of the source list's cases, counted for
// many cases at once and off the main thread, so that a window with
// hundreds of cases shows at once and its badges follow.
//
//     LKCaseCounter counter(library);
//     connect(&counter, &LKCaseCounter::countsDidArrive, view, &View::redrawBadges);
//     if (!aCase->knownCounts())
//         counter.requestCounts(aCase);   // a badge with no number until they come
//
// The counts land in the cases' own caches (LKCase::setCachedCounts), where
// every reader finds them; a case that changes drops them (clearCounts) and
// is asked for again by whoever shows it.
//
// How: the requests of one pass of the event loop are counted together.
// While the main context holds no unsaved change that a count could see
// (anything but cases themselves), the counting runs on a queue of its own:
// the manual cases' counts are two grouped counts of the stores (a SQLite
// store counts them through a read-only connection of its own, so the main
// thread's reads are never held up behind it), and each smart case's two
// counts are counted by
// the stores through a private-queue context on the library's coordinator,
// which sees what a child of the main context would see while the main
// context has nothing unsaved (a child context counts by fetching, which
// for "All Notes" would be every note). With unsaved changes the requested
// cases are counted at once in the main context, as each case counts
// itself, so that the unsaved state is what the numbers show.
//
// Order and staleness: one count runs at a time; requests made meanwhile
// wait for it and are counted next, so an older set never lands after a
// newer one. A case whose counts were dropped while it was being counted
// (its countsEpoch moved on) keeps none of the result and is asked for
// again. A reset of the library drops whatever is under way (waiting for it
// to end, since it reads the stores the reset takes away), and so does the
// counter's destruction; the grouped query, which takes a second or more on
// a large library, is stopped where it stands rather than waited for, so
// that a quit or a reset does not wait on badges nobody will see.
//
// Failures: a case whose count fails (a predicate the stores refuse) is
// logged and not asked for again until its counts are next dropped; its
// badge shows no number.
//
// Threads: every call on the main thread.

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "model/entities/LKCase.h"
#include "objectstore/ObjectID.h"

namespace lk {

class Error;
class LKLibrary;
class ManagedObjectContext;
class OperationQueue;
class PersistentStore;

class LKCaseCounter : public QObject
{
    Q_OBJECT

public:
    explicit LKCaseCounter(LKLibrary &library, QObject *parent = nullptr);
    ~LKCaseCounter() override;

    // Asks for the counts of the case (for a collection: of every case below
    // it), counted with the other requests of this pass. A case whose counts
    // are known, or being counted, is not counted again.
    void requestCounts(LKCase *aCase);
    // Whether a count is asked for or under way.
    bool isCounting() const;
    // Turns the main thread's event loop until no count is asked for or
    // under way (for tests and benchmarks).
    void waitUntilIdle();

    // Whether the context holds an unsaved change that a count could see:
    // anything but a case itself (a title, an order, a new empty case).
    static bool hasUnsavedChangesThatCount(ManagedObjectContext *context);

    // Notes and due notes of every manual case the stores of `context`
    // hold, by store and the case's row key, counted by the stores (two
    // grouped counts of the occurrences by case, objectstore/GroupedCounts.h):
    // what the last save left. std::nullopt with `error` set when a store
    // cannot be read or `shouldStop` (asked now and then while the counts
    // run, on the calling thread) answered true; without an error where
    // the stores cannot count so.
    using CountsByKey = QHash<qint64, std::pair<quint64, quint64>>;
    using CountsByStore = QHash<PersistentStore *, CountsByKey>;
    static std::optional<CountsByStore>
    countManualCasesInStores(ManagedObjectContext &context, Error *error,
                             const std::function<bool()> &shouldStop = {});

signals:
    // Counts have landed in the caches of these cases (main thread).
    void countsDidArrive(const QList<lk::LKCase *> &cases);

private:
    struct Request;
    void scheduleCount();
    void startCount();
    void countInMainContext(const QList<LKCase *> &cases);
    void deliver(const std::shared_ptr<Request> &request);
    void libraryWillReset();
    void dropEverything();

    LKLibrary &m_library;
    std::unique_ptr<OperationQueue> m_queue;
    std::shared_ptr<bool> m_alive;
    // Bumped by a reset: a count of an earlier library lands nowhere.
    quint64 m_session = 0;
    QSet<ObjectID> m_wanted;
    QSet<ObjectID> m_counting;
    // Cases whose count failed, with the countsEpoch it failed at.
    QHash<ObjectID, quint64> m_failed;
    bool m_scheduled = false;
    bool m_running = false;
    quint64 m_observer = 0;
};

} // namespace lk
