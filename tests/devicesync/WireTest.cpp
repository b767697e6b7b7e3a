/*
 * Tests message framing and the staged item dialog over real localhost TCP connections, with both
 * ends living in the test's own thread. Sockets therefore only make progress while a test pumps
 * the Qt event loop, and each test alternates between triggering something and pumping until a
 * callback has left its mark. The broker tests keep a raw socket on the far end, so they can check
 * and forge exact bytes. The dialog tests give that same socket to a second broker and also have
 * to drive the scheduler by hand.
 */
#include "devicesync/exchange/MTMessageDialog.h"
#include "devicesync/wire/MTMessageBroker.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lk {
namespace {

// One frame of a message without payload (tag 1200), as this program writes
// it: the 8-byte little-endian length, then the binary keyed archive.
const QByteArray AcknowledgeBody =
    QByteArray::fromHex("62706c6973743030d4010305090204060a582476657273696f6e12000186a0592461726368697665725f"
                        "100f4e534b6579656441726368"
                        "697665725424746f70d1070854726f6f74800158246f626a65637473a30b0c1355246e756c6cd30d0f11"
                        "0e1012537461671104b05b6461"
                        "7461436f6e74656e7480005624636c6173738002d2141815165824636c6173736573a21617594d544d65"
                        "7373616765584e534f626a6563"
                        "745a24636c6173736e616d6508111a1f293b4043484a53575d64686b777980828790939da60000000000"
                        "0001010000000000000019000000"
                        "000000000000000000000000b1");

// The length counts the body alone, not its own 8 bytes, so an empty body becomes eight zero
// bytes.
QByteArray frame(const QByteArray &body)
{
    char header[8];
    qToLittleEndian<quint64>(quint64(body.size()), header);
    return QByteArray(header, 8) + body;
}

// Runs the event loop in 5 ms slices until done() holds or the slices add up to ms. A predicate
// that stays false turns this into a plain wait: 100 ms is 20 slices. done() is evaluated once
// more for the result, so it must tolerate being called again after it has succeeded.
bool pumpUntil(const std::function<bool()> &done, int ms = 10000)
{
    for (int waited = 0; waited < ms && !done(); waited += 5) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

class Recorder : public MTMessageBrokerDelegate
{
public:
    void messageBrokerDidSendMessage(MTMessageBroker &, const MTMessage &m) override { sent.append(m.tag()); }
    void messageBrokerDidReceiveMessage(MTMessageBroker &broker, const MTMessage &m) override
    {
        received.append(m.tag());
        payloads.append(m.dataContent().has_value());
        // Pausing from inside the callback stops the broker before it can hand over a following
        // frame.
        if (pauseOnReceive)
            broker.setPaused(true);
    }
    void messageBrokerDidDisconnectUnexpectedly(MTMessageBroker &) override { ++losses; }
    QList<int> sent, received;
    QList<bool> payloads;
    bool pauseOnReceive = false;
    int losses = 0;
};

// A broker on one end of a localhost connection and a raw socket on the other.
class BrokerOverLocalhost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set up again inside a test: a fresh connection.
        broker.reset();
        raw.reset();
        server.close();
        // Port 0 lets the system choose a free port, which is why the client asks serverPort() for
        // it.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        auto *client = new QTcpSocket;
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The client can be connected before the server has noticed the connection, so both sides
        // are awaited; otherwise nextPendingConnection() could return null.
        ASSERT_TRUE(pumpUntil([&] {
            return client->state() == QAbstractSocket::ConnectedState && server.hasPendingConnections();
        }));
        raw.reset(server.nextPendingConnection());
        broker = MTMessageBroker::withSocket(client);
        ASSERT_TRUE(broker);
        broker->setDelegate(&recorder);
    }
    // Takes exactly n bytes and leaves later ones buffered, so a length and its body can be read
    // in separate calls.
    QByteArray readRaw(qint64 n)
    {
        EXPECT_TRUE(pumpUntil([&] { return raw->bytesAvailable() >= n; }));
        return raw->read(n);
    }

    // Declaration order matters: members are destroyed in reverse, so raw goes before server. The
    // server is the Qt parent of the accepted socket and would otherwise delete it first, leaving
    // raw to delete it again.
    QTcpServer server;
    std::unique_ptr<QTcpSocket> raw;
    std::unique_ptr<MTMessageBroker> broker;
    Recorder recorder;
};

