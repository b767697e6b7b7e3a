/*
 * Plays the phone's end of a sync in a child process. The lambda registered at the bottom reads a
 * scenario plist, accepts one connection, gives the socket to a Peer and writes the Peer's
 * m_output to a second plist. Peer::run answers the handshake, plays dialogs 1 to 3 and picks the
 * later ones from the options received in dialog 3. An ordinary message is an eight-byte length
 * followed by a keyed archive, whose payload is a second archive nested inside it. Socket work
 * blocks with timeouts, so the child needs no event loop.
 */
#include "PhonePeer.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "support/ChildProcess.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstdio>
#include <optional>

namespace lk::devicesynctest {

// A file that cannot be opened gives an empty map, and so does a root object that is not a map, so
// callers cannot tell these from an empty plist.
QVariantMap readPlist(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return KeyedUnarchiver::unarchiveObjectWithData(file.readAll(), ArchiveClassRegistry()).toMap();
}

// The archive is built only once the file is open. The test writes the scenario with this function
// and the child writes its results with it, so readPlist must understand both.
bool writePlist(const QVariantMap &map, const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(KeyedArchiver::archivedDataWithRootObject(map, KeyedArchiver::Format::Xml)) > 0;
}

namespace {

// The phone's own message object: same class name and keys on the wire.
class PeerMessage : public KeyedCoding
{
public:
    PeerMessage(int tag, std::optional<QByteArray> data) : tag(tag), data(std::move(data)) {}
    QString classNameForArchiver() const override { return QStringLiteral("MTMessage"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeInt32(tag, QStringLiteral("tag"));
        // No payload is encoded as an invalid QVariant, and the decoder in Peer's constructor
        // turns an invalid value back into nullopt. That keeps a message without a payload
        // distinct from one whose payload is empty bytes.
        coder.encodeObject(data ? QVariant(*data) : QVariant(), QStringLiteral("dataContent"));
    }
    int tag;
    std::optional<QByteArray> data;
};

// A message whose "tag" is text: what a confused or hostile phone could send.
class TextTagMessage : public KeyedCoding
{
public:
    QString classNameForArchiver() const override { return QStringLiteral("MTMessage"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        // PeerMessage puts an int32 under this key. The class name and the keys stay the same, so
        // the type of the tag is what differs.
        coder.encodeObject(QStringLiteral("1000"), QStringLiteral("tag"));
        coder.encodeObject(QVariant(), QStringLiteral("dataContent"));
    }
};

// A dialog opens with Begin and an item count from each side. Each StageTag carries a list of
// items and is answered by Ack, and both sides close with Conclude. Handshake is used once, before
// the first dialog.
enum
{
    Handshake = 4,
    Begin = 1000,
    StageTag = 1100,
    Ack = 1200,
    Conclude = 1300,
    Cancel = 1400
};

// One connection from handshake to end. The socket is held by reference and must outlive the Peer.
// Methods that return false mean the sync cannot go on, and run turns that into the text stored
// under "ended".
class Peer
{
public:
    Peer(QTcpSocket &socket, QVariantMap scenario) : m_socket(socket), m_scenario(std::move(scenario))
    {
        // Lets receive turn the outer archive back into a PeerMessage. The payload stays as bytes
        // here and is decoded in a second step.
        m_registry.registerClass(QStringLiteral("MTMessage"), [](KeyedUnarchiver &coder) -> KeyedCodingPtr {
            const QVariant data = coder.decodeObjectForKey(QStringLiteral("dataContent"));
            return std::make_shared<PeerMessage>(coder.decodeInt32ForKey(QStringLiteral("tag")),
                                                 data.isValid() ? std::optional(data.toByteArray())
                                                                : std::nullopt);
        });
    }

