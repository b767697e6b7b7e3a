/*
 * Tests QSUbiquityMonitor with a fake query and a fake transfer function in place of real cloud
 * storage. The fixture's factory hands the monitor a FakeQuery that reads the fixture's item list,
 * and a test calls report() on the newest query to announce results. The monitor then adds up the
 * items, calls the progress block and, if asked to, starts transfers, which are checked after the
 * global thread pool has finished. Time moves when a test advances the virtual clock.
 */
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/VirtualClock.h"
#include "library/QSUbiquityMonitor.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>

namespace lk {
namespace {

// A query whose results the test sets and whose reports it sends.
struct QueryLog
{
    // The counters live outside the queries because the monitor owns its query and may replace it;
    // they add up over all queries of a test.
    int made = 0;
    int starts = 0;
    int stops = 0;
    int disables = 0;
    int enables = 0;
    double batching = 0;
    PredicatePtr predicate;
};

// Keeps references to the log and the item list, so both must outlive it. A changed list shows at
// the next results() call.
class FakeQuery : public MetadataQuery
{
public:
    FakeQuery(QueryLog &log, const QList<UbiquitousItem> &items) : m_log(log), m_items(items) { ++log.made; }
    void setPredicate(PredicatePtr predicate) override { m_log.predicate = std::move(predicate); }
    void setNotificationBatchingInterval(double seconds) override { m_log.batching = seconds; }
    void setResultsHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void start() override { ++m_log.starts; }
    void stop() override { ++m_log.stops; }
    void disableUpdates() override { ++m_log.disables; }
    void enableUpdates() override { ++m_log.enables; }
    QList<UbiquitousItem> results() const override { return m_items; }
    // Does nothing before a handler is set. No member is read after the handler returns, since a
    // monitor stopped inside it may have dropped this query.
    void report()
    {
        if (m_handler)
            m_handler();
    }

private:
    QueryLog &m_log;
    const QList<UbiquitousItem> &m_items;
    std::function<void()> m_handler;
};

// percent runs from 0 to 100, and nullopt means that none is known. The size is also part of the
// url, so items told apart by url need different sizes.
UbiquitousItem downloading(double size, std::optional<double> percent)
{
    UbiquitousItem item;
    item.url = QStringLiteral("file:///down/%1").arg(size);
    item.isDownloaded = false;
    item.isUploaded = true;
    item.percentDownloaded = percent;
    item.fileSize = size;
    return item;
}

UbiquitousItem uploading(double size, std::optional<double> percent)
{
    UbiquitousItem item;
    item.url = QStringLiteral("file:///up/%1").arg(size);
    item.isDownloaded = true;
    item.isUploaded = false;
    item.percentUploaded = percent;
    item.fileSize = size;
    return item;
}

class UbiquityMonitor : public ::testing::Test
{
protected:
    std::unique_ptr<QSUbiquityMonitor> makeMonitor()
    {
        return std::make_unique<QSUbiquityMonitor>(
            *environment, QSUbiquityMonitor::defaultPredicate(),
            [this] {
                // The monitor takes ownership; current is a bare pointer to the newest query and
                // is valid only as long as the monitor keeps it.
                auto query = std::make_unique<FakeQuery>(log, items);
                current = query.get();
                return query;
            },
            [this](const QString &url, Error *error) {
                // May run on pool threads, hence the lock. The url is noted before the refusal, so
                // started lists attempts, not successes.
                std::lock_guard lock(startsMutex);
                started << url;
                if (refuseTransfers)
                    *error = Error::withDescription(QStringLiteral("test"), 1, QStringLiteral("refused"));
                return !refuseTransfers;
            });
    }
    QStringList transfersStarted()
    {
        // Waits for transfers still queued, then sorts, as pool threads finish in no fixed order.
        QThreadPool::globalInstance()->waitForDone();
        std::lock_guard lock(startsMutex);
        QStringList all = started;
        all.sort();
        return all;
    }

    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QueryLog log;
    QList<UbiquitousItem> items;
    FakeQuery *current = nullptr;
    std::mutex startsMutex;
    QStringList started;
    bool refuseTransfers = false;
};

TEST_F(UbiquityMonitor, TotalsOfBytesStillToTransfer)
{
    UbiquitousItem neither;
    neither.isDownloaded = false;
    neither.isUploaded = false;
    neither.fileSize = 500;
    UbiquitousItem unknownSize = downloading(0, 10);
    // An unknown size, unlike a size of 0, is an empty optional; the row below expects both totals
    // to stay 0.
    unknownSize.fileSize.reset();
    UbiquitousItem noFlags;
    noFlags.fileSize = 1e9;

    struct Case
    {
        const char *name;
        QList<UbiquitousItem> items;
        qint64 download;
        qint64 upload;
    };
    // What is left is size times the part not done, cut to whole bytes: 1000 at 33.3333 % leaves
    // 666.667, so 666. The mixed row adds 50 and 600,000 to download and keeps 300 to upload.
    const Case cases[] = {
        {"no results", {}, 0, 0},
        {"40 % of 1,000,000 downloaded", {downloading(1000000, 40)}, 600000, 0},
        {"neither downloaded nor uploaded counts as a download", {neither}, 500, 0},
        {"upload 25 % done", {uploading(1000, 25)}, 0, 750},
        {"no percentage: nothing done", {uploading(1000, std::nullopt)}, 0, 1000},
        {"a fraction of a byte is dropped", {downloading(1000, 33.3333)}, 666, 0},
        {"no size counts 0", {unknownSize}, 0, 0},
        {"an item with neither flag counts nowhere", {noFlags}, 0, 0},
        {"mixed",
         {downloading(100, 50), uploading(300, 0), downloading(1000000, 40)},
         600050,
         300},
    };
    for (const Case &c : cases) {
        items = c.items;
        auto monitor = makeMonitor();
        QList<std::pair<qint64, qint64>> reports;
        monitor->startMonitoringWithProgressBlock([&](qint64 down, qint64 up) { reports.append({down, up}); });
        // One report gives one progress call, and the getters return the same totals afterwards.
        current->report();
        ASSERT_EQ(reports.size(), 1) << c.name;
        EXPECT_EQ(reports.first(), std::make_pair(c.download, c.upload)) << c.name;
        EXPECT_EQ(monitor->ubiquitousBytesToDownload(), c.download) << c.name;
        EXPECT_EQ(monitor->ubiquitousBytesToUpload(), c.upload) << c.name;
    }
    EXPECT_EQ(log.batching, QSUbiquityMonitor::NotificationBatchingInterval);
}

TEST_F(UbiquityMonitor, TransfersStartOnlyWhenAskedAndOnlyForItemsNotBegun)
{
    // Items at 0 have not begun. 0.5 is half a percent and already under way, so it is left alone
    // like the one at 99.
    items = {downloading(10, 0), downloading(20, 0.5), uploading(30, 0), uploading(40, 99)};
    // false must come first: started is not cleared between the passes, and the first one expects
    // it to be empty.
    for (bool initiate : {false, true}) {
        auto monitor = makeMonitor();
        monitor->setInitiateTransfers(initiate);
        monitor->startMonitoringWithProgressBlock([](qint64, qint64) {});
        current->report();
        const QStringList expected =
            initiate ? QStringList{QStringLiteral("file:///down/10"), QStringLiteral("file:///up/30")} : QStringList();
        EXPECT_EQ(transfersStarted(), expected);
    }

    // A refused start is logged and tried again at the next evaluation.
    started.clear();
    refuseTransfers = true;
    SystemLogCapture capture;
    auto monitor = makeMonitor();
    monitor->setInitiateTransfers(true);
    monitor->startMonitoringWithProgressBlock([](qint64, qint64) {});
    current->report();
    current->report();
    // Two items not begun and two reports make four attempts. Waiting for them here also means the
    // log lines counted next have been written.
    EXPECT_EQ(transfersStarted().size(), 4);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("Error starting download:")).size(), 2);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("Error starting upload:")).size(), 2);
}

