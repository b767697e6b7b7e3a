/*
 * Tests the managers that download card set lists and notes, with replies from an in-memory
 * fetcher instead of a network. Each test gets a virtual environment, a recorder of the store's
 * notifications and a server description built with 3, the number of sets that makes a full page
 * here. A test serves replies, starts a download, pumps the event loop until the expected
 * notification arrives, and then checks the manager, the card set and the media files. Tests of
 * late or cancelled work hold a fetch part way, act while it is stuck, and then release it.
 */
#include "cardstore/CardStoreTestSupport.h"
#include "cardstore/download/ORCardSetListDownloadManager.h"
#include "cardstore/download/ORNotesDownloadManager.h"
#include "cardstore/download/ORStoreNotifications.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace lk::cardstore;
using namespace lk::cardstore::test;

namespace {

// Every notification of the store, in order.
struct Recorder
{
    explicit Recorder(lk::NotificationCenter &center) : center(center)
    {
        // The observer captures this and is registered with this as its owner, so the destructor
        // can remove it before the pointer dangles.
        center.addObserver(
            {}, nullptr,
            [this](const lk::Notification &n) {
                // Other notifications on the same center are left out, since tests compare the
                // complete list of names.
                if (n.name.startsWith("kOR"))
                    posted.push_back(n);
            },
            this);
    }
    ~Recorder() { center.removeObserversOwnedBy(this); }
    QStringList names() const
    {
        QStringList list;
        for (const auto &n : posted)
            list << n.name;
        return list;
    }
    int count(const QString &name) const { return int(names().count(name)); }
    // Counts from the start of the test, not from the call: to wait for a second finish, pass 2.
    // With 1 it would return at once on the finish already recorded. It gives up with false after
    // 20 seconds.
    bool waitFor(const QString &name, int times = 1)
    {
        return lk::pumpEventsUntil([&] { return count(name) >= times; }, 20000);
    }
    lk::NotificationCenter &center;
    std::vector<lk::Notification> posted;
};

class CardStoreManagers : public ::testing::Test
{
protected:
    std::unique_ptr<lk::Environment> m_environment = lk::Environment::makeVirtual();
    std::shared_ptr<MemoryFetcher> m_fetcher = std::make_shared<MemoryFetcher>();
    // Must stay declared after m_environment: it is built from that environment's center, and its
    // destructor, which runs first, still uses the center.
    Recorder m_recorder{m_environment->notificationCenter()};
    ORCardSetServerPtr m_server = ORCardSetServer::fromDescription(quizletDescription("http://m", 3));
    QString page(int n) const
    {
        // Page 1 is the tag's own URL and later pages are reached by stepping n - 1 times, so
        // page(3) steps twice. The URLs to serve thus come from the same server object that the
        // manager is given.
        const QString first = m_server->urlStringForCardSetsForTag("x");
        QString url = first;
        for (int i = 1; i < n; ++i)
            url = m_server->nextPageURLStringFromURLString(url);
        return url;
    }
    QStringList ids(const std::vector<ORCardSetPtr> &sets) const
    {
        QStringList list;
        for (const auto &s : sets)
            list << s->key();
        return list;
    }
    QStringList mediaFiles() const
    {
        // "7" is the server id the notes tests give their card set. A folder that doesn't exist
        // lists as empty, so "no files" also holds when nothing was ever stored.
        QDir dir(m_environment->paths().temporaryDirectory() + "/ORImagesFolder/7");
        return dir.entryList(QDir::Files);
    }
};

} // namespace

