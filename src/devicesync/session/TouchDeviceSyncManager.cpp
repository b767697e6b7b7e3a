/*
 * Runs one sync with a device over TCP, as a queue of message dialogs worked off one at a time.
 * startSync connects, socketConnected sends the handshake, and the device's answer queues the
 * first dialogs; continueSync must then be called to make the syncing context and start the timer
 * that drives beginNextDialog. Once the lesson data has been applied, the dialogs that fetch from
 * the device are queued, then those that send to it. All changes gather in m_context and are saved
 * once at the end. The flags for failed, cancelled and complete are what later passes check before
 * doing anything.
 */
#include "devicesync/session/TouchDeviceSyncManager.h"

#include "archive/ArchiveValues.h"
#include "devicesync/exchange/ContextDependentDialogs.h"
#include "devicesync/exchange/NoteExchange.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/predicate/Predicate.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/scheduling/LKScheduleProgress.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace lk {

namespace TouchDeviceSyncOptions {
// These strings are the keys under which the user's choices are stored, so renaming one loses the
// choice made under the old name.
const QString CopyNewNotesKey = QStringLiteral("CopyNewNotesAndCollectionsFromTouchDeviceToMac");
const QString DeleteRemovedKey = QStringLiteral("DeleteNotesAndCasesRemovedFromTouchDevice");
const QString ApplyEditsKey = QStringLiteral("ApplyEditsFromTouchDeviceToNotesOnMac");
const QString SuppressWarningKey = QStringLiteral("SuppressSyncWarning");

void registerDefaults(UserDefaults &defaults)
{
    // Values for settings the user has not touched. Removing things here because they were removed
    // on the device is off until the user turns it on.
    defaults.registerDefaults({{CopyNewNotesKey, true},
                               {DeleteRemovedKey, false},
                               {ApplyEditsKey, true},
                               {SuppressWarningKey, false}});
}
} // namespace TouchDeviceSyncOptions

namespace {

// The same key serves both directions: our handshake sends the version under it, and the device's
// handshake is read with it.
const QString AppVersionKey = QStringLiteral("appVersion");

QString versionMessage()
{
    return QStringLiteral(
        "Cannot sync with the version of Larkspan on the iOS device. Update Larkspan on your iOS "
        "device before trying to sync again.");
}

QString connectionMessage()
{
    // Shown for both timeouts, the wait for lesson data and a dialog that hears nothing. A socket
    // that fails to connect has its own text.
    return QStringLiteral("Could not connect to the iOS device. This can be caused by network issues. "
                          "Wait a few minutes and try again.");
}

const QList<NoteExchange::ExpectedValue> &lessonKinds()
{
    using namespace NoteExchange;
    static const QList<ExpectedValue> kinds{
        {QStringLiteral("uniqueId"), ValueKind::Text, Presence::Required},
        {QStringLiteral("markedAsWrong"), ValueKind::Boolean, Presence::MayBeAbsent},
    };
    return kinds;
}

const QList<NoteExchange::ExpectedValue> &newCaseKinds()
{
    using namespace NoteExchange;
    // Only the identifier is required. A case may come without a name, or with a null parent,
    // which setParents takes as no collection.
    static const QList<ExpectedValue> kinds{
        {QStringLiteral("uniqueId"), ValueKind::Text, Presence::Required},
        {QStringLiteral("name"), ValueKind::Text, Presence::MayBeAbsentOrNull},
        {QStringLiteral("caseCollectionId"), ValueKind::Text, Presence::MayBeAbsentOrNull},
    };
    return kinds;
}

// A text that itemHasKinds let through, or none for the null value.
QString textOrNone(const QVariant &value)
{
    return isArchiveNull(value) ? QString() : value.toString();
}

// The items that have their kinds, as dictionaries.
QList<QVariantMap> checkedItems(const QVariantList &items, const QList<NoteExchange::ExpectedValue> &kinds,
                                const QString &what)
{
    // One malformed item is left out and the rest still count: of three items, one lacking its
    // uniqueId, two are returned and the sync goes on.
    QList<QVariantMap> checked;
    for (const QVariant &item : items) {
        if (NoteExchange::itemHasKinds(item, kinds, what))
            checked.append(item.toMap());
    }
    return checked;
}

} // namespace

