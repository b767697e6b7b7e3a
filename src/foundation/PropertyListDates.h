#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <vector>

namespace lk::plist_dates {

// Dates in property lists, done here rather than by libplist: libplist 2.2
// hands dates over as 32-bit seconds, which holds only 1932 .. 2069, while
// the formats hold far more (binary: an 8-byte real of seconds since
// 2001-01-01 UTC; XML: ISO 8601 text "YYYY-MM-DDTHH:MM:SSZ").
//
// The range held is the distant past (year 1 of the Julian reckoning,
// 0000-12-30 in the proleptic Gregorian calendar) to the last millisecond of
// 9999, the four-digit years of the XML text. Years in that text count as
// peers count them, with a year 0000 (which QDate calls -1).
//
// Both directions use placeholders: a date node given to libplist holds a
// small whole number, the index of the real date in a table kept beside
// the tree, and the real value goes into or comes out of the raw bytes.

// Milliseconds since 2001-01-01 UTC of a date inside the range; false and
// a reason naming the date otherwise.
bool millisecondsOf(const QDateTime &date, qint64 *milliseconds, QString *why);
// The date for milliseconds since 2001; invalid and a reason outside the range.
QDateTime dateOf(qint64 milliseconds, QString *why);
// The date for a binary real; invalid and a reason when it is not finite
// or lies outside the range.
QDateTime dateOfSeconds(double seconds, QString *why);

// "YYYY-MM-DDTHH:MM:SSZ" for milliseconds since 2001 inside the range, the
// second rounded down.
QString isoText(qint64 milliseconds);
// Milliseconds since 2001 for such a text (surrounding space allowed);
// false and a reason when it is not one or lies outside the range.
bool parseIsoText(QStringView text, qint64 *milliseconds, QString *why);

// Binary output of libplist whose date objects hold placeholders i: each
// gets the real date seconds[i]. False if a placeholder is not in the table.
bool fillBinaryDates(QByteArray *binary, const std::vector<double> &seconds);
// Binary input about to go to libplist: each date object's real value is
// moved into *dates and replaced by its index there. False and a reason when
// a date is damaged or out of range. Offsets are checked here; the shape
// check runs after, on the bytes as libplist will see them.
bool takeBinaryDates(QByteArray *binary, std::vector<QDateTime> *dates, QString *why);
// XML output of libplist whose <date> elements hold placeholders i: each
// text becomes the real date texts[i].
bool fillXmlDates(QByteArray *xml, const std::vector<QString> &texts);

} // namespace lk::plist_dates
