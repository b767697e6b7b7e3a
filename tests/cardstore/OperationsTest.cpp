/*
 * Runs the store's download operations and its note builders against a real HTTP server on the
 * loopback and checks what comes out of good, broken, oversized and unfinished replies. One
 * LocalHttpServer serves the whole suite, while the fetcher and the folder for images are new for
 * each test. A test first tells the server what to answer under a path, then either runs an
 * operation on a queue and reads its results once the queue is done, or calls the fetcher or a
 * service's note builder directly. Paths such as /flood, /huge, /stall and /trickle are used
 * without being set up first.
 */
#include "cardstore/CardStoreTestSupport.h"
#include "cardstore/LocalHttpServer.h"
#include "cardstore/download/ORDownloadOperation.h"
#include "cardstore/download/QtHttpFetcher.h"
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace lk::cardstore;
using namespace lk::cardstore::test;

namespace {

// Expected where a reply gives no usable answer: empty, not JSON, of an unknown response type, too
// long or stalled. It differs from the shorter "Could not connect to the online service.", which
// is expected when the server does answer with an error but its text is not a string.
const QString NoConnection = "Could not connect to the online service, or there were no results.";

// gtest makes a new fixture object for each test, so the fetcher and the temporary folder are not
// shared between tests. The server is static and therefore is: a test has to serve the paths it
// relies on itself instead of counting on an earlier one.
class CardStoreOperations : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = new LocalHttpServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // A fatal failure in SetUp() makes gtest skip the test body, so no test goes on to ask a
    // server that is not listening.
    void SetUp() override { ASSERT_TRUE(s_server->isRunning()); }

    // Builds a new service from the description on each call, so that a name or password set on
    // one does not show up in another.
    ORCardSetServerPtr service(qint64 perPage = 20) const
    {
        return ORCardSetServer::fromDescription(quizletDescription(s_server->url(""), perPage));
    }

    // Runs an operation on a real queue thread.
    template <class Op> void run(const std::shared_ptr<Op> &operation)
    {
        lk::OperationQueue queue("test");
        queue.addOperation(operation);
        // Waiting here lets the caller read the results on the test's own thread without a lock,
        // as the operation has ended by then. The operation is held by a shared pointer and so
        // outlives the queue.
        queue.waitUntilAllOperationsAreFinished();
    }

    // Returns the finished operation, not a running one. The results key names the member of the
    // reply that holds the sets.
    std::shared_ptr<ORCardSetListDownloadOperation> list(const QString &path,
                                                         const QString &resultsKey = "sets")
    {
        auto operation = std::make_shared<ORCardSetListDownloadOperation>(service(), s_server->url(path),
                                                                          resultsKey, m_fetcher);
        run(operation);
        return operation;
    }

    static LocalHttpServer *s_server;
    std::shared_ptr<QtHttpFetcher> m_fetcher = std::make_shared<QtHttpFetcher>(2000);
    // QTemporaryDir deletes the folder with its contents when the fixture goes, so stored images
    // do not pile up between runs.
    QTemporaryDir m_temp;
};

LocalHttpServer *CardStoreOperations::s_server = nullptr;

} // namespace

