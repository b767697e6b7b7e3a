#pragma once

#include "model/entities/ManualCaseNotesKeeper.h"
#include "model/entities/SavingExtensions.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"

#include <QDateTime>
#include <QPointer>

#include <memory>

namespace lk {

class LKKeptCaseNotes;
class LKLibrary;

// The library's context: the main and editing contexts of LKLibrary and the
// contexts that exporters, print layouts and device sync make for their own
// work. It records sync changes (its base), knows its library, dates its
// saves so that every object stamped by one save carries one date, and
// never lets an exception out of a save. It keeps the notes of the stacks
// it shows (LKKeptCaseNotes), dropped when it is reset.
//
// Threads: as any context, it belongs to the queue of its concurrency type;
// the save date is read and written there only, during its own save.
class LKManagedObjectContext : public QSXSynchronizedManagedObjectContext,
                               public SaveDateSource,
                               public ManualCaseNotesKeeping
{
public:
    LKManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator,
                           Environment &environment);
    // A child of `parent` (which must outlive it), in the parent's environment.
    LKManagedObjectContext(ConcurrencyType type, ManagedObjectContext *parent);
    ~LKManagedObjectContext() override;

    // The library the context serves; null for contexts whose maker set none,
    // and once the library is gone.
    LKLibrary *library() const;
    void setLibrary(LKLibrary *library);

    // Saves with the date of this save set, and clears it on every way out.
    // An exception raised inside the save (a coordinator without stores, an
    // entity's hook) is logged and answered as false with a null error: the
    // caller cannot repair it, only try again.
    bool save(Error *error = nullptr) override;
    // Also forgets the objects found by unique attribute while copying from
    // property lists and the kept notes: they belonged to this context's
    // objects.
    void reset() override;

    // The notes of the context's stacks, kept between reads.
    LKKeptCaseNotes &keptCaseNotes() const { return *m_keptCaseNotes; }
    ManualCaseNotesKeeper &manualCaseNotesKeeper() const override;

    // The moment the current save began; null outside a save.
    QDateTime dateOfCurrentSave() const override { return m_dateOfCurrentSave; }
    void setDateOfCurrentSave(const QDateTime &date) { m_dateOfCurrentSave = date; }

private:
    QPointer<LKLibrary> m_library;
    QDateTime m_dateOfCurrentSave;
    // Destroyed before the base destroys the objects it names.
    std::unique_ptr<LKKeptCaseNotes> m_keptCaseNotes;
};

} // namespace lk
