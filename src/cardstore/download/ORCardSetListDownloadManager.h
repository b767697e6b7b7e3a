#pragma once

#include "cardstore/download/ORDownloadOperation.h"
#include "foundation/OperationQueue.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace lk {
class Environment;
}

namespace lk::cardstore {

// Keeps one paged list of card sets at a time: starts it, loads its next
// pages, drops duplicates, applies a category's extra tags and decides when
// the last page has come; also runs the login check beside it.
//
// Main thread only. The operations run on the manager's queue; their ends
// are taken over on the main thread (through the main executor), where all
// the list's bookkeeping lives, so the list needs no lock and a page that
// ends after a new list began is seen as cancelled.
class ORCardSetListDownloadManager
{
public:
    ORCardSetListDownloadManager(Environment &environment, std::shared_ptr<ORHttpFetcher> fetcher);
    // Cancels what runs and waits for it.
    ~ORCardSetListDownloadManager();
    ORCardSetListDownloadManager(const ORCardSetListDownloadManager &) = delete;
    ORCardSetListDownloadManager &operator=(const ORCardSetListDownloadManager &) = delete;

    void downloadNewCardSetListWithURL(const QString &url, const ORCardSetServerPtr &server,
                                       const QString &resultsKey);
    void loadNextPageOfCardSetsFromServer(const ORCardSetServerPtr &server, const QString &resultsKey);
    void checkValidityOfURL(const QString &url, const ORCardSetServerPtr &server, const QString &resultsKey);
    void stopCardSetListLoading();

    const std::vector<ORCardSetPtr> &cardSetListArray() const { return m_cardSetListArray; }
    bool isLastPageDownloaded() const { return m_isLastPageDownloaded; }
    bool isDownloading() const { return m_isDownloading; }
    QString urlString() const { return m_urlString; }
    const std::optional<QStringList> &additionalTags() const { return m_additionalTags; }
    void setAdditionalTags(std::optional<QStringList> tags) { m_additionalTags = std::move(tags); }

    // Whether a card set holds every tag (ignoring case) in its title, its
    // description as read, its author's name or its tags.
    static bool cardSetMatchesTags(const ORCardSet &cardSet, const QStringList &tags);

private:
    void queuePage(const QString &url, const ORCardSetServerPtr &server, const QString &resultsKey);
    void pageFinished(const std::shared_ptr<ORCardSetListDownloadOperation> &operation);
    void checkFinished(const std::shared_ptr<ORCardSetListDownloadOperation> &operation);

    Environment &m_environment;
    std::shared_ptr<ORHttpFetcher> m_fetcher;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<OperationQueue> m_downloadQueue;
    std::vector<std::shared_ptr<ORCardSetListDownloadOperation>> m_downloadOperations;
    QSet<QString> m_cardSetIDs;
    std::vector<ORCardSetPtr> m_cardSetListArray;
    bool m_isDownloading = false;
    std::optional<QStringList> m_additionalTags;
    QString m_urlString;
    bool m_isLastPageDownloaded = false;
};

} // namespace lk::cardstore
