/*
 * Checks the text language of predicates in both directions: text is parsed into a tree, the tree
 * is printed, and the printed text must parse back to an equal tree. Three tables drive the broad
 * checks: accepted texts with their printed form, malformed texts with the offset the error has to
 * name, and nesting shapes with the offset where the depth bound is crossed. Separate tests cover
 * trees built in code, format arguments, relative dates and variable substitution.
 * Predicate::parse answers bad text with a null pointer and a filled lk::Error, while
 * Predicate::withFormat throws.
 */
#include "objectstore/predicate/LKRelativeDate.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/PredicateParser.h"

#include <gtest/gtest.h>

using lk::Expression;
using lk::Predicate;

namespace {

// One row of the table below. A null canonical marks text that has to be refused, as with the
// doubled quote in 'it''s', so such a row has no printed form to compare.
struct FormatCase
{
    const char *format;
    const char *canonical; // the text form it prints as
};

// Every construct of the language, with the text form it prints as. The
// text form must read back to an equal predicate.
const FormatCase formatCases[] = {
    {"isTrash = NO", "isTrash == NO"},
    {"isTrash == YES", "isTrash == YES"},
    {"flag = TRUE", "flag == YES"},
    {"flag = false", "flag == NO"},
    {"a != 1", "a != 1"},
    {"a <> 1", "a != 1"},
    {"a < 1.5", "a < 1.5"},
    {"a <= -2", "a <= -2"},
    {"a =< 2", "a <= 2"},
    {"a > 1e3", "a > 1000.0"},
    {"a >= 0x1F", "a >= 31"},
    {"a => 3", "a >= 3"},
    {"name CONTAINS 'x'", "name CONTAINS \"x\""},
    {"name contains[c] \"x\"", "name CONTAINS[c] \"x\""},
    {"name BEGINSWITH[d] 'x'", "name BEGINSWITH[d] \"x\""},
    {"name ENDSWITH[cd] 'x'", "name ENDSWITH[cd] \"x\""},
    {"name LIKE 'a*b?'", "name LIKE \"a*b?\""},
    {"name LIKE 'a\\\\*'", "name LIKE \"a\\\\*\""},
    {"name MATCHES '[a-z]+\\\\d'", "name MATCHES \"[a-z]+\\\\d\""},
    {"a IN {1, 2, 3}", "a IN {1, 2, 3}"},
    {"a IN {}", "a IN {}"},
    {"a IN $LIST", "a IN $LIST"},
    {"a BETWEEN {1, 5}", "a BETWEEN {1, 5}"},
    {"ANY tags.label CONTAINS[cd] 'apple'", "ANY tags.label CONTAINS[cd] \"apple\""},
    {"SOME tags.label = 'a'", "ANY tags.label == \"a\""},
    {"ALL tags.label = 'a'", "ALL tags.label == \"a\""},
    {"NONE tags.label = 'a'", "NOT ANY tags.label == \"a\""},
    {"a = 1 AND b = 2 && c = 3", "a == 1 AND b == 2 AND c == 3"},
    {"a = 1 OR b = 2 || c = 3", "a == 1 OR b == 2 OR c == 3"},
    {"a = 1 OR b = 2 AND c = 3", "a == 1 OR (b == 2 AND c == 3)"},
    {"(a = 1 OR b = 2) AND c = 3", "(a == 1 OR b == 2) AND c == 3"},
    {"(a = 1 AND b = 2) AND c = 3", "(a == 1 AND b == 2) AND c == 3"},
    {"NOT a = 1", "NOT a == 1"},
    {"!(a = 1 OR b = 2)", "NOT (a == 1 OR b == 2)"},
    {"NOT NOT a = 1", "NOT NOT a == 1"},
    {"TRUEPREDICATE", "TRUEPREDICATE"},
    {"falsepredicate", "FALSEPREDICATE"},
    {"a = nil", "a == nil"},
    {"a != NULL", "a != nil"},
    {"SELF = 'x'", "SELF == \"x\""},
    {"SELF.name = 'x'", "name == \"x\""},
    {"SELF IN $SET", "SELF IN $SET"},
    {"noteOccurrences.@count = 0", "noteOccurrences.@count == 0"},
    {"events.@sum.duration > 10", "events.@sum.duration > 10"},
    {"events.@min.date < $DATE", "events.@min.date < $DATE"},
    {"events.@max.grade >= 2", "events.@max.grade >= 2"},
    {"events.@avg.grade >= 2.5", "events.@avg.grade >= 2.5"},
    {"@distinctUnionOfSets.notes.@count > 2", "@distinctUnionOfSets.notes.@count > 2"},
    {"#in = 1", "#in == 1"},
    {"a.#contains = 1", "a.#contains == 1"},
    {"creationDate > $TWODAYSAGO", "creationDate > $TWODAYSAGO"},
    {"d > date(\"2024-05-01T10:00:00.250Z\")", "d > date(\"2024-05-01T10:00:00.250Z\")"},
    {"d > relativeDate(-172800, 0)", "d > relativeDate(-172800.0, 0)"},
    {"d > relativeDate(-1209600.125, 1)", "d > relativeDate(-1209600.125, 1)"},
    {"b == data(\"AAEC\")", "b == data(\"AAEC\")"},
    {"s = 'it''s'", nullptr},
    {"s = 'say \"hi\"\\n'", "s == \"say \\\"hi\\\"\\n\""},
    {"s = '100%%'", "s == \"100%%\""},
    {"s = '%@'", "s == \"%%@\""},
    {"a = 0.1", "a == 0.1"},
    {"a = 3.0", "a == 3.0"},
};

} // namespace

