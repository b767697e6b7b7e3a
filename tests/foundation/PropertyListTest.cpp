/*
 * Checks that PropertyList carries QVariant values through XML and binary property lists
 * unchanged, and that it turns down what a format can't hold or what is damaged. Valid values go
 * through roundTrip(), which writes, reads back and confirms the detected format, and
 * expectSameValue() then compares both type and value. Refusals are judged by an empty or invalid
 * result together with an error of the right domain and code. Binary input that the writer
 * wouldn't produce is put together byte by byte with helpers from lk::test. The file tests at the
 * end work in temporary folders and also look at what a failed write leaves on disk.
 */
#include "foundation/PropertyList.h"

#include "foundation/Dates.h"
#include "support/HostilePropertyLists.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using lk::Error;
using lk::PropertyList;
using Format = lk::PropertyList::Format;

namespace {

QDateTime utc(qint64 msSinceUnixEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceUnixEpoch, Qt::UTC);
}

// Property list dates count from 2001-01-01 UTC while QDateTime counts from 1970, so the offset
// between the two is added in milliseconds. For example, fromReference(60000) is
// 2001-01-01T00:01:00Z, and negative arguments give moments before 2001.
QDateTime fromReference(qint64 msSince2001)
{
    return utc(msSince2001 + PropertyList::ReferenceDateUnixSeconds * 1000);
}

QDateTime utcDate(int year, int month, int day, QTime time = QTime(0, 0))
{
    // The date is built in UTC so that the expected values don't shift with the time zone of the
    // machine running the tests.
    return QDateTime(QDate(year, month, day), time, Qt::UTC);
}

// An 8-byte big-endian real, as binary property lists hold dates.
QByteArray bigEndianDouble(double value)
{
    quint64 bits = 0;
    // Copying the bytes gives the bit pattern of the double; a plain conversion to quint64 would
    // give its rounded value instead.
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out;
    // The highest byte is appended first, whatever the byte order of the host. For 1.0, whose bits
    // are 0x3FF0000000000000, the output starts with 3F F0 and goes on with six zero bytes.
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((bits >> shift) & 0xff));
    return out;
}

// Write failures are reported here, while a read failure goes into the caller's error, if one was
// passed. The checks are EXPECTs, so the value read is returned even when one of them fails, and
// callers go on to compare it.
QVariant roundTrip(const QVariant &value, Format format, Error *error = nullptr)
{
    Error writeError;
    const QByteArray data = PropertyList::toData(value, format, &writeError);
    EXPECT_FALSE(writeError) << writeError.toString().toStdString();
    // Starts as the opposite of the expected format, so the comparison below passes only if
    // fromData() really sets it.
    Format detected = format == Format::Xml ? Format::Binary : Format::Xml;
    const QVariant back = PropertyList::fromData(data, error, &detected);
    EXPECT_EQ(detected, format);
    return back;
}

struct RoundTripCase
{
    const char *name;
    QVariant value;
    // When false, the XML result is compared with the date cut to whole seconds, and the nested
    // comparison is left out for XML.
    bool exactInXml = true; // dates with milliseconds lose them in XML
};

