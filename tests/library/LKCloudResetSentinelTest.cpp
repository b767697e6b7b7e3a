/*
 * Tests of how a sentinel reads, extends and watches a devices list kept in a shared folder, run
 * against real files in a temporary directory. A list holds a data set, the devices that belong to
 * it and a model version; the data set is compared with the one stored in user defaults, the
 * version with the sentinel's own. The fixture's helpers start a check or an update, then pump the
 * event loop until its callback has run, so that test bodies read in sequence. Time limits run on
 * a virtual clock that moves when a test advances it. Two fake coordinators force a stalled access
 * and a failed write, and a child process provides a writer that truly runs at the same time as
 * the reader.
 */
#include "library/LKCloudResetSentinel.h"

#include "support/ChildProcess.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/FileCoordinator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace lk {
namespace {

using Sentinel = LKCloudResetSentinel;

// A file that cannot be opened gives the marker text rather than empty bytes, so that a comparison
// tells a missing file from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// A coordinator held up by another party: access is never granted before
// the coordination is cancelled. When `grantAfterCancel` is set it then
// runs the accessor all the same and reports success, as a coordinator
// whose grant crossed the cancellation would.
class HeldUpCoordinator : public FileCoordinator
{
public:
    explicit HeldUpCoordinator(bool grantAfterCancel) : m_grantAfterCancel(grantAfterCancel) {}
    std::shared_ptr<FileCoordination> makeCoordination() override
    {
        // A fresh object per coordination: the cancelled state is never reset, so a shared one
        // would let a later coordination through at once.
        return std::make_shared<HeldUp>(m_grantAfterCancel);
    }

private:
    class HeldUp : public FileCoordination
    {
    public:
        explicit HeldUp(bool grant) : m_grant(grant) {}
        bool coordinate(const std::vector<Item> &items, const std::function<void(const QStringList &)> &accessor,
                        Error *error) override
        {
            std::unique_lock lock(m_mutex);
            // Blocks the calling thread until cancel() arrives from another one. The predicate
            // covers a cancel() that came before the wait, and spurious wakeups.
            m_condition.wait(lock, [this] { return m_cancelled; });
            if (m_grant) {
                // The accessor runs with m_mutex held, so it must not call cancel() on this same
                // coordination: the mutex is not recursive.
                accessor({items.front().path});
                return true;
            }
            if (error)
                *error = Error::withDescription(ErrorDomain, CancelledError, QStringLiteral("cancelled"));
            return false;
        }
        void cancel() override
        {
            // The flag is set under the lock so that it cannot change between the waiter's test of
            // the predicate and its going to sleep, which would lose the wakeup.
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_condition.notify_all();
        }

    private:
        const bool m_grant;
        std::mutex m_mutex;
        std::condition_variable m_condition;
        bool m_cancelled = false;
    };
    const bool m_grantAfterCancel;
};

// A coordinator that grants every access at once but hands a write a path
// in a folder that does not exist, so that every write fails.
class FailingWritesCoordinator : public FileCoordinator
{
public:
    // The parent folder of the given path must not exist, and the test must not create it, or the
    // writes would succeed.
    explicit FailingWritesCoordinator(QString nowhere) : m_nowhere(std::move(nowhere)) {}
    std::shared_ptr<FileCoordination> makeCoordination() override
    {
        return std::make_shared<Coordination>(m_nowhere);
    }

private:
    class Coordination : public FileCoordination
    {
    public:
        explicit Coordination(QString nowhere) : m_nowhere(std::move(nowhere)) {}
        bool coordinate(const std::vector<Item> &items,
                        const std::function<void(const QStringList &)> &accessor, Error *) override
        {
            // The first item's intent decides for the whole coordination. Reads get the real path,
            // so a sentinel can load the list properly and fail only when it comes to write the
            // changed one.
            const bool writing = items.front().intent != Intent::Reading;
            accessor({writing ? m_nowhere : items.front().path});
            // Success here means that access was granted. The failed write shows up only inside
            // the accessor, so the sentinel has to notice it there and not from this result.
            return true;
        }
        void cancel() override {}

