/*
 * Holds the SQL translation of predicates to the results of evaluating them in memory. The
 * comparing tests fill an SQLite store with notes and related objects and save, because the SQL
 * side reads the database directly; then sqlKeys and memoryKeys turn one predicate into two sets
 * of row keys that must be equal. One test feeds random predicates over a random graph, others use
 * fixed conditions on members, lists and to-one objects. Two of them also read SQLite's query plan
 * to see that a key or index is used. A further test checks that conditions without an exact
 * translation are refused.
 */
#include "../ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/internal/PredicateSqlTranslator.h"
#include "objectstore/internal/SqliteStatement.h"
#include "objectstore/predicate/LKRelativeDate.h"
#include "objectstore/predicate/Predicate.h"

#include <QSet>

#include <random>

namespace lk::test {

namespace {

// The one reference time of both sides: sqlKeys hands it to the translator and memoryKeys to the
// evaluation context. With two readings of the clock a relative date could resolve differently,
// and a note near the limit would land in one set but not the other.
const QDateTime Now = QDateTime::fromString(QStringLiteral("2024-06-10T12:00:00Z"), Qt::ISODate);

// An SQLite store of the test model with the predicate translator, and the
// rows a translated condition selects, read straight from the database.
class PredicateSql : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        sqlite = dynamic_cast<SqliteStore *>(store);
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests can use
        // sqlite and translator without checking them.
        ASSERT_NE(sqlite, nullptr);
        ASSERT_TRUE(PredicateSqlTranslator::install(*sqlite));
        translator = std::make_unique<PredicateSqlTranslator>();
        noteEntity = testModel()->entityNamed(QStringLiteral("Note"));
    }

    // The keys of the notes the SQL condition selects; nothing when refused.
    std::optional<QSet<qint64>> sqlKeys(const Predicate &p, QString *sqlOut = nullptr)
    {
        // translate fills two outputs: the condition, written against the alias t, and the values
        // for its placeholders in order. A refusal gives an unset result and leaves sqlOut as it
        // was; an empty set means that the statement ran and no note matched.
        QString condition;
        QVariantList bindings;
        if (!translator->translate(p, noteEntity, sqlite->schema(), Now, &condition, &bindings))
            return std::nullopt;
        // Both texts go into one call of arg, which replaces the two markers in a single pass, so
        // a percent marker inside the first text is not replaced by the second. The parentheses
        // keep a top-level OR in the predicate together when the entity condition is added with
        // AND.
        QString sql = QStringLiteral("SELECT t._pk FROM %1 AS t WHERE (%2)")
                          .arg(SqliteSchema::quoted(sqlite->schema().tableName(noteEntity)), condition);
        const QString kind = sqlite->schema().entityCondition(noteEntity, true, QStringLiteral("t"));
        if (!kind.isEmpty())
            sql += QStringLiteral(" AND ") + kind;
        if (sqlOut)
            *sqlOut = sql;
        SqliteStatement stmt(sqlite->database(), sql);
        EXPECT_TRUE(stmt.isValid()) << sql.toStdString();
        // SQLite numbers parameters from 1, while the list starts at 0.
        for (qsizetype i = 0; i < bindings.size(); ++i)
            stmt.bind(int(i + 1), bindings.at(i));
        QSet<qint64> keys;
        while (stmt.step())
            keys.insert(stmt.int64(0));
        // An error would end the loop just as the last row does, so ok() is asked afterwards.
        EXPECT_TRUE(stmt.ok()) << sql.toStdString();
        return keys;
    }

    // SQLite's query plan for the notes the predicate selects, one step a
    // line; empty when the translator refuses it.
    QString queryPlan(const Predicate &p)
    {
        // Uses the predicate's condition without the entity condition that sqlKeys adds, so the
        // plan shows how the predicate itself is answered.
        QString condition;
        QVariantList bindings;
        if (!translator->translate(p, noteEntity, sqlite->schema(), Now, &condition, &bindings))
            return {};
        SqliteStatement plan(sqlite->database(),
                             QStringLiteral("EXPLAIN QUERY PLAN SELECT t._pk FROM %1 AS t WHERE (%2)")
                                 .arg(SqliteSchema::quoted(sqlite->schema().tableName(noteEntity)), condition));
        for (qsizetype i = 0; i < bindings.size(); ++i)
            plan.bind(int(i + 1), bindings.at(i));
        QStringList steps;
        // Column 3 of EXPLAIN QUERY PLAN holds the readable detail, such as a SEARCH step with the
        // index it uses.
        while (plan.step())
            steps.append(plan.text(3));
        return steps.join(QLatin1Char('\n'));
    }

