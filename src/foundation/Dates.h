#pragma once

#include <QDateTime>
#include <QtGlobal>

// Fixed instants and the conversion between dates and the seconds-since-
// reference-date numbers that stored files and peers exchange.
namespace lk::Dates {

// 2001-01-01 00:00:00 UTC as seconds since the Unix epoch.
inline constexpr qint64 ReferenceDateUnixSeconds = 978307200;

// The length of a day when days are counted as intervals (not calendar days).
inline constexpr qint64 SecondsPerDay = 86400;

// 2001-01-01 00:00:00 UTC.
QDateTime referenceDate();

// Seconds from the reference date to the date (negative before it), with
// millisecond precision. A null or invalid date answers 0, as asking nothing
// for its interval did in the program's earlier form; check validity first
// where that matters.
double timeIntervalSinceReferenceDate(const QDateTime &date);

// The date a number of seconds after the reference date, in UTC, rounded to
// the millisecond. A value that is not finite or lies beyond distant past and
// distant future answers a null date.
QDateTime dateWithTimeIntervalSinceReferenceDate(double seconds);

// Stand-ins for "no date yet" that compare before (after) every real date.
// They sit at fixed intervals from the reference date so that files and
// peers that exchange them as numbers agree exactly: the distant past is
// -63114076800 s (year 1 of the Julian reckoning, 0000-12-30 in the
// proleptic Gregorian calendar), the distant future 63113904000 s
// (4001-01-01 00:00:00 UTC).
inline constexpr qint64 DistantPastInterval = -63114076800;
inline constexpr qint64 DistantFutureInterval = 63113904000;
QDateTime distantPast();
QDateTime distantFuture();

} // namespace lk::Dates