    void writeRaw(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Without a running event loop the bytes could stay in Qt's write buffer, so the wait
        // pushes them out. The result is ignored, because a lost connection shows up in the next
        // read.
        m_socket.waitForBytesWritten(10000);
    }
    static QByteArray header(quint64 length)
    {
        char bytes[8];
        // The byte order is fixed whatever the host uses: a length of 5 becomes 05 followed by
        // seven zero bytes.
        qToLittleEndian<quint64>(length, bytes);
        return QByteArray(bytes, 8);
    }
    // Archives twice: first the payload, then the message that carries those bytes. Leaving the
    // payload out gives a message with the tag alone, as for Ack, Conclude and Cancel. The length
    // in front counts the body, not its own eight bytes.
    void send(int tag, const QVariant &payload = {})
    {
        std::optional<QByteArray> data;
        if (payload.isValid())
            data = KeyedArchiver::archivedDataWithRootObject(payload);
        const QByteArray body = KeyedArchiver::archivedDataWithRootObject(
            codingVariant(std::make_shared<PeerMessage>(tag, data)));
        writeRaw(header(quint64(body.size())) + body);
    }
    // Takes nothing from the socket until all n bytes are buffered, so a partial message is not
    // half consumed. The 30 seconds apply to each wait for more data, not to the whole read, and a
    // timeout looks the same as a closed connection.
    bool readExactly(QByteArray &out, qint64 n)
    {
        while (m_socket.bytesAvailable() < n) {
            if (!m_socket.waitForReadyRead(30000))
                return false;
        }
        out = m_socket.read(n);
        return true;
    }
    // The next message: its tag and decoded payload; false when the
    // connection ended.
    bool receive(int &tag, QVariant &payload)
    {
        QByteArray head;
        QByteArray body;
        // The order matters: the second read takes its length from the first, and the short
        // circuit keeps head from being read unless it holds eight bytes.
        if (!readExactly(head, 8) || !readExactly(body, qint64(qFromLittleEndian<quint64>(head.constData()))))
            return false;
        auto message =
            codingFromVariant<PeerMessage>(KeyedUnarchiver::unarchiveObjectWithData(body, m_registry));
        if (!message)
            return false;
        tag = message->tag;
        payload = message->data
                      ? KeyedUnarchiver::unarchiveObjectWithData(*message->data, ArchiveClassRegistry())
                      : QVariant();
        return true;
    }

