#pragma once

#include "devicesync/wire/MTMessage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class QTcpSocket;

namespace lk {

class MTMessageBroker;

// What a broker tells the one object that currently listens to it.
class MTMessageBrokerDelegate
{
public:
    virtual ~MTMessageBrokerDelegate() = default;
    // The body of that message has been written to the connection.
    virtual void messageBrokerDidSendMessage(MTMessageBroker &, const MTMessage &) {}
    virtual void messageBrokerDidReceiveMessage(MTMessageBroker &, const MTMessage &) {}
    // The connection dropped with an error, or the peer sent a frame that
    // cannot be read (the broker then closes the connection itself).
    virtual void messageBrokerDidDisconnectUnexpectedly(MTMessageBroker &) {}
};

// Owns a connected socket and exchanges framed messages over it: each frame
// is an 8-byte little-endian body length and the keyed archive of one
// MTMessage. Frames are read one at a time and handed to the delegate; a
// paused broker leaves the next frame unparsed in the connection, and its
// bounded read buffer makes a peer that goes on sending wait.
//
// The peer is untrusted: a length beyond MaximumFrameLength or a body that
// is not an MTMessage archive closes the connection, reported as lost.
//
// Threads: main thread only (the socket's thread).
class MTMessageBroker : public QObject
{
public:
    static constexpr quint64 MaximumFrameLength = 64ull * 1024 * 1024;
    static constexpr qint64 PausedReadBufferSize = 256 * 1024;

    // Takes the connected socket (which becomes a child of the broker), or
    // answers null when the socket cannot be taken over: not connected, or
    // with data of someone else's still to be written.
    static std::unique_ptr<MTMessageBroker> withSocket(QTcpSocket *socket);
    ~MTMessageBroker() override;

    void sendMessage(const MTMessage &message);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);

    MTMessageBrokerDelegate *delegate() const { return m_delegate; }
    void setDelegate(MTMessageBrokerDelegate *delegate) { m_delegate = delegate; }

    QTcpSocket *socket() const { return m_socket; }
    bool connectionLostUnexpectedly() const { return m_lostUnexpectedly; }

    // Stops listening to the socket (no loss is reported from now on),
    // disconnects it and lets it go.
    void invalidate();

private:
    explicit MTMessageBroker(QTcpSocket *socket);
    void readFrames();
    void scheduleRead();
    void bytesWritten(qint64 bytes);
    void errorOccurred();
    void disconnected();
    void refuseFrame(const QString &reason);
    void adjustReadBuffer();

    QTcpSocket *m_socket = nullptr;
    bool m_lostUnexpectedly = false;
    bool m_lossReported = false;
    MTMessageBrokerDelegate *m_delegate = nullptr;
    struct Pending
    {
        MTMessage message;
        qint64 endOffset = 0;
    };
    std::deque<Pending> m_messageQueue;
    qint64 m_bytesQueued = 0;
    qint64 m_bytesWritten = 0;
    bool m_paused = false;
    bool m_readScheduled = false;
    // The length of the frame whose body is awaited, once its header is read.
    std::optional<quint64> m_bodyLength;
};

} // namespace lk