    private:
        const QString m_nowhere;
    };
    const QString m_nowhere;
};

// The folder is declared before the environment and so is destroyed after it. Sentinels are locals
// of the test bodies and are gone before either.
class CloudResetSentinelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        store = QDir(folder.path()).filePath(QStringLiteral("MainStore"));
        ASSERT_TRUE(QDir().mkpath(store));
        // Taken from the same defaults that the sentinels use, so tests can put this device into a
        // list, or leave it out, before a sentinel exists.
        me = Sentinel::deviceIdentifier(defaults());
    }
    UserDefaults &defaults() { return environment->userDefaults(); }
    // Worked out from `store` at each call, so a test may point `store` elsewhere as long as it
    // does so before make().
    QString listPath() const { return QDir(store).filePath(Sentinel::DevicesListFilename); }
    // A failed ASSERT in a void helper leaves only the helper. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    void writeList(const QVariantMap &list)
    {
        ASSERT_TRUE(SharedFolderFiles::writeDataStaged(listPath(), PropertyList::toXml(list)));
    }
    void writeRaw(const QByteArray &data) { ASSERT_TRUE(SharedFolderFiles::writeDataStaged(listPath(), data)); }
    // Content that is not a dictionary comes back as an empty map, whose lookups give an empty
    // string, an empty list or zero.
    QVariantMap list() const { return PropertyList::fromFile(listPath()).toMap(); }
    std::unique_ptr<Sentinel> make(std::shared_ptr<FileCoordinator> coordinator = nullptr)
    {
        auto sentinel = Sentinel::make(*environment, store, std::move(coordinator));
        // Version 5 is the baseline for the lists in these tests: 3 or 4 is older, 6 or 9 is
        // newer. `store` must not be empty, since no sentinel is made then and this line would
        // dereference null.
        sentinel->setDataModelVersion(5);
        return sentinel;
    }
    struct Answer
    {
        int count = 0;
        bool registered = false;
        bool current = false;
    };
    // Expects rather than asserts, because a gtest ASSERT cannot be used in a function that
    // returns a value. If no answer comes, the result has a count of 0 and both flags false, so
    // tests for a negative answer should look at the count too.
    Answer check(Sentinel &sentinel)
    {
        Answer answer;
        sentinel.checkCurrentDeviceRegistration([&](bool registered, bool current) {
            ++answer.count;
            answer.registered = registered;
            answer.current = current;
        });
        EXPECT_TRUE(pumpEventsUntil([&] { return answer.count > 0; }, 10000));
        // The predicate is never true, so this pumps for the whole span and gives a wrongly
        // repeated callback time to raise the count.
        pumpEventsUntil([] { return false; }, 50); // no second answer
        return answer;
    }
    // Requires the handler to run exactly once whether the update wrote, had nothing to change,
    // refused the list or failed to write; several tests rely on that for the cases without a
    // write.
    void update(Sentinel &sentinel)
    {
        int done = 0;
        sentinel.updateDevicesList([&] { ++done; });
        ASSERT_TRUE(pumpEventsUntil([&] { return done > 0; }, 10000));
        // Looked at before any further pumping: the busy flag must already be down once the
        // handler has run.
        EXPECT_FALSE(sentinel.updatingDevicesList());
        pumpEventsUntil([] { return false; }, 50);
        EXPECT_EQ(done, 1);
    }

    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QString store;
    QString me;
};

TEST_F(CloudResetSentinelTest, NoFolderMeansNoSentinel)
{
    EXPECT_FALSE(Sentinel::make(*environment, QString()));
    // Asking again with the same defaults must give the identifier that SetUp got. A new one per
    // call would make a device lose its place in the list.
    EXPECT_EQ(Sentinel::deviceIdentifier(defaults()), me) << "made once and kept";
}

