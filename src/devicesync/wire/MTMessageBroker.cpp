/*
 * Turns the byte stream of a connected socket into messages and back, reporting to one delegate.
 * Incoming bytes pass from the socket's readyRead through readFrames(), which keeps the awaited
 * body length between calls, so a frame may arrive in pieces. Outgoing messages are written at
 * once and stay queued until bytesWritten() has counted past their end. Losing the connection sets
 * a flag and reaches the delegate through disconnected() or refuseFrame(), which share a second
 * flag so that it is told once. Delegate calls may pause, invalidate or delete the broker, so the
 * loops check again after each one.
 */
#include "devicesync/wire/MTMessageBroker.h"

#include "foundation/Logging.h"

#include <QTcpSocket>
#include <QtEndian>

namespace lk {

std::unique_ptr<MTMessageBroker> MTMessageBroker::withSocket(QTcpSocket *socket)
{
    // Leftover outgoing bytes would be counted by bytesWritten() as this broker's own and make it
    // report messages as sent too early. On refusal the socket keeps its parent and its
    // connections.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0) {
        systemLog(QStringLiteral("Could not change delegate of socket"));
        return nullptr;
    }
    return std::unique_ptr<MTMessageBroker>(new MTMessageBroker(socket));
}

MTMessageBroker::MTMessageBroker(QTcpSocket *socket) : m_socket(socket)
{
    // Cuts every connection made to the socket's signals before, so it has to come ahead of the
    // connects below.
    socket->disconnect();
    socket->setParent(this);
    // Every stage waits for the peer's acknowledgement, so a frame held back
    // by Nagle's algorithm until the peer's delayed ACK costs a round trip
    // of tens of milliseconds per stage.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &MTMessageBroker::readFrames);
    connect(socket, &QTcpSocket::bytesWritten, this, &MTMessageBroker::bytesWritten);
    connect(socket, &QTcpSocket::errorOccurred, this, &MTMessageBroker::errorOccurred);
    connect(socket, &QTcpSocket::disconnected, this, &MTMessageBroker::disconnected);
    adjustReadBuffer();
    // Bytes that arrived before the broker took over are read like new ones.
    scheduleRead();
}

MTMessageBroker::~MTMessageBroker()
{
    invalidate();
}

void MTMessageBroker::invalidate()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // Cleared before the socket is touched, so a read still queued, or a second call from the
    // destructor, finds null and stops.
    m_socket = nullptr;
    socket->disconnect(this);
    // Without this the broker's destruction would delete its child socket while the last bytes are
    // still going out.
    socket->setParent(nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        // A last message (a cancel) still goes out before the connection
        // closes.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void MTMessageBroker::sendMessage(const MTMessage &message)
{
    const QByteArray body = message.archived();
    // The end offset counts from the first byte this broker sent, headers included. Bodies of 100
    // and 50 bytes end at 108 and 166; once 120 bytes are written, only the first is reported.
    m_bytesQueued += 8 + body.size();
    m_messageQueue.push_back({message, m_bytesQueued});
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    char header[8];
    qToLittleEndian<quint64>(quint64(body.size()), header);
    m_socket->write(header, 8);
    m_socket->write(body);
}

void MTMessageBroker::bytesWritten(qint64 bytes)
{
    m_bytesWritten += bytes;
    QPointer<MTMessageBroker> alive(this);
    while (alive && !m_messageQueue.empty() && m_messageQueue.front().endOffset <= m_bytesWritten) {
        // Copied and popped before the call, so the delegate can send another message without this
        // one being reported twice.
        const MTMessage sent = m_messageQueue.front().message;
        m_messageQueue.pop_front();
        if (m_delegate)
            m_delegate->messageBrokerDidSendMessage(*this, sent);
    }
}

void MTMessageBroker::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    adjustReadBuffer();
    // Bytes already buffered cause no new readyRead, so resuming has to ask for a read itself.
    if (!paused)
        scheduleRead();
}

void MTMessageBroker::adjustReadBuffer()
{
    if (!m_socket)
        return;
    qint64 size = PausedReadBufferSize;
    // A body larger than the buffer would never become fully available, and the frame would wait
    // forever. A body of 1048576 bytes raises the limit to 1048584; one of 100000 leaves it at
    // 262144.
    if (!m_paused && m_bodyLength)
        size = std::max<qint64>(size, qint64(*m_bodyLength) + 8);
    m_socket->setReadBufferSize(size);
}

void MTMessageBroker::scheduleRead()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    // Queued, so the delegate is never called from inside the constructor or setPaused(). Requests
    // made before it runs collapse into one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readScheduled = false;
            readFrames();
        },
        Qt::QueuedConnection);
}

void MTMessageBroker::readFrames()
{
    QPointer<MTMessageBroker> alive(this);
    while (alive && m_socket && !m_paused) {
        if (!m_bodyLength) {
            if (m_socket->bytesAvailable() < 8)
                return;
            char header[8];
            if (m_socket->read(header, 8) != 8)
                return;
            const quint64 length = qFromLittleEndian<quint64>(header);
            // Checked before the length is stored, since it sizes the read buffer and is cast to a
            // signed type below. Exactly MaximumFrameLength is still accepted.
            if (length > MaximumFrameLength) {
                refuseFrame(QStringLiteral("Refused a frame of %1 bytes from the device").arg(length));
                return;
            }
            m_bodyLength = length;
            adjustReadBuffer();
        }
        if (m_socket->bytesAvailable() < qint64(*m_bodyLength))
            return;
        const QByteArray body = m_socket->read(qint64(*m_bodyLength));
        // Reset before the delegate runs, so the next read, even a nested one, starts at a header.
        m_bodyLength.reset();
        adjustReadBuffer();
        // Nobody would receive it: the frame is dropped unread.
        if (!m_delegate)
            continue;
        Error error;
        const std::optional<MTMessage> message = MTMessage::fromArchive(body, &error);
        if (!message) {
            refuseFrame(
                QStringLiteral("Refused an unreadable frame from the device: %1").arg(error.toString()));
            return;
        }
        if (!message->hasReadableTag()) {
            // Like a tag nobody knows: dropped, and the stream goes on.
            systemLog(QStringLiteral("Refused a frame from the device whose tag is not a number"));
            continue;
        }
        m_delegate->messageBrokerDidReceiveMessage(*this, *message);
    }
}

void MTMessageBroker::refuseFrame(const QString &reason)
{
    systemLog(reason);
    m_lostUnexpectedly = true;
    // The rest of the stream cannot be framed any more.
    if (m_socket) {
        // Disconnected first, so abort() does not lead to disconnected() and a direct report. The
        // queued report below runs after readFrames() has returned, when the delegate may delete
        // the broker.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (!m_lossReported) {
        m_lossReported = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_delegate)
                    m_delegate->messageBrokerDidDisconnectUnexpectedly(*this);
            },
            Qt::QueuedConnection);
    }
}

void MTMessageBroker::errorOccurred()
{
    if (!m_socket)
        return;
    systemLog(QStringLiteral("Socket of message broker did disconnect with error: %1")
                  .arg(m_socket->errorString()));
    m_lostUnexpectedly = true;
    // A socket that fails while not connected emits no disconnected().
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        disconnected();
}

void MTMessageBroker::disconnected()
{
    // A close without a preceding error is an ordinary end and is not reported.
    if (!m_lostUnexpectedly || m_lossReported)
        return;
    m_lossReported = true;
    if (m_delegate)
        m_delegate->messageBrokerDidDisconnectUnexpectedly(*this);
}

} // namespace lk
