/*
 * Holds the chosen server, the card sets loaded from it and those whose notes are being fetched,
 * and drives one download manager for lists and one for notes. A new list goes through startList,
 * which empties the collected list and hands the URL to the list manager; pageArrived then appends
 * each batch and posts a notification of its own. The managers report back through observers
 * registered in the constructor. While notes are being fetched, m_busy holds a handle that makes
 * quitting wait.
 */
#include "cardstore/download/ORDataController.h"
#include "foundation/LongWork.h"
#include "foundation/MainExecutor.h"

#include "cardstore/download/ORStoreNotifications.h"
#include "cardstore/download/QtHttpFetcher.h"
#include "cardstore/model/ORMediaFolders.h"
#include "cardstore/service/ORServersData.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <algorithm>

namespace lk::cardstore {

const QString ORDataController::DefaultServerNameKey = QStringLiteral("ORDefaultServerName");

ORDataController::ORDataController(Environment &environment)
    : ORDataController(environment, std::make_shared<QtHttpFetcher>())
{
}

ORDataController::ORDataController(Environment &environment, std::shared_ptr<ORHttpFetcher> fetcher)
    : m_environment(environment),
      m_listManager(std::make_unique<ORCardSetListDownloadManager>(environment, fetcher)),
      m_notesManager(std::make_unique<ORNotesDownloadManager>(environment, fetcher))
{
    // The servers must be loaded before the selection, which is looked up among them by name.
    loadServers();
    updateDefaultServerSelection();
    NotificationCenter &center = m_environment.notificationCenter();
    center.addObserver(
        kORCardSetListDidFinishDownloading, nullptr, [this](const Notification &n) { pageArrived(n); }, this);
    center.addObserver(
        kORNotesDidFinishDownloading, nullptr, [this](const Notification &n) { notesArrived(n); }, this);
    center.addObserver(
        kORNotesDidFailDownloading, nullptr, [this](const Notification &n) { notesFailed(n); }, this);
}

ORDataController::~ORDataController()
{
    // The handlers hold a bare this, so they must be gone before the object is.
    m_environment.notificationCenter().removeObserversOwnedBy(this);
}

void ORDataController::loadServers()
{
    // The qualified name is needed: inside the class, loadServers alone finds this method.
    m_serversList = lk::cardstore::loadServers(m_environment.paths(), m_environment.userDefaults());
}

// With nothing remembered, the first server is taken. A remembered name that is not in the list
// selects none: with A and B loaded and C remembered, m_selectedServer is empty. The member is set
// directly, so nothing is saved, cleared or announced as in setSelectedServer.
void ORDataController::updateDefaultServerSelection()
{
    const QVariant remembered = m_environment.userDefaults().objectForKey(DefaultServerNameKey);
    if (!remembered.isValid()) {
        if (m_serversList.empty()) {
            qCWarning(lcCardStore) << "implement me - no servers!!!";
            m_selectedServer.reset();
        } else {
            m_selectedServer = m_serversList.front();
        }
        return;
    }
    const QString name = remembered.toString();
    m_selectedServer.reset();
    for (const auto &server : m_serversList) {
        if (server->name() == name) {
            m_selectedServer = server;
            break;
        }
    }
}

void ORDataController::setSelectedServer(const ORCardSetServerPtr &server)
{
    // Servers count as the same when their names are equal, so another object with the same name
    // does not replace the current one.
    const ORCardSetServerPtr current = selectedServer();
    if (server && current && server->name() == current->name())
        return;
    if (!server && !current)
        return;
    m_selectedServer = server;
    if (server)
        m_environment.userDefaults().setObject(server->name(), DefaultServerNameKey);
    else
        m_environment.userDefaults().removeObjectForKey(DefaultServerNameKey);
    // Stopping cancels a page still on its way, and pageFinished then drops it instead of adding
    // card sets of the former server to the cleared list.
    if (m_listManager->isDownloading())
        m_listManager->stopCardSetListLoading();
    clearLoadedCardSetList();
    m_environment.notificationCenter().post(kORSelectedServerDidChange);
}

void ORDataController::loginToServer(const ORCardSetServerPtr &server, const QString &username,
                                     const QString &password)
{
    if (!server)
        return;
    server->setUsername(username);
    server->setPassword(password);
    // Only the user name goes to the user defaults here, under a key made from the server's name.
    m_environment.userDefaults().setObject(username, usernameDefaultsKey(server->name()));
}

void ORDataController::logoutFromServer(const ORCardSetServerPtr &server)
{
    if (!server)
        return;
    // The remembered user name stays, so the service has it again at the
    // next start; the password is gone.
    server->setUsername(QString());
    server->setPassword(QString());
}

// The common start of new lists. Extra tags stay in the list manager from one list to the next, so
// the caller sets or clears them first. The results key and the sort flag are kept because later
// pages need them again.
void ORDataController::startList(const QString &url, const QString &resultsKey, bool sorted)
{
    const ORCardSetServerPtr server = selectedServer();
    if (!server)
        return;
    clearLoadedCardSetList();
    m_isCardSetListFullyDownloaded = false;
    m_shouldSortDownloadedCardSetList = sorted;
    m_currentResultsKey = resultsKey;
    m_listManager->downloadNewCardSetListWithURL(url, server, resultsKey);
}

void ORDataController::loadMyCardsFromSelectedServer()
{
    const ORCardSetServerPtr server = selectedServer();
    if (!server)
        return;
    m_listManager->setAdditionalTags(std::nullopt);
    startList(server->urlStringForUserCardSets(), server->userNotesResultsKey(), true);
}

void ORDataController::loadMyFavoriteCardsFromSelectedServer()
{
    const ORCardSetServerPtr server = selectedServer();
    if (!server)
        return;
    m_listManager->setAdditionalTags(std::nullopt);
    startList(server->urlStringForUserFavoriteCardSets(), server->favoriteResultsKey(), true);
}

void ORDataController::loadFoundCardSetsOnSelectedServerForTags(const QStringList &tags)
{
    m_shouldSortDownloadedCardSetList = false;
    const ORCardSetServerPtr server = selectedServer();
    if (tags.isEmpty() || !server)
        return;
    // The service is asked for the first tag alone and the others are checked on arrival: for
    // "french", "verbs" and "a1" the URL is made from "french", and the manager keeps the card
    // sets that hold "verbs" and "a1".
    if (tags.size() > 1)
        m_listManager->setAdditionalTags(tags.mid(1));
    else
        m_listManager->setAdditionalTags(std::nullopt);
    startList(server->urlStringForCardSetsForTag(tags.first()), server->searchResultsKey(), false);
}

void ORDataController::loadNextPageOfCardSets()
{
    m_listManager->loadNextPageOfCardSetsFromServer(selectedServer(), m_currentResultsKey);
}

void ORDataController::loadNotesFromSelectedCardSet()
{
    const ORCardSetPtr cardSet = selectedCardSet();
    const ORCardSetServerPtr server = selectedServer();
    if (!cardSet || !server)
        return;
    m_downloadingCardSetsArray.push_back(cardSet);
    // Quitting waits for the downloads or stops them.
    if (!m_busy)
        m_busy = LongWork::of(m_environment).begin(QObject::tr("store download"), [this] {
            // A copy, because each cancel erases from the member array while this loop runs.
            const std::vector<ORCardSetPtr> downloading = m_downloadingCardSetsArray;
            for (const ORCardSetPtr &item : downloading)
                cancelLoadingNotesFromCardSet(item);
        });
    m_notesManager->downloadNotesWithURL(server->urlStringForNotesForCardSetsWithId(cardSet->idAtServer()),
                                         server, cardSet);
}

void ORDataController::cancelLoadingNotesFromCardSet(const ORCardSetPtr &cardSet)
{
    if (!cardSet)
        return;
    m_notesManager->cancelDownloadingNotesInCardSet(cardSet);
    removeFromDownloading(cardSet.get());
}

void ORDataController::checkValidityOfUsername(const QString &username)
{
    const ORCardSetServerPtr server = selectedServer();
    if (!server)
        return;
    m_listManager->setAdditionalTags(std::nullopt);
    // The outcome comes as kORCardSetListDidFinishValidationCheck, which this class does not
    // observe; the loaded card sets stay as they are.
    m_listManager->checkValidityOfURL(server->urlStringForCardSetsOfUser(username), server,
                                      server->userNotesResultsKey());
}

void ORDataController::clearLoadedCardSetList()
{
    // The selected card set goes with the list. Card sets whose notes have arrived stay in
    // m_downloadedCardSets.
    m_selectedCardSet.reset();
    m_loadedCardSetListArray.clear();
}

void ORDataController::deleteDownloadedAssetsForCardSet(const ORCardSetPtr &cardSet)
{
    if (!cardSet)
        return;
    cardSet->deleteAllNotes();
    m_downloadedCardSets.remove(cardSet->key());
}

QString ORDataController::folderPathForMediaType(int mediaType) const
{
    return lk::cardstore::folderPathForMediaType(m_environment.paths().temporaryDirectory(), mediaType);
}

void ORDataController::pageArrived(const Notification &notification)
{
    m_isCardSetListFullyDownloaded = m_listManager->isLastPageDownloaded();
    const auto &page = m_listManager->cardSetListArray();
    // After a failed page the batch is empty, since the manager clears it before each page
    // request, so no earlier batch is added twice.
    if (!page.empty()) {
        m_loadedCardSetListArray.insert(m_loadedCardSetListArray.end(), page.begin(), page.end());
        if (m_shouldSortDownloadedCardSetList) {
            // The whole list is sorted again, as a later page may bring titles that belong between
            // earlier ones: Beta and delta, then alpha, become alpha, Beta, delta. Equal titles
            // keep their order of arrival.
            std::stable_sort(m_loadedCardSetListArray.begin(), m_loadedCardSetListArray.end(),
                             [](const ORCardSetPtr &a, const ORCardSetPtr &b) {
                                 return a->title().compare(b->title(), Qt::CaseInsensitive) < 0;
                             });
        }
    }
    // A page that failed without a message takes the second branch, so listeners still learn that
    // loading has ended.
    const QString message = notification.userInfo.value(ORNotificationObjectKey).toString();
    if (!message.isEmpty())
        m_environment.notificationCenter().post(kORLoadingError, nullptr,
                                                {{ORNotificationObjectKey, message}});
    else
        m_environment.notificationCenter().post(kORDataControllerDidAddDownloadedCardSetList, this);
}

void ORDataController::removeFromDownloading(const ORCardSet *cardSet)
{
    // Compares addresses and never follows the pointer, which notesFailed takes from a
    // notification. A card set that is no longer listed, such as one already cancelled, is simply
    // not found.
    std::erase_if(m_downloadingCardSetsArray,
                  [cardSet](const ORCardSetPtr &item) { return item.get() == cardSet; });
    if (m_downloadingCardSetsArray.empty() && m_busy) {
        // On the next pass: the import of what arrived starts in this one
        // and keeps quitting waiting.
        std::shared_ptr<LongWork::Handle> ticket(std::move(m_busy));
        // The move has emptied m_busy, so a download started before this call runs takes a handle
        // of its own.
        m_environment.mainExecutor().post([ticket] {});
    }
}

void ORDataController::notesArrived(const Notification &notification)
{
    // A missing value, or one of another type, converts to null and is ignored.
    const auto cardSet = notification.userInfo.value(ORNotificationCardSetKey).value<ORCardSetPtr>();
    if (!cardSet)
        return;
    m_downloadedCardSets.insert(cardSet->key(), cardSet);
    removeFromDownloading(cardSet.get());
}

void ORDataController::notesFailed(const Notification &notification)
{
    removeFromDownloading(static_cast<const ORCardSet *>(notification.object));
    // Without a message the failure is not announced from here; only the bookkeeping is undone.
    const QVariant message = notification.userInfo.value(ORNotesDidFailErrorMessage);
    if (message.isValid())
        m_environment.notificationCenter().post(kORLoadingError, nullptr,
                                                {{ORNotificationObjectKey, message}});
}

} // namespace lk::cardstore
