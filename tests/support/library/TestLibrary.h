#pragma once

#include "foundation/Environment.h"
#include "model/entities/SavingExtensions.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace lk {

class PersistentStore;
class VirtualClock;

namespace test {

// A context like the library's own: it records sync changes when a document
// sync manager is attached, and it dates each save with its environment's
// clock, so that every object stamped by one save carries that save's date.
class DatedContext : public QSXSynchronizedManagedObjectContext, public SaveDateSource
{
public:
    DatedContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator,
                 Environment &environment);
    // A child of `parent` (which must outlive it), in the parent's environment.
    DatedContext(ConcurrencyType type, ManagedObjectContext *parent);

    bool save(Error *error = nullptr) override;
    QDateTime dateOfCurrentSave() const override { return m_saveDate; }

    // Dates every save with `date` instead of the clock's time (a null date:
    // the clock again). With one date for all saves, only the first save of
    // an object stamps it.
    void setFixedSaveDate(const QDateTime &date) { m_fixedDate = date; }

private:
    Environment &m_environment;
    QDateTime m_fixedDate;
    QDateTime m_saveDate;
};

// A library for one test: its own virtual environment and sync environment,
// the library's data model with every entity class and value transformer
// registered, a coordinator with the stores the test asks for, and a dated
// context on them. Every context and coordinator it makes is handed this
// library's environment explicitly, so two libraries in one test keep their
// clocks, defaults and files apart.
//
// Members are public on purpose: a fixture that derives from it reads like
// the library it stands for (context->..., environment->clock()).
//
// Belongs to the thread that made it (the test's main thread).
class TestLibrary
{
public:
    using ConcurrencyType = ManagedObjectContext::ConcurrencyType;

    enum class Stores
    {
        InMemory,
        Sqlite,
        // The library's own layout: the SQLite store of its file first, then
        // the in-memory store of objects that never reach disk.
        SqliteAndInMemory,
    };

    struct OpenOptions
    {
        Stores stores = Stores::InMemory;
        ConcurrencyType contextType = ConcurrencyType::Confinement;
        // A model of the test's own instead of the library's; its classes
        // and transformers are then the test's to register.
        std::shared_ptr<const ManagedObjectModel> model;
    };

    // Makes the environments only; open() makes the rest. `home` is the
    // environment's home folder (empty: a temporary one, removed with it).
    explicit TestLibrary(const QString &home = {});
    virtual ~TestLibrary();
    TestLibrary(const TestLibrary &) = delete;
    TestLibrary &operator=(const TestLibrary &) = delete;

    // Loads the model, adds the stores and makes the context. A failure is a
    // fatal test failure: call it inside ASSERT_NO_FATAL_FAILURE.
    void open(const OpenOptions &options);
    void open();
    // Drops the context and the coordinator and opens the stores again with
    // the same options and store file, as a restart of the program would.
    void reopen();
    // Drops the context and puts the coordinator on `store` alone (a fake).
    void reopenWithStore(std::unique_ptr<PersistentStore> store);
    // Drops the stores and the environments and makes new ones, as the
    // constructor does: a fresh start for a fixture that is set up again.
    void renewEnvironment(const QString &home = {});

    // Another context on the coordinator, or a child of `parent`.
    std::unique_ptr<DatedContext> newContext(ConcurrencyType type = ConcurrencyType::Confinement) const;
    std::unique_ptr<DatedContext> newContext(std::shared_ptr<PersistentStoreCoordinator> on,
                                             ConcurrencyType type = ConcurrencyType::Confinement) const;
    std::unique_ptr<DatedContext> newChildContext(ManagedObjectContext *parent,
                                                  ConcurrencyType type = ConcurrencyType::Confinement) const;
    // A coordinator of its own on this library's model holding `store` only.
    std::shared_ptr<PersistentStoreCoordinator> coordinatorWith(std::unique_ptr<PersistentStore> store) const;

    template <class T> T *insert(const QString &entity = T::EntityName, ManagedObjectContext *in = nullptr)
    {
        return (in ? in : context.get())->insert<T>(entity);
    }
    // Saves the context (or `in`); a failure is a fatal test failure that
    // names every validation error of the save.
    void save(ManagedObjectContext *in = nullptr);

    // Time on the virtual clock. advance() first runs the main queue (what
    // is posted runs before time passes, as in the program), then the work
    // that falls due on the way, in due order, and the main queue again;
    // runUntilIdle() runs the work due now.
    VirtualClock &clock() const;
    QDateTime now() const;
    void advance(double seconds);
    void runUntilIdle();
    // Turns the real event loop (blocks posted from worker threads to the
    // main queue) until done() answers true or the timeout in milliseconds
    // passes; answers done()'s last answer.
    bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 10000);
    // Runs the main queue until it is empty, blocks posted by blocks too;
    // answers how many ran.
    int runMainQueue();

    std::unique_ptr<Environment> environment;
    // The sync engine's part of the environment.
    SyncEnvironment *syncEnvironment = nullptr;
    // The SQLite store's file; change it before reopen() to open another.
    QString storePath;
    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    PersistentStore *diskStore = nullptr;
    PersistentStore *inMemoryStore = nullptr;
    std::unique_ptr<DatedContext> context;

private:
    void closeStores();
    void addStores();

    OpenOptions m_options;
};

} // namespace test
} // namespace lk
