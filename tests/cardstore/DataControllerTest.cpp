/*
 * Tests the data controller from the choice of a service to searches, note downloads and login.
 * Services come from a property list that describe() writes, so it has to run before make() builds
 * the controller. Loading is asynchronous: a test starts an operation, pumps events until the
 * expected notification has arrived, and then reads the controller's state. Replies come from the
 * in-memory fetcher, except in the login test, which sends real requests to a local HTTP server.
 */
#include "cardstore/CardStoreTestSupport.h"
#include "cardstore/LocalHttpServer.h"
#include "cardstore/download/ORDataController.h"
#include "cardstore/download/ORStoreNotifications.h"
#include "cardstore/download/QtHttpFetcher.h"
#include "cardstore/service/ORServersData.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace lk::cardstore;
using namespace lk::cardstore::test;

namespace {

// Services made this way differ only in name and address; the name is what the stored default
// service refers to.
QVariantMap named(const QString &name, const QString &baseUrl, qint64 perPage)
{
    QVariantMap description = quizletDescription(baseUrl, perPage);
    description["name"] = name;
    return description;
}

class CardStoreDataController : public ::testing::Test
{
protected:
    // Writes the user's description of the services, which replaces the
    // shipped one.
    void describe(const QVariantList &services)
    {
        const QString path = userServersDataPath(m_environment->paths());
        // Writing the list does not rely on the folder being there already. A failed assertion
        // below ends only this helper, not the test that called it.
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(lk::PropertyList::writeFile(services, path));
    }
    // Without an argument the controller shares the fixture's fetcher, so a test can serve replies
    // and read the requests after the controller is built.
    std::unique_ptr<ORDataController> make(std::shared_ptr<ORHttpFetcher> fetcher = nullptr)
    {
        return std::make_unique<ORDataController>(*m_environment, fetcher ? fetcher : m_fetcher);
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto &n : m_posted)
            list << n.name;
        return list;
    }
    // Counts from the start of the test, not from the call. Waiting for the second notification of
    // a name therefore needs times = 2, or the first one would satisfy it at once. Returns false
    // after 20 seconds.
    bool waitFor(const QString &name, int times = 1)
    {
        return lk::pumpEventsUntil([&] { return names().count(name) >= times; }, 20000);
    }
    void SetUp() override
    {
        // Listens without a name or sender and keeps only the names starting with kOR. It is
        // registered before a test makes its controller, so early notifications are recorded too.
        m_environment->notificationCenter().addObserver({}, nullptr, [this](const lk::Notification &n) {
            if (n.name.startsWith("kOR"))
                m_posted.push_back(n);
        });
    }

    std::unique_ptr<lk::Environment> m_environment = lk::Environment::makeVirtual();
    std::shared_ptr<MemoryFetcher> m_fetcher = std::make_shared<MemoryFetcher>();
    std::vector<lk::Notification> m_posted;
};

} // namespace

TEST_F(CardStoreDataController, DefaultServiceSelection)
{
    describe({named("Quizlet", "http://q", 2), named("FlashcardExchange", "http://f", 2)});
    lk::UserDefaults &defaults = m_environment->userDefaults();
    EXPECT_EQ(make()->selectedServer()->name(), "Quizlet");
    // The stored name is read when a controller is built, so each check makes a new one.
    defaults.setObject("FlashcardExchange", ORDataController::DefaultServerNameKey);
    EXPECT_EQ(make()->selectedServer()->name(), "FlashcardExchange");
    // A stored name that fits no service leaves nothing selected; the controller does not fall
    // back to Quizlet.
    defaults.setObject("Gone", ORDataController::DefaultServerNameKey);
    EXPECT_FALSE(make()->selectedServer());

    describe({});
    // The stale name is removed so that the missing selection is due to the empty list alone.
    defaults.removeObjectForKey(ORDataController::DefaultServerNameKey);
    EXPECT_FALSE(make()->selectedServer());
}