TEST_F(CardStoreOperations, RepliesAndTheirOutcomes)
{
    // The last column tells an absent list from a short one. A reply with "sets": [] and one
    // without "sets" both succeed but leave the list null, hence -1 and not 0. In "arrayroot" the
    // reply is taken from the array's first element, and of its two sets the second has a number
    // as its title and is dropped, which leaves 1. The error cases come with status 404 and 500,
    // and the body is read all the same: "No such user" ends up in the message.
    const struct
    {
        const char *name;
        QByteArray body;
        int status;
        bool succeeded;
        QString message;
        int sets; // -1: none
    } cases[] = {
        {"empty", "", 200, false, NoConnection, -1},
        {"notjson", "<html>", 200, false, NoConnection, -1},
        {"badutf8", "{\"sets\": [\"\xff\xfe\"]}", 200, false, NoConnection, -1},
        {"bare", "42", 200, false, NoConnection, -1},
        {"arrayofvalue", "[1]", 200, false, NoConnection, -1},
        {"deep", QByteArray(5000, '[') + QByteArray(5000, ']'), 200, false, NoConnection, -1},
        {"othertype", R"({"response_type": "maybe", "sets": []})", 200, false, NoConnection, -1},
        {"error", R"({"response_type": "error", "error": {"long_text": "No such user"}})", 404, false,
         "The following error occurred while communicating with server:\nNo such user", -1},
        {"errornottext", R"({"response_type": "error", "error": {"long_text": 3}})", 500, false,
         "Could not connect to the online service.", -1},
        {"notype", R"({"sets": [{"id": 1, "title": "a"}]})", 200, true, "", 1},
        {"arrayroot",
         R"([{"response_type": "ok", "sets": [{"id": 1, "title": "a"}, {"id": 2, "title": 2}]}])", 200, true,
         "", 1},
        {"emptyresults", R"({"response_type": "ok", "sets": []})", 200, true, "", -1},
        {"noresults", R"({"response_type": "ok"})", 200, true, "", -1},
    };
    for (const auto &c : cases) {
        // A path per case keeps one case's reply from answering another.
        const QString path = QStringLiteral("/reply/%1").arg(c.name);
        s_server->serve(path, c.body, c.status);
        const auto operation = list(path);
        EXPECT_EQ(operation->downloadSucceeded(), c.succeeded) << c.name;
        EXPECT_EQ(operation->errorMessage(), c.message) << c.name;
        // The list may be null, so its size is read only behind this check; null becomes the -1 of
        // the table.
        EXPECT_EQ(operation->cardSets() ? int(operation->cardSets()->size()) : -1, c.sets) << c.name;
    }
    // Without a results key: no success and no message.
    s_server->serve("/reply/ok", R"({"sets": []})");
    const auto noKey = list("/reply/ok", "");
    EXPECT_FALSE(noKey->downloadSucceeded());
    EXPECT_EQ(noKey->errorMessage(), "");
}

