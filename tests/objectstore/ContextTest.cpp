/*
 * Runs a ManagedObjectContext through deletes, validation, saves, notifications, rollback, undo
 * and fetches, and checks the objects in memory and often the rows read back after reopen(). The
 * usual path is to insert through the fixture, save to get a committed state, change something,
 * run processPendingChanges() or save(), and then assert. Pending changes are announced and
 * grouped for undo by that pass, so where it stands in a test matters. Two ManagedObject
 * subclasses are put in place through the shared EntityClassRegistry; tests that register one put
 * ManagedObject back at their end. Undo tests attach a local UndoManager to the context.
 */
#include "ObjectStoreFixture.h"

#include "foundation/UndoManager.h"

using namespace lk;
using lk::test::key;

namespace {
// TEST_F takes the suite name from this class, so the tests run as Context.* while their set-up
// stays in StoreFixture.
class Context : public test::StoreFixture
{
};

// Stamps "title" from "medium" in willSave, and bumps "medium" once, so the
// save must call willSave again after the first round.
class StampingNote : public ManagedObject
{
public:
    using ManagedObject::ManagedObject;
    // Counted before the isDeleted() check, so a call on a deleted object counts too.
    int willSaveCalls = 0;
    int didSaveCalls = 0;

protected:
    void willSave() override
    {
        ++willSaveCalls;
        // An object being deleted gets no stamp; the call has already been counted.
        if (isDeleted())
            return;
        // This condition lets the rounds settle. An untouched Note has medium 5, so the first call
        // sets 6 and the title "m6"; the second finds 6, skips this write and sets the same "m6"
        // again. The test expects exactly two calls, so writing an equal value must not ask for a
        // third.
        if (attributeValue(entity()->attributeNamed(QStringLiteral("medium"))).toInt() < 6)
            setValue(QVariant(6), QStringLiteral("medium"));
        setValue(QStringLiteral("m%1").arg(valueForKey(QStringLiteral("medium")).toInt()), QStringLiteral("title"));
    }
    void didSave() override { ++didSaveCalls; }
};

// Refuses names starting with "bad" with a generic validation error and
// names starting with "custom" with an error of its own.
class CheckedTag : public ManagedObject
{
public:
    using ManagedObject::ManagedObject;

protected:
    Error validateValueForKey(const QString &k, const QVariant &value) const override
    {
        // Other keys pass here, so a CheckedTag can only fail on its name.
        if (k != QLatin1String("name"))
            return {};
        // The object and key travel in the user info, which is where errorObject() and the tests
        // look for them.
        if (value.toString().startsWith(QLatin1String("bad")))
            return Error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::ManagedObjectValidationError,
                         {{ManagedObjectContext::ValidationObjectErrorKey, objectVariant(this)},
                          {ManagedObjectContext::ValidationKeyErrorKey, k}});
        // A foreign domain and no user info, so the test can compare the whole Error and notice if
        // the context wrapped or extended it.
        if (value.toString().startsWith(QLatin1String("custom")))
            return Error(QStringLiteral("TagDomain"), 42);
        return {};
    }
};

// Finds the object a validation error blames. The dynamic_cast gives null for an object of another
// type, so a comparison with the expected object fails instead of reading the wrong type.
ManagedObject *errorObject(const Error &e)
{
    return dynamic_cast<ManagedObject *>(objectFromVariant(e.userInfoValue(ManagedObjectContext::ValidationObjectErrorKey)));
}
} // namespace

