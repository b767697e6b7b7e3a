#pragma once

#include "sync/QSXOperation.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace lk {

// Keys the listings add to the dictionaries they gather.
namespace QSXListingKeys {
inline const QString RegisteredDocumentIdentifiers = QStringLiteral("kQSXRegisteredDocumentIdentifiers");
inline const QString LastSyncDate = QStringLiteral("kQSXLastSyncDate");
inline const QString UploadedWholeStoreModificationDate =
    QStringLiteral("kQSXUploadedWholeStoreModificationDate");
inline const QString DocumentIdentifier = QStringLiteral("kQSXDocumentIdentifier");
} // namespace QSXListingKeys

// What the three listings share: reading a property list that a peer wrote.
//
// A peer's file is read only up to the peer-file bound (QSXPeerFiles); with
// encryption on it is first decrypted into the operation's private folder.
// A file that cannot be read, is not a dictionary or is too large answers
// nothing with a QSXError FileManagerError over an error naming the file; a
// file that does not decrypt answers nothing with a QSXError
// EncryptionError.
class QSXListingOperation : public QSXOperation
{
public:
    using QSXOperation::QSXOperation;

protected:
    std::optional<QVariantMap> readPeerDictionary(const QString &path, const QString &plainName,
                                                  const char *method);
    static bool isEncryptionFailure(const Error &error);
};

// Every client registered with the application, each with its deviceInfo
// dictionary and, on request, the documents in whose SyncChanges it has an
// entry. Client names are those of at least 5 characters not beginning with
// "." (as are the names read from a document's SyncChanges); document names
// those not beginning with ".".
//
// A deviceInfo.plist that cannot be read fails the listing (the error names
// the file). One that does not decrypt (written under another password)
// is counted once in numberOfUndecryptableDeviceInfos() and left out; the
// listing goes on with the others.
class QSXListOfApplicationRegisteredClientsOperation : public QSXListingOperation
{
public:
    using QSXListingOperation::QSXListingOperation;

    bool shouldIncludeRegisteredDocuments() const { return m_includeDocuments.load(); }
    void setShouldIncludeRegisteredDocuments(bool include) { m_includeDocuments.store(include); }

    // Results, read once the operation has ended.
    QVariantMap deviceInfoDictionaries() const;
    QStringList synchronizedClientIdentifiers() const;
    QStringList synchronizedDocumentIdentifiers() const;
    quint64 numberOfUndecryptableDeviceInfos() const { return m_undecryptable.load(); }

    static bool isClientName(const QString &name);

protected:
    void mainBody() override;

    virtual std::optional<QStringList> fetchArrayOfClientUUIDStrings();
    virtual std::optional<QVariantMap>
    fetchDeviceInfoDictionaryForClientWithIdentifier(const QString &client);
    virtual std::optional<QStringList> fetchArrayOfDocumentUUIDStrings();
    virtual std::optional<QStringList>
    fetchArrayOfClientsRegisteredForDocumentWithIdentifier(const QString &document);

private:
    mutable std::mutex m_resultsMutex;
    QVariantMap m_deviceInfos;
    QStringList m_clients;
    QStringList m_documents;
    std::atomic<bool> m_includeDocuments{false};
    std::atomic<quint64> m_undecryptable{0};
};

class QSXFileManagerBasedListOfApplicationRegisteredClientsOperation
    : public QSXListOfApplicationRegisteredClientsOperation
{
public:
    using QSXListOfApplicationRegisteredClientsOperation::QSXListOfApplicationRegisteredClientsOperation;

    QString clientDevicesDirectoryPath;
    QString documentsDirectoryPath;

protected:
    std::optional<QStringList> fetchArrayOfClientUUIDStrings() override;
    std::optional<QVariantMap>
    fetchDeviceInfoDictionaryForClientWithIdentifier(const QString &client) override;
    std::optional<QStringList> fetchArrayOfDocumentUUIDStrings() override;
    std::optional<QStringList>
    fetchArrayOfClientsRegisteredForDocumentWithIdentifier(const QString &document) override;

private:
    std::optional<QStringList> list(const QString &path, const char *method);
};