// Neighbouring pages overlap by one set, as when a list shifts between two requests. The manager
// must drop the repeats and judge by what is left whether the list has ended.
TEST_F(CardStoreManagers, PagesDropDuplicatesAndEndWhenShort)
{
    ORCardSetListDownloadManager manager(*m_environment, m_fetcher);
    m_fetcher->serve(page(1), setsReply({1, 2, 3}));
    m_fetcher->serve(page(2), setsReply({3, 4, 5, 6}));
    m_fetcher->serve(page(3), setsReply({6, 7, 8, 9}));

    manager.downloadNewCardSetListWithURL(page(1), m_server, "sets");
    EXPECT_TRUE(manager.isDownloading());
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading));
    // cardSetListArray() holds the newest page only, not all sets so far; the checks after the
    // later pages show the same.
    EXPECT_EQ(ids(manager.cardSetListArray()), QStringList({"1", "2", "3"}));
    EXPECT_FALSE(manager.isLastPageDownloaded());
    EXPECT_FALSE(manager.isDownloading());

    manager.loadNextPageOfCardSetsFromServer(m_server, "sets");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading, 2));
    // The page held 4 sets, 3 of them new: a full page, so more may come.
    EXPECT_EQ(ids(manager.cardSetListArray()), QStringList({"4", "5", "6"}));
    EXPECT_FALSE(manager.isLastPageDownloaded());

    manager.loadNextPageOfCardSetsFromServer(m_server, "sets");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading, 3));
    // 4 sets in the reply but only 3 pass: the count after filtering decides.
    EXPECT_EQ(ids(manager.cardSetListArray()), QStringList({"7", "8", "9"}));
    EXPECT_FALSE(manager.isLastPageDownloaded());

    // Set 9 was already on page 3, so only 10 is new. One new set is fewer than three, and the
    // list ends here.
    m_fetcher->serve(page(4), setsReply({9, 10}));
    manager.loadNextPageOfCardSetsFromServer(m_server, "sets");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading, 4));
    EXPECT_TRUE(manager.isLastPageDownloaded());
    // After the last page this call must do nothing. The two checks below prove it: there are four
    // requests, not five, and no fifth pair of begin and finish.
    manager.loadNextPageOfCardSetsFromServer(m_server, "sets");
    EXPECT_FALSE(manager.isDownloading());
    EXPECT_EQ(m_fetcher->requested(), QStringList({page(1), page(2), page(3), page(4)}));
    EXPECT_EQ(m_recorder.names(),
              QStringList({kORCardSetListDidBeginDownloading, kORCardSetListDidFinishDownloading,
                           kORCardSetListDidBeginDownloading, kORCardSetListDidFinishDownloading,
                           kORCardSetListDidBeginDownloading, kORCardSetListDidFinishDownloading,
                           kORCardSetListDidBeginDownloading, kORCardSetListDidFinishDownloading}));
}

// Each tag may be found in a different field, but none may be missing.
TEST_F(CardStoreManagers, ExtraTagsMustAllBeFoundIgnoringCase)
{
    const auto set = [](const QString &title, const QString &description, const QString &author,
                        const QString &tags) {
        ORCardSet s;
        s.setTitle(title);
        s.setDescriptionText(description);
        s.setAuthorName(author);
        s.setTags(tags);
        return s;
    };
    const QStringList tags = {"biology", "cells"};
    EXPECT_TRUE(
        ORCardSetListDownloadManager::cardSetMatchesTags(set("Biology", "All about CELLS", "", ""), tags));
    // "cells" is found in the author and "biology" in the tags, so the title and description
    // needn't match.
    EXPECT_TRUE(ORCardSetListDownloadManager::cardSetMatchesTags(set("x", "", "cells", "biology"), tags));
    // The stored description "other" replaces the made-up one, and no field contains "cells".
    EXPECT_FALSE(ORCardSetListDownloadManager::cardSetMatchesTags(set("biology", "other", "", ""), tags));
    // The made-up description counts too: "Created by cells ...".
    EXPECT_TRUE(ORCardSetListDownloadManager::cardSetMatchesTags(set("biology", "", "cells", ""), tags));
}

// Starts a second list while the first page is still being fetched; only the second may leave sets
// or a finish notification.
TEST_F(CardStoreManagers, ANewListThrowsTheOldPageAway)
{
    ORCardSetListDownloadManager manager(*m_environment, m_fetcher);
    const QString old = "http://m/old";
    m_fetcher->serve(old, setsReply({1, 2, 3}));
    m_fetcher->serve(page(1), setsReply({4}));
    m_fetcher->hold(old);
    manager.downloadNewCardSetListWithURL(old, m_server, "sets");
    // Makes sure the old request is really under way, so the second call replaces a running fetch
    // and not one that hasn't begun.
    ASSERT_TRUE(m_fetcher->waitUntilHeld());
    manager.downloadNewCardSetListWithURL(page(1), m_server, "sets");
    // The list is emptied at once, before the new reply is in.
    EXPECT_TRUE(manager.cardSetListArray().empty());
    EXPECT_FALSE(manager.isLastPageDownloaded());
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading));
    // Released only after the new list has finished, which is the order in which a late reply
    // could overwrite good data.
    m_fetcher->release();
    // The old page got its whole reply after the cancel: still nothing of it.
    ASSERT_TRUE(lk::pumpEventsUntil([&] { return !manager.isDownloading(); }, 20000));
    // Runs what is still queued for the main thread, so that a late result of the old page would
    // show in the checks below.
    m_environment->mainExecutor().runPending();
    EXPECT_EQ(ids(manager.cardSetListArray()), QStringList({"4"}));
    EXPECT_EQ(m_recorder.count(kORCardSetListDidFinishDownloading), 1);
    // The new page brought one set, fewer than three, so it is also the last.
    EXPECT_TRUE(manager.isLastPageDownloaded());
}

