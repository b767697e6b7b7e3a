/*
 * Passes open and reopen requests from a later launch to the running one over a local socket. The
 * sender encodes the paths, connects and waits for one acknowledging byte. The listener checks the
 * peer's user, gathers bytes until the announced length has arrived, then decodes the payload and
 * emits a signal. An accepted socket carries its own timer and an "lkDone" property, which limit
 * how long it may take and hold it to one message.
 */
#include "app/LKInstanceChannel.h"

#include "foundation/Logging.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

namespace {

const QByteArray OpenCommand = QByteArrayLiteral("open");
const QByteArray ReopenCommand = QByteArrayLiteral("reopen");
constexpr char Ack = '\x01';

// Asks the kernel who is at the other end, so nothing the client sends is involved. Credentials
// that cannot be read count as another user.
bool peerIsThisUser(QLocalSocket *socket)
{
    struct ucred credentials
    {
    };
    socklen_t size = sizeof credentials;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace

QString LKInstanceChannel::socketPath(const Paths &paths)
{
    const QString folder = paths.runtimeDirectory();
    // Without a runtime folder the path is empty, which both listen() and sendToRunningInstance()
    // answer with false.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("larkspan-instance.socket"));
}

QStringList LKInstanceChannel::acceptablePaths(const QStringList &paths)
{
    QStringList accepted;
    for (const QString &path : paths) {
        // The test for a leading slash is not redundant: QDir::isAbsolutePath() also accepts
        // resource paths such as ":/sample".
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || !path.startsWith(QLatin1Char('/'))) {
            qCWarning(lcApp) << "open request: relative path dropped:" << path;
            continue;
        }
        struct stat info
        {
        };
        // A path that stat() cannot find passes, so a missing file is left to the receiver of the
        // signal. stat() follows links, so a link to a device is judged as the device.
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISDIR(info.st_mode)) {
            // Opening a FIFO or a device would block or read without end.
            qCWarning(lcApp) << "open request: not a file or folder, dropped:" << path;
            continue;
        }
        accepted.append(QDir::cleanPath(path));
    }
    return accepted;
}

QByteArray LKInstanceChannel::encode(const QStringList &paths)
{
    // For the single path "/a" the payload is "open", NUL, "/a", NUL: 8 bytes, so the message is
    // 12 bytes with its length prefix. No paths give "reopen" and a NUL, 7 bytes.
    QByteArray payload = paths.isEmpty() ? ReopenCommand : OpenCommand;
    payload.append('\0');
    for (const QString &path : paths) {
        payload.append(path.toUtf8());
        payload.append('\0');
    }
    QByteArray message(4, '\0');
    qToBigEndian(quint32(payload.size()), message.data());
    return message + payload;
}

bool LKInstanceChannel::sendToRunningInstance(const QString &socketPath, const QStringList &absolutePaths,
                                              int timeoutMs)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // The timeout applies to each wait by itself, so the whole call can take longer than
    // timeoutMs.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray message = encode(absolutePaths);
    // The limit counts the payload without its 4-byte prefix, as readFrom() does on the other
    // side.
    if (message.size() - 4 > MaximumMessageSize) {
        qCWarning(lcApp) << "too many files to hand to the running instance";
        return false;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, Ack);
}

LKInstanceChannel::LKInstanceChannel(const QString &socketPath, QObject *parent)
    : QObject(parent), m_socketPath(socketPath)
{
}

LKInstanceChannel::~LKInstanceChannel()
{
    if (m_server)
        m_server->close();
}

bool LKInstanceChannel::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    // Listening with access options replaces whatever is at the path, so
    // look first: an instance that answers there keeps it; a socket file
    // left by one that died is removed.
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500)) {
            qCWarning(lcApp) << "another instance listens on" << m_socketPath;
            return false;
        }
    }
    // Reached only when nobody answered the probe; a socket file left behind would otherwise make
    // the bind fail.
    QLocalServer::removeServer(m_socketPath);
    delete m_server;
    m_server = new QLocalServer(this);
    // Has to precede listen(), which creates the socket with these permissions.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcApp) << "cannot listen on" << m_socketPath << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LKInstanceChannel::accept);
    return true;
}

void LKInstanceChannel::accept()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            qCWarning(lcApp) << "open request from another user refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // As a child of the socket the timer dies with it, and readFrom() can find it there.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            qCWarning(lcApp) << "open request: the client sent no whole message in time; cut off";
            socket->abort();
            socket->deleteLater();
        });
        timer->start(m_clientTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came before readyRead was connected might raise no further signal.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void LKInstanceChannel::readFrom(QLocalSocket *socket)
{
    // readyRead can fire again before deleteLater() takes effect; a socket already dealt with is
    // ignored.
    if (socket->property("lkDone").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    uchar header[4];
    // Peeking leaves the prefix in the buffer, so a message that arrives in pieces is measured
    // from its start on every call.
    socket->peek(reinterpret_cast<char *>(header), 4);
    const quint32 size = qFromBigEndian<quint32>(header);
    if (size > MaximumMessageSize) {
        qCWarning(lcApp) << "open request of" << size << "bytes dropped (more than"
                                << MaximumMessageSize << ")";
        socket->setProperty("lkDone", true);
        socket->abort();
        socket->deleteLater();
        return;
    }
    // For a payload of 8 bytes this waits until 12 are there; the next readyRead tries again.
    if (socket->bytesAvailable() < 4 + qint64(size))
        return;
    socket->read(4);
    const QByteArray payload = socket->read(size);
    socket->setProperty("lkDone", true);
    // Otherwise the timeout could still cut off a client whose message has been taken.
    if (auto *timer = socket->findChild<QTimer *>())
        timer->stop();
    handleMessage(socket, payload);
}

void LKInstanceChannel::handleMessage(QLocalSocket *socket, const QByteArray &payload)
{
    auto drop = [socket](const char *why) {
        qCWarning(lcApp) << "open request dropped:" << why;
        socket->abort();
        socket->deleteLater();
    };
    // Stateless makes a UTF-8 sequence cut short at the end an error instead of input to be
    // continued.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError())
        return drop("the text is not UTF-8");
    if (!text.endsWith(QChar(0)))
        return drop("the message is not of the expected form");
    // "open", NUL, "/a", NUL splits into "open", "/a" and an empty last item. The final NUL
    // checked above guarantees at least two items, so takeFirst() has one to take.
    QStringList items = text.split(QChar(0));
    items.removeLast(); // after the last NUL
    const QString command = items.takeFirst();

    // Sent before the signals, so the other process does not wait while files are opened. It
    // confirms receipt, not that a path was accepted.
    socket->write(QByteArray(1, Ack));
    socket->flush();
    socket->disconnectFromServer();

    // A "reopen" that carries paths matches neither branch and is logged as unknown.
    if (command == QLatin1String(ReopenCommand) && items.isEmpty()) {
        emit reopenRequested();
    } else if (command == QLatin1String(OpenCommand)) {
        const QStringList paths = acceptablePaths(items);
        if (!paths.isEmpty())
            emit openRequested(paths);
    } else {
        qCWarning(lcApp) << "open request with an unknown command dropped";
    }
}

} // namespace lk
