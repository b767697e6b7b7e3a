#include "LibraryFixture.h"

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
    constexpr int Tags = 5001;
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    for (int i = 0; i < Tags; ++i)
        insert<LKTag>()->setLabel(QStringLiteral("tag %1").arg(i));
    library->saveAndSync(false);
    library.reset();
    runMainQueue();
    // As an older program stored it: no row has a sync id.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(rootPath).filePath(LKLibrary::DataFileName)).constData(), &db),
              SQLITE_OK);
    sqlite3_stmt *tables = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c "
                       "WHERE m.type = 'table' AND c.name = 'qsxSyncID'",
                       -1, &tables, nullptr);
    QList<QByteArray> names;
    while (sqlite3_step(tables) == SQLITE_ROW)
        names.append(reinterpret_cast<const char *>(sqlite3_column_text(tables, 0)));
    sqlite3_finalize(tables);
    ASSERT_FALSE(names.isEmpty());
    for (const QByteArray &name : names)
        ASSERT_EQ(sqlite3_exec(db, "UPDATE \"" + name + "\" SET qsxSyncID = NULL", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    sqlite3_close(db);

    library = makeLibrary();
    int saves = 0;
    bool managerHadIdAtAnIntermediateSave = false;
    const ObserverToken token = environment->notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, nullptr, [&](const Notification &n) {
            if (n.object != static_cast<ManagedObjectContext *>(library->managedObjectContext()) || !library->loading())
                return;
            ++saves;
            // What is on disk at this point: the manager must still lack its id.
            LKManagedObjectContext reader(ManagedObjectContext::ConcurrencyType::Confinement,
                                          library->persistentStoreCoordinator(), *environment);
            LKScheduleManager *manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(&reader);
            managerHadIdAtAnIntermediateSave |= manager && !manager->qsxSyncID().isEmpty();
        });
    std::shared_ptr<LoadResult> result = load(*library);
    environment->notificationCenter().removeObserver(token);
    ASSERT_TRUE(result->success);
    EXPECT_EQ(saves, 1) << "one save after the 5000th tag, none for the entities with fewer objects";
    EXPECT_FALSE(managerHadIdAtAnIntermediateSave);
    EXPECT_FALSE(library->defaultObjectsAdded());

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
    EXPECT_GE(objects, Tags + 2);
    EXPECT_EQ(ids.size(), objects) << "every id is new";
}

} // namespace
} // namespace lk::librarytest