std::vector<RoundTripCase> roundTripCases()
{
    // The empty key and the two levels of containers go through both formats. Inside the
    // containers QVariant's own equality does the comparing, and it treats numbers of different
    // types as equal, so the plain int 1 here matches the qint64 that is read back.
    QVariantMap nested{{QStringLiteral("b"), QVariantList{1, 2.5, true}},
                       {QStringLiteral("a"), QVariantMap{{QStringLiteral("deep"), QStringLiteral("x")}}},
                       {QString(), QStringLiteral("empty key")}};
    // Integers are given as qint64 because that is the type the reader returns, and
    // expectSameValue() compares types strictly at the top level. The reals include the smallest
    // and the largest finite double, which survive as XML text only if enough digits are written.
    // The dates sit on the edges of the accepted range and on both sides of 2001, where the stored
    // number of seconds changes sign.
    return {
        {"string", QStringLiteral("plain")},
        {"empty string", QString()},
        {"markup and unicode", QStringLiteral("a<b>&c \"q\" 'a' \u00e9\u4e2d\U0001F600 ]]>")},
        {"line breaks and tabs", QStringLiteral("one\n\ttwo\n")},
        {"carriage returns", QStringLiteral("one\r\ntwo\rthree")},
        {"integer zero", qint64(0)},
        {"integer negative", qint64(-5)},
        {"integer max", std::numeric_limits<qint64>::max()},
        {"integer min", std::numeric_limits<qint64>::min()},
        {"real tenth", 0.1},
        {"real whole", 3.0},
        {"real negative tiny", -4.9406564584124654e-324},
        {"real huge", 1.7976931348623157e308},
        {"real infinity", std::numeric_limits<double>::infinity()},
        {"real minus infinity", -std::numeric_limits<double>::infinity()},
        {"true", true},
        {"false", false},
        {"date reference", fromReference(0)},
        {"date whole seconds", utc(1700000000000)},
        {"date before 2001", utc(-86400000)},
        {"date with milliseconds", utc(1700000000123), false},
        {"date just before 2001", fromReference(-250), false},
        {"date just after 2001", fromReference(1), false},
        {"date before 2001 with ms", fromReference(-123456789987), false},
        {"distant past", lk::Dates::distantPast()},
        {"distant future", lk::Dates::distantFuture()},
        {"first day of year 1", utcDate(1, 1, 1)},
        {"last second of 9999", utcDate(9999, 12, 31, QTime(23, 59, 59))},
        {"last millisecond of 9999", utcDate(9999, 12, 31, QTime(23, 59, 59, 999)), false},
        {"1900, before 32-bit seconds", utcDate(1900, 1, 1)},
        {"2100, after 32-bit seconds", utcDate(2100, 3, 1, QTime(12, 30, 15))},
        {"year 1500 with ms", utcDate(1500, 6, 1, QTime(8, 0, 0, 123)), false},
        {"data", QByteArray("\x00\x01\xff binary", 10)},
        {"empty data", QByteArray("")},
        {"array", QVariantList{QStringLiteral("x"), qint64(1), 1.5, false, QByteArray("d")}},
        {"empty array", QVariantList()},
        {"dictionary", nested},
        {"empty dictionary", QVariantMap()},
    };
}

void expectSameValue(const QVariant &expected, const QVariant &actual, const std::string &where)
{
    // QVariant would call an int and a qint64 of the same value equal, so the types have to be
    // compared separately. The assertion leaves only this helper on a mismatch; the calling test
    // carries on with its next case.
    ASSERT_EQ(expected.metaType(), actual.metaType()) << where << ": " << actual.typeName();
    // NaN compares unequal to itself, so EXPECT_EQ could never pass for it.
    if (expected.metaType().id() == QMetaType::Double && std::isnan(expected.toDouble())) {
        EXPECT_TRUE(std::isnan(actual.toDouble())) << where;
        return;
    }
    EXPECT_EQ(expected, actual) << where << ": " << actual.toString().toStdString();
}

// The parameter is the format, so each TEST_P on this fixture runs once for XML and once for
// binary. It holds no state of its own.
class PropertyListRoundTrip : public ::testing::TestWithParam<Format>
{
};

} // namespace

TEST_P(PropertyListRoundTrip, EveryTypeKeepsValueAndType)
{
    const Format format = GetParam();
    for (const RoundTripCase &c : roundTripCases()) {
        Error error;
        const QVariant back = roundTrip(c.value, format, &error);
        EXPECT_FALSE(error) << c.name << ": " << error.toString().toStdString();
        if (format == Format::Xml && !c.exactInXml) {
            // Whole seconds, rounded down.
            const qint64 ms = c.value.toDateTime().toMSecsSinceEpoch();
            // Integer division cuts toward zero, which would round dates before 1970 up, so
            // negative values take another path. For -1500 ms, (1500 + 999) / 1000 is 2, which
            // gives -2000; an exact -2000 also gives 2999 / 1000 = 2 and stays as it is.
            const qint64 floored = (ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)) * 1000;
            expectSameValue(QVariant(utc(floored)), back, c.name);
        } else {
            // Binary dates must come back to the exact millisecond, although they are stored as a
            // real number of seconds. One millisecond after 2001 is 0.001, which a double holds
            // only approximately, so the reader can't simply cut off the fraction.
            expectSameValue(c.value, back, c.name);
        }
        // Read back again from inside an array and a dictionary, where
        // libplist takes other paths.
        const QVariant wrapped = roundTrip(QVariantMap{{"k", QVariantList{c.value}}}, format);
        if (format == Format::Binary || c.exactInXml)
            expectSameValue(c.value, wrapped.toMap().value("k").toList().value(0),
                            std::string(c.name) + " nested");
    }
}

