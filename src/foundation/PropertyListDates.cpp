/*
 * Converts dates between QDateTime, milliseconds since 2001 and the two property list forms, and
 * exchanges real dates for small index numbers in the raw bytes handled by libplist. The
 * conversions meet in milliseconds since 2001, where inRange is the single range test. On write,
 * libplist's output is patched afterwards by fillBinaryDates or fillXmlDates; on read,
 * takeBinaryDates has to run before libplist parses, because it moves the real values out.
 * ObjectTable finds the objects for both binary passes. A why argument is set only on failure and
 * must not be null.
 */
#include "foundation/PropertyListDates.h"

#include "foundation/Dates.h"

#include <QSet>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace lk::plist_dates {

namespace {

constexpr qint64 MsPerSecond = 1000;
constexpr qint64 ReferenceMs = Dates::ReferenceDateUnixSeconds * MsPerSecond;
constexpr qint64 FirstMs = Dates::DistantPastInterval * MsPerSecond;

// The first instant of the year 10000, in milliseconds since 2001.
qint64 endMs()
{
    // Static, so the calendar arithmetic runs once, at the first call.
    static const qint64 end =
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - ReferenceMs;
    return end;
}

// Integer division truncates toward zero, which would round dates before 2001 up, so negatives are
// divided as positives rounded up and then negated: -1500 gives -(2499 / 1000) = -2, hence -2000,
// while 1500 gives 1000.
qint64 floorToSecond(qint64 ms)
{
    return (ms >= 0 ? ms / MsPerSecond : -((-ms + MsPerSecond - 1) / MsPerSecond)) * MsPerSecond;
}

// Years as ISO 8601 and peers count them: QDate has no year 0 and calls it -1.
int isoYear(const QDate &date)
{
    return date.year() < 0 ? date.year() + 1 : date.year();
}

// Converts to UTC first because the text ends in Z. The sign is kept apart from the digits so that
// zero padding stays four wide: QDate's year -5 is ISO year -4 and prints as -0004.
QString describe(const QDateTime &date, bool withMilliseconds)
{
    if (!date.isValid())
        return QStringLiteral("an invalid date");
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    const int year = isoYear(day);
    QString text = QStringLiteral("%1%2-%3-%4T%5:%6:%7")
                       .arg(year < 0 ? QStringLiteral("-") : QString())
                       .arg(std::abs(year), 4, 10, QLatin1Char('0'))
                       .arg(day.month(), 2, 10, QLatin1Char('0'))
                       .arg(day.day(), 2, 10, QLatin1Char('0'))
                       .arg(time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time.second(), 2, 10, QLatin1Char('0'));
    if (withMilliseconds && time.msec() != 0)
        text += QStringLiteral(".%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QString outOfRange(const QString &what)
{
    return QStringLiteral("the date %1 is outside the years 1 to 9999 that a property list can hold")
        .arg(what);
}

// The lower bound is inclusive and the upper exclusive, so 9999-12-31T23:59:59.999Z passes and the
// next millisecond does not.
bool inRange(qint64 ms)
{
    return ms >= FirstMs && ms < endMs();
}

// Returns -1 on any character other than 0 to 9, which callers detect as a negative field. The
// caller must have checked that the text reaches from + count.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

double readDouble(const uchar *p)
{
    // The real is stored big-endian at an arbitrary offset, so it is read as an integer without
    // alignment needs and its bits are then copied into the double.
    const quint64 bits = qFromBigEndian<quint64>(p);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeDouble(uchar *p, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, p);
}

// The offset table of a binary property list, read from its trailer.
struct ObjectTable
{
    const uchar *bytes = nullptr;
    quint64 objectCount = 0;
    quint64 tableOffset = 0;
    int offsetSize = 0;

    // A false result means the fields must not be used; offsetOf relies on the bounds established
    // here.
    bool read(const QByteArray &data)
    {
        constexpr quint64 HeaderSize = 8;
        constexpr quint64 TrailerSize = 32;
        bytes = reinterpret_cast<const uchar *>(data.constData());
        const quint64 size = quint64(data.size());
        if (size < HeaderSize + TrailerSize)
            return false;
        const uchar *trailer = bytes + size - TrailerSize;
        offsetSize = trailer[6];
        objectCount = qFromBigEndian<quint64>(trailer + 8);
        tableOffset = qFromBigEndian<quint64>(trailer + 24);
        const quint64 objectsEnd = size - TrailerSize;
        // The offset size is tested before it is used as a divisor, and the count is compared by
        // division because count times size could overflow 64 bits.
        return offsetSize >= 1 && offsetSize <= 8 && tableOffset >= HeaderSize && tableOffset <= objectsEnd &&
               objectCount <= (objectsEnd - tableOffset) / quint64(offsetSize);
    }

    // The object's offset, or 0 when it lies outside the objects.
    quint64 offsetOf(quint64 index) const
    {
        // Entries are big-endian and offsetSize bytes wide: with size 2, the bytes 01 2C give 300.
        // The index must be below objectCount.
        quint64 offset = 0;
        const uchar *entry = bytes + tableOffset + index * quint64(offsetSize);
        for (int i = 0; i < offsetSize; ++i)
            offset = (offset << 8) | entry[i];
        return offset >= 8 && offset < tableOffset ? offset : 0;
    }
};

constexpr uchar DateMarker = 0x33;
// One marker byte followed by the eight-byte real.
constexpr quint64 DateSize = 9;

} // namespace

bool millisecondsOf(const QDateTime &date, qint64 *milliseconds, QString *why)
{
    if (!date.isValid()) {
        *why = QStringLiteral("invalid date");
        return false;
    }
    // Counts from the UTC epoch whatever time zone the date carries, so equal instants give equal
    // results.
    const qint64 ms = date.toMSecsSinceEpoch() - ReferenceMs;
    if (!inRange(ms)) {
        *why = outOfRange(describe(date, true));
        return false;
    }
    *milliseconds = ms;
    return true;
}

QDateTime dateOf(qint64 milliseconds, QString *why)
{
    // Built before the range test so that the message can name the refused date.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(milliseconds + ReferenceMs, Qt::UTC);
    if (!inRange(milliseconds)) {
        *why = outOfRange(describe(date, true));
        return {};
    }
    return date;
}

QDateTime dateOfSeconds(double seconds, QString *why)
{
    // Far wider than the range, so that the conversion below cannot overflow.
    constexpr double Limit = 1e15;
    if (!std::isfinite(seconds) || std::fabs(seconds) > Limit) {
        *why = QStringLiteral("a date holds %1 seconds, which is no date").arg(seconds);
        return {};
    }
    // Rounds to the nearest millisecond, since a fraction such as 12.345 has no exact double and
    // truncation could lose one. At the limit the product is 1e18, which still fits qint64.
    return dateOf(qint64(std::llround(seconds * double(MsPerSecond))), why);
}

// Flooring before formatting makes -1 become -1000, so it prints as 2000-12-31T23:59:59Z and not
// as the first second of 2001.
QString isoText(qint64 milliseconds)
{
    return describe(QDateTime::fromMSecsSinceEpoch(floorToSecond(milliseconds) + ReferenceMs, Qt::UTC),
                    false);
}

bool parseIsoText(QStringView text, qint64 *milliseconds, QString *why)
{
    const QStringView t = text.trimmed();
    auto notADate = [&]() {
        *why = QStringLiteral("\"%1\" is not a date").arg(t.left(40));
        return false;
    };
    // YYYY-MM-DDTHH:MM:SSZ
    if (t.size() != 20 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':' ||
        t[19] != u'Z')
        return notADate();
    const int year = digits(t, 0, 4);
    const int month = digits(t, 5, 2);
    const int day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2);
    const int minute = digits(t, 14, 2);
    const int second = digits(t, 17, 2);
    // Text year 0000 is QDate's year -1; the years from 0001 up agree.
    const int qtYear = year == 0 ? -1 : year;
    // digits reports bad characters as -1, caught here; QDate::isValid settles month lengths and
    // leap years. A seconds field of 60 is refused.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || !QDate::isValid(qtYear, month, day))
        return notADate();
    // For example, 2001-01-02T00:00:00Z gives 86400000, one day after the reference date.
    const qint64 ms =
        QDateTime(QDate(qtYear, month, day), QTime(hour, minute, second), Qt::UTC).toMSecsSinceEpoch() -
        ReferenceMs;
    if (!inRange(ms)) {
        *why = outOfRange(t.toString());
        return false;
    }
    *milliseconds = ms;
    return true;
}

// Scans the whole offset table and overwrites date reals in place, so no offset or size in the
// file changes. With an empty table the bytes are not even examined.
bool fillBinaryDates(QByteArray *binary, const std::vector<double> &seconds)
{
    if (seconds.empty())
        return true;
    ObjectTable table;
    if (!table.read(*binary))
        return false;
    uchar *bytes = reinterpret_cast<uchar *>(binary->data());
    // data() may detach and move the buffer, so the table has to follow the pointer being written
    // through.
    table.bytes = bytes;
    size_t filled = 0;
    for (quint64 i = 0; i < table.objectCount; ++i) {
        const quint64 offset = table.offsetOf(i);
        if (offset == 0 || bytes[offset] != DateMarker || offset + DateSize > table.tableOffset)
            continue;
        const double placeholder = readDouble(bytes + offset + 1);
        // Written as a negated range test so that NaN fails too. This must precede the cast to
        // size_t, which is undefined for values out of its range.
        if (!(placeholder >= 0 && placeholder < double(seconds.size())) ||
            placeholder != std::floor(placeholder))
            return false;
        writeDouble(bytes + offset + 1, seconds[size_t(placeholder)]);
        ++filled;
    }
    // A lower count means some date in the table found no placeholder in the output.
    return filled == seconds.size();
}

// Each new index is the current size of *dates, so the number left in the bytes leads straight to
// the entry appended for it. After a false result, earlier dates may already have been replaced.
bool takeBinaryDates(QByteArray *binary, std::vector<QDateTime> *dates, QString *why)
{
    ObjectTable table;
    if (!table.read(*binary))
        return true; // nothing to take; libplist reports the damage
    QSet<quint64> taken;
    uchar *bytes = nullptr;
    for (quint64 i = 0; i < table.objectCount; ++i) {
        const quint64 offset = table.offsetOf(i);
        // Compares only the high half of the marker, so a date type with a wrong size reaches the
        // damage test below. Table entries may share an offset; without the taken set, a second
        // visit would read the index 3 as a real date three seconds into 2001.
        if (offset == 0 || (table.bytes[offset] >> 4) != (DateMarker >> 4) || taken.contains(offset))
            continue;
        if (table.bytes[offset] != DateMarker || offset + DateSize > table.tableOffset) {
            *why = QStringLiteral("a date object is damaged");
            return false;
        }
        const QDateTime date = dateOfSeconds(readDouble(table.bytes + offset + 1), why);
        if (!date.isValid())
            return false;
        // Done at the first date found, so a list without dates is never copied. Later reads must
        // use the new buffer as well.
        if (!bytes) {
            bytes = reinterpret_cast<uchar *>(binary->data()); // detaches: the caller's copy is kept
            table.bytes = bytes;
        }
        writeDouble(bytes + offset + 1, double(dates->size()));
        dates->push_back(date);
        taken.insert(offset);
    }
    return true;
}

// libplist prints placeholder i as the date i seconds after 2001, so index 65 appears as
// 2001-01-01T00:01:05Z; parsing it gives 65000 ms and dividing by 1000 gives 65 back.
bool fillXmlDates(QByteArray *xml, const std::vector<QString> &texts)
{
    static const QByteArray Open = "<date>";
    static const QByteArray Close = "</date>";
    QByteArray out;
    out.reserve(xml->size() + qsizetype(texts.size()) * 8);
    qsizetype from = 0;
    size_t filled = 0;
    for (;;) {
        const qsizetype open = xml->indexOf(Open, from);
        if (open < 0)
            break;
        const qsizetype start = open + Open.size();
        const qsizetype close = xml->indexOf(Close, start);
        if (close < 0)
            return false;
        qint64 ms = 0;
        QString why;
        if (!parseIsoText(QString::fromLatin1(xml->mid(start, close - start)), &ms, &why) || ms < 0 ||
            ms % MsPerSecond != 0 || ms / MsPerSecond >= qint64(texts.size()))
            return false;
        // Copies everything up to and including the opening tag; the closing tag goes out with the
        // next stretch, because from is set to its start.
        out += QByteArrayView(*xml).sliced(from, start - from);
        out += texts[size_t(ms / MsPerSecond)].toLatin1();
        from = close;
        ++filled;
    }
    out += QByteArrayView(*xml).sliced(from);
    *xml = out;
    // Checked after *xml has been replaced, whereas the earlier false results leave it unchanged.
    return filled == texts.size();
}

} // namespace lk::plist_dates