TEST_F(CloudResetSentinelTest, TheCheckAnswersFromTheList)
{
    // The data set this device believes it belongs to. A list with another one counts as not
    // registered even when it names the device, as the SET-B row shows.
    defaults().setObject(QStringLiteral("SET-A"), Sentinel::DataSetDefaultKey);
    auto listOf = [&](const char *dataSet, const QStringList &devices, qint64 version) {
        return PropertyList::toXml(QVariantMap{{Sentinel::DataSetKey, QString::fromLatin1(dataSet)},
                                               {Sentinel::DevicesKey, devices},
                                               {Sentinel::ModelVersionKey, version}});
    };
    // The two flags are independent. `registered` needs a readable list with our data set and our
    // identifier; `current` turns false only when the recorded version is above 5, so version 6
    // gives true and false. A missing or unreadable list gives false and true, and so does not
    // pass for a newer model.
    const struct
    {
        const char *name;
        QByteArray file; // empty: no list
        bool registered;
        bool current;
    } cases[] = {
        {"no list", {}, false, true},
        {"ours, same version", listOf("SET-A", {QStringLiteral("other"), me}, 5), true, true},
        {"ours, older version recorded", listOf("SET-A", {me}, 4), true, true},
        {"ours, newer version recorded", listOf("SET-A", {me}, 6), true, false},
        {"another data set", listOf("SET-B", {me}, 5), false, true},
        {"we are not among the devices", listOf("SET-A", {QStringLiteral("other")}, 5), false, true},
        {"garbage", QByteArray("\x00\x01garbage", 9), false, true},
        {"over the size limit", QByteArray(Sentinel::MaximumListSize + 1, ' '), false, true},
    };
    // One sentinel serves all the rows, so anything it remembers of one row's list must not colour
    // the answer to the next.
    auto sentinel = make();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's list; the row without a file would otherwise be checked
        // against it.
        QFile::remove(listPath());
        if (!c.file.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(writeRaw(c.file));
        }
        const Answer answer = check(*sentinel);
        EXPECT_EQ(answer.count, 1);
        EXPECT_EQ(answer.registered, c.registered);
        EXPECT_EQ(answer.current, c.current);
    }
}