TEST_F(UbiquityMonitor, StartingTwiceRaisesAndAStopInsideTheHandlerEndsTheReports)
{
    auto monitor = makeMonitor();
    monitor->startMonitoringWithProgressBlock([](qint64, qint64) {});
    try {
        monitor->startMonitoringWithProgressBlock([](qint64, qint64) {});
        FAIL() << "a second start must raise";
    } catch (const Exception &e) {
        EXPECT_EQ(e.name(), QStringLiteral("QSException"));
        EXPECT_EQ(e.reason(),
                  QStringLiteral("Attempt to start monitoring in a QSUbiquityMonitor that is already monitoring"));
    }
    monitor->stopMonitoring();
    EXPECT_FALSE(monitor->isMonitoring());
    EXPECT_EQ(log.stops, 1);

    int reports = 0;
    auto captured = std::make_shared<int>(7); // held by the handler while it runs
    // Stopping must not destroy the handler under way; captured is read after the stop to show
    // that its copy still lives.
    monitor->startMonitoringWithProgressBlock([&, captured](qint64, qint64) {
        ++reports;
        monitor->stopMonitoring();
        EXPECT_EQ(*captured, 7) << "the running handler is still whole";
    });
    FakeQuery *query = current;
    query->report();
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(monitor->isMonitoring());
    EXPECT_EQ(monitor->metadataQuery(), nullptr);
    // Long enough for a refresh timer left over from before the stop to fire.
    environment->virtualClock()->advance(QSUbiquityMonitor::StaleQueryInterval * 3);
    EXPECT_EQ(reports, 1) << "no refresh after a stop";
    // One query for each successful start; the start that raised made none.
    EXPECT_EQ(log.made, 2);
}

TEST_F(UbiquityMonitor, AQuerySilentFor5SecondsIsStartedAgainWithTheSameHandler)
{
    auto monitor = makeMonitor();
    int reports = 0;
    monitor->startMonitoringWithProgressBlock([&](qint64, qint64) { ++reports; });
    current->report();
    environment->virtualClock()->advance(4.0);
    current->report(); // postpones the refresh
    environment->virtualClock()->advance(4.0);
    EXPECT_EQ(log.made, 1);
    // The last report came at 4 s. At 8 s the query has been silent for 4 s and stays; at 9.5 s it
    // has been silent for 5.5 s and is replaced.
    environment->virtualClock()->advance(1.5);
    EXPECT_EQ(log.made, 2) << "restarted";
    EXPECT_TRUE(monitor->isMonitoring());
    current->report();
    // Two reports from the first query and one from the second, which current now points to.
    EXPECT_EQ(reports, 3) << "the new query reports to the same handler";
    EXPECT_EQ(log.predicate, monitor->predicate());
}

} // namespace
} // namespace lk
