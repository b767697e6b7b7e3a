#pragma once

#include "objectstore/ObjectID.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace lk {

class LKCase;
class LKCasesController;
class LKManualCase;
class LKNote;
class OperationQueue;

// The cases controller's work off the main thread: the filtered leaf-case
// list filled one leaf case at a time (progressive loading), a case's
// filtered notes worked out on the background queue, and the warming of the
// store's caches for cases about to be shown.
//
// Threads: the queue runs one operation at a time at the lowest thread
// priority. An operation reads in a private child context of the main
// context; only object ids cross threads, and what it needs of the
// controller it reads on the main thread (queued call and wait). Its
// main-thread steps check that the loader is still alive and that the
// library's main context is still the one the work began with (a reset takes
// it away), and change nothing otherwise.
//
// Owned by its controller, whose leaf-case lists it fills; destroyed first,
// so that no main-thread step runs against a controller being torn down.
class LKCasesLoader
{
public:
    using NotesCompletion = std::function<void(std::optional<QList<LKNote *>>)>;

    explicit LKCasesLoader(LKCasesController &controller);
    ~LKCasesLoader();

    // Loads the next leaf case; see LKCasesController.
    void loadNextLeafCase(std::function<void()> refreshCallback);
    // Throws InvalidArgumentException without a completion.
    void filteredNotesInLeafCase(LKCase *leafCase, NotesCompletion completion);
    // Cancels the queue's work and ends progressive loading.
    void cancelLoading();
    // Cancels the queue's work only.
    void cancelBackgroundOperations();
    // Waits for the queue's work to end (pumping the main thread for it).
    void waitUntilFinished();
    bool hasActiveLoads() const;
    void prefetchCases(const QList<LKManualCase *> &cases);

    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }
    bool isFullyLoaded() const { return m_fullyLoaded; }
    void setFullyLoaded(bool fullyLoaded) { m_fullyLoaded = fullyLoaded; }

private:
    LKCasesController &m_controller;
    std::unique_ptr<OperationQueue> m_backgroundQueue;
    // The next leaf case to load (none: not loading).
    std::optional<qsizetype> m_loadingCursor;
    bool m_loading = false;
    bool m_fullyLoaded = false;
    // Read by the queue's main-thread steps: false once the loader goes.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lk