TEST_P(PropertyListRoundTrip, NanStaysNan)
{
    const QVariant back = roundTrip(std::nan(""), GetParam());
    EXPECT_EQ(back.metaType().id(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(back.toDouble()));
}

// The reader knows one integer type and one real type, so narrower Qt types come back wider: int,
// uint, short and qulonglong as qint64, and float as double. In the same way a QStringList returns
// as a QVariantList and a QVariantHash as a QVariantMap. Code that compares types after a round
// trip has to expect this.
TEST_P(PropertyListRoundTrip, NativeIntegralTypesWidenToInt64)
{
    for (const QVariant &v :
         {QVariant(int(-7)), QVariant(uint(7)), QVariant(short(3)), QVariant(qulonglong(9))}) {
        const QVariant back = roundTrip(v, GetParam());
        EXPECT_EQ(back.metaType().id(), QMetaType::LongLong) << v.typeName();
        EXPECT_EQ(back.toLongLong(), v.toLongLong());
    }
    const QVariant f = roundTrip(QVariant(1.5f), GetParam());
    EXPECT_EQ(f.metaType().id(), QMetaType::Double);
    const QVariant list = roundTrip(QStringList{"a", "b"}, GetParam());
    EXPECT_EQ(list, QVariant(QVariantList{"a", "b"}));
    const QVariant hash = roundTrip(QVariantHash{{"z", 1}, {"a", 2}}, GetParam());
    EXPECT_EQ(hash, QVariant(QVariantMap{{"z", qint64(1)}, {"a", qint64(2)}}));
}

TEST(PropertyList, KeyedArchiveUidSurvivesBinary)
{
    const QVariant back =
        roundTrip(QVariantList{QVariant::fromValue(lk::PropertyListUid{42})}, Format::Binary);
    // An assertion rather than an expectation, because at(0) on an empty list would be out of
    // range.
    ASSERT_EQ(back.toList().size(), 1);
    EXPECT_EQ(back.toList().at(0).value<lk::PropertyListUid>(), lk::PropertyListUid{42});
}

TEST_P(PropertyListRoundTrip, UnrepresentableValuesAreRefused)
{
    const Format format = GetParam();
    // Several cases lie one step beyond a value that is accepted: one millisecond before the
    // distant past, or the year 10000 right after 9999. The null inside an array shows that
    // containers are checked all the way in, not just at the top. unsigned long and quint64 are
    // separate types to QVariant even where both have 64 bits, so each needs its own case.
    const std::vector<std::pair<const char *, QVariant>> cases = {
        {"null", QVariant()},
        {"null inside array", QVariantList{1, QVariant()}},
        {"unsupported type", QVariant(QPoint(1, 2))},
        {"NUL in string", QString(QChar(0))},
        {"NUL in key", QVariantMap{{QString(QChar(0)), 1}}},
        {"unpaired surrogate", QString(QChar(0xd800)) + QStringLiteral("x")},
        {"surrogates the wrong way round", QString(QChar(0xdc00)) + QChar(0xd800)},
        {"unsigned beyond int64", QVariant(std::numeric_limits<quint64>::max())},
        {"unsigned long beyond int64", QVariant::fromValue(std::numeric_limits<unsigned long>::max())},
        {"date in year 10000", utcDate(10000, 1, 1)},
        {"date before the distant past", lk::Dates::distantPast().addMSecs(-1)},
        {"date in year -50", utcDate(-50, 1, 1)},
        {"invalid date", QDateTime()},
    };
    for (const auto &[name, value] : cases) {
        Error error;
        // Both signs of refusal are required: no bytes at all, so that a caller can't store half a
        // list, and an error that blames the value rather than a file.
        EXPECT_TRUE(PropertyList::toData(value, format, &error).isEmpty()) << name;
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::WriteInvalidError)) << name;
    }
}

// The lambda names the test runs by format instead of by index. GoogleTest accepts only letters,
// digits and underscores here, and the names must differ from each other.
INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip, ::testing::Values(Format::Xml, Format::Binary),
                         [](const auto &info) { return info.param == Format::Xml ? "Xml" : "Binary"; });

TEST(PropertyList, XmlRefusesCharactersThatBinaryKeeps)
{
    // XML 1.0 has no way to write U+0007, U+FFFE or U+FFFF, not even as character references.
    // Binary stores the plain code units, so there the same strings must survive a round trip.
    for (const QString &text :
         {QStringLiteral("bell\x07"), QStringLiteral("not a character \uffff"), QStringLiteral("\ufffe")}) {
        Error error;
        EXPECT_TRUE(PropertyList::toXml(text, &error).isEmpty());
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::WriteInvalidError));
        EXPECT_EQ(roundTrip(text, Format::Binary), QVariant(text));
    }
    // Found by fuzzing: a peer's UTF-16 string holding U+FFFF reads, and
    // then may not be written as XML that no reader takes back.
    const QByteArray peer = lk::test::binaryPlist({QByteArray("\x62\x61\x74\xff\xff", 5)});
    Error error;
    const QVariant read = PropertyList::fromData(peer, &error);
    ASSERT_FALSE(error) << error.toString().toStdString();
    // In the marker 0x62 the 6 means a UTF-16 string and the 2 its length in code units. The four
    // bytes after it are the big-endian units 0x6174 and 0xFFFF.
    EXPECT_EQ(read, QVariant(QStringLiteral("\u6174\uffff")));
    EXPECT_TRUE(PropertyList::toXml(read, &error).isEmpty());
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::WriteInvalidError));
}