    // The reference side: runs the predicate on the objects themselves and collects the keys of
    // those that match. The local context hides the fixture's member of the same name, which the
    // tests use for deleting.
    QSet<qint64> memoryKeys(const Predicate &p, const QList<ManagedObject *> &notes)
    {
        EvaluationContext context;
        context.now = Now;
        QSet<qint64> keys;
        for (ManagedObject *n : notes)
            if (p.evaluate(objectVariant(n), context))
                keys.insert(n->objectID().key());
        return keys;
    }

    SqliteStore *sqlite = nullptr;
    std::unique_ptr<PredicateSqlTranslator> translator;
    const EntityDescription *noteEntity = nullptr;
};

// Builds random predicates over the notes of a random graph.
class RandomPredicates
{
public:
    RandomPredicates(std::mt19937 &rng, QVariantList notes, QVariantList facets, QVariantList tags)
        : m_rng(rng), m_notes(std::move(notes)), m_facets(std::move(facets)), m_tags(std::move(tags))
    {
    }

    // Draws one node. With depth left, r runs from 0 to 9: 0 to 5 give a comparison, 6 a constant
    // TRUE or FALSE, 7 a NOT, 8 an AND and 9 an OR. At depth 0 it stops at 5, so comparisons alone
    // remain and the recursion ends. Starting at 2, a tree has at most four comparisons.
    PredicatePtr predicate(int depth)
    {
        const int r = pick(depth > 0 ? 10 : 6);
        if (r >= 8) {
            QList<PredicatePtr> subs{predicate(depth - 1), predicate(depth - 1)};
            return r == 8 ? Predicate::andPredicate(subs) : Predicate::orPredicate(subs);
        }
        if (r == 7)
            return Predicate::notPredicate(predicate(depth - 1));
        if (r == 6)
            return pick(2) ? Predicate::truePredicate() : Predicate::falsePredicate();
        return comparison();
    }

    // The pool must not be empty, as its size is the divisor.
    static QVariant randomFrom(std::mt19937 &rng, const QVariantList &pool)
    {
        return pool.at(qsizetype(rng() % quint32(pool.size())));
    }
    // Some words differ in case or accents, as Apfel, äpfel and Äpfel do, so the comparison
    // options change the result. Others hold characters with a meaning in patterns or SQL text,
    // such as * ? % and the quote. One is empty, which is distinct from nil.
    static const QVariantList &strings()
    {
        static const QVariantList pool{QStringLiteral("Apfel"),     QStringLiteral("äpfel"),
                                       QStringLiteral("Äpfel"),     QStringLiteral("apple"),
                                       QStringLiteral("Apple pie"), QStringLiteral("banana"),
                                       QStringLiteral("Bänane"),    QString(""),
                                       QStringLiteral("x*y"),       QStringLiteral("a?c"),
                                       QStringLiteral("50%"),       QStringLiteral("naïve"),
                                       QStringLiteral("NAIVE"),     QStringLiteral("o'clock")};
        return pool;
    }
    static const QVariantList &dates()
    {
        static const QVariantList pool{Now.addDays(-3), Now.addDays(-1), Now.addSecs(-3600), Now,
                                       Now.addDays(2)};
        return pool;
    }

private:
    // Gives 0 to n - 1, so n must be positive. The standard fixes the output of mt19937, and a
    // plain remainder keeps the draw the same across standard libraries, which their distributions
    // do not promise.
    int pick(int n) { return int(m_rng() % quint32(n)); }
    QVariant from(const QVariantList &pool) { return randomFrom(m_rng, pool); }

    ComparisonOptions options()
    {
        switch (pick(4)) {
        case 0:
            return {};
        case 1:
            return ComparisonOption::CaseInsensitive;
        case 2:
            return ComparisonOption::DiacriticInsensitive;
        default:
            return ComparisonOption::CaseInsensitive | ComparisonOption::DiacriticInsensitive;
        }
    }

