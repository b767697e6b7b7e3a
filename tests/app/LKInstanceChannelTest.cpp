// The local socket between a second launch and the running instance: what
// is handed over, and what is dropped.

#include "app/LKInstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

namespace lk {
namespace {

class LKInstanceChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        channel = std::make_unique<LKInstanceChannel>(folder.filePath(QStringLiteral("instance.socket")));
        ASSERT_TRUE(channel->listen());
    }
    QString file(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }
    // Sends raw bytes and waits for the server to answer or hang up;
    // answers whether the server took the message (its one-byte answer).
    bool sendRaw(const QByteArray &bytes, int waitMs = 3000)
    {
        QLocalSocket socket;
        socket.connectToServer(channel->socketPath());
        if (!socket.waitForConnected(1000))
            return false;
        socket.write(bytes);
        socket.flush();
        // No answer in time is no answer at all.
        if (!QTest::qWaitFor(
                [&] { return socket.bytesAvailable() > 0 || socket.state() != QLocalSocket::ConnectedState; },
                waitMs))
            return false;
        return socket.read(1) == QByteArray(1, '\x01');
    }
    static QByteArray framed(const QByteArray &payload)
    {
        QByteArray message(4, '\0');
        qToBigEndian(quint32(payload.size()), message.data());
        return message + payload;
    }

    QTemporaryDir folder;
    std::unique_ptr<LKInstanceChannel> channel;
};

TEST_F(LKInstanceChannelTest, ASecondLaunchHandsOverItsPathsOrAReopen)
{
    QSignalSpy opened(channel.get(), &LKInstanceChannel::openRequested);
    QSignalSpy reopened(channel.get(), &LKInstanceChannel::reopenRequested);
    const QStringList paths{file(QStringLiteral("a.larkspan")), file(QStringLiteral("b \u00e9.larkspan"))};

    // The sender blocks, as a second launch does; the server needs this
    // thread's loop.
    auto sent = std::async(std::launch::async, [&] {
        return LKInstanceChannel::sendToRunningInstance(channel->socketPath(), paths);
    });
    ASSERT_TRUE(opened.wait(5000));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(opened.first().first().toStringList(), paths);

    auto reopen = std::async(std::launch::async, [&] {
        return LKInstanceChannel::sendToRunningInstance(channel->socketPath(), {});
    });
    ASSERT_TRUE(reopened.wait(5000));
    EXPECT_TRUE(reopen.get());
}

TEST_F(LKInstanceChannelTest, NobodyListeningMeansThisLaunchRunsItself)
{
    EXPECT_FALSE(LKInstanceChannel::sendToRunningInstance(folder.filePath(QStringLiteral("none.socket")), {}, 500));
}

TEST_F(LKInstanceChannelTest, BadMessagesAreDroppedWhole)
{
    QSignalSpy opened(channel.get(), &LKInstanceChannel::openRequested);
    const QString good = file(QStringLiteral("good.larkspan"));

    // Over the size limit: refused on the header alone.
    QByteArray huge(4, '\0');
    qToBigEndian(quint32(LKInstanceChannel::MaximumMessageSize + 1), huge.data());
    EXPECT_FALSE(sendRaw(huge));
    // Not UTF-8.
    EXPECT_FALSE(sendRaw(framed(QByteArray("open\0/tmp/\xff\xfe.larkspan\0", 22))));
    // Not of the form (no closing NUL), and an unknown command.
    EXPECT_FALSE(sendRaw(framed(QByteArray("open\0", 5) + good.toUtf8())));
    // The channel acknowledges a message once it has handled it: by then a
    // request it accepted has been signalled.
    EXPECT_TRUE(sendRaw(framed(QByteArray("delete\0", 7) + good.toUtf8() + QByteArray(1, '\0'))));
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(LKInstanceChannelTest, RelativePathsAndSpecialFilesAreLeftOut)
{
    QSignalSpy opened(channel.get(), &LKInstanceChannel::openRequested);
    const QString good = file(QStringLiteral("good.larkspan"));
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const QStringList sent{QStringLiteral("relative/notes.larkspan"), fifo, QStringLiteral("/dev/null"), good};
    EXPECT_EQ(LKInstanceChannel::acceptablePaths(sent), QStringList{good});
    EXPECT_TRUE(sendRaw(LKInstanceChannel::encode(sent)));
    ASSERT_TRUE(opened.count() == 1 || opened.wait(2000));
    EXPECT_EQ(opened.first().first().toStringList(), QStringList{good});

    // Nothing acceptable: nothing to open.
    EXPECT_TRUE(sendRaw(LKInstanceChannel::encode({fifo})));
    EXPECT_EQ(opened.count(), 1) << "handled by its acknowledgement";
}

TEST_F(LKInstanceChannelTest, ASilentClientIsCutOff)
{
    channel->setClientTimeout(200);
    QLocalSocket socket;
    socket.connectToServer(channel->socketPath());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write(QByteArray(2, '\0')); // half a header, then silence
    socket.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000));
}

TEST_F(LKInstanceChannelTest, ASocketLeftByADeadInstanceIsTakenOver)
{
    // A second channel on the same path while the first listens: refused.
    LKInstanceChannel second(channel->socketPath());
    EXPECT_FALSE(second.listen());
    // The first dies without cleaning up: its file stays behind.
    channel.reset();
    QFile stale(folder.filePath(QStringLiteral("instance.socket")));
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    LKInstanceChannel third(folder.filePath(QStringLiteral("instance.socket")));
    EXPECT_TRUE(third.listen());
}

} // namespace
} // namespace lk