TEST(PropertyList, XmlOutputIsDeterministicAndSorted)
{
    QVariantHash a;
    QVariantHash b;
    // The two hashes get the same entries in opposite order, so output that followed insertion or
    // hash order could differ between them.
    for (int i = 0; i < 50; ++i)
        a.insert(QString::number(i), i);
    for (int i = 49; i >= 0; --i)
        b.insert(QString::number(i), i);
    const QByteArray xmlA = PropertyList::toXml(a);
    EXPECT_EQ(xmlA, PropertyList::toXml(b));
    // Keys are ordered as text, not as numbers: "10" comes before "2" because '1' sorts before
    // '2'.
    EXPECT_LT(xmlA.indexOf("<key>10</key>"), xmlA.indexOf("<key>2</key>"));
    EXPECT_TRUE(xmlA.startsWith("<?xml"));
}

TEST(PropertyList, ReadsHandWrittenXml)
{
    // The spaces around 12 and the line breaks around the base64 text are deliberate, as
    // hand-edited lists contain them and they must not spoil the values.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
    <key>count</key> <integer> 12 </integer>
    <key>ratio</key> <real>2</real>
    <key>on</key> <true/>
    <key>when</key> <date>2001-01-01T00:01:00Z</date>
    <key>blob</key> <data>
        AAEC
    </data>
    <key>escaped</key> <string>a &amp; b &lt;c&gt;</string>
</dict>
</plist>)";
    Error error;
    const QVariantMap map = PropertyList::fromData(xml, &error).toMap();
    ASSERT_FALSE(error) << error.toString().toStdString();
    EXPECT_EQ(map.value("count"), QVariant(qint64(12)));
    // The text is just "2", so the type has to come from the element name; a reader going by the
    // digits would return an integer.
    EXPECT_EQ(map.value("ratio").metaType().id(), QMetaType::Double);
    EXPECT_EQ(map.value("on"), QVariant(true));
    EXPECT_EQ(map.value("when"), QVariant(fromReference(60000)));
    // The base64 text AAEC stands for the 24 bits 000000 000000 000100 000010, which are the bytes
    // 00 01 02.
    EXPECT_EQ(map.value("blob"), QVariant(QByteArray("\x00\x01\x02", 3)));
    EXPECT_EQ(map.value("escaped"), QVariant(QStringLiteral("a & b <c>")));

    // Character references, CDATA and a byte-order mark.
    const QByteArray more = "\xef\xbb\xbf<plist version=\"1.0\"><array><string>&#x41;&#233;</string>"
                            "<string><![CDATA[a<b>&c]]></string></array></plist>";
    EXPECT_EQ(PropertyList::fromData(more, &error),
              QVariant(QVariantList{QStringLiteral("A\u00e9"), "a<b>&c"}));
    EXPECT_FALSE(error) << error.toString().toStdString();
}

