/*
 * Turns pages fetched on a background queue into batches of card sets on the main thread. A new
 * list or a next page goes through queuePage, whose completion block posts to the main executor;
 * pageFinished then filters the page, updates the flags and announces the end. m_cardSetIDs lasts
 * for the whole list, but m_cardSetListArray holds only the latest batch, so a listener must copy
 * it before asking for more. The validity check uses the same queue but ends in checkFinished.
 */
#include "cardstore/download/ORCardSetListDownloadManager.h"

#include "cardstore/download/ORStoreNotifications.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"

namespace lk::cardstore {

ORCardSetListDownloadManager::ORCardSetListDownloadManager(Environment &environment,
                                                           std::shared_ptr<ORHttpFetcher> fetcher)
    : m_environment(environment), m_fetcher(std::move(fetcher)),
      m_downloadQueue(std::make_unique<OperationQueue>(QStringLiteral("ORCardSetListDownloadManager")))
{
}

ORCardSetListDownloadManager::~ORCardSetListDownloadManager()
{
    // Ends already posted to the main thread find the manager gone.
    m_alive.reset();
    m_downloadQueue->cancelAllOperations();
    m_downloadQueue.reset();
}

void ORCardSetListDownloadManager::queuePage(const QString &url, const ORCardSetServerPtr &server,
                                             const QString &resultsKey)
{
    auto operation = std::make_shared<ORCardSetListDownloadOperation>(server, url, resultsKey, m_fetcher);
    std::weak_ptr<int> alive = m_alive;
    std::weak_ptr<ORCardSetListDownloadOperation> weakOperation = operation;
    MainExecutor &executor = m_environment.mainExecutor();
    // The block holds the operation only weakly (it is stored in it); the
    // end posted to the main thread holds it until it has been taken over.
    operation->setCompletionBlock([this, alive, weakOperation, &executor] {
        auto finished = weakOperation.lock();
        if (!finished)
            return;
        // This test and the destructor both belong to the main thread, so the manager cannot go
        // away between the test and the call.
        executor.post([this, alive, finished] {
            if (!alive.expired())
                pageFinished(finished);
        });
    });
    // pageFinished looks the operation up here; it stays listed, even when cancelled, until its
    // end arrives.
    m_downloadOperations.push_back(operation);
    m_downloadQueue->addOperation(operation);
}

void ORCardSetListDownloadManager::downloadNewCardSetListWithURL(const QString &url,
                                                                 const ORCardSetServerPtr &server,
                                                                 const QString &resultsKey)
{
    if (!server)
        return;
    if (m_isDownloading)
        stopCardSetListLoading();
    m_urlString = url;
    m_downloadQueue->cancelAllOperations();
    // Holds the new page back until the state of the old list has been replaced.
    m_downloadQueue->setSuspended(true);
    queuePage(url, server, resultsKey);
    // Keys of the previous list would make the same card sets look like duplicates in this one.
    m_cardSetIDs.clear();
    m_cardSetListArray.clear();
    m_isDownloading = true;
    m_isLastPageDownloaded = false;
    m_downloadQueue->setSuspended(false);
    m_environment.notificationCenter().post(kORCardSetListDidBeginDownloading, this);
}

void ORCardSetListDownloadManager::loadNextPageOfCardSetsFromServer(const ORCardSetServerPtr &server,
                                                                    const QString &resultsKey)
{
    // A failed page also sets m_isLastPageDownloaded, so after a failure only a new list loads
    // again.
    if (!server || m_isDownloading || m_isLastPageDownloaded)
        return;
    // The next address is derived from the one last requested, so m_urlString must move on with
    // each page. The batch is emptied because ORDataController appends all of it at each end;
    // m_cardSetIDs is kept, to find duplicates across pages.
    const QString next = server->nextPageURLStringFromURLString(m_urlString);
    m_cardSetListArray.clear();
    m_urlString = next;
    queuePage(next, server, resultsKey);
    m_isDownloading = true;
    m_environment.notificationCenter().post(kORCardSetListDidBeginDownloading, this);
}

void ORCardSetListDownloadManager::checkValidityOfURL(const QString &url, const ORCardSetServerPtr &server,
                                                      const QString &resultsKey)
{
    Q_UNUSED(resultsKey) // the check always reads the user's own sets
    if (!server)
        return;
    // Not entered in m_downloadOperations, so the check leaves m_isDownloading alone. It shares
    // the queue, though, so stopping or replacing the list cancels it too.
    auto operation = std::make_shared<ORCardSetListDownloadOperation>(
        server, url, server->userNotesResultsKey(), m_fetcher);
    std::weak_ptr<int> alive = m_alive;
    std::weak_ptr<ORCardSetListDownloadOperation> weakOperation = operation;
    MainExecutor &executor = m_environment.mainExecutor();
    // The block holds the operation only weakly (it is stored in it); the
    // end posted to the main thread holds it until it has been taken over.
    operation->setCompletionBlock([this, alive, weakOperation, &executor] {
        auto finished = weakOperation.lock();
        if (!finished)
            return;
        executor.post([this, alive, finished] {
            if (!alive.expired())
                checkFinished(finished);
        });
    });
    m_downloadQueue->addOperation(operation);
}

// Clears the flag at once, without waiting for the cancelled pages to end and without a
// notification. The latest batch stays readable.
void ORCardSetListDownloadManager::stopCardSetListLoading()
{
    m_downloadQueue->cancelAllOperations();
    m_isDownloading = false;
}

// Tags match as parts of words and may be found in different fields: "verb" and "french" are both
// met by the title "Adverbs" with the tag "French". An empty list of tags matches any card set.
bool ORCardSetListDownloadManager::cardSetMatchesTags(const ORCardSet &cardSet, const QStringList &tags)
{
    const QString fields[] = {cardSet.title(), cardSet.descriptionText(), cardSet.authorName(),
                              cardSet.tags()};
    for (const QString &tag : tags) {
        bool found = false;
        for (const QString &field : fields) {
            if (field.contains(tag, Qt::CaseInsensitive)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

void ORCardSetListDownloadManager::pageFinished(
    const std::shared_ptr<ORCardSetListDownloadOperation> &operation)
{
    const auto it = std::find(m_downloadOperations.begin(), m_downloadOperations.end(), operation);
    const bool current = it != m_downloadOperations.end();
    if (current)
        m_downloadOperations.erase(it);
    // Loading is over only when no operation is left. If list A was cancelled and B queued, the
    // end of A still finds B listed and the flag stays true.
    const auto done = [this] {
        if (m_downloadOperations.empty())
            m_isDownloading = false;
    };
    // A page of a list that was stopped or replaced since: its end changes
    // nothing, even when it got its reply before it saw the cancel.
    if (!current || operation->isCancelled()) {
        done();
        return;
    }
    NotificationCenter &center = m_environment.notificationCenter();
    if (!operation->downloadSucceeded()) {
        m_isLastPageDownloaded = true;
        done();
        // A page that failed without a message still ends loading, so the
        // browser is not left waiting: the notification then has no message.
        QVariantMap userInfo;
        if (!operation->errorMessage().isEmpty())
            userInfo.insert(ORNotificationObjectKey, operation->errorMessage());
        center.post(kORCardSetListDidFinishDownloading, nullptr, userInfo);
        return;
    }
    if (operation->cardSets()) {
        for (const ORCardSetPtr &cardSet : *operation->cardSets()) {
            const QString key = cardSet->key();
            // A card set without a key could not be checked for duplicates, so it is dropped.
            if (key.isEmpty() || m_cardSetIDs.contains(key))
                continue;
            if (m_additionalTags && !cardSetMatchesTags(*cardSet, *m_additionalTags))
                continue;
            m_cardSetIDs.insert(key);
            m_cardSetListArray.push_back(cardSet);
        }
    }
    if (quint64(m_cardSetListArray.size()) < operation->server()->setsPerPage())
        m_isLastPageDownloaded = true;
    // Comes before the notification, so that an observer can ask for the next page from its
    // handler; that request is ignored while m_isDownloading is set.
    done();
    center.post(kORCardSetListDidFinishDownloading, nullptr);
}

void ORCardSetListDownloadManager::checkFinished(
    const std::shared_ptr<ORCardSetListDownloadOperation> &operation)
{
    // Success and whether the service answered travel as separate values, so a listener can tell
    // the cases apart.
    m_environment.notificationCenter().post(kORCardSetListDidFinishValidationCheck, nullptr,
                                            {{ORNotificationObjectKey, operation->downloadSucceeded()},
                                             {ORValidationServiceAnsweredKey, operation->serviceAnswered()}});
}

} // namespace lk::cardstore