    // Nil comes up about once in eight draws. Otherwise a word stays whole in two cases of five or
    // is cut down: "apple" can become "ap", "a*" or "?pple". An empty word turns into "*" or "?*"
    // in the wildcard cases.
    QVariant stringConstant()
    {
        if (pick(8) == 0)
            return QVariant();
        const QString s = from(strings()).toString();
        // Fragments, wildcards and patterns of the pool's words.
        switch (pick(5)) {
        case 0:
            return s.left(2);
        case 1:
            return s.isEmpty() ? QStringLiteral("*") : QString(s.left(1) + QLatin1Char('*'));
        case 2:
            return s.isEmpty() ? QStringLiteral("?*") : QString(QLatin1Char('?') + s.mid(1));
        default:
            return s;
        }
    }

    // One case in six is nil, one a boolean and one a multiple of 0.5 from -1.0 to 3.0; the rest
    // are integers from -1 to 4. The number attributes of the test graph stay between -1 and 3, so
    // comparisons can hit as well as miss.
    QVariant numberConstant()
    {
        switch (pick(6)) {
        case 0:
            return QVariant();
        case 1:
            return pick(2) == 1;
        case 2:
            return double(pick(9) - 2) / 2.0;
        default:
            return pick(6) - 1;
        }
    }

    QVariant dateConstant()
    {
        if (pick(6) == 0)
            return QVariant::fromValue(LKRelativeDate(-86400.0 * pick(4), 0));
        return from(dates());
    }

    PredicatePtr compare(const QString &keyPath, const QVariant &constant, Predicate::Operator op,
                         Predicate::Modifier modifier = Predicate::Modifier::Direct, ComparisonOptions o = {})
    {
        return Predicate::comparison(Expression::forKeyPath(keyPath), op, Expression::forConstant(constant),
                                     modifier, o);
    }

    // Also used for creationDate and for to-one chains, where both sides have to agree on what ANY
    // and ALL mean without a collection.
    Predicate::Modifier modifier()
    {
        const int m = pick(3);
        return m == 0   ? Predicate::Modifier::Any
               : m == 1 ? Predicate::Modifier::All
                        : Predicate::Modifier::Direct;
    }

    // The modifier m is dropped in one branch: with the constant on the left of IN the path is the
    // text searched in, and the comparison is made Direct.
    PredicatePtr stringComparison(const QString &path, Predicate::Modifier m)
    {
        using Op = Predicate::Operator;
        static const Op ops[] = {Op::EqualTo,    Op::NotEqualTo, Op::LessThan, Op::GreaterThan, Op::Contains,
                                 Op::BeginsWith, Op::EndsWith,   Op::Like,     Op::Matches,     Op::In};
        // The argument of pick has to equal the length of ops, here ten.
        const Op op = ops[pick(10)];
        if (op == Op::In) {
            if (pick(2))
                return compare(path, QVariantList{stringConstant(), stringConstant()}, op, m, options());
            // "x IN title": a substring test with the constant on the left.
            return Predicate::comparison(Expression::forConstant(from(strings())), Op::In,
                                         Expression::forKeyPath(path), Predicate::Modifier::Direct,
                                         options());
        }
        QVariant c = stringConstant();
        // MATCHES takes one of two valid regular expressions instead, since a drawn constant such
        // as "?*" is not one.
        if (op == Op::Matches)
            c = pick(2) ? QStringLiteral("[a-zä].*") : QStringLiteral("(?i)a.*e");
        return compare(path, c, op, m, options());
    }

    PredicatePtr numberComparison(const QString &path, Predicate::Modifier m)
    {
        using Op = Predicate::Operator;
        static const Op ops[] = {Op::EqualTo,           Op::NotEqualTo,  Op::LessThan,
                                 Op::LessThanOrEqualTo, Op::GreaterThan, Op::GreaterThanOrEqualTo,
                                 Op::Between,           Op::In};
        const Op op = ops[pick(8)];
        // The lower bound is -1, 0 or 1 and the upper 0.0 to 2.0, drawn apart, so a reversed range
        // such as {1, 0.0} can occur and must give the same notes on both sides.
        if (op == Op::Between)
            return compare(path, QVariantList{pick(3) - 1, double(pick(5)) / 2.0}, op, m);
        if (op == Op::In)
            return compare(path, QVariantList{numberConstant(), numberConstant(), pick(4)}, op, m);
        // Reached with an equality or ordering operator, as BETWEEN and IN have returned above.
        // The modifier has to be Direct because this form passes none on.
        if (m == Predicate::Modifier::Direct && pick(5) == 0) {
            // The constant on the left reads the other way round.
            return Predicate::comparison(Expression::forConstant(pick(4) - 1), op,
                                         Expression::forKeyPath(path));
        }
        return compare(path, numberConstant(), op, m);
    }

