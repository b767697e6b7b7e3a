/*
 * Parses predicate formats and evaluates them against objects held in memory, with no store
 * involved. Much of it is tables that pair a format with the expected answer, traced so that a
 * failure names its row. Later tests read values along key paths, bind variables and set the
 * moment from which relative dates are measured. The last two evaluate one parsed predicate
 * repeatedly with other bindings or another moment, so an evaluation must leave nothing behind in
 * it.
 */
#include "TestObject.h"

#include "objectstore/predicate/LKRelativeDate.h"
#include "objectstore/predicate/Predicate.h"

#include <gtest/gtest.h>

using lk::Predicate;
using lk::test::TestGraph;
using lk::test::TestObject;
using lk::test::variants;

namespace {

// Milliseconds are read too, because the boundary checks on dates differ by a single one.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// The format is read as UTF-8 because some cases contain umlauts. args are handed over when the
// format is parsed, vars when the predicate is evaluated.
bool eval(const char *format, const QVariant &object, const QVariantList &args = {},
          const QVariantMap &vars = {})
{
    return Predicate::withFormat(QString::fromUtf8(format), args)->evaluate(object, vars);
}

struct EvalCase
{
    const char *format;
    bool expected;
};

} // namespace

TEST(PredicateEvaluation, ComparesValuesInThePlatformStyle)
{
    TestGraph g;
    TestObject *other = g.make();
    // big is 2 to the power of 40, 1099511627776, so telling it from 1099511627775 shows that it
    // is not cut to 32 bits. blob passes its length because a C string would end at the leading
    // zero byte.
    TestObject *o = g.make({{"flag", true},
                            {"off", false},
                            {"count", 3},
                            {"ratio", 0.5},
                            {"big", qlonglong(1) << 40},
                            {"name", QStringLiteral("Äpfel und Birnen")},
                            {"empty", QString("")},
                            {"when", utc("2024-05-01T10:00:00Z")},
                            {"blob", QByteArray("\x00\x01\x02", 3)},
                            {"tags", QVariantList{QStringLiteral("red"), QStringLiteral("Blue")}}});
    // The object has to exist before it can refer to itself, so this value is set after make.
    o->set(QStringLiteral("self"), o->variant());
    o->set(QStringLiteral("other"), other->variant());
    // Nil differs from 0, so missing != 0 holds, yet it has no order: missing < 1 and missing > 1
    // are both false. MATCHES must cover the whole string, so 'und' fails where '.*und.*'
    // succeeds, and a malformed pattern gives false instead of raising. In the pattern with
    // \\\\w+, C++ halves the backslashes, the format parser halves them again, and the expression
    // receives \w+.
    const EvalCase cases[] = {
        // A boolean is the number 1 or 0.
        {"flag = YES", true},
        {"flag = 1", true},
        {"flag = 1.0", true},
        {"off = 0", true},
        {"flag > off", true},
        {"count = 3.0", true},
        {"count BETWEEN {3, 4}", true},
        {"count BETWEEN {3.5, 4}", false},
        {"ratio < 1", true},
        {"big > 1099511627775", true},
        {"big = 1099511627776", true},
        // Strings and numbers never match each other.
        {"count = '3'", false},
        {"count != '3'", true},
        {"name < 'B'", false},
        {"name > 'A'", true},
        // Nil.
        {"missing = nil", true},
        {"missing == NULL", true},
        {"missing != nil", false},
        {"name != nil", true},
        {"missing = 0", false},
        {"missing != 0", true},
        {"missing < 1", false},
        {"missing > 1", false},
        {"empty = ''", true},
        {"empty = nil", false},
        // Dates compare by time.
        {"when = date(\"2024-05-01T10:00:00.000Z\")", true},
        {"when < date(\"2024-05-01T10:00:00.001Z\")", true},
        {"when > date(\"2024-05-01T10:00:00.001Z\")", false},
        // Binary data compares by content.
        {"blob = data(\"AAEC\")", true},
        // Objects compare by identity.
        {"self = SELF", true},
        {"other = SELF", false},
        {"other != SELF", true},
        // Collections: CONTAINS and IN test membership.
        {"tags CONTAINS 'red'", true},
        {"tags CONTAINS 'blue'", false},
        {"tags CONTAINS[c] 'blue'", true},
        {"'Blue' IN tags", true},
        {"count IN {1, 2, 3}", true},
        {"count IN {1, 2}", false},
        {"name IN {}", false},
        {"'und' IN name", true},
        // String operators.
        {"name BEGINSWITH 'Äpfel'", true},
        {"name BEGINSWITH 'apfel'", false},
        {"name ENDSWITH 'Birnen'", true},
        {"name ENDSWITH[c] 'BIRNEN'", true},
        {"name CONTAINS 'und'", true},
        {"name MATCHES '.*und.*'", true},
        {"name MATCHES 'und'", false},
        {"name MATCHES[c] 'ÄPFEL.*'", true},
        {"name MATCHES[cd] 'apfel \\\\w+ birnen'", true},
        {"name MATCHES '(unclosed'", false},
        {"count CONTAINS 'x'", false},
        {"count BEGINSWITH '3'", false},
        // Compounds.
        {"TRUEPREDICATE", true},
        {"FALSEPREDICATE", false},
        {"flag = YES AND count = 3", true},
        {"flag = NO OR count = 3", true},
        {"NOT flag = NO", true},
        {"!(flag = YES && count = 4)", true},
    };
    for (const EvalCase &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(eval(c.format, o->variant()), c.expected);
    }
}

