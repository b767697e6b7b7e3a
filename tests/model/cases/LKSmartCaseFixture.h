#pragma once

#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKSmartCase.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <memory>

namespace lk::modeltest {

// The library's model over an in-memory store on a virtual clock, with
// helpers to make notes and smart cases and to count refresh notifications.
class LKSmartCaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        Error error;
        model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"), &error);
        ASSERT_TRUE(model) << error.toString().toStdString();
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        coordinator->addInMemoryStore();
        context = std::make_unique<ManagedObjectContext>(coordinator, environment.get());
        environment->notificationCenter().addObserver(
            LKSmartCase::DidRefreshNotification, nullptr,
            [this](const Notification &n) { refreshed.append(n.object); }, this);
    }
    void TearDown() override { environment->notificationCenter().removeObserversOwnedBy(this); }

    QDateTime now() const { return environment->clock().now(); }
    void advance(double seconds) { environment->virtualClock()->advance(seconds); }
    // Local midnight starting the day `days` before today, plus `seconds`.
    QDateTime dayStart(int daysBefore, int seconds = 0) const
    {
        const Calendar &calendar = Calendar::sharedGregorianCalendar();
        return calendar.dateByAddingDays(calendar.startOfDayOnDate(now()), -daysBefore).addSecs(seconds);
    }

    // A note with the one facet (and its text) that a note needs to be saved.
    LKNote *note(const QDateTime &created, bool trash = false)
    {
        auto *n = dynamic_cast<LKNote *>(context->insertNewObject(LKNote::EntityName));
        n->setCreationDate(created);
        n->setIsTrash(trash);
        ManagedObject *facet = context->insertNewObject(QStringLiteral("LKNoteFacet"));
        facet->setToOne(QStringLiteral("note"), n);
        context->insertNewObject(QStringLiteral("LKScalableText"))
            ->setToOne(QStringLiteral("noteFacet"), facet);
        return n;
    }
    void save()
    {
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
    }
    LKSmartCase *userCase(const QString &format, const QVariantList &args = {})
    {
        auto *c = dynamic_cast<LKSmartCase *>(context->insertNewObject(LKSmartCase::EntityName));
        c->setBindablePredicate(Predicate::withFormat(format, args));
        return c;
    }
    // Sends the objects-did-change notification for what changed so far.
    void changes() { context->processPendingChanges(); }

    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    Environment::ScopedCurrent scope{*environment};
    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    QList<const void *> refreshed;
};

} // namespace lk::modeltest
