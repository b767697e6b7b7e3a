#include "foundation/UniqueId.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using lk::UniqueId;

TEST(UniqueId, UuidIsCanonicalUpperCase)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const QString id = UniqueId::uuidString();
    EXPECT_TRUE(canonical.match(id).hasMatch()) << id.toStdString();
}

TEST(UniqueId, NoRepeats)
{
    QSet<QString> uuids;
    QSet<QString> strings;
    for (int i = 0; i < 2000; ++i) {
        uuids.insert(UniqueId::uuidString());
        strings.insert(UniqueId::processUniqueString());
    }
    EXPECT_EQ(uuids.size(), 2000);
    EXPECT_EQ(strings.size(), 2000);
}

TEST(UniqueId, ProcessUniqueStringNamesTheProcess)
{
    const QString id = UniqueId::processUniqueString();
    const QStringList parts = id.split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 7) << id.toStdString();
    EXPECT_EQ(parts.at(5).toLongLong(), qint64(QCoreApplication::applicationPid()));
    EXPECT_EQ(parts.at(6).size(), 16);
}

// Identifiers are made on many threads at once (imports run on their own
// queues): none repeats, and each keeps the canonical form.
TEST(UniqueId, ThreadsNeverShareAnIdentifier)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 3000; // more than one block of random bits each
    std::vector<QStringList> made(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < PerThread; ++i)
                made[size_t(t)].append(i % 2 ? UniqueId::uuidString()
                                             : UniqueId::processUniqueString().left(36));
        });
    for (std::thread &worker : workers)
        worker.join();
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> all;
    for (const QStringList &list : made)
        for (const QString &id : list) {
            all.insert(id);
            ASSERT_TRUE(canonical.match(id).hasMatch()) << id.toStdString();
        }
    EXPECT_EQ(all.size(), Threads * PerThread);
}

// A child made by fork must neither name its parent's process nor repeat
// the random part its parent is about to use.
TEST(UniqueId, ForkedChildMakesItsOwnIdentifiers)
{
    (void)UniqueId::processUniqueString(); // the parent has its process id and random bits at hand
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        const QByteArray id = UniqueId::processUniqueString().toLatin1();
        const ssize_t written = ::write(pipeEnds[1], id.constData(), size_t(id.size()));
        ::_exit(written == id.size() ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    const QString parentNext = UniqueId::processUniqueString();
    QByteArray fromChild;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        fromChild.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList parts = QString::fromLatin1(fromChild).split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 7) << fromChild.toStdString();
    EXPECT_EQ(parts.at(5).toLongLong(), qint64(child));
    EXPECT_NE(QString::fromLatin1(fromChild).left(36), parentNext.left(36));
}

// Stored objects take time-ordered identities so that indexes of them grow
// at their end: on every thread each one sorts after the ones made before
// it, none repeats, and each is a version 7 UUID naming the current time,
// followed by the process and a sequence number.
TEST(UniqueId, OrderedStringsSortInTheOrderTheyWereMade)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 5000; // several per millisecond
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    std::vector<QStringList> made(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < PerThread; ++i)
                made[size_t(t)].append(UniqueId::orderedProcessUniqueString());
        });
    for (std::thread &worker : workers)
        worker.join();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    static const QRegularExpression form(QStringLiteral(
        "^([0-9A-F]{8})-([0-9A-F]{4})-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}-[0-9]+-[0-9A-F]{16}$"));
    QSet<QString> all;
    for (const QStringList &list : made) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &id = list.at(i);
            all.insert(id);
            const QRegularExpressionMatch match = form.match(id);
            ASSERT_TRUE(match.hasMatch()) << id.toStdString();
            const qint64 ms = (match.captured(1) + match.captured(2)).toLongLong(nullptr, 16);
            // The sequence may run ahead of the clock by a little.
            EXPECT_GE(ms, before) << id.toStdString();
            EXPECT_LE(ms, after + 1000) << id.toStdString();
            if (i > 0) {
                ASSERT_LT(list.at(i - 1).left(36), id.left(36));
            }
        }
    }
    EXPECT_EQ(all.size(), Threads * PerThread);
}
