/*
 * Looks data models up by bare name: a known name must give a parsed model holding the expected
 * entity, and the other names tried must give null.
 */
#include "model/entities/ManagedObjectModelExtensions.h"

#include "objectstore/ManagedObjectModel.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

TEST(ManagedObjectModelExtensions, FindsTheProgramsModelsByNameAndNothingElse)
{
    const auto library = ManagedObjectModelExtensions::managedObjectModelForFile(QStringLiteral("LarkspanDataModelv3"));
    ASSERT_TRUE(library);
    EXPECT_NE(library->entityNamed(QStringLiteral("LKNote")), nullptr);
    const auto changes = ManagedObjectModelExtensions::managedObjectModelForFile(QStringLiteral("QSXSyncChange"));
    ASSERT_TRUE(changes);
    EXPECT_NE(changes->entityNamed(QStringLiteral("QSXSyncChange")), nullptr);

    // The refused names cover an unknown model, a null string, a relative path that leads to a
    // real model, and a real model's name with its extension already added.
    for (const QString &name : {QStringLiteral("NoSuchModel"), QString(), QStringLiteral("../models/QSXSyncChange"),
                               QStringLiteral("LarkspanDataModelv3.json"), QStringLiteral("README")})
        EXPECT_EQ(ManagedObjectModelExtensions::managedObjectModelForFile(name), nullptr) << name.toStdString();
}

} // namespace
} // namespace lk