    PredicatePtr dateComparison(const QString &path, Predicate::Modifier m)
    {
        using Op = Predicate::Operator;
        static const Op ops[] = {Op::EqualTo, Op::NotEqualTo, Op::LessThan, Op::GreaterThanOrEqualTo,
                                 Op::Between};
        const Op op = ops[pick(5)];
        if (op == Op::Between)
            return compare(path, QVariantList{from(dates()), from(dates())}, op, m);
        return compare(path, dateConstant(), op, m);
    }

    // Picks one of fourteen shapes, each tied to paths of the test model and to constants of a
    // kind that fits them. The random test counts a refusal as a failure, so a new shape must be
    // one the translator accepts; "title = 1", for example, belongs to the refused forms tested
    // further down.
    PredicatePtr comparison()
    {
        using Op = Predicate::Operator;
        using M = Predicate::Modifier;
        switch (pick(14)) {
        case 0:
            return stringComparison(QStringLiteral("title"), M::Direct);
        case 1:
            return numberComparison(
                from({QStringLiteral("medium"), QStringLiteral("ratio"), QStringLiteral("flag"),
                      QStringLiteral("big"), QStringLiteral("small")})
                    .toString(),
                M::Direct);
        case 2:
            return dateComparison(QStringLiteral("creationDate"), pick(3) ? M::Direct : modifier());
        case 3:
            // To-one chains, with targets that are missing or deleted.
            return pick(2) ? stringComparison(
                                 from({QStringLiteral("text.content"), QStringLiteral("pinned.content"),
                                       QStringLiteral("pinned.note.title")})
                                     .toString(),
                                 pick(3) ? M::Direct : modifier())
                           : numberComparison(
                                 from({QStringLiteral("pinned.orderIndex"), QStringLiteral("text.note.flag")})
                                     .toString(),
                                 M::Direct);
        case 4: {
            // ANY / ALL / NONE over one and two to-many steps.
            const M m = pick(2) ? M::Any : M::All;
            PredicatePtr p;
            switch (pick(4)) {
            case 0:
                p = numberComparison(QStringLiteral("facets.orderIndex"), m);
                break;
            case 1:
                p = stringComparison(QStringLiteral("facets.content"), m);
                break;
            case 2:
                p = stringComparison(QStringLiteral("facets.media.name"), m);
                break;
            default:
                p = stringComparison(QStringLiteral("tags.notes.title"), m);
                break;
            }
            return pick(4) == 0 ? Predicate::notPredicate(p) : p;
        }
        case 5:
            return stringComparison(QStringLiteral("tags.name"), pick(2) ? M::Any : M::All);
        // The test gives a note 0 to 3 facets and the constant is 0 to 3 as well, so the counts at
        // both ends are met. The operators travel as integers because from() draws from a list of
        // QVariant.
        case 6:
            return compare(
                from({QStringLiteral("facets.@count"), QStringLiteral("tags.@count")}).toString(), pick(4),
                static_cast<Op>(from({int(Op::EqualTo), int(Op::LessThan), int(Op::GreaterThan)}).toInt()));
        // A note may have no facets, or facets whose orderIndex is nil, so these aggregates can
        // run over nothing.
        case 7: {
            const QString op = from({QStringLiteral("@sum"), QStringLiteral("@avg"), QStringLiteral("@min"),
                                     QStringLiteral("@max")})
                                   .toString();
            return numberComparison(QStringLiteral("facets.%1.orderIndex").arg(op), M::Direct);
        }
        case 8:
            // Objects by identity, including a deleted one and nil.
            return compare(QStringLiteral("pinned"), pick(4) ? from(m_facets) : QVariant(),
                           pick(2) ? Op::EqualTo : Op::NotEqualTo);
        case 9:
            if (pick(2)) {
                return Predicate::comparison(
                    Expression::forEvaluatedObject(), Op::In,
                    Expression::forConstant(QVariantList{from(m_notes), from(m_notes)}));
            }
            return Predicate::comparison(Expression::forEvaluatedObject(),
                                         pick(2) ? Op::EqualTo : Op::NotEqualTo,
                                         Expression::forConstant(from(m_notes)));
        case 10:
            return pick(2) ? compare(QStringLiteral("tags"), from(m_tags), Op::Contains)
                           : compare(QStringLiteral("tags"), from(m_tags), Op::EqualTo, M::Any);
        case 11:
            return compare(QStringLiteral("text"), QVariant(), pick(2) ? Op::EqualTo : Op::NotEqualTo);
        case 12:
            return numberComparison(QStringLiteral("facets.note.medium"), M::Any);
        default:
            return stringComparison(QStringLiteral("title"), M::Direct);
        }
    }