// The steps build on one another: the data set stored by joining SET-B is what the later refusals
// must leave in the defaults.
TEST_F(CloudResetSentinelTest, UpdatesAddThisDeviceAndLeaveAnUnreadableListAlone)
{
    auto sentinel = make();

    // No list: a new data set of this device alone.
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    // The sentinel makes up this name itself, so the test can only require that it is not empty
    // and that the file and the defaults agree on it.
    const QString started = list().value(Sentinel::DataSetKey).toString();
    EXPECT_FALSE(started.isEmpty());
    EXPECT_EQ(list().value(Sentinel::DevicesKey).toStringList(), QStringList{me});
    EXPECT_EQ(list().value(Sentinel::ModelVersionKey).toLongLong(), 5);
    EXPECT_EQ(defaults().stringForKey(Sentinel::DataSetDefaultKey), started);
    EXPECT_EQ(check(*sentinel).registered, true);

    // Another device's list: we join it and raise the version.
    ASSERT_NO_FATAL_FAILURE(writeList({{Sentinel::DataSetKey, QStringLiteral("SET-B")},
                                       {Sentinel::DevicesKey, QStringList{QStringLiteral("other")}},
                                       {Sentinel::ModelVersionKey, 3}}));
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    EXPECT_EQ(list().value(Sentinel::DataSetKey).toString(), QStringLiteral("SET-B"));
    // This device goes to the end and the others keep their places. The recorded version 3 is
    // below ours and becomes 5.
    EXPECT_EQ(list().value(Sentinel::DevicesKey).toStringList(), (QStringList{QStringLiteral("other"), me}));
    EXPECT_EQ(list().value(Sentinel::ModelVersionKey).toLongLong(), 5);
    EXPECT_EQ(defaults().stringForKey(Sentinel::DataSetDefaultKey), QStringLiteral("SET-B"));

    // Nothing to change: the file is not rewritten.
    ASSERT_NO_FATAL_FAILURE(writeList({{Sentinel::DataSetKey, QStringLiteral("SET-B")},
                                       {Sentinel::DevicesKey, QStringList{QStringLiteral("other"), me}},
                                       {Sentinel::ModelVersionKey, 9}}));
    // Version 9 must survive an update by a version 5 sentinel, since an update raises the number
    // but does not lower it. The modification time is compared as well because a rewrite with
    // identical bytes would pass the comparison of contents.
    const QByteArray before = readFile(listPath());
    const qint64 modifiedBefore = QFileInfo(listPath()).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    EXPECT_EQ(readFile(listPath()), before);
    EXPECT_EQ(QFileInfo(listPath()).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), modifiedBefore);

    // An unreadable list is never taken for a missing one: starting a new
    // data set would evict every other device.
    const struct
    {
        const char *name;
        QByteArray file;
    } unreadable[] = {
        {"garbage", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>devices</key>")},
        {"over the size limit", QByteArray(Sentinel::MaximumListSize + 1, ' ')},
        {"devices is not an array",
         PropertyList::toXml(QVariantMap{{Sentinel::DataSetKey, QStringLiteral("SET-B")},
                                         {Sentinel::DevicesKey, QStringLiteral("other")}})},
        {"not a dictionary", PropertyList::toXml(QVariantList{QStringLiteral("other")})},
    };
    for (const auto &c : unreadable) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(writeRaw(c.file));
        // Made anew for each row and before the update, so the lines found belong to this refusal.
        SystemLogCapture log;
        ASSERT_NO_FATAL_FAILURE(update(*sentinel));
        EXPECT_EQ(readFile(listPath()), c.file);
        // The stored data set must stay too. If it changed while the file did not, this device
        // would no longer match the list once that became readable again.
        EXPECT_EQ(defaults().stringForKey(Sentinel::DataSetDefaultKey), QStringLiteral("SET-B"));
        EXPECT_FALSE(log.lines().isEmpty()) << "the refusal is logged";
    }
    // Hidden files are listed as well, so that a leftover temporary file with a leading dot would
    // be seen.
    EXPECT_EQ(QDir(store).entryList(QDir::Hidden | QDir::Files), QStringList{Sentinel::DevicesListFilename})
        << "nothing left half-written";
}

// A list read once is not parsed again while its bytes stay the same; a
// change between a check and an update must still be seen, also one that
// keeps the file, its size and its modification time to the nanosecond.
TEST_F(CloudResetSentinelTest, AListChangedAfterTheCheckIsReadAgainByTheUpdate)
{
    defaults().setObject(QStringLiteral("SET-A"), Sentinel::DataSetDefaultKey);
    auto listWith = [](const char *other) {
        return PropertyList::toXml(QVariantMap{{Sentinel::DataSetKey, QStringLiteral("SET-A")},
                                               {Sentinel::DevicesKey, QStringList{QString::fromLatin1(other)}},
                                               {Sentinel::ModelVersionKey, 5}});
    };
    const QByteArray before = listWith("other-1");
    const QByteArray after = listWith("other-2");
    // The two names differ in one character, which keeps the sizes equal. Without that, a
    // comparison of sizes alone would reveal the change and the test would prove little.
    ASSERT_EQ(before.size(), after.size());
    const struct
    {
        const char *name;
        bool inPlace; // else renamed into place, as a peer writes it
    } cases[] = {
        {"rewritten in place with the same size and time", true},
        {"replaced by a peer", false},
    };
    auto sentinel = make();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(listPath());
        ASSERT_NO_FATAL_FAILURE(writeRaw(before));
        // Makes the sentinel read and remember the first version. The answer is negative because
        // the list names only the other device.
        EXPECT_FALSE(check(*sentinel).registered);
        // Taken before the rewrite, since writing moves the modification time that is put back
        // afterwards.
        const auto attributes = SharedFolderFiles::attributesOfItem(listPath());
        ASSERT_TRUE(attributes);
        if (c.inPlace) {
            QFile file(listPath());
            // ReadWrite does not truncate, so the same file is overwritten from its start. As both
            // versions have the same length, nothing of the old one is left behind.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(after), after.size());
            file.close();
            // Has to follow the close: buffered bytes written later would set a new time again.
            ASSERT_TRUE(SharedFolderFiles::setModificationTime(listPath(), attributes->modificationTimeNs));
            const auto rewritten = SharedFolderFiles::attributesOfItem(listPath());
            ASSERT_TRUE(rewritten);
            ASSERT_EQ(rewritten->size, attributes->size);
            ASSERT_EQ(rewritten->modificationTimeNs, attributes->modificationTimeNs);
        } else {
            ASSERT_NO_FATAL_FAILURE(writeRaw(after));
        }
        ASSERT_NO_FATAL_FAILURE(update(*sentinel));
        // An update that started from the remembered list would write other-1 back and undo the
        // peer's change.
        EXPECT_EQ(list().value(Sentinel::DevicesKey).toStringList(), (QStringList{QStringLiteral("other-2"), me}));

        // Our own write is remembered too; a peer's same-sized answer to it
        // is not taken for it.
        EXPECT_TRUE(check(*sentinel).registered);
        QByteArray evicted = readFile(listPath());
        // Swaps our identifier for as many x characters, so the file keeps its size while this
        // device drops out. The sizes match because the identifier is plain ASCII, one byte to a
        // character.
        evicted.replace(me.toUtf8(), QByteArray(me.size(), 'x'));
        ASSERT_NO_FATAL_FAILURE(writeRaw(evicted));
        EXPECT_FALSE(check(*sentinel).registered);
    }
}

