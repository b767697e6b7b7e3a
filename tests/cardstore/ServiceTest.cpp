/*
 * Checks the parts of the store that need no network: building and paging addresses, converting
 * the values of a reply, unescaping text, making card sets from JSON and loading the services'
 * descriptions. No test here sends a request; the addresses are just compared as text. Much of it
 * is tables of an input and what has to come of it, where an invalid QVariant, an empty optional
 * or a null pointer means the input was refused. The loading test uses a virtual environment and
 * writes a description of its own into it.
 */
#include "cardstore/CardStoreTestSupport.h"
#include "cardstore/download/ORDownloadOperation.h"
#include "cardstore/service/ORServersData.h"
#include "cardstore/service/ServerStringExtensions.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lk::cardstore;
using namespace lk::cardstore::test;

namespace {

// The host "h" and port 81 are not contacted. The port is there so that the expected addresses
// show it is kept.
ORCardSetServerPtr quizlet(qint64 perPage = 50)
{
    return ORCardSetServer::fromDescription(quizletDescription("http://h:81", perPage));
}

} // namespace

TEST(CardStoreService, NextPageUrls)
{
    const auto server = quizlet(50);
    // With 50 sets a page, the page goes up by 1 and the offset by 50: page=7&offset=300 becomes
    // page=8&offset=350, and the "&x=1" behind it is cut off. An address with neither part is
    // taken as the first page and gets page=2&offset=50. Where the two are not there in this order
    // the address comes back unchanged, so the result can equal the input.
    const struct
    {
        QString url;
        QString next;
    } cases[] = {
        {"http://h/s?q=a", "http://h/s?q=a&page=2&offset=50"},
        {"http://h/s?q=a&page=2&offset=50", "http://h/s?q=a&page=3&offset=100"},
        {"http://h/s?q=a&page=7&offset=300&x=1", "http://h/s?q=a&page=8&offset=350"},
        // The offset part before the page part: unchanged.
        {"http://h/s?q=a&offset=50&page=2", "http://h/s?q=a&offset=50&page=2"},
        {"http://h/s?q=a&page=2", "http://h/s?q=a&page=2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server->nextPageURLStringFromURLString(c.url), c.next) << c.url.toStdString();
}

TEST(CardStoreService, UrlsEscapeEachTextAsOneComponent)
{
    const auto server = quizlet();
    // Reserved characters stay inside the search text instead of splitting it.
    EXPECT_EQ(server->urlStringForCardSetsForTag("C++ & Java"),
              "http://h:81/sets?q=C%2B%2B%20%26%20Java&dev_key=KEY1");
    // The é goes out as its two UTF-8 bytes, C3 and A9, and the percent sign as %25, so the text
    // is escaped exactly once.
    EXPECT_EQ(server->urlStringForCardSetsForTag("a=b?c/d:é\"<%"),
              "http://h:81/sets?q=a%3Db%3Fc%2Fd%3A%C3%A9%22%3C%25&dev_key=KEY1");
    // A user name is lower-cased first when the service says so.
    EXPECT_EQ(server->urlStringForCardSetsOfUser("Ann Lee"),
              "http://h:81/mine?creator=ann%20lee&dev_key=KEY1");
    server->setUsername("Bob");
    // The name is set as "Bob" and lower-cased on its way into the address.
    EXPECT_EQ(server->urlStringForUserCardSets(), "http://h:81/mine?creator=bob&dev_key=KEY1");
    EXPECT_EQ(server->urlStringForUserFavoriteCardSets(), "http://h:81/favorites?creator=bob&dev_key=KEY1");
    // This is -(2^53 + 1), the first whole number beyond what a double can hold exactly. An id
    // that passed through a double would come out as ...992.
    EXPECT_EQ(server->urlStringForNotesForCardSetsWithId(-9007199254740993LL),
              "http://h:81/notes?id=-9007199254740993&dev_key=KEY1");

    QVariantMap noKey = quizletDescription("http://h");
    noKey.remove("appKeys");
    // Without keys the whole "&dev_key=" part is gone, not just its value.
    EXPECT_EQ(ORCardSetServer::fromDescription(noKey)->appKeyURLString(), "");
    // The first %@ takes "a", %% becomes a single percent sign and %d takes "b" like a %@ would.
    // The unknown %x stays as it is, and the last %@ finds no argument left and becomes nothing,
    // which leaves the blank at the end.
    EXPECT_EQ(applyServiceFormat("%@ 100%% %d %x %@", {"a", "b"}), "a 100% b %x ");
}

TEST(CardStoreService, ValueConverters)
{
    const QDateTime epochPlus = QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC);
    // Seconds since 1970 are accepted as a number and as text. A text that is no number, or a
    // number far out of range such as 1e300, gives an invalid value instead of some wrong date.
    EXPECT_EQ(ORCardSetServer::dateFromQuizletDate(QJsonValue(1300000000.0)).toDateTime(), epochPlus);
    EXPECT_EQ(ORCardSetServer::dateFromQuizletDate(QJsonValue("1300000000")).toDateTime(), epochPlus);
    EXPECT_FALSE(ORCardSetServer::dateFromQuizletDate(QJsonValue("soon")).isValid());
    EXPECT_FALSE(ORCardSetServer::dateFromQuizletDate(QJsonValue(1e300)).isValid());

    const QVariant day = ORCardSetServer::dateFromFlashcardExchangeDate(QJsonValue("2011-03-04 17:20:00"));
    // The time of day is dropped: 17:20 on 4 March becomes the start of that day in the system's
    // time zone. startOfDay() is used since a clock change can leave a day without a midnight.
    EXPECT_EQ(day.toDateTime(), QDate(2011, 3, 4).startOfDay(QTimeZone::systemTimeZone()));
    EXPECT_FALSE(ORCardSetServer::dateFromFlashcardExchangeDate(QJsonValue("yesterday")).isValid());
    EXPECT_FALSE(ORCardSetServer::dateFromFlashcardExchangeDate(QJsonValue(5)).isValid());

    EXPECT_EQ(ORCardSetServer::stringFromNumber(QJsonValue(12345)).toString(), "12345");
    // A value that is text already passes through unchanged.
    EXPECT_EQ(ORCardSetServer::stringFromNumber(QJsonValue("x")).toString(), "x");

    // The address is what stands between the quotes after src=. Empty quotes give an empty string,
    // which is a value; without src= or without a closing quote there is an invalid QVariant.
    const struct
    {
        const char *html;
        QVariant url;
    } images[] = {
        {"<img src=\"http://i/a.png\" width=3>", QString("http://i/a.png")},
        {"<img src=\"\">", QString("")},
        {"<img src=\"", QVariant()},
        {"<img src=\"http://i/a.png", QVariant()},
        {"<img>", QVariant()},
        {"", QVariant()},
    };
    for (const auto &c : images)
        EXPECT_EQ(ORCardSetServer::urlStringFromQuizletImageUrl(QJsonValue(c.html)), c.url) << c.html;

    // Converter names come from the service's description, so a name that is not known has to
    // yield nothing rather than call something.
    EXPECT_FALSE(ORCardSetServer::convertValue("removeAllFiles:", QJsonValue(1)).has_value());
    EXPECT_TRUE(ORCardSetServer::convertValue("stringFromNumber:", QJsonValue(1)).has_value());
}

TEST(CardStoreService, Unescaping)
{
    // Nothing in the second column means the text was not properly escaped, which is not the same
    // as an empty text. That holds for a bare & or <, a name such as &nbsp; that XML does not
    // define by itself, a reference without its semicolon, character 0 and numbers above 0x10FFFF.
    // A bare > is allowed. &#128512; is 0x1F600 and takes two UTF-16 units in a QString.
    const struct
    {
        QString escaped;
        std::optional<QString> plain;
    } cases[] = {
        {"Tom &amp; Jerry", QString("Tom & Jerry")},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos;", QString("<b> \"q\" 'a'")},
        {"caf&#233; &#x263A; &#128512;", QString::fromUtf8("café ☺ 😀")},
        {"plain > text", QString("plain > text")},
        {"Tom & Jerry", std::nullopt},
        {"a < b", std::nullopt},
        {"&nbsp;", std::nullopt},
        {"&#0;", std::nullopt},
        {"&#x110000;", std::nullopt},
        {"&amp", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringByConvertingEscapedServerStringToPlainText(c.escaped), c.plain)
            << c.escaped.toStdString();
}

