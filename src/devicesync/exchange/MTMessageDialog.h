#pragma once

#include "devicesync/wire/MTMessageBroker.h"
#include "foundation/Error.h"

#include <QString>
#include <QVariantList>

namespace lk {

class MTMessageDialog;
class Scheduler;

class MTMessageDialogDelegate
{
public:
    virtual ~MTMessageDialogDelegate() = default;
    virtual void messageDialogDidBegin(MTMessageDialog &) {}
    // From 0 to 1.
    virtual void messageDialogDidMakeProgress(MTMessageDialog &, float) {}
    virtual void messageDialogWasCancelled(MTMessageDialog &) {}
    virtual void messageDialogDidFailWithError(MTMessageDialog &, const Error &) {}
    virtual void messageDialogDidFinish(MTMessageDialog &) {}
};

// One dialog of a Wi-Fi sync: both sides announce how many items they send
// (begin), send them in stages that the other side acknowledges one at a
// time, and conclude; the dialog finishes when both have concluded. Either
// side may cancel; the other answers with a cancel of its own.
//
// What the peer sends is checked against what it announced: a count that is
// not a whole number from 0 to MaximumItemCount, a stage that is not an
// array or holds more than was announced, or a conclude before everything
// arrived cancels the dialog and fails it with UnreadableDataError.
//
// Threads: main thread only; the finish is reported on the scheduler's next
// pass.
class MTMessageDialog : public MTMessageBrokerDelegate
{
public:
    static const QString ErrorDomain; // "MTMessageDialogErrorDomain"
    enum ErrorCode
    {
        ConnectionLostError = 1000,
        UnreadableDataError = 1001,
    };
    static const QString FailureReasonKey; // "NSLocalizedFailureReason"
    static constexpr qint64 MaximumItemCount = 1'000'000;

    MTMessageDialog(MTMessageBroker *broker, Scheduler &scheduler);
    ~MTMessageDialog() override;
    MTMessageDialog(const MTMessageDialog &) = delete;
    MTMessageDialog &operator=(const MTMessageDialog &) = delete;

    void beginDialog();
    void cancelDialog();

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    MTMessageDialogDelegate *delegate() const { return m_delegate; }
    void setDelegate(MTMessageDialogDelegate *delegate) { m_delegate = delegate; }
    MTMessageBroker *messageBroker() const { return m_broker; }

    qint32 numberOfPayloadItemsToSend() const { return m_toSend; }
    qint32 numberOfPayloadItemsSent() const { return m_sent; }
    qint32 numberOfPayloadItemsToReceive() const { return m_toReceive; }
    qint32 numberOfPayloadItemsReceived() const { return m_received; }
    qint32 maximumItemsPerStage() const { return m_maximumItemsPerStage; }
    void setMaximumItemsPerStage(qint32 maximum) { m_maximumItemsPerStage = maximum; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    bool hasBegun() const { return m_begun; }
    // The scheduler clock's seconds when the dialog last heard from the
    // peer or got a message through to it (its beginning counts); the sync
    // manager times out a dialog that stays silent.
    double lastActivity() const { return m_lastActivity; }

    // MTMessageBrokerDelegate
    void messageBrokerDidSendMessage(MTMessageBroker &, const MTMessage &message) override;
    void messageBrokerDidReceiveMessage(MTMessageBroker &, const MTMessage &message) override;
    void messageBrokerDidDisconnectUnexpectedly(MTMessageBroker &) override;

protected:
    void setNumberOfPayloadItemsToSend(qint32 count) { m_toSend = count; }
    // The size of the next stage: the limit when it is not 0 and below the
    // remaining count, else the remaining count.
    virtual qint32 numberOfItemsInNextStage() const;
    virtual QVariantList payloadItemsToSendForIndexRange(qint32 location, qint32 length) = 0;
    virtual void processReceivedPayloadItems(const QVariantList &items) = 0;
    Scheduler &scheduler() const { return m_scheduler; }

private:
    void handleIncomingMessage(const MTMessage &message);
    void beginSendingPayload();
    void sendNextStageOfPayload();
    void concludeDialog();
    void finalizeDialog();
    void informDelegateOfFinalization();
    void testPayloadCompleteness();
    void failWithUnreadableData(const QString &what);
    void send(const MTMessage &message);

    MTMessageBroker *m_broker = nullptr;
    Scheduler &m_scheduler;
    QString m_title;
    MTMessageDialogDelegate *m_delegate = nullptr;
    qint32 m_toSend = 0;
    qint32 m_sent = 0;
    qint32 m_toReceive = -1;
    qint32 m_received = 0;
    qint32 m_maximumItemsPerStage = 0;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_begun = false;
    bool m_failed = false;
    bool m_concludeReceived = false;
    bool m_concludeSent = false;
    bool m_concludeWritten = false;
    bool m_finalizing = false;
    double m_lastActivity = 0;
};

// Sends the array it was given and collects what it receives.
class MTArrayMessageDialog : public MTMessageDialog
{
public:
    MTArrayMessageDialog(MTMessageBroker *broker, Scheduler &scheduler, QVariantList itemsToSend = {});

    const QVariantList &itemsReceived() const { return m_itemsReceived; }
    const QVariantList &itemsToSend() const { return m_itemsToSend; }

protected:
    QVariantList payloadItemsToSendForIndexRange(qint32 location, qint32 length) override;
    void processReceivedPayloadItems(const QVariantList &items) override;

private:
    QVariantList m_itemsToSend;
    QVariantList m_itemsReceived;
};

} // namespace lk
