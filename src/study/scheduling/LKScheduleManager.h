#pragma once

#include "study/generated/LKScheduleManagerGenerated.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ObjectID.h"

#include <functional>
#include <memory>

namespace lk {

class LKManualCase;

// Decides when the due selection of the study schedulers runs and tells the
// program that due states changed. One shared instance per library, stored
// in it so that the date of the last daily update travels with the library.
//
// Every update runs with undo registration off: due states are study
// bookkeeping, never a step of the user's undo history.
// "LKDueNotesDidUpdateNotification" (object: the manager of the main
// context) is posted on the main thread only.
class LKScheduleManager : public generated::LKScheduleManager
{
public:
    using generated::LKScheduleManager::LKScheduleManager;
    ~LKScheduleManager() override;

    static const QString SharedUniqueId;                // "LKSharedDueNotesManager"
    static const QString DueNotesDidUpdateNotification; // "LKDueNotesDidUpdateNotification"
    // A daily update in the background ended, finished or cancelled
    // (object: the manager; on the main thread): what waits for its end
    // listens for it.
    static const QString BackgroundUpdateDidEndNotification;

    static void registerEntityClass();

    // Inserts the shared instance (without looking for one) with undo
    // registration off.
    static LKScheduleManager *makeSharedDueNotesManagerInManagedObjectContext(ManagedObjectContext *context);
    static FetchRequest sharedScheduleManagerFetchRequest();
    // The newest shared instance, or null.
    static LKScheduleManager *sharedDueNotesManagerInManagedObjectContext(ManagedObjectContext *context);

    // The daily update: once per calendar day, the due selection of every
    // scheduler on a private-queue child context of this manager's
    // main-queue context, whose saves push into it a few cases at a time
    // (the child forgets them once pushed, so it never holds the whole
    // library);
    // the date of the update comes last, then the notification on the main
    // thread. An object edited on the main thread while the
    // child worked keeps that edit. In any other kind of context the update
    // runs in place. Call on the main thread; before the context goes away,
    // let a run in flight end (isUpdatingDueStatusInBackground).
    void updateDueStatusOfAllNotesIfNewDay();
    // Whether a daily update started here has not finished yet.
    bool isUpdatingDueStatusInBackground() const { return m_background != nullptr; }
    // Asks a daily update in flight to stop at the next case or the next
    // read of the batch in hand (which a stop need not wait out): the cases
    // already handed to the main context stay there, the one in hand is
    // dropped, and the date of the last update is left as it was, so the
    // next update does the whole day again. The update still ends through
    // the main thread (isUpdatingDueStatusInBackground turns false there).
    void cancelDueStatusUpdate();

    // The due selection of every scheduler on this manager's context, up to
    // two attempts; on success the date of the last update becomes now.
    // Posts the notification when run on the main thread.
    void updateDueStatusOfAllNotes();

    // The due selection of one case; the notification (on the main thread)
    // only when asked for.
    void updateDueStatusOfNotesInManualCase(LKManualCase *manualCase, bool postNotification = false);

    // Stores each pair's one-year retention again when it is a day old.
    void updateRetentionProbabilities();

    // Queues on the main queue the daily update, then the refresh of stored
    // retention; neither runs inside the call. A manager gone by then (its
    // context reset or destroyed) is left alone.
    void scheduledUpdate();

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;

private:
    struct BackgroundUpdate;
    // The all-notes update of the daily update's child context. Cases under
    // the common selection go together: their notes are read in the file's
    // order a stretch at a time, then each case is selected on what was
    // kept of them (dailyDueUpdate::updateCases). A scheduler with a
    // selection of its own runs it a batch of cases at a time: each batch's
    // notes are read in a few batch reads, selected, pushed into the parent
    // and forgotten (pushAndForget) before the next. Either way the child
    // never holds more than one stretch or batch.
    // Stops without dating the update when cancelled() answers true
    // (checked before each case or stretch and between reads).
    static void updateDueStatusOfAllNotesInBatches(ManagedObjectContext &child, const ObjectID &managerID,
                                                   const std::function<void()> &pushAndForget,
                                                   const std::function<bool()> &cancelled);
    void postDueNotesDidUpdate();

    std::shared_ptr<BackgroundUpdate> m_background;
    // Expires with the manager: work queued for later skips a manager that
    // is gone.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

} // namespace lk
