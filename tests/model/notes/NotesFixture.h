#pragma once

#include "foundation/Environment.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/SavingExtensions.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace lk::notestest {

// A context that dates its saves, as the library's own contexts do.
class DatedContext : public QSXSynchronizedManagedObjectContext, public SaveDateSource
{
public:
    using QSXSynchronizedManagedObjectContext::QSXSynchronizedManagedObjectContext;

    bool save(Error *error = nullptr) override
    {
        m_date = Environment::current().clock().now();
        const bool saved = QSXSynchronizedManagedObjectContext::save(error);
        m_date = QDateTime();
        return saved;
    }
    QDateTime dateOfCurrentSave() const override { return m_date; }

private:
    QDateTime m_date;
};

// The library's data model over an in-memory store, a dated context and a
// virtual clock.
class NotesFixture : public ::testing::Test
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
        context = std::make_unique<DatedContext>(coordinator, environment.get());
    }
    void TearDown() override { LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(); }

    template <class T> T *make() { return context->insert<T>(T::EntityName); }
    // A note with one facet per flag set: {isFactual, appearsInSlideshows, canBePrompt}.
    struct Flags
    {
        bool factual = true;
        bool shown = true;
        bool prompt = true;
    };
    LKNote *noteWithFacets(const QList<Flags> &flags)
    {
        auto *note = make<LKNote>();
        for (const Flags &f : flags) {
            LKNoteFacet *facet = note->addNoteFacet();
            facet->setIsFactual(f.factual);
            facet->setAppearsInSlideshows(f.shown);
            facet->setCanBePrompt(f.prompt);
        }
        note->updateFacetPermutations();
        return note;
    }
    LKManualCase *
    caseWithScheduler(const QString &schedulerEntity = QStringLiteral("LKLongTermStudyScheduler"))
    {
        auto *manualCase = make<LKManualCase>();
        manualCase->setStudyScheduler(
            dynamic_cast<LKStudyScheduler *>(context->insertNewObject(schedulerEntity)));
        return manualCase;
    }
    LKStudyEvent *addEvent(LKFacetPermutation *pair, bool correct, double secondsFromNow)
    {
        auto *event = make<LKStudyEvent>();
        event->setFacetPermutation(pair);
        event->setAnsweredCorrectly(correct);
        event->setDate(clock().now().addMSecs(qint64(secondsFromNow * 1000)));
        return event;
    }
    void save()
    {
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
    }
    VirtualClock &clock() { return *environment->virtualClock(); }

    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    Environment::ScopedCurrent scope{*environment};
    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<DatedContext> context;
};

} // namespace lk::notestest