QString TouchDeviceSyncManager::titleOfDialog(DialogKind kind)
{
    // Without a default branch the compiler can warn when a new kind has no title. The title
    // reaches the user as the name of the phase, through messageDialogDidBegin.
    switch (kind) {
    case DialogKind::NewCaseList:
        return QCoreApplication::translate("TouchDeviceSync",
                                           "Transferring list of new stacks and cases to this computer...");
    case DialogKind::DueStatus:
        return QCoreApplication::translate("TouchDeviceSync", "Transferring due status information...");
    case DialogKind::SyncOptions:
        return QCoreApplication::translate("TouchDeviceSync", "Sending sync options to iOS device...");
    case DialogKind::NewCollectionCases:
        return QCoreApplication::translate("TouchDeviceSync", "Transferring new cases to this computer...");
    case DialogKind::NewManualCases:
        return QCoreApplication::translate("TouchDeviceSync", "Transferring new stacks to this computer...");
    case DialogKind::NewNotes:
        return QCoreApplication::translate("TouchDeviceSync", "Transferring new notes to this computer...");
    case DialogKind::ManualCaseEdits:
        return QCoreApplication::translate("TouchDeviceSync",
                                           "Transferring updated stacks to this computer...");
    case DialogKind::NoteEdits:
        return QCoreApplication::translate("TouchDeviceSync",
                                           "Transferring updated notes to this computer...");
    case DialogKind::DeletedNotes:
        return QCoreApplication::translate("TouchDeviceSync", "Removing deleted notes from this computer...");
    case DialogKind::DeletedManualCases:
        return QCoreApplication::translate("TouchDeviceSync",
                                           "Removing deleted stacks from this computer...");
    case DialogKind::SendCollectionCases:
        return QCoreApplication::translate("TouchDeviceSync", "Sending cases to iOS device...");
    case DialogKind::SendManualCases:
        return QCoreApplication::translate("TouchDeviceSync", "Sending stacks to iOS device...");
    case DialogKind::SendNotes:
        return QCoreApplication::translate("TouchDeviceSync", "Sending notes to iOS device...");
    }
    return {};
}

QString TouchDeviceSyncManager::contactingTitle()
{
    return QCoreApplication::translate("TouchDeviceSync", "Contacting iOS device...");
}

TouchDeviceSyncManager::TouchDeviceSyncManager(const QHostAddress &address, quint16 port, LKLibrary *library,
                                               TouchDeviceSyncManagerDelegate *delegate)
    : m_library(library), m_delegate(delegate), m_address(address), m_port(port)
{
    TouchDeviceSyncOptions::registerDefaults(defaults());
}

TouchDeviceSyncManager::~TouchDeviceSyncManager()
{
    // Dropped first, so that nothing in the teardown below calls back into a delegate that may
    // itself be going away.
    m_delegate = nullptr;
    stopSync();
    scheduler().cancelPreviousRequests(this);
    m_dialogQueue.clear();
    if (m_socket)
        delete m_socket.data();
}

Scheduler &TouchDeviceSyncManager::scheduler() const
{
    return m_library->environment().scheduler();
}

UserDefaults &TouchDeviceSyncManager::defaults() const
{
    return m_library->environment().userDefaults();
}

