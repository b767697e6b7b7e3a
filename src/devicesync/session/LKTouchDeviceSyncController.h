#pragma once

#include "devicesync/discovery/LKServiceBrowser.h"
#include "devicesync/session/TouchDeviceSyncManager.h"
#include "foundation/LongWork.h"
#include "library/AlertPresenter.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace lk {

class LKLibrary;

// The sync of one device, as its sync view drives it: starts the manager at
// the device's address, answers what to send (the cases marked for the
// device and their notes, and every note due for study) and keeps what the
// sheet shows: the phase, its progress and the outcome.
//
// Threads: main thread only.
class LKTouchDeviceSyncController : public TouchDeviceSyncManagerDelegate
{
public:
    enum class Outcome
    {
        None,
        Running,
        Succeeded,
        CancelledByDevice,
        CancelledHere,
        Failed,
    };

    LKTouchDeviceSyncController(LKResolvedService service, LKLibrary *library);
    ~LKTouchDeviceSyncController() override;

    const LKResolvedService &service() const { return m_service; }

    // Shows an alert window-modally and calls the completion (when there is
    // one) once with the answer, later or at once. The view gives the kit's
    // sheet: no event loop runs inside, so the device, its controller and
    // its view may all go while the alert is up.
    using SheetPresenter =
        std::function<void(const AlertPresenter::Alert &, std::function<void(AlertPresenter::Answer)>)>;

    // The Sync button: warns that the device's data will be replaced (unless
    // the user chose not to be asked again), then begins; Cancel in the
    // warning stops. A device without address gets the critical alert. An
    // answer that comes after this controller is gone (the device left the
    // network) does nothing.
    void sync(const SheetPresenter &showSheet);
    // The same with alerts that return when dismissed.
    void sync(AlertPresenter &alerts);
    // Connects and starts; the manager continues on the scheduler's next
    // pass. False, with the alert text in outcomeText(), when the device
    // has no address.
    bool beginSync();
    // The user's Cancel: stops a running sync.
    void stopSync();
    void invalidateNetworkConnections();

    TouchDeviceSyncManager *syncManager() const { return m_manager.get(); }
    Outcome outcome() const { return m_outcome; }
    QString phaseTitle() const { return m_phase; }
    float phasePercentage() const { return m_percentage; }
    QString outcomeText() const { return m_outcomeText; }
    // Called after every change of phase, progress or outcome.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // TouchDeviceSyncManagerDelegate
    void touchDeviceSyncManagerDidBeginSyncPhase(TouchDeviceSyncManager &, const QString &title) override;
    void touchDeviceSyncManagerDidCompletePercentageOfSyncPhase(TouchDeviceSyncManager &,
                                                                float percentage) override;
    void touchDeviceSyncManagerDidAddCollectionCases(TouchDeviceSyncManager &,
                                                     const QList<LKCollectionCase *> &cases) override;
    void touchDeviceSyncManagerDidAddCases(TouchDeviceSyncManager &,
                                           const QList<LKManualCase *> &cases) override;
    QList<LKCollectionCase *> collectionCasesToSend(TouchDeviceSyncManager &manager) override;
    QList<LKManualCase *> manualCasesToSend(TouchDeviceSyncManager &manager) override;
    QList<LKNote *> notesToSend(TouchDeviceSyncManager &manager) override;
    void touchDeviceSyncManagerDidFinishSync(TouchDeviceSyncManager &) override;
    void touchDeviceSyncManagerDidCancelSync(TouchDeviceSyncManager &, bool localRequest) override;
    void touchDeviceSyncManagerDidFailSync(TouchDeviceSyncManager &, const QString &reason) override;

    static QString noAddressMessage();     // "Could not connect to iOS device."
    static QString noAddressInformation(); // the IPv6 hint

private:
    void changed();

    LKResolvedService m_service;
    QPointer<LKLibrary> m_library;
    std::unique_ptr<TouchDeviceSyncManager> m_manager;
    Outcome m_outcome = Outcome::None;
    QString m_phase;
    float m_percentage = 0;
    QString m_outcomeText;
    std::function<void()> m_observer;
    LongWork::Ticket m_busy;
    // Answers of sheets still up hold it weakly: they find it expired once
    // this controller is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lk