// The update adds this device to a long list and keeps every other one, in
// their order, with the data set and the version; a check of what it wrote
// finds this device, and a second update leaves the file as it is.
TEST_F(CloudResetSentinelTest, TheWrittenListKeepsEveryDevice)
{
    QStringList devices;
    for (int d = 0; d < 1000; ++d)
        devices.append(QStringLiteral("device-%1").arg(d));
    ASSERT_NO_FATAL_FAILURE(writeList({{Sentinel::DataSetKey, QStringLiteral("SET-A")},
                                       {Sentinel::DevicesKey, devices},
                                       {Sentinel::ModelVersionKey, 4},
                                       {QStringLiteral("kept"), QStringLiteral("a key of a newer program")}}));
    auto sentinel = make();
    // A negative answer first, so the sentinel has already read the long list when the update
    // extends it.
    EXPECT_FALSE(check(*sentinel).registered);
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    EXPECT_EQ(list().value(Sentinel::DevicesKey).toStringList(), devices + QStringList{me});
    EXPECT_EQ(list().value(Sentinel::DataSetKey).toString(), QStringLiteral("SET-A"));
    EXPECT_EQ(list().value(Sentinel::ModelVersionKey).toLongLong(), 5);
    // Keys that the sentinel does not know must be carried over. Writing back just the three known
    // ones would destroy data of other programs.
    EXPECT_EQ(list().value(QStringLiteral("kept")).toString(), QStringLiteral("a key of a newer program"));
    const Answer answer = check(*sentinel);
    EXPECT_TRUE(answer.registered);
    EXPECT_TRUE(answer.current);

    const QByteArray written = readFile(listPath());
    const auto attributes = SharedFolderFiles::attributesOfItem(listPath());
    ASSERT_TRUE(attributes);
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    EXPECT_EQ(readFile(listPath()), written);
    // Same bytes and same time together show that the second update did not write at all.
    EXPECT_EQ(SharedFolderFiles::attributesOfItem(listPath())->modificationTimeNs, attributes->modificationTimeNs);
}

// The first update of a new cloud store makes its folder.
TEST_F(CloudResetSentinelTest, AnUpdateMakesAMissingFolder)
{
    // Neither Cloud nor MainStore exists, so the update has to make two levels. The path is
    // changed before make(), which hands it to the sentinel.
    store = QDir(folder.path()).filePath(QStringLiteral("Cloud/MainStore"));
    SystemLogCapture log; // the folder cannot be watched yet
    auto sentinel = make();
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    EXPECT_EQ(list().value(Sentinel::DevicesKey).toStringList(), QStringList{me});
    EXPECT_TRUE(check(*sentinel).registered);
}

