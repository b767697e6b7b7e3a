#pragma once

#include "support/ChildProcess.h"

#include <QTemporaryDir>

#include <memory>

namespace lk::cardstore::test {

// A real HTTP/1.1 server in a second process (a child role of this test
// executable, on QTcpServer at 127.0.0.1) serving files the test writes,
// with a few misbehaving paths: "/stall" (headers, then silence),
// "/huge/<n>" (n bytes without a length), "/flood/<n>" (the same, sent as
// the client reads, logging "SENT <bytes>" when the client stops), and
// "/trickle" (a body that never ends). Every request's head is logged.
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    bool isRunning() const { return m_port != 0; }
    QString url(const QString &path) const;
    void serve(const QString &path, const QByteArray &body, int status = 200);
    void redirect(const QString &path, const QString &target);
    // The heads of every request so far, in order.
    QByteArray requestLog() const;
    QList<QByteArray> requestTargets() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_logPath;
    std::unique_ptr<lk::test::SpawnedChild> m_child;
    int m_port = 0;
};

} // namespace lk::cardstore::test
