/*
 * Tests what library objects share through their base and the class object that stands for their
 * entity: ids given at insertion, lookup by attribute, renumbering, merging of duplicates, and
 * repair after a failed save. The first tests use the library's own model. The last two load a
 * tiny model and register classes with overrides, to show that repair and merging ask the class
 * object what to do.
 */
#include "LibraryModelFixture.h"

namespace lk::modeltest {
namespace {

using ManagedObjectBaseTest = LibraryModelFixture;

TEST_F(ManagedObjectBaseTest, EveryLibraryEntityGetsTheBaseAndItsIds)
{
    for (const QString &name : {QStringLiteral("LKNote"), QStringLiteral("LKManualCase"),
                                QStringLiteral("LKLongTermScheduleProgress"), QStringLiteral("LKSlide")}) {
        SCOPED_TRACE(name.toStdString());
        LKManagedObject *a = insert(name);
        // A second object of the same entity, so that ids can be seen to differ between objects
        // and not just to be filled in.
        LKManagedObject *b = insert(name);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->qsxSyncID().isEmpty());
        EXPECT_FALSE(a->uniqueId().isEmpty());
        EXPECT_NE(a->uniqueId(), b->uniqueId());
        EXPECT_NE(a->objectClass(), nullptr);
    }
}

TEST_F(ManagedObjectBaseTest, ObjectWithUniqueIdFindsSavedAndUnsavedObjects)
{
    LKManagedObject *saved = insert(QStringLiteral("LKTag"));
    save();
    // Inserted after the save, so it exists only as a pending insert while the first tag is in the
    // store. One lookup has to cover both.
    LKManagedObject *pending = insert(QStringLiteral("LKTag"));
    const LKManagedObjectClass &tags = cls(QStringLiteral("LKTag"));
    EXPECT_EQ(tags.objectWithUniqueId(saved->uniqueId(), context.get()), saved);
    EXPECT_EQ(tags.objectWithUniqueId(pending->uniqueId(), context.get()), pending);
    EXPECT_EQ(tags.objectWithUniqueId(QStringLiteral("nope"), context.get()), nullptr);
    // Without a context there is nowhere to look, and the answer is null.
    EXPECT_EQ(tags.objectWithUniqueId(saved->uniqueId(), nullptr), nullptr);
    // Another entity's id is not found through this one.
    EXPECT_EQ(cls(QStringLiteral("LKNote")).objectWithUniqueId(saved->uniqueId(), context.get()), nullptr);
    // A value with quotes is only ever a value.
    EXPECT_EQ(tags.fetchObjectWithAttribute(QStringLiteral("label"), QStringLiteral("x' OR TRUEPREDICATE"),
                                            context.get()),
              nullptr);
}

// An object already at its position must not be written, so that renumbering does not mark
// unchanged objects for saving.
TEST_F(ManagedObjectBaseTest, ReindexingWritesOnlyTheObjectsWhoseIndexChanged)
{
    QList<ManagedObject *> occurrences;
    // The position in the list becomes the new index: 0 stays 0, 2 becomes 1 and 5 becomes 2. Only
    // the last two objects may count as updated.
    for (int index : {0, 2, 5}) {
        LKManagedObject *o = insert(QStringLiteral("LKNoteTemplate"));
        o->setValue(index, QStringLiteral("orderIndex"));
        occurrences.append(o);
    }
    LKManagedObject *unset = insert(QStringLiteral("LKCollectionCase")); // no value reads as 0
    unset->setValue(QVariant(), QStringLiteral("orderIndex"));
    save();

    LKManagedObject::reindexInstances(occurrences);
    const QList<ManagedObject *> updated = context->updatedObjects();
    EXPECT_EQ(QSet<ManagedObject *>(updated.cbegin(), updated.cend()),
              (QSet<ManagedObject *>{occurrences.at(1), occurrences.at(2)}));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(LKManagedObject::orderIndexOf(occurrences.at(k)), quint64(k));

    // Empties the set of updated objects, so the check after the next call sees only what that
    // call wrote.
    save();
    // Alone in the list, the object belongs at position 0. Its missing value already reads as 0,
    // so nothing may be written.
    LKManagedObject::reindexInstances({unset});
    EXPECT_TRUE(context->updatedObjects().isEmpty());
}

// Covers both ways to call it: with a context, where the objects are fetched, and with a list,
// where the caller's order decides who stays.
TEST_F(ManagedObjectBaseTest, DuplicatesMergeIntoTheFirstOfEachValue)
{
    QList<ManagedObject *> tags;
    // Labels a, b, a and two unset ones. Unset counts as a value like the others, so one a and one
    // unlabelled tag go, which makes two deletions.
    for (const QVariant &label : {QVariant(QStringLiteral("a")), QVariant(QStringLiteral("b")),
                                  QVariant(QStringLiteral("a")), QVariant(), QVariant()}) {
        LKManagedObject *tag = insert(QStringLiteral("LKTag"));
        tag->setValue(label, QStringLiteral("label"));
        tags.append(tag);
    }
    save();
    cls(QStringLiteral("LKTag")).enforceUniquenessOfKey(QStringLiteral("label"), context.get());
    EXPECT_EQ(context->deletedObjects().size(), 2);
    // The fetch's order decides which of two duplicates is first; one of each
    // value survives.
    QMap<QString, int> survivors;
    for (ManagedObject *tag : tags) {
        // A missing label turns into a null string, which is the QString() key expected below.
        if (!tag->isDeleted())
            ++survivors[tag->valueForKey(QStringLiteral("label")).toString()];
    }
    EXPECT_EQ(survivors,
              (QMap<QString, int>{{QString(), 1}, {QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}}));

    // With the list given, the order is ours: the later duplicate goes.
    LKManagedObject *x = insert(QStringLiteral("LKTag"));
    LKManagedObject *y = insert(QStringLiteral("LKTag"));
    x->setValue(QStringLiteral("x"), QStringLiteral("label"));
    y->setValue(QStringLiteral("x"), QStringLiteral("label"));
    cls(QStringLiteral("LKTag"))
        .enforceUniquenessOfKey(QStringLiteral("label"), QList<ManagedObject *>{y, x});
    // These two were never saved, so deleting one shows as its leaving the inserted objects. The
    // list had y first, so y stays.
    EXPECT_TRUE(context->insertedObjects().contains(y));
    EXPECT_FALSE(context->insertedObjects().contains(x));
}

// --- Repair: a small model of our own, so a class that deletes invalid
// objects can be registered without touching the library's classes.

class RepairingClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    // repairForError deletes an object only if its class answers true here. The keeping entity in
    // the test below shows the other answer.
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

// RepairDeleting and RepairKeeping are alike in the model and inherit both id attributes from the
// abstract base. Any difference in behaviour therefore comes from the classes registered for them.
const char *repairModelJson()
{
    return R"({"name": "RepairTest", "versionIdentifier": "1", "entities": [
      {"name": "RepairBase", "abstract": true, "attributes": [
         {"name": "qsxSyncID", "type": "string"}, {"name": "uniqueId", "type": "string"}]},
      {"name": "RepairDeleting", "parent": "RepairBase"},
      {"name": "RepairKeeping", "parent": "RepairBase"}]})";
}