    // One dialog; false when it was cancelled or the connection ended.
    bool runDialog(int number)
    {
        // Dialog 4 reads "send4". A missing key gives an empty list, so the dialog then announces
        // 0 items and sends no stage.
        const QVariantList items = m_scenario.value(QStringLiteral("send%1").arg(number)).toList();
        const int stageSize = m_scenario.value(QStringLiteral("stageSize"), 2).toInt();
        // A missing key converts to 0 and dialogs are numbered from 1, so an absent option matches
        // no dialog. The other "...InDialog" checks rest on the same rule.
        if (m_scenario.value(QStringLiteral("textTagInDialog")).toInt() == number) {
            // In place of its begin; then waits for what the computer does.
            const QByteArray body =
                KeyedArchiver::archivedDataWithRootObject(codingVariant(std::make_shared<TextTagMessage>()));
            writeRaw(header(quint64(body.size())) + body);
            int tag = 0;
            QVariant payload;
            while (receive(tag, payload)) {
                if (tag == Cancel) {
                    m_output.insert(QStringLiteral("cancelled"), number);
                    break;
                }
            }
            return false;
        }
        send(Begin, qlonglong(items.size()));
        if (m_scenario.value(QStringLiteral("dropInDialog")).toInt() == number) {
            // Both sides have begun; then the connection goes.
            int tag = 0;
            QVariant payload;
            // Takes one message, normally the computer's begin, so that the drop comes after both
            // begins. abort then closes at once, without the orderly shutdown of
            // disconnectFromHost.
            receive(tag, payload);
            m_output.insert(QStringLiteral("dropped"), number);
            m_socket.abort();
            return false;
        }
        if (m_scenario.value(QStringLiteral("stallInDialog")).toInt() == number) {
            // Says nothing more; waits for the computer's cancel.
            int tag = 0;
            QVariant payload;
            while (receive(tag, payload)) {
                if (tag == Cancel) {
                    m_output.insert(QStringLiteral("cancelled"), number);
                    send(Cancel);
                    return false;
                }
            }
            return false;
        }
        qsizetype sent = 0;
        // -1 means the computer's begin has not come yet. No list has that size, so maybeConclude
        // cannot fire too early.
        qlonglong toReceive = -1;
        QVariantList received;
        bool concludeSent = false;
        bool concludeReceived = false;
        // mid clips at the end of the list: five items with a stage size of 2 go out as 2, 2 and
        // 1.
        auto sendStage = [&] {
            const QVariantList stage = items.mid(sent, stageSize);
            send(StageTag, stage);
            sent += stage.size();
        };
        // Concludes once, when its own items are all sent and the announced number has arrived.
        // With 3 items to send and 0 to receive, Begin triggers a stage of 2, the first Ack a
        // stage of 1 and then Conclude; the second Ack finds nothing to do.
        auto maybeConclude = [&] {
            if (!concludeSent && sent == items.size() && received.size() == toReceive) {
                send(Conclude);
                concludeSent = true;
            }
        };
        while (!(concludeSent && concludeReceived)) {
            int tag = 0;
            QVariant payload;
            if (!receive(tag, payload))
                return false;
            switch (tag) {
            case Begin:
                toReceive = payload.toLongLong();
                if (m_scenario.value(QStringLiteral("cancelInDialog")).toInt() == number) {
                    send(Cancel);
                    int answer = 0;
                    QVariant ignored;
                    // Messages already under way may come before the answer, so they are read and
                    // thrown away until the computer's cancel arrives.
                    while (receive(answer, ignored)) {
                        if (answer == Cancel) {
                            m_output.insert(QStringLiteral("answeredCancel"), number);
                            break;
                        }
                    }
                    return false;
                }
                // The first stage goes out on the computer's begin and each later one on an Ack,
                // so one stage at a time is unanswered.
                if (!items.isEmpty())
                    sendStage();
                break;
            case Ack:
                if (sent < items.size())
                    sendStage();
                break;
            case StageTag:
                // Adds the items of the stage one by one, so the size can be compared with the
                // announced count.
                received.append(payload.toList());
                send(Ack);
                break;
            case Conclude:
                concludeReceived = true;
                break;
            case Cancel:
                m_output.insert(QStringLiteral("cancelled"), number);
                send(Cancel);
                return false;
            default:
                break;
            }
            // Checked after each message, since Begin, Ack or StageTag may be the one that
            // completes the condition. If both sides announce 0, Begin alone does.
            maybeConclude();
        }
        // Dialog 3 and the dialogs from 11 on are recorded even when empty; for the others a
        // missing key means nothing was received.
        if (!received.isEmpty() || number == 3 || number >= 11)
            m_output.insert(QStringLiteral("received%1").arg(number), received);
        return true;
    }

    // Sends one kind of bad data and then listens until a cancel or the end of the connection.
    // False means the kind is not in this list, which includes "handshakeNotDictionary", since run
    // sends that one itself.
    bool sendHostile(const QString &kind)
    {
        if (kind == QStringLiteral("oversized")) {
            // Announces 2^40 bytes and sends none of them.
            writeRaw(header(quint64(1) << 40));
        } else if (kind == QStringLiteral("notMessage")) {
            const QByteArray body = KeyedArchiver::archivedDataWithRootObject(QVariantMap{{"tag", 1000}});
            writeRaw(header(quint64(body.size())) + body);
        } else if (kind == QStringLiteral("garbage")) {
            // The length is right and the frame complete; the five bytes just do not form an
            // archive.
            writeRaw(header(5) + QByteArray("bplis"));
        } else if (kind == QStringLiteral("truncated")) {
            // Announces 4000 bytes, sends 100 and closes, so the remaining 3900 do not come.
            writeRaw(header(4000) + QByteArray(100, 'x'));
            m_socket.disconnectFromHost();
        } else if (kind == QStringLiteral("countText")) {
            send(Begin, QStringLiteral("12"));
        } else if (kind == QStringLiteral("countHuge")) {
            send(Begin, qlonglong(1'000'001));
        } else if (kind == QStringLiteral("stageNotArray")) {
            // The announced count matches one item, which leaves the shape of the stage as the
            // fault: a map where a list belongs.
            send(Begin, qlonglong(1));
            send(StageTag, QVariantMap{{"uniqueId", "x"}});
        } else if (kind == QStringLiteral("tooManyItems")) {
            send(Begin, qlonglong(1));
            send(StageTag, QVariantList{QVariantMap{}, QVariantMap{}});
        } else if (kind == QStringLiteral("earlyConclude")) {
            send(Begin, qlonglong(3));
            send(Conclude);
        } else {
            return false;
        }
        // Wait for what the computer does: a cancel, or closing.
        int tag = 0;
        QVariant payload;
        while (receive(tag, payload)) {
            if (tag == Cancel) {
                m_output.insert(QStringLiteral("cancelled"), 1);
                break;
            }
        }
        return true;
    }

