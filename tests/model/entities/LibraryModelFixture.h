#pragma once

#include "foundation/Environment.h"
#include "model/entities/LKManagedObject.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <memory>

namespace lk::modeltest {

// The library's own data model over an in-memory store, with every entity's
// class registered.
class LibraryModelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache();
        Error error;
        model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"), &error);
        ASSERT_TRUE(model) << error.toString().toStdString();
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        coordinator->addInMemoryStore();
        context = std::make_unique<ManagedObjectContext>(coordinator, environment.get());
    }
    void TearDown() override { LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(); }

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
    void save()
    {
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
    }

    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    Environment::ScopedCurrent scope{*environment};
    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

} // namespace lk::modeltest