// Runs each error past two objects, one whose class asks for deletion and one whose class does
// not, so both conditions are tested together.
TEST(LKManagedObjectRepairTest, DeletesOnlyForItsCodesAndOnlyWhenTheClassAsks)
{
    LKManagedObjectClass::registerEntityClass<LKManagedObject>(QStringLiteral("RepairBase"));
    // Same object type as the base but another class object, which is where the repair choice is
    // made. RepairKeeping is given no registration in this test.
    LKManagedObjectClass::registerEntityClass<LKManagedObject, RepairingClass>(
        QStringLiteral("RepairDeleting"));
    auto model = ManagedObjectModel::fromJson(repairModelJson());
    ASSERT_TRUE(model);
    test::TestLibrary library;
    ASSERT_NO_FATAL_FAILURE(library.open({.model = model}));
    ManagedObjectContext &context = *library.context;

    auto errorWith = [](int code) { return Error(ManagedObjectContext::ErrorDomain, code); };
    struct Case
    {
        const char *name;
        Error error;
        // The expectation for the deleting entity alone. The keeping one must survive in every
        // case.
        bool deletes;
    };
    // A missing error also leads to deletion. Among the codes it is a chosen few and not a range:
    // 1580 deletes, while 1560 and 1590 on either side do not.
    const Case cases[] = {
        {"no error", Error(), true},
        {"1550 validation", errorWith(1550), true},
        {"1560 multiple", errorWith(1560), false},
        {"1570 missing mandatory", errorWith(1570), true},
        {"1580 too few", errorWith(1580), true},
        {"1590 too many", errorWith(1590), false},
        {"134030 store", errorWith(134030), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *deleting =
            dynamic_cast<LKManagedObject *>(context.insertNewObject(QStringLiteral("RepairDeleting")));
        auto *keeping =
            dynamic_cast<LKManagedObject *>(context.insertNewObject(QStringLiteral("RepairKeeping")));
        ASSERT_TRUE(deleting && keeping);
        // Saved before the repair, so the object is a stored one and the deletion is a pending
        // change that isDeleted can report.
        ASSERT_TRUE(context.save());
        deleting->repairForError(c.error);
        keeping->repairForError(c.error);
        EXPECT_EQ(deleting->isDeleted(), c.deletes);
        EXPECT_FALSE(keeping->isDeleted());
        // Carries out the pending deletion, so that the next case starts with nothing left over
        // from this one.
        ASSERT_TRUE(context.save());
    }
}

// A class whose merge keeps the later of two duplicates.
class KeepSecondClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const override
    {
        // The base keeps its first argument, so swapping the two makes the second survive. The
        // result must be the survivor, because later duplicates are merged with it.
        return LKManagedObjectClass::mergeObject(second, first);
    }
};