// An update whose write fails keeps nothing of the list it read and changed:
// the next check reads the file again and answers from what it holds, here a
// newer model's list that does not name this device.
TEST_F(CloudResetSentinelTest, AFailedWriteLeavesTheListToBeReadAgain)
{
    defaults().setObject(QStringLiteral("SET-A"), Sentinel::DataSetDefaultKey);
    ASSERT_NO_FATAL_FAILURE(writeList({{Sentinel::DataSetKey, QStringLiteral("SET-A")},
                                       {Sentinel::DevicesKey, QStringList{QStringLiteral("other")}},
                                       {Sentinel::ModelVersionKey, 9}}));
    const QByteArray before = readFile(listPath());
    // The folder named `missing` is never made, which is what causes the write to fail.
    auto sentinel = make(std::make_shared<FailingWritesCoordinator>(
        QDir(folder.path()).filePath(QStringLiteral("missing/list"))));
    const Answer first = check(*sentinel);
    EXPECT_FALSE(first.registered);
    // The recorded version 9 is above our 5, so the list is readable but not current.
    EXPECT_FALSE(first.current);

    SystemLogCapture log;
    ASSERT_NO_FATAL_FAILURE(update(*sentinel));
    EXPECT_EQ(readFile(listPath()), before);
    EXPECT_FALSE(log.lines().isEmpty()) << "the failure is logged";
    const Answer after = check(*sentinel);
    // Had the changed list been remembered in spite of the failure, it would name this device and
    // the answer would be true.
    EXPECT_FALSE(after.registered);
    EXPECT_FALSE(after.current);
}

// A check reads the list on the main thread when nothing is queued before
// it; one asked while an update waits its turn answers from what the update
// wrote, after the update's handler. Either way the answer never comes
// inside the call that asked for it.
TEST_F(CloudResetSentinelTest, AChecksAnswerFollowsAQueuedUpdateAndNeverComesInsideTheCall)
{
    defaults().setObject(QStringLiteral("SET-A"), Sentinel::DataSetDefaultKey);
    ASSERT_NO_FATAL_FAILURE(writeList({{Sentinel::DataSetKey, QStringLiteral("SET-A")},
                                       {Sentinel::DevicesKey, QStringList{QStringLiteral("other")}},
                                       {Sentinel::ModelVersionKey, 5}}));
    auto sentinel = make();
    // The order of the cases matters: the first one's update puts this device into the list, and
    // the second, which runs no update, relies on that to be registered.
    for (const bool afterAnUpdate : {true, false}) {
        SCOPED_TRACE(afterAnUpdate ? "an update queued before" : "nothing queued");
        QStringList order;
        if (afterAnUpdate)
            sentinel->updateDevicesList([&] { order.append(QStringLiteral("updated")); });
        bool registered = false;
        sentinel->checkCurrentDeviceRegistration([&](bool isRegistered, bool) {
            order.append(QStringLiteral("answered"));
            registered = isRegistered;
        });
        // Looked at before any events are pumped, so an answer found here can only have come from
        // within the call. The queued update's own handler is not judged at this point.
        EXPECT_FALSE(order.contains(QStringLiteral("answered"))) << "answered inside the call";
        ASSERT_TRUE(pumpEventsUntil([&] { return order.contains(QStringLiteral("answered")); }, 10000));
        EXPECT_TRUE(registered);
        EXPECT_EQ(order, afterAnUpdate ? (QStringList{QStringLiteral("updated"), QStringLiteral("answered")})
                                       : QStringList{QStringLiteral("answered")});
    }
}

