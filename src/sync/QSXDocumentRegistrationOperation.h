#pragma once

#include "sync/QSXOperation.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

namespace lk {

class QSXDocumentRegistrationOperation;

// What the document sync manager hears from its registration besides the
// end, on the main thread: the pause and resumption (the operation does not
// wait for them) and the client-deleted warning (it waits until handled, so
// that the helper folder is reset before the registration goes on).
class QSXDocumentRegistrationOperationDelegate : public virtual QSXOperationDelegate
{
public:
    virtual void registrationOperationPausedToFindOutWhetherToCreateRemoteDocumentStructure(
        QSXDocumentRegistrationOperation *)
    {
    }
    virtual void registrationOperationResumedFollowingDocumentStructureCreationInstruction(
        QSXDocumentRegistrationOperation *)
    {
    }
    virtual void
    registrationOperationDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentRegistrationOperation *)
    {
    }
};

// Registers this device with one document of the shared folder: creates the
// document's folder tree, "documentInfo.plist" and integrity key for a new
// (or deleted) document after asking the manager, marks the other devices
// deleted when a deleted document is made again, notices when this device
// was deleted from the document or the document was replaced, and makes
// this device's folders in it. On completion integrityKey() is the
// document's key.
//
// Storage steps are virtual members that answer at once (the existence
// checks 1 present / -1 missing / 0 failed; the deletion checks -1 deleted /
// 1 not deleted); here each fails with QSXError MethodNotOverriddenError.
//
// Integrity keys: the key is the name of a file in "IntegrityKey" of at least
// 5 characters that is not hidden. Two devices that make one document at
// once each write one; the oldest file wins (the earliest written, then the
// first by name), which every device reads alike, and a device whose own
// key lost removes it. A document without a key fails with QSXError
// RemoteIntegrityKeyDirectoryMissingError.
class QSXDocumentRegistrationOperation : public QSXOperation
{
public:
    QSXDocumentRegistrationOperation(SyncEnvironment &environment,
                                     std::weak_ptr<QSXOperationDelegate> delegate);
    ~QSXDocumentRegistrationOperation() override;

    QString documentIdentifier() const;
    void setDocumentIdentifier(const QString &identifier);
    QString documentDescription() const;
    void setDocumentDescription(const QString &description);
    QString clientDescription() const;
    void setClientDescription(const QString &description);
    QVariantMap documentUserInfo() const;
    void setDocumentUserInfo(const QVariantMap &userInfo);
    // In: the local key (empty when never registered); out: the document's.
    QString integrityKey() const;
    void setIntegrityKey(const QString &key);

    bool documentWasDeleted() const { return m_documentWasDeleted.load(); }
    bool clientHasPreviouslySynchronizedThisDocument() const { return m_clientHasSynchronized.load(); }
    quint64 numberOfDeletedClientIdentifiersToAdd() const { return m_toAdd.load(); }
    quint64 numberOfDeletedClientIdentifiersAdded() const { return m_added.load(); }
    quint64 numberOfDeletedClientIdentifiersThatFailedToBeAdded() const { return m_failedToAdd.load(); }

    // The manager's answer to the pause, from any thread.
    void answerPause(bool createDocumentFileStructure);
    bool shouldCreateDocumentFileStructure() const { return m_shouldCreate.load(); }

protected:
    void mainBody() override;

