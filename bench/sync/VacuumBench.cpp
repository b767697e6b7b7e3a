// The vacuum over 10,000 change sets of this client, half of them older
// than the cut-off, through coordinated listing, attribute reads and
// removals; against the least the same work needs, a stat of every file and
// an unlink of the old ones.
#include "support/BenchEnvironment.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "sync/QSXVacuumOperation.h"
#include "sync/core/SyncEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both benchmarks build their own ChangeSetFolder, whose constructor fills a temporary folder
// before timing starts. Each iteration then pauses the clock, lets restore() bring the old files
// back, and times one removal pass: either a vacuum operation run through the queue or a plain
// list, stat and unlink loop. Both passes must report exactly SetCount / 2 = 5000 removed files,
// otherwise the benchmark ends with an error, so a timing never comes from a run that did less
// work.
constexpr int SetCount = 10000;
constexpr qint64 Day = 24 * 3600;

// One instance serves all iterations, so failed adds up over the whole benchmark. A cancelled run
// leaves it unchanged; only the count of removed files can expose that case.
class EndDelegate : public lk::QSXOperationDelegate
{
public:
    void operationCompletedSuccessfully(lk::QSXOperation *) override {}
    void operationWasCancelled(lk::QSXOperation *) override {}
    void operationFailedToComplete(lk::QSXOperation *) override { ++failed; }
    int failed = 0;
};

struct ChangeSetFolder
{
    // Must stay the first member: the paths below are built from it in their initializers, which
    // run in declaration order.
    QTemporaryDir shared;
    QString wholeStores = shared.filePath(QStringLiteral("WholeStore"));
    QString recentSyncs = shared.filePath(QStringLiteral("RecentSyncs"));
    QString changeSets = shared.filePath(QStringLiteral("SyncChanges/Device-000000"));
    // Read once, so that file ages and cutOff() refer to the same instant however long the
    // benchmark runs.
    qint64 now = std::time(nullptr);

    // Creates the file if it is missing but neither truncates nor rejects an existing one, then
    // sets access and modification time to the given second. This lets restore() run before the
    // first iteration, when the old files are still there.
    static void touch(const QString &path, qint64 seconds)
    {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            ::close(fd);
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, name.constData(), times, 0);
    }
    QString setPath(int i) const
    {
        // Pads the number to five digits, so 42 gives set-00042.syncchg.
        return changeSets + QStringLiteral("/set-%1.syncchg").arg(i, 5, 10, QLatin1Char('0'));
    }

    ChangeSetFolder()
    {
        QDir().mkpath(wholeStores + QStringLiteral("/Device-000001"));
        QDir().mkpath(recentSyncs);
        QDir().mkpath(changeSets);
        touch(wholeStores + QStringLiteral("/Device-000001/WholeStore.qsxync"), now - 10 * Day);
        touch(recentSyncs + QStringLiteral("/Device-000001.recentsync"), now - 9 * Day);
        for (int i = 0; i < SetCount; ++i)
            touch(setPath(i), i % 2 ? now - 60 * Day : now);
    }
    // Puts back the old half that a run removed.
    void restore() const
    {
        // Odd numbers are the old half, as in the constructor; the two loops must agree. At 60
        // days these files lie 43 days behind the cut-off.
        for (int i = 1; i < SetCount; i += 2)
            touch(setPath(i), now - 60 * Day);
    }
    // Only the baseline uses this value; the operation is given just the three folder paths.
    qint64 cutOff() const { return now - 17 * Day; }
};

void sync_vacuum_10000_sets(benchmark::State &state)
{
    ChangeSetFolder folder;
    lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
    auto delegate = std::make_shared<EndDelegate>();
    lk::OperationQueue queue(QStringLiteral("vacuum bench"), 1);
    for (auto _ : state) {
        state.PauseTiming();
        folder.restore();
        state.ResumeTiming();
        auto operation = std::make_shared<lk::QSXFileManagerBasedVacuumOperation>(sync, delegate);
        operation->thisDocumentWholeStoreDirectoryPath = folder.wholeStores;
        operation->thisDocumentRecentSyncsDirectoryPath = folder.recentSyncs;
        operation->thisDocumentSyncChangesThisClientDirectoryPath = folder.changeSets;
        queue.addOperation(operation);
        // The operation ends asynchronously, so the timed part lasts until it reports that it has
        // finished.
        lk::pumpEventsUntil([&] { return operation->isFinished(); });
        if (delegate->failed > 0 || operation->numberOfRemovedFiles() != SetCount / 2) {
            state.SkipWithError("the vacuum did not remove the old half");
            break;
        }
    }
}

void stat_and_unlink_10000_sets(benchmark::State &state)
{
    ChangeSetFolder folder;
    const qint64 cutOff = folder.cutOff();
    for (auto _ : state) {
        state.PauseTiming();
        folder.restore();
        state.ResumeTiming();
        int removed = 0;
        // The names are collected before the first unlink, so removals cannot disturb the listing.
        const QStringList names = QDir(folder.changeSets).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            const QByteArray path = QFile::encodeName(folder.changeSets + QLatin1Char('/') + name);
            struct stat info
            {
            };
            if (::stat(path.constData(), &info) == 0 && info.st_mtim.tv_sec < cutOff &&
                ::unlink(path.constData()) == 0)
                ++removed;
        }
        if (removed != SetCount / 2) {
            state.SkipWithError("the baseline did not remove the old half");
            break;
        }
    }
}

// Wall-clock time is used because the default CPU time covers only the benchmark's own thread.
BENCHMARK(sync_vacuum_10000_sets)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(stat_and_unlink_10000_sets)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace
