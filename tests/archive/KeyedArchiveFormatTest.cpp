/*
 * Pins down the archive format in each direction separately, so a mistake shared by writer and
 * reader cannot cancel out. Written archives are parsed with libplist and walked node by node,
 * following UIDs from "$top" into "$objects" and from there through "$class" to the class
 * descriptions. Reading is tested with XML composed by hand, whose fragments must stand in the
 * slots their UIDs name. The remaining tests cover keys that begin with a dollar sign, subclasses
 * the registry does not know, values of the wrong kind, and factories that inspect their own keys.
 */
#include "ArchiveTestSupport.h"

#include "archive/ArchiveValues.h"
#include "archive/PlistHandle.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace lk;
using namespace lk::test;

namespace {

// The parser's status is not looked at; root starts as null, so a failed parse shows up when the
// caller checks for a dictionary. Nodes fetched from the tree are borrowed from it, so the handle
// must outlive them.
PlistHandle parse(const QByteArray &data)
{
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    return PlistHandle(root);
}

// libplist hands out a newly allocated copy of the text, which has to be freed here. For a node
// that is not a string the pointer stays null, and both fromUtf8() and free() accept that, so the
// result is an empty string and the caller's comparison fails.
QString stringAt(plist_t node)
{
    char *text = nullptr;
    plist_get_string_val(node, &text);
    const QString result = QString::fromUtf8(text);
    free(text);
    return result;
}

// Uses EXPECT because the fatal ASSERT macros only work in functions returning void. A node of
// another kind therefore reports a failure and yields 0, the slot of "$null".
quint64 uidAt(plist_t node)
{
    uint64_t value = 0;
    EXPECT_TRUE(PLIST_IS_UID(node));
    plist_get_uid_val(node, &value);
    return value;
}

// Follows the object's "$class" UID to its description and returns the names in "$classes",
// nearest class first. On the way it checks that "$classname" repeats the first of them; value(0)
// gives an empty string rather than an assertion if the chain is empty.
QStringList classChain(plist_t objects, plist_t object)
{
    plist_t description =
        plist_array_get_item(objects, uint32_t(uidAt(plist_dict_get_item(object, "$class"))));
    QStringList chain;
    plist_t classes = plist_dict_get_item(description, "$classes");
    for (uint32_t i = 0; i < plist_array_get_size(classes); ++i)
        chain << stringAt(plist_array_get_item(classes, i));
    EXPECT_EQ(stringAt(plist_dict_get_item(description, "$classname")), chain.value(0));
    return chain;
}

// What a peer written on the original platform expects to find.
TEST(KeyedArchiveFormat, WrittenStructureIsThePlatformsOwn)
{
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC, from which archived dates count, so this
    // date has to be written as 60 seconds.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(978307200 + 60, Qt::UTC);
    const QVariantMap root{{QStringLiteral("a"), QVariantList{QStringLiteral("x"), 5}},
                           {QStringLiteral("b"), QVariantList{QStringLiteral("x")}},
                           {QStringLiteral("c"), date},
                           {QStringLiteral("d"), QVariant::fromValue(ArchiveMutable{QVariantList{}})}};
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_TRUE(data.startsWith("bplist00"));

    PlistHandle plist = parse(data);
    ASSERT_TRUE(PLIST_IS_DICT(plist.get()));
    // Exactly "$archiver", "$version", "$top" and "$objects"; an extra top-level entry would fail
    // here.
    EXPECT_EQ(plist_dict_get_size(plist.get()), 4u);
    EXPECT_EQ(stringAt(plist_dict_get_item(plist.get(), "$archiver")), QStringLiteral("NSKeyedArchiver"));
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(plist.get(), "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t top = plist_dict_get_item(plist.get(), "$top");
    ASSERT_TRUE(PLIST_IS_DICT(top));
    EXPECT_EQ(plist_dict_get_size(top), 1u);
    plist_t objects = plist_dict_get_item(plist.get(), "$objects");
    EXPECT_EQ(stringAt(plist_array_get_item(objects, 0)), QStringLiteral("$null"));

    plist_t dictionary = plist_array_get_item(objects, uint32_t(uidAt(plist_dict_get_item(top, "root"))));
    EXPECT_EQ(classChain(objects, dictionary), (QStringList{"NSDictionary", "NSObject"}));
    // QVariantMap iterates in key order, so "a" to "d" take positions 0 to 3 in both lists, and
    // the fixed indexes below rely on that.
    plist_t keys = plist_dict_get_item(dictionary, "NS.keys");
    plist_t values = plist_dict_get_item(dictionary, "NS.objects");
    ASSERT_EQ(plist_array_get_size(keys), 4u);
    ASSERT_EQ(plist_array_get_size(values), 4u);
    // Keys and strings are plain strings; equal strings are written once.
    EXPECT_EQ(stringAt(plist_array_get_item(objects, uint32_t(uidAt(plist_array_get_item(keys, 0))))),
              QStringLiteral("a"));
    plist_t arrayA = plist_array_get_item(objects, uint32_t(uidAt(plist_array_get_item(values, 0))));
    plist_t arrayB = plist_array_get_item(objects, uint32_t(uidAt(plist_array_get_item(values, 1))));
    EXPECT_EQ(classChain(objects, arrayA), (QStringList{"NSArray", "NSObject"}));
    // One class description per class, shared through "$class".
    EXPECT_EQ(uidAt(plist_dict_get_item(arrayA, "$class")), uidAt(plist_dict_get_item(arrayB, "$class")));
    plist_t itemsA = plist_dict_get_item(arrayA, "NS.objects");
    plist_t itemsB = plist_dict_get_item(arrayB, "NS.objects");
    // Both arrays contain "x", and their first references must carry the same UID, not merely lead
    // to equal strings.
    EXPECT_EQ(uidAt(plist_array_get_item(itemsA, 0)), uidAt(plist_array_get_item(itemsB, 0)));
    // The 5 is an object of its own in "$objects", reached by UID like the string beside it, and
    // is stored as a bare integer without a class description.
    plist_t number = plist_array_get_item(objects, uint32_t(uidAt(plist_array_get_item(itemsA, 1))));
    EXPECT_TRUE(PLIST_IS_UINT(number));

    plist_t dateObject = plist_array_get_item(objects, uint32_t(uidAt(plist_array_get_item(values, 2))));
    EXPECT_EQ(classChain(objects, dateObject), (QStringList{"NSDate", "NSObject"}));
    double seconds = 0;
    plist_get_real_val(plist_dict_get_item(dateObject, "NS.time"), &seconds);
    EXPECT_EQ(seconds, 60.0);

    // The ArchiveMutable wrapper changes only the class that is written: the empty list inside it
    // becomes an NSMutableArray whose chain still passes through NSArray.
    plist_t mutableArray = plist_array_get_item(objects, uint32_t(uidAt(plist_array_get_item(values, 3))));
    EXPECT_EQ(classChain(objects, mutableArray), (QStringList{"NSMutableArray", "NSArray", "NSObject"}));
}

TEST(KeyedArchiveFormat, OwnClassesNameTheirClassAndEscapeDollarKeys)
{
    // Encodes a key named "$class", which would collide with the archive's own class reference if
    // it were written as it stands. The writer doubles the leading dollar sign to keep the two
    // apart.
    class Tagged : public KeyedCoding
    {
    public:
        QString classNameForArchiver() const override { return QStringLiteral("MTMessage"); }
        QStringList superclassNamesForArchiver() const override { return {QStringLiteral("MTBase")}; }
        void encodeWithCoder(KeyedArchiver &coder) const override
        {
            coder.encodeInt32(1000, QStringLiteral("tag"));
            coder.encodeInt32(1, QStringLiteral("$class"));
        }
    };
    const QByteArray data =
        KeyedArchiver::archivedDataWithRootObject(codingVariant(std::make_shared<Tagged>()));
    PlistHandle plist = parse(data);
    plist_t objects = plist_dict_get_item(plist.get(), "$objects");
    // The root object is the first one added after "$null", hence slot 1.
    plist_t message = plist_array_get_item(objects, 1);
    // The declared superclass names go between the class's own name and the closing NSObject,
    // which the class does not list itself.
    EXPECT_EQ(classChain(objects, message), (QStringList{"MTMessage", "MTBase", "NSObject"}));
    EXPECT_TRUE(PLIST_IS_UINT(plist_dict_get_item(message, "tag")));
    EXPECT_TRUE(PLIST_IS_UINT(plist_dict_get_item(message, "$$class")));

    ArchiveClassRegistry registry;
    int decodedTag = 0;
    int decodedDollar = 0;
    // The factory asks for "$class" without the extra dollar sign, so the reader has to apply the
    // same escape as the writer. Without it the lookup would hit the class reference and not give
    // the 1 that was encoded. Capturing the two locals by reference is fine because decoding ends
    // before they go out of scope.
    registry.registerClass(QStringLiteral("MTMessage"), [&](KeyedUnarchiver &coder) {
        decodedTag = coder.decodeInt32ForKey(QStringLiteral("tag"));
        decodedDollar = coder.decodeInt32ForKey(QStringLiteral("$class"));
        return std::make_shared<Tagged>();
    });
    Error error;
    EXPECT_TRUE(codingFromVariant(KeyedUnarchiver::unarchiveObjectWithData(data, registry, &error)));
    EXPECT_EQ(decodedTag, 1000);
    EXPECT_EQ(decodedDollar, 1);
}

// An archive written by hand in the form the platform writes, with every
// built-in class, read back.
TEST(KeyedArchiveFormat, HandWrittenXmlArchiveIsRead)
{
    // Slots are counted in text order, so inserting or removing a fragment means renumbering each
    // UID that points past it. Keys 3 to 7 pair with values 8, 10, 12, 13 and 15: "none", the
    // third key, leads to slot 12, whose class is in slot 14. Classes may stand after the objects
    // that use them.
    const QString objects =
        // 1: the root dictionary
        "<dict><key>$class</key>" + xmlUid(2) + "<key>NS.keys</key><array>" + xmlUid(3) + xmlUid(4) +
        xmlUid(5) + xmlUid(6) + xmlUid(7) + "</array><key>NS.objects</key><array>" + xmlUid(8) + xmlUid(10) +
        xmlUid(12) + xmlUid(13) + xmlUid(15) + "</array></dict>" +
        // 2
        xmlClass("NSMutableDictionary", "NSMutableDictionary,NSDictionary,NSObject") +
        // 3-7: keys
        "<string>items</string><string>when</string><string>none</string><string>name</string><string>bytes</"
        "string>" +
        // 8: an array of a number, a boolean, a real and nil
        "<dict><key>$class</key>" + xmlUid(9) + "<key>NS.objects</key><array>" + xmlUid(16) + xmlUid(17) +
        xmlUid(18) + xmlUid(0) + "</array></dict>" + xmlClass("NSArray", "NSArray,NSObject") +
        // 10, 11: a date one hour after the reference date
        "<dict><key>$class</key>" + xmlUid(11) + "<key>NS.time</key><real>3600</real></dict>" +
        xmlClass("NSDate", "NSDate,NSObject") +
        // 12: the null object (class at 14)
        "<dict><key>$class</key>" + xmlUid(14) + "</dict>" +
        // 13: a mutable string
        "<dict><key>$class</key>" + xmlUid(19) +
        "<key>NS.string</key><string>Kanji \xe6\xbc\xa2</string></dict>" +
        xmlClass("NSNull", "NSNull,NSObject") +
        // 15: plain data
        "<data>AAEC</data>" +
        // 16-18
        "<integer>-12</integer><true/><real>0.5</real>" +
        xmlClass("NSMutableString", "NSMutableString,NSString,NSObject");

    Error error;
    // The registry is empty, which shows that the built-in classes are decoded without being
    // registered.
    const QVariant decoded = KeyedUnarchiver::unarchiveObjectWithData(xmlArchive(xmlRootTop(1), objects),
                                                                      ArchiveClassRegistry(), &error);
    ASSERT_TRUE(error.isNull()) << error.toString().toStdString();
    const QVariantMap map = decoded.toMap();
    // The map returns its keys sorted, not in the order of NS.keys.
    EXPECT_EQ(map.keys(), (QStringList{"bytes", "items", "name", "none", "when"}));
    const QVariantList items = map.value("items").toList();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.at(0), QVariant(qlonglong(-12)));
    EXPECT_EQ(items.at(1), QVariant(true));
    EXPECT_EQ(items.at(2), QVariant(0.5));
    // A reference to UID 0 becomes an invalid QVariant, unlike an NSNull object, which becomes the
    // value that isArchiveNull() recognises.
    EXPECT_FALSE(items.at(3).isValid());
    // An NS.time of 3600 is one hour past 2001-01-01 00:00 UTC.
    EXPECT_EQ(map.value("when").toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(1, 0), Qt::UTC));
    EXPECT_TRUE(isArchiveNull(map.value("none")));
    EXPECT_EQ(map.value("name"), QStringLiteral("Kanji \u6f22"));
    // "AAEC" is Base64 for the bytes 0, 1 and 2. The length is passed because the first byte is
    // zero and would otherwise end the literal at once.
    EXPECT_EQ(map.value("bytes"), QByteArray("\x00\x01\x02", 3));
}