    // The computer speaks first. The returned text tells how far the sync came, for example
    // "stopped in 6", and the caller stores it under "ended".
    QString run()
    {
        int tag = 0;
        QVariant payload;
        if (!receive(tag, payload) || tag != Handshake)
            return QStringLiteral("no handshake");
        m_output.insert(QStringLiteral("handshake"), payload);
        if (m_scenario.value(QStringLiteral("hostile")).toString() ==
            QStringLiteral("handshakeNotDictionary"))
            send(Handshake, QStringLiteral("3.0.0"));
        else
            send(Handshake,
                 QVariantMap{{QStringLiteral("appVersion"),
                              m_scenario.value(QStringLiteral("version"), QStringLiteral("3.1.0"))}});
        if (m_scenario.value(QStringLiteral("silentAfterHandshake")).toBool()) {
            while (receive(tag, payload)) {
            }
            return QStringLiteral("silent");
        }
        const QString hostile = m_scenario.value(QStringLiteral("hostile")).toString();
        if (!hostile.isEmpty())
            return sendHostile(hostile) ? QStringLiteral("hostile") : QStringLiteral("unknown hostile");
        for (int n : {1, 2, 3}) {
            if (!runDialog(n))
                return QStringLiteral("stopped in %1").arg(n);
        }
        // value(0) of an empty list is invalid and converts to an empty map, so without options
        // the plan is just 11, 12 and 13.
        const QVariantMap options = m_output.value(QStringLiteral("received3")).toList().value(0).toMap();
        // Messages carry no dialog number, so both sides must work out the same order from the
        // same options. With edits alone switched on it is 7, 8, 11, 12, 13.
        QList<int> plan;
        if (options.value(QStringLiteral("transferNewNotesAndCases")).toBool())
            plan << 4 << 5 << 6;
        if (options.value(QStringLiteral("transferNoteEdits")).toBool())
            plan << 7 << 8;
        if (options.value(QStringLiteral("removeDeletedNotesAndCases")).toBool())
            plan << 9 << 10;
        plan << 11 << 12 << 13;
        for (int n : std::as_const(plan)) {
            if (!runDialog(n))
                return QStringLiteral("stopped in %1").arg(n);
        }
        return QStringLiteral("complete");
    }

    QVariantMap m_output;

private:
    QTcpSocket &m_socket;
    QVariantMap m_scenario;
    ArchiveClassRegistry m_registry;
};

// Registers the role during static initialisation. args[0] is the scenario and args[1] the output
// file; each step that can fail returns its own number.
const bool registered = test::registerChildRole("devicesync-phone", [](const QStringList &args) {
    if (args.size() < 2)
        return 2;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 3;
    printf("PORT %d\n", int(server.serverPort()));
    // The parent polls this output for the port, and stdout sent to a file is buffered, so without
    // the flush the line would not show up in time.
    fflush(stdout);
    if (!server.waitForNewConnection(60000))
        return 4;
    QTcpSocket *socket = server.nextPendingConnection();
    Peer peer(*socket, readPlist(args[0]));
    const QString ended = peer.run();
    peer.m_output.insert(QStringLiteral("ended"), ended);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        // The disconnect may already be complete when the call returns, so the wait is made only
        // while something is left to close.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(5000);
    }
    return writePlist(peer.m_output, args[1]) ? 0 : 5;
});

} // namespace

} // namespace lk::devicesynctest
