/*
 * Answers the callbacks in which a simulated device's sync managers wait for a decision or expect
 * the device to act. The callbacks here first add their name to calls, then decide from the
 * switches the test has set. A pause becomes a closure that runs at once or waits in m_pending for
 * answerPending(). A finished application registration leads to the document's, and that one to a
 * whole-store download or to a save and a synchronisation. The upload and vacuum questions share
 * dateRule(), which keeps its dates in the device's user defaults.
 */
#include "support/sync/TestLibraryDelegate.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/sync/SimulatedDevice.h"

#include <QDateTime>

namespace lk::test {

const QString TestLibraryDelegate::LastWholeStoreUploadDateKey =
    QStringLiteral("LKLastWholeStoreUploadDateKey");
const QString TestLibraryDelegate::LastVacuumDateKey = QStringLiteral("LKLastVacuumDateKey");

int TestLibraryDelegate::answerPending()
{
    // The list is emptied before the first answer runs, so a pause raised from inside an answer is
    // parked for the next call. It neither disturbs the loop nor enters the returned count.
    const QList<std::function<void()>> pending = std::exchange(m_pending, {});
    for (const auto &answer : pending)
        answer();
    return int(pending.size());
}

void TestLibraryDelegate::answerApplicationPause(QSXApplicationSyncManager *manager)
{
    // With passwordsInTurn holding "wrong" and password "secret", the first pause takes "wrong"
    // and the second "secret". With neither set the manager gets a null string, which stands for
    // no password.
    QString answer = password.value_or(QString());
    if (!passwordsInTurn.isEmpty())
        answer = passwordsInTurn.takeFirst();
    // The answer is fixed at the pause and copied, so changing password later does not alter a
    // kept one. The manager is held by raw pointer and must still exist when the answer is given.
    auto give = [manager, answer] { manager->continueRegisteringWithEncryptionPassword(answer); };
    if (answerLater)
        m_pending << give;
    else
        give();
}

void TestLibraryDelegate::
    applicationSyncManagerDidPauseRegistrationToAskWhetherToUseEncryptionForFirstTimeRegistration(
        QSXApplicationSyncManager *manager)
{
    calls << QStringLiteral("App.DidPauseToAskWhetherToUseEncryption");
    answerApplicationPause(manager);
}

void TestLibraryDelegate::
    applicationSyncManagerDidPauseRegistrationToRequestPasswordForEncryptedApplicationSyncData(
        QSXApplicationSyncManager *manager)
{
    calls << QStringLiteral("App.DidPauseToRequestPassword");
    answerApplicationPause(manager);
}

void TestLibraryDelegate::applicationSyncManagerDidFailToRegisterWithError(QSXApplicationSyncManager *,
                                                                           const Error &error)
{
    calls << QStringLiteral("App.DidFailToRegister");
    applicationErrors << error;
}

void TestLibraryDelegate::applicationSyncManagerDidFinishRegistering(QSXApplicationSyncManager *)
{
    calls << QStringLiteral("App.DidFinishRegistering");
    if (registerDocumentAfterApplication)
        m_device.registerDocumentSyncManager();
}

void TestLibraryDelegate::answerDocumentPause(QSXDocumentSyncManager *manager)
{
    // Read at the pause, so flipping the switch before answerPending() leaves the kept answer as
    // it was.
    const bool create = createRemoteStructure;
    auto give = [manager, create] { manager->continueRegistrationByCreatingRemoteFileStructure(create); };
    if (answerLater)
        m_pending << give;
    else
        give();
}

void TestLibraryDelegate::
    documentSyncManagerDidPauseRegistrationAsRemoteFileStructureDoesNotExistForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &, const QString &, const QVariantMap &)
{
    calls << QStringLiteral("Doc.DidPauseAsRemoteFileStructureDoesNotExist");
    answerDocumentPause(manager);
}

void TestLibraryDelegate::
    documentSyncManagerDidPauseRegistrationAsRemoteFileStructureWasDeletedForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &, const QString &, const QVariantMap &)
{
    calls << QStringLiteral("Doc.DidPauseAsRemoteFileStructureWasDeleted");
    answerDocumentPause(manager);
}

QString TestLibraryDelegate::documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
    QSXDocumentSyncManager *, const QString &, const QString &, const QVariantMap &)
{
    calls << QStringLiteral("Doc.URLForWholeStoreToUpload");
    return wholeStoreToUpload.isEmpty() ? m_device.libraryFolder : wholeStoreToUpload;
}