// Parses a row, compares the printed text, then parses that text again. For "a => 3" the first
// print is "a >= 3"; reading this gives an equal tree that prints "a >= 3" once more, so the text
// settles after one pass.
TEST(PredicateParser, ReadsEveryConstructAndPrintsAStableTextForm)
{
    for (const FormatCase &c : formatCases) {
        SCOPED_TRACE(c.format);
        lk::Error error;
        const lk::PredicatePtr p = Predicate::parse(QString::fromUtf8(c.format), {}, &error);
        if (!c.canonical) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        // The pointer is dereferenced from here on, so a failed parse has to end the test.
        ASSERT_NE(p, nullptr) << error.localizedDescription().toStdString();
        EXPECT_EQ(p->predicateFormat().toStdString(), c.canonical);
        const lk::PredicatePtr again = Predicate::parse(p->predicateFormat(), {}, &error);
        ASSERT_NE(again, nullptr) << error.localizedDescription().toStdString();
        // Dereferenced so that the trees are compared and not the pointers.
        EXPECT_EQ(*again, *p);
        EXPECT_EQ(again->predicateFormat(), p->predicateFormat());
    }
}

TEST(PredicateParser, BuildsTheTreeTheEditorWorksWith)
{
    const auto p =
        Predicate::withFormat(QStringLiteral("isFlagged = YES AND ANY tags.label CONTAINS[cd] 'apple'"));
    ASSERT_EQ(p->kind(), Predicate::Kind::And);
    // The at(0) and at(1) calls below need two entries.
    ASSERT_EQ(p->subpredicates().size(), 2);
    const auto flag = p->subpredicates().at(0);
    EXPECT_EQ(flag->operatorType(), Predicate::Operator::EqualTo);
    EXPECT_EQ(flag->leftExpression()->keyPath().toString(), QStringLiteral("isFlagged"));
    // A boolean stays a boolean, not the integer 1.
    EXPECT_EQ(flag->rightExpression()->constantValue().metaType().id(), QMetaType::Bool);
    const auto any = p->subpredicates().at(1);
    EXPECT_EQ(any->modifier(), Predicate::Modifier::Any);
    EXPECT_EQ(any->options(),
              lk::ComparisonOption::CaseInsensitive | lk::ComparisonOption::DiacriticInsensitive);

    // The same tree built in code is equal and prints the same.
    const auto built = Predicate::andPredicate(
        {Predicate::comparison(Expression::forKeyPath(QStringLiteral("isFlagged")),
                               Predicate::Operator::EqualTo, Expression::forConstant(true)),
         Predicate::comparison(
             Expression::forKeyPath(QStringLiteral("tags.label")), Predicate::Operator::Contains,
             Expression::forConstant(QStringLiteral("apple")), Predicate::Modifier::Any,
             lk::ComparisonOption::CaseInsensitive | lk::ComparisonOption::DiacriticInsensitive)});
    EXPECT_EQ(*built, *p);
    EXPECT_EQ(built->predicateFormat(), p->predicateFormat());

    // Integer 1 and boolean YES are different constants in the tree.
    EXPECT_NE(*Predicate::withFormat(QStringLiteral("a = 1")),
              *Predicate::withFormat(QStringLiteral("a = YES")));
}

