/*
 * Exercises the library's managed object context at the points where its state could outlive its
 * use: the date of a save, the cache of objects found by unique attribute, and the link back to
 * the library. The fixture opens a library and adds a scripted store, so one save spans an object
 * in that store and others inserted without naming one. The save test runs the same edits through
 * success, a reported error and a raised exception. The other tests look at the context before and
 * after a reset, and after the library is destroyed.
 */
#include "support/library/LibraryFixture.h"

#include "foundation/UndoManager.h"

#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "objectstore/PersistentStoreCoordinator.h"

namespace lk::librarytest {
namespace {

class LibraryContext : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        store = addScriptedStore();
    }
    ScriptedStore *store = nullptr;
};

TEST_F(LibraryContext, EveryObjectOfOneSaveCarriesItsDateAndNoDateOutlivesTheSave)
{
    struct Case
    {
        const char *name;
        // Empty lets the save succeed, an error with a domain makes the store fail with it, and a
        // null Error stands for a store that raises. The checks after the save tell the last two
        // apart by isNull().
        std::deque<Error> failures;
        bool saved;
    };
    const Case cases[] = {
        {"success", {}, true},
        {"failure", {Error(QStringLiteral("TestDomain"), 1)}, false},
        {"exception", {Error()}, false},
    };
    for (const Case &c : cases) {
        LKNote *first = noteWithFacets(1, QStringLiteral("first"));
        LKNote *second = noteWithFacets(1, QStringLiteral("second"));
        auto *aCase = insert<LKManualCase>();
        aCase->setTitle(QString::fromLatin1(c.name));
        // The store that fails, or raises, holds an object of the save.
        auto *tag = dynamic_cast<LKTag *>(context()->insertNewObject(LKTag::EntityName, store));
        tag->setLabel(QString::fromLatin1(c.name));
        // Time passes between the edits and the save, so a modification date taken at the edits
        // would not equal saveTime.
        advance(7);
        const QDateTime saveTime = environment->clock().now();
        QList<QDateTime> seenInSave;
        // The lambda holds seenInSave by reference, so the observer has to be removed before this
        // pass of the loop ends.
        const ObserverToken token = environment->notificationCenter().addObserver(
            ManagedObjectContext::WillSaveNotification, context(),
            [&](const Notification &) { seenInSave.append(context()->dateOfCurrentSave()); });
        store->failures = c.failures;
        // Starts non-null so that the raising case proves save() clears the caller's error rather
        // than leaving it untouched.
        Error error(QStringLiteral("Stale"), 99);
        EXPECT_EQ(context()->save(&error), c.saved) << c.name << " " << error.toString().toStdString() << " "
                                                    << error.userInfoValue(ManagedObjectContext::DetailedErrorsKey)
                                                           .toList()
                                                           .value(0)
                                                           .value<Error>()
                                                           .toString()
                                                           .toStdString();
        environment->notificationCenter().removeObserver(token);
        // A list of exactly one date also proves that the notification is posted once per save,
        // with the date already set.
        EXPECT_EQ(seenInSave, QList<QDateTime>{saveTime}) << c.name;
        EXPECT_FALSE(context()->dateOfCurrentSave().isValid()) << c.name;
        if (c.saved) {
            EXPECT_EQ(first->lastModifiedDate(), saveTime);
            EXPECT_EQ(second->lastModifiedDate(), saveTime);
            EXPECT_EQ(aCase->lastModifiedDate(), saveTime);
        } else if (c.failures.front().isNull()) {
            EXPECT_TRUE(error.isNull()) << "a save that raises reports no error";
        } else {
            EXPECT_EQ(error.domain(), QStringLiteral("TestDomain"));
        }
        // Drops what a failed save left pending, so the next case does not save it again.
        context()->rollback();
    }
}

TEST_F(LibraryContext, AResetForgetsTheObjectsFoundByUniqueAttribute)
{
    const LKManagedObjectClass *tags = LKManagedObjectClass::forEntity(
        library->managedObjectModel()->entityNamed(LKTag::EntityName));
    ASSERT_NE(tags, nullptr);
    LKTag *tag = insert<LKTag>();
    tag->setLabel(QStringLiteral("pasted"));
    // The label is set first because the tag is then looked up by that value.
    tags->setExistingObject(tag, QStringLiteral("label"));
    // Without this check, the null after the reset could come from a lookup that never worked.
    ASSERT_EQ(tags->existingObjectForUniqueAttribute(QStringLiteral("label"), QStringLiteral("pasted"), context()),
              tag);
    context()->reset();
    EXPECT_EQ(tags->existingObjectForUniqueAttribute(QStringLiteral("label"), QStringLiteral("pasted"), context()),
              nullptr);
}

TEST_F(LibraryContext, AChildKnowsItsLibraryOnlyWhenToldAndForgetsAGoneLibrary)
{
    {
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context());
        // The parent does have a library, so null here shows that a child does not inherit it,
        // unlike the environment.
        EXPECT_EQ(child.library(), nullptr);
        EXPECT_EQ(&child.environment(), environment.get());
    }
    EXPECT_EQ(context()->library(), library.get());
    library->beginEditingContext();
    EXPECT_EQ(library->editingManagedObjectContext()->library(), library.get());
    EXPECT_EQ(library->editingManagedObjectContext()->mergePolicy(), ManagedObjectContext::MergePolicy::ObjectTrumps);
    EXPECT_EQ(context()->mergePolicy(), ManagedObjectContext::MergePolicy::StoreTrumps);
    EXPECT_EQ(context()->undoManager()->levelsOfUndo(), 10);

    // Built on the coordinator instead of a parent context, and declared here so that it outlives
    // the library reset below.
    LKManagedObjectContext worker(ManagedObjectContext::ConcurrencyType::Confinement,
                                  library->persistentStoreCoordinator(), *environment);
    worker.setLibrary(library.get());
    library.reset();
    EXPECT_EQ(worker.library(), nullptr);
}

} // namespace
} // namespace lk::librarytest
