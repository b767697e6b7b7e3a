/*
 * Turns each evaluation of a live metadata query into two totals of outstanding bytes and passes
 * them to a handler. Starting makes a new query whose results handler leads to update(), which
 * sums, may hand transfers to the thread pool, reports, and then arms a delayed refresh. The
 * refresh stops and starts the monitor with the same handler, unless another evaluation puts it
 * off first. Stopping drops the query and the handler but keeps the last totals.
 */
#include "library/QSUbiquityMonitor.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"

#include <QThreadPool>

namespace lk {

namespace {
const QString RefreshKey = QStringLiteral("refreshIfStale");
} // namespace

const QString MetadataQuery::ItemIsDownloadedKey = QStringLiteral("NSMetadataUbiquitousItemIsDownloadedKey");
const QString MetadataQuery::ItemIsUploadedKey = QStringLiteral("NSMetadataUbiquitousItemIsUploadedKey");

PredicatePtr QSUbiquityMonitor::defaultPredicate()
{
    return Predicate::withFormat(QStringLiteral("%K = FALSE OR %K = FALSE"),
                                 {MetadataQuery::ItemIsDownloadedKey, MetadataQuery::ItemIsUploadedKey});
}

QSUbiquityMonitor::QSUbiquityMonitor(Environment &environment, PredicatePtr predicate, QueryFactory makeQuery,
                                     TransferStarter startTransfer)
    : m_environment(environment), m_predicate(std::move(predicate)), m_makeQuery(std::move(makeQuery)),
      m_startTransfer(std::move(startTransfer))
{
    if (!m_makeQuery)
        m_makeQuery = [] { return std::make_unique<NullMetadataQuery>(); };
}

QSUbiquityMonitor::~QSUbiquityMonitor()
{
    stopMonitoring();
}

void QSUbiquityMonitor::startMonitoringWithProgressBlock(ProgressHandler handler)
{
    if (m_monitoring)
        throw Exception(
            QStringLiteral("QSException"),
            QStringLiteral("Attempt to start monitoring in a QSUbiquityMonitor that is already monitoring"));
    // Set before the query starts, so that an evaluation delivered from inside start() already
    // passes the guard in update().
    m_monitoring = true;
    m_handler = std::move(handler);
    m_query = m_makeQuery();
    m_query->setNotificationBatchingInterval(NotificationBatchingInterval);
    m_query->setPredicate(m_predicate);
    m_query->setResultsHandler([this] { update(); });
    m_query->start();
}

void QSUbiquityMonitor::stopMonitoring()
{
    if (m_query) {
        m_query->disableUpdates();
        m_query->stop();
        m_query->setResultsHandler(nullptr);
    }
    // A refresh left pending would start the monitoring again after the stop.
    m_environment.scheduler().cancelPreviousRequests(this, RefreshKey);
    m_monitoring = false;
    m_query.reset();
    m_handler = nullptr;
}

void QSUbiquityMonitor::update()
{
    if (!m_monitoring || !m_query)
        return;
    m_query->disableUpdates();
    qint64 toDownload = 0;
    qint64 toUpload = 0;
    for (const UbiquitousItem &item : m_query->results()) {
        const double size = item.fileSize.value_or(0.0);
        // An item counts on one side only, and the download goes first. An item of 2000 bytes at
        // 25 percent adds 1500; without a percentage it counts whole, and without a size it adds
        // nothing.
        if (item.isDownloaded && !*item.isDownloaded) {
            const double percent = item.percentDownloaded.value_or(0.0);
            toDownload += qint64(size * (1.0 - percent / 100.0));
            if (m_initiateTransfers && percent < NotStartedPercent)
                startTransfer(item.url, "Error starting download: %1");
        } else if (item.isUploaded && !*item.isUploaded) {
            const double percent = item.percentUploaded.value_or(0.0);
            toUpload += qint64(size * (1.0 - percent / 100.0));
            if (m_initiateTransfers && percent < NotStartedPercent)
                startTransfer(item.url, "Error starting upload: %1");
        }
    }
    m_bytesToDownload = toDownload;
    m_bytesToUpload = toUpload;
    // A copy: the handler may stop the monitor, which drops the original.
    if (ProgressHandler handler = m_handler)
        handler(toDownload, toUpload);
    // After a stop inside the handler there is no query to enable, and arming the refresh would
    // bring the monitor back.
    if (!m_monitoring || !m_query)
        return;
    m_query->enableUpdates();
    scheduleRefresh();
}

// The job holds copies of the starter, the url and the message, not the monitor, so it can outlive
// it. Priority -1 puts it behind the pool's ordinary jobs, which have 0.
void QSUbiquityMonitor::startTransfer(const QString &url, const char *failureLine)
{
    if (!m_startTransfer)
        return;
    // The evaluation never waits for the system.
    QThreadPool::globalInstance()->start(
        [start = m_startTransfer, url, line = QString::fromLatin1(failureLine)] {
            Error error;
            if (!start(url, &error))
                systemLog(line.arg(error.toString()));
        },
        -1);
}

void QSUbiquityMonitor::scheduleRefresh()
{
    Scheduler &scheduler = m_environment.scheduler();
    // Each evaluation replaces the pending request, so the refresh fires only when none has come
    // for the whole interval.
    scheduler.cancelPreviousRequests(this, RefreshKey);
    scheduler.schedule(StaleQueryInterval, [this] { refreshIfStale(); }, FireMode::Default, this, RefreshKey);
}

void QSUbiquityMonitor::refreshIfStale()
{
    // Taken before the stop, which clears m_handler; the stop must come first because starting
    // while monitoring throws.
    ProgressHandler handler = m_handler;
    stopMonitoring();
    startMonitoringWithProgressBlock(std::move(handler));
}

} // namespace lk