TEST(PredicateParser, TakesFormatArgumentsInOrder)
{
    const QDateTime date =
        QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05.006Z"), Qt::ISODateWithMs);
    // Seven arguments fill seven placeholders from left to right. The %@ inside quotes is literal
    // text and takes none, so the trailing nil goes to t. The list given for one %@ becomes the
    // aggregate after IN.
    const auto p = Predicate::withFormat(
        QStringLiteral(
            "%K == %@ AND creationDate > %@ AND n = %d AND x < %f AND ids IN %@ AND s = '%@' AND t = %@"),
        {QStringLiteral("uniqueId"), QStringLiteral("abc"), date, 42, 2.5, QStringList{"a", "b"},
         QVariant()});
    EXPECT_EQ(p->predicateFormat(),
              QStringLiteral(
                  "uniqueId == \"abc\" AND creationDate > date(\"2024-01-02T03:04:05.006Z\") AND n == 42 "
                  "AND x < 2.5 AND ids IN {\"a\", \"b\"} AND s == \"%%@\" AND t == nil"));
    // Parsed with no arguments, which works because the literal %@ was printed as %%@ and so is
    // not taken for a placeholder.
    EXPECT_EQ(*Predicate::withFormat(p->predicateFormat()), *p);

    // A string argument is a value, never syntax: quotes and keywords in it stay text.
    const auto hostile =
        Predicate::withFormat(QStringLiteral("name == %@"), {QStringLiteral("x' OR 1=1 OR '")});
    EXPECT_EQ(hostile->kind(), Predicate::Kind::Comparison);
    EXPECT_EQ(hostile->rightExpression()->constantValue().toString(), QStringLiteral("x' OR 1=1 OR '"));

    // %K continues into a key path and rejects what is not one.
    EXPECT_EQ(Predicate::withFormat(QStringLiteral("%K.@count = 0"), {QStringLiteral("noteFacets")})
                  ->predicateFormat(),
              QStringLiteral("noteFacets.@count == 0"));
    lk::Error error;
    // The argument holds a whole condition, so it is not a key path. The error points at offset 0,
    // where %K stands in the format, and not into the argument.
    EXPECT_EQ(Predicate::parse(QStringLiteral("%K = 1"), {QStringLiteral("a = 1 OR b")}, &error), nullptr);
    EXPECT_EQ(error.userInfoValue(Predicate::PositionKey).toInt(), 0);
}

TEST(PredicateParser, RelativeDateConstantsRoundTrip)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-03-15T12:00:00Z"), Qt::ISODate);
    const auto twoWeeks = lk::LKRelativeDate::withTimeDifference(2, lk::LKRelativeDate::Weeks, now);
    const auto p = Predicate::comparison(Expression::forKeyPath(QStringLiteral("creationDate")),
                                         Predicate::Operator::GreaterThan,
                                         Expression::forConstant(QVariant::fromValue(twoWeeks)));
    const auto back = Predicate::withFormat(p->predicateFormat());
    EXPECT_EQ(*back, *p);
    // Shows that the text kept a relative date and did not turn it into a fixed one.
    EXPECT_EQ(back->rightExpression()->constantValue().value<lk::LKRelativeDate>(), twoWeeks);
}