TEST(PredicateEvaluation, CaseAndDiacriticFolding)
{
    TestGraph g;
    // The same word twice, with Ä as one character and as A followed by the combining mark U+0308.
    TestObject *o =
        g.make({{"word", QStringLiteral("Äpfel")}, {"decomposed", QStringLiteral("A\u0308pfel")}});
    // [c] drops case and [d] drops diacritics. Getting from Äpfel to 'apfel' takes both, so either
    // flag alone gives false there. Without flags the order goes by character code: Ä (U+00C4)
    // comes after z (U+007A), which makes word > 'zebra' true.
    const EvalCase cases[] = {
        {"word = 'apfel'", false},
        {"word =[c] 'apfel'", false},
        {"word =[d] 'apfel'", false},
        {"word =[d] 'Apfel'", true},
        {"word ==[cd] 'apfel'", true},
        {"word ==[c] 'äPFEL'", true},
        {"word CONTAINS[cd] 'APF'", true},
        {"word BEGINSWITH[cd] 'ap'", true},
        {"word LIKE[cd] 'apf*'", true},
        {"word > 'zebra'", true},
        // A precomposed and a decomposed Ä are the same letter once folded.
        {"word =[c] decomposed", true},
        {"word = decomposed", false},
    };
    for (const EvalCase &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(eval(c.format, o->variant()), c.expected);
    }
}

