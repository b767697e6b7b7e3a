#pragma once

#include "devicesync/exchange/MTMessageDialog.h"
#include "devicesync/wire/MTMessageBroker.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <deque>
#include <memory>

class QTcpSocket;

namespace lk {

class LKCase;
class LKCollectionCase;
class LKLibrary;
class LKManagedObjectContext;
class LKManualCase;
class LKNote;
class TouchDeviceSyncManager;
class UserDefaults;

// The user-defaults options of the sync.
namespace TouchDeviceSyncOptions {
extern const QString CopyNewNotesKey;    // "CopyNewNotesAndCollectionsFromTouchDeviceToMac", YES
extern const QString DeleteRemovedKey;   // "DeleteNotesAndCasesRemovedFromTouchDevice", NO
extern const QString ApplyEditsKey;      // "ApplyEditsFromTouchDeviceToNotesOnMac", YES
extern const QString SuppressWarningKey; // "SuppressSyncWarning", NO
void registerDefaults(UserDefaults &defaults);
} // namespace TouchDeviceSyncOptions

class TouchDeviceSyncManagerDelegate
{
public:
    virtual ~TouchDeviceSyncManagerDelegate() = default;
    virtual void touchDeviceSyncManagerDidBeginSync(TouchDeviceSyncManager &) {}
    virtual void touchDeviceSyncManagerDidConnect(TouchDeviceSyncManager &) {}
    virtual void touchDeviceSyncManagerDidBeginSyncPhase(TouchDeviceSyncManager &, const QString &) {}
    // 0 to 100.
    virtual void touchDeviceSyncManagerDidCompletePercentageOfSyncPhase(TouchDeviceSyncManager &, float) {}
    virtual void touchDeviceSyncManagerDidReceiveListOfNewCaseDictionaries(TouchDeviceSyncManager &,
                                                                           const QVariantList &)
    {
    }
    virtual void touchDeviceSyncManagerDidAddCollectionCases(TouchDeviceSyncManager &,
                                                             const QList<LKCollectionCase *> &)
    {
    }
    virtual void touchDeviceSyncManagerDidAddCases(TouchDeviceSyncManager &, const QList<LKManualCase *> &) {}
    // Objects of the manager's syncingManagedObjectContext.
    virtual QList<LKCollectionCase *> collectionCasesToSend(TouchDeviceSyncManager &) { return {}; }
    virtual QList<LKManualCase *> manualCasesToSend(TouchDeviceSyncManager &) { return {}; }
    virtual QList<LKNote *> notesToSend(TouchDeviceSyncManager &) { return {}; }
    virtual void touchDeviceSyncManagerDidFinishSync(TouchDeviceSyncManager &) {}
    virtual void touchDeviceSyncManagerDidCancelSync(TouchDeviceSyncManager &, bool /*localRequest*/) {}
    // An empty reason: none is known.
    virtual void touchDeviceSyncManagerDidFailSync(TouchDeviceSyncManager &, const QString & /*reason*/) {}
};

// One Wi-Fi sync with one device: connects, exchanges version handshakes,
// then runs a fixed plan of dialogs. First it takes in what changed on the
// device and applies it in a child context of the library's main context;
// that context is saved into the main context once everything has arrived,
// before anything is sent, so that a failed save cancels the sync while the
// device still holds its data. Then it sends the cases and notes the
// delegate chooses, which replace the device's data.
//
// Threads: main thread only; timers run on the library environment's
// scheduler.
class TouchDeviceSyncManager : public QObject, public MTMessageBrokerDelegate, public MTMessageDialogDelegate
{
public:
    // The dialogs of a sync, in plan order.
    enum class DialogKind
    {
        NewCaseList = 1,
        DueStatus,
        SyncOptions,
        NewCollectionCases,
        NewManualCases,
        NewNotes,
        ManualCaseEdits,
        NoteEdits,
        DeletedNotes,
        DeletedManualCases,
        SendCollectionCases,
        SendManualCases,
        SendNotes,
    };
    static QString titleOfDialog(DialogKind kind);
    static QString contactingTitle();

    static constexpr double QueueInterval = 0.5;
    static constexpr double LessonDataTimeout = 60.0;
    // A dialog that hears nothing from the device and gets nothing through
    // to it for this long ends the sync as the silent device above does:
    // reads never time out, and a device that stops mid-dialog (or sends
    // only frames nobody reads) would otherwise hold the sync until the
    // person cancels.
    static constexpr double DialogTimeout = 60.0;