bool TouchDeviceSyncManager::isConnected() const
{
    // Once connected, the socket is reached through the broker; before that, m_socket holds it.
    QTcpSocket *socket = m_broker ? m_broker->socket() : m_socket.data();
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

// Replaces the broker and makes this object the delegate of the new one. Passing null closes the
// connection and empties the dialog queue; when there is no broker already, it returns early and
// leaves the queue as it is.
void TouchDeviceSyncManager::setMessageBroker(std::unique_ptr<MTMessageBroker> broker)
{
    if (broker.get() == m_broker.get())
        return;
    if (m_broker) {
        // The delegate is cleared before invalidate, so the old broker cannot report its own
        // closing as a lost connection.
        m_broker->setDelegate(nullptr);
        m_broker->invalidate();
    }
    // Dialogs still queued hold the old broker: they go first.
    if (!broker)
        m_dialogQueue.clear();
    m_broker = std::move(broker);
    if (m_broker)
        m_broker->setDelegate(this);
}

// Compares up to three parts as numbers, not as text, with 3.0.0 as the lowest version accepted.
// "3.1" becomes 3, 1, 0 and passes on its second part; "2.9.9" fails on its first; "10.0" passes
// because 10 is more than 3. Missing or unreadable parts count as 0, and a fourth part is ignored.
bool TouchDeviceSyncManager::touchDeviceVersionIsSupported(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[i] = parts[i].toInt();
    const int minimum[3] = {3, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (numbers[i] != minimum[i])
            return numbers[i] > minimum[i];
    }
    return true;
}

void TouchDeviceSyncManager::startSync()
{
    // Clears what an earlier run left, so that the same manager can be started again. The dialogs
    // hold a pointer to the broker, so they go before it does.
    m_dialogQueue.clear();
    m_dialogsBegun.clear();
    m_syncIsComplete = m_syncIsCancelled = m_handshakeWasReceived = m_syncFailed = false;
    m_sendHandshakeOnConnect = true;
    setMessageBroker(nullptr);
    if (m_queueTimer)
        scheduler().cancel(m_queueTimer);
    m_queueTimer = 0;
    if (m_socket)
        delete m_socket.data();

    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    // Connected before connectToHost is called, so that an early error is not missed.
    connect(socket, &QTcpSocket::connected, this, &TouchDeviceSyncManager::socketConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TouchDeviceSyncManager::socketFailed);
    if (m_address.isNull()) {
        systemLog(QStringLiteral("No address to connect to"));
        return;
    }
    socket->connectToHost(m_address, m_port);
}

void TouchDeviceSyncManager::socketConnected()
{
    QTcpSocket *socket = m_socket;
    if (!socket || m_broker)
        return;
    // From here on the broker deals with the socket, so later socket errors must not arrive at
    // socketFailed as failures to connect.
    socket->disconnect(this);
    // Cleared so that neither startSync nor the destructor deletes a socket that the broker now
    // uses.
    m_socket = nullptr;
    std::unique_ptr<MTMessageBroker> broker = MTMessageBroker::withSocket(socket);
    if (!broker) {
        // We are inside the socket's own connected signal, so it may only be deleted once control
        // is back in the event loop.
        socket->deleteLater();
        failSyncWithReason(QStringLiteral(
            "Could not sync due to a networking error while trying to connect to the iOS device."));
        return;
    }
    setMessageBroker(std::move(broker));
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidBeginSync(*this);
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidBeginSyncPhase(*this, contactingTitle());
    // The broker is checked again because the delegate calls above may have stopped the sync,
    // which drops it.
    if (m_sendHandshakeOnConnect && m_broker) {
        m_broker->sendMessage(MTMessage::withPayload(
            MTMessage::Handshake, QVariantMap{{AppVersionKey, QCoreApplication::applicationVersion()}}));
        if (m_delegate)
            m_delegate->touchDeviceSyncManagerDidCompletePercentageOfSyncPhase(*this, 0.0f);
    }
}

void TouchDeviceSyncManager::socketFailed()
{
    if (!m_socket)
        return;
    systemLog(QStringLiteral("Failed to connect: %1").arg(m_socket->errorString()));
    failSyncWithReason(QStringLiteral(
        "Could not sync due to a networking error while trying to connect to the iOS device."));
}

void TouchDeviceSyncManager::messageBrokerDidReceiveMessage(MTMessageBroker &broker, const MTMessage &message)
{
    // Only the first handshake is handled here. Other messages, a repeated handshake and anything
    // after a failure are ignored.
    if (message.tag() != MTMessage::Handshake || m_handshakeWasReceived || m_syncFailed)
        return;
    const QVariant payload = message.payloadValue();
    const QVariant version = payload.toMap().value(AppVersionKey);
    // The types are compared exactly, without conversion: a payload that is not a dictionary, or a
    // version sent as a number, is treated like a version that is too old.
    if (payload.metaType() != QMetaType::fromType<QVariantMap>() ||
        version.metaType() != QMetaType::fromType<QString>() ||
        !touchDeviceVersionIsSupported(version.toString())) {
        failSyncWithReason(versionMessage());
        return;
    }
    m_handshakeWasReceived = true;
    broker.setPaused(true);
    // This only fills the queue. No dialog begins until continueSync has started the timer.
    beginInitialDialogs();
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidConnect(*this);
}

void TouchDeviceSyncManager::messageBrokerDidDisconnectUnexpectedly(MTMessageBroker &)
{
    // The sync state stays as it is. A dialog that has begun and hears nothing more is failed
    // later by the timeout in beginNextDialog.
    systemLog(QStringLiteral("Message broker did disconnect unexpectedly"));
}

// Second half of the start, to be called once the handshake is through. It makes the context that
// collects the device's changes and starts both the wait for lesson data and the timer of the
// dialog queue.
void TouchDeviceSyncManager::continueSync()
{
    if (!m_library)
        return;
    // The library's own pending edits are saved before the syncing context is made over its
    // context, so they stay apart from what the device sends.
    m_library->save();
    m_context = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue,
                                                         m_library->managedObjectContext());
    m_context->setLibrary(m_library);
    // Changes made by a sync are not recorded for undo.
    m_context->setUndoManager(nullptr);
    // The wait for lesson data is measured from here, not from startSync, so time spent between
    // the handshake and this call does not count.
    m_dateOfContinuance = scheduler().clock().now();
    updateWithLessonData();
    m_queueTimer = scheduler().scheduleRepeating(
        QueueInterval, [this] { beginNextDialog(); }, FireMode::Common, this);
}