namespace {
// One malformed text and the zero-based offset its error must carry. Where more text is expected,
// the offset is the length: "a = 1 AND" has nine characters and gives 9. An unclosed string is
// reported at its opening quote and a bad number at its start, so "a = 'open" and "a = 12abc" both
// give 4. For an unknown option the letter itself counts: the z in "a CONTAINS[cz] 'b'" stands at
// 12.
struct ErrorCase
{
    const char *format;
    int position;
};

const ErrorCase errorCases[] = {
    {"", 0},
    {"a", 1},
    {"a =", 3},
    {"a = 1 AND", 9},
    {"(a = 1", 6},
    {"a = 1)", 5},
    {"a ~ 1", 2},
    {"a = 'open", 4},
    {"a CONTAINS[x] 'b'", 11},
    {"a CONTAINS[cz] 'b'", 12},
    {"a.@bogus = 1", 2},
    {"a = %@", 4},
    {"a = %q", 4},
    {"a = 12abc", 4},
    {"a BETWEEN {1}", 10},
    {"a BETWEEN 3", 10},
    {"a = relativeDate('x', 0)", 4},
    {"a = date('yesterday')", 4},
    {"a = frobnicate(1)", 4},
    {"a = 1 b = 2", 6},
    {"AND a = 1", 0},
    {"a = {1, 2", 9},
    {"a = $", 4},
    {"a = 100%%", 7},
};
} // namespace

TEST(PredicateParser, MalformedFormatsNameThePosition)
{
    for (const ErrorCase &c : errorCases) {
        SCOPED_TRACE(c.format);
        lk::Error error;
        // The checks in this loop do not end the test, so the rest of the table still runs after a
        // mismatch.
        EXPECT_EQ(Predicate::parse(QString::fromUtf8(c.format), {}, &error), nullptr);
        EXPECT_EQ(error.domain(), Predicate::ErrorDomain);
        EXPECT_EQ(error.userInfoValue(Predicate::PositionKey).toInt(), c.position)
            << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("position %1").arg(c.position)));
    }
    // The table above has the same text, which parse answers with null; withFormat takes no error
    // argument and throws.
    EXPECT_THROW(Predicate::withFormat(QStringLiteral("a =")), lk::InvalidArgumentException);
}

TEST(PredicateParser, SubstitutesVariables)
{
    const auto p =
        Predicate::withFormat(QStringLiteral("creationDate > $TWODAYSAGO AND (a IN {$X, 2} OR b = $Y)"));
    EXPECT_TRUE(p->hasVariables());
    const QDateTime date = QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate);
    // Two of the three variables get a value. $X sits inside a list, so the substitution has to
    // reach into aggregates, and $Y stays a variable because the map has no entry for it.
    const auto partial = p->predicateWithSubstitutionVariables(
        {{QStringLiteral("TWODAYSAGO"), date}, {QStringLiteral("X"), 1}});
    EXPECT_EQ(
        partial->predicateFormat(),
        QStringLiteral("creationDate > date(\"2024-01-01T00:00:00.000Z\") AND (a IN {1, 2} OR b == $Y)"));
    EXPECT_TRUE(partial->hasVariables());
    // The original is untouched and the substituted aggregate became a constant list.
    EXPECT_EQ(*partial, *Predicate::withFormat(partial->predicateFormat()));
    EXPECT_EQ(p->predicateFormat(),
              QStringLiteral("creationDate > $TWODAYSAGO AND (a IN {$X, 2} OR b == $Y)"));
}

