#pragma once

// The application delegate's switch between cloud and local storage, and
// the reload of the library that goes with it.
//
// From the end of set-up it follows "LKStoreDataInCloud": a write of the
// default (on any thread; the reaction always runs on the main thread) that
// no longer matches the storage in use switches. Switching cloud storage off
// shows the loading panel, saves and syncs, uploads the whole store once
// more and then reloads; any other change reloads at once. A change while
// the library is not loaded, or while a switch is under way, is ignored.
//
// A reload stops the due-status timer and its update in flight, saves what
// is unsaved (a reset would lose it), resets the library and loads it again
// on a later pass, without cloud storage; the load's end (the same as the
// first load's) hides the loading panel, restarts the timer, and hands a
// failure to the delegate's error handling (ending the program when that
// cannot go on).
//
// Threads: main thread only. Owned by its delegate.

#include "library/LKLibrary.h"

#include <QObject>

namespace lk {

class LKAppDelegate;

class LKStorageSwitch : public QObject
{
    Q_OBJECT

public:
    explicit LKStorageSwitch(LKAppDelegate &delegate);

    // Starts following the default (once; later calls do nothing).
    void observeStorageDefault();
    void storageDefaultDidChange();
    bool inProgress() const { return m_inProgress; }
    void reloadLibrary();
    LKLibrary::LoadCompletion postLoadCompletionBlock();

private:
    LKAppDelegate &m_delegate;
    bool m_observing = false;
    bool m_inProgress = false;
};

} // namespace lk
