/*
 * Plays the library's part towards the application and document sync managers of one simulated
 * device, and keeps what they report for a test to read afterwards. Most callbacks defined inline
 * add a fixed name to calls and put an error, a listing or a count into the matching field. Those
 * that steer the managers are declared here and defined in the source file, where they read the
 * switches. A test sets the switches before the callback that reads them, lets the managers run,
 * then compares calls and the result fields.
 */
#pragma once

#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDocumentSyncManager.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lk::test {

// A forward declaration is enough, because the class holds no more than a reference to the device
// and the members that use it are defined in the source file.
class SimulatedDevice;

// The delegate of both sync managers of a simulated device, answering as
// the library store does: no password to either encryption pause, YES to
// creating the remote document, NO to synchronising after a save, the
// 4-day upload and 1-day vacuum rules on the device's own defaults, the
// force-upload and force-download marks, and, once the document is
// registered, a save and a synchronisation. Every callback is recorded in
// order (`calls`), by its name without the "applicationSyncManager" or
// "documentSyncManager" prefix (for example "DidFinishRegistering").
//
// Switches make it answer otherwise: `password` answers both encryption
// pauses with that text; `answerLater` keeps each answer for
// answerPending(); `createRemoteStructure` NO cancels the document's
// registration; `syncAfterRegistering` off skips the synchronisation.
class TestLibraryDelegate : public QSXApplicationSyncManagerDelegate, public QSXDocumentSyncManagerDelegate
{
public:
    // Names the entry in the device's user defaults that the upload question reads and updates. A
    // test can put an old date there to make an upload due.
    static const QString LastWholeStoreUploadDateKey; // "LKLastWholeStoreUploadDateKey"
    // Separate from the upload key, so that storing a date for one rule does not restart the
    // other.
    static const QString LastVacuumDateKey;           // "LKLastVacuumDateKey"

    // Binds the reference and reads nothing from the device, so the device may still be under
    // construction here. It must outlive the delegate, since later callbacks go through the
    // reference.
    explicit TestLibraryDelegate(SimulatedDevice &device) : m_device(device) {}

    // Holds the callbacks of both managers in one list, in the order they came. The names begin
    // with "App." or "Doc.", which keeps equal callbacks apart, as in "App.DidFinishRegistering"
    // and "Doc.DidFinishRegistering". The delegate never clears the list; a test does so before a
    // second step it wants to see alone.
    QStringList calls;
    // Collects the errors of registration, document checks, device listings, deletions, downloads
    // and the removal of sync data alike. The name recorded in calls just before tells which of
    // them failed.
    QList<Error> applicationErrors;
    // Takes registration failures alone; the document manager's later tasks have lists of their
    // own below.
    QList<Error> documentErrors;
    // What the document manager did with the tasks it was asked for.
    QList<Error> uploadErrors;
    // An error added here also means that forceDownloadAfterRegistering has been switched off.
    QList<Error> downloadErrors;
    // Holds the errors of failed runs. Warnings do not end up here but in synchronizationWarnings.
    QList<Error> synchronizationErrors;
    // The vacuums', client listings' and client deletions' failures, and
    // the answers of the last listing and of every deletion that finished.
    QList<Error> housekeepingErrors;
    // Replaced by each listing that finishes and untouched by one that fails, so an old answer can
    // still stand here after an error.
    QVariantMap listedDocumentClients;
    // Grows by one identifier for each finished deletion. A failed deletion leaves its identifier
    // in calls instead.
    QStringList deletedClients;
    // The last answers of the application manager's listings.
    QVariantList listedDocuments;
    // Keeps the earlier answer when a fetch fails, so check calls or applicationErrors before
    // relying on it.
    QVariantMap listedDevices;
    // What the synchronisation runs said.
    QList<QSXSyncConflict> conflicts;
    // One inner list for each callback, so the warnings of separate reports stay apart.
    QList<QList<QVariantMap>> synchronizationWarnings;
    // One entry for each background save announced, in order, so its size is the number of saves
    // and not of changes.
    QList<qint64> backgroundSaveCounts;
    // The answer to every conflict: 2, local wins, as the library answers.
    int conflictAnswer = 2;
    // On: a conflict is recorded and left unanswered, so the run stays paused.
    bool holdConflicts = false;

