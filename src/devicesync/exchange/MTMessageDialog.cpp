/*
 * Runs one exchange with the peer as a state machine driven by broker callbacks. beginDialog
 * resets the counters, takes over the broker and announces a count; the peer's begin releases the
 * first stage, and its acknowledgements release the following ones. After a message is sent or
 * received, testPayloadCompleteness compares the counters and sends the conclude once both
 * directions are done. Cancels and failures set flags that the later steps test before they act.
 */
#include "devicesync/exchange/MTMessageDialog.h"

#include "foundation/Clock.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"

namespace lk {

const QString MTMessageDialog::ErrorDomain = QStringLiteral("MTMessageDialogErrorDomain");
const QString MTMessageDialog::FailureReasonKey = QStringLiteral("NSLocalizedFailureReason");

MTMessageDialog::MTMessageDialog(MTMessageBroker *broker, Scheduler &scheduler)
    : m_broker(broker), m_scheduler(scheduler)
{
}

MTMessageDialog::~MTMessageDialog()
{
    // Cleared first so that nothing below can report to a delegate from a dialog being destroyed.
    m_delegate = nullptr;
    // The finalization scheduled under this object captures it, and would run on a dead dialog if
    // it stayed queued.
    m_scheduler.cancelPreviousRequests(this);
    // A following dialog may already have made itself the broker's delegate; then the broker is
    // left alone.
    if (m_broker && m_broker->delegate() == this) {
        m_broker->setDelegate(nullptr);
        m_broker->setPaused(true);
    }
}

void MTMessageDialog::send(const MTMessage &message)
{
    if (m_broker)
        m_broker->sendMessage(message);
}

void MTMessageDialog::beginDialog()
{
    m_finished = m_cancelled = m_failed = false;
    m_concludeReceived = m_concludeSent = m_concludeWritten = m_finalizing = false;
    m_begun = true;
    m_lastActivity = m_scheduler.clock().seconds();
    m_sent = m_received = 0;
    // -1 means the peer has not announced a count yet, which is different from an announced 0.
    m_toReceive = -1;
    // The dialog becomes the broker's delegate before the broker is unpaused below, so it is in
    // place for the first incoming message.
    if (m_broker)
        m_broker->setDelegate(this);
    send(MTMessage::withPayload(MTMessage::BeginDialog, qlonglong(m_toSend)));
    if (m_delegate)
        m_delegate->messageDialogDidBegin(*this);
    if (m_delegate)
        m_delegate->messageDialogDidMakeProgress(*this, 0.0f);
    if (m_broker)
        m_broker->setPaused(false);
    // The connection went while the previous dialog was finishing: nothing
    // will come, and waiting would hang the sync.
    if ((!m_broker || m_broker->connectionLostUnexpectedly()) && m_delegate)
        m_delegate->messageDialogDidFailWithError(*this, Error(ErrorDomain, ConnectionLostError));
}

void MTMessageDialog::cancelDialog()
{
    // A cancel from the peer also comes through here. The first one is answered, and the peer's
    // answer to our own cancel stops at this test, so the two sides do not keep cancelling each
    // other.
    if (m_cancelled)
        return;
    send(MTMessage(MTMessage::CancelDialog));
    m_cancelled = true;
    if (m_delegate)
        m_delegate->messageDialogWasCancelled(*this);
}

void MTMessageDialog::messageBrokerDidReceiveMessage(MTMessageBroker &, const MTMessage &message)
{
    handleIncomingMessage(message);
    testPayloadCompleteness();
}

void MTMessageDialog::handleIncomingMessage(const MTMessage &message)
{
    // Known tags are sorted out first so that an unknown message does not count as activity and
    // cannot hold off the timeout.
    switch (message.tag()) {
    case MTMessage::CancelDialog:
    case MTMessage::BeginDialog:
    case MTMessage::AcknowledgeStage:
    case MTMessage::Stage:
    case MTMessage::ConcludeDialog:
        m_lastActivity = m_scheduler.clock().seconds();
        break;
    default:
        systemLog(QStringLiteral("Dialog \"%1\" ignored a message of unknown tag %2")
                      .arg(m_title)
                      .arg(message.tag()));
        return;
    }
    switch (message.tag()) {
    case MTMessage::CancelDialog:
        cancelDialog();
        break;
    case MTMessage::BeginDialog: {
        const QVariant count = message.payloadValue();
        const auto type = count.metaType().id();
        // The type is tested as well as the conversion, since QVariant would also turn a boolean
        // or a numeric string into a number. An m_toReceive of 0 or more below means a second
        // begin, which is refused.
        const bool integral =
            type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Int;
        bool ok = false;
        const qlonglong n = count.toLongLong(&ok);
        if (!integral || !ok || n < 0 || n > MaximumItemCount || m_toReceive >= 0) {
            failWithUnreadableData(QStringLiteral("a begin message without a usable count"));
            return;
        }
        m_toReceive = qint32(n);
        m_received = 0;
        if (!m_cancelled)
            beginSendingPayload();
        break;
    }
    case MTMessage::AcknowledgeStage:
        // The acknowledgement of the last stage finds everything sent and releases nothing.
        if (m_sent < m_toSend)
            sendNextStageOfPayload();
        break;
    case MTMessage::Stage: {
        if (m_failed)
            return;
        const QVariant stage = message.payloadValue();
        if (stage.metaType() != QMetaType::fromType<QVariantList>()) {
            failWithUnreadableData(QStringLiteral("a stage that is not an array"));
            return;
        }
        const QVariantList items = stage.toList();
        // Added in 64 bits so the sum cannot overflow. With 10 announced and 8 received, a stage
        // of 3 makes 11 and fails the dialog before any of its items are processed.
        if (m_toReceive < 0 || qint64(m_received) + items.size() > m_toReceive) {
            failWithUnreadableData(QStringLiteral("more items than announced"));
            return;
        }
        processReceivedPayloadItems(items);
        m_received += qint32(items.size());
        send(MTMessage(MTMessage::AcknowledgeStage));
        break;
    }
    case MTMessage::ConcludeDialog:
        if (m_broker)
            m_broker->setPaused(true);
        // A cancelled dialog may conclude short of its count without being failed for it.
        if (!m_cancelled && (m_toReceive < 0 || m_received != m_toReceive)) {
            failWithUnreadableData(QStringLiteral("a conclude message before all items"));
            return;
        }
        m_concludeReceived = true;
        // If our conclude has not gone out yet, messageBrokerDidSendMessage finalizes once it has.
        if (m_concludeSent)
            finalizeDialog();
        break;
    default:
        break;
    }
}

void MTMessageDialog::failWithUnreadableData(const QString &what)
{
    if (m_failed)
        return;
    systemLog(QStringLiteral("Dialog \"%1\" received %2").arg(m_title, what));
    m_failed = true;
    // Sent directly, not through cancelDialog, so the delegate hears of a failure and not of a
    // cancel. Setting m_cancelled still makes the peer's answering cancel a no-op.
    if (!m_cancelled) {
        send(MTMessage(MTMessage::CancelDialog));
        m_cancelled = true;
    }
    if (m_delegate) {
        m_delegate->messageDialogDidFailWithError(
            *this,
            Error(ErrorDomain, UnreadableDataError,
                  {{FailureReasonKey, QStringLiteral("The iOS device sent data that could not be read.")}}));
    }
}

void MTMessageDialog::beginSendingPayload()
{
    if (m_cancelled)
        return;
    if (m_toSend > 0)
        sendNextStageOfPayload();
    testPayloadCompleteness();
}

qint32 MTMessageDialog::numberOfItemsInNextStage() const
{
    const qint32 remaining = m_toSend - m_sent;
    if (m_maximumItemsPerStage != 0 && m_maximumItemsPerStage < remaining)
        return m_maximumItemsPerStage;
    return remaining;
}

void MTMessageDialog::sendNextStageOfPayload()
{
    if (m_cancelled)
        return;
    const QVariantList items = payloadItemsToSendForIndexRange(m_sent, numberOfItemsInNextStage());
    send(MTMessage::withPayload(MTMessage::Stage, items));
    // Advances by the items really returned, which may be fewer than were asked for.
    m_sent += qint32(items.size());
}

void MTMessageDialog::testPayloadCompleteness()
{
    if (m_delegate) {
        // With 10 to send and 30 to receive, 10 sent and 10 received give 0.5. The divisor is held
        // at 1 or more because the total can be 0, or -1 before the peer's begin.
        const qint64 total = qint64(m_toSend) + m_toReceive;
        const float d = total > 1 ? float(total) : 1.0f;
        m_delegate->messageDialogDidMakeProgress(*this, float(m_sent + m_received) / d);
    }
    // Before the peer's begin m_toReceive is -1 and cannot equal the received count, so no
    // conclude goes out early. When both counts are 0 the conclude follows the begin at once.
    if (m_sent == m_toSend && m_received == m_toReceive && !m_concludeSent)
        concludeDialog();
}

void MTMessageDialog::concludeDialog()
{
    if (m_cancelled || m_finished)
        return;
    send(MTMessage(MTMessage::ConcludeDialog));
    m_concludeSent = true;
}

void MTMessageDialog::messageBrokerDidSendMessage(MTMessageBroker &, const MTMessage &message)
{
    m_lastActivity = m_scheduler.clock().seconds();
    if (message.tag() == MTMessage::ConcludeDialog) {
        m_concludeWritten = true;
        if (m_concludeReceived)
            finalizeDialog();
    }
    testPayloadCompleteness();
}

void MTMessageDialog::finalizeDialog()
{
    if (m_finalizing || m_cancelled)
        return;
    // Set before scheduling, because both the sent and the received conclude can lead here and the
    // finish must be queued once. The delay of 0 moves the report out of the broker's callback.
    m_finalizing = true;
    m_scheduler.schedule(
        0, [this] { informDelegateOfFinalization(); }, FireMode::Common, this);
}

void MTMessageDialog::informDelegateOfFinalization()
{
    // Set before the delegate is called, so isFinished already holds inside its callbacks.
    m_finished = true;
    if (m_delegate)
        m_delegate->messageDialogDidMakeProgress(*this, 1.0f);
    // Tested again because the progress callback may have cleared the delegate.
    if (m_delegate)
        m_delegate->messageDialogDidFinish(*this);
}

void MTMessageDialog::messageBrokerDidDisconnectUnexpectedly(MTMessageBroker &)
{
    systemLog(QStringLiteral("Lost connection in MTMessageDialog"));
    // Both sides had concluded: the dialog is complete whatever follows.
    if (m_finalizing)
        return;
    if (m_delegate)
        m_delegate->messageDialogDidFailWithError(*this, Error(ErrorDomain, ConnectionLostError));
}

MTArrayMessageDialog::MTArrayMessageDialog(MTMessageBroker *broker, Scheduler &scheduler,
                                           QVariantList itemsToSend)
    : MTMessageDialog(broker, scheduler), m_itemsToSend(std::move(itemsToSend))
{
    // The count announced by beginDialog comes from here; the base class would otherwise announce
    // 0.
    setNumberOfPayloadItemsToSend(qint32(m_itemsToSend.size()));
}

QVariantList MTArrayMessageDialog::payloadItemsToSendForIndexRange(qint32 location, qint32 length)
{
    return m_itemsToSend.mid(location, length);
}

void MTArrayMessageDialog::processReceivedPayloadItems(const QVariantList &items)
{
    m_itemsReceived.append(items);
}

} // namespace lk
