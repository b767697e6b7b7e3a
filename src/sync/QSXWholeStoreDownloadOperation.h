#pragma once

#include "sync/QSXOperation.h"

#include <QString>

#include <mutex>
#include <optional>

namespace lk {

// Fetches a whole store that a device uploaded, with that device's register
// of applied change sets and the document's integrity key, into local
// locations the caller gives. It only fetches: the document sync manager
// puts the result in place of the local store.
//
// Steps: (1) without a requested device, the device whose whole store was
// modified last (of equal times, the first by name); (2) the store, copied
// (or decrypted from one file) to localWholeStoreFileLocation, its external
// data put back from the shared folder by its manifest; (3) the applied
// register, when there is one; (4) the integrity key. A document without an
// integrity key fails with QSXError RemoteIntegrityKeyDirectoryMissingError:
// a store without one would let every later run skip the key check.
//
// Storage steps are virtual members that answer at once; here each fails
// with QSXError MethodNotOverriddenError.
class QSXWholeStoreDownloadOperation : public QSXOperation
{
public:
    using QSXOperation::QSXOperation;

    // Set by the caller before queuing.
    QString localWholeStoreFileLocation;
    QString localAppliedSyncChangeSetsFileLocation;

    // The device whose store is fetched: set before queuing to ask for one,
    // otherwise the one chosen. Read by the caller once the operation ended.
    QString requestedWholeStoreClientIdentifier() const;
    void setRequestedWholeStoreClientIdentifier(const QString &client);
    // The document's integrity key, once fetched.
    QString integrityKey() const;

protected:
    void mainBody() override;

    virtual std::optional<QString> checkForMostRecentClientWholeStore();
    virtual bool downloadWholeStoreFile();
    virtual bool downloadAppliedSyncChangeSetsFile();
    virtual std::optional<QString> fetchRemoteIntegrityKey();

    void setFileError(const char *method, const Error &cause, int code = 2);

private:
    mutable std::mutex m_mutex; // guards the results
    QString m_requested;
    QString m_integrityKey;
};

// The download from a shared folder reached through the file system.
//
// What a peer left there is checked before it is used: names from the
// listing and from a manifest must be plain path components (QSXError
// UnexpectedFileLocationError otherwise, with nothing written outside the
// store), a manifest is read only up to the peer-file bound, and a
// symbolic link where a file or folder is expected is refused, never
// followed.
class QSXFileManagerBasedWholeStoreDownloadOperation : public QSXWholeStoreDownloadOperation
{
public:
    using QSXWholeStoreDownloadOperation::QSXWholeStoreDownloadOperation;

    // Set by the file-based manager before queuing.
    QString thisDocumentDirectoryPath;
    QString thisDocumentWholeStoreDirectoryPath;

    // WholeStore/<client>/WholeStore.qsxync and
    // WholeStore/<client>/AppliedSyncChangeSets.qsxync; empty for a name
    // that is not a plain path component.
    QString pathToWholeStoreFileForClientWithIdentifier(const QString &client) const;
    QString pathToAppliedSyncChangesFileForClientWithIdentifier(const QString &client) const;

    // Waits until the item's contents are on this machine. A shared folder
    // on the local file system holds nothing pending, so both answer at
    // once; they are where a folder that fills in later would wait.
    bool syncFileURL(const QString &path, double timeoutSeconds, Error *error);
    bool syncDirectoryURL(const QString &path, Error *error);

protected:
    std::optional<QString> checkForMostRecentClientWholeStore() override;
    bool downloadWholeStoreFile() override;
    bool downloadAppliedSyncChangeSetsFile() override;
    std::optional<QString> fetchRemoteIntegrityKey() override;

private:
    bool restoreExternalData(const QString &store, const QString &sharedFolder);
};

} // namespace lk
