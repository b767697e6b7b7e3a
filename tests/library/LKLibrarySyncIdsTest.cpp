/*
 * Checks that loading a library whose rows lack sync ids gives every synchronised object a new
 * one. The test fills and closes a library, clears the ids directly in the SQLite file, and loads
 * it again while an observer records what each save updated. The records show the batch size and
 * that the manager comes last; a final reopening shows that the ids were stored and are all
 * different.
 */
#include "support/library/LibraryFixture.h"

#include "model/entities/LKTag.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectModel.h"
#include "study/scheduling/LKScheduleManager.h"
#include "sync/core/QSXSynchronizedManagedObject.h"

#include <QSet>

#include <sqlite3.h>

namespace lk::librarytest {
namespace {

using LibrarySyncIds = LibraryFixture;

// Every synchronised object of the context, by entity.
QList<ManagedObject *> synchronisedObjects(ManagedObjectContext *context)
{
    QList<ManagedObject *> all;
    for (const EntityDescription *entity : context->model().entities()) {
        // Only entities without subentities that carry the sync id attribute are asked for, each
        // for its own objects alone, so no object is listed twice.
        if (!entity->subentities().isEmpty() || entity->isAbstract() ||
            !entity->attributeNamed(QSXSynchronizedManagedObject::SyncIDKey))
            continue;
        FetchRequest request(entity->name());
        request.includesSubentities = false;
        all.append(context->executeFetchRequest(request));
    }
    return all;
}

TEST_F(LibrarySyncIds, ALibraryStoredWithoutSyncIdsGetsThemAllTheManagerLast)
{
    // One more than a full batch of 5000, so the tags need two saves: 5000 and then 1.
    constexpr int Tags = 5001;
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    for (int i = 0; i < Tags; ++i)
        insert<LKTag>()->setLabel(QStringLiteral("tag %1").arg(i));
    library->saveAndSync(false);
    // The library has to be closed, and its queued work done, before the file is changed behind
    // its back.
    library.reset();
    runMainQueue();
    // As an older program stored it: no row has a sync id.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(rootPath).filePath(LKLibrary::DataFileName)).constData(), &db),
              SQLITE_OK);
    sqlite3_stmt *tables = nullptr;
    // Finds the tables by their column, so the test needs no list of entities to keep up to date.
    sqlite3_prepare_v2(db,
                       "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c "
                       "WHERE m.type = 'table' AND c.name = 'qsxSyncID'",
                       -1, &tables, nullptr);
    QList<QByteArray> names;
    // SQLite's text pointer holds only until the next step, so each name is copied.
    while (sqlite3_step(tables) == SQLITE_ROW)
        names.append(reinterpret_cast<const char *>(sqlite3_column_text(tables, 0)));
    // An unfinished statement would keep sqlite3_close from closing the database.
    sqlite3_finalize(tables);
    ASSERT_FALSE(names.isEmpty());
    for (const QByteArray &name : names)
        ASSERT_EQ(sqlite3_exec(db, "UPDATE \"" + name + "\" SET qsxSyncID = NULL", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    sqlite3_close(db);

    library = makeLibrary();
    // The saves during the load: how many objects of each entity each updated.
    QList<QHash<QString, int>> saves;
    // Registered before the load, for any sender, because the saves to be counted happen during
    // it.
    const ObserverToken token = environment->notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, nullptr, [&](const Notification &n) {
            if (!library->loading())
                return;
            QHash<QString, int> updated;
            // Turns the list of updated ids into a count for each entity, for example 5000 under
            // the tag's name for the first batch.
            for (const QVariant &id : n.userInfo.value(ManagedObjectContext::UpdatedObjectIDsKey).toList())
                ++updated[id.value<ObjectID>().entity()->name()];
            saves.append(updated);
        });
    std::shared_ptr<LoadResult> result = load(*library);
    environment->notificationCenter().removeObserver(token);
    ASSERT_TRUE(result->success);
    EXPECT_FALSE(library->defaultObjectsAdded());
    QList<int> tagBatches;
    for (const QHash<QString, int> &save : saves) {
        if (save.contains(LKTag::EntityName))
            tagBatches.append(save.value(LKTag::EntityName));
    }
    EXPECT_EQ(tagBatches, (QList<int>{5000, 1})) << "a save after every 5000 objects of an entity";
    ASSERT_FALSE(saves.isEmpty());
    // The last save holds a single entity name, so nothing else was updated together with the
    // manager or after it.
    EXPECT_EQ(saves.last().keys(), QStringList{LKScheduleManager::EntityName}) << "the manager comes last";
    LKScheduleManager *manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context());
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->qsxSyncID().isEmpty()) << "the main context reads the ids given";

    library->saveAndSync(false);
    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    QSet<QString> ids;
    int objects = 0;
    for (ManagedObject *object : synchronisedObjects(context())) {
        ++objects;
        const QString id = object->valueForKey(QSXSynchronizedManagedObject::SyncIDKey).toString();
        EXPECT_FALSE(id.isEmpty()) << object->entity()->name().toStdString();
        ids.insert(id);
    }
    // A lower bound: the 5001 tags and at least two other objects, so 5003 or more.
    EXPECT_GE(objects, Tags + 2);
    // The set drops duplicates, so the two numbers agree only if no id was given twice.
    EXPECT_EQ(ids.size(), objects) << "every id is new";
}

} // namespace
} // namespace lk::librarytest