TEST_F(BrokerOverLocalhost, FramesMatchThePinnedBytesBothWays)
{
    broker->sendMessage(MTMessage(MTMessage::AcknowledgeStage));
    // Both directions are compared with fixed bytes rather than with archived(), so a writer and
    // reader that changed together would still fail here.
    EXPECT_EQ(readRaw(8 + AcknowledgeBody.size()), frame(AcknowledgeBody));

    raw->write(frame(AcknowledgeBody));
    ASSERT_TRUE(pumpUntil([&] { return !recorder.received.isEmpty(); }));
    EXPECT_EQ(recorder.received, QList<int>{1200});
    EXPECT_EQ(recorder.payloads, QList<bool>{false});
}

TEST_F(BrokerOverLocalhost, MessagesAreReportedSentInOrder)
{
    broker->sendMessage(MTMessage::withPayload(MTMessage::BeginDialog, qlonglong(2)));
    broker->sendMessage(MTMessage(MTMessage::ConcludeDialog));
    ASSERT_TRUE(pumpUntil([&] { return recorder.sent.size() == 2; }));
    EXPECT_EQ(recorder.sent, (QList<int>{1000, 1300}));
    const quint64 first = qFromLittleEndian<quint64>(readRaw(8).constData());
    const auto message = MTMessage::fromArchive(readRaw(qint64(first)));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payloadValue().toLongLong(), 2);
}

TEST_F(BrokerOverLocalhost, APausedBrokerLeavesTheNextFrameForTheNextListener)
{
    recorder.pauseOnReceive = true;
    // One write carries both frames, so the second may already have arrived when the first
    // callback pauses the broker.
    raw->write(frame(MTMessage(MTMessage::ConcludeDialog).archived()) +
               frame(MTMessage::withPayload(MTMessage::BeginDialog, qlonglong(0)).archived()));
    ASSERT_TRUE(pumpUntil([&] { return !recorder.received.isEmpty(); }));
    // Nothing more arrives while paused.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.received, QList<int>{1300});

    Recorder next;
    // The delegate is swapped before resuming, so the waiting frame goes to the new listener.
    // Resuming twice must not deliver it twice.
    broker->setDelegate(&next);
    broker->setPaused(false);
    broker->setPaused(false);
    ASSERT_TRUE(pumpUntil([&] { return !next.received.isEmpty(); }));
    EXPECT_EQ(next.received, QList<int>{1000});
    EXPECT_EQ(recorder.received.size(), 1);
}

TEST_F(BrokerOverLocalhost, AFrameWithoutListenerIsDroppedAndReadingGoesOn)
{
    broker->setDelegate(nullptr);
    raw->write(frame(AcknowledgeBody));
    // Gives the broker time to read the frame while it has no delegate. Without this wait the
    // frame could still reach the recorder, and 1200 would precede 1300.
    pumpUntil([] { return false; }, 100);
    broker->setDelegate(&recorder);
    raw->write(frame(MTMessage(MTMessage::ConcludeDialog).archived()));
    ASSERT_TRUE(pumpUntil([&] { return !recorder.received.isEmpty(); }));
    EXPECT_EQ(recorder.received, QList<int>{1300});
}

TEST_F(BrokerOverLocalhost, HostileFramesCloseTheConnectionOnce)
{
    const QByteArray notAMessage =
        MTMessage::withPayload(MTMessage::Stage, QVariantList{1, 2}).dataContent().value();
    // The first two cases send a length and no body, so the broker has to refuse on the length
    // alone. Read as little-endian, the first is 4 * 2^32 bytes, or 16 GiB; the second is 2^64 -
    // 1, which would be -1 as a signed number.
    const QList<std::pair<const char *, QByteArray>> cases{
        {"over the limit", QByteArray::fromHex("0000000004000000")},
        {"length of all bits", QByteArray(8, char(0xff))},
        {"not a keyed archive", frame("not a property list at all")},
        {"archive of another root", frame(notAMessage)},
        {"empty body", frame({})},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Cleared before SetUp() destroys the previous broker, which still points at this
        // recorder, so a loss reported during that teardown would show up in the count below.
        recorder = Recorder();
        SetUp();
        raw->write(bytes);
        ASSERT_TRUE(pumpUntil([&] { return recorder.losses > 0; }));
        EXPECT_TRUE(recorder.received.isEmpty());
        EXPECT_TRUE(broker->connectionLostUnexpectedly());
        ASSERT_TRUE(pumpUntil([&] { return raw->state() == QAbstractSocket::UnconnectedState; }));
        // Waits on after the close so that a second loss report would be caught.
        pumpUntil([] { return false; }, 50);
        EXPECT_EQ(recorder.losses, 1);
    }
}