TEST_F(Context, CascadeDeletesDependentsAndNullifyDetachesThem)
{
    ManagedObject *note = insert("Note"), *f1 = insert("Facet"), *f2 = insert("Facet"), *text = insert("Text");
    ManagedObject *tag = insert("Tag");
    // The links are set from the note's side only; the tag's "notes" read below is the inverse
    // that the context keeps in step.
    note->setToMany(key("facets"), {f1, f2});
    note->setToOne(key("text"), text);
    note->addToMany(key("tags"), tag);
    save();

    context->deleteObject(note);
    // The dependents are checked after this pass, so the test does not depend on whether the
    // delete rules run in deleteObject() or here.
    context->processPendingChanges();
    EXPECT_TRUE(f1->isDeleted() && f2->isDeleted() && text->isDeleted()); // cascade
    EXPECT_FALSE(tag->isDeleted());                                        // nullify
    EXPECT_TRUE(tag->toMany(key("notes")).isEmpty());
    // Nothing was written to the tag directly: losing a member of "notes" is enough to make it an
    // updated object.
    EXPECT_TRUE(tag->isUpdated());
    save();
    // Once the deletion is saved the object has left its context, but the pointer can still be
    // asked for its last values.
    EXPECT_EQ(note->managedObjectContext(), nullptr);
    EXPECT_EQ(note->valueForKey(key("medium")), QVariant(5)); // still readable
    // The second half checks the stored rows, so it fetches afresh instead of using the pointers
    // from above.
    reopen();
    EXPECT_TRUE(fetchAll("Facet").isEmpty());
    EXPECT_TRUE(fetchAll("Text").isEmpty());
    ASSERT_EQ(fetchAll("Tag").size(), 1);
    EXPECT_TRUE(fetchAll("Tag").first()->toMany(key("notes")).isEmpty());
}

TEST_F(Context, DeletingTheFacetNullifiesTheNotesSideOnly)
{
    ManagedObject *note = insert("Note"), *facet = insert("Facet");
    // Set from the to-one side this time; the note's "facets" follows as the inverse.
    facet->setToOne(key("note"), note);
    save();
    context->deleteObject(facet);
    context->processPendingChanges();
    // Delete rules belong to one direction of a relationship: deleting a note takes its facets
    // along, deleting a facet only empties its place in the note's set.
    EXPECT_FALSE(note->isDeleted());
    EXPECT_TRUE(note->toMany(key("facets")).isEmpty());
}

TEST_F(Context, DenyRuleRefusesTheSave)
{
    ManagedObject *item = insert("ManualItem"), *media = insert("Media");
    item->setToOne(key("guard"), media);
    save();
    context->deleteObject(item);
    Error error;
    // The item still holds its "guard", so the deletion is refused. The refusal shows up as a
    // failed save, not at deleteObject().
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code(), ManagedObjectContext::ValidationRelationshipDeniedDeleteError);
    // The error names the object whose deletion was refused, not the media that stands in the way.
    EXPECT_EQ(errorObject(error), item);
}

TEST_F(Context, WillSaveRunsAgainUntilNothingChanges)
{
    // Registered before insert(), because the class is chosen when the object is made; the
    // dynamic_cast below proves the choice.
    EntityClassRegistry::shared().registerClass<StampingNote>(key("Note"));
    auto *note = dynamic_cast<StampingNote *>(insert("Note"));
    ASSERT_TRUE(note);
    save();
    EXPECT_EQ(note->willSaveCalls, 2); // the first call changed the object
    EXPECT_EQ(note->didSaveCalls, 1);
    EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("m6")));
    // The values stamped during willSave belong to the save that called it, so nothing is left
    // over for another one.
    EXPECT_FALSE(context->hasChanges());
    reopen();
    EXPECT_EQ(fetchAll("Note").first()->valueForKey(key("title")), QVariant(key("m6")));
    // The registry is shared beyond this fixture, so the plain class goes back for tests that
    // follow.
    EntityClassRegistry::shared().registerClass<ManagedObject>(key("Note"));
}

TEST_F(Context, ValidationErrorsNameTheObjectAndKey)
{
    struct Case
    {
        const char *what;
        std::function<ManagedObject *()> make;
        qint64 code;
        const char *key;
    };
    // Builds a Strict object that meets or breaks one rule at a time. Each member is a new Media,
    // so the number asked for is the size of the set.
    auto strict = [this](int members, bool name, bool owner) {
        ManagedObject *s = insert("Strict");
        if (name)
            s->setValue(key("n"), key("name"));
        if (owner)
            s->setToOne(key("owner"), insert("Media"));
        for (int i = 0; i < members; ++i)
            s->addToMany(key("members"), insert("Media"));
        return s;
    };
    // Each case breaks a single rule, because two failures would come back as a bundle with
    // another code. The member counts mark both bounds: 1 is too few and 4 too many, while 2
    // passes in the first two cases and 3 in the valid save at the end.
    const Case cases[] = {
        {"missing attribute", [&] { return strict(2, false, true); }, 1570, "name"},
        {"missing to-one", [&] { return strict(2, true, false); }, 1570, "owner"},
        {"too few", [&] { return strict(1, true, true); }, 1580, "members"},
        {"too many", [&] { return strict(4, true, true); }, 1590, "members"},
    };
    for (const Case &c : cases) {
        // The object is made here and not when the table is built, so the invalid objects of
        // different cases never meet in one save.
        ManagedObject *object = c.make();
        Error error;
        EXPECT_FALSE(context->save(&error)) << c.what;
        EXPECT_EQ(error.domain(), ManagedObjectContext::ErrorDomain) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
        EXPECT_EQ(errorObject(error), object) << c.what;
        EXPECT_EQ(error.userInfoValue(ManagedObjectContext::ValidationKeyErrorKey).toString(), key(c.key)) << c.what;
        // Without this the invalid object would stay pending, fail again in the next case and turn
        // its single error into a bundle.
        context->rollback();
    }
    // Valid: saves.
    strict(3, true, true);
    save();
}