TEST(PredicateEvaluation, LikeWildcardsAndLiteralWildcards)
{
    // A star must be able to try again: in m*issip?i it fails when it takes nothing, and fits once
    // it has taken iss, leaving issip, p and i. The row with 50% shows that a percent sign is an
    // ordinary character.
    const struct
    {
        const char *value;
        const char *pattern;
        bool expected;
    } cases[] = {
        {"apple", "a*", true},      {"apple", "*le", true},         {"apple", "a?ple", true},
        {"apple", "a?le", false},   {"apple", "*", true},           {"", "*", true},
        {"", "?", false},           {"apple", "a*p*e", true},       {"apple", "a*x*e", false},
        {"apple", "APPLE", false},  {"a*b", "a\\*b", true},         {"axb", "a\\*b", false},
        {"a?", "a\\?", true},       {"ab", "a\\?", false},          {"a\\b", "a\\\\b", true},
        {"50% off", "50% *", true}, {"mississippi", "*sip*", true}, {"mississippi", "m*issip?i", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
        const QVariantMap object{{QStringLiteral("s"), QString::fromUtf8(c.value)}};
        // The pattern goes in as an argument, so the format parser does not consume its
        // backslashes: a\\*b in the source reaches LIKE as a\*b, which asks for a literal star and
        // rejects axb.
        EXPECT_EQ(Predicate::withFormat(QStringLiteral("s LIKE %@"), {QString::fromUtf8(c.pattern)})
                      ->evaluate(object),
                  c.expected);
    }
    EXPECT_TRUE(
        Predicate::withFormat(QStringLiteral("s LIKE[c] 'A*E'"))->evaluate(QVariantMap{{"s", "apple"}}));
}

TEST(PredicateEvaluation, KeyPathsThroughRelationshipsAndCollectionOperators)
{
    // note -> facets (to-many) -> media (to-many) -> name; note -> case (to-one) -> title.
    TestGraph g;
    TestObject *caseObject = g.make({{"title", QStringLiteral("Fruit")}});
    TestObject *m1 = g.make({{"name", QStringLiteral("pear.png")}, {"size", 10}});
    TestObject *m2 = g.make({{"name", QStringLiteral("apple.png")}, {"size", 30}});
    TestObject *m3 = g.make({{"name", QStringLiteral("plum.mp3")}, {"size", 20}});
    TestObject *f1 = g.make({{"media", variants({m1, m2})}, {"grade", 2}});
    // m2 belongs to both facets, so there are four memberships but three media; the distinct
    // counts below rest on this.
    TestObject *f2 = g.make({{"media", variants({m3, m2})}, {"grade", 5}});
    TestObject *note = g.make(
        {{"facets", variants({f1, f2})}, {"occurrences", QVariantList()}, {"case", caseObject->variant()}});
    const QVariant n = note->variant();
    // Grades 2 and 5 give the sum 7 and the average 3.5. The empty occurrences pin the edge cases:
    // ANY is false, ALL is true, the sum is 0, and average and maximum are nil. An absent key
    // reads as nil along a path and as an empty collection under @count. facets.grade is the
    // collection of 2 and 5, so = 2 fails while CONTAINS 5 succeeds.
    const EvalCase cases[] = {
        {"case.title = 'Fruit'", true},
        {"case.missing.title = nil", true},
        {"occurrences.@count = 0", true},
        {"missingToMany.@count = 0", true},
        {"facets.@count = 2", true},
        // ANY over a two-step to-many path sees every member at the end.
        {"ANY facets.media.name = 'plum.mp3'", true},
        {"ANY facets.media.name ENDSWITH '.gif'", false},
        {"ALL facets.media.name ENDSWITH '.png'", false},
        {"ALL facets.media.size > 5", true},
        {"NONE facets.media.name = 'x'", true},
        {"ANY occurrences.orderIndex = 1", false},
        {"ALL occurrences.orderIndex = 1", true},
        // An object reached twice counts once; the values below it count per member.
        {"facets.media.@count = 3", true},
        {"facets.@sum.grade = 7", true},
        {"facets.@avg.grade = 3.5", true},
        {"facets.@min.grade = 2", true},
        {"facets.@max.grade = 5", true},
        {"occurrences.@sum.grade = 0", true},
        {"occurrences.@avg.grade = nil", true},
        {"occurrences.@max.grade = nil", true},
        {"facets.media.@max.size = 30", true},
        {"ANY facets.@distinctUnionOfSets.media.size = 20", true},
        // A direct comparison against a collection compares the whole collection.
        {"facets.grade = 2", false},
        {"facets.grade CONTAINS 5", true},
    };
    for (const EvalCase &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(eval(c.format, n), c.expected);
    }
    // @distinctUnionOfSets at the start of a path reads a collection of objects.
    const QVariant unions =
        lk::KeyPath::valueForKeyPath(variants({f1, f2}), QStringLiteral("@distinctUnionOfSets.media"));
    // f1 contributes m1 and m2, f2 contributes m3 and m2, and three remain once the repeated m2 is
    // dropped.
    EXPECT_EQ(unions.toList().size(), 3);
    EXPECT_EQ(
        lk::KeyPath::valueForKeyPath(n, QStringLiteral("facets.@distinctUnionOfSets.media")).toList().size(),
        3);
}

TEST(PredicateEvaluation, VariablesComeFromTheBindingsOrRaise)
{
    const auto p = Predicate::withFormat(QStringLiteral("n > $LIMIT"));
    const QVariantMap object{{QStringLiteral("n"), 5}};
    EXPECT_TRUE(p->evaluate(object, {{QStringLiteral("LIMIT"), 4}}));
    EXPECT_FALSE(p->evaluate(object, {{QStringLiteral("LIMIT"), 5}}));
    // An unbound variable raises; read as nil, it would quietly turn the comparison false.
    EXPECT_THROW(p->evaluate(object), lk::InvalidArgumentException);
}

TEST(PredicateEvaluation, RelativeDatesMoveWithTheClock)
{
    const QDateTime made = utc("2024-03-15T12:00:00Z");
    const auto threeDays = lk::LKRelativeDate::withTimeDifference(3, lk::LKRelativeDate::Days, made);
    const auto p =
        Predicate::withFormat(QStringLiteral("creationDate > %@"), {QVariant::fromValue(threeDays)});
    // Stored as text and read back, as a smart case does.
    const auto stored = Predicate::withFormat(p->predicateFormat());
    const QVariantMap note{{QStringLiteral("creationDate"), utc("2024-03-13T12:00:00Z")}};

    lk::EvaluationContext context;
    context.now = made;
    // Three days before noon on 15 March is noon on 12 March, earlier than the note, so it
    // matches. Text that had kept this date instead of the offset would pass here and fail the
    // next check, where the limit has moved to 19 March.
    EXPECT_TRUE(stored->evaluate(note, context));
    // A week later the same constant stands for a later moment.
    context.now = made.addDays(7);
    EXPECT_FALSE(stored->evaluate(note, context));
    // Exactly three days after the note was made, it falls out.
    context.now = utc("2024-03-16T11:59:59.999Z");
    // One millisecond before noon the limit still lies before the note's time; at noon the two are
    // equal and > no longer holds.
    EXPECT_TRUE(stored->evaluate(note, context));
    context.now = utc("2024-03-16T12:00:00Z");
    EXPECT_FALSE(stored->evaluate(note, context));

    // Without a moment there is nothing to measure from: no guess at the
    // system's time, whether the relative date is a constant or a variable.
    EXPECT_THROW(stored->evaluate(note), lk::InvalidArgumentException);
    const auto viaVariable = Predicate::withFormat(QStringLiteral("creationDate > $SINCE"));
    const QVariantMap since{{QStringLiteral("SINCE"), QVariant::fromValue(threeDays)}};
    EXPECT_THROW(viaVariable->evaluate(note, since), lk::InvalidArgumentException);
    // The braces give the bindings first and the moment second. With both present the limit is
    // noon on 12 March again.
    EXPECT_TRUE(viaVariable->evaluate(note, lk::EvaluationContext{since, made}));
}
