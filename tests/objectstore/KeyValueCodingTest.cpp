/*
 * Checks that an object pointer put into a QVariant comes back as the same pointer, still
 * answering valueForKey, and that variants without an object give nullptr.
 */
#include "objectstore/KeyValueCoding.h"

#include <gtest/gtest.h>

namespace {
struct Point : lk::KeyValueCoding
{
    QVariant valueForKey(const QString &key) const override
    {
        // An unknown key gives an invalid variant, which the test tells from a value.
        return key == QLatin1String("x") ? QVariant(3) : QVariant();
    }
};
} // namespace

TEST(KeyValueCoding, ObjectsTravelInVariantsByIdentity)
{
    Point p;
    const QVariant v = lk::objectVariant(&p);
    ASSERT_EQ(lk::objectFromVariant(v), &p);
    EXPECT_EQ(lk::objectFromVariant(v)->valueForKey(QStringLiteral("x")).toInt(), 3);
    EXPECT_FALSE(lk::objectFromVariant(v)->valueForKey(QStringLiteral("y")).isValid());
    EXPECT_EQ(lk::objectFromVariant(QVariant(5)), nullptr);
    EXPECT_EQ(lk::objectFromVariant(QVariant()), nullptr);
}