TEST(PropertyList, MalformedInputIsAnErrorNeverACrash)
{
    const QByteArray validBinary = PropertyList::toBinary(
        QVariantMap{{"list", QVariantList{1, "two", 3.0, QByteArray(300, 'x')}}, {"date", fromReference(5)}});
    ASSERT_FALSE(validBinary.isEmpty());
    const QByteArray head = "<plist version=\"1.0\">";
    // The integer with twenty nines is above the largest qint64, 9223372036854775807, and must be
    // an error, not a wrapped or clamped number. In the invalid UTF-8 case 0xC3 opens a two-byte
    // sequence, but 0x28 can't continue one. Cutting ten bytes off the binary list damages the
    // 32-byte trailer at its end, which a reader needs to find the objects.
    std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"text", "hello world"},
        {"bare xml", "<?xml version=\"1.0\"?>"},
        {"wrong root", "<dict></dict>"},
        {"empty plist", head + "</plist>"},
        {"two roots", head + "<true/><false/></plist>"},
        {"unclosed", head + "<array><string>x</string>"},
        {"mismatched", head + "<array></dict></plist>"},
        {"integer text", head + "<integer>abc</integer></plist>"},
        {"integer overflow", head + "<integer>99999999999999999999</integer></plist>"},
        {"real text", head + "<real>1.2.3</real></plist>"},
        {"date text", head + "<date>yesterday</date></plist>"},
        {"data text", head + "<data>!!!</data></plist>"},
        {"key without value", head + "<dict><key>a</key></dict></plist>"},
        {"value without key", head + "<dict><string>a</string></dict></plist>"},
        {"key in array", head + "<array><key>a</key></array></plist>"},
        {"unknown element", head + "<set/></plist>"},
        {"element in string", head + "<string>a<b/>c</string></plist>"},
        {"content in true", head + "<true>yes</true></plist>"},
        {"bad entity", head + "<string>&bogus;</string></plist>"},
        {"latin-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + head + "<string>\xe9</string></plist>"},
        {"invalid utf-8", head + "<string>\xc3\x28</string></plist>"},
        {"binary magic only", "bplist00"},
        {"binary garbage", "bplist00 this is not really a binary property list at all"},
        {"binary truncated", validBinary.left(validBinary.size() - 10)},
        {"binary cut in half", validBinary.left(validBinary.size() / 2)},
    };
    // The tags are balanced and the document is well formed, so its depth is the only reason left
    // to refuse it.
    QByteArray deep = head;
    for (int i = 0; i < 2000; ++i)
        deep += "<array>";
    for (int i = 0; i < 2000; ++i)
        deep += "</array>";
    deep += "</plist>";
    cases.emplace_back("nested too deeply", deep);

    for (const auto &[name, data] : cases) {
        Error error;
        const QVariant value = PropertyList::fromData(data, &error);
        EXPECT_FALSE(value.isValid()) << name;
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError))
            << name << ": " << error.toString().toStdString();
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
}

TEST(PropertyList, DamagedBinaryNeverCrashes)
{
    // Every single-byte corruption of a small archive-like plist: whatever
    // libplist makes of it, reading must return a value or an error.
    const QByteArray valid = PropertyList::toBinary(QVariantMap{
        {"objects", QVariantList{QStringLiteral("root"), QVariant::fromValue(lk::PropertyListUid{1}),
                                 QVariantMap{{"n", qint64(1) << 40}}}},
        {"top", QVariantMap{{"root", QVariant::fromValue(lk::PropertyListUid{0})}}},
        {"when", fromReference(-1000)}});
    ASSERT_FALSE(valid.isEmpty());
    // The first 8 bytes are the magic "bplist00", which marks the data as binary; damage starts
    // right behind it and runs through objects, offset table and trailer.
    for (int i = 8; i < valid.size(); ++i) {
        for (char replacement : {'\x00', '\xff', '\x7f', '\x0f'}) {
            QByteArray damaged = valid;
            damaged[i] = replacement;
            Error error;
            const QVariant value = PropertyList::fromData(damaged, &error);
            // Exactly one of the two must hold: a valid value without an error, or an error
            // without a value. A replacement may happen to equal the byte already there, and then
            // the undamaged list is read, which meets the rule as well.
            EXPECT_EQ(value.isValid(), error.isNull()) << "byte " << i;
        }
    }
}

TEST(PropertyList, NulInsideABinaryKeyIsAnError)
{
    // libplist asserts on such a key; it must be caught before it is read.
    for (const QString &key : {QStringLiteral("k\u00e9y"), QStringLiteral("key")}) {
        QByteArray data = PropertyList::toBinary(QVariantMap{{key, 1}});
        const QByteArray utf16 = QByteArray("\x00k\x00\xe9", 4);
        const qsizetype at = data.indexOf(key.at(1).unicode() < 0x80 ? QByteArray("key") : utf16);
        ASSERT_GE(at, 0);
        // In "key" the byte for 'k' itself is overwritten. In UTF-16 'k' is 00 6B, so the second
        // byte, at + 1, is cleared to turn the unit into U+0000; the first is zero already.
        data[at + (key.at(1).unicode() < 0x80 ? 0 : 1)] = '\0';
        Error error;
        EXPECT_FALSE(PropertyList::fromData(data, &error).isValid());
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError));
    }
    Error error;
    // The length is passed explicitly because the constructor would otherwise stop at the first
    // NUL and the text would end after "a".
    const QByteArray xml("<plist><dict><key>a\0b</key><true/></dict></plist>", 50);
    EXPECT_FALSE(PropertyList::fromData(xml, &error).isValid());
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError));
}