TEST(KeyedArchiveFormat, AnUnknownSubclassIsReadAsTheFirstKnownClassUpItsChain)
{
    // A peer's subclass of our card, and of a mutable array.
    const QByteArray card =
        xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) + "<key>title</key>" + xmlUid(3) +
                                      "<key>count</key><integer>7</integer></dict>" +
                                      xmlClass("PeerFancyCard", "PeerFancyCard,LKTestCard,NSObject") +
                                      "<string>Hello</string>");
    Error error;
    // PeerFancyCard is not in the registry, but the next name in its chain is, so the factory of
    // LKTestCard reads the object's keys.
    const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(card, testRegistry(), &error);
    ASSERT_TRUE(error.isNull()) << error.toString().toStdString();
    const auto decoded = codingFromVariant<TestCard>(value);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->title, QStringLiteral("Hello"));
    EXPECT_EQ(decoded->count, 7);

    // Here two unknown names come before NSMutableArray. The walk has to go on past the first
    // miss, and it may end at a built-in class as well as at a registered one.
    const QByteArray list = xmlArchive(
        xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) + "<key>NS.objects</key><array>" + xmlUid(3) +
                           "</array></dict>" +
                           xmlClass("PeerQueue", "PeerQueue,PeerList,NSMutableArray,NSArray,NSObject") +
                           "<string>first</string>");
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(list, testRegistry(), &error),
              QVariant(QVariantList{QStringLiteral("first")}));
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
}

