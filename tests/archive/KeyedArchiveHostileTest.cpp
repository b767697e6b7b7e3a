/*
 * Feeds the unarchiver damaged, cyclic and oversized archives, and checks that each gives an
 * invalid value and a specific error. decodeError() runs the decoder and returns the error, and
 * expectCorrupt() compares its domain, code and wording. Some inputs are XML text, some are real
 * archives that are cut short or read under tight limits, and some are binary property lists built
 * object by object to grow enormously when expanded. The last tests cover factories that fail and
 * class names that may not be registered.
 */
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lk;
using namespace lk::test;

namespace {

// Expects the decode to fail and returns the reason. The invalid value is checked here, so no test
// in this group can pass on the error alone while a partly decoded value slips out.
Error decodeError(const QByteArray &data, const ArchiveClassRegistry &registry = testRegistry(),
                  UnarchiverLimits limits = {})
{
    Error error;
    const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(data, registry, &error, limits);
    EXPECT_FALSE(value.isValid());
    return error;
}

// Matches a fragment of the message and ignores case, so rewording an error in the unarchiver can
// break these tests even when its behaviour is the same.
void expectCorrupt(const Error &error, const char *reasonPart)
{
    EXPECT_TRUE(error.is(KeyedUnarchiver::ErrorDomain, KeyedUnarchiver::CorruptArchiveError))
        << error.toString().toStdString();
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(reasonPart), Qt::CaseInsensitive))
        << error.toString().toStdString() << " lacks " << reasonPart;
}

const QString ArrayClassXml = xmlClass("NSArray", "NSArray,NSObject");

// The class UID is a parameter because the description's slot depends on how many fragments come
// before it.
QString xmlArray(const QString &references, int classUid)
{
    return "<dict><key>$class</key>" + xmlUid(classUid) + "<key>NS.objects</key><array>" + references +
           "</array></dict>";
}

// The name appears in the trace of a failure; the reason is a fragment the error message must
// contain.
struct HostileCase
{
    const char *name;
    QByteArray data;
    const char *reason;
};

