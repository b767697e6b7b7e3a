/*
 * Wraps saving and resetting of the base context with a save date, a weak pointer to the library
 * and the kept notes. A save stamps the date before handing over to the base, so code run inside
 * can read it. A reset goes through the kept notes, the base and the unique attribute cache, in
 * that order.
 */
#include "library/LKManagedObjectContext.h"

#include "foundation/CallbackGuard.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "library/LKKeptCaseNotes.h"
#include "library/LKLibrary.h"
#include "model/entities/LKManagedObjectClass.h"

#include "foundation/Logging.h"

namespace lk {

// The keeper gets a reference to a context still under construction; its member is declared last,
// so the base and the other members are ready.
LKManagedObjectContext::LKManagedObjectContext(ConcurrencyType type,
                                               std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                               Environment &environment)
    : QSXSynchronizedManagedObjectContext(type, std::move(coordinator), &environment),
      m_keptCaseNotes(std::make_unique<LKKeptCaseNotes>(*this))
{
}

LKManagedObjectContext::LKManagedObjectContext(ConcurrencyType type, ManagedObjectContext *parent)
    : QSXSynchronizedManagedObjectContext(type, parent),
      m_keptCaseNotes(std::make_unique<LKKeptCaseNotes>(*this))
{
}

LKManagedObjectContext::~LKManagedObjectContext()
{
    // Only drops the weak pointer; the library is not owned. library() answers null while the kept
    // notes are destroyed.
    m_library.clear();
}

LKLibrary *LKManagedObjectContext::library() const
{
    return m_library.data();
}

void LKManagedObjectContext::setLibrary(LKLibrary *library)
{
    m_library = library;
}

bool LKManagedObjectContext::save(Error *error)
{
    // A save started from within a save (a hook that saves) gives the outer
    // save its date back when it returns.
    struct DateScope
    {
        LKManagedObjectContext &context;
        QDateTime outer;
        // Runs after the catch block too. An inner save at 10:00:02 within one begun at 10:00:01
        // puts 10:00:01 back.
        ~DateScope() { context.m_dateOfCurrentSave = outer; }
    } scope{*this, m_dateOfCurrentSave};
    m_dateOfCurrentSave = environment().clock().now();
    try {
        return QSXSynchronizedManagedObjectContext::save(error);
    } catch (...) {
        systemLog(QStringLiteral("A save raised an exception: %1")
                      .arg(describeException(std::current_exception())));
        // Wipes whatever the base wrote before it threw.
        if (error)
            *error = Error();
        return false;
    }
}

ManualCaseNotesKeeper &LKManagedObjectContext::manualCaseNotesKeeper() const
{
    return *m_keptCaseNotes;
}

void LKManagedObjectContext::reset()
{
    // Before the objects it names go.
    m_keptCaseNotes->clearAllCaches();
    QSXSynchronizedManagedObjectContext::reset();
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(this);
}

} // namespace lk