TEST(KeyedArchiveFormat, WrongKindsForAKeyReadAsAbsent)
{
    // A card whose keys all hold values of another kind.
    const QString objects = "<dict><key>$class</key>" + xmlUid(2) +
                            "<key>title</key><integer>5</integer>"
                            "<key>count</key><string>7</string>"
                            "<key>big</key><integer>18446744073709551615</integer>"
                            "<key>ratio</key><true/>"
                            "<key>flag</key><integer>1</integer>"
                            "<key>blob</key>" +
                            xmlUid(3) + "<key>child</key><real>1</real></dict>" +
                            xmlClass("LKTestCard", "LKTestCard,NSObject") + "<string>not data</string>";
    const ArchiveClassRegistry registry = testRegistry();
    Error error;
    const auto card = codingFromVariant<TestCard>(
        KeyedUnarchiver::unarchiveObjectWithData(xmlArchive(xmlRootTop(1), objects), registry, &error));
    // A mismatch is not an error: the card is still built, and each such field gets the empty or
    // zero value of its type.
    ASSERT_TRUE(card) << error.toString().toStdString();
    EXPECT_TRUE(card->title.isEmpty());
    EXPECT_EQ(card->count, 0);
    // Reinterpreting the bits as signed would have given -1 here.
    EXPECT_EQ(card->big, 0);
    EXPECT_EQ(card->ratio, 0.0);
    EXPECT_FALSE(card->flag);
    EXPECT_TRUE(card->blob.isEmpty());
    EXPECT_FALSE(card->child.isValid());

    // Out of the 32-bit range reads as absent too; the 64-bit read has it.
    KeyedUnarchiver unarchiver(registry);
    // After open(), reads on the unarchiver itself go to the "$top" dictionary, so no root object
    // is needed.
    ASSERT_TRUE(unarchiver.open(xmlArchive("<dict><key>n</key><integer>4294967296</integer></dict>", "")));
    EXPECT_EQ(unarchiver.decodeInt32ForKey("n"), 0);
    EXPECT_EQ(unarchiver.decodeInt64ForKey("n"), 4294967296);
    // A read that gives 0 does not tell whether the key is there; containsValueForKey() does.
    EXPECT_TRUE(unarchiver.containsValueForKey("n"));
    // Reading a value that does not fit leaves the unarchiver usable and without an error.
    EXPECT_FALSE(unarchiver.hasFailed());
}

} // namespace