    // A reference, so the draws continue the sequence that built the graph, and the generator must
    // outlive this object.
    std::mt19937 &m_rng;
    QVariantList m_notes, m_facets, m_tags;
};

} // namespace

TEST_F(PredicateSql, RandomPredicatesAgreeWithMemory)
{
    // The fixed seed lets runs of the same build repeat the graph and the predicates, so a failure
    // can be reproduced.
    std::mt19937 rng(20240610);
    auto chance = [&](int n) { return rng() % quint32(n) == 0; };
    auto any = [&](const QVariantList &pool) { return RandomPredicates::randomFrom(rng, pool); };

    QList<ManagedObject *> media, tags, facets, notes;
    for (int i = 0; i < 6; ++i) {
        media.append(insert("Media"));
        media.back()->setValue(any(RandomPredicates::strings()), key("name"));
        tags.append(insert("Tag"));
        tags.back()->setValue(chance(5) ? QVariant() : any(RandomPredicates::strings()), key("name"));
    }
    for (int i = 0; i < 40; ++i) {
        ManagedObject *n = insert("Note");
        notes.append(n);
        n->setValue(chance(6) ? QVariant() : any(RandomPredicates::strings()), key("title"));
        n->setValue(chance(6) ? QVariant() : any(RandomPredicates::dates()), key("creationDate"));
        n->setValue(chance(5) ? QVariant() : QVariant(int(rng() % 5) - 1), key("medium"));
        n->setValue(chance(5) ? QVariant() : QVariant(double(rng() % 7) / 2.0 - 1.0), key("ratio"));
        n->setValue(chance(5) ? QVariant() : QVariant(chance(2)), key("flag"));
        n->setValue(chance(4) ? QVariant() : QVariant(qint64(rng() % 4) - 1), key("big"));
        n->setValue(QVariant(int(rng() % 3)), key("small"));
        const int facetCount = int(rng() % 4);
        for (int f = 0; f < facetCount; ++f) {
            ManagedObject *facet = insert("Facet");
            facets.append(facet);
            facet->setValue(chance(5) ? QVariant() : QVariant(int(rng() % 4)), key("orderIndex"));
            facet->setValue(chance(5) ? QVariant() : any(RandomPredicates::strings()), key("content"));
            for (ManagedObject *m : media)
                if (chance(3))
                    facet->addToMany(key("media"), m);
            n->addToMany(key("facets"), facet);
        }
        for (ManagedObject *t : tags)
            if (chance(3))
                n->addToMany(key("tags"), t);
        if (chance(2)) {
            ManagedObject *text = insert("Text");
            text->setValue(any(RandomPredicates::strings()), key("content"));
            n->setToOne(key("text"), text);
        }
    }
    // Pins are set once the facets of all notes exist, so a note can pin a facet that belongs to
    // another. About a third of the notes stay without one.
    for (ManagedObject *n : notes)
        if (!facets.isEmpty() && !chance(3))
            n->setToOne(key("pinned"), facets.at(qsizetype(rng() % quint32(facets.size()))));
    save();
    // Deleted targets of a relationship without inverse read as nil on both paths.
    for (int i = 0; i < 4 && !facets.isEmpty(); ++i)
        context->deleteObject(facets.takeAt(qsizetype(rng() % quint32(facets.size()))));
    save();

    QVariantList noteVariants, facetVariants, tagVariants;
    for (ManagedObject *n : notes)
        noteVariants.append(objectVariant(n));
    for (ManagedObject *f : facets)
        facetVariants.append(objectVariant(f));
    for (ManagedObject *t : tags)
        tagVariants.append(objectVariant(t));

    const QList<ManagedObject *> all = fetchAll("Note");
    ASSERT_EQ(all.size(), notes.size());
    RandomPredicates random(rng, noteVariants, facetVariants, tagVariants);
    // nonTrivial counts predicates that select some notes but not all. Two empty or two full sets
    // agree easily and say little about the translation.
    int refused = 0, nonTrivial = 0;
    for (int i = 0; i < 1500; ++i) {
        const PredicatePtr p = random.predicate(2);
        QString sql;
        const auto fromSql = sqlKeys(*p, &sql);
        // A refusal is recorded without ending the loop, so one run lists the refused predicates.
        // A disagreement is an ASSERT and stops at the first one.
        if (!fromSql) {
            ++refused;
            ADD_FAILURE() << "not translated: " << p->predicateFormat().toStdString();
            continue;
        }
        const QSet<qint64> fromMemory = memoryKeys(*p, all);
        nonTrivial += !fromMemory.isEmpty() && fromMemory.size() != all.size();
        ASSERT_EQ(*fromSql, fromMemory) << p->predicateFormat().toStdString() << "\n" << sql.toStdString();
    }
    EXPECT_EQ(refused, 0);
    // The graph and the predicates are varied enough to split the notes often.
    EXPECT_GT(nonTrivial, 600);
}