TEST(KeyedArchiveHostile, DamagedArchivesGiveClearErrors)
{
    // Used where a top-level key has to be missing or wrong, since xmlArchive() always writes all
    // four.
    const QString envelope = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>%1</dict></plist>";
    const QString archiverKeys = "<key>$archiver</key><string>NSKeyedArchiver</string>"
                                 "<key>$version</key><integer>100000</integer>";
    // UIDs count the fragments from 1, so in the self-referencing case the array in slot 1 lists
    // UID 1. The longer cycle runs from slot 1 to 3 and back to 1, with the class in slot 2 used
    // by both arrays. UID 99 is out of range because only slots 0 to 2 exist. A root of UID 2
    // lands on the class description, which has no "$class" of its own. The dictionary has two
    // keys and one value, and the message must give both counts.
    const HostileCase cases[] = {
        {"empty data", QByteArray(), "empty"},
        {"not a property list", QByteArray("hello, world"), "not a property list"},
        {"not a dictionary", QByteArray("<plist><array/></plist>"), "not a dictionary"},
        {"other archiver", envelope.arg("<key>$archiver</key><string>NSArchiver</string>").toUtf8(),
         "$archiver"},
        {"other version",
         envelope
             .arg("<key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>-1</"
                  "integer>")
             .toUtf8(),
         "$version"},
        {"missing $objects", envelope.arg(archiverKeys + "<key>$top</key>" + xmlRootTop(1)).toUtf8(),
         "$objects"},
        {"$objects not an array",
         envelope.arg(archiverKeys + "<key>$top</key>" + xmlRootTop(1) + "<key>$objects</key><string/>")
             .toUtf8(),
         "$objects"},
        {"$top not a dictionary", xmlArchive("<array/>", ""), "$top"},
        {"no root", xmlArchive("<dict/>", ""), "no root"},
        {"UID out of range", xmlArchive(xmlRootTop(1), xmlArray(xmlUid(99), 2) + ArrayClassXml),
         "out of range"},
        {"huge UID", xmlArchive(xmlRootTop(1), xmlArray(xmlUid(-1), 2) + ArrayClassXml), "out of range"},
        {"self-referencing array", xmlArchive(xmlRootTop(1), xmlArray(xmlUid(1), 2) + ArrayClassXml),
         "cycle"},
        {"two objects in a cycle",
         xmlArchive(xmlRootTop(1), xmlArray(xmlUid(3), 2) + ArrayClassXml + xmlArray(xmlUid(1), 2)), "cycle"},
        {"unregistered class",
         xmlArchive(xmlRootTop(1),
                    "<dict><key>$class</key>" + xmlUid(2) + "</dict>" + xmlClass("NSURL", "NSURL,NSObject")),
         "\"NSURL\""},
        {"missing $class", xmlArchive(xmlRootTop(1), "<dict><key>NS.objects</key><array/></dict>"), "$class"},
        {"$class pointing at a string",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(1) + "</dict>"), "$classname"},
        {"class description used as an object", xmlArchive(xmlRootTop(2), xmlArray("", 2) + ArrayClassXml),
         "$class"},
        {"array without NS.objects",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) + "</dict>" + ArrayClassXml),
         "no array of references"},
        {"array of plain values",
         xmlArchive(xmlRootTop(1), xmlArray("<integer>1</integer>", 2) + ArrayClassXml),
         "other than a reference"},
        {"keys and objects of different lengths",
         xmlArchive(xmlRootTop(1),
                    "<dict><key>$class</key>" + xmlUid(2) + "<key>NS.keys</key><array>" + xmlUid(3) +
                        xmlUid(3) + "</array><key>NS.objects</key><array>" + xmlUid(3) + "</array></dict>" +
                        xmlClass("NSDictionary", "NSDictionary,NSObject") + "<string>k</string>"),
         "2 keys but 1 values"},
        {"key that is not a string",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) + "<key>NS.keys</key><array>" +
                                       xmlUid(3) + "</array><key>NS.objects</key><array>" + xmlUid(3) +
                                       "</array></dict>" + xmlClass("NSDictionary", "NSDictionary,NSObject") +
                                       "<integer>1</integer>"),
         "not a string"},
        {"date of NaN",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) +
                                       "<key>NS.time</key><real>nan</real></dict>" +
                                       xmlClass("NSDate", "NSDate,NSObject")),
         "NS.time"},
        {"date out of range",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) +
                                       "<key>NS.time</key><real>1e300</real></dict>" +
                                       xmlClass("NSDate", "NSDate,NSObject")),
         "NS.time"},
        {"mutable string without text",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) + "</dict>" +
                                       xmlClass("NSMutableString", "NSMutableString,NSString,NSObject")),
         "NS.string"},
        {"plain array as an object", xmlArchive(xmlRootTop(1), "<array/>"), "not a value"},
        // An unknown class sends the decoder up "$classes", which must be a
        // plain list of names.
        {"$classes not an array",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) +
                                       "</dict><dict><key>$classname</key><string>LKFancy</string>"
                                       "<key>$classes</key><string>LKTestCard</string></dict>"),
         "not a list of class names"},
        {"$classes holding a number",
         xmlArchive(xmlRootTop(1),
                    "<dict><key>$class</key>" + xmlUid(2) +
                        "</dict><dict><key>$classname</key><string>LKFancy</string>"
                        "<key>$classes</key><array><string>LKFancy</string><integer>3</integer>"
                        "<string>LKTestCard</string></array></dict>"),
         "something other than a class name"},
        {"$classes referring back to its own description",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) +
                                       "</dict><dict><key>$classname</key><string>LKFancy</string>"
                                       "<key>$classes</key><array>" +
                                       xmlUid(2) + "<string>LKTestCard</string></array></dict>"),
         "something other than a class name"},
        {"no known class up the chain",
         xmlArchive(xmlRootTop(1), "<dict><key>$class</key>" + xmlUid(2) + "</dict>" +
                                       xmlClass("LKFancy", "LKFancy,LKPlain,NSObject")),
         "\"LKFancy\""},
    };
    // In the cases with a broken "$classes", LKTestCard is registered and present, so a decoder
    // that skipped the bad entry or took the lone string would succeed. The whole list has to be
    // refused instead. When no class in a chain is known, the message must name the object's own
    // class and not an ancestor.
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectCorrupt(decodeError(c.data), c.reason);
    }
}

