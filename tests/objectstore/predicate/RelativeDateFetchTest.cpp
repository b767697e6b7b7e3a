#include "../ObjectStoreFixture.h"

#include "foundation/Clock.h"
#include "foundation/VirtualClock.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/internal/PredicateSqlTranslator.h"
#include "objectstore/predicate/LKRelativeDate.h"
#include "objectstore/predicate/Predicate.h"

#include <QSet>

namespace lk::test {

namespace {

constexpr qint64 Week = 7 * 86400 * 1000LL;

// Notes created around the edge of "created in the last 7 days" (the
// stored form of the smart-stack row: an offset of -7 days), fetched while
// the context's virtual clock stands at a chosen moment. The store's SQL,
// the store's count and memory must all place each note on the same side.
class RelativeDateFetch : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        // A leap day, a few seconds after midnight: far from the wall clock.
        const QDateTime start = env->clock().now();
        const QDateTime chosen = QDateTime::fromString(QStringLiteral("2024-02-29T00:00:05Z"), Qt::ISODate);
        env->virtualClock()->advance(double(start.msecsTo(chosen)) / 1000.0);
        ASSERT_EQ(env->clock().now(), chosen);
        for (const qint64 offset : Offsets) {
            ManagedObject *n = insert("Note");
            n->setValue(chosen.addMSecs(-Week + offset), key("creationDate"));
            n->setValue(offset, key("big"));
        }
        insert("Note"); // no date: never "after" anything
        save();
        lastWeek = Predicate::withFormat(QStringLiteral("creationDate > %@"),
                                         {QVariant::fromValue(LKRelativeDate(-7 * 86400.0, LKRelativeDate::Days))});
    }

    // The offsets (ms from the edge at the chosen moment) of the notes a
    // fetch answers.
    static QSet<qint64> offsetsOf(const QList<ManagedObject *> &notes)
    {
        QSet<qint64> offsets;
        for (ManagedObject *n : notes)
            offsets.insert(n->valueForKey(key("big")).toLongLong());
        return offsets;
    }

    QList<ManagedObject *> fetch(ManagedObjectContext &c)
    {
        Error error;
        const QList<ManagedObject *> notes = c.executeFetchRequest(FetchRequest(key("Note"), lastWeek), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        return notes;
    }

    static constexpr qint64 Offsets[] = {-86400000, -1000, -1, 0, 1, 999, 1000, 1001, Week, Week + 1000};
    PredicatePtr lastWeek;
};

} // namespace

TEST_F(RelativeDateFetch, StoreAndMemoryMeasureFromTheContextsClock)
{
    // How far the clock has moved past the chosen moment, in ms: the edge
    // moves with it, so a note stays in while its offset is larger.
    const qint64 steps[] = {0, 1, 999, 1000, 1001, 86400000};
    qint64 moved = 0;
    for (const qint64 step : steps) {
        SCOPED_TRACE(step);
        env->virtualClock()->advance(double(step - moved) / 1000.0);
        moved = step;
        QSet<qint64> expected;
        for (const qint64 offset : Offsets)
            if (offset > step)
                expected.insert(offset);

        // The store judges the saved rows in SQL; the translation must
        // take the predicate, or this would test memory twice.
        QString condition;
        QVariantList bindings;
        ASSERT_TRUE(PredicateSqlTranslator().translate(*lastWeek, testModel()->entityNamed(key("Note")),
                                                       dynamic_cast<SqliteStore *>(store)->schema(),
                                                       env->clock().now(), &condition, &bindings));
        EXPECT_EQ(offsetsOf(fetch(*context)), expected);
        Error error;
        EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Note"), lastWeek), &error), expected.size());

        // A child context has its parent judge the objects it holds.
        auto child = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                            context.get());
        child->performAndWait([&] { EXPECT_EQ(offsetsOf(fetch(*child)), expected); });
    }

    // Objects with unsaved changes are judged in memory, at the same moment.
    for (ManagedObject *n : fetchAll("Note"))
        n->setValue(QStringLiteral("edited"), key("title"));
    EXPECT_EQ(offsetsOf(fetch(*context)), (QSet<qint64>{Week, Week + 1000}));
    Error error;
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Note"), lastWeek), &error), 2);
}

TEST_F(RelativeDateFetch, WithoutAMomentTheStoreRefusesAndMemoryRaises)
{
    // Nothing falls back on the system's time: the translator has no clock,
    // and an evaluation given none says so.
    QString condition;
    QVariantList bindings;
    EXPECT_FALSE(PredicateSqlTranslator().translate(*lastWeek, testModel()->entityNamed(key("Note")),
                                                    dynamic_cast<SqliteStore *>(store)->schema(), QDateTime(),
                                                    &condition, &bindings));
    const QList<ManagedObject *> notes = fetchAll("Note");
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_THROW(lastWeek->evaluate(objectVariant(notes.first())), InvalidArgumentException);
    // A predicate without relative dates needs no moment.
    EXPECT_NO_THROW(Predicate::withFormat(QStringLiteral("big > 0"))->evaluate(objectVariant(notes.first())));
}

} // namespace lk::test