TEST_F(Context, SeveralErrorsComeAsOneBundleAndCustomErrorsPassThrough)
{
    EntityClassRegistry::shared().registerClass<CheckedTag>(key("Tag"));
    ManagedObject *bad = insert("Tag");
    bad->setValue(key("bad name"), key("name"));
    // Nothing is set on it, so it misses both its name and its owner and adds two errors to the
    // one from the bad tag.
    ManagedObject *strict = insert("Strict");
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code(), ManagedObjectContext::ValidationMultipleErrorsError);
    const QVariantList detailed = error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList();
    // strict: name (1570), owner (1570); an optional, empty to-many passes; bad: 1550.
    ASSERT_EQ(detailed.size(), 3);
    QList<qint64> codes;
    for (const QVariant &v : detailed) {
        const Error e = v.value<Error>();
        codes.append(e.code());
        EXPECT_TRUE(errorObject(e) == bad || errorObject(e) == strict);
    }
    // Sorted because the order of the errors within the bundle is not part of what is checked.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (QList<qint64>{1550, 1570, 1570}));
    // Clears both failing objects, so that the custom error below is the only one of its save.
    context->rollback();

    ManagedObject *custom = insert("Tag");
    custom->setValue(key("custom"), key("name"));
    EXPECT_FALSE(context->save(&error));
    // A lone error comes back as the validator returned it, with its own domain and code, not
    // wrapped in a bundle.
    EXPECT_EQ(error, Error(QStringLiteral("TagDomain"), 42));
    EntityClassRegistry::shared().registerClass<ManagedObject>(key("Tag"));
}

TEST_F(Context, NotificationsCarryInsertedUpdatedAndDeletedObjects)
{
    ManagedObject *keep = insert("Tag"), *drop = insert("Tag");
    save();
    // The observers are added after the first save, so the set-up of `keep` and `drop` is not
    // recorded.
    std::vector<Notification> changes, saves;
    env->notificationCenter().addObserver(ManagedObjectContext::ObjectsDidChangeNotification, context.get(),
                                          [&](const Notification &n) { changes.push_back(n); });
    env->notificationCenter().addObserver(ManagedObjectContext::DidSaveNotification, context.get(),
                                          [&](const Notification &n) { saves.push_back(n); });
    ManagedObject *added = insert("Tag");
    keep->setValue(key("k"), key("name"));
    context->deleteObject(drop);
    // One insert, one update and one delete fall into the same pass, so they must arrive in one
    // notification, not three.
    context->processPendingChanges();
    ASSERT_EQ(changes.size(), 1u);
    // Gives null unless the list holds exactly one object, so each comparison checks both the size
    // and the identity: an empty list or one with two entries fails.
    auto only = [](const QVariantMap &info, const QString &k) {
        const QVariantList list = info.value(k).toList();
        return list.size() == 1 ? dynamic_cast<ManagedObject *>(objectFromVariant(list.first())) : nullptr;
    };
    EXPECT_EQ(only(changes[0].userInfo, ManagedObjectContext::InsertedObjectsKey), added);
    EXPECT_EQ(only(changes[0].userInfo, ManagedObjectContext::UpdatedObjectsKey), keep);
    EXPECT_EQ(only(changes[0].userInfo, ManagedObjectContext::DeletedObjectsKey), drop);

    save();
    ASSERT_EQ(saves.size(), 1u);
    const QVariantMap &info = saves[0].userInfo;
    EXPECT_EQ(only(info, ManagedObjectContext::InsertedObjectsKey), added);
    EXPECT_EQ(only(info, ManagedObjectContext::UpdatedObjectsKey), keep);
    EXPECT_EQ(only(info, ManagedObjectContext::DeletedObjectsKey), drop);
    const QVariantList insertedIDs = info.value(ManagedObjectContext::InsertedObjectIDsKey).toList();
    ASSERT_EQ(insertedIDs.size(), 1);
    // The list must hold the ID the object has after the save, not the temporary one it had while
    // unsaved.
    EXPECT_EQ(insertedIDs.first().value<ObjectID>(), added->objectID());
    EXPECT_FALSE(added->objectID().isTemporary());
    // The changed keys are filed under the object's ID as a URI string, and only keys that were
    // written appear: here just "name".
    EXPECT_EQ(info.value(ManagedObjectContext::ChangedKeysKey).toMap().value(keep->objectID().uriRepresentation()),
              QVariant(QStringList{key("name")}));
}