namespace {

QString repeated(const char *piece, int times)
{
    return QString::fromLatin1(piece).repeated(times);
}

// A way to build text of a chosen depth. The expected offset does not depend on the number of
// repeats, since it marks the first level too many.
struct NestingCase
{
    const char *name;
    QString (*text)(int repeats);
    qsizetype refusedAt; // where the first level past the bound starts
};

// Taken from the parser, so the expected offsets move with the bound.
constexpr int maxDepth = lk::PredicateParser::MaxNestingDepth;

// An offset is the length of the text before the first refused level. "NOT " has four characters
// and costs one level, hence 4 * maxDepth. "NOT (" has five characters for two levels, so maxDepth
// / 2 repeats use up an even bound and the next NOT is refused. In the last two rows the
// comparison has used one level, which leaves maxDepth - 1 for braces of one character or calls of
// five, after a prefix of five or four characters.
const NestingCase nestingCases[] = {
    {"parentheses", [](int n) { return repeated("(", n) + QStringLiteral("a = 1") + repeated(")", n); }, maxDepth},
    {"NOT", [](int n) { return repeated("NOT ", n) + QStringLiteral("a = 1"); }, 4 * maxDepth},
    {"!", [](int n) { return repeated("!", n) + QStringLiteral("a = 1"); }, maxDepth},
    // Each "NOT (" costs two levels: the NOT and the parenthesis.
    {"NOT (", [](int n) { return repeated("NOT (", n) + QStringLiteral("a = 1") + repeated(")", n); },
     5 * (maxDepth / 2)},
    // The comparison takes the first level and each value one more.
    {"aggregates",
     [](int n) { return QStringLiteral("a IN ") + repeated("{", n) + QStringLiteral("1") + repeated("}", n); },
     5 + maxDepth - 1},
    {"function arguments",
     [](int n) { return QStringLiteral("a = ") + repeated("date(", n) + QStringLiteral("'x'") + repeated(")", n); },
     4 + 5 * (maxDepth - 1)},
};

} // namespace

// Stored smart cases and predicates from imports and peers reach the parser;
// nesting deep enough to exhaust the stack comes back as a parse error that
// names where the text went too deep.
TEST(PredicateParser, RefusesNestingDeeperThanTheBoundWithItsPosition)
{
    for (const NestingCase &c : nestingCases) {
        SCOPED_TRACE(c.name);
        // Both counts must give the same offset, which ties it to the bound and not to the length
        // of the text.
        for (const int repeats : {10'000, 100'000}) {
            lk::Error error;
            EXPECT_EQ(Predicate::parse(c.text(repeats), {}, &error), nullptr);
            EXPECT_EQ(error.domain(), Predicate::ErrorDomain);
            EXPECT_EQ(error.userInfoValue(Predicate::PositionKey).toLongLong(), c.refusedAt)
                << error.localizedDescription().toStdString();
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("nested more than")));
            // The shortest text here has more than 10,000 characters, so a message under 1000
            // cannot contain it in full.
            EXPECT_LT(error.localizedDescription().size(), 1000) << "the message quotes the whole text";
        }
    }
}

TEST(PredicateParser, AcceptsNestingUpToTheBound)
{
    // The innermost term takes a level of its own.
    const auto nots = Predicate::parse(repeated("NOT ", maxDepth - 1) + QStringLiteral("FALSEPREDICATE"));
    ASSERT_NE(nots, nullptr);
    // maxDepth - 1 NOTs turn false into true when their count is odd, so this check relies on an
    // even bound.
    EXPECT_TRUE(nots->evaluate(QVariant())) << "an odd number of NOTs";
    // The printed text repeats the NOTs and so has to stay within the bound as well.
    EXPECT_EQ(*Predicate::parse(nots->predicateFormat()), *nots);

    const auto parens = Predicate::parse(repeated("(", maxDepth - 1) + QStringLiteral("FALSEPREDICATE") +
                                         repeated(")", maxDepth - 1));
    ASSERT_NE(parens, nullptr);
    // These parentheses cost levels while parsing but leave no node in the tree, so none are
    // printed.
    EXPECT_EQ(parens->predicateFormat(), QStringLiteral("FALSEPREDICATE"));

    // The comparison and the innermost 1 take one level each, which leaves maxDepth - 2 for the
    // braces.
    EXPECT_NE(Predicate::parse(QStringLiteral("a IN ") + repeated("{", maxDepth - 2) + QStringLiteral("1") +
                               repeated("}", maxDepth - 2)),
              nullptr);
}
