#pragma once

// One running Larkspan per user: the first instance listens on a local
// socket in the runtime folder; a later launch hands it the files it was
// asked to open (or a bare reopen) and exits.
//
//     if (LKInstanceChannel::sendToRunningInstance(socket, paths))
//         return 0;                       // the running instance has them
//     LKInstanceChannel channel(socket);
//     channel.listen();
//     connect(&channel, &LKInstanceChannel::openRequested, ...);
//
// A message is a 4-byte big-endian length and that many bytes of UTF-8:
// the command ("open" or "reopen") and then the paths, each ended by a NUL.
// The server answers one byte once it has taken the message. What comes in
// is checked: only this user's processes are heard; a message over
// MaximumMessageSize, one that is not UTF-8 or not of this form is dropped
// whole; relative paths and paths of FIFOs, sockets and devices are dropped
// one by one; a client that has not sent a whole message within the
// timeout is cut off. Every drop is logged.
//
// Threads: main thread only.

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace lk {

class Paths;

class LKInstanceChannel : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaximumMessageSize = 64 * 1024;
    static constexpr int DefaultClientTimeoutMs = 5000;

    // The socket of this user's instance, in the runtime folder.
    static QString socketPath(const Paths &paths);

    // The paths that may be opened: relative ones and FIFOs, sockets and
    // devices are left out (logged). Command-line paths are made absolute
    // against the working folder before they get here.
    static QStringList acceptablePaths(const QStringList &paths);
    // The message for a request; empty paths make a bare reopen.
    static QByteArray encode(const QStringList &paths);

    // Hands the request to the instance listening at socketPath; true when
    // it took it (and this process may exit).
    static bool sendToRunningInstance(const QString &socketPath, const QStringList &absolutePaths,
                                      int timeoutMs = 3000);

    explicit LKInstanceChannel(const QString &socketPath, QObject *parent = nullptr);
    ~LKInstanceChannel() override;

    // Starts listening, replacing a socket file that nobody answers on.
    bool listen();
    QString socketPath() const { return m_socketPath; }
    void setClientTimeout(int milliseconds) { m_clientTimeoutMs = milliseconds; }

signals:
    void openRequested(const QStringList &paths);
    void reopenRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    void handleMessage(QLocalSocket *socket, const QByteArray &payload);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    int m_clientTimeoutMs = DefaultClientTimeoutMs;
};

} // namespace lk