    // Without a value the manager is handed a null string. The value is not used up: it answers
    // each pause that finds passwordsInTurn empty.
    std::optional<QString> password;
    // Answers the password pauses in turn with these, then with `password`.
    QStringList passwordsInTurn;
    // Covers the two encryption pauses and the two remote structure pauses. Conflicts are not kept
    // this way; holdConflicts leaves them open instead.
    bool answerLater = false;
    // Serves both the pause for a missing remote structure and the one for a deleted structure.
    bool createRemoteStructure = true;
    // Off also skips the save that comes before the synchronisation. It has no say when
    // forceDownloadAfterRegistering is on, as that is looked at first.
    bool syncAfterRegistering = true;
    // Off: the application's registration does not go on to the document's.
    bool registerDocumentAfterApplication = true;
    // Makes the upload question answer yes whatever date is stored, and stores the current date as
    // well. It stays on for further registrations until the test, or the callback for a deleted
    // client, switches it off.
    bool forceUploadAfterRegistering = false;
    // Set by the test or by the callback for a deleted client. It is cleared when the store is
    // about to be replaced or the download fails, so one request does not repeat at each later
    // registration.
    bool forceDownloadAfterRegistering = false;
    // Handed to the document manager as it stands, empty unless the test sets it.
    QString helperFileDirectory;
    // What to upload as the whole store; empty: the library folder.
    QString wholeStoreToUpload;

    // Gives the answers kept while answerLater was on; answers how many.
    int answerPending();
    // Compares whole strings, so the prefix must be given: "DidFinishRegistering" counts nothing,
    // "App.DidFinishRegistering" counts the application's.
    int count(const QString &call) const { return int(calls.count(call)); }

