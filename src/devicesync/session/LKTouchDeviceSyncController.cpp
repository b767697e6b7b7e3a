/*
 * Runs the Wi-Fi sync with one resolved device, from the warning alert to the final outcome. A
 * confirmed sync goes to beginSync, which builds a TouchDeviceSyncManager with this object as its
 * delegate and schedules its continueSync. The manager then asks here which cases and notes to
 * send, and reports progress and the end of the sync. Those reports go into the outcome, phase and
 * percentage members, and changed() passes them on to the observer.
 */
#include "devicesync/session/LKTouchDeviceSyncController.h"

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKSmartCase.h"

#include <QCoreApplication>
#include <QSet>

namespace lk {

LKTouchDeviceSyncController::LKTouchDeviceSyncController(LKResolvedService service, LKLibrary *library)
    : m_service(std::move(service)), m_library(library)
{
}

// The scheduled block and the manager both hold a plain pointer to this object, so both have to be
// dropped before it goes.
LKTouchDeviceSyncController::~LKTouchDeviceSyncController()
{
    invalidateNetworkConnections();
}

QString LKTouchDeviceSyncController::noAddressMessage()
{
    return QCoreApplication::translate("TouchDeviceSync", "Could not connect to iOS device.");
}

QString LKTouchDeviceSyncController::noAddressInformation()
{
    return QCoreApplication::translate(
        "TouchDeviceSync", "This could be because this computer is not configured to support IPv6 "
                           "networking. You can check this in the network settings of this computer.");
}

void LKTouchDeviceSyncController::changed()
{
    // Quitting waits for a sync under way or stops it.
    if (m_outcome != Outcome::Running || !m_manager) {
        // Any state but a running sync with a manager gives up the long-work token, so setting the
        // outcome and calling changed() is enough to end it.
        m_busy.reset();
    } else if (!m_busy && m_library) {
        // changed() runs for every progress report; the test for m_busy keeps one token for the
        // whole sync.
        m_busy = LongWork::of(m_library->environment())
                     .begin(QCoreApplication::translate("TouchDeviceSync", "Wi-Fi sync"),
                            [alive = std::weak_ptr<bool>(m_alive), this] {
                                // The weak pointer is tested before `this` is used, as the stop
                                // request can come after the controller is gone.
                                if (!alive.expired())
                                    stopSync();
                            });
    }
    if (m_observer)
        m_observer();
}

// Returns false only when there is no address or no library. A failure that comes after the start
// is reported through m_outcome, not through this result.
bool LKTouchDeviceSyncController::beginSync()
{
    // Drops an earlier manager and its pending block first, so that nothing from the old sync can
    // write into the state of the new one.
    invalidateNetworkConnections();
    const QHostAddress address = m_service.preferredAddress();
    if (address.isNull() || !m_library) {
        m_outcome = Outcome::Failed;
        m_outcomeText = noAddressMessage();
        changed();
        return false;
    }
    m_manager = std::make_unique<TouchDeviceSyncManager>(address, m_service.port, m_library, this);
    // Set before startSync, so that an outcome reported from within that call is not overwritten
    // with Running.
    m_outcome = Outcome::Running;
    m_outcomeText.clear();
    m_percentage = 0;
    m_manager->startSync();
    TouchDeviceSyncManager *manager = m_manager.get();
    m_library->environment().scheduler().schedule(
        0,
        [this, manager] {
            // The captured pointer is compared with the current manager before it is used: after a
            // reset or a replacement it may point to a destroyed object. A sync that failed at the
            // start is not continued.
            if (m_manager.get() == manager && !manager->syncFailed())
                manager->continueSync();
        },
        FireMode::Common, this);
    // Takes the long-work token if the sync still runs at this point.
    changed();
    return true;
}

void LKTouchDeviceSyncController::sync(AlertPresenter &alerts)
{
    // Turns the blocking modal alert into a sheet presenter. The answer is handed on before
    // runModal's caller returns, so the reference to `alerts` is not used after this method ends.
    // `done` is empty for the failure alert, which expects no answer.
    sync([&alerts](const AlertPresenter::Alert &alert,
                   const std::function<void(AlertPresenter::Answer)> &done) {
        const AlertPresenter::Answer answer = alerts.runModal(alert);
        if (done)
            done(answer);
    });
}

void LKTouchDeviceSyncController::sync(const SheetPresenter &showSheet)
{
    if (!m_library)
        return;
    UserDefaults &defaults = m_library->environment().userDefaults();
    // Comes before the first read of the suppression key, so that a registered default applies
    // when the user has set nothing.
    TouchDeviceSyncOptions::registerDefaults(defaults);
    // Holds a copy of showSheet, because a sheet may be answered after this method has returned
    // and its reference parameter has ended.
    const auto begin = [this, showSheet] {
        if (beginSync())
            return;
        AlertPresenter::Alert failure;
        failure.style = AlertPresenter::Style::Critical;
        failure.message = noAddressMessage();
        failure.information = noAddressInformation();
        failure.defaultButton = QCoreApplication::translate("TouchDeviceSync", "OK");
        showSheet(failure, {});
    };
    if (defaults.boolForKey(TouchDeviceSyncOptions::SuppressWarningKey)) {
        begin();
        return;
    }
    AlertPresenter::Alert warning;
    warning.style = AlertPresenter::Style::Warning;
    warning.message = QCoreApplication::translate(
        "TouchDeviceSync", "Syncing replaces all Larkspan data on your iOS device, and causes data on this "
                           "computer to be updated. Would you like to continue the sync?");
    warning.information = QCoreApplication::translate(
        "TouchDeviceSync",
        "Depending on the options you choose, Larkspan will copy notes and stacks back to this "
        "computer from the iOS device, and then completely replace the data on your iOS device.");
    warning.defaultButton = QCoreApplication::translate("TouchDeviceSync", "Continue");
    warning.alternateButton = QCoreApplication::translate("TouchDeviceSync", "Cancel");
    warning.showsSuppressionButton = true;
    showSheet(warning, [this, alive = std::weak_ptr<bool>(m_alive), begin](AlertPresenter::Answer answer) {
        // The device went while the warning was up: nothing to sync.
        if (alive.expired() || !m_library)
            return;
        // Stored whatever button was pressed: ticking the box and then cancelling still makes the
        // next sync start without the warning.
        m_library->environment().userDefaults().setBool(answer.suppressionButtonChecked,
                                                        TouchDeviceSyncOptions::SuppressWarningKey);
        if (answer.returnCode != AlertPresenter::DefaultReturn) {
            stopSync();
            return;
        }
        begin();
    });
}

void LKTouchDeviceSyncController::stopSync()
{
    if (m_manager)
        m_manager->cancelSyncByLocalRequest(true);
}

// Takes down the manager without reporting an outcome. The delegate is cleared before the
// connections close, so closing them cannot call back here. The token is released directly, since
// changed() is not called; m_outcome keeps its last value.
void LKTouchDeviceSyncController::invalidateNetworkConnections()
{
    if (m_library)
        m_library->environment().scheduler().cancelPreviousRequests(this);
    if (!m_manager)
        return;
    m_manager->setDelegate(nullptr);
    m_manager->invalidateNetworkConnections();
    m_manager.reset();
    m_busy.reset();
}

void LKTouchDeviceSyncController::touchDeviceSyncManagerDidBeginSyncPhase(TouchDeviceSyncManager &,
                                                                          const QString &title)
{
    m_phase = title;
    m_percentage = 0;
    changed();
}

void LKTouchDeviceSyncController::touchDeviceSyncManagerDidCompletePercentageOfSyncPhase(
    TouchDeviceSyncManager &, float percentage)
{
    m_percentage = percentage;
    changed();
}

// The flag is what collectionCasesToSend selects by, so collections just added in this sync also
// count as chosen when the data for the device is gathered.
void LKTouchDeviceSyncController::touchDeviceSyncManagerDidAddCollectionCases(
    TouchDeviceSyncManager &, const QList<LKCollectionCase *> &cases)
{
    for (LKCollectionCase *c : cases)
        c->setIncludeInWiFiSync(true);
}

// Without the flag, manualCasesToSend would leave out the cases just received, and their notes
// with them.
void LKTouchDeviceSyncController::touchDeviceSyncManagerDidAddCases(TouchDeviceSyncManager &,
                                                                    const QList<LKManualCase *> &cases)
{
    for (LKManualCase *c : cases)
        c->setIncludeInWiFiSync(true);
}

QList<LKManualCase *> LKTouchDeviceSyncController::manualCasesToSend(TouchDeviceSyncManager &manager)
{
    QList<LKManualCase *> included;
    for (LKManualCase *c :
         LKManualCase::allManualCasesInManagedObjectContext(manager.syncingManagedObjectContext())) {
        if (c->includeInWiFiSync())
            included.append(c);
    }
    return included;
}

// Gathers the included collections and the collections above any included collection or manual
// case, each once. An ancestor is sent even when its own flag is off: for an included manual case
// inside B, itself inside A, both A and B are in the result.
QList<LKCollectionCase *> LKTouchDeviceSyncController::collectionCasesToSend(TouchDeviceSyncManager &manager)
{
    QList<LKCollectionCase *> result;
    QSet<LKCase *> seen;
    // Ancestors arrive as plain LKCase pointers; the cast passes over anything that is not a
    // collection.
    auto add = [&](LKCase *c) {
        auto *collection = dynamic_cast<LKCollectionCase *>(c);
        if (collection && !seen.contains(collection)) {
            seen.insert(collection);
            result.append(collection);
        }
    };
    for (LKCase *c : LKCase::allCasesInManagedObjectContext(manager.syncingManagedObjectContext())) {
        if (auto *collection = dynamic_cast<LKCollectionCase *>(c);
            collection && collection->includeInWiFiSync()) {
            add(collection);
            for (LKCase *ancestor : collection->ancestorCases())
                add(ancestor);
        }
    }
    for (LKManualCase *c : manualCasesToSend(manager)) {
        for (LKCase *ancestor : c->ancestorCases())
            add(ancestor);
    }
    return result;
}

// Gathers the notes of the included manual cases, then those due for study, each note once and in
// order of first appearance.
QList<LKNote *> LKTouchDeviceSyncController::notesToSend(TouchDeviceSyncManager &manager)
{
    QList<LKNote *> notes;
    QSet<LKNote *> seen;
    for (LKManualCase *c : manualCasesToSend(manager)) {
        for (LKNoteOccurrence *occurrence : c->orderedNoteOccurrences()) {
            LKNote *note = occurrence->note();
            // A note is taken only through an occurrence whose manualCaseIsPrimary holds. If that
            // is so in X but not in Y, and only Y is included, this loop leaves the note out.
            if (note && occurrence->manualCaseIsPrimary() && !seen.contains(note)) {
                seen.insert(note);
                notes.append(note);
            }
        }
    }
    // Due notes are added whether or not their cases are included, so a note passed over above can
    // still be sent from here.
    if (LKSmartCase *due =
            LKSmartCase::dueForStudyCaseInManagedObjectContext(manager.syncingManagedObjectContext())) {
        for (LKNote *note : due->orderedNotes()) {
            if (!seen.contains(note)) {
                seen.insert(note);
                notes.append(note);
            }
        }
    }
    return notes;
}

// The manager is kept, as it is the caller here; the next beginSync or the destructor drops it.
void LKTouchDeviceSyncController::touchDeviceSyncManagerDidFinishSync(TouchDeviceSyncManager &)
{
    m_outcome = Outcome::Succeeded;
    m_outcomeText = QCoreApplication::translate("TouchDeviceSync", "The sync was successful.");
    changed();
}

void LKTouchDeviceSyncController::touchDeviceSyncManagerDidCancelSync(TouchDeviceSyncManager &,
                                                                      bool localRequest)
{
    // A cancel made on this computer leaves the text empty; only one made on the device is
    // explained.
    m_outcome = localRequest ? Outcome::CancelledHere : Outcome::CancelledByDevice;
    m_outcomeText = localRequest ? QString()
                                 : QCoreApplication::translate("TouchDeviceSync",
                                                               "The sync was canceled on the iOS device.");
    changed();
}

void LKTouchDeviceSyncController::touchDeviceSyncManagerDidFailSync(TouchDeviceSyncManager &,
                                                                    const QString &reason)
{
    m_outcome = Outcome::Failed;
    m_outcomeText = reason.isEmpty()
                        ? QCoreApplication::translate("TouchDeviceSync", "Could not complete the sync.")
                        : reason;
    changed();
}

} // namespace lk