// The clients of one document (names in its SyncChanges of at least 5
// characters), each with its deviceInfo dictionary, its last
// synchronisation date (its recent-sync file's modification time) and the
// date of its uploaded whole store, when those can be read. deviceInfo
// files are handled as by the application listing.
class QSXListOfDocumentRegisteredClientsOperation : public QSXListingOperation
{
public:
    using QSXListingOperation::QSXListingOperation;

    QVariantMap deviceInfoDictionaries() const;
    QStringList synchronizedClientIdentifiers() const;
    quint64 numberOfUndecryptableDeviceInfos() const { return m_undecryptable.load(); }

    static bool isClientName(const QString &name);

protected:
    void mainBody() override;

    virtual std::optional<QStringList> fetchArrayOfClientUUIDStrings();
    virtual std::optional<QVariantMap>
    fetchDeviceInfoDictionaryForClientWithIdentifier(const QString &client);
    virtual std::optional<QDateTime>
    fetchLastSynchronizationDateForClientWithIdentifier(const QString &client);
    virtual std::optional<QDateTime>
    fetchModificationDateOfWholeStoreForClientWithIdentifier(const QString &client);

private:
    mutable std::mutex m_resultsMutex;
    QVariantMap m_deviceInfos;
    QStringList m_clients;
    std::atomic<quint64> m_undecryptable{0};
};

class QSXFileManagerBasedListOfDocumentRegisteredClientsOperation
    : public QSXListOfDocumentRegisteredClientsOperation
{
public:
    using QSXListOfDocumentRegisteredClientsOperation::QSXListOfDocumentRegisteredClientsOperation;

    QString thisDocumentSyncChangesDirectoryPath;
    QString clientDevicesDirectoryPath;
    QString thisDocumentRecentSyncsDirectoryPath;
    QString thisDocumentWholeStoreDirectoryPath;

    QString pathToDeviceInfoPlistForDeviceWithIdentifier(const QString &client) const;
    QString pathToWholeStoreFileForDeviceWithIdentifier(const QString &client) const;

protected:
    std::optional<QStringList> fetchArrayOfClientUUIDStrings() override;
    std::optional<QVariantMap>
    fetchDeviceInfoDictionaryForClientWithIdentifier(const QString &client) override;
    std::optional<QDateTime>
    fetchLastSynchronizationDateForClientWithIdentifier(const QString &client) override;
    std::optional<QDateTime>
    fetchModificationDateOfWholeStoreForClientWithIdentifier(const QString &client) override;

private:
    std::optional<QDateTime> modificationDate(const QString &path, const char *method);
};

// Every document of the remote tree (names not beginning with "."), each
// with its documentInfo dictionary, "kQSXDocumentIdentifier" and, when its
// RecentSyncs folder can be read, "kQSXLastSyncDate". A documentInfo.plist
// that cannot be read or decrypted fails the listing.
class QSXListOfPreviouslySynchronizedDocumentsOperation : public QSXListingOperation
{
public:
    using QSXListingOperation::QSXListingOperation;

    QStringList availableDocumentSyncIDs() const;
    QVariantList availableDocuments() const;

    static bool isDocumentName(const QString &name);

protected:
    void mainBody() override;

    virtual std::optional<QStringList> buildArrayOfDocumentIdentifiers();
    virtual std::optional<QVariantMap> fetchInfoDictionaryForDocumentWithSyncID(const QString &document);
    virtual std::optional<QDateTime>
    fetchLastSynchronizationDateForDocumentWithSyncID(const QString &document);

private:
    mutable std::mutex m_resultsMutex;
    QStringList m_ids;
    QVariantList m_documents;
};

class QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation
    : public QSXListOfPreviouslySynchronizedDocumentsOperation
{
public:
    using QSXListOfPreviouslySynchronizedDocumentsOperation::
        QSXListOfPreviouslySynchronizedDocumentsOperation;

    QString documentsDirectoryPath;

    QString pathToDocumentInfoForDocumentWithIdentifier(const QString &document) const;
    QString pathToDocumentRecentSyncsDirectoryForIdentifier(const QString &document) const;

protected:
    std::optional<QStringList> buildArrayOfDocumentIdentifiers() override;
    std::optional<QVariantMap> fetchInfoDictionaryForDocumentWithSyncID(const QString &document) override;
    std::optional<QDateTime>
    fetchLastSynchronizationDateForDocumentWithSyncID(const QString &document) override;
};

} // namespace lk
