#pragma once

#include "support/library/TestLibrary.h"

#include "model/entities/LKManagedObject.h"
#include "model/entities/LKManagedObjectClass.h"

#include <gtest/gtest.h>

namespace lk::modeltest {

// The library's own data model over an in-memory store (or the stores that
// options() asks for), with every entity's class registered.
class LibraryModelFixture : public ::testing::Test, public test::TestLibrary
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(options())); }
    virtual OpenOptions options() const { return {}; }

    // insert<T>() for a typed object, insert(name) for any library entity.
    using TestLibrary::insert;
    LKManagedObject *insert(const QString &entity, ManagedObjectContext *in = nullptr)
    {
        return dynamic_cast<LKManagedObject *>((in ? in : context.get())->insertNewObject(entity));
    }
    QList<ManagedObject *> all(const QString &entity, ManagedObjectContext *in = nullptr)
    {
        return (in ? in : context.get())->executeFetchRequest(FetchRequest(entity));
    }
    const LKManagedObjectClass &cls(const QString &entity)
    {
        const LKManagedObjectClass *c = LKManagedObjectClass::forEntity(model->entityNamed(entity));
        EXPECT_NE(c, nullptr) << entity.toStdString();
        return *c;
    }
};

} // namespace lk::modeltest