// Polls until the DueStatus dialog has delivered its list, then applies it and queues the
// retrieval dialogs. Each pass that finds nothing schedules the next one, until the timeout fails
// the sync.
void TouchDeviceSyncManager::updateWithLessonData()
{
    m_lessonWait = 0;
    if (m_syncIsCancelled || m_syncFailed)
        return;
    // What counts is that a list has come, not what is in it: an empty list also moves the sync
    // on, while an unset one keeps it waiting.
    if (m_lessonUpdatePropertyLists) {
        updateLearningProgressForUpdatePropertyLists(*m_lessonUpdatePropertyLists);
        m_lessonUpdatePropertyLists.reset();
        // The lessons have just changed schedules, so the due status is worked out again before
        // any further data comes in.
        if (LKScheduleManager *manager =
                LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(m_context.get()))
            manager->updateDueStatusOfAllNotes();
        enqueueDataRetrievalDialogs();
        return;
    }
    // LessonDataTimeout is in seconds and msecsTo gives milliseconds, hence the factor: a timeout
    // of 30 would end the wait on the first pass after 30000 ms.
    if (m_dateOfContinuance.msecsTo(scheduler().clock().now()) > qint64(LessonDataTimeout * 1000)) {
        failSyncWithReason(connectionMessage());
        return;
    }
    m_lessonWait = scheduler().schedule(
        QueueInterval, [this] { updateWithLessonData(); }, FireMode::Common, this);
}

// The items are what this side sends. Dialogs made without items are there for what comes back,
// which messageDialogDidFinish reads from itemsReceived.
std::unique_ptr<MTMessageDialog> TouchDeviceSyncManager::arrayDialog(const QVariantList &items)
{
    return std::make_unique<MTArrayMessageDialog>(m_broker.get(), scheduler(), items);
}

// Gives a dialog its title, delegate and, where it needs one, the syncing context before it joins
// the queue. The first dialogs are queued while m_context does not exist yet, so a dialog that
// depends on the context may only be queued after continueSync.
void TouchDeviceSyncManager::enqueue(DialogKind kind, std::unique_ptr<MTMessageDialog> dialog)
{
    dialog->setTitle(titleOfDialog(kind));
    dialog->setDelegate(this);
    if (auto *dependent = dynamic_cast<ContextDependentMessageDialog *>(dialog.get()))
        dependent->setManagedObjectContext(m_context.get());
    m_dialogQueue.push_back({kind, std::move(dialog)});
}

void TouchDeviceSyncManager::beginInitialDialogs()
{
    m_initialDialogsQueued = m_dataRetrievalDialogsQueued = m_contentSendingDialogsQueued = false;
    enqueue(DialogKind::NewCaseList, arrayDialog());
    enqueue(DialogKind::DueStatus, arrayDialog());
    // Sent as a list holding one dictionary. The same three settings later decide which retrieval
    // dialogs this side queues.
    const QVariantMap options{
        {QStringLiteral("transferNewNotesAndCases"),
         defaults().boolForKey(TouchDeviceSyncOptions::CopyNewNotesKey)},
        {QStringLiteral("removeDeletedNotesAndCases"),
         defaults().boolForKey(TouchDeviceSyncOptions::DeleteRemovedKey)},
        {QStringLiteral("transferNoteEdits"), defaults().boolForKey(TouchDeviceSyncOptions::ApplyEditsKey)}};
    enqueue(DialogKind::SyncOptions, arrayDialog({options}));
    m_initialDialogsQueued = true;
}

