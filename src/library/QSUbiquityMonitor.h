#pragma once

#include "foundation/Error.h"
#include "objectstore/predicate/Predicate.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lk {

class Environment;

// One result of a metadata query over the shared data: an item with the
// transfer attributes the query knows of (absent when it does not).
struct UbiquitousItem
{
    QString url;
    std::optional<double> percentDownloaded;
    std::optional<double> percentUploaded;
    std::optional<bool> isDownloaded;
    std::optional<bool> isUploaded;
    std::optional<double> fileSize; // bytes
};

// A live query over the items of the shared data. The results handler runs
// on the main thread when gathering ends and after every change.
class MetadataQuery
{
public:
    static const QString ItemIsDownloadedKey; // "NSMetadataUbiquitousItemIsDownloadedKey"
    static const QString ItemIsUploadedKey;   // "NSMetadataUbiquitousItemIsUploadedKey"

    virtual ~MetadataQuery() = default;
    virtual void setPredicate(PredicatePtr predicate) = 0;
    virtual void setNotificationBatchingInterval(double seconds) = 0;
    virtual void setResultsHandler(std::function<void()> handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void disableUpdates() = 0;
    virtual void enableUpdates() = 0;
    virtual QList<UbiquitousItem> results() const = 0;
};

// The query of a folder that no service transfers: it never reports.
class NullMetadataQuery : public MetadataQuery
{
public:
    void setPredicate(PredicatePtr) override {}
    void setNotificationBatchingInterval(double) override {}
    void setResultsHandler(std::function<void()>) override {}
    void start() override {}
    void stop() override {}
    void disableUpdates() override {}
    void enableUpdates() override {}
    QList<UbiquitousItem> results() const override { return {}; }
};

// How much of the shared data is still on its way: sums the bytes still to
// download and to upload over the items the query finds, reports both after
// every evaluation, and optionally asks for the transfers of items that
// have not begun. A query that has not reported for 5 s is started again.
//
// Nothing here reaches it while the library's cloudStorageIsAvailable()
// answers false; it runs on a null query unless given another.
//
// Main thread only; transfer starts run on a background thread.
class QSUbiquityMonitor
{
public:
    using ProgressHandler = std::function<void(qint64 bytesToDownload, qint64 bytesToUpload)>;
    using QueryFactory = std::function<std::unique_ptr<MetadataQuery>()>;
    // Asks for the transfer of the item; false, with an error, when refused.
    using TransferStarter = std::function<bool(const QString &url, Error *error)>;

    static constexpr double NotificationBatchingInterval = 1.0;
    static constexpr double StaleQueryInterval = 5.0;
    // A transfer below this percentage has not begun.
    static constexpr double NotStartedPercent = 0.000001;

    // Items not yet downloaded or not yet uploaded.
    static PredicatePtr defaultPredicate();

    explicit QSUbiquityMonitor(Environment &environment, PredicatePtr predicate = defaultPredicate(),
                               QueryFactory makeQuery = nullptr, TransferStarter startTransfer = nullptr);
    ~QSUbiquityMonitor();
    QSUbiquityMonitor(const QSUbiquityMonitor &) = delete;
    QSUbiquityMonitor &operator=(const QSUbiquityMonitor &) = delete;

    // Throws "QSException" when already monitoring.
    void startMonitoringWithProgressBlock(ProgressHandler handler);
    // May be called from inside the handler; no report follows.
    void stopMonitoring();

    bool isMonitoring() const { return m_monitoring; }
    qint64 ubiquitousBytesToDownload() const { return m_bytesToDownload; }
    qint64 ubiquitousBytesToUpload() const { return m_bytesToUpload; }
    PredicatePtr predicate() const { return m_predicate; }
    bool initiateTransfers() const { return m_initiateTransfers; }
    void setInitiateTransfers(bool initiate) { m_initiateTransfers = initiate; }
    MetadataQuery *metadataQuery() const { return m_query.get(); }

private:
    void update();
    void scheduleRefresh();
    void refreshIfStale();
    void startTransfer(const QString &url, const char *failureLine);

    Environment &m_environment;
    const PredicatePtr m_predicate;
    QueryFactory m_makeQuery;
    TransferStarter m_startTransfer;
    std::unique_ptr<MetadataQuery> m_query;
    ProgressHandler m_handler;
    bool m_initiateTransfers = false;
    bool m_monitoring = false;
    qint64 m_bytesToDownload = 0;
    qint64 m_bytesToUpload = 0;
};

} // namespace lk