TEST(PropertyList, DatesAreWrittenAsPeersWriteThem)
{
    // XML: ISO 8601 text with four-digit years counted with a year 0000.
    const std::vector<std::pair<QDateTime, QByteArray>> texts = {
        {lk::Dates::distantPast(), "<date>0000-12-30T00:00:00Z</date>"},
        {lk::Dates::distantFuture(), "<date>4001-01-01T00:00:00Z</date>"},
        {utcDate(1, 1, 1), "<date>0001-01-01T00:00:00Z</date>"},
        {utcDate(987, 6, 5, QTime(4, 3, 2, 999)), "<date>0987-06-05T04:03:02Z</date>"},
        {fromReference(-1), "<date>2000-12-31T23:59:59Z</date>"},
    };
    for (const auto &[date, text] : texts) {
        const QByteArray xml = PropertyList::toXml(date);
        EXPECT_TRUE(xml.contains(text)) << xml.toStdString();
        // Works out the date rounded down to the second, also before 1970, where % gives a
        // negative remainder. For 04:03:02.999 in the year 987 the remainder is -1; adding 1000
        // and taking % again makes it 999, and subtracting that leaves 04:03:02.000.
        EXPECT_EQ(PropertyList::fromData(xml).toDateTime().toMSecsSinceEpoch(),
                  date.toMSecsSinceEpoch() - (date.toMSecsSinceEpoch() % 1000 + 1000) % 1000);
    }

    // Binary: an 8-byte real of seconds since 2001 behind the marker 0x33.
    const QByteArray binary = PropertyList::toBinary(lk::Dates::distantPast());
    EXPECT_TRUE(binary.contains("\x33" + bigEndianDouble(-63114076800.0)));
    // The first two are the distant past and the distant future in seconds from 2001, so both ends
    // of the range also have to be readable from bytes that toBinary() did not write. 0.5 checks
    // that the fraction is kept, as 500 ms.
    for (double seconds : {-63114076800.0, 63113904000.0, 0.5, -1e9}) {
        const QByteArray peer = lk::test::binaryPlist({"\x33" + bigEndianDouble(seconds)});
        Error error;
        const QVariant date = PropertyList::fromData(peer, &error);
        ASSERT_FALSE(error) << error.toString().toStdString();
        EXPECT_EQ(date, QVariant(fromReference(qint64(seconds * 1000))));
    }

    // Reals of the same values as the dates' table positions stay reals.
    const QVariantList mixed{0.0, fromReference(5000), 1.0, fromReference(7000), 0.0, fromReference(5000)};
    // Equal dates appear twice and the reals 0.0 and 1.0 stand between them, so mixing up a date
    // with a real would show as a difference in the list.
    EXPECT_EQ(roundTrip(mixed, Format::Binary), QVariant(mixed));
    EXPECT_EQ(roundTrip(mixed, Format::Xml), QVariant(mixed));
}

TEST(PropertyList, DatesOutsideTheRangeAreRefusedNamingTheDate)
{
    for (Format format : {Format::Xml, Format::Binary}) {
        Error error;
        EXPECT_TRUE(PropertyList::toData(QVariantList{1, utcDate(12345, 6, 7)}, format, &error).isEmpty());
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::WriteInvalidError));
        // The message has to quote the offending date, since in a large structure the error code
        // alone wouldn't tell which value was refused.
        EXPECT_TRUE(error.localizedDescription().contains("12345-06-07T00:00:00Z"))
            << error.localizedDescription().toStdString();
    }

    // The third field is text the error message must contain. A date that can be read but is out
    // of range is quoted: 0000-06-01 is well formed yet lies before the distant past, 0000-12-30.
    // Text that is no date in this format, such as February 29 in 2023 or a five-digit year, is
    // reported as "not a date". The cut-short case has the marker 0x33, which announces 8 bytes,
    // followed by a single one.
    const std::vector<std::tuple<const char *, QByteArray, QString>> reads = {
        {"binary, a day before the distant past",
         lk::test::binaryPlist({"\x33" + bigEndianDouble(-63114076800.0 - 86400)}), "0000-12-29T00:00:00Z"},
        {"binary, year 10000", lk::test::binaryPlist({"\x33" + bigEndianDouble(252423993600.0)}),
         "10000-01-01T00:00:00Z"},
        {"binary, not a number", lk::test::binaryPlist({"\x33" + bigEndianDouble(std::nan(""))}), "no date"},
        {"binary, cut short", lk::test::binaryPlist({QByteArray("\x33\x00", 2)}), "damaged"},
        {"XML, year 0 before the distant past",
         "<plist version=\"1.0\"><date>0000-06-01T00:00:00Z</date></plist>", "0000-06-01T00:00:00Z"},
        {"XML, no such day", "<plist version=\"1.0\"><date>2023-02-29T00:00:00Z</date></plist>",
         "not a date"},
        {"XML, five-digit year", "<plist version=\"1.0\"><date>10000-01-01T00:00:00Z</date></plist>",
         "not a date"},
    };
    for (const auto &[name, data, named] : reads) {
        Error error;
        EXPECT_FALSE(PropertyList::fromData(data, &error).isValid()) << name;
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError)) << name;
        EXPECT_TRUE(error.localizedDescription().contains(named))
            << name << ": " << error.localizedDescription().toStdString();
    }

    // Found by fuzzing: a UTF-16 string sharing its bytes with a date. The
    // reader's own handling of the date must not make the string hold NUL.
    const QByteArray overlapping = lk::test::binaryPlistWithOffsets(
        lk::test::bplistArray({1, 2}) + "\x63\x33" + bigEndianDouble(123456789.123), {8, 17, 18});
    // The array takes bytes 8 to 16. At 17 the marker 0x63 opens a UTF-16 string of three units,
    // which fills bytes 18 to 23, and at 18 the marker 0x33 opens a date whose real fills bytes 19
    // to 26. Rewriting the date in place would therefore change the string too.
    Error overlapError;
    const QVariant overlapValue = PropertyList::fromData(overlapping, &overlapError);
    EXPECT_TRUE(overlapError.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError))
        << overlapValue.toList().value(0).toString().toStdString();

    // Years beyond 32-bit seconds that the format holds are plain dates.
    EXPECT_EQ(PropertyList::fromData("<plist version=\"1.0\"><date>3000-01-01T00:00:00Z</date></plist>"),
              QVariant(utcDate(3000, 1, 1)));
}