// The change lists are only built when someone listens; every way of
// listening counts, and changes processed while nobody listened are not
// announced later.
TEST_F(Context, ChangeListsReachObserversOfEveryNameAndSender)
{
    NotificationCenter &center = env->notificationCenter();
    // Inserted and processed before anyone listens; the first round below checks that it is not
    // announced late.
    ManagedObject *unheard = insert("Tag");
    context->processPendingChanges();
    struct Case
    {
        QString name;
        const void *sender;
    };
    // The four ways to listen: by name or with an empty name, each from this context or with a
    // null sender. An empty name and a null sender match anything.
    const Case cases[] = {{ManagedObjectContext::ObjectsDidChangeNotification, context.get()},
                          {QString(), context.get()},
                          {ManagedObjectContext::ObjectsDidChangeNotification, nullptr},
                          {QString(), nullptr}};
    for (const Case &c : cases) {
        std::vector<Notification> heard;
        const ObserverToken token = center.addObserver(c.name, c.sender, [&](const Notification &n) {
            // An observer without a name may hear other notifications too, and those must not
            // spoil the count.
            if (n.name == ManagedObjectContext::ObjectsDidChangeNotification)
                heard.push_back(n);
        });
        context->processPendingChanges();
        EXPECT_TRUE(heard.empty()) << "already processed";
        ManagedObject *tag = insert("Tag");
        // The pointer difference is the index of the case, so the names run from "renamed 0" to
        // "renamed 3" and each round really changes the value.
        unheard->setValue(QStringLiteral("renamed %1").arg(&c - cases), key("name"));
        context->processPendingChanges();
        ASSERT_EQ(heard.size(), 1u) << c.name.toStdString();
        const QVariantList inserted = heard[0].userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList();
        const QVariantList updated = heard[0].userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList();
        ASSERT_EQ(inserted.size(), 1);
        EXPECT_EQ(objectFromVariant(inserted.first()), tag);
        // Inserted in an earlier pass, `unheard` changed in this one; the
        // new object is not also updated.
        ASSERT_EQ(updated.size(), 1);
        EXPECT_EQ(objectFromVariant(updated.first()), unheard);
        // Removed before `heard`, which the observer captures by reference, goes out of scope, and
        // so that the next case is heard through its own observer alone.
        center.removeObserver(token);
    }
}

TEST_F(Context, RollbackRestoresCommittedStateAndForgetsInserts)
{
    ManagedObject *note = insert("Note"), *facet = insert("Facet");
    note->setValue(key("kept"), key("title"));
    facet->setToOne(key("note"), note);
    save();
    // From here four kinds of unsaved work pile up on the committed state: a changed value, a cut
    // link, an insert linked to a saved object, and a deletion. One rollback has to undo them
    // together.
    note->setValue(key("changed"), key("title"));
    facet->setToOne(key("note"), nullptr);
    ManagedObject *added = insert("Facet");
    added->setToOne(key("note"), note);
    context->deleteObject(facet);
    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("kept")));
    // Comparing the whole set checks two things: the cut link to `facet` is back, and the
    // forgotten `added` has left no trace in it.
    EXPECT_EQ(note->toMany(key("facets")), QSet<ManagedObject *>{facet});
    EXPECT_FALSE(facet->isDeleted());
    EXPECT_EQ(added->managedObjectContext(), nullptr);
}