TEST_F(CardStoreDataController, SelectingAServiceAndSearching)
{
    describe({named("Quizlet", "http://q", 2), named("FlashcardExchange", "http://f", 2)});
    auto controller = make();
    // Quizlet is already selected by default, so selecting it again must post nothing. Only the
    // real change below posts, and it also stores the new name.
    controller->setSelectedServer(controller->serversList()[0]);
    EXPECT_TRUE(m_posted.empty());
    controller->setSelectedServer(controller->serversList()[1]);
    EXPECT_EQ(names(), QStringList({kORSelectedServerDidChange}));
    EXPECT_EQ(m_environment->userDefaults().stringForKey(ORDataController::DefaultServerNameKey),
              "FlashcardExchange");

    // Nothing is served in this test, so the fetch ends in an error, and the finish notification
    // still has to come.
    controller->loadFoundCardSetsOnSelectedServerForTags({"C++ & Java"});
    EXPECT_FALSE(controller->listManager().additionalTags());
    ASSERT_TRUE(waitFor(kORCardSetListDidFinishDownloading));
    controller->loadFoundCardSetsOnSelectedServerForTags({"biology", "cells", "Plant"});
    // Only the first tag goes into the request; the others are kept aside in their order.
    EXPECT_EQ(controller->listManager().additionalTags(), QStringList({"cells", "Plant"}));
    // The finish notification was already counted for the first search, so the wait is on the
    // number of requests instead.
    ASSERT_TRUE(lk::pumpEventsUntil([&] { return m_fetcher->requested().size() >= 2; }, 20000));
    // The ampersand inside the tag has to be encoded as %26, or it would end the q parameter and
    // start another one.
    EXPECT_TRUE(m_fetcher->requested().contains("http://f/sets?q=C%2B%2B%20%26%20Java&dev_key=KEY1"));
    EXPECT_TRUE(m_fetcher->requested().contains("http://f/sets?q=biology&dev_key=KEY1"));
}

TEST_F(CardStoreDataController, MySetsAreSortedOverPagesAndSearchesKeepTheirOrder)
{
    describe({named("Quizlet", "http://q", 2)});
    auto controller = make();
    const auto server = controller->selectedServer();
    server->setUsername("ann");
    // Numbers the sets upwards from firstId, so two pages can have distinct ids. The reply has no
    // response_type and must still be accepted.
    const auto reply = [](const QStringList &titles, qint64 firstId) {
        QJsonArray sets;
        for (const QString &title : titles)
            sets.append(QJsonObject{{"id", firstId++}, {"title", title}});
        return json({{"sets", sets}});
    };
    const QString mine = server->urlStringForUserCardSets();
    m_fetcher->serve(mine, reply({"delta", "Bravo"}, 1));
    m_fetcher->serve(server->nextPageURLStringFromURLString(mine), reply({"alpha", "Charlie"}, 3));
    controller->loadMyCardsFromSelectedServer();
    ASSERT_TRUE(waitFor(kORDataControllerDidAddDownloadedCardSetList));
    controller->loadNextPageOfCardSets();
    ASSERT_TRUE(waitFor(kORDataControllerDidAddDownloadedCardSetList, 2));
    QStringList titles;
    for (const auto &s : controller->loadedCardSetListArray())
        titles << s->title();
    // The pages arrive as delta, Bravo and then alpha, Charlie. The result is sorted across both
    // pages and without regard to case; by character code Bravo and Charlie would come before
    // alpha.
    EXPECT_EQ(titles, QStringList({"alpha", "Bravo", "Charlie", "delta"}));

    const QString search = server->urlStringForCardSetsForTag("x");
    m_fetcher->serve(search, reply({"delta", "Bravo"}, 1));
    m_fetcher->serve(server->nextPageURLStringFromURLString(search), reply({"alpha"}, 3));
    controller->loadFoundCardSetsOnSelectedServerForTags({"x"});
    // A new search clears the old list at once, before any reply has arrived.
    EXPECT_TRUE(controller->loadedCardSetListArray().empty());
    // Two of these notifications came from the user's own sets, so the search's two pages are the
    // third and fourth.
    ASSERT_TRUE(waitFor(kORDataControllerDidAddDownloadedCardSetList, 3));
    controller->loadNextPageOfCardSets();
    ASSERT_TRUE(waitFor(kORDataControllerDidAddDownloadedCardSetList, 4));
    titles.clear();
    for (const auto &s : controller->loadedCardSetListArray())
        titles << s->title();
    EXPECT_EQ(titles, QStringList({"delta", "Bravo", "alpha"}));
    // The second page brings one set where a full page has two, and the list then counts as
    // complete.
    EXPECT_TRUE(controller->isCardSetListFullyDownloaded());

    // Replaces the search's first page with an error reply. The message sits one level down
    // because the description names its key as error.long_text.
    m_fetcher->serve(search,
                     json({{"response_type", "error"}, {"error", QJsonObject{{"long_text", "Busy"}}}}));
    controller->loadFoundCardSetsOnSelectedServerForTags({"x"});
    ASSERT_TRUE(waitFor(kORLoadingError));
}