TEST_F(CloudResetSentinelTest, AChangeOfTheListAnnouncesOnceAndStops)
{
    // Records the calls in order, so that a repeated call or one of the wrong kind shows up in the
    // comparison with a one-element list.
    struct Delegate : LKCloudResetSentinelDelegate
    {
        void cloudResetSentinelDidDetectReset(LKCloudResetSentinel &) override { calls.append("reset"); }
        void cloudResetSentinelDidDetectModelVersionChange(LKCloudResetSentinel &) override
        {
            calls.append("model");
        }
        QStringList calls;
    };
    const struct
    {
        const char *name;
        bool newDataSet; // else a newer model version
        const char *notification;
        const char *call;
    } cases[] = {
        {"another device starts a new data set", true, "LKCloudResetSentinelDidDetectResetNotification", "reset"},
        {"a newer model writes", false, "LKCloudResetSentinelDidDetectModelVersionChangeNotification", "model"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(listPath());
        // A new sentinel per case, because the one before has stopped monitoring for good by the
        // end of its round.
        auto sentinel = make();
        Delegate delegate;
        sentinel->setDelegate(&delegate);
        ASSERT_NO_FATAL_FAILURE(update(*sentinel));
        pumpEventsUntil([] { return false; }, 200); // our own write may still be reported: nothing happens
        EXPECT_FALSE(sentinel->stoppedMonitoring());

        QStringList posted;
        NotificationCenter &center = environment->notificationCenter();
        // Both notifications are observed in both cases, limited to this sentinel, so an
        // announcement of the wrong kind is caught as well as a missing one.
        const ObserverToken reset = center.addObserver(Sentinel::DidDetectResetNotification, sentinel.get(),
                                                       [&](const Notification &n) { posted.append(n.name); });
        const ObserverToken model = center.addObserver(Sentinel::DidDetectModelVersionChangeNotification,
                                                       sentinel.get(),
                                                       [&](const Notification &n) { posted.append(n.name); });
        QVariantMap changed = list();
        if (c.newDataSet) {
            changed = {{Sentinel::DataSetKey, QStringLiteral("NEW-SET")},
                       {Sentinel::DevicesKey, QStringList{QStringLiteral("third")}},
                       {Sentinel::ModelVersionKey, 5}};
        } else {
            // The data set and devices stay as they were and only the version goes from 5 to 6, so
            // nothing but the newer model can be the cause.
            changed.insert(Sentinel::ModelVersionKey, 6);
        }
        ASSERT_NO_FATAL_FAILURE(writeList(changed));
        EXPECT_TRUE(pumpEventsUntil([&] { return !posted.isEmpty(); }, 10000));
        // A second change that would be worth announcing if the sentinel were still watching. Its
        // silence during the pumping below is what proves the stop.
        changed.insert(Sentinel::ModelVersionKey, 7);
        ASSERT_NO_FATAL_FAILURE(writeList(changed));
        pumpEventsUntil([] { return false; }, 300);
        EXPECT_EQ(posted, QStringList{QString::fromLatin1(c.notification)});
        EXPECT_EQ(delegate.calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_TRUE(sentinel->stoppedMonitoring());
        // Holds after a model version change too, so this flag does not tell which of the two
        // events was announced.
        EXPECT_TRUE(sentinel->haveInformedDelegateOfReset());
        // The handlers refer to `posted`, a local of this round, so they are removed before it
        // goes out of scope.
        center.removeObserver(reset);
        center.removeObserver(model);
    }
}

TEST_F(CloudResetSentinelTest, AHeldUpCoordinationIsGivenUpAfterTenSecondsWithExactlyOneAnswer)
{
    for (const bool grantAfterCancel : {false, true}) {
        SCOPED_TRACE(grantAfterCancel ? "the grant crosses the cancellation" : "the coordination is cancelled");
        auto sentinel = make(std::make_shared<HeldUpCoordinator>(grantAfterCancel));
        SystemLogCapture log;
        int answers = 0;
        sentinel->checkCurrentDeviceRegistration([&](bool registered, bool current) {
            ++answers;
            // Giving up answers like a missing list: not registered, yet current.
            EXPECT_FALSE(registered);
            EXPECT_TRUE(current);
        });
        // Lets the check get as far as its wait before the clock moves.
        pumpEventsUntil([] { return false; }, 100);
        // Stops half a second short of the limit, and the later step reaches it exactly: with a
        // limit of ten seconds, 9.5 and then 10. This pins down both that the sentinel waits long
        // enough and that it does not wait longer.
        environment->virtualClock()->advance(Sentinel::CoordinationTimeout - 0.5);
        pumpEventsUntil([] { return false; }, 100);
        EXPECT_EQ(answers, 0) << "still waiting before the limit";
        environment->virtualClock()->advance(0.5);
        EXPECT_TRUE(pumpEventsUntil([&] { return answers > 0; }, 10000));
        // When the grant crosses the cancellation, the accessor still runs and reports success
        // after the sentinel has given up. That late result must not become a second answer.
        pumpEventsUntil([] { return false; }, 100);
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(log.contains(
            QStringLiteral("Failed to check registration with file coordinator. Bypassing the coordinator")));
    }
}

// Writes the list again and again, as another device would, until the stop
// file appears, its parent is gone or a minute has passed.
const bool writerRegistered = test::registerChildRole("devices-list-writer", [](const QStringList &args) {
    // The arguments are the list's path, the stop file's path and the identifier of the device
    // under test, in the order in which the test passes them.
    const QString path = args.value(0);
    const QString stop = args.value(1);
    // Kept for comparison: once the parent dies the child is handed to another process and
    // getppid() changes, which ends the loop instead of leaving an orphan that writes on.
    const pid_t parent = ::getppid();
    QElapsedTimer running;
    running.start();
    for (qint64 round = 0; !QFile::exists(stop); ++round) {
        if (::getppid() != parent || running.elapsed() > 60000)
            return 3;
        QStringList devices;
        // The round number is part of each name, so successive lists differ in content, and in
        // length too when the round gains a digit.
        for (int d = 0; d < 200; ++d)
            devices.append(QStringLiteral("device-%1-%2").arg(d).arg(round));
        // The identifier under test comes last, so a list that was cut short would lack it.
        devices.append(args.value(2));
        const QVariantMap list{{LKCloudResetSentinel::DataSetKey, QStringLiteral("SET-A")},
                               {LKCloudResetSentinel::DevicesKey, devices},
                               {LKCloudResetSentinel::ModelVersionKey, 5}};
        if (!SharedFolderFiles::writeDataStaged(path, PropertyList::toXml(list)))
            return 2;
        // Reported only after the first list is in place, so the test never checks before there is
        // one. The flush is needed because output that goes to a file is buffered and would not
        // show up in time.
        if (round == 0) {
            printf("ready\n");
            fflush(stdout);
        }
    }
    return 0;
});

TEST_F(CloudResetSentinelTest, AListRewrittenByAnotherProcessIsAlwaysReadWhole)
{
    defaults().setObject(QStringLiteral("SET-A"), Sentinel::DataSetDefaultKey);
    // Spawned and reaped directly: the thread sanitizer cannot follow
    // QProcess's watching of its children.
    const QString output = QDir(folder.path()).filePath(QStringLiteral("writer-output"));
    auto writer = test::SpawnedChild::start(QStringLiteral("devices-list-writer"),
                                            {listPath(), QDir(folder.path()).filePath(QStringLiteral("stop")), me},
                                            output);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(pumpEventsUntil([&] { return writer->output().contains("ready"); }, 20000));
    auto sentinel = make();
    for (int round = 0; round < 40; ++round) {
        const Answer answer = check(*sentinel);
        ASSERT_EQ(answer.count, 1);
        // The writer puts this device into each list it writes, so a single negative answer means
        // that a list was missed or read in part.
        ASSERT_TRUE(answer.registered) << "round " << round;
        ASSERT_TRUE(answer.current);
    }
    QFile stop(QDir(folder.path()).filePath(QStringLiteral("stop")));
    // Opening for writing creates the empty file, and its existence alone is the signal.
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    ASSERT_TRUE(writer->waitForFinished(20000));
    EXPECT_TRUE(writer->exitedNormally());
    // Zero means that the writer saw the stop file. It returns 2 when a write failed and 3 when
    // its parent was gone or its time ran out.
    EXPECT_EQ(writer->exitCode(), 0);
}

} // namespace
} // namespace lk
