#pragma once

#include "cardstore/download/ORCardSetListDownloadManager.h"
#include "cardstore/download/ORNotesDownloadManager.h"
#include "foundation/Environment.h"
#include "foundation/LongWork.h"
#include "foundation/NotificationCenter.h"

#include <QHash>

namespace lk::cardstore {

// The one object the store browser talks to: the services and the selected
// one (remembered in the user defaults), the card-set list shown (all pages
// so far), the sets being downloaded and those whose notes have arrived.
// It drives the two download managers and turns their notifications into
// the browser's.
//
// One per environment (Environment::part<ORDataController>(), with the real
// fetcher); tests make their own with a fetcher of their choice. Main
// thread only.
//
// Passwords live in the services' memory only: never in the defaults, a
// file, a log or a request.
class ORDataController : public Environment::Part
{
public:
    explicit ORDataController(Environment &environment);
    ORDataController(Environment &environment, std::shared_ptr<ORHttpFetcher> fetcher);
    ~ORDataController() override;

    static const QString DefaultServerNameKey; // "ORDefaultServerName"

    void loadServers();
    void updateDefaultServerSelection();
    const std::vector<ORCardSetServerPtr> &serversList() const { return m_serversList; }
    ORCardSetServerPtr selectedServer() const { return m_selectedServer.lock(); }
    void setSelectedServer(const ORCardSetServerPtr &server);

    // Signing in: the user name goes to "usernameFor<name>", the password
    // stays in memory. Logging out signs the service out and forgets the
    // password; the remembered user name stays for the next start.
    void loginToServer(const ORCardSetServerPtr &server, const QString &username, const QString &password);
    void logoutFromServer(const ORCardSetServerPtr &server);

    void loadMyCardsFromSelectedServer();
    void loadMyFavoriteCardsFromSelectedServer();
    void loadFoundCardSetsOnSelectedServerForTags(const QStringList &tags);
    void loadNextPageOfCardSets();
    void loadNotesFromSelectedCardSet();
    void cancelLoadingNotesFromCardSet(const ORCardSetPtr &cardSet);
    void checkValidityOfUsername(const QString &username);
    void clearLoadedCardSetList();
    void deleteDownloadedAssetsForCardSet(const ORCardSetPtr &cardSet);
    // The type's temporary media folder, made when missing; empty for a type
    // without one.
    QString folderPathForMediaType(int mediaType) const;

    const std::vector<ORCardSetPtr> &loadedCardSetListArray() const { return m_loadedCardSetListArray; }
    const std::vector<ORCardSetPtr> &downloadingCardSetsArray() const { return m_downloadingCardSetsArray; }
    const QHash<QString, ORCardSetPtr> &downloadedCardSets() const { return m_downloadedCardSets; }
    ORCardSetPtr selectedCardSet() const { return m_selectedCardSet.lock(); }
    void setSelectedCardSet(const ORCardSetPtr &cardSet) { m_selectedCardSet = cardSet; }
    bool isCardSetListFullyDownloaded() const { return m_isCardSetListFullyDownloaded; }

    ORCardSetListDownloadManager &listManager() { return *m_listManager; }

private:
    void startList(const QString &url, const QString &resultsKey, bool sorted);
    void pageArrived(const Notification &notification);
    void notesArrived(const Notification &notification);
    void notesFailed(const Notification &notification);
    void removeFromDownloading(const ORCardSet *cardSet);

    Environment &m_environment;
    std::unique_ptr<ORCardSetListDownloadManager> m_listManager;
    std::unique_ptr<ORNotesDownloadManager> m_notesManager;
    std::vector<ORCardSetServerPtr> m_serversList;
    std::weak_ptr<ORCardSetServer> m_selectedServer;
    std::vector<ORCardSetPtr> m_loadedCardSetListArray;
    std::vector<ORCardSetPtr> m_downloadingCardSetsArray;
    // Held while a download is going.
    LongWork::Ticket m_busy;
    QHash<QString, ORCardSetPtr> m_downloadedCardSets;
    std::weak_ptr<ORCardSet> m_selectedCardSet;
    bool m_isCardSetListFullyDownloaded = false;
    bool m_shouldSortDownloadedCardSetList = false;
    QString m_currentResultsKey;
};

} // namespace lk::cardstore