// The order matters: collections come before stacks, because setParents looks up a stack's
// collection by its identifier, and both come before the notes. Removals come last. With all three
// settings on, seven dialogs are queued; with the registered defaults, five.
void TouchDeviceSyncManager::enqueueDataRetrievalDialogs()
{
    if (defaults().boolForKey(TouchDeviceSyncOptions::CopyNewNotesKey)) {
        enqueue(DialogKind::NewCollectionCases, arrayDialog());
        enqueue(DialogKind::NewManualCases, arrayDialog());
        // The last argument tells the two uses of this dialog apart: true for new notes, false for
        // edits to notes.
        enqueue(DialogKind::NewNotes,
                std::make_unique<ReceiveNotesMessageDialog>(m_broker.get(), scheduler(), true));
    }
    if (defaults().boolForKey(TouchDeviceSyncOptions::ApplyEditsKey)) {
        enqueue(DialogKind::ManualCaseEdits,
                std::make_unique<ReceiveCaseEditsMessageDialog>(m_broker.get(), scheduler()));
        enqueue(DialogKind::NoteEdits,
                std::make_unique<ReceiveNotesMessageDialog>(m_broker.get(), scheduler(), false));
    }
    if (defaults().boolForKey(TouchDeviceSyncOptions::DeleteRemovedKey)) {
        enqueue(DialogKind::DeletedNotes, arrayDialog());
        enqueue(DialogKind::DeletedManualCases, arrayDialog());
    }
    // Set even when every setting is off and nothing was queued. The empty queue then tells
    // beginNextDialog to go on to sending.
    m_dataRetrievalDialogsQueued = true;
}

// Asks the delegate what to send and queues the three sending dialogs. They are queued even when
// their lists are empty or there is no delegate.
void TouchDeviceSyncManager::enqueueNewContentSendDialogs()
{
    // What was received may have changed which notes are due, so this is refreshed before the
    // delegate is asked for its notes.
    if (LKScheduleManager *manager =
            LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(m_context.get()))
        manager->updateDueStatusOfAllNotes();

    QVariantList collections;
    QVariantList stacks;
    QList<LKNote *> notes;
    if (m_delegate) {
        for (LKCollectionCase *c : m_delegate->collectionCasesToSend(*this)) {
            if (c && !c->isDeleted())
                collections.append(NoteExchange::propertyListForCase(c));
        }
        for (LKManualCase *c : m_delegate->manualCasesToSend(*this)) {
            if (c && !c->isDeleted())
                stacks.append(NoteExchange::propertyListForCase(c));
        }
        notes = m_delegate->notesToSend(*this);
    }
    enqueue(DialogKind::SendCollectionCases, arrayDialog(collections));
    enqueue(DialogKind::SendManualCases, arrayDialog(stacks));
    enqueue(DialogKind::SendNotes,
            std::make_unique<SendNotesMessageDialog>(m_broker.get(), scheduler(), notes));
    // From now on an empty queue means that the sync is complete.
    m_contentSendingDialogsQueued = true;
}

// One pass of the queue timer: at most one dialog is under way at a time. It starts the front
// dialog, fails it after too long a silence, or removes it when finished and starts the next. When
// the queue runs dry it moves to the next stage, first sending, then saving.
void TouchDeviceSyncManager::beginNextDialog()
{
    if (m_syncIsCancelled || m_syncIsComplete || m_syncFailed)
        return;
    // Before the retrieval dialogs are queued, an empty queue only means that the lesson data has
    // not been applied yet, so the pass falls through and returns below.
    if (m_dialogQueue.empty() && m_dataRetrievalDialogsQueued) {
        if (m_contentSendingDialogsQueued) {
            // The one save: what the device sent reaches the library only
            // with a whole sync. A sync that fails or is cancelled before
            // here drops the syncing context with everything in it.
            Error error;
            if (!saveSyncingContext(&error)) {
                systemLog(QStringLiteral("Failed to save syncing context: %1").arg(error.toString()));
                failSyncWithReason(error.isNull() ? QString() : error.localizedDescription());
                return;
            }
            // Set before the delegate is told, so that any further pass returns at once.
            m_syncIsComplete = true;
            if (m_queueTimer)
                scheduler().cancel(m_queueTimer);
            m_queueTimer = 0;
            if (m_delegate)
                m_delegate->touchDeviceSyncManagerDidFinishSync(*this);
            // Released only after the delegate has been told, because the cases handed to it
            // during the sync live in this context.
            m_context.reset();
            return;
        }
        enqueueNewContentSendDialogs();
        if (m_syncFailed)
            return;
    }
    if (m_dialogQueue.empty())
        return;
    MTMessageDialog *first = m_dialogQueue.front().dialog.get();
    // Silence is counted from the last activity, not from the beginning, so a long transfer that
    // keeps moving does not time out. Dialogs still waiting to begin are not measured.
    if (first->hasBegun() && !first->isFinished() &&
        scheduler().clock().seconds() - first->lastActivity() > DialogTimeout) {
        systemLog(QStringLiteral("Dialog \"%1\" heard nothing from the device for %2 s")
                      .arg(first->title())
                      .arg(DialogTimeout));
        // The failure is recorded before the dialog is cancelled: messageDialogWasCancelled then
        // ignores the cancel, and the user sees a failure and not a cancellation.
        failSyncWithReason(connectionMessage());
        // The device hears that the dialog ends, as with unreadable data.
        first->cancelDialog();
        return;
    }
    if (!first->hasBegun()) {
        m_dialogsBegun.append(m_dialogQueue.front().kind);
        first->beginDialog();
        return;
    }
    if (first->isFinished()) {
        // Removes finished dialogs and begins the next in the same pass, so no interval is lost
        // between them: with A finished and B waiting, A goes and B starts now. If nothing is
        // left, the next pass chooses the next stage.
        while (!m_dialogQueue.empty() && m_dialogQueue.front().dialog->isFinished()) {
            m_dialogQueue.front().dialog->setDelegate(nullptr);
            m_dialogQueue.pop_front();
        }
        if (!m_dialogQueue.empty()) {
            m_dialogsBegun.append(m_dialogQueue.front().kind);
            m_dialogQueue.front().dialog->beginDialog();
        }
    }
}