TEST(KeyedArchiveHostile, TruncatedBinaryArchivesNeverDecode)
{
    auto card = std::make_shared<TestCard>();
    card->title = QStringLiteral("truncate me");
    // A list holding a string and a map makes the cuts fall inside objects of several kinds.
    card->child = QVariantList{1, QStringLiteral("two"), QVariantMap{{QStringLiteral("k"), 3.0}}};
    const QByteArray whole = KeyedArchiver::archivedDataWithRootObject(codingVariant(card));
    // Tries each proper prefix, from no bytes to one byte short of the whole. A binary property
    // list keeps its trailer at the very end, so each cut damages at least that.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const Error error = decodeError(whole.left(length));
        // Only the code is compared, because the wording depends on where the cut falls; an empty
        // input, for one, has its own message.
        EXPECT_EQ(error.code(), KeyedUnarchiver::CorruptArchiveError);
    }
}

TEST(KeyedArchiveHostile, NestingIsBounded)
{
    // Seventy wrappers around an empty list make 71 nested arrays, past the default limit of 64.
    QVariant nested = QVariantList{};
    for (int i = 0; i < 70; ++i)
        nested = QVariantList{nested};
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(nested);
    expectCorrupt(decodeError(data), "nested deeper than 64");

    // The same bytes decode once the limit is raised to 100, so it was the depth that was refused
    // and not the archive.
    UnarchiverLimits generous;
    generous.maxDepth = 100;
    Error error;
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(data, testRegistry(), &error, generous).isValid());
    EXPECT_TRUE(error.isNull());
}

