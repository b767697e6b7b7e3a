/*
 * Downloads the notes of card sets, with one current operation per card-set key, and announces
 * begin, progress and end as notifications. The operation's handlers only post to the main
 * executor; the maps and the card set's state are changed there. A download starts in state 2 and
 * ends in 4 on success, 5 on a failure with a message, or 6 when cancelled or failed without one.
 * Notes that do not reach a card set have their media files deleted.
 */
#include "cardstore/download/ORNotesDownloadManager.h"

#include "cardstore/download/ORStoreNotifications.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"

namespace lk::cardstore {

namespace {

void deleteMediaOf(const std::optional<ORNoteList> &notes)
{
    if (!notes)
        return;
    for (const auto &note : *notes)
        note->deleteAllFacets();
}

} // namespace

ORNotesDownloadManager::ORNotesDownloadManager(Environment &environment,
                                               std::shared_ptr<ORHttpFetcher> fetcher)
    : m_environment(environment), m_fetcher(std::move(fetcher)),
      m_downloadQueue(std::make_unique<OperationQueue>(QStringLiteral("ORNotesDownloadManager")))
{
}

ORNotesDownloadManager::~ORNotesDownloadManager()
{
    // The token goes first: blocks already posted to the executor may run after this object is
    // gone, and an expired token is what keeps them from touching it.
    m_alive.reset();
    m_downloadQueue->cancelAllOperations();
    m_downloadQueue.reset();
}

void ORNotesDownloadManager::post(const QString &name, const ORCardSetPtr &cardSet, QVariantMap userInfo)
{
    // The raw pointer posted as the sender does not keep the card set alive; the shared pointer in
    // userInfo does.
    userInfo.insert(ORNotificationCardSetKey, QVariant::fromValue(cardSet));
    m_environment.notificationCenter().post(name, cardSet.get(), userInfo);
}

void ORNotesDownloadManager::downloadNotesWithURL(const QString &url, const ORCardSetServerPtr &server,
                                                  const ORCardSetPtr &cardSet)
{
    if (url.isEmpty() || !server || !cardSet)
        return;
    // The operation's end is looked up by the decimal text of its card-set ID, so key() must match
    // idAtServer(): "42" for 42. Otherwise progress would be ignored and the finished notes
    // discarded as stale.
    const QString key = cardSet->key();
    auto operation = std::make_shared<ORNotesDownloadOperation>(server, url, m_fetcher,
                                                                m_environment.paths().temporaryDirectory());
    cardSet->setDownloadState(2);
    cardSet->setDownloadPercentage(0.0);
    operation->setCardSetID(cardSet->idAtServer());

    // Weak references, because the operation owns its handler and a strong one would keep it alive
    // in a cycle. The executor is captured by reference so that a handler need not go through this
    // to reach it.
    std::weak_ptr<int> alive = m_alive;
    std::weak_ptr<ORNotesDownloadOperation> weakOperation = operation;
    MainExecutor &executor = m_environment.mainExecutor();
    operation->setProgressHandler([this, alive, weakOperation, &executor](double value) {
        executor.post([this, alive, weakOperation, value] {
            if (alive.expired())
                return;
            if (auto running = weakOperation.lock())
                progressChanged(running, value);
        });
    });
    // The block holds the operation until its end has been taken over, so
    // that a stale end can still delete its media.
    operation->setCompletionBlock([this, alive, operation = std::weak_ptr(operation), &executor] {
        auto finished = operation.lock();
        if (!finished)
            return;
        executor.post([this, alive, finished] {
            // With the manager gone nobody will take the notes, so their files are removed here
            // without using this.
            if (alive.expired()) {
                deleteMediaOf(finished->notes());
                return;
            }
            operationFinished(finished);
        });
    });
    // Entered before queueing, so the operation is known when its first report arrives.
    // Downloading the same set again replaces the entry; the earlier run's later progress is then
    // ignored and its media deleted at its end.
    m_downloadingCardSets.insert(key, cardSet);
    m_downloadOperations.insert(key, operation);
    m_downloadQueue->addOperation(operation);
    post(kORNotesDidBeginDownloading, cardSet);
    post(kORNotesDidUpdateProgressDownloading, cardSet);
}

void ORNotesDownloadManager::cancelDownloadingNotesInCardSet(const ORCardSetPtr &cardSet)
{
    if (!cardSet)
        return;
    const auto operation = m_downloadOperations.value(cardSet->key());
    if (!operation)
        return;
    // Only asks the run to stop. The entries stay until operationFinished() removes them and posts
    // the failure notification; state 6 already makes progressChanged() ignore reports still under
    // way.
    operation->setShouldCancel(true);
    cardSet->setDownloadState(6);
}

void ORNotesDownloadManager::progressChanged(const std::shared_ptr<ORNotesDownloadOperation> &operation,
                                             double value)
{
    const QString key = QString::number(operation->cardSetID());
    // Compares the operation itself, not just the key, so a replaced download cannot move the
    // progress of its successor.
    if (m_downloadOperations.value(key) != operation)
        return;
    const ORCardSetPtr cardSet = m_downloadingCardSets.value(key);
    if (!cardSet || cardSet->downloadState() != 2)
        return;
    cardSet->setDownloadPercentage(value);
    post(kORNotesDidUpdateProgressDownloading, cardSet);
}

void ORNotesDownloadManager::operationFinished(const std::shared_ptr<ORNotesDownloadOperation> &operation)
{
    const QString key = QString::number(operation->cardSetID());
    if (m_downloadOperations.value(key) != operation) {
        // Replaced by a later download of the same set, or never entered.
        deleteMediaOf(operation->notes());
        return;
    }
    const ORCardSetPtr cardSet = m_downloadingCardSets.value(key);
    // Removed before the notifications below, so that an observer may start the same set again
    // without its new entry being lost.
    m_downloadingCardSets.remove(key);
    m_downloadOperations.remove(key);
    if (!cardSet) {
        deleteMediaOf(operation->notes());
        return;
    }
    // Checked apart from success, because a stop during the last note comes after the run's final
    // check: downloadSucceeded() is then true, yet the notes must be discarded.
    const bool cancelled =
        operation->shouldCancel() || operation->isCancelled() || cardSet->downloadState() == 6;
    if (operation->downloadSucceeded() && !cancelled) {
        cardSet->setDownloadState(4);
        cardSet->setDownloadPercentage(1.0);
        cardSet->setNotes(operation->notes() ? *operation->notes() : ORNoteList());
        post(kORNotesDidFinishDownloading, cardSet);
        return;
    }
    // Clears both the notes this run made and those the card set holds, so a failed or cancelled
    // download leaves the set empty.
    deleteMediaOf(operation->notes());
    cardSet->deleteAllNotes();
    cardSet->setDownloadPercentage(0.0);
    // Observers can tell the two endings apart by the error message in userInfo, which a cancelled
    // download does not carry.
    if (!cancelled && !operation->errorMessage().isEmpty()) {
        cardSet->setDownloadState(5);
        post(kORNotesDidFailDownloading, cardSet, {{ORNotesDidFailErrorMessage, operation->errorMessage()}});
    } else {
        cardSet->setDownloadState(6);
        post(kORNotesDidFailDownloading, cardSet);
    }
}

} // namespace lk::cardstore