TEST_F(CardStoreDataController, DownloadsCancelsAndDeletesAssets)
{
    describe({named("Quizlet", "http://q", 2)});
    auto controller = make();
    const auto server = controller->selectedServer();
    auto cardSet = std::make_shared<ORCardSet>();
    // The id has to be 7 to agree with notesReply(), and it returns as the text key "7" among the
    // downloaded sets.
    cardSet->setIdAtServer(7);
    const QString notes = server->urlStringForNotesForCardSetsWithId(7);
    m_fetcher->serve(notes, notesReply(2, "http://q/i.png"));
    m_fetcher->serve("http://q/i.png", "png");
    controller->setSelectedCardSet(cardSet);
    controller->loadNotesFromSelectedCardSet();
    // The set is listed as downloading as soon as the call returns, before any events are pumped.
    EXPECT_EQ(controller->downloadingCardSetsArray().size(), 1u);
    ASSERT_TRUE(waitFor(kORNotesDidFinishDownloading));
    EXPECT_TRUE(controller->downloadingCardSetsArray().empty());
    ASSERT_TRUE(controller->downloadedCardSets().contains("7"));
    // notesReply() puts the picture on the last note, and its definition is facet 1.
    const QString file = cardSet->notes()->back()->facets()[1]->image()->filePath();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(file.startsWith(controller->folderPathForMediaType(1)));
    controller->deleteDownloadedAssetsForCardSet(nullptr);
    controller->deleteDownloadedAssetsForCardSet(cardSet);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(controller->downloadedCardSets().isEmpty());

    // A cancelled download leaves the downloading list quietly.
    m_fetcher->hold(notes);
    // The reply is still served from the first download, so without the cancel this one would
    // succeed as well.
    controller->loadNotesFromSelectedCardSet();
    // Waiting until the fetch is held makes the cancel hit a running operation and not one that
    // has yet to start.
    ASSERT_TRUE(m_fetcher->waitUntilHeld());
    controller->cancelLoadingNotesFromCardSet(cardSet);
    // The set leaves the list at the cancel itself, while its fetch is still blocked.
    EXPECT_TRUE(controller->downloadingCardSetsArray().empty());
    m_fetcher->release();
    ASSERT_TRUE(waitFor(kORNotesDidFailDownloading));
    // The cancelled operation reports its end as a failed download but must not raise the general
    // loading error.
    EXPECT_EQ(names().count(kORLoadingError), 0);
    EXPECT_EQ(cardSet->downloadState(), 6);
}

TEST_F(CardStoreDataController, LoginThroughTheServerKeepsThePasswordInMemory)
{
    // A real server is used so that its log shows the request as it was sent, headers included.
    LocalHttpServer http;
    ASSERT_TRUE(http.isRunning());
    describe({named("Quizlet", http.url(""), 2)});
    auto controller = make(std::make_shared<QtHttpFetcher>(5000));
    const auto server = controller->selectedServer();
    http.serve("/mine", setsReply({1}));

    const QString password = "s3cret-Pa55";
    controller->loginToServer(server, "Ann.Lee", password);
    controller->checkValidityOfUsername("Ann.Lee");
    ASSERT_TRUE(waitFor(kORCardSetListDidFinishValidationCheck));
    EXPECT_TRUE(m_posted.back().userInfo.value(ORNotificationObjectKey).toBool());
    controller->loadMyCardsFromSelectedServer();
    ASSERT_TRUE(waitFor(kORDataControllerDidAddDownloadedCardSetList));
    // Writes the defaults to their file, which is read back below.
    ASSERT_TRUE(m_environment->userDefaults().synchronize());

    QFile defaults(m_environment->paths().userDefaultsFile());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    const QByteArray stored = defaults.readAll();
    // Finding the user name shows that the login data did reach the file, so the absence of the
    // password means something.
    EXPECT_TRUE(stored.contains("Ann.Lee"));
    EXPECT_FALSE(stored.contains(password.toUtf8()));
    const QByteArray log = http.requestLog();
    // The request carries the name in lower case, as the service description demands, while the
    // defaults keep it as typed.
    EXPECT_TRUE(log.contains("GET /mine?creator=ann.lee&dev_key=KEY1 HTTP/1.1"));
    EXPECT_FALSE(log.contains(password.toUtf8()));
    EXPECT_FALSE(log.contains("Authorization"));
    EXPECT_EQ(server->password(), password);

    // Signed out, the password gone; the user name stays for the next start.
    controller->logoutFromServer(server);
    EXPECT_EQ(server->password(), "");
    EXPECT_EQ(server->username(), "");
    // The controller's server object forgets the name, but the stored copy stays under the
    // service's own key.
    EXPECT_EQ(m_environment->userDefaults().stringForKey(usernameDefaultsKey("Quizlet")), "Ann.Lee");
}