// Finds the kind by the dialog's address in the queue. Dialogs lose their delegate before they are
// removed, so those that report here are normally still queued.
TouchDeviceSyncManager::DialogKind TouchDeviceSyncManager::kindOf(const MTMessageDialog &dialog) const
{
    for (const QueuedDialog &queued : m_dialogQueue) {
        if (queued.dialog.get() == &dialog)
            return queued.kind;
    }
    return DialogKind::NewCaseList;
}

void TouchDeviceSyncManager::messageDialogDidBegin(MTMessageDialog &dialog)
{
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidBeginSyncPhase(*this, dialog.title());
}

void TouchDeviceSyncManager::messageDialogDidMakeProgress(MTMessageDialog &, float progress)
{
    // Dialogs report a fraction and the delegate expects a percentage: 0.25 becomes 25.
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidCompletePercentageOfSyncPhase(*this, progress * 100.0f);
}

void TouchDeviceSyncManager::messageDialogWasCancelled(MTMessageDialog &)
{
    // A cancel or failure that began on this side also ends up here through cancelDialog, and must
    // not be reported a second time as the device's.
    if (m_syncIsCancelled || m_syncFailed)
        return;
    // The dialog is still handling the device's cancel: it goes away with
    // the queue on the next pass, not under its own feet.
    scheduler().schedule(
        0, [this] { cancelSyncByLocalRequest(false); }, FireMode::Common, this);
}

void TouchDeviceSyncManager::messageDialogDidFailWithError(MTMessageDialog &, const Error &error)
{
    // The text shown comes from the error's user info; an error without that entry gives an empty
    // reason.
    failSyncWithReason(error.userInfoValue(MTMessageDialog::FailureReasonKey).toString());
}

// Takes over the result of a finished array dialog according to its kind. The dialogs for notes
// and edits carry no array and fall to the default branch, as do those that only send.
void TouchDeviceSyncManager::messageDialogDidFinish(MTMessageDialog &dialog)
{
    auto *array = dynamic_cast<MTArrayMessageDialog *>(&dialog);
    const QVariantList received = array ? array->itemsReceived() : QVariantList();
    switch (kindOf(dialog)) {
    case DialogKind::NewCaseList:
        if (m_delegate)
            m_delegate->touchDeviceSyncManagerDidReceiveListOfNewCaseDictionaries(*this, received);
        break;
    case DialogKind::DueStatus:
        // Only stored here. The next pass of updateWithLessonData applies the list and queues the
        // retrieval dialogs.
        m_lessonUpdatePropertyLists = received;
        break;
    case DialogKind::NewCollectionCases: {
        const QList<LKCollectionCase *> made = addCaseCollectionsForPropertyLists(received);
        if (m_delegate)
            m_delegate->touchDeviceSyncManagerDidAddCollectionCases(*this, made);
        break;
    }
    case DialogKind::NewManualCases: {
        const QList<LKManualCase *> made = addManualCasesForPropertyLists(received);
        if (m_delegate)
            m_delegate->touchDeviceSyncManagerDidAddCases(*this, made);
        break;
    }
    case DialogKind::DeletedNotes:
        deleteNotesWithUniqueIdentifiers(received);
        break;
    case DialogKind::DeletedManualCases:
        deleteManualCasesWithUniqueIdentifiers(received);
        break;
    default:
        break;
    }
}

