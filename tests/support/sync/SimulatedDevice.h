#pragma once

#include "support/library/TestLibrary.h"
#include "support/sync/MemorySecretStore.h"
#include "support/sync/TestLibraryDelegate.h"
#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDocumentSyncManager.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lk::test {

// One machine that synchronises through a shared folder, inside the test
// process: its own virtual environment (clock, defaults, folders), its own
// SyncEnvironment with a secret store in memory, a library folder, the
// library's main context, and both sync managers with a TestLibraryDelegate,
// set up as the library store sets them up. Everything is handed this
// device's environment explicitly; nothing is made current.
//
// Made and used on the test's main thread. Call open() (inside
// ASSERT_NO_FATAL_FAILURE) before use.
class SimulatedDevice : public TestLibrary
{
public:
    static const QString ApplicationIdentifier; // "com.tarnwick.larkspan.v1"
    static const QString DocumentIdentifier;    // "Larkspan"
    static const QString DocumentDescription;   // "Application's data"

    SimulatedDevice(const QString &clientIdentifier, const QString &sharedFolder);
    ~SimulatedDevice() override;

    QString clientIdentifier;
    QString sharedFolder;
    // The library's own folder, holding its store "Data.sqlite" (the
    // SQLite store's path): what a whole-store upload sends.
    QString libraryFolder;
    std::shared_ptr<MemorySecretStore> secretStore = std::make_shared<MemorySecretStore>();
    TestLibraryDelegate delegate{*this};
    std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> applicationSyncManager;
    std::shared_ptr<QSXFileManagerBasedDocumentSyncManager> documentSyncManager;
    // Makes each new document sync manager; a test may put a subclass here.
    std::function<std::shared_ptr<QSXFileManagerBasedDocumentSyncManager>(SyncEnvironment &)>
        makeDocumentSyncManager;

    // The library store's steps: configure the shared application manager on
    // the shared folder, register it, and (from the delegate, once the
    // application is registered) make and register a document manager.
    void configureForSync();
    void registerForSync();
    void registerDocumentSyncManager();
    // Both together, as a library load does.
    void startSync()
    {
        configureForSync();
        registerForSync();
    }
    // Both managers registered (state 1).
    bool isRegistered() const;
    // The application folder in the shared folder.
    QString applicationDirectory() const;
    QString documentDirectory() const;
};

// Turns the event loop (lk::pumpEventsUntil) in short slices until done()
// answers true, advancing the virtual clock of every live SimulatedDevice a
// little after each slice, so that work scheduled on the devices' clocks
// (late operation ends, time limits) runs too. Gives up after timeoutMs of
// real time; answers done()'s last answer.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 30000);

// A temporary shared folder for the devices of one test.
class SharedFolder
{
public:
    SharedFolder() = default;
    QString path() const { return m_folder.path(); }
    bool isValid() const { return m_folder.isValid(); }

private:
    QTemporaryDir m_folder;
};

} // namespace lk::test