TEST_F(Context, UndoAndRedoOfInsertUpdateAndRelationshipChange)
{
    UndoManager undo(env->notificationCenter());
    context->setUndoManager(&undo);
    auto step = [&](const std::function<void()> &change) {
        undo.beginUndoGrouping();
        change();
        // The pass runs while the group is still open, so changes the context registers only
        // during the pass land in this step and not after it.
        context->processPendingChanges();
        undo.endUndoGrouping();
    };
    ManagedObject *note = nullptr, *facet = nullptr;
    // Both inserts share one group, so a single undo removes the two of them and a single redo
    // brings both back.
    step([&] {
        note = insert("Note");
        facet = insert("Facet");
    });
    step([&] { note->setValue(key("t1"), key("title")); });
    step([&] { facet->setToOne(key("note"), note); });

    context->undo(); // relationship
    EXPECT_TRUE(note->toMany(key("facets")).isEmpty());
    EXPECT_EQ(facet->toOne(key("note")), nullptr);
    context->undo(); // update
    // The title had no value before the step, so undo must bring back an invalid variant, not an
    // empty string.
    EXPECT_FALSE(note->valueForKey(key("title")).isValid());
    context->undo(); // insert
    EXPECT_TRUE(context->insertedObjects().isEmpty());
    EXPECT_FALSE(context->hasChanges());

    context->redo();
    EXPECT_EQ(context->insertedObjects().size(), 2);
    context->redo();
    // The pointers taken before the undo are used again: redo revives the same objects instead of
    // making new ones.
    EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("t1")));
    context->redo();
    EXPECT_EQ(facet->toOne(key("note")), note);
    EXPECT_EQ(note->toMany(key("facets")), QSet<ManagedObject *>{facet});
    save();

    // Undo of a saved delete brings the object and its relationships back.
    step([&] { context->deleteObject(note); });
    // The cascade is part of the same step, which is why one undo restores both the note and its
    // facet.
    EXPECT_TRUE(facet->isDeleted());
    context->undo();
    EXPECT_FALSE(note->isDeleted());
    EXPECT_FALSE(facet->isDeleted());
    EXPECT_EQ(facet->toOne(key("note")), note);

    // Switched off, nothing is recorded.
    const int undoCount = undo.undoCount();
    undo.disableUndoRegistration();
    undo.beginUndoGrouping();
    note->setValue(key("quiet"), key("title"));
    undo.endUndoGrouping();
    undo.enableUndoRegistration();
    EXPECT_EQ(undo.undoCount(), undoCount);
    // Detached before the local UndoManager goes out of scope, so the context does not keep a
    // pointer to it.
    context->setUndoManager(nullptr);
}

// The user's steps as an editor makes them: one group per event.
class UndoSteps
{
public:
    UndoSteps(ManagedObjectContext &context, UndoManager &undo) : m_context(context), m_undo(undo) {}
    void step(const std::function<void()> &change)
    {
        m_undo.beginUndoGrouping();
        change();
        m_context.processPendingChanges();
        m_undo.endUndoGrouping();
    }

private:
    // Borrowed, not owned: the context and the undo manager must both outlive this helper.
    ManagedObjectContext &m_context;
    UndoManager &m_undo;
};

TEST_F(Context, WhatASaveWritesItselfIsNoUndoStepAndTheStepsBeforeItStayWhole)
{
    EntityClassRegistry::shared().registerClass<StampingNote>(key("Note"));
    UndoManager undo(env->notificationCenter());
    context->setUndoManager(&undo);
    UndoSteps steps(*context, undo);
    ManagedObject *note = nullptr;
    steps.step([&] { note = insert("Note"); });
    steps.step([&] { note->setValue(key("first"), key("title")); });
    save(); // stamps "medium" and "title" in willSave
    // Two steps from the user, insert and title. The values stamped by the save replace "first"
    // but add no third step.
    EXPECT_EQ(undo.undoCount(), 2);
    EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("m6")));

    // A change left open in the current event is not cut in two by a save.
    undo.beginUndoGrouping();
    note->setValue(key("second"), key("title"));
    save();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 3);
    context->undo();
    // Undo goes back to what the title was when the step began, the stamped "m6", and not to the
    // earlier "first".
    EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("m6")));
    context->undo();
    context->undo();
    // The two undos take back the title and then the insert. The note has been saved by now, so
    // undoing its insert means deleting it.
    EXPECT_TRUE(note->isDeleted());
    EXPECT_FALSE(undo.canUndo());
    context->setUndoManager(nullptr);
    EntityClassRegistry::shared().registerClass<ManagedObject>(key("Note"));
}