TEST_F(PredicateSql, RefusesWhatItCannotTranslateExactly)
{
    ManagedObject *n = insert("Note");
    n->setValue(QStringLiteral("x"), key("title"));
    save();
    const char *refused[] = {
        "scratch = 'x'",         // transient
        "data = data(\"AAEC\")", // binary
        "noSuchKey = 1",         // derived or unknown
        "title = medium",        // key path against key path
        "title = $X",            // variable left in
        "title = 1",             // a kind the attribute never holds
        "medium = 'x'",
        "facets.orderIndex = 1", // a collection compared directly
        "facets.@distinctUnionOfSets.media.@count = 1",
        "facets.media.@count = 1",
        "title.@count = 1",
        "pinned < 3",
    };
    for (const char *format : refused) {
        SCOPED_TRACE(format);
        // withFormat has to accept the text, so the refusal comes from the translator and not from
        // the parser.
        EXPECT_FALSE(sqlKeys(*Predicate::withFormat(QString::fromLatin1(format))).has_value());
    }
    // Values are always bound: hostile text stays a parameter.
    QString sql;
    // The one note has the title x, so neither string matches and the set is present but empty.
    // The checks on sql then show that the strings are not part of the statement.
    const auto keys =
        sqlKeys(*Predicate::withFormat(QStringLiteral("title == %@ OR title CONTAINS[cd] %@"),
                                       {QStringLiteral("x' OR 1=1 --"), QStringLiteral("');DROP")}),
                &sql);
    ASSERT_TRUE(keys.has_value());
    EXPECT_TRUE(keys->isEmpty());
    EXPECT_FALSE(sql.contains(QStringLiteral("1=1")));
    EXPECT_FALSE(sql.contains(QStringLiteral("DROP")));
}