// Binary property lists that would exhaust libplist itself.
TEST(KeyedArchiveHostile, PropertyListBombsAreRefusedBeforeParsing)
{
    // 200,000 arrays, each holding the next: libplist would recurse that deep.
    std::vector<QByteArray> deep;
    // Object i is a one-element array that refers to object i + 1. The last of them, 199999,
    // refers to 200000, which is the empty array added after the loop and ends the chain.
    const quint32 depth = 200000;
    for (quint32 i = 0; i < depth; ++i)
        deep.push_back(QByteArray("\xA1") + bplistReference(i + 1));
    deep.push_back(QByteArray("\xA0"));
    expectCorrupt(decodeError(binaryPlist(deep)), "nested too deeply");

    // 30 arrays each holding the next one twice: 2^30 nodes once libplist
    // has copied every shared array.
    std::vector<QByteArray> doubling;
    // Only 31 objects are stored, so counting them would not reveal the problem; the check has to
    // count what they expand to.
    for (quint32 i = 0; i < 30; ++i)
        doubling.push_back(QByteArray("\xA2") + bplistReference(i + 1) + bplistReference(i + 1));
    doubling.push_back(QByteArray("\xA0"));
    expectCorrupt(decodeError(binaryPlist(doubling)), "expands to more than");

    // One data object of 1 MB shared 300 times: few values, 300 MB copied.
    expectCorrupt(decodeError(sharedDataPlist(300, 1024 * 1024)), "too large");

    // An array that holds itself, and one that claims more members than the file has.
    expectCorrupt(decodeError(binaryPlist({QByteArray("\xA1") + bplistReference(0)})), "cycle");
    // The array marker is followed by an eight-byte count of 2^63 - 1, while the whole object is
    // ten bytes long. The count must be compared with the file size before it is used to allocate
    // or to loop.
    expectCorrupt(decodeError(binaryPlist({QByteArray("\xAF\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)})),
                  "larger than the file");
}

TEST(KeyedArchiveHostile, SharedValuesCannotMultiply)
{
    // Forty arrays, each holding the next one twice: 2^40 values once read.
    QString objects;
    const int levels = 40;
    for (int i = 0; i < levels; ++i) {
        // Array i sits in slot i + 1 and points to slot i + 2. The last one, i = 39, would point
        // to slot 41, which holds the class description, so it refers to nil instead.
        const int next = i + 2 < levels + 1 ? i + 2 : 0;
        objects += xmlArray(xmlUid(next) + xmlUid(next), levels + 1);
    }
    objects += ArrayClassXml;
    expectCorrupt(decodeError(xmlArchive(xmlRootTop(1), objects)), "expands to more than 4000000 values");

    // Eleven levels make exactly 2^11 - 1 values: the count is exact.
    UnarchiverLimits limits;
    // Starting at slot 30, the arrays in slots 30 to 40 are reached 1, 2, 4 and so on up to 1024
    // times, which adds up to 2047. The nil references in the last array are not part of the
    // count.
    limits.maxValues = (1 << 11) - 1;
    Error error;
    // Reuses the same objects with a later root, which leaves slots 1 to 29 unreachable.
    const QByteArray small = xmlArchive(xmlRootTop(levels - 10), objects);
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(small, testRegistry(), &error, limits).isValid());
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
    // One less than the exact count must fail, so the limit itself is still allowed.
    limits.maxValues -= 1;
    expectCorrupt(decodeError(small, testRegistry(), limits), "expands to more than");
}

TEST(KeyedArchiveHostile, SizeAndObjectCountAreBounded)
{
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariantList{1, 2, 3, 4});
    UnarchiverLimits small;
    // One byte below the real size is the tightest limit that must refuse the input.
    small.maxInputBytes = data.size() - 1;
    expectCorrupt(decodeError(data, testRegistry(), small), "larger than");
    UnarchiverLimits few;
    // The array and its four different numbers are already five objects, before "$null" and the
    // class description are counted.
    few.maxObjects = 4;
    expectCorrupt(decodeError(data, testRegistry(), few), "more than 4 objects");
}

TEST(KeyedArchiveHostile, FailingFactoriesStopDecoding)
{
    // The string after the card would decode without trouble, so returning the list without its
    // first element would be caught by decodeError().
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(
        QVariantList{codingVariant(std::make_shared<TestCard>()), QStringLiteral("after")});

    ArchiveClassRegistry refusing;
    // A factory that returns null has refused the object, and the unarchiver has to supply an
    // error for it.
    refusing.registerClass(QStringLiteral("LKTestCard"), [](KeyedUnarchiver &) { return KeyedCodingPtr(); });
    expectCorrupt(decodeError(data, refusing), "could not be decoded");

    // An exception from a factory must not leave the unarchiver; its text has to appear in the
    // error instead.
    ArchiveClassRegistry throwing;
    throwing.registerClass(QStringLiteral("LKTestCard"),
                           [](KeyedUnarchiver &) -> KeyedCodingPtr { throw std::runtime_error("bad card"); });
    expectCorrupt(decodeError(data, throwing), "bad card");

    ArchiveClassRegistry failing;
    // This factory reports an error and still returns a card. The error wins, and the card must
    // not reach the caller.
    failing.registerClass(QStringLiteral("LKTestCard"), [](KeyedUnarchiver &coder) {
        coder.failWithError(Error(QStringLiteral("LKErrorDomain"), 7));
        return std::make_shared<TestCard>();
    });
    // Checked without expectCorrupt() because the factory's own domain and code have to arrive
    // unchanged.
    EXPECT_TRUE(decodeError(data, failing).is(QStringLiteral("LKErrorDomain"), 7));
}

TEST(KeyedArchiveHostile, BuiltInClassNamesCannotBeRegistered)
{
    // Registering a built-in name would let a factory replace the decoder's own handling of
    // arrays, so it throws, as does an empty name. The refused call must leave nothing behind in
    // the registry.
    ArchiveClassRegistry registry;
    EXPECT_THROW(registry.registerClass(QStringLiteral("NSArray"), &TestCard::decode),
                 InvalidArgumentException);
    EXPECT_THROW(registry.registerClass(QString(), &TestCard::decode), InvalidArgumentException);
    EXPECT_FALSE(registry.contains(QStringLiteral("NSArray")));
}

} // namespace
