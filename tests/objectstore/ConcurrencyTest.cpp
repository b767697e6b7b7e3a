/*
 * Exercises how managed object contexts run blocks on threads and how a save in one context
 * reaches another. The first tests pin down where and when blocks run for the private queue, main
 * queue and confinement kinds, including what happens to exceptions. The later ones chain contexts
 * together: a worker saves, its save notification is observed on the worker's thread, and the
 * observer waits while the main context merges it. That chain only moves if the main thread pumps
 * events, so tests that need it queue the work and then wait in pumpUntil. Observers are
 * registered with the fixture as owner and removed by that owner at the end of a test.
 */
#include "ObjectStoreFixture.h"

#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "support/ChildProcess.h"

#include <QThread>

#include <atomic>
#include <thread>

using namespace lk;
using lk::test::key;

namespace {
using Type = ManagedObjectContext::ConcurrencyType;

// Registered during static initialization, so the role exists before any test runs. The result is
// kept so that the test which starts the child can first assert that registration worked.
const bool endsAtOnce = test::registerChildRole("end-at-once", [](const QStringList &) { return 0; });

class Concurrency : public test::StoreFixture
{
protected:
    // Waits on the main thread, pumping events, for at most a minute.
    static bool pumpUntil(const std::function<bool()> &done) { return pumpEventsUntil(done, 60000); }

    // Notes saved through the fixture's context, titled "n0", "n1" ...
    QList<ObjectID> saveNotes(int count)
    {
        // The pointers are kept so the IDs can be read after the save. The returned list keeps
        // insertion order: ids[i] belongs to the note titled "n" plus i, which callers rely on
        // when they index it.
        QList<ManagedObject *> notes;
        for (int i = 0; i < count; ++i) {
            ManagedObject *note = insert("Note");
            note->setValue(QStringLiteral("n%1").arg(i), key("title"));
            note->setValue(qint64(0), key("big"));
            notes.append(note);
        }
        save();
        QList<ObjectID> ids;
        for (ManagedObject *note : notes)
            ids.append(note->objectID());
        return ids;
    }
};
} // namespace

TEST_F(Concurrency, PrivateQueueRunsBlocksOnItsOwnThreadAndInlineWhenAlreadyThere)
{
    ManagedObjectContext worker(Type::PrivateQueue, coordinator, env.get());
    // Plain variables are enough here: the queue's thread writes them, and this thread reads them
    // only after performAndWait has returned.
    std::thread::id first, nested;
    bool nestedRanInline = false;
    worker.performAndWait([&] {
        first = std::this_thread::get_id();
        bool ran = false;
        worker.performAndWait([&] {
            nested = std::this_thread::get_id();
            ran = true;
        });
        nestedRanInline = ran; // a queued nested block would have deadlocked or not run yet
    });
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, nested);
    EXPECT_TRUE(nestedRanInline);

    // perform queues: the block runs after the call, in order with others.
    std::atomic<int> order{0};
    int a = -1, b = -1;
    worker.perform([&] { a = order++; });
    worker.perform([&] { b = order++; });
    // An empty waiting block serves as a barrier. Blocks run in order, so once it returns both
    // earlier ones have finished and a and b can be read.
    worker.performAndWait([] {});
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);

    // Exceptions come back to the waiting caller.
    EXPECT_THROW(worker.performAndWait([] { throw InvalidArgumentException(QStringLiteral("x")); }),
                 InvalidArgumentException);
}