// Members reached through a to-one step first (which may be missing), and
// tests on members under NOT, where a row with no members must read false
// for ANY and so true once negated.
TEST_F(PredicateSql, MembersBehindAToOneAndUnderNotAgreeWithMemory)
{
    ManagedObject *red = insert("Media");
    red->setValue(QStringLiteral("red"), key("name"));
    ManagedObject *blue = insert("Media");
    blue->setValue(QStringLiteral("blue"), key("name"));
    QList<ManagedObject *> facets;
    // The facets come out as: 0 even without media, 1 odd with red, 2 even with red and blue, 3
    // odd without media.
    for (int i = 0; i < 4; ++i) {
        ManagedObject *facet = insert("Facet");
        facet->setValue(i, key("orderIndex"));
        facet->setValue(i % 2 ? QStringLiteral("odd") : QStringLiteral("even"), key("content"));
        if (i == 1)
            facet->addToMany(key("media"), red);
        if (i == 2) {
            facet->addToMany(key("media"), red);
            facet->addToMany(key("media"), blue);
        }
        facets.append(facet);
    }
    ManagedObject *tag = insert("Tag");
    tag->setValue(QStringLiteral("t"), key("name"));
    // pinned: none, a facet without media, with red, with red and blue; a
    // text or not; facets of their own or none; one tagged note.
    for (int i = 0; i < 6; ++i) {
        ManagedObject *n = insert("Note");
        n->setValue(QStringLiteral("n%1").arg(i), key("title"));
        if (i > 0 && i < 4)
            n->setToOne(key("pinned"), facets.at(i - 1));
        if (i % 2 == 0) {
            ManagedObject *text = insert("Text");
            text->setValue(QStringLiteral("x"), key("content"));
            n->setToOne(key("text"), text);
        }
        // Ownership is set from the facet's side: note 4 gets facet 3 and note 2 gets facet 2.
        if (i == 4)
            facets.at(3)->setToOne(key("note"), n);
        if (i == 2)
            facets.at(2)->setToOne(key("note"), n);
        if (i == 5)
            n->addToMany(key("tags"), tag);
    }
    save();
    const QList<ManagedObject *> all = fetchAll("Note");
    // Notes 1, 2 and 3 pin facets 0, 1 and 2, so "ANY pinned.media.name = 'red'" holds for notes 2
    // and 3. Its negation has to select notes 0, 1, 4 and 5: note 1 pins a facet without media and
    // the others pin nothing. In SQL a missing step can yield NULL, and NOT NULL is not true, so a
    // translation that let NULL through would lose such rows.
    const char *formats[] = {
        "ANY pinned.media.name = 'red'",
        "NOT (ANY pinned.media.name = 'red')",
        "ALL pinned.media.name = 'red'",
        "NONE pinned.media.name = 'blue'",
        "ANY text.note.facets.content = 'odd'",
        "NOT (ANY text.note.facets.content = 'odd')",
        "NOT (ANY facets.media.name = 'red')",
        "ANY facets.media.name = 'blue' OR NOT (ANY tags.name = 't')",
        "NOT (ANY tags.notes.title = 'n5')",
    };
    for (const char *format : formats) {
        SCOPED_TRACE(format);
        const PredicatePtr p = Predicate::withFormat(QString::fromLatin1(format));
        QString sql;
        const auto fromSql = sqlKeys(*p, &sql);
        ASSERT_TRUE(fromSql.has_value());
        EXPECT_EQ(*fromSql, memoryKeys(*p, all)) << sql.toStdString();
    }
}

// Lists of objects and numbers tested against a column of the row itself
// ("SELF IN", "medium IN"): the same rows as in memory, nil members and
// negations included, and a long list of objects answered through the row
// key instead of a test of every row.
TEST_F(PredicateSql, ListsOnColumnsAgreeWithMemoryAndUseTheRowKey)
{
    QVariantList some, many;
    // Notes 0, 3 and 6 have no medium, the others carry their index. The odd ones, 1, 3, 5 and 7,
    // go into some.
    for (int i = 0; i < 8; ++i) {
        ManagedObject *n = insert("Note");
        if (i % 3)
            n->setValue(i, key("medium"));
        else
            n->setValue(QVariant(), key("medium"));
        if (i % 2)
            some.append(objectVariant(n));
    }
    save();
    const QList<ManagedObject *> all = fetchAll("Note");
    for (ManagedObject *n : all)
        many.append(objectVariant(n));
    // A nil member is where plain SQL parts from a yes-or-no test: "x NOT IN (1, NULL)" is false
    // or NULL whatever x is, so it selects no row.
    const QVariantList withNil = some + QVariantList{QVariant()};
    const QVariantList numbers{1, 2, 7, 40};
    const QVariantList numbersAndNil{2, QVariant()};
    const struct
    {
        const char *format;
        QVariantList list;
    } cases[] = {
        {"SELF IN %@", some},
        {"NOT (SELF IN %@)", some},
        {"SELF IN %@", withNil},
        {"NOT (SELF IN %@)", withNil},
        {"medium IN %@", numbers},
        {"NOT (medium IN %@)", numbers},
        {"medium IN %@", numbersAndNil},
        {"NOT (medium IN %@)", numbersAndNil},
        {"SELF IN %@ AND medium IN %@", many},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // Wrapped in a QVariant, the list is a single argument for a single %@ instead of one
        // argument per member.
        QVariantList args{QVariant(c.list)};
        if (QString::fromLatin1(c.format).count(QStringLiteral("%@")) == 2)
            args.append(QVariant(numbers));
        const PredicatePtr p = Predicate::withFormat(QString::fromLatin1(c.format), args);
        QString sql;
        const auto fromSql = sqlKeys(*p, &sql);
        ASSERT_TRUE(fromSql.has_value());
        EXPECT_EQ(*fromSql, memoryKeys(*p, all)) << sql.toStdString();
    }

    // SQLite prints INTEGER PRIMARY KEY for a SEARCH step that goes straight to rows by their key.
    // A plain scan of the table has no such text, so the check fails if the condition takes a form
    // the key cannot serve.
    const QString plan = queryPlan(*Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(many)}));
    EXPECT_TRUE(plan.contains(QStringLiteral("INTEGER PRIMARY KEY"))) << plan.toStdString();
}