// A factory of a class whose keys it does not know in advance finds them,
// and tells data from other values without decoding anything.
TEST(KeyedArchiveFormat, AFactoryListsItsKeysAndFindsItsData)
{
    struct Picture : KeyedCoding
    {
        QString classNameForArchiver() const override { return QStringLiteral("OldPicture"); }
        void encodeWithCoder(KeyedArchiver &coder) const override
        {
            coder.encodeString(QStringLiteral("picture"), QStringLiteral("name"));
            // The leading dollar sign is escaped in the archive, and allKeys() must give the name
            // back as it was encoded.
            coder.encodeInt32(3, QStringLiteral("$odd"));
            coder.encodeData(QByteArray("\x89PNG"), QStringLiteral("bytes"));
            // Data inside a list must not make "list" count as a data key; only the value directly
            // under the key matters.
            coder.encodeObject(QVariantList{QByteArray("inside a list")}, QStringLiteral("list"));
        }
    };
    for (const auto format : {KeyedArchiver::Format::Binary, KeyedArchiver::Format::Xml}) {
        const QByteArray data =
            KeyedArchiver::archivedDataWithRootObject(codingVariant(std::make_shared<Picture>()), format);
        ArchiveClassRegistry registry;
        QStringList keys;
        QStringList dataKeys;
        registry.registerClass(QStringLiteral("OldPicture"), [&](KeyedUnarchiver &coder) {
            keys = coder.allKeys();
            // A key that does not exist is asked for as well, and must be answered with false.
            for (const QString &key : keys + QStringList{QStringLiteral("missing")}) {
                if (coder.containsDataForKey(key))
                    dataKeys.append(key);
            }
            return std::make_shared<Picture>();
        });
        Error error;
        EXPECT_TRUE(codingFromVariant(KeyedUnarchiver::unarchiveObjectWithData(data, registry, &error)))
            << error.toString().toStdString();
        // Sorted so that the test does not depend on the order in which allKeys() returns the
        // keys. "$class" must not be among them, since it belongs to the archive and not to the
        // object.
        keys.sort();
        EXPECT_EQ(keys, (QStringList{"$odd", "bytes", "list", "name"}));
        EXPECT_EQ(dataKeys, QStringList{"bytes"});
    }
}