TEST(CardStoreService, CardSetFromJsonLeavesOutSetsOfTheWrongShape)
{
    const auto server = quizlet();
    // The id has to be a whole number that fits 64 bits: "5" is text, 5.5 has a fraction and
    // 36893488147419103232 is 2^65. A title may be null, but one that is there must be text that
    // can be unescaped, which "Tom & Jerry" with its bare & is not.
    const struct
    {
        const char *json;
        bool made;
    } cases[] = {
        {R"({"id": 5, "title": "Cells &amp; tissue", "created": 1300000000})", true},
        {R"({"id": 5, "title": 12})", false},
        {R"({"id": "5", "title": "x"})", false},
        {R"({"id": 36893488147419103232, "title": "x"})", false},
        {R"({"id": 5.5, "title": "x"})", false},
        {R"({"id": 5, "title": "Tom & Jerry"})", false},
        {R"({"id": 5, "title": null, "description": null})", true},
    };
    for (const auto &c : cases) {
        const QJsonValue value = QJsonDocument::fromJson(c.json).object();
        const ORCardSetPtr cardSet = ORCardSetListDownloadOperation::cardSetFromJson(*server, value);
        EXPECT_EQ(bool(cardSet), c.made) << c.json;
    }
    const auto made = ORCardSetListDownloadOperation::cardSetFromJson(
        *server, QJsonDocument::fromJson(R"({"id": 5, "title": "Cells &amp; tissue", "created": 1300000000})")
                     .object());
    EXPECT_EQ(made->title(), "Cells & tissue");
    EXPECT_EQ(made->idAtServer(), 5);
    EXPECT_EQ(made->creationDate(), QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC));

    // An unknown converter skips the entry, logged; the set is still made.
    QVariantMap description = quizletDescription("http://h");
    // An entry is either the plain name of the reply's member or a map that adds a converter. The
    // second kind is given a name here that no converter has.
    description["cardSetDescriptor"] =
        QVariantMap{{"idAtServer", "id"},
                    {"creationDate",
                     QVariantMap{{"serverKey", "created"}, {"valueConverterSelector", "deleteEverything:"}}}};
    lk::SystemLogCapture log;
    const auto skipped = ORCardSetListDownloadOperation::cardSetFromJson(
        *ORCardSetServer::fromDescription(description),
        QJsonDocument::fromJson(R"({"id": 5, "created": 1})").object());
    // Fatal, since the date is read through the pointer next.
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->creationDate().isValid());
}