TEST_F(CardStoreManagers, FailedPagesAndTheLoginCheck)
{
    ORCardSetListDownloadManager manager(*m_environment, m_fetcher);
    // An error reply with its own text must pass that text on to the user, behind a fixed
    // introduction.
    m_fetcher->serve("http://m/error",
                     json({{"response_type", "error"}, {"error", QJsonObject{{"long_text", "Bad"}}}}));
    // Valid JSON, but a string and not an object, so there is no message to extract and the
    // general text is used.
    m_fetcher->serve("http://m/bare", "\"just text\"");
    manager.downloadNewCardSetListWithURL("http://m/error", m_server, "sets");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading));
    EXPECT_EQ(m_recorder.posted.back().userInfo.value(ORNotificationObjectKey).toString(),
              "The following error occurred while communicating with server:\nBad");
    // A failed page also ends the list, so nothing further is loaded after it.
    EXPECT_TRUE(manager.isLastPageDownloaded());

    manager.downloadNewCardSetListWithURL("http://m/bare", m_server, "sets");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishDownloading, 2))
        << m_recorder.names().join(",").toStdString();
    EXPECT_EQ(m_recorder.posted.back().userInfo.value(ORNotificationObjectKey).toString(),
              "Could not connect to the online service, or there were no results.");

    m_fetcher->serve("http://m/user/ann", setsReply({1}));
    manager.checkValidityOfURL("http://m/user/ann", m_server, "ignored");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishValidationCheck));
    EXPECT_TRUE(m_recorder.posted.back().userInfo.value(ORNotificationObjectKey).toBool());
    // Nothing was served for this URL. The failed fetch still ends in a finish notification,
    // carrying false, so a waiting caller always hears back.
    manager.checkValidityOfURL("http://m/user/nobody", m_server, "sets");
    ASSERT_TRUE(m_recorder.waitFor(kORCardSetListDidFinishValidationCheck, 2));
    EXPECT_FALSE(m_recorder.posted.back().userInfo.value(ORNotificationObjectKey).toBool());
    // Set 1 from the successful check must not show up in the list.
    EXPECT_TRUE(manager.cardSetListArray().empty());
}

// Follows a download through its states: 2 as soon as it is started, 4 when finished and 5 when
// failed.
TEST_F(CardStoreManagers, NotesDownloadSucceeds)
{
    ORNotesDownloadManager manager(*m_environment, m_fetcher);
    auto cardSet = std::make_shared<ORCardSet>();
    cardSet->setIdAtServer(7);
    m_fetcher->serve("http://m/notes", notesReply(3, "http://m/i.png"));
    m_fetcher->serve("http://m/i.png", "png");
    manager.downloadNotesWithURL("http://m/notes", m_server, cardSet);
    EXPECT_EQ(cardSet->downloadState(), 2);
    // Checked without pumping the event loop, so both notifications must be posted within the call
    // itself.
    EXPECT_EQ(m_recorder.names().mid(0, 2),
              QStringList({kORNotesDidBeginDownloading, kORNotesDidUpdateProgressDownloading}));
    ASSERT_TRUE(m_recorder.waitFor(kORNotesDidFinishDownloading));
    EXPECT_EQ(cardSet->downloadState(), 4);
    EXPECT_EQ(cardSet->downloadPercentage(), 1.0);
    ASSERT_TRUE(cardSet->notes());
    EXPECT_EQ(cardSet->notes()->size(), 3u);
    // Three notes but one stored file: the reply's image belongs to a single note.
    EXPECT_EQ(mediaFiles().size(), 1);
    EXPECT_EQ(m_recorder.names().back(), kORNotesDidFinishDownloading);
    // The finished download must be removed from the manager's count, not just marked as done.
    EXPECT_EQ(manager.downloadCount(), 0);

    // A failure with a message.
    auto failing = std::make_shared<ORCardSet>();
    failing->setIdAtServer(8);
    m_fetcher->serve("http://m/notes-error",
                     json({{"response_type", "error"}, {"error", QJsonObject{{"long_text", "Gone"}}}}));
    manager.downloadNotesWithURL("http://m/notes-error", m_server, failing);
    ASSERT_TRUE(m_recorder.waitFor(kORNotesDidFailDownloading));
    EXPECT_EQ(failing->downloadState(), 5);
    EXPECT_EQ(m_recorder.posted.back().userInfo.value(ORNotesDidFailErrorMessage).toString(),
              "The following error occurred while communicating with server:\nGone");
}