TEST_F(Concurrency, ExceptionFromAQueuedBlockIsLoggedAndTheQueueGoesOn)
{
    // Nobody waits for a perform() block, so what it throws has nowhere to
    // go: it is logged, and the context's next block still runs.
    const struct
    {
        Type type;
        QString what;
    } cases[] = {
        {Type::PrivateQueue, QStringLiteral("a block performed on the context queue \"lk.context\"")},
        {Type::MainQueue, QStringLiteral("a block posted to the main queue")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        // A fresh capture for each case, so the exact comparison below sees only this context's
        // line and would also catch the exception being logged twice.
        SystemLogCapture log;
        ManagedObjectContext context(c.type, coordinator, env.get());
        std::atomic<bool> ran{false};
        context.perform([] { throw LKException(QStringLiteral("bad row")); });
        context.perform([&] { ran = true; });
        // Pumping is what lets the main queue case run at all, since its blocks wait for this
        // thread's event loop. The private queue case goes through the same wait.
        EXPECT_TRUE(pumpUntil([&] { return ran.load(); }));
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Exception in %1: LKException: bad row").arg(c.what)});
    }
}

TEST_F(Concurrency, ConfinementContextRunsInlineAndRefusesQueuedBlocks)
{
    bool ran = false;
    context->performAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    // The refusal reaches the caller as an exception, so a block that cannot be queued is not
    // silently dropped.
    EXPECT_THROW(context->perform([] {}), InvalidArgumentException);
}

TEST_F(Concurrency, MainQueueContextRunsWorkerBlocksOnTheMainThread)
{
    ManagedObjectContext mainContext(Type::MainQueue, coordinator, env.get());
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The worker waits; the main thread pumps below.
        mainContext.performAndWait([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    // The pumping has to come before the join. Joining first would block the main thread while the
    // worker waits for that same thread to run its block.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, mainThread);

    bool queued = false;
    mainContext.perform([&] { queued = true; });
    EXPECT_FALSE(queued); // never inside the call, even on the main thread
    ASSERT_TRUE(pumpUntil([&] { return queued; }));
}

// Tests start other processes (QProcess) on the main thread; blocks the
// main thread hands to a private queue afterwards must still be seen as
// handed over under the queue's lock. Under the thread sanitizer a started
// child once left the main thread's locks unseen for the rest of the run,
// and this reported a race on the queue.
TEST_F(Concurrency, BlocksHandedToAPrivateQueueAfterAChildProcessStarted)
{
    ASSERT_TRUE(endsAtOnce);
    const std::unique_ptr<QProcess> child = test::startChild(QStringLiteral("end-at-once"), {});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitCode(), 0);
    for (int round = 0; round < 2; ++round) {
        ManagedObjectContext worker(Type::PrivateQueue, coordinator, env.get());
        // Deliberately not atomic: the handover through the queue is all that orders these
        // increments between threads, so a handover the sanitizer fails to see shows up as a race.
        int ran = 0;
        for (int i = 0; i < 3; ++i)
            worker.performAndWait([&] { ++ran; });
        worker.perform([&] { ++ran; });
        // The check runs on the queue behind the block just queued, so it counts three waited
        // blocks plus one queued block, 4 in all.
        worker.performAndWait([&] { EXPECT_EQ(ran, 4); });
    }
}

TEST_F(Concurrency, PrivateContextProcessesPendingChangesAfterEachBlockWithoutTheMainScheduler)
{
    ManagedObjectContext worker(Type::PrivateQueue, coordinator, env.get());
    std::atomic<int> changes{0};
    std::thread::id postedOn;
    // Limited to notifications from this worker. The callback refers to locals of the test, so it
    // must be removed before they go out of scope.
    env->notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, &worker,
        [&](const Notification &n) {
            postedOn = std::this_thread::get_id();
            changes += int(n.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList().size());
        },
        this);
    std::thread::id queueThread;
    worker.performAndWait([&] {
        queueThread = std::this_thread::get_id();
        worker.insertNewObject(key("Tag"));
    });
    // One Tag was inserted, and the count is read straight after performAndWait without pumping,
    // so the notification must have been posted before that call returned.
    EXPECT_EQ(changes.load(), 1);
    EXPECT_EQ(postedOn, queueThread);
    // Nothing was left for the main thread's end of pass.
    EXPECT_FALSE(env->scheduler().nextRunnableDue().has_value());
    env->notificationCenter().removeObserversOwnedBy(this);
}

TEST_F(Concurrency, ConfinementContextOfAWorkerThreadLeavesTheMainSchedulerAlone)
{
    std::thread worker([&] {
        // Created inside the thread that uses it, and saved there without any queue or event loop.
        ManagedObjectContext background(coordinator, env.get());
        background.insertNewObject(key("Tag"));
        Error error;
        EXPECT_TRUE(background.save(&error)) << error.toString().toStdString();
    });
    worker.join();
    EXPECT_FALSE(env->scheduler().nextRunnableDue().has_value());
}

TEST_F(Concurrency, WorkerSaveMergedIntoMainContextShowsNewValuesAndPostsObjectsDidChange)
{
    // Each note has a part: the first is edited and gains a facet, the second stays untouched as a
    // control, and the third is deleted.
    const QList<ObjectID> ids = saveNotes(3);
    ManagedObjectContext mainContext(Type::MainQueue, coordinator, env.get());
    QList<ManagedObject *> notes;
    for (const ObjectID &id : ids)
        notes.append(mainContext.existingObjectWithID(id));
    // A loaded to-many, which the worker's new facet must reach.
    EXPECT_TRUE(notes[0]->toMany(key("facets")).isEmpty());

    QVariantMap announced;
    int announcements = 0;
    env->notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, &mainContext,
        [&](const Notification &n) {
            announced = n.userInfo;
            ++announcements;
        },
        this);

    ManagedObjectContext worker(Type::PrivateQueue, coordinator, env.get());
    env->notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, &worker,
        [&](const Notification &n) {
            // On the worker's thread: the worker waits while main merges.
            mainContext.performAndWait([&] { mainContext.mergeChangesFromContextDidSaveNotification(n); });
        },
        this);
    std::atomic<bool> saved{false};
    ObjectID facetID;
    // Queued rather than waited for. The save inside blocks until the main thread has merged, so a
    // performAndWait from here would leave each thread waiting for the other.
    worker.perform([&] {
        ManagedObject *first = worker.existingObjectWithID(ids[0]);
        first->setValue(QStringLiteral("renamed"), key("title"));
        // 2 to the power 40 is 1099511627776, too large for 32 bits, so a value narrowed on its
        // way through the store or the merge would not compare equal.
        first->setValue(qint64(1) << 40, key("big"));
        ManagedObject *facet = worker.insertNewObject(key("Facet"));
        facet->setToOne(key("note"), first);
        worker.deleteObject(worker.existingObjectWithID(ids[2]));
        Error error;
        EXPECT_TRUE(worker.save(&error)) << error.toString().toStdString();
        facetID = facet->objectID();
        // Set last, after facetID is written, so the main thread can read the plain facetID once
        // it sees the flag.
        saved = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return saved.load(); }));

    EXPECT_EQ(notes[0]->valueForKey(key("title")).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(notes[0]->valueForKey(key("big")).toLongLong(), qint64(1) << 40);
    // Values that arrive by merging must not count as unsaved edits of the main context.
    EXPECT_FALSE(notes[0]->hasChanges());
    ASSERT_EQ(notes[0]->toMany(key("facets")).size(), 1);
    EXPECT_EQ((*notes[0]->toMany(key("facets")).begin())->objectID(), facetID);
    EXPECT_EQ(notes[1]->valueForKey(key("title")).toString(), QStringLiteral("n1"));
    EXPECT_TRUE(notes[2]->isDeleted());
    EXPECT_EQ(notes[2]->managedObjectContext(), nullptr);
    EXPECT_EQ(notes[2]->valueForKey(key("title")).toString(), QStringLiteral("n2")); // still readable
    EXPECT_FALSE(mainContext.hasChanges());

    EXPECT_EQ(announcements, 1);
    auto objectsUnder = [&](const QString &k) {
        QSet<ManagedObject *> set;
        for (const QVariant &v : announced.value(k).toList())
            set.insert(dynamic_cast<ManagedObject *>(objectFromVariant(v)));
        return set;
    };
    EXPECT_TRUE(objectsUnder(ManagedObjectContext::UpdatedObjectsKey).contains(notes[0]));
    EXPECT_EQ(objectsUnder(ManagedObjectContext::DeletedObjectsKey), QSet<ManagedObject *>{notes[2]});
    // Asserted rather than expected, because the next line dereferences the first element.
    ASSERT_EQ(objectsUnder(ManagedObjectContext::InsertedObjectsKey).size(), 1);
    EXPECT_EQ((*objectsUnder(ManagedObjectContext::InsertedObjectsKey).begin())->objectID(), facetID);

    // The merged values are a base for main's own next save.
    notes[0]->setValue(QStringLiteral("again"), key("title"));
    Error error;
    EXPECT_TRUE(mainContext.save(&error)) << error.toString().toStdString();
    env->notificationCenter().removeObserversOwnedBy(this);
}