void TouchDeviceSyncManager::failSyncWithReason(const QString &reason)
{
    // The first failure wins: later ones, often consequences of it, neither replace its reason nor
    // reach the delegate.
    if (m_syncFailed)
        return;
    m_syncFailed = true;
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidFailSync(*this, reason);
}

// Ends the sync for a cancel from either side and tells the delegate once, as the last step.
// localRequest is false when the device cancelled.
void TouchDeviceSyncManager::cancelSyncByLocalRequest(bool localRequest)
{
    if (m_syncIsCancelled)
        return;
    // Set before cancelDialog, so that the dialog's own report of the cancel is ignored. The
    // dialog is cancelled while the broker still exists, because stopSync drops both the broker
    // and the queue.
    m_syncIsCancelled = true;
    if (!m_dialogQueue.empty())
        m_dialogQueue.front().dialog->cancelDialog();
    stopSync();
    if (m_delegate)
        m_delegate->touchDeviceSyncManagerDidCancelSync(*this, localRequest);
}

// Stops the timer, closes the connection and empties the queue without telling the delegate;
// reporting is left to the callers.
void TouchDeviceSyncManager::stopSync()
{
    // The scheduler is reached through the library, so there is nothing to cancel it on once the
    // library is gone.
    if (m_queueTimer && m_library)
        scheduler().cancel(m_queueTimer);
    m_queueTimer = 0;
    setMessageBroker(nullptr);
}

void TouchDeviceSyncManager::invalidateNetworkConnections()
{
    stopSync();
}

bool TouchDeviceSyncManager::saveSyncingContext(Error *error)
{
    return m_context->save(error);
}

// --- Applying what the device sent -------------------------------------------

void TouchDeviceSyncManager::updateLearningProgressForUpdatePropertyLists(const QVariantList &items)
{
    // The device names only the note and whether it was marked wrong, not which facet pair was
    // studied. Each lesson is therefore credited to one of the note's pairs that are due, chosen
    // at random.
    const QList<QVariantMap> lessons =
        checkedItems(items, lessonKinds(), QStringLiteral("a received lesson"));
    QStringList ids;
    for (const QVariantMap &map : lessons)
        ids.append(map.value(QStringLiteral("uniqueId")).toString());
    // One lookup serves all lessons. Identifiers unknown to this library give no note and are
    // skipped below.
    const auto notes = NoteExchange::managedObjectsByUniqueId(m_context.get(), LKNote::EntityName, ids);
    for (const QVariantMap &map : lessons) {
        auto *note = dynamic_cast<LKNote *>(notes.value(map.value(QStringLiteral("uniqueId")).toString()));
        if (!note)
            continue;
        // Built anew for each lesson, so a second lesson for the same note sees the schedule as
        // the first one left it.
        QList<LKFacetPermutation *> due;
        for (LKFacetPermutation *pair : note->facetPermutations()) {
            if (pair->scheduleProgress() && pair->scheduleProgress()->isDueForStudy())
                due.append(pair);
        }
        if (due.isEmpty())
            continue;
        // The upper bound is exclusive: with two due pairs the index is 0 or 1. The check above
        // keeps the list from being empty here.
        LKFacetPermutation *picked = due.at(QRandomGenerator::global()->bounded(int(due.size())));
        // The flag is turned round: marked as wrong means that the response was not correct.
        picked->updateScheduleForCorrectResponse(
            !NoteExchange::booleanValue(map.value(QStringLiteral("markedAsWrong"))));
    }
}