// How much more of this process was resident at most while `work` ran.
qint64 residentGrowthDuring(const std::function<void()> &work)
{
    // Reads the resident size from the kernel's status text, which gives it in kB. A line "VmRSS:
    // 1234 kB" loses its first 6 characters, is trimmed and split at blanks, and its first part
    // times 1024 gives 1263616 bytes. Where the file cannot be opened each sample is 0, and so is
    // the growth.
    const auto resident = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(0);
        // The text is read in one go because files under /proc report a size of 0, which would end
        // a loop on atEnd() before its first line.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return qint64(0);
    };
    const qint64 before = resident();
    std::atomic<bool> done{false};
    // Starting from the first reading keeps the result from going below 0, even when memory
    // shrinks during the work.
    std::atomic<qint64> peak{before};
    // Samples about every 2 ms while the work runs on the calling thread, so a shorter peak can go
    // unseen. Nothing but this thread writes the peak after its start value, so reading it and
    // storing the larger value loses no update.
    std::thread sampler([&] {
        while (!done) {
            peak = std::max<qint64>(peak, resident());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    // The flag has to be set before the join, or the sampler would loop for ever; the join in turn
    // comes before the peak is read, so that the last sample is in it.
    done = true;
    sampler.join();
    return peak - before;
}

TEST_F(CardStoreOperations, AFloodingReplyStaysWithinTheLimitAndAnEndlessOneTimesOut)
{
    // 200 MiB, which puts 209715200 into the path as the number of bytes asked for. It has to stay
    // well above the JSON limit plus the margins below, or the checks would prove nothing.
    constexpr qint64 flood = 200LL * 1024 * 1024;
    FetchResult flooded;
    const qint64 growth = residentGrowthDuring([&] {
        flooded =
            m_fetcher->fetch(s_server->url(QStringLiteral("/flood/%1").arg(flood)), FetchKind::Json, {});
    });
    EXPECT_FALSE(flooded.ok());
    // The error names the limit and not the size of the reply, as reading stops once the limit is
    // passed.
    EXPECT_EQ(flooded.error, QStringLiteral("reply over %1 bytes").arg(ORHttpFetcher::MaxJsonBytes));
#if !defined(__SANITIZE_THREAD__)
    // The thread checker keeps shadow memory for all that is touched, which
    // counts as resident too: the figure only means something without it.
    EXPECT_LT(growth, ORHttpFetcher::MaxJsonBytes + 8 * 1024 * 1024) << growth;
#else
    (void)growth;
#endif
    // The client stopped reading at the limit: the server could not send
    // much more than what sits in the loopback's buffers.
    QByteArray log;
    // The fetch can return before the server has logged how much it sent, so the log is polled
    // until the entry is there. The return value is not needed: after a timeout the assertion on
    // the position below fails.
    lk::pumpEventsUntil(
        [&] {
            log = s_server->requestLog();
            return log.contains("SENT ");
        },
        20000);
    const qsizetype at = log.lastIndexOf("SENT ");
    ASSERT_GE(at, 0);
    // Cuts out the number between "SENT " and the end of its line. With "SENT 12345" at position 0
    // the line break is at 10, so 10 - 0 - 5 = 5 characters are taken from position 5.
    const qint64 sent = log.mid(at + 5, log.indexOf('\n', at) - at - 5).toLongLong();
    EXPECT_LT(sent, ORHttpFetcher::MaxJsonBytes + 32 * 1024 * 1024) << sent;

    // The second argument limits the whole fetch and comes back in the error as 1500 ms. It is
    // what ends a reply that has no end.
    QtHttpFetcher patient(2000, 1500);
    const FetchResult endless = patient.fetch(s_server->url(QStringLiteral("/trickle")), FetchKind::Json, {});
    EXPECT_FALSE(endless.ok());
    EXPECT_EQ(endless.error, QStringLiteral("no end after 1500 ms"));
}

TEST_F(CardStoreOperations, OversizedStalledAndForeignRepliesGiveNoBytes)
{
    // One byte over the limit is the smallest size that has to be refused. The operation passes on
    // its general message and not the fetcher's own error.
    const auto huge = list(QStringLiteral("/huge/%1").arg(ORHttpFetcher::MaxJsonBytes + 1));
    EXPECT_EQ(huge->errorMessage(), NoConnection);

    // The operation is put together by hand since list() would use the fixture's fetcher, which
    // waits longer.
    auto impatient = std::make_shared<QtHttpFetcher>(300);
    auto stalled = std::make_shared<ORCardSetListDownloadOperation>(service(), s_server->url("/stall"),
                                                                    "sets", impatient);
    run(stalled);
    EXPECT_EQ(stalled->errorMessage(), NoConnection);

    // The first four have a scheme that is not fetched, the fifth has neither scheme nor host, and
    // the last has the right scheme but no host. Each is tried twice, as a question and as a
    // fetch, so that the fetch cannot leave out the check.
    for (const QString url :
         {"file:///etc/passwd", "data:text/plain,{}", "qrc:/cardstore/ORServersData.plist",
          "ftp://127.0.0.1/x", "/relative/path", "http:///nohost"}) {
        EXPECT_FALSE(QtHttpFetcher::isFetchableUrl(QUrl(url))) << url.toStdString();
        EXPECT_FALSE(m_fetcher->fetch(url, FetchKind::Json, {}).ok()) << url.toStdString();
    }
    // Redirects are followed only to http and https.
    s_server->serve("/target", R"({"sets": []})");
    s_server->redirect("/hop", s_server->url("/target"));
    EXPECT_TRUE(m_fetcher->fetch(s_server->url("/hop"), FetchKind::Json, {}).ok());
    for (const QString target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,{}"}) {
        // Sets the same path to a new target on each pass. The first request is a plain http one,
        // so it is the redirect that must be turned down.
        s_server->redirect("/bad-hop", target);
        EXPECT_FALSE(m_fetcher->fetch(s_server->url("/bad-hop"), FetchKind::Json, {}).ok())
            << target.toStdString();
    }
}

TEST_F(CardStoreOperations, ImagesAreFetchedWhereTheyAreAndStoredUnderOurNames)
{
    const auto server = service();
    // Takes the fetcher as a raw pointer; the fixture's shared pointer keeps it alive for as long
    // as this is used.
    const ORImageSource images{m_fetcher.get(), m_temp.path(), {}};
    s_server->serve("/img/abc.jpg", "full-size");
    s_server->serve("/img/missing.png", "nope", 404);
    // %2F is an escaped slash. Taken as it stands the path ends in one component, but decoded it
    // would climb a folder with "..".
    s_server->serve("/img/a.png%2F..%2Fx", "x");

    // Sends one Quizlet-style entry through the service. The 7 is the card set's id and turns up
    // again as the folder name under ORImagesFolder.
    const auto note = [&](const QString &url) {
        const QJsonObject json{{"term", "t"}, {"definition", "d"}, {"image", QJsonObject{{"url", url}}}};
        return server->newNoteFromQuizletNotePlist(json, 7, images);
    };
    // "_m" is dropped from the path only: the port stays and the image comes
    // from the same server.
    const auto withImage = note(s_server->url("/img/abc_m.jpg?v=2"));
    // Fatal, because the next line indexes the second facet. The term makes the first and the
    // definition with the image the second.
    ASSERT_EQ(withImage->facets().size(), 2u);
    const auto back = withImage->facets()[1];
    EXPECT_EQ(back->mediaType(), 1);
    ASSERT_TRUE(back->image());
    QFile stored(back->image()->filePath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Just the name without "_m" was served, so these bytes show that the shortened address was
    // the one fetched.
    EXPECT_EQ(stored.readAll(), "full-size");
    EXPECT_TRUE(stored.fileName().startsWith(m_temp.filePath("ORImagesFolder/7/")));
    EXPECT_TRUE(s_server->requestTargets().contains("/img/abc.jpg?v=2"));

    // A 404, a body one byte over the media limit and two schemes that are not fetched. None of
    // them costs the note: the definition keeps its text and falls back to media type 0 without an
    // image.
    for (const QString &url :
         {s_server->url("/img/missing.png"),
          s_server->url(QStringLiteral("/huge/%1").arg(ORHttpFetcher::MaxMediaBytes + 1)),
          QString("file:///etc/passwd"), QString("data:image/png;base64,AAAA")}) {
        const auto failed = note(url);
        ASSERT_EQ(failed->facets().size(), 2u);
        EXPECT_EQ(failed->facets()[1]->mediaType(), 0) << url.toStdString();
        EXPECT_FALSE(failed->facets()[1]->image()) << url.toStdString();
        EXPECT_EQ(failed->facets()[1]->text(), "d");
    }
    // A hostile path gives a file name of our own.
    const auto hostile = note(s_server->url("/img/a.png%2F..%2Fx"));
    ASSERT_TRUE(hostile->facets()[1]->image());
    const QString path = hostile->facets()[1]->image()->filePath();
    EXPECT_EQ(QFileInfo(path).path(), m_temp.filePath("ORImagesFolder/7"));
    EXPECT_FALSE(path.contains(".."));
    // No suffix at all, rather than a guess from the ".png" in the middle.
    EXPECT_EQ(QFileInfo(path).suffix(), "");
    for (const QJsonValue &image : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject{{"url", ""}}),
                                    QJsonValue(QJsonObject{{"url", QJsonValue::Null}})}) {
        const auto plain = server->newNoteFromQuizletNotePlist(
            QJsonObject{{"term", "t"}, {"definition", "d"}, {"image", image}}, 7, images);
        EXPECT_FALSE(plain->facets()[1]->image());
        // A facet leads back to the very note it belongs to.
        EXPECT_EQ(plain->facets()[0]->note(), plain);
    }
    // An entry that is not an object gives no note, in contrast to one whose image is unusable.
    EXPECT_FALSE(server->newNoteFromQuizletNotePlist(QJsonValue("x"), 7, images));
}

TEST_F(CardStoreOperations, FlashcardExchangeSides)
{
    QVariantMap description = quizletDescription(s_server->url(""));
    description["name"] = "FlashcardExchange";
    // The values are names of members in the reply, not contents: this side takes its text from
    // "q" and its image address from "q_img".
    const QVariantMap side = {{"text", "q"}, {"image", QVariantMap{{"serverKey", "q_img"}}}};
    description["noteDescriptor"] = QVariantMap{{"ORFacetTypeFirstSidePlist", side},
                                                {"ORFacetTypeBackSidePlist", QVariantMap{{"text", "a"}}},
                                                {"ORFacetTypeAdditionalPlist", QVariantMap{{"text", "h"}}}};
    const auto server = ORCardSetServer::fromDescription(description);
    const ORImageSource images{m_fetcher.get(), m_temp.path(), {}};
    s_server->serve("/fce/q.gif", "gif");

    const auto note = server->newNoteFromFlashcardExchangeNotePlist(
        QJsonObject{{"q", "Q"}, {"q_img", s_server->url("/fce/q.gif")}, {"a", "A"}, {"h", QJsonValue::Null}},
        9, images);
    ASSERT_EQ(note->facets().size(), 2u); // the hint side has neither text nor image
    EXPECT_EQ(note->facets()[0]->facetType(), 0);
    ASSERT_TRUE(note->facets()[0]->image());
    EXPECT_TRUE(note->facets()[0]->image()->filePath().endsWith(".gif"));
    EXPECT_EQ(note->facets()[1]->text(), "A");

    // A failed fetch keeps the side, with media type 1 and no image.
    const auto failed = server->newNoteFromFlashcardExchangeNotePlist(
        QJsonObject{{"q_img", s_server->url("/fce/none.gif")}}, 9, images);
    ASSERT_EQ(failed->facets().size(), 1u);
    EXPECT_EQ(failed->facets()[0]->mediaType(), 1);
    EXPECT_FALSE(failed->facets()[0]->image());

    // The descriptor must have exactly three sides. With two or four there is no note at all, even
    // though "q" has a text.
    for (int entries : {2, 4}) {
        QVariantMap wrong = description;
        QVariantMap sides = wrong["noteDescriptor"].toMap();
        if (entries == 2)
            sides.remove("ORFacetTypeAdditionalPlist");
        else
            sides.insert("extra", side);
        // toMap() returned a copy, so the changed sides have to be put back.
        wrong["noteDescriptor"] = sides;
        EXPECT_FALSE(ORCardSetServer::fromDescription(wrong)->newNoteFromFlashcardExchangeNotePlist(
            QJsonObject{{"q", "Q"}}, 9, images));
    }
}

TEST_F(CardStoreOperations, NotesOperationReportsProgressAndBuildsNotes)
{
    s_server->serve("/img/abc.jpg", "full-size");
    s_server->serve("/notes4", notesReply(4, s_server->url("/img/abc_m.jpg")));
    auto operation = std::make_shared<ORNotesDownloadOperation>(service(), s_server->url("/notes4"),
                                                                m_fetcher, m_temp.path());
    operation->setCardSetID(7);
    std::vector<double> progress;
    // The handler appends to a local vector, which is read after run() has waited for the queue.
    operation->setProgressHandler([&progress](double value) { progress.push_back(value); });
    run(operation);
    EXPECT_TRUE(operation->downloadSucceeded());
    // Note i of 4 reports i / 4, so the values stop at 0.75 and 1.0 is not reported. Quarters are
    // exact as doubles, which allows the comparison with ==.
    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
    ASSERT_TRUE(operation->notes());
    ASSERT_EQ(operation->notes()->size(), 4u);
    EXPECT_EQ(operation->notes()->at(3)->facets()[1]->mediaType(), 1);

    // A card-set value that is an empty array, and a service of another name.
    s_server->serve("/notes-empty", R"({"sets": []})");
    auto empty = std::make_shared<ORNotesDownloadOperation>(service(), s_server->url("/notes-empty"),
                                                            m_fetcher, m_temp.path());
    run(empty);
    EXPECT_TRUE(empty->downloadSucceeded());
    // An empty result leaves the notes null, so a caller has to check the pointer even after a
    // success.
    EXPECT_FALSE(empty->notes());

    QVariantMap other = quizletDescription(s_server->url(""));
    // Without a known service name there is no way to read the entries: the same reply that gave
    // four notes above gives a list that exists but is empty.
    other["name"] = "Elsewhere";
    auto unknown = std::make_shared<ORNotesDownloadOperation>(
        ORCardSetServer::fromDescription(other), s_server->url("/notes4"), m_fetcher, m_temp.path());
    run(unknown);
    EXPECT_TRUE(unknown->downloadSucceeded());
    ASSERT_TRUE(unknown->notes());
    EXPECT_TRUE(unknown->notes()->empty());
}
