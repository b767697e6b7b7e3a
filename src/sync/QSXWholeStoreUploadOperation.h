#pragma once

#include "foundation/NotificationCenter.h"
#include "sync/QSXOperation.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace lk {

class ManagedObjectContext;
class PersistentStoreCoordinator;
class QSXWholeStoreUploadOperation;
class PersistentStore;

// What the document sync manager hears from an upload besides its end: the
// save of the repaired sync ids, on the main thread while the upload waits
// for the library to merge it.
class QSXWholeStoreUploadOperationDelegate : public virtual QSXOperationDelegate
{
public:
    virtual void backgroundManagedObjectContextDidSave(QSXWholeStoreUploadOperation *, const Notification &)
    {
    }
};

// Puts a complete copy of this device's store, with its register of applied
// change sets, into this device's whole-store folder of the shared folder,
// where a new or reset device takes it from.
//
// Steps: (1) every object of an entity with a "qsxSyncID" attribute that
// has none gets a new one, in a background context on the library's
// coordinator saved once; (2) the local staging folder is made empty; (3)
// the store is copied into it (a live SQLite store with the store's backup
// interface, so a save in progress never tears the copy; encrypted when
// encryption is on, which needs a single-file store); (4) the applied
// register is copied plain; (5) the remote folder is looked for; (6) the
// staging folder goes into place. Only the file-based subclass does the
// storage steps; here each fails with QSXError MethodNotOverriddenError.
//
// Runs on the manager's other-tasks queue, one at a time; the background
// context lives on the operation's thread.
class QSXWholeStoreUploadOperation : public QSXOperation
{
public:
    QSXWholeStoreUploadOperation(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate);
    ~QSXWholeStoreUploadOperation() override;

    // Set by the manager before queuing: the store to upload (a file, or a
    // folder holding the store and its external data folder) and the
    // applied register (need not exist).
    QString localWholeStoreFileLocation;
    QString localAppliedSyncChangeSetsFileLocation;

    void configureBackgroundApplicationContextForPersistentStoreCoordinator(
        std::shared_ptr<PersistentStoreCoordinator> coordinator);
    std::shared_ptr<PersistentStoreCoordinator> primaryPersistentStoreCoordinator() const;

    // How many objects the repair gave a sync id, and whether it saved.
    int repairedObjectCount() const { return m_repaired.load(); }
    bool savedRepairs() const { return m_savedRepairs.load(); }

protected:
    void mainBody() override;

    // Storage steps. A check answers 1 (exists), -1 (missing) or 0 (error);
    // the others true, or false with error() set.
    virtual int checkWhetherThisClientTemporaryWholeStoreDirectoryExists();
    virtual bool deleteThisClientTemporaryWholeStoreDirectory();
    virtual bool createThisClientTemporaryWholeStoreDirectory();
    virtual bool uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory();
    virtual bool uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory();
    virtual int checkWhetherThisClientWholeStoreDirectoryExists();
    // Puts the staged folder in place of this device's remote folder; the
    // previous one (when `replacing`) is taken out by the same step and
    // removed only once the new one is in place.
    virtual bool copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory(bool replacing);

    // The SQLite store of the coordinator at path (the file itself, or the
    // store inside the folder); null when none is open there.
    PersistentStore *liveStoreAt(const QString &path) const;
    // A consistent copy of the store file storeFile into destinationFolder
    // under its own name: the backup of the live store when it is open,
    // otherwise a plain copy of the file.
    bool snapshotStoreFile(const QString &storeFile, const QString &destinationFolder, Error *error);

    void fail(const char *method, const QString &message, int code = -1, const Error &underlying = {});

private:
    bool repairMissingSyncIDs();
    ManagedObjectContext *backgroundApplicationContext();
    void releaseBackgroundContext();

    mutable std::mutex m_mutex; // guards the coordinator
    std::shared_ptr<PersistentStoreCoordinator> m_primaryCoordinator;
    std::unique_ptr<ManagedObjectContext> m_background;
    ObserverToken m_didSaveObserver;
    std::atomic<int> m_repaired{0};
    std::atomic<bool> m_savedRepairs{false};
};

// The upload into a shared folder reached through the file system.
//
// The store is staged in the manager's private temporary folder. Large
// values the store keeps as files (".Data_SUPPORT/_EXTERNAL_DATA") are
// shared by all devices of the document in WholeStore/SharedExternalData,
// one file per name; the uploaded copy keeps only "manifest.plist", an XML
// array of the names it needs. A name already shared is not sent again, and
// a shared file is only ever added, never rewritten: a name that appears
// there meanwhile fails the upload with QSXError FileManagerError.
//
// Into place: the shared files first, then the staged folder under a hidden
// name inside WholeStore (readers skip hidden names), then one exchange of
// names with the previous folder (or, where the file system cannot
// exchange, the previous folder renamed aside and the new one renamed in),
// and the previous folder removed last. A reader sees the old whole store
// or the new one, never a part or a gap, and a failure before the exchange
// leaves the previous one as it was. Hidden folders that an interrupted swap
// of this device left behind are removed by its next upload.
class QSXFileManagerBasedWholeStoreUploadOperation : public QSXWholeStoreUploadOperation
{
public:
    static const QString ManifestFileName;         // "manifest.plist"
    static const QString ExternalDataRelativePath; // ".Data_SUPPORT/_EXTERNAL_DATA"

    using QSXWholeStoreUploadOperation::QSXWholeStoreUploadOperation;

    // Set by the file-based manager before queuing.
    QString thisDocumentTemporaryWholeStoreThisClientDirectoryPath;
    QString thisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFilePath;
    QString thisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFilePath;
    QString thisDocumentWholeStoreThisClientDirectoryPath;

    // Copies the store at source to the staging destination, moving its
    // external data files into the staging shared folder (those the remote
    // shared folder lacks) and listing them all in the copy's manifest.
    bool copyLocalWholeStoreAtPath(const QString &source, const QString &destination, Error *error);

protected:
    int checkWhetherThisClientTemporaryWholeStoreDirectoryExists() override;
    bool deleteThisClientTemporaryWholeStoreDirectory() override;
    bool createThisClientTemporaryWholeStoreDirectory() override;
    bool uploadLocalWholeStoreFileToThisClientTemporaryWholeStoreDirectory() override;
    bool uploadLocalAppliedSyncChangeSetsFileToThisClientTemporaryWholeStoreDirectory() override;
    int checkWhetherThisClientWholeStoreDirectoryExists() override;
    bool copyThisClientTemporaryWholeStoreDirectoryToThisClientWholeStoreDirectory(bool replacing) override;

    // The renames of the swap, 0 or the errno; tests put failures here.
    // exchangePaths swaps two existing names in one step (EINVAL where the
    // file system cannot).
    virtual int exchangePaths(const QString &first, const QString &second);
    virtual int renamePath(const QString &from, const QString &to);

private:
    QString stagingSharedDirectoryPath() const;
    QString remoteSharedDirectoryPath() const;
    // Copies the entries of the library folder source that the store copy
    // does not carry (anything but the store, its journals and its external
    // data files) into destination.
    bool copyFolderExtras(const QString &source, const QString &destination, const QString &storeName,
                          Error *error);
    bool failFileStep(const char *method, const QString &message, const Error &cause);
    // Removes what an interrupted swap of this device left in WholeStore:
    // hidden folders named as this device's swap names them, nothing else
    // (another device may be swapping its own). Failures are logged only.
    void removeStagingLeftovers(const QString &wholeStore, const QString &clientName);
};

} // namespace lk