TEST_F(BrokerOverLocalhost, APeerThatClosesMidFrameIsALossAndInvalidateIsSilent)
{
    // The header promises 0x0fa0 = 4000 bytes but only 100 follow. disconnectFromHost() sends
    // pending data before closing, so the peer sees a partial frame and then the end.
    raw->write(QByteArray::fromHex("a00f000000000000") + QByteArray(100, 'x'));
    raw->disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&] { return recorder.losses == 1; }));
    EXPECT_TRUE(recorder.received.isEmpty());

    recorder = Recorder();
    SetUp();
    broker->invalidate();
    broker.reset();
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.losses, 0);
}

// Two of our dialogs talking to each other over two brokers.
class DialogPair : public BrokerOverLocalhost, public MTMessageDialogDelegate
{
protected:
    void SetUp() override
    {
        BrokerOverLocalhost::SetUp();
        // raw is null from here on, so readRaw() must not be used in dialog tests.
        peerBroker = MTMessageBroker::withSocket(raw.release());
        ASSERT_TRUE(peerBroker);
    }
    void messageDialogDidFinish(MTMessageDialog &) override { ++finished; }
    void messageDialogDidFailWithError(MTMessageDialog &, const Error &e) override { errors.append(e); }
    void messageDialogWasCancelled(MTMessageDialog &) override { ++cancelled; }
    // Nothing else in the fixture drives the scheduler, so every poll also runs one pass.
    bool run(const std::function<bool()> &done)
    {
        return pumpUntil([&] {
            scheduler.runPass();
            return done();
        });
    }

    VirtualClock clock;
    Scheduler scheduler{clock};
    std::unique_ptr<MTMessageBroker> peerBroker;
    // Both dialogs report to this one fixture, so the counters are totals for the two sides.
    int finished = 0;
    int cancelled = 0;
    QList<Error> errors;
};

TEST_F(DialogPair, ItemsTravelInStagesAndBothSidesFinishOnce)
{
    struct Case
    {
        int items, perStage;
    };
    // Covers an empty list, a split into stages, a limit of 0 and a single full stage. Five items
    // with at most two per stage need at least three stages, such as 2, 2 and 1.
    for (const Case c : {Case{0, 0}, Case{5, 2}, Case{5, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.items);
        QVariantList items;
        for (int i = 0; i < c.items; ++i)
            items.append(QStringLiteral("item %1").arg(i));
        // The dialogs last for one case while the brokers serve all of them, so a finished dialog
        // must leave its broker usable for the next.
        MTArrayMessageDialog sender(broker.get(), scheduler, items);
        sender.setMaximumItemsPerStage(c.perStage);
        MTArrayMessageDialog receiver(peerBroker.get(), scheduler);
        sender.setDelegate(this);
        receiver.setDelegate(this);
        finished = 0;
        sender.beginDialog();
        receiver.beginDialog();
        ASSERT_TRUE(run([&] { return finished == 2; }));
        EXPECT_EQ(receiver.itemsReceived(), items);
        // A total of 2 could also come from one side finishing twice, so each dialog is asked as
        // well.
        EXPECT_TRUE(sender.isFinished() && receiver.isFinished());
        // Keeps running passes for a while so that a late extra finish would be counted.
        pumpUntil(
            [&] {
                scheduler.runPass();
                return false;
            },
            50);
        EXPECT_EQ(finished, 2);
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(DialogPair, ACancelIsAnsweredOnceAndEndsBothSides)
{
    MTArrayMessageDialog here(broker.get(), scheduler, {1, 2, 3});
    MTArrayMessageDialog there(peerBroker.get(), scheduler);
    here.setDelegate(this);
    there.setDelegate(this);
    here.beginDialog();
    // Cancels before the event loop has turned and before the other side has begun, so the
    // receiver must cope with a cancel that comes this early.
    here.cancelDialog();
    there.beginDialog();
    ASSERT_TRUE(run([&] { return there.isCancelled(); }));
    // Leaves time for the answer to travel back and for any surplus cancel to show up; the
    // expected total is one callback per side.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(there.itemsReceived().isEmpty());
}

} // namespace
} // namespace lk