// ---- hostile binary input ---------------------------------------------------------------------------

namespace {

// Each entry holds a name, the data and a piece of the expected error message. Two tests share the
// list: one checks the reasons, the other the memory used. The array referring to object 0 is
// itself object 0, hence the cycle, and reference 7 points into a list with a single object. One
// megabyte used 300 times would come to 300 MB if each use were copied out.
std::vector<std::tuple<const char *, QByteArray, const char *>> hostileBinaries()
{
    // This list has three objects, the array and its two numbers, so the file ends with three
    // 1-byte offsets and the 32-byte trailer. Changing the values here changes that count and with
    // it the position computed below.
    QByteArray badOffset = PropertyList::toBinary(QVariantList{1, 2});
    // The first entry of the offset table (1-byte offsets) points past the objects.
    const qsizetype table = badOffset.size() - 32 - 3;
    // 0xF0 is 240, more than the length of this whole small file, so the offset can't point at an
    // object.
    badOffset[table] = char(0xf0);
    return {
        {"100,000 nested arrays", lk::test::nestedArraysPlist(100000), "nested too deeply"},
        {"100,000 nested dictionaries", lk::test::nestedDictionariesPlist(100000), "nested too deeply"},
        {"shared children 40 levels deep", lk::test::doublingArraysPlist(40), "too many objects"},
        {"1 MB of data shared 300 times", lk::test::sharedDataPlist(300, 1024 * 1024), "too large"},
        {"an array holding itself", lk::test::binaryPlist({lk::test::bplistArray({0})}), "cycle"},
        {"a reference past the objects", lk::test::binaryPlist({lk::test::bplistArray({7})}),
         "does not exist"},
        {"an offset past the objects", badOffset, "offset"},
    };
}

} // namespace

TEST(PropertyListHostile, BombsAreRefusedBeforeParsing)
{
    for (const auto &[name, data, reason] : hostileBinaries()) {
        Error error;
        EXPECT_FALSE(PropertyList::fromData(data, &error).isValid()) << name;
        EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError)) << name;
        // Checking the reason makes sure that each input is stopped by the limit meant for it and
        // not by some other error on the way.
        EXPECT_TRUE(error.localizedDescription().contains(reason))
            << name << ": " << error.localizedDescription().toStdString();
    }
    // Just inside the bounds is read: sharing itself is no fault.
    Error error;
    const QVariant shared = PropertyList::fromData(lk::test::doublingArraysPlist(10), &error);
    EXPECT_FALSE(error) << error.toString().toStdString();
    EXPECT_EQ(shared.toList().size(), 2);
    const QVariant deep =
        PropertyList::fromData(lk::test::nestedArraysPlist(PropertyList::MaxDepth - 1), &error);
    EXPECT_FALSE(error) << error.toString().toStdString();
}

