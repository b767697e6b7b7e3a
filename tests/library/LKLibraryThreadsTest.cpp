/*
 * Lets three threads save through one library, and through contexts of their own on the same
 * store, while the main thread adds tags. An atomic counter tells the main thread when the workers
 * are done; it then joins them, saves once more and reopens the store to count the tags.
 */
#include "support/library/LibraryFixture.h"

#include "model/entities/LKTag.h"

#include <atomic>
#include <thread>
#include <vector>

namespace lk::librarytest {
namespace {

using LibraryThreads = LibraryFixture;

// Workers save through the library and through contexts of their own while
// the main thread edits and merges; ThreadSanitizer watches (scripts/test-tsan).
TEST_F(LibraryThreads, WorkersSaveWhileTheMainThreadEditsAndMerges)
{
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    constexpr int Workers = 3;
    constexpr int Rounds = 15;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w) {
        threads.emplace_back([&, w] {
            LKManagedObjectContext own(ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                       library->persistentStoreCoordinator(), *environment);
            for (int r = 0; r < Rounds; ++r) {
                library->saveAndSync(false);
                own.performAndWait([&] {
                    own.insert<LKTag>(LKTag::EntityName)->setLabel(QStringLiteral("worker %1 round %2").arg(w).arg(r));
                    Error error;
                    EXPECT_TRUE(own.save(&error)) << error.toString().toStdString();
                });
            }
            ++finished;
        });
    }
    int edits = 0;
    while (finished.load() < Workers) {
        insert<LKTag>()->setLabel(QStringLiteral("main %1").arg(edits++));
        // Each turn adds one tag and lets events run briefly. The number of turns depends on
        // timing, so it is counted.
        pumpEventsUntil([&] { return finished.load() == Workers; }, 2);
    }
    for (std::thread &thread : threads)
        thread.join();
    runMainQueue();
    library->saveAndSync(false);
    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    // The workers add 3 × 15 = 45 tags; with the main thread's own, none may be missing.
    EXPECT_EQ(countOf(LKTag::EntityName), Workers * Rounds + edits);
}

} // namespace
} // namespace lk::librarytest
