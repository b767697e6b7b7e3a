#pragma once

struct sqlite3;

namespace lk {

// The SQL functions that translated predicates call, so that string tests
// in SQL run the very code the in-memory evaluation runs:
//   lk_fold(text, options)                 the folded text (NULL for NULL)
//   lk_compare(a, b, options)              -1, 0 or 1 by folded code units (NULL if either is NULL)
//   lk_strtest(test, text, pattern, opts)  1 or 0 (0 when either is NULL); test is
//                                          ValueComparison::StringTest as an integer
// `options` is ComparisonOptions as an integer.
class PredicateSqlFunctions
{
public:
    // Registers the functions on a connection; true when all were accepted.
    static bool registerOn(sqlite3 *db);
};

} // namespace lk