// Undo of a deletion that was saved since brings the object back with its
// id, values and relationships, to the file too; redo deletes it again,
// and so on, with a save between each.
TEST_F(Context, UndoAndRedoOfASavedDeletionReachTheFile)
{
    ManagedObject *note = insert("Note");
    ManagedObject *facet = insert("Facet");
    note->setValue(key("kept"), key("title"));
    facet->setToOne(key("note"), note);
    save();
    const ObjectID noteID = note->objectID();
    // Attached only after the first save, so the deletion below is the only step on the stack.
    UndoManager undo(env->notificationCenter());
    context->setUndoManager(&undo);
    UndoSteps steps(*context, undo);

    steps.step([&] { context->deleteObject(note); });
    save();
    EXPECT_EQ(note->managedObjectContext(), nullptr);
    // The second round shows that a redo followed by a save leaves the step ready to be undone
    // once more.
    for (int round = 0; round < 2; ++round) {
        context->undo();
        save();
        // The same object must be registered again under its old ID; a new object with equal
        // values would not do.
        ASSERT_EQ(context->objectRegisteredForID(noteID), note) << round;
        EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("kept")));
        EXPECT_EQ(facet->toOne(key("note")), note);
        EXPECT_EQ(fetchAll("Note").size(), 1);
        EXPECT_EQ(fetchAll("Facet").size(), 1);

        context->redo();
        save();
        EXPECT_EQ(fetchAll("Note").size(), 0) << round;
        EXPECT_EQ(fetchAll("Facet").size(), 0) << round;
    }
    context->undo();
    save();
    reopen();
    // The ID is rebuilt from the old entity and key with the fixture's current store, so finding
    // the note proves that its key survived the deletions and returns.
    ManagedObject *read = context->existingObjectWithID(ObjectID(noteID.entity(), store, noteID.key(), false));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->valueForKey(key("title")), QVariant(key("kept")));
    EXPECT_EQ(read->toMany(key("facets")).size(), 1);
}

// An unsaved object is announced as inserted by the pass it was inserted
// in, and each later pass that changes it announces it as updated (views
// showing it must redraw); it stays an insert for the save. An object
// brought back by undoing a saved deletion is such an object too.
TEST_F(Context, LaterChangesOfAnUnsavedObjectAreAnnouncedAsUpdates)
{
    ManagedObject *gone = insert("Note");
    save();
    std::vector<Notification> changes;
    env->notificationCenter().addObserver(ManagedObjectContext::ObjectsDidChangeNotification, context.get(),
                                          [&](const Notification &n) { changes.push_back(n); });
    using List = QList<ManagedObject *>;
    // The inserted and updated objects of the one notice posted since the
    // last call.
    auto pass = [&]() {
        context->processPendingChanges();
        std::pair<List, List> lists;
        EXPECT_LE(changes.size(), 1u);
        for (const Notification &n : changes) {
            for (const QVariant &v : n.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList())
                lists.first.append(dynamic_cast<ManagedObject *>(objectFromVariant(v)));
            for (const QVariant &v : n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList())
                lists.second.append(dynamic_cast<ManagedObject *>(objectFromVariant(v)));
        }
        changes.clear();
        return lists;
    };

    ManagedObject *note = insert("Note");
    note->setValue(key("first"), key("title"));
    // The title was written in the same pass as the insert, so the note is announced as inserted
    // only.
    EXPECT_EQ(pass(), std::make_pair(List{note}, List{}));
    note->setValue(key("second"), key("title"));
    note->setValue(key("third"), key("title"));
    // Two writes within one pass list the object once.
    EXPECT_EQ(pass(), std::make_pair(List{}, List{note}));
    EXPECT_TRUE(note->isInserted());
    // What is announced and what the save will do are kept apart: the note was just announced as
    // updated, yet the context still holds it as an insert.
    EXPECT_TRUE(context->updatedObjects().isEmpty());
    EXPECT_EQ(pass(), std::make_pair(List{}, List{}));

    // Deleted before its pass: nothing to redraw.
    ManagedObject *brief = insert("Note");
    pass();
    brief->setValue(key("brief"), key("title"));
    context->deleteObject(brief);
    // Looks at the inserted and updated lists only; whether the deletion itself is announced is
    // not checked here.
    EXPECT_EQ(pass(), std::make_pair(List{}, List{}));

    UndoManager undo(env->notificationCenter());
    context->setUndoManager(&undo);
    UndoSteps steps(*context, undo);
    steps.step([&] { context->deleteObject(gone); });
    save();
    // Drops the notices of the deletion and its save, leaving the one caused by the undo as the
    // only one pass() can find.
    changes.clear();
    context->undo();
    EXPECT_EQ(pass(), std::make_pair(List{gone}, List{}));
    steps.step([&] { gone->setValue(key("back"), key("title")); });
    // The step has already run the pass, so the notice read here was posted inside it; the pass
    // that this call runs has nothing to add.
    EXPECT_EQ(pass(), std::make_pair(List{}, List{gone}));
    context->setUndoManager(nullptr);

    save();
    reopen();
    QStringList titles;
    for (ManagedObject *read : fetchAll("Note"))
        titles.append(read->valueForKey(key("title")).toString());
    titles.sort();
    // `brief` was deleted before any save, so only the revived note and the one inserted first are
    // in the store.
    EXPECT_EQ(titles, (QStringList{key("back"), key("third")}));
}