    // QSXApplicationSyncManagerDelegate
    void applicationSyncManagerDidPauseRegistrationToAskWhetherToUseEncryptionForFirstTimeRegistration(
        QSXApplicationSyncManager *manager) override;
    // Draws on the same passwordsInTurn as the first-time question, so an entry used up by one
    // kind of pause is gone for the other.
    void applicationSyncManagerDidPauseRegistrationToRequestPasswordForEncryptedApplicationSyncData(
        QSXApplicationSyncManager *manager) override;
    QSXDocumentSyncManager *applicationSyncManagerPreConfiguredDocumentSyncManagerForDownloadedDocument(
        QSXApplicationSyncManager *, const QString &, const QString &) override
    {
        // Recorded without the "App." prefix, so count() has to be asked for the bare name.
        calls << QStringLiteral("PreConfiguredDocumentSyncManagerForDownloadedDocument");
        // Null offers no ready-made document manager for the downloaded document.
        return nullptr;
    }
    void applicationSyncManagerDidBeginRegistering(QSXApplicationSyncManager *) override
    {
        // Also heard when a registration is refused: registering an already registered manager
        // gives this name and then "App.DidFailToRegister".
        calls << QStringLiteral("App.DidBeginRegistering");
    }
    void applicationSyncManagerDidContinueRegistering(QSXApplicationSyncManager *) override
    {
        // Follows an answered pause. In a first registration without a password it stands between
        // the encryption question and the finish, and a registration that does not pause lacks it.
        calls << QStringLiteral("App.DidContinueRegistering");
    }
    void applicationSyncManagerDidFailToRegisterWithError(QSXApplicationSyncManager *,
                                                          const Error &error) override;
    void applicationSyncManagerDidFinishRegistering(QSXApplicationSyncManager *) override;
    void applicationSyncManagerDidFailToCheckForPreviouslySynchronizedDocumentsWithError(
        QSXApplicationSyncManager *, const Error &error) override
    {
        // Leaves listedDocuments as the last successful check filled it.
        calls << QStringLiteral("App.DidFailToCheckForDocuments");
        applicationErrors << error;
    }
    void applicationSyncManagerDidFinishCheckingAndFoundNoPreviouslySynchronizedDocuments(
        QSXApplicationSyncManager *) override
    {
        // The same name as when documents were found, so a test tells the two outcomes apart by
        // listedDocuments.
        calls << QStringLiteral("App.DidFinishCheckingForDocuments");
        // Without this, the documents of an earlier check would still stand as the answer after a
        // check that found none.
        listedDocuments.clear();
    }
    void applicationSyncManagerDidFinishCheckingAndFoundPreviouslySynchronizedDocuments(
        QSXApplicationSyncManager *, const QVariantList &documents) override
    {
        calls << QStringLiteral("App.DidFinishCheckingForDocuments");
        listedDocuments = documents;
    }
    void applicationSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError(
        QSXApplicationSyncManager *, const Error &error) override
    {
        calls << QStringLiteral("App.DidFailToFetchDevices");
        applicationErrors << error;
    }
    void applicationSyncManagerDidFinishFetchingInformationForAllRegisteredDevices(
        QSXApplicationSyncManager *, const QVariantMap &devices) override
    {
        calls << QStringLiteral("App.DidFinishFetchingDevices");
        listedDevices = devices;
    }
    void applicationSyncManagerWillDeleteDirectoryForDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                            const QString &) override
    {
        // The document's identifier is dropped here and in the other deletion callbacks, so a test
        // with several documents sees their number and order but not which is meant.
        calls << QStringLiteral("App.WillDeleteDirectoryForDocument");
    }
    void applicationSyncManagerDidDeleteDirectoryForDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                           const QString &) override
    {
        calls << QStringLiteral("App.DidDeleteDirectoryForDocument");
    }
    void applicationSyncManagerDidFinishDeletingDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                       const QString &) override
    {
        calls << QStringLiteral("App.DidFinishDeletingDocument");
    }
    void applicationSyncManagerDidFailToDeleteDocumentWithIdentifierError(QSXApplicationSyncManager *,
                                                                          const QString &,
                                                                          const Error &error) override
    {
        // The error goes to applicationErrors, but the identifier of the document that could not
        // be deleted is not kept.
        calls << QStringLiteral("App.DidFailToDeleteDocument");
        applicationErrors << error;
    }
    void applicationSyncManagerDidBeginDownloadingDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                         const QString &) override
    {
        calls << QStringLiteral("App.DidBeginDownloadingDocument");
    }
    void applicationSyncManagerDidFailToDownloadDocumentWithIdentifierError(QSXApplicationSyncManager *,
                                                                            const QString &,
                                                                            const Error &error) override
    {
        calls << QStringLiteral("App.DidFailToDownloadDocument");
        applicationErrors << error;
    }
    void applicationSyncManagerWillReplaceWholeStoreFileForDocumentWithIdentifierAtURL(
        QSXApplicationSyncManager *, const QString &, const QString &) override
    {
        // Leaves the device's context and store as they are, unlike the document manager's
        // matching callback, which takes the store out of the coordinator.
        calls << QStringLiteral("App.WillReplaceWholeStoreFile");
    }
    void applicationSyncManagerDidFinishDownloadingDocumentWithIdentifierAtURL(QSXApplicationSyncManager *,
                                                                               const QString &,
                                                                               const QString &) override
    {
        calls << QStringLiteral("App.DidFinishDownloadingDocument");
    }
    void applicationSyncManagerWillRemoveAllSyncData(QSXApplicationSyncManager *) override
    {
        calls << QStringLiteral("App.WillRemoveAllSyncData");
    }
    void applicationSyncManagerDidFinishRemovingAllSyncData(QSXApplicationSyncManager *) override
    {
        calls << QStringLiteral("App.DidFinishRemovingAllSyncData");
    }
    void applicationSyncManagerDidFailToRemoveAllSyncDataWithError(QSXApplicationSyncManager *,
                                                                   const Error &error) override
    {
        // Has its own name, but its error shares applicationErrors with registration failures, so
        // the size of that list alone does not tell what failed.
        calls << QStringLiteral("App.DidFailToRemoveAllSyncData");
        applicationErrors << error;
    }

    // QSXDocumentSyncManagerDelegate
    void documentSyncManagerDidPauseRegistrationAsRemoteFileStructureDoesNotExistForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &, const QString &, const QVariantMap &) override;
    // Answered just as for a structure that does not exist, by createRemoteStructure; only the
    // recorded name differs.
    void documentSyncManagerDidPauseRegistrationAsRemoteFileStructureWasDeletedForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &, const QString &, const QVariantMap &) override;
    QString documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
        QSXDocumentSyncManager *, const QString &, const QString &, const QVariantMap &) override;
    void documentSyncManagerDidFailToSynchronizeWithError(QSXDocumentSyncManager *,
                                                          const Error &error) override
    {
        // Records and returns: no new run is started, so a retry is up to the test.
        calls << QStringLiteral("Doc.DidFailToSynchronize");
        synchronizationErrors << error;
    }
    // Answered with conflictAnswer at once, as the library answers.
    void documentSyncManagerDidPauseSynchronizationAwaitingResolutionOfSyncConflict(
        QSXDocumentSyncManager *manager, const QSXSyncConflict &conflict) override;
    void documentSyncManagerDidContinueSynchronizing(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidContinueSynchronizing");
    }
    void documentSyncManagerWillPerformBackgroundSaveOfSyncChangesWithCount(QSXDocumentSyncManager *,
                                                                            qint64 count) override
    {
        calls << QStringLiteral("Doc.WillPerformBackgroundSave");
        // The count is what the manager announces, taken over unchecked against what is saved.
        backgroundSaveCounts << count;
    }
    // Merges the run's save into the device's context, as the library does.
    void documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification(
        QSXDocumentSyncManager *, const Notification &notification) override;
    void
    documentSyncManagerDidEncounterWarningsWhileSynchronizing(QSXDocumentSyncManager *,
                                                              const QList<QVariantMap> &warnings) override
    {
        calls << QStringLiteral("Doc.DidEncounterWarnings");
        // Appends the warnings as one element. Two reports with 2 and 3 warnings give an outer
        // size of 2, not 5.
        synchronizationWarnings << warnings;
    }
    void documentSyncManagerDidBeginRegistering(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidBeginRegistering");
    }
    QString documentSyncManagerHelperFileDirectoryURLForDocumentWithIdentifier(QSXDocumentSyncManager *,
                                                                               const QString &,
                                                                               const QString &,
                                                                               const QVariantMap &) override
    {
        // The one callback that leaves no trace in calls, so a test comparing the whole list must
        // not expect it.
        return helperFileDirectory;
    }
    void documentSyncManagerDidContinueRegistering(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidContinueRegistering");
    }
    void documentSyncManagerDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentSyncManager *) override;
    void documentSyncManagerDidFailToRegisterWithError(QSXDocumentSyncManager *, const Error &error) override
    {
        calls << QStringLiteral("Doc.DidFailToRegister");
        // The switches keep their values, so a forced upload or download still applies if the test
        // registers again.
        documentErrors << error;
    }
    void documentSyncManagerDidFinishRegistering(QSXDocumentSyncManager *manager) override;
    // Asking has a side effect, as the answer may store a new date. After a yes because of age,
    // the same question a moment later answers no unless the upload is forced.
    bool
    documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration(QSXDocumentSyncManager *) override;
    // Also stores a date when it answers yes or finds none, under the vacuum's own key.
    bool documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration(
        QSXDocumentSyncManager *) override;
    void documentSyncManagerDidBeginUploadingWholeStore(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidBeginUploadingWholeStore");
    }
    void documentSyncManagerDidFailToUploadWholeStoreWithError(QSXDocumentSyncManager *,
                                                               const Error &error) override
    {
        // The upload question stored its date when it said yes, and this failure does not take it
        // back. Without the force mark, the next upload is due by age counted from that answer.
        calls << QStringLiteral("Doc.DidFailToUploadWholeStore");
        uploadErrors << error;
    }
    void documentSyncManagerDidFinishUploadingWholeStore(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidFinishUploadingWholeStore");
    }
    void documentSyncManagerDidBeginDownloadingWholeStore(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidBeginDownloadingWholeStore");
    }
    // The library folder, where the device's store lives.
    QString documentSyncManagerURLForDownloadedStore(QSXDocumentSyncManager *) override;
    // Takes the store out of the coordinator, as the library does before
    // its store is replaced; the test opens the library again afterwards.
    void documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL(QSXDocumentSyncManager *,
                                                                     const QString &) override;
    void documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL(QSXDocumentSyncManager *,
                                                                    const QString &) override
    {
        // Does not open the new store: diskStore stays null from the callback before the
        // replacement until the test opens the library.
        calls << QStringLiteral("Doc.DidReplaceStoreWithDownloadedStore");
    }
    void documentSyncManagerDidFailToDownloadWholeStoreWithError(QSXDocumentSyncManager *,
                                                                 const Error &error) override
    {
        calls << QStringLiteral("Doc.DidFailToDownloadWholeStore");
        // Without this, the next finished registration would start the download again instead of
        // going on to save and synchronise.
        forceDownloadAfterRegistering = false;
        downloadErrors << error;
    }
    void documentSyncManagerDidFinishDownloadingWholeStore(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidFinishDownloadingWholeStore");
    }
    void documentSyncManagerDidBeginSynchronizing(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidBeginSynchronizing");
    }
    void documentSyncManagerDidFinishSynchronizing(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidFinishSynchronizing");
    }
    void documentSyncManagerDidBeginVacuumingUnneededRemoteFiles(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidBeginVacuuming");
    }
    void documentSyncManagerDidFailToVacuumUnneededRemoteFilesWithError(QSXDocumentSyncManager *,
                                                                        const Error &error) override
    {
        calls << QStringLiteral("Doc.DidFailToVacuum");
        // Vacuums, client listings and client deletions share this list, so the name in calls is
        // needed to tell them apart.
        housekeepingErrors << error;
    }
    void documentSyncManagerDidFinishVacuumingUnneededRemoteFiles(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidFinishVacuuming");
    }
    void
    documentSyncManagerDidBeginFetchingInformationForAllRegisteredDevices(QSXDocumentSyncManager *) override
    {
        calls << QStringLiteral("Doc.DidBeginFetchingDevices");
    }
    void
    documentSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError(QSXDocumentSyncManager *,
                                                                                 const Error &error) override
    {
        calls << QStringLiteral("Doc.DidFailToFetchDevices");
        // listedDocumentClients is left alone, so it can still hold the clients of an earlier
        // listing.
        housekeepingErrors << error;
    }
    void documentSyncManagerDidFinishFetchingInformationForAllRegisteredDevices(
        QSXDocumentSyncManager *, const QVariantMap &devices) override
    {
        calls << QStringLiteral("Doc.DidFinishFetchingDevices");
        listedDocumentClients = devices;
    }
    void documentSyncManagerDidBeginDeletingSynchronizationDataFromDocumentForClientWithIdentifier(
        QSXDocumentSyncManager *, const QString &) override
    {
        calls << QStringLiteral("Doc.DidBeginDeletingClient");
    }
    void documentSyncManagerDidFailToDeleteSynchronizationDataFromDocumentForClientWithIdentifierWithError(
        QSXDocumentSyncManager *, const QString &client, const Error &error) override
    {
        // The identifier is joined to the name after a space, so count() needs both, as in
        // "Doc.DidFailToDeleteClient DeviceB-0002".
        calls << QStringLiteral("Doc.DidFailToDeleteClient ") + client;
        housekeepingErrors << error;
    }
    void documentSyncManagerDidFinishDeletingSynchronizationDataFromDocumentForClientWithIdentifier(
        QSXDocumentSyncManager *, const QString &client) override
    {
        // The plain name, unlike the failure's: count() gives the number of finished deletions and
        // deletedClients says whose they were.
        calls << QStringLiteral("Doc.DidFinishDeletingClient");
        deletedClients << client;
    }
    bool documentSyncManagerShouldBeginSynchronizingAfterManagedObjectContextDidSave(
        QSXDocumentSyncManager *, QSXSynchronizedManagedObjectContext *) override
    {
        calls << QStringLiteral("Doc.ShouldBeginSynchronizingAfterSave");
        // Saves made by the delegate itself, after a registration or a merge, therefore do not set
        // off a run. The synchronisation after registering is started by an explicit call.
        return false;
    }

private:
    // Shared by both encryption pauses, which differ in nothing but the name they record before
    // calling it.
    void answerApplicationPause(QSXApplicationSyncManager *manager);
    // Gives or keeps the answer for both remote structure pauses; answering NO cancels the
    // registration.
    void answerDocumentPause(QSXDocumentSyncManager *manager);
    // True (and the current date stored) when the date under key is older
    // than maximumAge seconds, or when force; a missing date is stored and
    // answers false.
    bool dateRule(const QString &key, double maximumAge, bool force, bool storeWhenRecent);

    // Not owned. The callbacks reach the context, coordinator, store and defaults through it when
    // they run, so they see the device's present state.
    SimulatedDevice &m_device;
    // Answers of both managers in the order of their pauses. They hold raw manager pointers, so a
    // manager must not be destroyed while its answer is to be given.
    QList<std::function<void()>> m_pending;
};

} // namespace lk::test
