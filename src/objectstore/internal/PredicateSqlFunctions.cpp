/*
 * Lets SQL statements call the string folding, ordering and tests of ValueComparison. Each
 * callback turns its SQLite arguments into QStrings and an options value, calls the shared code
 * and hands back text or an integer. Registration ties the callbacks to a connection with fixed
 * argument counts, which is why they index argv without checking its length.
 */
#include "objectstore/internal/PredicateSqlFunctions.h"

#include "objectstore/predicate/ValueComparison.h"

#include <sqlite3.h>

namespace lk {

namespace {

bool textArgument(sqlite3_value *value, QString *out)
{
    // The type is asked first because sqlite3_value_text() may convert the value in place. Numbers
    // and blobs are refused like NULL, and the output is then left untouched.
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return false;
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    *out = QString::fromUtf8(bytes, sqlite3_value_bytes(value));
    return true;
}

ComparisonOptions optionsArgument(sqlite3_value *value)
{
    // Only the two low bits count: 7 is read as 3.
    return ComparisonOptions::fromInt(sqlite3_value_int(value) & 0x3);
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    QString s;
    if (!textArgument(argv[0], &s)) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray folded = ValueComparison::foldString(s, optionsArgument(argv[1])).toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, as the byte array dies on return.
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

void compareFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    QString a, b;
    if (!textArgument(argv[0], &a) || !textArgument(argv[1], &b)) {
        sqlite3_result_null(context);
        return;
    }
    const auto c = ValueComparison::compare(a, b, optionsArgument(argv[2]));
    // A comparison without a result gives 0, the same as equal.
    sqlite3_result_int(context, c ? *c : 0);
}

void deleteRegex(void *p)
{
    delete static_cast<QRegularExpression *>(p);
}

void stringTestFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    QString s, pattern;
    const int test = sqlite3_value_int(argv[0]);
    // The range check is what makes the cast to StringTest below valid. A NULL text gives 0 rather
    // than NULL, so NOT around the call yields 1.
    if (!textArgument(argv[1], &s) || !textArgument(argv[2], &pattern) ||
        test < int(ValueComparison::StringTest::Contains) ||
        test > int(ValueComparison::StringTest::Matches)) {
        sqlite3_result_int(context, 0);
        return;
    }
    const ComparisonOptions options = optionsArgument(argv[3]);
    if (test == int(ValueComparison::StringTest::Matches)) {
        // A bound pattern is the same for every row: compile it once per statement run.
        auto *regex = static_cast<QRegularExpression *>(sqlite3_get_auxdata(context, 2));
        if (!regex) {
            regex = new QRegularExpression(ValueComparison::matchesExpression(pattern, options));
            sqlite3_set_auxdata(context, 2, regex, deleteRegex);
            // SQLite owns the regex once it is set and may delete it at once through deleteRegex,
            // so the pointer is fetched again; if it is gone, the pattern is tested without a
            // cache.
            regex = static_cast<QRegularExpression *>(sqlite3_get_auxdata(context, 2));
            if (!regex) {
                sqlite3_result_int(context, ValueComparison::stringTest(ValueComparison::StringTest::Matches,
                                                                        s, pattern, options));
                return;
            }
        }
        sqlite3_result_int(context, ValueComparison::matches(s, *regex, options) ? 1 : 0);
        return;
    }
    sqlite3_result_int(
        context, ValueComparison::stringTest(ValueComparison::StringTest(test), s, pattern, options) ? 1 : 0);
}

} // namespace

bool PredicateSqlFunctions::registerOn(sqlite3 *db)
{
    // SQLITE_DETERMINISTIC promises the same result for the same arguments, so the callbacks must
    // not depend on outside state.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    bool ok = sqlite3_create_function_v2(db, "lk_fold", 2, flags, nullptr, foldFunction, nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
    ok = ok && sqlite3_create_function_v2(db, "lk_compare", 3, flags, nullptr, compareFunction, nullptr,
                                          nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_create_function_v2(db, "lk_strtest", 4, flags, nullptr, stringTestFunction, nullptr,
                                          nullptr, nullptr) == SQLITE_OK;
    // After a failure the remaining functions are not tried, but those already registered stay on
    // the connection.
    return ok;
}

} // namespace lk