// The object a to-one with an inverse names ("text = %@", "text IN %@"):
// the same rows as in memory, nil and negations included, read through the
// row's own foreign key and its index rather than a lookup of the
// destination for every row. A text deleted and saved leaves no key behind.
TEST_F(PredicateSql, ObjectsOfAToOneAgreeWithMemoryAndUseTheForeignKeysIndex)
{
    QList<ManagedObject *> texts;
    // Notes 3 and 7 get no text, the other six get one each.
    for (int i = 0; i < 8; ++i) {
        ManagedObject *n = insert("Note");
        if (i % 4 != 3) {
            ManagedObject *text = insert("Text");
            n->setToOne(key("text"), text);
            texts.append(text);
        }
    }
    save();
    // This is the text of note 6, so notes 3, 6 and 7 end up without one and five texts remain. It
    // was saved before, so the deletion has to clear a key already stored.
    context->deleteObject(texts.takeLast());
    save();
    const QList<ManagedObject *> all = fetchAll("Note");
    const QVariantList two{objectVariant(texts.at(0)), objectVariant(texts.at(2))};
    const QVariantList twoAndNil = two + QVariantList{QVariant()};
    // An object of another hierarchy names no text.
    const QVariantList foreign{objectVariant(all.first())};
    const struct
    {
        const char *format;
        // Holds one object or a whole list. Unset means that the format has no placeholder, as in
        // the two nil rows.
        QVariant argument;
    } cases[] = {
        {"text = %@", objectVariant(texts.at(1))},
        {"text != %@", objectVariant(texts.at(1))},
        {"text = nil", {}},
        {"text != nil", {}},
        {"text IN %@", two},
        {"NOT (text IN %@)", two},
        {"text IN %@", twoAndNil},
        {"NOT (text IN %@)", twoAndNil},
        {"text IN %@", foreign},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const QVariantList args = c.argument.isValid() ? QVariantList{c.argument} : QVariantList{};
        const PredicatePtr p = Predicate::withFormat(QString::fromLatin1(c.format), args);
        QString sql;
        const auto fromSql = sqlKeys(*p, &sql);
        ASSERT_TRUE(fromSql.has_value());
        EXPECT_EQ(*fromSql, memoryKeys(*p, all)) << sql.toStdString();
    }

    for (const QString &format : {QStringLiteral("text = %@"), QStringLiteral("text IN %@")}) {
        SCOPED_TRACE(format.toStdString());
        const QVariant argument = format.contains(QStringLiteral("IN")) ? QVariant(two) : two.first();
        const QString joined = queryPlan(*Predicate::withFormat(format, {argument}));
        // Asking for the index by name comes first, because queryPlan returns an empty text for a
        // refused predicate, which would pass the check on SUBQUERY. A nested select that looks up
        // the destination would show as a SUBQUERY step.
        EXPECT_TRUE(joined.contains(QStringLiteral("INDEX _i_Note_text"))) << joined.toStdString();
        EXPECT_FALSE(joined.contains(QStringLiteral("SUBQUERY"))) << joined.toStdString();
    }
}

} // namespace lk::test