// Cancels at the latest moment, when the operation would otherwise end in success. The cancel must
// win and leave neither notes nor media behind.
TEST_F(CardStoreManagers, ACancelThatLandsLateStillCancels)
{
    ORNotesDownloadManager manager(*m_environment, m_fetcher);
    auto cardSet = std::make_shared<ORCardSet>();
    cardSet->setIdAtServer(7);
    m_fetcher->serve("http://m/notes", notesReply(2, "http://m/i.png"));
    m_fetcher->serve("http://m/i.png", "png");
    // The last note's image is being fetched: the operation's last check
    // has passed when the cancel comes.
    m_fetcher->hold("http://m/i.png");
    manager.downloadNotesWithURL("http://m/notes", m_server, cardSet);
    ASSERT_TRUE(m_fetcher->waitUntilHeld());
    manager.cancelDownloadingNotesInCardSet(cardSet);
    // The state is 6 at once, while the fetch is still stuck; the failure notification comes only
    // after the release.
    EXPECT_EQ(cardSet->downloadState(), 6);
    m_fetcher->release();
    ASSERT_TRUE(m_recorder.waitFor(kORNotesDidFailDownloading));
    EXPECT_EQ(m_recorder.count(kORNotesDidFinishDownloading), 0);
    // A cancel is reported as a failure without a message, and the missing key is how an observer
    // tells it from a real error.
    EXPECT_FALSE(m_recorder.posted.back().userInfo.contains(ORNotesDidFailErrorMessage));
    EXPECT_EQ(cardSet->downloadState(), 6);
    EXPECT_EQ(cardSet->downloadPercentage(), 0.0);
    // The list exists but is empty, which differs from notes that were never loaded.
    EXPECT_TRUE(cardSet->notes() && cardSet->notes()->empty());
    EXPECT_TRUE(mediaFiles().isEmpty());
}

// Two downloads of the same set write to the same folder. When the replaced one ends late, its
// cleanup must not touch the files, state or notes of the newer one.
TEST_F(CardStoreManagers, AStaleEndDeletesItsOwnMediaOnly)
{
    ORNotesDownloadManager manager(*m_environment, m_fetcher);
    auto cardSet = std::make_shared<ORCardSet>();
    cardSet->setIdAtServer(7);
    m_fetcher->serve("http://m/notes", notesReply(2, "http://m/i.png"));
    m_fetcher->serve("http://m/i.png", "png");
    m_fetcher->hold("http://m/i.png");
    manager.downloadNotesWithURL("http://m/notes", m_server, cardSet);
    ASSERT_TRUE(m_fetcher->waitUntilHeld());
    // A second download of the same set replaces the first's entries.
    manager.downloadNotesWithURL("http://m/notes", m_server, cardSet);
    // The second download finishes while the first is still held, so the files listed next belong
    // to the second alone.
    ASSERT_TRUE(m_recorder.waitFor(kORNotesDidFinishDownloading));
    const QStringList second = mediaFiles();
    ASSERT_EQ(second.size(), 1);
    m_fetcher->release();
    ASSERT_TRUE(lk::pumpEventsUntil(
        [&] { return mediaFiles().size() == 1 && m_fetcher->requested().size() == 4; }, 20000));
    // Let the first operation's end reach the main thread.
    ASSERT_TRUE(
        lk::pumpEventsUntil([&] { return m_environment->mainExecutor().pendingCount() == 0; }, 20000));
    // The condition is never true, so this simply pumps for the full 200 ms, giving a late
    // notification or deletion time to appear.
    lk::pumpEventsUntil([] { return false; }, 200);
    // Compares names, not just the count: one remaining file could otherwise be the first
    // download's.
    EXPECT_EQ(mediaFiles(), second);
    EXPECT_EQ(cardSet->downloadState(), 4);
    EXPECT_EQ(m_recorder.count(kORNotesDidFinishDownloading), 1);
    // The replaced download ends silently, with neither a finish nor a failure.
    EXPECT_EQ(m_recorder.count(kORNotesDidFailDownloading), 0);
    ASSERT_TRUE(cardSet->notes());
    // The path kept in the note must still lead to a real file; the image sits on the last note's
    // second facet.
    EXPECT_TRUE(QFile::exists(cardSet->notes()->back()->facets()[1]->image()->filePath()));
}
