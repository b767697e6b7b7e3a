#pragma once

#include "sync/QSXOperation.h"

#include <QString>

#include <atomic>

namespace lk {

class QSXDocumentDeletionOperation;

// The document deletion's two notices to the application sync manager, on
// the main thread while the operation waits: just before the document's
// folder goes and once it has gone.
class QSXDocumentDeletionOperationDelegate : public virtual QSXOperationDelegate
{
public:
    virtual void documentDeletionOperationWillDeleteDocument(QSXDocumentDeletionOperation *) {}
    virtual void documentDeletionOperationDidDeleteDocument(QSXDocumentDeletionOperation *) {}
};

// Takes one client out of one document: leaves a copy of the client's
// deviceInfo.plist in the document's "DeletedClients" (replacing an older
// one) so the client learns it was deleted, then removes its change sets,
// sync commands, recent-sync file and whole store. A client without a
// folder in "SyncChanges" never synchronised the document: nothing is
// touched. Nothing done before a failure is undone; a run again after a
// failure past the change sets finds no folder there and touches nothing.
//
// Storage steps answer at once (checks: 1 present, -1 missing, 0 failed);
// here each fails with QSXError MethodNotOverriddenError. An identifier that
// is not one plain path component fails with QSXError
// UnexpectedFileLocationError before anything is touched.
class QSXDocumentClientDeletionOperation : public QSXOperation
{
public:
    using QSXOperation::QSXOperation;

    QString identifierOfClientToBeDeleted() const;
    void setIdentifierOfClientToBeDeleted(const QString &identifier);
    bool clientWasFoundAndDeleted() const { return m_found.load(); }

protected:
    void mainBody() override;

    virtual int checkWhetherClientDirectoryExistsInDocumentSyncChangesDirectory();
    virtual int checkWhetherClientIdentifierFileAlreadyExistsInDocumentDeletedClientsDirectory();
    virtual bool deleteClientIdentifierFileFromDeletedClientsDirectory();
    virtual bool copyClientDeviceInfoPlistToDeletedClientsDirectory();
    virtual bool deleteClientDirectoryFromDocumentSyncChangesDirectory();
    virtual bool deleteClientDirectoryFromDocumentSyncCommandsDirectory();
    virtual int checkWhetherClientIdentifierFileExistsInRecentSyncsDirectory();
    virtual bool deleteClientIdentifierFileFromRecentSyncsDirectory();
    virtual int checkWhetherClientDirectoryExistsInDocumentWholeStoreDirectory();
    virtual bool deleteClientDirectoryFromDocumentWholeStoreDirectory();

private:
    // A step that removes an item only where its check finds it (1); one
    // that is not there (-1) is passed over, and a failed check (0) or
    // removal fails the operation with its line. True to go on.
    bool removeWhereFound(int found, bool (QSXDocumentClientDeletionOperation::*remove)(),
                          const QString &removalFailure, const QString &checkFailure);

    mutable std::mutex m_fieldsMutex;
    QString m_client;
    std::atomic<bool> m_found{false};
};

// The client deletion on a folder reached through the file system.
class QSXFileManagerBasedDocumentClientDeletionOperation : public QSXDocumentClientDeletionOperation
{
public:
    using QSXDocumentClientDeletionOperation::QSXDocumentClientDeletionOperation;

    // Set by the file-based document manager before queuing.
    QString clientDevicesDirectoryPath;
    QString thisDocumentDeletedClientsDirectoryPath;
    QString thisDocumentSyncChangesDirectoryPath;
    QString thisDocumentSyncCommandsDirectoryPath;
    QString thisDocumentRecentSyncsDirectoryPath;
    QString thisDocumentWholeStoreDirectoryPath;

protected:
    int checkWhetherClientDirectoryExistsInDocumentSyncChangesDirectory() override;
    int checkWhetherClientIdentifierFileAlreadyExistsInDocumentDeletedClientsDirectory() override;
    bool deleteClientIdentifierFileFromDeletedClientsDirectory() override;
    bool copyClientDeviceInfoPlistToDeletedClientsDirectory() override;
    bool deleteClientDirectoryFromDocumentSyncChangesDirectory() override;
    bool deleteClientDirectoryFromDocumentSyncCommandsDirectory() override;
    int checkWhetherClientIdentifierFileExistsInRecentSyncsDirectory() override;
    bool deleteClientIdentifierFileFromRecentSyncsDirectory() override;
    int checkWhetherClientDirectoryExistsInDocumentWholeStoreDirectory() override;
    bool deleteClientDirectoryFromDocumentWholeStoreDirectory() override;

private:
    QString in(const QString &directory, const QString &suffix = {}) const;
    int exists(const QString &path);
    bool remove(const QString &path, const char *method);
};

// Removes a whole document from the remote tree after leaving a copy of its
// documentInfo.plist in the application's "Information/DeletedDocuments"
// (replacing an older one), so that its other clients learn it was deleted.
// A document not in the tree completes with documentWasFoundAndDeleted()
// false and sends no notice.
class QSXDocumentDeletionOperation : public QSXOperation
{
public:
    using QSXOperation::QSXOperation;

    QString documentIdentifier() const;
    void setDocumentIdentifier(const QString &identifier);
    bool documentWasFoundAndDeleted() const { return m_found.load(); }

protected:
    void mainBody() override;

    virtual int checkWhetherIdentifiedDocumentDirectoryExists();
    virtual int checkForExistingIdentifierPlistInDeletedDocumentsDirectory();
    virtual bool deleteDocumentInfoPlistFromDeletedDocumentsDirectory();
    virtual bool copyDocumentInfoPlistToDeletedDocumentsDirectory();
    virtual bool deleteDocumentDirectory();

private:
    mutable std::mutex m_fieldsMutex;
    QString m_document;
    std::atomic<bool> m_found{false};
};

// The document deletion on a folder reached through the file system.
class QSXFileManagerBasedDocumentDeletionOperation : public QSXDocumentDeletionOperation
{
public:
    using QSXDocumentDeletionOperation::QSXDocumentDeletionOperation;

    // Set by the file-based application manager before queuing.
    QString documentDirectoryPath;
    QString documentInfoPlistFilePath;
    QString deletedDocumentsDirectoryIdentifierPlistFilePath;

protected:
    int checkWhetherIdentifiedDocumentDirectoryExists() override;
    int checkForExistingIdentifierPlistInDeletedDocumentsDirectory() override;
    bool deleteDocumentInfoPlistFromDeletedDocumentsDirectory() override;
    bool copyDocumentInfoPlistToDeletedDocumentsDirectory() override;
    bool deleteDocumentDirectory() override;

private:
    int exists(const QString &path, const char *method);
    bool fileStep(bool done, const Error &failure, const char *method);
};

} // namespace lk