    TouchDeviceSyncManager(const QHostAddress &address, quint16 port, LKLibrary *library,
                           TouchDeviceSyncManagerDelegate *delegate);
    ~TouchDeviceSyncManager() override;

    void startSync();
    void continueSync();
    void cancelSyncByLocalRequest(bool localRequest);
    void invalidateNetworkConnections();
    void stopSync();

    bool syncFailed() const { return m_syncFailed; }
    bool syncIsComplete() const { return m_syncIsComplete; }
    bool syncIsCancelled() const { return m_syncIsCancelled; }
    bool isConnected() const;
    LKManagedObjectContext *syncingManagedObjectContext() const { return m_context.get(); }
    MTMessageBroker *messageBroker() const { return m_broker.get(); }
    void setMessageBroker(std::unique_ptr<MTMessageBroker> broker);
    void setDelegate(TouchDeviceSyncManagerDelegate *delegate) { m_delegate = delegate; }
    // The kinds of the dialogs begun so far, in order.
    const QList<DialogKind> &dialogsBegun() const { return m_dialogsBegun; }

    static bool touchDeviceVersionIsSupported(const QString &version);

    // Applying what the device sent, in the syncing context.
    void updateLearningProgressForUpdatePropertyLists(const QVariantList &items);
    QList<LKCollectionCase *> addCaseCollectionsForPropertyLists(const QVariantList &items);
    QList<LKManualCase *> addManualCasesForPropertyLists(const QVariantList &items);
    void deleteNotesWithUniqueIdentifiers(const QVariantList &ids);
    void deleteManualCasesWithUniqueIdentifiers(const QVariantList &ids);

    // MTMessageBrokerDelegate (while the handshake is exchanged)
    void messageBrokerDidReceiveMessage(MTMessageBroker &, const MTMessage &message) override;
    void messageBrokerDidDisconnectUnexpectedly(MTMessageBroker &) override;
    // MTMessageDialogDelegate
    void messageDialogDidBegin(MTMessageDialog &dialog) override;
    void messageDialogDidMakeProgress(MTMessageDialog &, float progress) override;
    void messageDialogWasCancelled(MTMessageDialog &) override;
    void messageDialogDidFailWithError(MTMessageDialog &, const Error &error) override;
    void messageDialogDidFinish(MTMessageDialog &dialog) override;

protected:
    // Moves the syncing context's changes into the library's main context.
    virtual bool saveSyncingContext(Error *error);

private:
    struct QueuedDialog
    {
        DialogKind kind;
        std::unique_ptr<MTMessageDialog> dialog;
    };
    void failSyncWithReason(const QString &reason);
    void socketConnected();
    void socketFailed();
    void updateWithLessonData();
    void beginInitialDialogs();
    void enqueueDataRetrievalDialogs();
    void enqueueNewContentSendDialogs();
    void beginNextDialog();
    void enqueue(DialogKind kind, std::unique_ptr<MTMessageDialog> dialog);
    std::unique_ptr<MTMessageDialog> arrayDialog(const QVariantList &items = {});
    DialogKind kindOf(const MTMessageDialog &dialog) const;
    void setParents(const QList<std::pair<LKCase *, QVariant>> &parents);
    Scheduler &scheduler() const;
    UserDefaults &defaults() const;

    QPointer<LKLibrary> m_library;
    TouchDeviceSyncManagerDelegate *m_delegate = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    std::unique_ptr<LKManagedObjectContext> m_context;
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<MTMessageBroker> m_broker;
    std::deque<QueuedDialog> m_dialogQueue;
    quint64 m_queueTimer = 0;
    quint64 m_lessonWait = 0;
    std::optional<QVariantList> m_lessonUpdatePropertyLists;
    QDateTime m_dateOfContinuance;
    QList<DialogKind> m_dialogsBegun;
    bool m_syncIsCancelled = false;
    bool m_syncIsComplete = false;
    bool m_syncFailed = false;
    bool m_sendHandshakeOnConnect = false;
    bool m_handshakeWasReceived = false;
    bool m_initialDialogsQueued = false;
    bool m_dataRetrievalDialogsQueued = false;
    bool m_contentSendingDialogsQueued = false;
};

} // namespace lk