// Two workers save 500 times each while the main thread merges every save
// (each worker waiting on it) and keeps editing and saving a note of its own.
TEST_F(Concurrency, ThousandWorkerSavesWhileMainMergesAndEditsDoNotDeadlock)
{
    // With these numbers 11 notes are made: indexes 0 to 4 for the first worker, 5 to 9 for the
    // second, and 10 for the main thread.
    constexpr int Workers = 2, SavesPerWorker = 500, NotesPerWorker = 5;
    // A write-ahead log: a thousand commits without a thousand journal files.
    context.reset();
    coordinator = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    SqliteStoreOptions options;
    options.journalMode = SqliteStoreOptions::JournalMode::Wal;
    store = coordinator->addSqliteStore(dir.filePath(QStringLiteral("Stress.sqlite")), options);
    ASSERT_NE(store, nullptr);
    // The fixture's context is rebuilt on the new coordinator because saveNotes writes through it.
    context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
    const QList<ObjectID> ids = saveNotes(Workers * NotesPerWorker + 1);
    ManagedObjectContext mainContext(Type::MainQueue, coordinator, env.get());
    mainContext.setMergePolicy(ManagedObjectContext::MergePolicy::ObjectTrumps);
    QList<ManagedObject *> mainNotes;
    for (const ObjectID &id : ids)
        mainNotes.append(mainContext.existingObjectWithID(id));
    // The last note lies outside both workers' ranges, so every note edited in the run has a
    // single writer.
    ManagedObject *mainOwn = mainNotes.last();

    int didChange = 0;
    env->notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, &mainContext,
        [&](const Notification &) { ++didChange; }, this);

    // Held by pointer so that each context keeps its address as the vector grows; the observers
    // and the queued blocks refer to the contexts by address.
    std::vector<std::unique_ptr<ManagedObjectContext>> workers;
    std::atomic<int> saves{0}, failures{0};
    for (int w = 0; w < Workers; ++w) {
        workers.push_back(std::make_unique<ManagedObjectContext>(Type::PrivateQueue, coordinator, env.get()));
        env->notificationCenter().addObserver(
            ManagedObjectContext::DidSaveNotification, workers.back().get(),
            [&](const Notification &n) {
                mainContext.performAndWait(
                    [&] { mainContext.mergeChangesFromContextDidSaveNotification(n); });
            },
            this);
    }
    for (int w = 0; w < Workers; ++w) {
        ManagedObjectContext *worker = workers[size_t(w)].get();
        for (int i = 1; i <= SavesPerWorker; ++i) {
            // The worker pointer, w and i are copied because the block runs after the loop has
            // moved on. The rest is captured by reference and lives until the test ends.
            worker->perform([&, worker, w, i] {
                ManagedObject *note =
                    worker->existingObjectWithID(ids[w * NotesPerWorker + i % NotesPerWorker]);
                // The notes are used in rotation: worker 1 at i = 7 writes 7 to index 1 * 5 + 7 %
                // 5 = 7.
                note->setValue(qint64(i), key("big"));
                if (i % 50 == 0)
                    worker->insertNewObject(key("Tag"))
                        ->setValue(QStringLiteral("w%1-%2").arg(w).arg(i), key("name"));
                Error error;
                if (!worker->save(&error))
                    ++failures;
                // Counts failed saves too, so the wait below can still finish and failures are
                // reported by their own check.
                ++saves;
            });
        }
    }
    int edits = 0;
    Error mainError;
    // The condition does work each time it is evaluated: one edit, and a save on every twentieth.
    // A failed save returns true to end the wait early, and the mainError assertion then reports
    // it.
    const bool finished = pumpUntil([&] {
        // Between event slices the main thread edits and now and then saves.
        mainOwn->setValue(qint64(++edits), key("big"));
        if (edits % 20 == 0 && !mainContext.save(&mainError))
            return true;
        return saves.load() == Workers * SavesPerWorker;
    });
    ASSERT_TRUE(finished) << "stalled after " << saves.load() << " saves";
    ASSERT_FALSE(mainError) << mainError.toString().toStdString();
    EXPECT_EQ(failures.load(), 0);
    // Every save was merged: each worker note holds its last value.
    for (int w = 0; w < Workers; ++w) {
        for (int k = 0; k < NotesPerWorker; ++k) {
            // Finds the last i that wrote to note k: 500 for k = 0, and 496, 497, 498 and 499 for
            // k = 1 to 4.
            int last = SavesPerWorker;
            while (last % NotesPerWorker != k)
                --last;
            EXPECT_EQ(mainNotes[w * NotesPerWorker + k]->valueForKey(key("big")).toLongLong(), last);
        }
    }
    // A lower bound only, since the main thread's own edits can add notifications to those from
    // the 1000 merges.
    EXPECT_GE(didChange, Workers * SavesPerWorker);
    Error error;
    // Stores the edits made since the last multiple of 20. Without it the final comparison with
    // edits would usually find an older value.
    EXPECT_TRUE(mainContext.save(&error)) << error.toString().toStdString();
    workers.clear();
    env->notificationCenter().removeObserversOwnedBy(this);

    // A new context, so the checks see what reached the store and not objects the main context
    // holds in memory. The Tag count is 2 * 500 / 50 = 20.
    ManagedObjectContext reader(coordinator, env.get());
    EXPECT_EQ(reader.executeFetchRequest(FetchRequest(key("Tag"))).size(), Workers * SavesPerWorker / 50);
    EXPECT_EQ(reader.existingObjectWithID(mainOwn->objectID())->valueForKey(key("big")).toLongLong(), edits);
}