    virtual int checkWhetherRemoteDocumentDirectoryExists();
    virtual int checkWhetherRemoteDocumentWasDeleted();
    virtual bool createRemoteDocumentDirectoryStructure();
    virtual bool saveRemoteDocumentInfoPlistFromDictionary(const QVariantMap &documentInfo);
    // Writes the key file; answers the key the document now has (the
    // winner when another device wrote one at the same time), or nothing.
    virtual std::optional<QString> saveIntegrityKey(const QString &key);
    virtual std::optional<QStringList> fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication();
    virtual bool addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier(const QString &client);
    virtual bool deleteDocumentInfoPlistFromDeletedDocumentsDirectory();
    virtual int checkWhetherClientDirectoryExistsInRemoteDocumentSyncChangesDirectory();
    virtual std::optional<QString> fetchRemoteIntegrityKey();
    virtual int checkWhetherClientWasDeletedFromRemoteDocument();
    virtual bool deleteClientIdentifierFileFromDeletedClientsDirectory();
    virtual bool createClientDirectoriesInRemoteDocumentDirectories();

private:
    void beginCheckForRemoteDocumentDirectory();
    void beginCheckWhetherDocumentWasDeleted();
    void beginRequestWhetherToCreateRemoteDocumentFileStructure();
    void beginCreatingRemoteDocumentDirectoryStructure();
    void beginCreatingDocumentInfoPlist();
    void beginGeneratingAndSavingIntegrityKey();
    void beginFetchingListOfIdentifiersOfAllRegisteredClientsForThisApplication();
    void beginAddingClientIdentifiersToDocumentDeletedClientsDirectory(const QStringList &clients);
    void beginDeletingDocumentPlistInDeletedDocumentsDirectory();
    void beginCheckForClientDirectoryInDocumentSyncChangesDirectory();
    void beginCheckWhetherClientWasDeletedFromRemoteDocument();
    void beginDeletingClientIdentifierFileFromDeletedClientsDirectory();
    void beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey();
    void beginCreatingClientDirectoriesInRemoteDocumentDirectories();
    void warnDelegateToDeleteLocalFilesAndPullDownStoreBecauseOfDeletion(bool clientWasDeleted);

    mutable std::mutex m_fieldsMutex;
    QString m_documentIdentifier;
    QString m_documentDescription;
    QString m_clientDescription;
    QVariantMap m_documentUserInfo;
    QString m_integrityKey;
    std::atomic<bool> m_documentWasDeleted{false};
    std::atomic<bool> m_shouldCreate{false};
    std::atomic<bool> m_clientHasSynchronized{false};
    std::atomic<quint64> m_toAdd{0};
    std::atomic<quint64> m_added{0};
    std::atomic<quint64> m_failedToAdd{0};
};

// The registration on a folder reached through the file system.
class QSXFileManagerBasedDocumentRegistrationOperation : public QSXDocumentRegistrationOperation
{
public:
    using QSXDocumentRegistrationOperation::QSXDocumentRegistrationOperation;

    // Set by the file-based document manager before queuing.
    QString documentsDirectoryPath; // set, read by no step
    QString clientDevicesDirectoryPath;
    QString deletedDocumentsThisDocumentIdentifierPlistPath;
    QString thisDocumentDeletedClientsDirectoryPath;
    QString thisDocumentDirectoryPath;
    QString thisDocumentSyncChangesThisClientDirectoryPath;
    QString thisDocumentSyncCommandsThisClientDirectoryPath;

protected:
    int checkWhetherRemoteDocumentDirectoryExists() override;
    int checkWhetherRemoteDocumentWasDeleted() override;
    bool createRemoteDocumentDirectoryStructure() override;
    bool saveRemoteDocumentInfoPlistFromDictionary(const QVariantMap &documentInfo) override;
    std::optional<QString> saveIntegrityKey(const QString &key) override;
    std::optional<QStringList> fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication() override;
    bool addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier(const QString &client) override;
    bool deleteDocumentInfoPlistFromDeletedDocumentsDirectory() override;
    int checkWhetherClientDirectoryExistsInRemoteDocumentSyncChangesDirectory() override;
    std::optional<QString> fetchRemoteIntegrityKey() override;
    int checkWhetherClientWasDeletedFromRemoteDocument() override;
    bool deleteClientIdentifierFileFromDeletedClientsDirectory() override;
    bool createClientDirectoriesInRemoteDocumentDirectories() override;

private:
    QString integrityKeyDirectoryPath() const;
    QString deletedClientPlistPath() const;
    // The winning key of the folder: the oldest candidate, then by name.
    // Nothing with error() set when the folder cannot be listed; an empty
    // string when it holds no candidate.
    std::optional<QString> winningIntegrityKey();
};

} // namespace lk
