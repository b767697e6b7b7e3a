#include "foundation/UniqueId.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using lk::UniqueId;

TEST(UniqueId, UuidIsCanonicalUpperCase)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const QString id = UniqueId::uuidString();
    EXPECT_TRUE(canonical.match(id).hasMatch()) << id.toStdString();
}

TEST(UniqueId, NoRepeats)
{
    QSet<QString> uuids;
    QSet<QString> strings;
    for (int i = 0; i < 2000; ++i) {
        uuids.insert(UniqueId::uuidString());
        strings.insert(UniqueId::processUniqueString());
    }
    EXPECT_EQ(uuids.size(), 2000);
    EXPECT_EQ(strings.size(), 2000);
}

TEST(UniqueId, ProcessUniqueStringNamesTheProcess)
{
    const QString id = UniqueId::processUniqueString();
    const QStringList parts = id.split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 7) << id.toStdString();
    EXPECT_EQ(parts.at(5).toLongLong(), qint64(QCoreApplication::applicationPid()));
    EXPECT_EQ(parts.at(6).size(), 16);
}