void TestLibraryDelegate::
    documentSyncManagerDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentSyncManager *)
{
    calls << QStringLiteral("Doc.DidDetermineClientWasDeleted");
    // Takes effect later, when documentSyncManagerDidFinishRegistering() finds the download mark
    // on. The upload mark goes off so that it no longer forces a yes to the upload question.
    forceUploadAfterRegistering = false;
    forceDownloadAfterRegistering = true;
}

void TestLibraryDelegate::documentSyncManagerDidFinishRegistering(QSXDocumentSyncManager *manager)
{
    calls << QStringLiteral("Doc.DidFinishRegistering");
    // The download mark goes before syncAfterRegistering: the local context is neither saved nor
    // synchronised, since the store is about to be replaced. The mark stays on until the
    // replacement begins or the download fails.
    if (forceDownloadAfterRegistering) {
        manager->initiateDownloadOfWholeStore();
        return;
    }
    if (!syncAfterRegistering)
        return;
    m_device.save();
    // The save above happens either way; only the synchronisation depends on the application
    // manager being registered.
    if (m_device.applicationSyncManager &&
        m_device.applicationSyncManager->state() == QSXApplicationSyncManager::Registered)
        manager->initiateSynchronization();
}

QString TestLibraryDelegate::documentSyncManagerURLForDownloadedStore(QSXDocumentSyncManager *)
{
    calls << QStringLiteral("Doc.URLForDownloadedStore");
    return m_device.libraryFolder;
}

void TestLibraryDelegate::documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL(
    QSXDocumentSyncManager *, const QString &)
{
    calls << QStringLiteral("Doc.WillReplaceStoreWithDownloadedStore");
    forceDownloadAfterRegistering = false;
    if (m_device.context)
        m_device.context->reset();
    // Clearing diskStore keeps a second replacement from removing the same store twice, and the
    // check lets a device without an open store pass.
    if (m_device.coordinator && m_device.diskStore) {
        m_device.coordinator->removePersistentStore(m_device.diskStore);
        m_device.diskStore = nullptr;
    }
}

void TestLibraryDelegate::documentSyncManagerDidPauseSynchronizationAwaitingResolutionOfSyncConflict(
    QSXDocumentSyncManager *manager, const QSXSyncConflict &conflict)
{
    calls << QStringLiteral("Doc.DidPauseSynchronizationAwaitingResolutionOfSyncConflict");
    conflicts << conflict;
    if (!holdConflicts)
        manager->continueSynchronizationByResolvingConflictWithResolutionType(conflictAnswer);
}

void TestLibraryDelegate::
    documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification(
        QSXDocumentSyncManager *, const Notification &notification)
{
    calls << QStringLiteral("Doc.DidMakeChangesInBackgroundContext");
    if (!m_device.context)
        return;
    m_device.context->mergeChangesFromContextDidSaveNotification(notification);
    // The merged deletions are saved (and so checked by the recorder) as
    // the library saves them.
    m_device.save();
}

// With a maximumAge of 345600, a date 345601 seconds old answers true and is replaced by now,
// while one exactly 345600 old answers false and stays. A date in the future gives a negative age
// and counts as recent.
bool TestLibraryDelegate::dateRule(const QString &key, double maximumAge, bool force, bool storeWhenRecent)
{
    UserDefaults &defaults = m_device.environment->userDefaults();
    const QDateTime now = m_device.environment->clock().now();
    const QDateTime last = defaults.dateForKey(key);
    bool answer = force;
    bool store = force;
    if (!last.isValid()) {
        // The first question starts the count without calling the work due, unless force has
        // already made the answer true.
        store = true;
    } else if (last.secsTo(now) > maximumAge) {
        answer = true;
        // A recent date is left alone unless storeWhenRecent is set. Storing now each time would
        // push the due moment further off with every registration.
        store = true;
    } else if (storeWhenRecent) {
        store = true;
    }
    if (store)
        defaults.setObject(now, key);
    defaults.synchronize();
    return answer;
}

bool TestLibraryDelegate::documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration(
    QSXDocumentSyncManager *)
{
    calls << QStringLiteral("Doc.ShouldUploadWholeStoreAfterRegistration");
    return dateRule(LastWholeStoreUploadDateKey, 345600, forceUploadAfterRegistering, false);
}

bool TestLibraryDelegate::documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration(
    QSXDocumentSyncManager *)
{
    calls << QStringLiteral("Doc.ShouldVacuumAfterRegistration");
    // Nothing forces a vacuum, so the age of the stored date alone decides, and a device's first
    // registration answers false.
    return dateRule(LastVacuumDateKey, 86400, false, false);
}

} // namespace lk::test