TEST(CardStoreService, LoadingTakesKnownFieldsOfTheirTypeOnly)
{
    const auto server = ORCardSetServer::fromDescription({{"name", "Quizlet"},
                                                          {"tag", qint64(1)},
                                                          {"setsPerPage", "50"},
                                                          {"baseUrl", qint64(3)},
                                                          {"performSelector", "rm"},
                                                          {"textIsEscapedForHTML", true}});
    EXPECT_EQ(server->name(), "Quizlet");
    EXPECT_EQ(server->tag(), 1u);
    // "50" is text where a number is expected, so the field keeps its 0 instead of being
    // converted; the base address given as a number stays empty in the same way. A key that is no
    // field, like performSelector, is passed over.
    EXPECT_EQ(server->setsPerPage(), 0u);
    EXPECT_EQ(server->baseUrl(), "");
    EXPECT_TRUE(server->textIsEscapedForHTML());

    // The outermost value has to be a list: a single service outside of one gives none. Within a
    // list an entry that is not a map is skipped and the others are kept.
    EXPECT_TRUE(serversFromDescription(QVariantMap{{"name", "x"}}).empty());
    EXPECT_EQ(serversFromDescription(QVariantList{QVariant("x"), QVariantMap{{"name", "y"}}}).size(), 1u);
}

TEST(CardStoreService, ShippedDescriptionHasNoHostsOrKeysAndTheConfigOneReplacesIt)
{
    auto environment = lk::Environment::makeVirtual();
    // Set before loading, because loadServers() fills in the user names from the defaults. Only
    // Quizlet gets one, so the second service shows that names do not mix.
    environment->userDefaults().setObject("ann", "usernameForQuizlet");
    auto servers = loadServers(environment->paths(), environment->userDefaults());
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0]->name(), "Quizlet");
    EXPECT_EQ(servers[0]->tag(), 1u);
    EXPECT_EQ(servers[1]->name(), "FlashcardExchange");
    EXPECT_EQ(servers[1]->tag(), 0u);
    // Three sides, the number a FlashcardExchange note needs.
    EXPECT_EQ(servers[1]->noteDescriptor().size(), 3);
    EXPECT_EQ(servers[0]->username(), "ann");
    EXPECT_EQ(servers[1]->username(), "");
    for (const auto &server : servers) {
        EXPECT_EQ(server->baseUrl(), "");
        EXPECT_EQ(server->appKeyURLString(), "");
        EXPECT_GT(server->setsPerPage(), 0u);
    }

    const QString userFile = userServersDataPath(environment->paths());
    // The folder need not exist yet, and writing a file does not create it.
    QDir().mkpath(QFileInfo(userFile).path());
    ASSERT_TRUE(
        lk::PropertyList::writeFile(QVariantList{quizletDescription("http://127.0.0.1:1")}, userFile));
    servers = loadServers(environment->paths(), environment->userDefaults());
    // One service and not three: the user's description takes the place of the shipped one and is
    // not merged with it.
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0]->baseUrl(), "http://127.0.0.1:1");
}

TEST(CardStoreService, QuizletImageUrlKeepsEverythingButTheSuffix)
{
    // Just the "_m" at the end of the file name, before the extension, goes. User, password, port
    // and query stay, and so does a folder that ends in "_m". A name that is nothing but the
    // suffix leaves ".png".
    const struct
    {
        const char *url;
        const char *full;
    } cases[] = {
        {"http://u:p@h:8080/i/abc_m.jpg?s=1", "http://u:p@h:8080/i/abc.jpg?s=1"},
        {"http://h/i/abc.jpg", "http://h/i/abc.jpg"},
        {"http://h/i/abc_m", "http://h/i/abc"},
        {"http://h/i/_m.png", "http://h/i/.png"},
        {"http://h/i.d_m/abc.jpg", "http://h/i.d_m/abc.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ORCardSetServer::fullSizeQuizletImageUrl(c.url), c.full) << c.url;
    // An extension is given for a plain, short ending only: an escaped slash after the dot or an
    // ending of eleven letters gives none. Upper case is kept.
    EXPECT_EQ(ORCardSetServer::plainPathExtension("http://h/a.png%2F..%2Fx"), "");
    EXPECT_EQ(ORCardSetServer::plainPathExtension("http://h/a.JPEG?x=1"), "JPEG");
    EXPECT_EQ(ORCardSetServer::plainPathExtension("http://h/a.verylongext"), "");
}