// Checks that the caller goes on with the object the merge returned and does not hold on to the
// first one it saw.
TEST(LKManagedObjectMergeTest, AnOverrideChoosesTheSurvivorAndLaterDuplicatesMeetIt)
{
    LKManagedObjectClass::registerEntityClass<LKManagedObject>(QStringLiteral("RepairBase"));
    LKManagedObjectClass::registerEntityClass<LKManagedObject, KeepSecondClass>(
        QStringLiteral("RepairKeeping"));
    auto model = ManagedObjectModel::fromJson(repairModelJson());
    ASSERT_TRUE(model);
    test::TestLibrary library;
    ASSERT_NO_FATAL_FAILURE(library.open({.model = model}));
    ManagedObjectContext &context = *library.context;
    QList<ManagedObject *> objects;
    // Objects 0 and 2 meet first and 2 survives, then 2 meets 3 and 3 survives. Object 1 has no
    // duplicate. Going on with object 0 after the first merge would leave 2 alive.
    for (const char *id : {"a", "b", "a", "a"}) {
        ManagedObject *o = context.insertNewObject(QStringLiteral("RepairKeeping"));
        o->setValue(QString::fromLatin1(id), QStringLiteral("uniqueId"));
        objects.append(o);
    }
    ASSERT_TRUE(context.save());
    // The override lives in the class object found for the entity, so the merge has to be started
    // from that one.
    const LKManagedObjectClass *cls =
        LKManagedObjectClass::forEntity(model->entityNamed(QStringLiteral("RepairKeeping")));
    ASSERT_NE(cls, nullptr);
    cls->enforceUniquenessOfKey(QStringLiteral("uniqueId"), objects);
    EXPECT_TRUE(objects.at(0)->isDeleted());
    EXPECT_FALSE(objects.at(1)->isDeleted());
    EXPECT_TRUE(objects.at(2)->isDeleted());
    EXPECT_FALSE(objects.at(3)->isDeleted()); // merged with the survivor of the first two
    // An empty list has to be accepted. Nothing is checked afterwards except that the call
    // returns.
    cls->enforceUniquenessOfKey(QStringLiteral("uniqueId"), QList<ManagedObject *>());
}

} // namespace
} // namespace lk::modeltest
