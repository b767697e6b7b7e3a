// The library as a whole: preparing for the end of the program, dated
// backups and replacing the whole store.

#include "library/LKLibrary.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKTag.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/StoreMaintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace lk {

const QString LKLibrary::WillPrepareForTerminationNotification =
    QStringLiteral("LKLibraryWillPrepareForTerminationNotification");

QString LKLibrary::backupFolderName(const QDateTime &date)
{
    return QStringLiteral("Library_%1.larkspan2lib")
        .arg(QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm_ss's'")));
}

bool LKLibrary::trashItemAtPath(const QString &path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return false;
    QString pathInTrash;
    if (QFile::moveToTrash(path, &pathInTrash))
        return true;
    systemLog(QStringLiteral("Could not move \"%1\" to the trash").arg(path));
    return false;
}

QString LKLibrary::backupLibrary()
{
    if (m_backupDirectory.isEmpty())
        return {};
    const QString backup =
        QDir(m_backupDirectory).filePath(backupFolderName(m_environment.clock().now()));
    if (!QDir().mkpath(m_backupDirectory)) {
        systemLog(QStringLiteral("Could not make the backup folder \"%1\"").arg(m_backupDirectory));
        return {};
    }
    // Two backups of one second share a name; the later one is not made.
    if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()) {
        systemLog(QStringLiteral("A backup \"%1\" exists already").arg(backup));
        return {};
    }

    // The live store is copied through SQLite, never file by file: a save
    // in progress would otherwise leave a torn copy. A library that is not
    // loaded is read through a coordinator of its own.
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    PersistentStore *store = m_diskStore;
    if (store) {
        coordinator = m_coordinator;
    } else {
        std::shared_ptr<const ManagedObjectModel> model = managedObjectModel();
        if (!model || !QFileInfo(dataFile()).isFile()) {
            systemLog(QStringLiteral("No library store to back up at \"%1\"").arg(dataFile()));
            return {};
        }
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        Error error;
        store = coordinator->addSqliteStore(dataFile(), &error);
        if (!store) {
            systemLog(QStringLiteral("Could not open the library to back it up: %1").arg(error.toString()));
            return {};
        }
    }
    Error error;
    if (!StoreMaintenance::copyStore(*coordinator, *store, backup, &error)) {
        systemLog(QStringLiteral("Could not back up the library to \"%1\": %2").arg(backup, error.toString()));
        QDir(backup).rmdir(QStringLiteral("."));
        return {};
    }
    return backup;
}

void LKLibrary::replaceAllContentWithLibraryAtURL(const QString &folder, std::function<void(bool)> completion)
{
    saveSyncAndWait();
    reset();

    // The store is out of the coordinator now; the swap is done by renames
    // and leaves the current store in place when anything fails.
    const QString replacement = QDir(folder).filePath(DataFileName);
    Error error;
    bool replaced = false;
    if (m_coordinator) {
        replaced = StoreMaintenance::replaceStore(*m_coordinator, dataFile(), replacement, &error);
    } else if (std::shared_ptr<const ManagedObjectModel> model = managedObjectModel()) {
        replaced = StoreMaintenance::replaceStore(PersistentStoreCoordinator(model), dataFile(), replacement, &error);
    }
    if (!replaced)
        systemLog(QStringLiteral("Could not replace the library with \"%1\": %2").arg(folder, error.toString()));

    loadWithCloudStorageAllowed(false, [replaced, completion](bool success, const Error &) {
        if (completion)
            completion(replaced && success);
    });
}

void LKLibrary::prepareForTermination(Completion handler)
{
    m_terminationCompletionBlock = std::move(handler);
    m_environment.notificationCenter().post(WillPrepareForTerminationNotification, this);
    m_preparingToTerminate = true;

    if (LKManagedObjectContext *context = managedObjectContext()) {
        if (m_commitEditing)
            m_commitEditing();
        context->processPendingChanges();
        for (LKNoteFacetRole *role : LKNoteFacetRole::unusedUserNoteFacetRolesInManagedObjectContext(context))
            context->deleteObject(role);
        for (LKTag *tag : LKTag::unusedTagsInManagedObjectContext(context))
            context->deleteObject(tag);
    }

    // Whichever comes first finishes: the end of the save (and of the
    // synchronisation it started) or the time limit. The later one finds
    // nothing left to do.
    QPointer<LKLibrary> self(this);
    m_environment.scheduler().schedule(
        TerminationTimeLimit,
        [self] {
            if (self)
                self->finishPreparingForTermination();
        },
        FireMode::Common, this, QStringLiteral("terminationTimeLimit"));
    saveAndSyncWithCompletionBlock([self] {
        if (self)
            self->finishPreparingForTermination();
    });
}

void LKLibrary::finishPreparingForTermination()
{
    m_preparingToTerminate = false;
    if (Completion completion = std::exchange(m_terminationCompletionBlock, {}))
        completion();
}

} // namespace lk
