/*
 * Runs a small HTTP server in a child process and gives a test the handle to steer it. The two
 * sides share files in one temporary directory: the test writes bodies, statuses and redirect
 * targets below a root, and the child looks them up afresh when a request arrives. The child
 * reports its port through its captured stdout and appends request heads to a log that the test
 * reads back. url() is usable only once the constructor has picked up that port.
 */
#include "cardstore/LocalHttpServer.h"

#include "foundation/MainExecutor.h"
#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace lk::cardstore::test {

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray response(int status, const QByteArray &body, const QByteArray &extraHeaders = {},
                    bool withLength = true)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n" + extraHeaders;
    // Without a length the client can tell the end of the body only by the connection closing,
    // which the Connection header announces.
    if (withLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// Answers one request from the files below root: <path> is the body,
// <path>.status its status, <path>.location a redirect target. A few paths
// misbehave on purpose.
void answer(QTcpSocket *socket, const QString &root, const QByteArray &target, QFile &log)
{
    // The query plays no part in the lookup: "/a?page=2" is served from the file "/a".
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    if (path == "/stall") {
        // Promises 1000 bytes, sends one and leaves the socket open, so the client is left waiting
        // for the other 999.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{");
        return; // never more
    }
    if (path.startsWith("/flood/")) {
        // n bytes without a length, a chunk at a time as the client takes
        // them (the server's own memory stays small); logs how many went
        // out before the client closed.
        const qint64 size = path.mid(7).toLongLong();
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const QByteArray chunk(1024 * 1024, ' ');
        qint64 sent = 0;
        while (sent < size && socket->state() == QAbstractSocket::ConnectedState) {
            // The last chunk is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
            if (socket->write(chunk.left(std::min<qint64>(chunk.size(), size - sent))) < 0)
                break;
            sent += std::min<qint64>(chunk.size(), size - sent);
            // Waits for the queue to drain before the next chunk is added. The event loop doesn't
            // run inside this loop, so the waiting call is what moves the bytes.
            while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
                if (!socket->waitForBytesWritten(10000))
                    break;
        }
        // Bytes still queued in the socket were accepted by write() but never left, so they are
        // taken off the count.
        log.write("SENT " + QByteArray::number(sent - socket->bytesToWrite()) + "\n\n");
        log.flush();
        socket->disconnectFromHost();
        return;
    }
    if (path == "/trickle") {
        // A body that never ends: a byte every 50 ms.
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // The socket owns the timer, so the ticking ends when the socket is deleted after the
        // client disconnects.
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(50);
        return;
    }
    if (path.startsWith("/huge/")) {
        // A body without a length, larger than the client accepts.
        const qint64 size = path.mid(6).toLongLong();
        socket->write(response(200, QByteArray(size, ' '), {}, false));
        // Qt sends what is still queued before it closes, so the body isn't cut off here.
        socket->disconnectFromHost();
        return;
    }
    // The path names a file as it stands, escapes and all; no segment may
    // climb out of the root.
    const QString file = root + QString::fromUtf8(path);
    // Whole segments are compared, so "/a/../b" gets 404 while a name such as "a..b" is allowed.
    // The body file must exist even for a redirect, or the .location file is never looked at.
    if (path.split('/').contains("..") || !QFile::exists(file)) {
        socket->write(response(404, "{}"));
    } else if (QFile::exists(file + QStringLiteral(".location"))) {
        socket->write(response(
            302, {}, "Location: " + readFile(file + QStringLiteral(".location")).trimmed() + "\r\n"));
    } else {
        const QByteArray status = readFile(file + QStringLiteral(".status")).trimmed();
        socket->write(response(status.isEmpty() ? 200 : status.toInt(), readFile(file)));
    }
    socket->disconnectFromHost();
}

// The initialiser registers the role during static initialisation. The role takes the root and the
// log path, and returns a different code for missing arguments, an unopened log and a failed
// listen.
const bool registered = lk::test::registerChildRole("cardstore-http-server", [](const QStringList &args) {
    if (args.size() < 2)
        return 2;
    const QString root = args[0];
    auto log = std::make_shared<QFile>(args[1]);
    if (!log->open(QIODevice::Append | QIODevice::WriteOnly))
        return 3;
    QTcpServer server;
    // Port 0 lets the system pick a free port, so servers running side by side don't collide.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 4;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, root, log] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // One buffer per connection, since a request head may arrive in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, root, log] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || buffer->isEmpty())
                    return;
                const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const QByteArray target = requestLine.value(1);
                // The head is logged and flushed before the answer goes out, so a test that has
                // its reply also finds the request in the log.
                log->write(buffer->left(end) + "\n\n");
                log->flush();
                buffer->clear();
                answer(socket, root, target, *log);
            });
        }
    });
    printf("PORT %d\n", int(server.serverPort()));
    // Output to a file is buffered, and exec() doesn't return while the server runs; without the
    // flush the parent would not see the port.
    fflush(stdout);
    return QCoreApplication::exec();
});

} // namespace

LocalHttpServer::LocalHttpServer()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->filePath(QStringLiteral("root"));
    QDir().mkpath(m_root);
    m_logPath = m_dir->filePath(QStringLiteral("requests.log"));
    m_child = lk::test::SpawnedChild::start(QStringLiteral("cardstore-http-server"), {m_root, m_logPath},
                                            m_dir->filePath(QStringLiteral("stdout")));
    if (!m_child)
        return;
    pumpEventsUntil(
        [this] {
            const QByteArray out = m_child->output();
            const qsizetype at = out.indexOf("PORT ");
            // Parses only once the newline is there; otherwise a half-written "PORT 51" could be
            // taken for the whole of "PORT 51234".
            if (at >= 0 && out.indexOf('\n', at) > at)
                m_port = out.mid(at + 5, out.indexOf('\n', at) - at - 5).toInt();
            // Also stops when the child has exited, so a failed start doesn't use up the whole 20
            // seconds; m_port then stays 0 and isRunning() is false.
            return m_port != 0 || !m_child->isRunning();
        },
        20000);
}

// Members go in reverse order of declaration, so the child handle is destroyed before the
// directory its files are in.
LocalHttpServer::~LocalHttpServer() = default;

QString LocalHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LocalHttpServer::serve(const QString &path, const QByteArray &body, int status)
{
    const QString file = m_root + path;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(body);
    // Status 200 is stored as the absence of a .status file, so serving a path again with 200 must
    // remove the one left by an earlier status.
    QFile statusFile(file + QStringLiteral(".status"));
    if (status != 200 && statusFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        statusFile.write(QByteArray::number(status));
    else if (status == 200)
        QFile::remove(file + QStringLiteral(".status"));
}

void LocalHttpServer::redirect(const QString &path, const QString &target)
{
    // Creates the empty body file first, because answer() gives 404 for a path without one.
    serve(path, {});
    QFile out(m_root + path + QStringLiteral(".location"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(target.toUtf8());
}

QByteArray LocalHttpServer::requestLog() const
{
    return readFile(m_logPath);
}

QList<QByteArray> LocalHttpServer::requestTargets() const
{
    QList<QByteArray> targets;
    for (const QByteArray &request : requestLog().split('\n')) {
        // Header lines and "SENT" lines don't start with "GET " and are skipped. "GET /a?b=1
        // HTTP/1.1" yields "/a?b=1", query included.
        if (request.startsWith("GET "))
            targets.push_back(request.split(' ').value(1));
    }
    return targets;
}

} // namespace lk::cardstore::test