TEST_F(Context, FetchAndCountSeeUnsavedChanges)
{
    ManagedObject *saved = insert("SmartItem"), *gone = insert("ManualItem");
    save();
    ManagedObject *fresh = insert("ManualItem");
    context->deleteObject(gone);
    // The store alone would be wrong twice: it still has the row of `gone` and has none for
    // `fresh`. The answer has to combine its rows with the unsaved changes.
    const QList<ManagedObject *> fetched = fetchAll("Item");
    // Compared as sets, because the request asks for no order.
    const QSet<ManagedObject *> items(fetched.begin(), fetched.end());
    EXPECT_EQ(items, (QSet<ManagedObject *>{saved, fresh}));
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Item"))), 2);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("ManualItem"))), 1);
    FetchRequest exact(key("Item"));
    // The objects here are SmartItems and ManualItems; none is a plain Item, so without
    // sub-entities nothing is left to count.
    exact.includesSubentities = false;
    EXPECT_EQ(context->countForFetchRequest(exact), 0);
    // A shared base reads every table below it.
    ManagedObject *tag = insert("Tag");
    // The two items and the unsaved tag make 3. The count must be the same after the save, when
    // each of them has a row.
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Base"))), 3);
    save();
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Base"))), 3);
    const QList<ManagedObject *> all = fetchAll("Base");
    EXPECT_EQ(QSet<ManagedObject *>(all.begin(), all.end()), (QSet<ManagedObject *>{saved, fresh, tag}));
    context->deleteObject(tag);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Item"))), 2);
    Error error;
    // Zero is a valid count, so failure needs a value of its own: -1, along with an error.
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Nope")), &error), -1);
    EXPECT_TRUE(error);
}

TEST_F(Context, ReferencesToDeletedObjectsWithoutInverseReadAsAbsent)
{
    ManagedObject *note = insert("Note"), *pinned = insert("Facet"), *media = insert("Media");
    note->setToOne(key("pinned"), pinned);
    pinned->addToMany(key("media"), media);
    save();
    context->deleteObject(pinned);
    // Reads as absent right after deleteObject(), with no pass or save in between.
    EXPECT_EQ(note->toOne(key("pinned")), nullptr);
    // The note is not marked as changed by this, so the deletion of its target does not by itself
    // make the note part of the save.
    EXPECT_FALSE(note->hasChanges());
    context->deleteObject(media);
    save();
    EXPECT_EQ(note->toOne(key("pinned")), nullptr);
    reopen();
    ManagedObject *again = fetchAll("Note").first();
    // Both ways of reading must agree after reopening: toOne() gives null and valueForKey() an
    // invalid variant, not a reference to something that is gone.
    EXPECT_EQ(again->toOne(key("pinned")), nullptr);
    EXPECT_FALSE(again->valueForKey(key("pinned")).isValid());
}
