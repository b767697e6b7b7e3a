#pragma once

#include "cardstore/download/ORDownloadOperation.h"
#include "foundation/OperationQueue.h"

#include <QHash>

#include <memory>

namespace lk {
class Environment;
}

namespace lk::cardstore {

// Downloads the notes of any number of card sets side by side, keeps each
// set's download state and progress, and reports begin, progress, finish and
// failure per set.
//
// Main thread only. The two tables and every card set's download fields are
// used on the main thread alone: the operations' progress and ends are
// handed over through the main executor, in place of locks.
//
// An end is taken only from the operation entered for its set: the end of an
// operation that a second download of the same set replaced deletes its own
// media and changes nothing else. A set whose download was cancelled ends as
// cancelled even when its operation got all its notes before it saw the
// cancel.
class ORNotesDownloadManager
{
public:
    ORNotesDownloadManager(Environment &environment, std::shared_ptr<ORHttpFetcher> fetcher);
    ~ORNotesDownloadManager();
    ORNotesDownloadManager(const ORNotesDownloadManager &) = delete;
    ORNotesDownloadManager &operator=(const ORNotesDownloadManager &) = delete;

    void downloadNotesWithURL(const QString &url, const ORCardSetServerPtr &server,
                              const ORCardSetPtr &cardSet);
    void cancelDownloadingNotesInCardSet(const ORCardSetPtr &cardSet);

    int downloadCount() const { return int(m_downloadOperations.size()); }

private:
    void progressChanged(const std::shared_ptr<ORNotesDownloadOperation> &operation, double value);
    void operationFinished(const std::shared_ptr<ORNotesDownloadOperation> &operation);
    void post(const QString &name, const ORCardSetPtr &cardSet, QVariantMap userInfo = {});

    Environment &m_environment;
    std::shared_ptr<ORHttpFetcher> m_fetcher;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<OperationQueue> m_downloadQueue;
    QHash<QString, ORCardSetPtr> m_downloadingCardSets;
    QHash<QString, std::shared_ptr<ORNotesDownloadOperation>> m_downloadOperations;
};

} // namespace lk::cardstore
