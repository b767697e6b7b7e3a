/*
 * Builds an object store stack for tests on a virtual environment: a model, a coordinator with its
 * stores, and a context that gives each save one date. Opening and reopening first close the old
 * stack, then build the coordinator and put a new context on it. The model and options outlive
 * closeStores(), which is what lets reopen() rebuild the same setup on the same store path.
 */
#include "support/library/TestLibrary.h"

#include "foundation/Clock.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LibraryModelRegistration.h"
#include "objectstore/PersistentStore.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lk::test {

DatedContext::DatedContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator,
                           Environment &environment)
    : QSXSynchronizedManagedObjectContext(type, std::move(coordinator), &environment),
      m_environment(environment)
{
}

// A child takes its parent's environment and so its clock; the parent must not be null.
DatedContext::DatedContext(ConcurrencyType type, ManagedObjectContext *parent)
    : QSXSynchronizedManagedObjectContext(type, parent), m_environment(parent->environment())
{
}

bool DatedContext::save(Error *error)
{
    // A save started from within a save (a hook that saves) keeps the
    // outer save's date once it returns.
    const QDateTime outer = m_saveDate;
    // Read once before the base save, so the date holds even if the clock moves meanwhile. With an
    // outer save at 10:00 and a nested one at 10:01, the date is 10:01 inside the nested save and
    // 10:00 again after it.
    m_saveDate = m_fixedDate.isValid() ? m_fixedDate : m_environment.clock().now();
    const bool saved = QSXSynchronizedManagedObjectContext::save(error);
    m_saveDate = outer;
    return saved;
}

TestLibrary::TestLibrary(const QString &home)
    : environment(Environment::makeVirtual(home)), syncEnvironment(&SyncEnvironment::of(*environment)),
      storePath(QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Library.sqlite")))
{
}

void TestLibrary::renewEnvironment(const QString &home)
{
    // The context was built on the old environment, so it has to go before that environment is
    // replaced. Contexts handed out by newContext() belong to the caller and are not closed here.
    closeStores();
    environment = Environment::makeVirtual(home);
    syncEnvironment = &SyncEnvironment::of(*environment);
    storePath = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Library.sqlite"));
}

TestLibrary::~TestLibrary()
{
    closeStores();
}

void TestLibrary::open(const OpenOptions &options)
{
    closeStores();
    m_options = options;
    model = options.model;
    if (!model) {
        registerLibraryClassesAndTransformers();
        Error error;
        model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"), &error);
        ASSERT_TRUE(model) << error.toString().toStdString();
    }
    // A failed ASSERT in addStores() returns from that function only; this check stops open() too,
    // leaving the context null.
    ASSERT_NO_FATAL_FAILURE(addStores());
    context = newContext(options.contextType);
}

void TestLibrary::open()
{
    open(OpenOptions());
}

// What was saved in the SQLite file is read again from storePath, while an in-memory store is
// replaced by a new one.
void TestLibrary::reopen()
{
    ASSERT_TRUE(model) << "reopen() before open()";
    closeStores();
    ASSERT_NO_FATAL_FAILURE(addStores());
    context = newContext(m_options.contextType);
}

void TestLibrary::reopenWithStore(std::unique_ptr<PersistentStore> store)
{
    ASSERT_TRUE(model) << "reopenWithStore() before open()";
    closeStores();
    // The given store is the only one here, and diskStore and inMemoryStore stay null.
    coordinator = coordinatorWith(std::move(store));
    context = newContext(m_options.contextType);
}

void TestLibrary::closeStores()
{
    // A context goes before the coordinator it stands on.
    context.reset();
    // The coordinator is shared: a copy held elsewhere keeps it and its stores alive after this.
    coordinator.reset();
    diskStore = nullptr;
    inMemoryStore = nullptr;
}

void TestLibrary::addStores()
{
    coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    // Each test rules out one store: InMemory skips the disk, Sqlite skips the memory store, and
    // any other value adds both, disk first.
    if (m_options.stores != Stores::InMemory) {
        Error error;
        diskStore = coordinator->addSqliteStore(storePath, &error);
        ASSERT_NE(diskStore, nullptr) << storePath.toStdString() << ": " << error.toString().toStdString();
    }
    if (m_options.stores != Stores::Sqlite)
        inMemoryStore = coordinator->addInMemoryStore();
}

std::unique_ptr<DatedContext> TestLibrary::newContext(ConcurrencyType type) const
{
    return newContext(coordinator, type);
}

std::unique_ptr<DatedContext> TestLibrary::newContext(std::shared_ptr<PersistentStoreCoordinator> on,
                                                      ConcurrencyType type) const
{
    return std::make_unique<DatedContext>(type, std::move(on), *environment);
}

std::unique_ptr<DatedContext> TestLibrary::newChildContext(ManagedObjectContext *parent,
                                                           ConcurrencyType type) const
{
    return std::make_unique<DatedContext>(type, parent);
}

std::shared_ptr<PersistentStoreCoordinator>
TestLibrary::coordinatorWith(std::unique_ptr<PersistentStore> store) const
{
    auto result = std::make_shared<PersistentStoreCoordinator>(model);
    result->addPersistentStore(std::move(store));
    return result;
}

void TestLibrary::save(ManagedObjectContext *in)
{
    Error error;
    const bool saved = (in ? in : context.get())->save(&error);
    QStringList details;
    // A failed save can carry several errors inside one; they are joined so that the message names
    // each.
    for (const QVariant &detail : error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList())
        details.append(detail.value<Error>().toString());
    ASSERT_TRUE(saved) << error.toString().toStdString() << " "
                       << details.join(QStringLiteral("; ")).toStdString();
}

VirtualClock &TestLibrary::clock() const
{
    return *environment->virtualClock();
}

QDateTime TestLibrary::now() const
{
    return environment->clock().now();
}

void TestLibrary::advance(double seconds)
{
    // Work already queued runs at the old time, and what was queued while the clock moved runs
    // after it. From second 10, advance(5) runs the first batch at 10 and the last at 15.
    runMainQueue();
    clock().advance(seconds);
    runMainQueue();
}

void TestLibrary::runUntilIdle()
{
    clock().runUntilIdle();
}

bool TestLibrary::pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    return pumpEventsUntil(done, timeoutMs);
}

int TestLibrary::runMainQueue()
{
    int ran = 0;
    // Handlers may queue more work, so this repeats until a pass runs nothing: passes of 3, 1 and
    // 0 answer 4. A handler that always queues itself again would keep it from returning.
    while (int n = environment->mainExecutor().runPending())
        ran += n;
    return ran;
}

} // namespace lk::test
