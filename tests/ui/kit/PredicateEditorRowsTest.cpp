#include "foundation/Error.h"
#include "objectstore/predicate/LKRelativeDate.h"
#include "ui/kit/PredicateEditorRows.h"
#include "ui/kit/PredicateRowTemplates.h"

#include <gtest/gtest.h>

using namespace lk;

namespace {

const QDateTime Now = QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::UTC);

QList<RowTemplatePtr> templates()
{
    return smartCaseRowTemplates([] { return Now; });
}

PredicatePtr parse(const QString &format, const QVariantList &args = {})
{
    return Predicate::withFormat(format, args);
}

QVariant rightOf(const PredicatePtr &p)
{
    return p->rightExpression()->constantValue();
}

} // namespace

TEST(KitPredicateRows, TheHighestScoringTemplateShowsAComparison)
{
    const auto set = templates();
    const int boolean = 0, any = 1, relative = 2, nonNil = 3, integer = 4, date = 5;
    const auto twoWeeks = QVariant::fromValue(LKRelativeDate::withTimeDifference(2, 1, Now));
    const struct
    {
        QString format;
        QVariantList args;
        int expected;
    } cases[] = {
        {QStringLiteral("isFlagged = NO"), {}, boolean},
        {QStringLiteral("isFlagged = TRUE"), {}, boolean},
        // An integer 1 is a number, not "is true": no row takes it.
        {QStringLiteral("isFlagged = 1"), {}, -1},
        {QStringLiteral("ANY tags.label CONTAINS[cd] 'word'"), {}, any},
        // ANY tags != 0: the non-nil row (3) beats the any row (2)...
        {QStringLiteral("ANY tags != 0"), {}, nonNil},
        // ...and without ANY neither custom row takes it.
        {QStringLiteral("tags != 0"), {}, -1},
        {QStringLiteral("creationDate > %@"), {twoWeeks}, relative},
        {QStringLiteral("creationDate > %@"), {QVariant::fromValue(LKRelativeDate(qInf(), 0))}, -1},
        {QStringLiteral("creationDate > %@"), {Now}, date},
        {QStringLiteral("numberOfResponses >= 3"), {}, integer},
        // Unknown key, unknown operator.
        {QStringLiteral("title CONTAINS 'x'"), {}, -1},
        {QStringLiteral("numberOfResponses BETWEEN {1, 3}"), {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        EXPECT_EQ(bestTemplateForPredicate(set, parse(c.format, c.args)), c.expected);
    }
}

TEST(KitPredicateRows, ReadingARowBackKeepsTypesAndModifiers)
{
    const auto set = templates();
    // A boolean shows as "is false" and reads back as the boolean NO.
    const PredicatePtr flagged = parse(QStringLiteral("isFlagged = NO"));
    PredicateRowState state = set[0]->setPredicate(flagged);
    EXPECT_EQ(state.value.toString(), LKBooleanPredicateEditorRowTemplate::IsFalse);
    PredicatePtr back = set[0]->predicateWithSubpredicates(state);
    EXPECT_EQ(rightOf(back).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(*back, *flagged);
    state.value = LKBooleanPredicateEditorRowTemplate::IsTrue;
    EXPECT_EQ(rightOf(set[0]->predicateWithSubpredicates(state)), QVariant(true));

    // ANY is set aside for the controls and restored, with the options.
    const PredicatePtr tag = parse(QStringLiteral("ANY tags.label CONTAINS[cd] 'word'"));
    state = set[1]->setPredicate(tag);
    EXPECT_EQ(state.value.toString(), QStringLiteral("word"));
    EXPECT_EQ(*set[1]->predicateWithSubpredicates(state), *tag);

    // Non-nil: shown as key = 0, read back as ANY key != 0.
    const PredicatePtr hasTags = parse(QStringLiteral("ANY tags != 0"));
    EXPECT_EQ(*set[3]->predicateWithSubpredicates(set[3]->setPredicate(hasTags)), *hasTags);

    // Relative dates: 2 weeks shows 2 and "weeks"; read back later it is a
    // new offset measured from that moment.
    QDateTime clock = Now;
    LKRelativeDatesPredicateRowTemplate relative({QStringLiteral("creationDate")},
                                                 {Predicate::Operator::GreaterThan}, [&] { return clock; });
    state = relative.setPredicate(Predicate::withFormat(
        QStringLiteral("creationDate > %@"), {QVariant::fromValue(LKRelativeDate::withTimeDifference(2, 1, Now))}));
    EXPECT_EQ(state.value.toLongLong(), 2);
    EXPECT_EQ(LKRelativeDatesPredicateRowTemplate::unitsPopupItems().value(state.unitIndex), QStringLiteral("weeks"));
    clock = Now.addDays(40);
    const LKRelativeDate read = rightOf(relative.predicateWithSubpredicates(state)).value<LKRelativeDate>();
    EXPECT_EQ(read, LKRelativeDate::withTimeDifference(2, 1, clock));
    EXPECT_EQ(read.valueOfTimeDifferenceInUnits(clock), 2);
}

TEST(KitPredicateRows, DateRowsTakeTheirNowFromTheGivenClockOnly)
{
    // A new date row starts at the library's now, read when the row is made.
    QDateTime clock = Now;
    const auto set = smartCaseRowTemplates([&] { return clock; });
    const int date = 5;
    ASSERT_EQ(set[date]->configuration().valueType, RowValueType::Date);
    EXPECT_EQ(set[date]->defaultState().value.toDateTime(), Now);
    clock = Now.addDays(3);
    EXPECT_EQ(set[date]->defaultState().value.toDateTime(), Now.addDays(3));

    // Rows that need a moment and have no clock are refused when made, not
    // left to guess at the system's time.
    using Plain = LKPredicateEditorRowTemplate;
    const QStringList keys{QStringLiteral("creationDate")};
    const QList<Predicate::Operator> ops{Predicate::Operator::GreaterThan};
    EXPECT_THROW(Plain(Plain::Configuration{keys, ops, RowValueType::Date}), InvalidArgumentException);
    EXPECT_THROW(LKRelativeDatesPredicateRowTemplate(keys, ops, {}), InvalidArgumentException);
    EXPECT_NO_THROW(Plain(Plain::Configuration{keys, ops, RowValueType::Integer}));
}

TEST(KitPredicateRows, TemplateViewsAndWidths)
{
    const auto set = templates();
    auto kinds = [](const QList<TemplateView> &views) {
        QList<TemplateViewKind> k;
        for (const auto &v : views)
            k.append(v.kind);
        return k;
    };
    using K = TemplateViewKind;
    EXPECT_EQ(kinds(set[0]->templateViews()), (QList<K>{K::KeyPopup, K::ValuePopup}));
    EXPECT_EQ(set[0]->templateViews().last().items,
              (QStringList{QStringLiteral("is true"), QStringLiteral("is false")}));
    EXPECT_EQ(kinds(set[1]->templateViews()), (QList<K>{K::KeyPopup, K::OperatorPopup, K::TextField}));
    EXPECT_EQ(set[1]->templateViews().last().width, 80);
    const auto relative = set[2]->templateViews();
    EXPECT_EQ(kinds(relative), (QList<K>{K::KeyPopup, K::OperatorPopup, K::TextField, K::UnitsPopup}));
    EXPECT_EQ(relative[2].width, 30);
    EXPECT_EQ(relative[3].items,
              (QStringList{QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months")}));
    EXPECT_EQ(kinds(set[3]->templateViews()), (QList<K>{K::KeyPopup}));
}

TEST(KitPredicateRows, PredicatesRoundTripThroughTheRows)
{
    PredicateEditorRows rows(templates());
    const struct
    {
        QString format;
        PredicateEditorRow::Kind rootKind;
    } cases[] = {
        // A new smart stack's predicate.
        {QStringLiteral("isFlagged == YES AND ANY tags.label CONTAINS[cd] \"Apple\""), PredicateEditorRow::Kind::All},
        // Nested all / any / none, with a row no template shows.
        {QStringLiteral("(isFlagged == NO OR numberOfResponses > 3) AND NOT (ANY tags != 0 OR title CONTAINS 'x') "
                        "AND NOT isFlagged == YES"),
         PredicateEditorRow::Kind::All},
        {QStringLiteral("ANY tags.label CONTAINS[cd] 'a'"), PredicateEditorRow::Kind::Comparison},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        const PredicatePtr stored = parse(c.format);
        rows.setFormat(c.format);
        EXPECT_EQ(rows.root().kind, c.rootKind);
        ASSERT_TRUE(rows.predicate());
        EXPECT_EQ(*rows.predicate(), *stored);
        EXPECT_EQ(rows.formatted(), c.format);
    }
    rows.setFormat(cases[1].format);
    const auto &root = rows.root();
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children[0].kind, PredicateEditorRow::Kind::Any);
    EXPECT_EQ(root.children[1].kind, PredicateEditorRow::Kind::None);
    EXPECT_EQ(root.children[1].children[1].kind, PredicateEditorRow::Kind::ReadOnly);

    // An edit is written in the text form, the read-only row unchanged in it.
    rows.root().children[0].children[0].state.value = LKBooleanPredicateEditorRowTemplate::IsTrue;
    EXPECT_TRUE(rows.formatted().contains(QStringLiteral("isFlagged == YES OR")));
    EXPECT_TRUE(rows.formatted().contains(QStringLiteral("title CONTAINS \"x\"")));
}

TEST(KitPredicateRows, WhatCannotBeShownIsWrittenBackUnchanged)
{
    PredicateEditorRows rows(templates());
    const QString broken = QStringLiteral("isFlagged == = YES AND (");
    rows.setFormat(broken);
    EXPECT_EQ(rows.root().kind, PredicateEditorRow::Kind::ReadOnly);
    EXPECT_EQ(rows.root().readOnlyText, broken);
    EXPECT_FALSE(rows.predicate());
    EXPECT_EQ(rows.formatted(), broken);

    // A relative date that names no date; an unknown key; written as stored
    // (spacing and spelling included).
    for (const QString &format : {QStringLiteral("creationDate  >  relativeDate(1e300, 0)"),
                                  QStringLiteral("unknownKey   ==   'a'")}) {
        rows.setFormat(format);
        EXPECT_EQ(rows.root().kind, PredicateEditorRow::Kind::ReadOnly) << format.toStdString();
        EXPECT_EQ(rows.formatted(), format);
    }
}