QList<LKCollectionCase *>
TouchDeviceSyncManager::addCaseCollectionsForPropertyLists(const QVariantList &items)
{
    QList<LKCollectionCase *> made;
    QList<std::pair<LKCase *, QVariant>> parents;
    for (const QVariantMap &map : checkedItems(items, newCaseKinds(), QStringLiteral("a received case"))) {
        const QVariant id = map.value(QStringLiteral("uniqueId"));
        // A collection that already exists here is left untouched, name and parent included; only
        // unknown identifiers are inserted and returned.
        if (NoteExchange::managedObjectsByUniqueId(m_context.get(), LKCollectionCase::EntityName,
                                                   {id.toString()})
                .contains(id.toString()))
            continue;
        auto *aCase = m_context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
        aCase->setTitle(textOrNone(map.value(QStringLiteral("name"))));
        aCase->setUniqueId(id.toString());
        // Marks the case for the device, since that is where it came from.
        aCase->setIncludeInWiFiSync(true);
        // An absent key leaves the new case's collection alone, while a null value is passed on
        // and sets it to none.
        if (map.contains(QStringLiteral("caseCollectionId")))
            parents.append({aCase, map.value(QStringLiteral("caseCollectionId"))});
        made.append(aCase);
    }
    // Done after the whole list is inserted, so a child may stand before its parent in what the
    // device sent.
    setParents(parents);
    return made;
}

// Works like addCaseCollectionsForPropertyLists, but for stacks, which also need a note template.
// Their parents are collections, which the earlier dialog has already added.
QList<LKManualCase *> TouchDeviceSyncManager::addManualCasesForPropertyLists(const QVariantList &items)
{
    QList<LKManualCase *> made;
    QList<std::pair<LKCase *, QVariant>> parents;
    for (const QVariantMap &map : checkedItems(items, newCaseKinds(), QStringLiteral("a received case"))) {
        const QVariant id = map.value(QStringLiteral("uniqueId"));
        if (NoteExchange::managedObjectsByUniqueId(m_context.get(), LKManualCase::EntityName, {id.toString()})
                .contains(id.toString()))
            continue;
        auto *aCase = m_context->insert<LKManualCase>(LKManualCase::EntityName);
        aCase->setTitle(textOrNone(map.value(QStringLiteral("name"))));
        aCase->setUniqueId(id.toString());
        aCase->setIncludeInWiFiSync(true);
        aCase->setNoteTemplate(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(m_context.get()));
        if (map.contains(QStringLiteral("caseCollectionId")))
            parents.append({aCase, map.value(QStringLiteral("caseCollectionId"))});
        made.append(aCase);
    }
    setParents(parents);
    return made;
}

// Puts each case into the collection with the given identifier. A null or unknown identifier
// leaves the case without a parent.
void TouchDeviceSyncManager::setParents(const QList<std::pair<LKCase *, QVariant>> &parents)
{
    for (const auto &[aCase, parentId] : parents) {
        LKCollectionCase *parent = nullptr;
        if (parentId.metaType() == QMetaType::fromType<QString>()) {
            parent = dynamic_cast<LKCollectionCase *>(
                NoteExchange::managedObjectsByUniqueId(m_context.get(), LKCollectionCase::EntityName,
                                                       {parentId.toString()})
                    .value(parentId.toString()));
        }
        // A parent at or below the case would make the tree a loop.
        if (parent && (parent == aCase || parent->ancestorCases().contains(aCase))) {
            systemLog(QStringLiteral("Refused to put case %1 inside itself").arg(aCase->uniqueId()));
            parent = nullptr;
        }
        aCase->changeCollection(parent);
    }
}

// The notes are not deleted: each is taken out of its stacks and marked as trash. Identifiers not
// found here have no effect.
void TouchDeviceSyncManager::deleteNotesWithUniqueIdentifiers(const QVariantList &ids)
{
    const auto notes = NoteExchange::managedObjectsByUniqueId(
        m_context.get(), LKNote::EntityName,
        NoteExchange::identifiersOf(ids, QStringLiteral("a deleted note")));
    for (ManagedObject *object : notes) {
        // The lookup was made for the LKNote entity only, which is what the unchecked cast relies
        // on.
        auto *note = static_cast<LKNote *>(object);
        for (LKManualCase *held : note->manualCases())
            note->removeFromManualCase(held);
        note->setIsTrash(true);
    }
}

// Unlike notes, stacks are deleted outright in the syncing context, so the library loses them only
// when the whole sync is saved.
void TouchDeviceSyncManager::deleteManualCasesWithUniqueIdentifiers(const QVariantList &ids)
{
    const auto cases = NoteExchange::managedObjectsByUniqueId(
        m_context.get(), LKManualCase::EntityName,
        NoteExchange::identifiersOf(ids, QStringLiteral("a deleted stack")));
    for (ManagedObject *object : cases)
        m_context->deleteObject(object);
    // Has the context work through the deletions now, before the next dialogs use it, and not
    // first at the save.
    m_context->processPendingChanges();
}

} // namespace lk