TEST(PropertyListHostile, ReadingBombsStaysWithinBoundedMemory)
{
    // In a child process whose address space may grow by 512 MB at most:
    // an unbounded reader would fail to allocate (or crash on its stack)
    // there instead of taking the test run down.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit() on each path, so it neither returns into GoogleTest nor
    // runs the parent's exit handlers. Expectations would be recorded only in the child's copy of
    // the test state, so results travel as exit codes: 2 if the limit couldn't be set, 3 if an
    // input was not refused, 0 if all went well.
    if (child == 0) {
        QFile status("/proc/self/status");
        qint64 vmKb = 0;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    vmKb = line.mid(7).trimmed().split(' ').value(0).toLongLong();
        struct rlimit limit
        {
        };
        // RLIMIT_AS bounds the whole address space, not its growth, so the size already in use is
        // added. With VmSize at 204800 kB the limit is (204800 + 524288) * 1024 = 746586112 bytes.
        // The hard limit is lowered too, which an ordinary process can't undo; that is harmless
        // only because the child ends here.
        limit.rlim_cur = limit.rlim_max = rlim_t(vmKb + 512 * 1024) * 1024;
        if (vmKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        // The list is built after the limit is set, so the inputs themselves also have to fit into
        // the 512 MB.
        for (const auto &[name, data, reason] : hostileBinaries()) {
            Error error;
            if (PropertyList::fromData(data, &error).isValid() || !error)
                _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Must come before WEXITSTATUS, which means something only for a child that ended normally. A
    // crash or stack overflow shows up here as a signal.
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- files ------------------------------------------------------------------------------------------

TEST(PropertyListFile, WritesAndReadsBothFormats)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QVariantMap value{{"n", qint64(1)}, {"s", "text"}};
    // Both formats use the same path, so the second pass also shows that an existing file is
    // replaced.
    for (Format format : {Format::Xml, Format::Binary}) {
        const QString path = dir.filePath("value.plist");
        Error error;
        ASSERT_TRUE(PropertyList::writeFile(value, path, format, &error)) << error.toString().toStdString();
        Format detected = Format::Xml;
        EXPECT_EQ(PropertyList::fromFile(path, &error, &detected), QVariant(value));
        EXPECT_EQ(detected, format);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"value.plist"}) << "no temporary left";
    }
}

TEST(PropertyListFile, MissingOrCorruptFileIsAnError)
{
    QTemporaryDir dir;
    Error error;
    EXPECT_FALSE(PropertyList::fromFile(dir.filePath("absent.plist"), &error).isValid());
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::FileReadError));

    QFile corrupt(dir.filePath("corrupt.plist"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("<plist><dict><key>a</key>");
    // Closing flushes the buffered text to disk; fromFile() opens the file by its path and could
    // otherwise find it empty.
    corrupt.close();
    EXPECT_FALSE(PropertyList::fromFile(corrupt.fileName(), &error).isValid());
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::ReadCorruptError));
    // A parse error knows nothing of files by itself, so fromFile() has to add the path for the
    // message to be of use.
    EXPECT_EQ(error.userInfoValue("NSFilePath").toString(), corrupt.fileName());
}

TEST(PropertyListFile, UnwritableValueLeavesOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.plist");
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap{{"old", true}}, path));
    Error error;
    // The null value makes the dictionary impossible to write, so the error concerns the value,
    // not the file, and the existing file must still hold its old content.
    EXPECT_FALSE(PropertyList::writeFile(QVariantMap{{"new", QVariant()}}, path, Format::Xml, &error));
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::WriteInvalidError));
    EXPECT_EQ(PropertyList::fromFile(path), QVariant(QVariantMap{{"old", true}}));
}

TEST(PropertyListFile, WriteFailingHalfwayLeavesOldFile)
{
    // A file-size limit makes the write fail after some bytes, whoever we
    // run as (permissions do not stop root).
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.plist");
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap{{"old", true}}, path));
    // The raw bytes are kept, not the parsed value, so that even a rewrite with equal content but
    // different bytes would be noticed.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error that writeFile() can report, so this has to happen before the limit
    // is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, since a lowered hard limit could not be raised again without
    // privileges. The data below is 65536 bytes, so the write passes 4096 and fails on the way.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Error error;
    const bool written = PropertyList::writeFile(QVariantMap{{"big", QByteArray(64 * 1024, 'x')}}, path,
                                                 Format::Binary, &error);
    // The limit and then the signal handler are put back before any result is checked, so that
    // neither the test output nor later tests run under the limit, and no write can raise the
    // signal in between.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::FileWriteError));
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.plist"}) << "no temporary left";
}

// An empty dictionary is a valid value, so the missing folder is the only reason to fail.
// writeFile() must report this as a file error and not create the folders itself.
TEST(PropertyListFile, MissingFolderIsAWriteError)
{
    QTemporaryDir dir;
    Error error;
    EXPECT_FALSE(
        PropertyList::writeFile(QVariantMap(), dir.filePath("no/such/folder/x.plist"), Format::Xml, &error));
    EXPECT_TRUE(error.is(PropertyList::ErrorDomain, PropertyList::FileWriteError));
}
