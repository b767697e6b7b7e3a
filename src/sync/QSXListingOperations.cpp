/*
 * Lists the clients and documents found in a shared folder tree by reading folder entries, small
 * property lists and modification times. Each abstract listing has a mainBody that calls virtual
 * fetch steps in a fixed order, and a file-manager subclass answers those steps from paths that
 * must be set before the operation runs. A fetch step reports failure by setting the operation's
 * error and returning nothing; mainBody then decides whether that ends the listing, skips one
 * entry or only loses a detail. Results are gathered in local variables and copied into the
 * members under a mutex, from which the accessors return copies.
 */
#include "sync/QSXListingOperations.h"

#include "foundation/PropertyList.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXPeerFiles.h"
#include "sync/QSXRemotePaths.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

namespace {

QDateTime dateOf(const FileAttributes &attributes)
{
    return QDateTime::fromMSecsSinceEpoch(attributes.modificationTimeNs / 1000000).toUTC();
}

// Callers pass the path in the shared folder even when a decrypted copy was parsed, so the message
// names the file a user can find. A null cause means the parser gave no error of its own, as can
// happen when the content is valid but not a dictionary; the EINVAL error then stands alone.
Error notADictionary(const QString &path, const Error &cause)
{
    QVariantMap info{
        {Error::LocalizedDescriptionKey,
         QStringLiteral("The file \u201c%1\u201d from the shared folder is not a readable property "
                        "list dictionary.")
             .arg(path)},
        {QSXUtilities::FilePathKey, path}};
    Error error(QSXUtilities::PosixErrorDomain, EINVAL, info);
    return cause.isNull() ? error : error.withUnderlyingError(cause);
}

// An encrypted file is a little larger than its plain content.
constexpr qint64 EncryptionOverhead = PMQCryptor::HeaderLength + PMQCryptor::TagLength + 16;

} // namespace

// Shared reading.

bool QSXListingOperation::isEncryptionFailure(const Error &error)
{
    // Tests domain and code together. The client listings ask this about the operation's current
    // error right after a fetch returned nothing, so a fetch step has to set its error before it
    // returns.
    return error.is(QSXError::Domain, QSXError::EncryptionError);
}

// Works in the order size check, decryption, bounded read, parsing; without encryption it starts
// at the bounded read. Each failing step stores an error tagged with the caller's method name and
// returns nothing, and only the decryption step uses the EncryptionError code.
std::optional<QVariantMap>
QSXListingOperation::readPeerDictionary(const QString &path, const QString &plainName, const char *method)
{
    Error failure;
    QString readable = path;
    if (shouldUseEncryption()) {
        // The size is looked up first so that an oversized file is turned away before any
        // decryption work or any plain copy on disk.
        const std::optional<FileAttributes> attributes = attributesOfItem(path, &failure);
        if (!attributes) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
            return std::nullopt;
        }
        // The limit is widened by the overhead because this is the encrypted size: plain content
        // of exactly MaximumSize must still get through here. The strict limit is applied to the
        // plain copy by readBounded below.
        if (attributes->size > QSXPeerFiles::MaximumSize + EncryptionOverhead) {
            QSXPeerFiles::boundedSize(path, &failure); // names the file and its size
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
            return std::nullopt;
        }
        // The plain copy takes the name the caller chose. The document listing passes the same
        // name for each document, so the copy has to be read within this call, before the next one
        // uses that name.
        readable = slash(tempFileDirectoryPath(), plainName);
        // Whatever reason the cryptor gives, the failure gets the EncryptionError code, which
        // makes the client listings skip the entry and the document listing fail.
        if (!createCryptorIfNecessary()->decryptFileAtLocation(path, readable, &failure)) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
            return std::nullopt;
        }
    }
    // For an unencrypted file this is the only size limit, as the check above is skipped and
    // readable is still the shared path.
    const std::optional<QByteArray> data = QSXPeerFiles::readBounded(files(), readable, &failure);
    if (!data) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return std::nullopt;
    }
    Error parseError;
    const QVariant value = PropertyList::fromData(*data, &parseError);
    // The type is tested before the conversion because toMap() turns an unsuitable value into an
    // empty map, which would pass for a dictionary without entries. A failed parse and a valid
    // list at the top level both end here, while a truly empty dictionary is accepted.
    if (value.typeId() != QMetaType::QVariantMap) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError,
                                         notADictionary(path, parseError), method));
        return std::nullopt;
    }
    return value.toMap();
}

// Application clients.

bool QSXListOfApplicationRegisteredClientsOperation::isClientName(const QString &name)
{
    // Names of 5 characters are the shortest accepted: "abcde" passes, "abcd" and ".abcde" do not.
    // The same test is applied to folder names and to the entries of a document's SyncChanges, so
    // both sides are filtered alike.
    return name.size() >= 5 && !name.startsWith(QLatin1Char('.'));
}

// Empty until mainBody has stored its first results. With documents requested, the map is replaced
// a second time once they have been matched, so an earlier read may lack the document lists.
QVariantMap QSXListOfApplicationRegisteredClientsOperation::deviceInfoDictionaries() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_deviceInfos;
}

// Taken from the keys of a map, so the identifiers are sorted and leave out the clients whose
// device info did not decrypt.
QStringList QSXListOfApplicationRegisteredClientsOperation::synchronizedClientIdentifiers() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_clients;
}

// Stays empty when documents were not requested, when no client could be read, or when the folder
// of documents could not be listed.
QStringList QSXListOfApplicationRegisteredClientsOperation::synchronizedDocumentIdentifiers() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_documents;
}

// Runs in two stages with different strictness. Reading the clients fails as a whole on the first
// error other than a decryption failure. Matching documents to clients fails only if the documents
// cannot be listed; a single document whose clients cannot be read is passed over.
void QSXListOfApplicationRegisteredClientsOperation::mainBody()
{
    const char *method = "QSXListOfApplicationRegisteredClientsOperation mainBody";
    const std::optional<QStringList> names = fetchArrayOfClientUUIDStrings();
    if (!names) {
        failStep(method, QStringLiteral("Error fetching array of registered client UUIDs"));
        return;
    }
    QStringList clients;
    for (const QString &name : *names)
        if (isClientName(name))
            clients << name;

    QVariantMap gathered;
    bool failed = false;
    // Suppose "alpha" is readable, "bravo" does not decrypt and "abc" was filtered out above:
    // gathered then holds only "alpha" and the undecryptable count is 1. Had "bravo" failed for
    // another reason, nothing would be stored.
    for (const QString &client : clients) {
        const std::optional<QVariantMap> info = fetchDeviceInfoDictionaryForClientWithIdentifier(client);
        if (info) {
            gathered.insert(client, *info);
        } else if (isEncryptionFailure(error())) {
            // Written under another password: not this device's to read.
            ++m_undecryptable;
            // The fetch left its error on the operation. It is cleared because the listing goes on
            // and may still complete successfully.
            setError(Error());
        } else {
            failed = true;
            break; // the first unreadable file names the failure
        }
    }
    if (failed) {
        failStep(method, QStringLiteral("An error occurred fetching one or more device info dictionaries"));
        return;
    }
    {
        // Stored before the documents are looked at, so the clients remain available through the
        // accessors even if listing the documents fails below.
        std::lock_guard lock(m_resultsMutex);
        m_clients = gathered.keys();
        m_deviceInfos = gathered;
    }
    // Without a readable client there is no dictionary to attach documents to, so the second stage
    // is skipped and the operation still succeeds with empty results.
    if (!shouldIncludeRegisteredDocuments() || gathered.isEmpty()) {
        operationDidCompleteSuccessfully();
        return;
    }

    const std::optional<QStringList> documentNames = fetchArrayOfDocumentUUIDStrings();
    if (!documentNames) {
        failStep(method, QStringLiteral("Error fetching array of registered document UUIDs"));
        return;
    }
    QStringList documents;
    // Unlike client names, document names have no minimum length here.
    for (const QString &name : *documentNames)
        if (!name.startsWith(QLatin1Char('.')))
            documents << name;
    bool someFailed = false;
    for (const QString &document : documents) {
        const std::optional<QStringList> entries =
            fetchArrayOfClientsRegisteredForDocumentWithIdentifier(document);
        if (!entries) {
            // The document stays in the published list of documents although none of its clients
            // get it added. The flag delays the log entry until after the loop, so several
            // failures give one message.
            someFailed = true;
            continue;
        }
        for (const QString &client : *entries) {
            // SyncChanges can name clients that the first stage left out, for instance because
            // their device info did not decrypt. Without the contains test the insert below would
            // create an entry for them that holds nothing but a document list.
            if (!isClientName(client) || !gathered.contains(client))
                continue;
            // The nested map comes out as a copy, so it has to be put back after the change. For a
            // client entered in documents D1 and D2 the list grows from empty to D1 and then to
            // D1, D2. A client found in no document gets no such key from this loop, so readers
            // must allow for its absence.
            QVariantMap info = gathered.value(client).toMap();
            QStringList registered = info.value(QSXListingKeys::RegisteredDocumentIdentifiers).toStringList();
            registered << document;
            info.insert(QSXListingKeys::RegisteredDocumentIdentifiers, registered);
            gathered.insert(client, info);
        }
    }
    if (someFailed) {
        log(1, method,
            QStringLiteral(
                "One or more registered client arrays failed to fetch, but not fatal so continuing"));
        // Failed fetches set the operation's error; it is dropped because they do not count
        // against the result.
        setError(Error());
    }
    {
        // m_clients needs no update, since the loop above only changes entries that already exist.
        // Both members are replaced under one lock, but each accessor locks separately, so two
        // calls made while the operation runs can see different stages.
        std::lock_guard lock(m_resultsMutex);
        m_documents = documents;
        m_deviceInfos = gathered;
    }
    operationDidCompleteSuccessfully();
}

// The base fetch steps report that an override is needed and return nothing. mainBody treats that
// like any failed fetch, so a subclass has to supply each step that its run reaches; the two
// document steps are reached only when documents are requested and a client was read.
std::optional<QStringList> QSXListOfApplicationRegisteredClientsOperation::fetchArrayOfClientUUIDStrings()
{
    methodNotOverridden("QSXListOfApplicationRegisteredClientsOperation fetchArrayOfClientUUIDStrings");
    return std::nullopt;
}

std::optional<QVariantMap>
QSXListOfApplicationRegisteredClientsOperation::fetchDeviceInfoDictionaryForClientWithIdentifier(
    const QString &)
{
    methodNotOverridden(
        "QSXListOfApplicationRegisteredClientsOperation fetchDeviceInfoDictionaryForClientWithIdentifier");
    return std::nullopt;
}

std::optional<QStringList> QSXListOfApplicationRegisteredClientsOperation::fetchArrayOfDocumentUUIDStrings()
{
    methodNotOverridden("QSXListOfApplicationRegisteredClientsOperation fetchArrayOfDocumentUUIDStrings");
    return std::nullopt;
}

std::optional<QStringList>
QSXListOfApplicationRegisteredClientsOperation::fetchArrayOfClientsRegisteredForDocumentWithIdentifier(
    const QString &)
{
    methodNotOverridden("QSXListOfApplicationRegisteredClientsOperation "
                        "fetchArrayOfClientsRegisteredForDocumentWithIdentifier");
    return std::nullopt;
}

// Returns the raw folder entries, hidden ones included; mainBody does the filtering. An empty
// folder gives an empty list, which is a success and differs from the missing value of a failure.
std::optional<QStringList>
QSXFileManagerBasedListOfApplicationRegisteredClientsOperation::list(const QString &path, const char *method)
{
    Error failure;
    std::optional<QStringList> names = contentsOfDirectory(path, &failure);
    if (!names)
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
    return names;
}

std::optional<QStringList>
QSXFileManagerBasedListOfApplicationRegisteredClientsOperation::fetchArrayOfClientUUIDStrings()
{
    return list(
        clientDevicesDirectoryPath,
        "QSXFileManagerBasedListOfApplicationRegisteredClientsOperation fetchArrayOfClientUUIDStrings");
}

std::optional<QVariantMap> QSXFileManagerBasedListOfApplicationRegisteredClientsOperation::
    fetchDeviceInfoDictionaryForClientWithIdentifier(const QString &client)
{
    // The client's identifier names the decrypted copy, so copies of different clients do not
    // share a file in the temporary folder.
    return readPeerDictionary(
        slash(slash(clientDevicesDirectoryPath, client), QSXRemoteNames::DeviceInfoFile), client,
        "QSXFileManagerBasedListOfApplicationRegisteredClientsOperation "
        "fetchDeviceInfoDictionaryForClientWithIdentifier");
}

std::optional<QStringList>
QSXFileManagerBasedListOfApplicationRegisteredClientsOperation::fetchArrayOfDocumentUUIDStrings()
{
    return list(
        documentsDirectoryPath,
        "QSXFileManagerBasedListOfApplicationRegisteredClientsOperation fetchArrayOfDocumentUUIDStrings");
}

std::optional<QStringList> QSXFileManagerBasedListOfApplicationRegisteredClientsOperation::
    fetchArrayOfClientsRegisteredForDocumentWithIdentifier(const QString &document)
{
    // A client counts as registered for a document by having an entry in this folder. Only the
    // entry names matter here; the contents are not opened.
    return list(slash(slash(documentsDirectoryPath, document), QSXRemoteNames::SyncChanges),
                "QSXFileManagerBasedListOfApplicationRegisteredClientsOperation "
                "fetchArrayOfClientsRegisteredForDocumentWithIdentifier");
}

// Document clients.

bool QSXListOfDocumentRegisteredClientsOperation::isClientName(const QString &name)
{
    // Tests the length only, so a name with a leading dot passes here, unlike in the application
    // listing. mainBody also puts each name through QSXPathComponents::check before using it.
    return name.size() >= 5;
}

QVariantMap QSXListOfDocumentRegisteredClientsOperation::deviceInfoDictionaries() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_deviceInfos;
}

// Sorted, since the list comes from the keys of the gathered map, and without the clients counted
// as undecryptable.
QStringList QSXListOfDocumentRegisteredClientsOperation::synchronizedClientIdentifiers() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_clients;
}

// Only the client names and their device info are essential. The two dates are extras: when one
// cannot be read, its key is not added and the client stays in the result. Callers therefore have
// to test for the date keys.
void QSXListOfDocumentRegisteredClientsOperation::mainBody()
{
    const char *method = "QSXListOfDocumentRegisteredClientsOperation mainBody";
    const std::optional<QStringList> names = fetchArrayOfClientUUIDStrings();
    if (!names) {
        failStep(method, QStringLiteral("Error fetching array of registered client UUIDs"));
        return;
    }
    QStringList clients;
    // The accepted names become parts of paths and names of temporary files further down, so the
    // path check has to come before any fetch that uses them.
    for (const QString &name : *names)
        if (isClientName(name) && QSXPathComponents::check(syncEnvironment(), name, nullptr))
            clients << name;

    QVariantMap gathered;
    for (const QString &client : clients) {
        const std::optional<QVariantMap> info = fetchDeviceInfoDictionaryForClientWithIdentifier(client);
        if (info) {
            gathered.insert(client, *info);
        } else if (isEncryptionFailure(error())) {
            // The counter is atomic and separate from the mutex, so it can be read at any time,
            // even before the results are stored.
            ++m_undecryptable;
            setError(Error());
        } else {
            // Returns at once with the fetch's error still set. Nothing has been stored yet, so a
            // failed run publishes no partial list of clients.
            failStep(method,
                     QStringLiteral("An error occurred fetching one or more device info dictionaries"));
            return;
        }
    }
    bool datesFailed = false;
    // Only values are assigned while iterating, never keys added or removed, so the iterator stays
    // valid. Each value is a map inside a QVariant and has to be copied out, changed and assigned
    // back.
    for (auto it = gathered.begin(); it != gathered.end(); ++it) {
        const std::optional<QDateTime> date = fetchLastSynchronizationDateForClientWithIdentifier(it.key());
        if (!date) {
            datesFailed = true;
            continue;
        }
        QVariantMap info = it.value().toMap();
        info.insert(QSXListingKeys::LastSyncDate, *date);
        it.value() = info;
    }
    if (datesFailed)
        log(1, method,
            QStringLiteral("One or more last sync dates failed to fetch, which isn't fatal, so continuing"));
    bool storesFailed = false;
    // Goes through the clients again independently of the first pass, so a client without a
    // recent-sync date can still get its whole-store date. A client that has not uploaded a store
    // simply ends up without this key.
    for (auto it = gathered.begin(); it != gathered.end(); ++it) {
        const std::optional<QDateTime> date =
            fetchModificationDateOfWholeStoreForClientWithIdentifier(it.key());
        if (!date) {
            storesFailed = true;
            continue;
        }
        QVariantMap info = it.value().toMap();
        info.insert(QSXListingKeys::UploadedWholeStoreModificationDate, *date);
        it.value() = info;
    }
    if (storesFailed)
        log(1, method,
            QStringLiteral("One or more last modified dates failed to fetch, but not fatal so continuing"));
    // Both date fetches leave an error on the operation when they fail. It is cleared after the
    // last pass, once the log entries are written, so that a missing date does not mark a
    // successful listing.
    if (datesFailed || storesFailed)
        setError(Error());
    {
        // The only point where results are stored. The identifiers and the dictionaries come from
        // the same map under one lock, so each listed client has a dictionary.
        std::lock_guard lock(m_resultsMutex);
        m_clients = gathered.keys();
        m_deviceInfos = gathered;
    }
    operationDidCompleteSuccessfully();
}

// As in the application listing, the base fetch steps only report the lack of an override. Here
// the first two would end the run, while the two date steps would merely leave the dates out.
std::optional<QStringList> QSXListOfDocumentRegisteredClientsOperation::fetchArrayOfClientUUIDStrings()
{
    methodNotOverridden("QSXListOfDocumentRegisteredClientsOperation fetchArrayOfClientUUIDStrings");
    return std::nullopt;
}

std::optional<QVariantMap>
QSXListOfDocumentRegisteredClientsOperation::fetchDeviceInfoDictionaryForClientWithIdentifier(const QString &)
{
    methodNotOverridden(
        "QSXListOfDocumentRegisteredClientsOperation fetchDeviceInfoDictionaryForClientWithIdentifier");
    return std::nullopt;
}

std::optional<QDateTime>
QSXListOfDocumentRegisteredClientsOperation::fetchLastSynchronizationDateForClientWithIdentifier(
    const QString &)
{
    methodNotOverridden("QSXListOfDocumentRegisteredClientsOperation fetchLastSynchronizationDates");
    return std::nullopt;
}

std::optional<QDateTime>
QSXListOfDocumentRegisteredClientsOperation::fetchModificationDateOfWholeStoreForClientWithIdentifier(
    const QString &)
{
    methodNotOverridden("QSXListOfDocumentRegisteredClientsOperation "
                        "fetchModificationDateOfWholeStoreForClientWithIdentifier");
    return std::nullopt;
}

// The file sits in a folder of its own for each client, below the folder shared by the whole
// application and not below the document.
QString
QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::pathToDeviceInfoPlistForDeviceWithIdentifier(
    const QString &client) const
{
    return slash(slash(clientDevicesDirectoryPath, client), QSXRemoteNames::DeviceInfoFile);
}

// Whole stores are kept per document, with one folder for each client inside the document's
// whole-store folder.
QString
QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::pathToWholeStoreFileForDeviceWithIdentifier(
    const QString &client) const
{
    return slash(slash(thisDocumentWholeStoreDirectoryPath, client), QSXRemoteNames::WholeStoreFile);
}

// Serves both kinds of date, so a file that does not exist is reported the same way as one that
// cannot be examined: an error is set and no date returned. mainBody treats either as a date that
// is not known.
std::optional<QDateTime>
QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::modificationDate(const QString &path,
                                                                              const char *method)
{
    Error failure;
    const std::optional<FileAttributes> attributes = attributesOfItem(path, &failure);
    if (!attributes) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return std::nullopt;
    }
    return dateOf(*attributes);
}

std::optional<QStringList>
QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::fetchArrayOfClientUUIDStrings()
{
    Error failure;
    // The clients of a document are those with an entry in its SyncChanges folder. Their device
    // info is then looked up elsewhere, under the client devices folder, so an entry here without
    // a readable file there fails the listing, unless the file merely does not decrypt.
    std::optional<QStringList> names = contentsOfDirectory(thisDocumentSyncChangesDirectoryPath, &failure);
    if (!names)
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                         "QSXFileManagerBasedListOfDocumentRegisteredClientsOperation "
                                         "fetchArrayOfClientUUIDStrings"));
    return names;
}

std::optional<QVariantMap>
QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::fetchDeviceInfoDictionaryForClientWithIdentifier(
    const QString &client)
{
    return readPeerDictionary(pathToDeviceInfoPlistForDeviceWithIdentifier(client), client,
                              "QSXFileManagerBasedListOfDocumentRegisteredClientsOperation "
                              "fetchDeviceInfoDictionaryForClientWithIdentifier");
}

std::optional<QDateTime> QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::
    fetchLastSynchronizationDateForClientWithIdentifier(const QString &client)
{
    // For client "abcde" the file is "abcde.recentsync". Only its modification time is used; the
    // content is not read, so encryption plays no part.
    return modificationDate(
        slash(thisDocumentRecentSyncsDirectoryPath, client + QStringLiteral(".recentsync")),
        "QSXFileManagerBasedListOfDocumentRegisteredClientsOperation fetchLastSynchronizationDates");
}

std::optional<QDateTime> QSXFileManagerBasedListOfDocumentRegisteredClientsOperation::
    fetchModificationDateOfWholeStoreForClientWithIdentifier(const QString &client)
{
    return modificationDate(pathToWholeStoreFileForDeviceWithIdentifier(client),
                            "QSXFileManagerBasedListOfDocumentRegisteredClientsOperation "
                            "fetchModificationDateOfWholeStoreForClientWithIdentifier");
}

// Documents.

bool QSXListOfPreviouslySynchronizedDocumentsOperation::isDocumentName(const QString &name)
{
    // The leading dot test also drops "." and "..". A single character is enough for a valid name,
    // as no minimum length applies to documents.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
}

QStringList QSXListOfPreviouslySynchronizedDocumentsOperation::availableDocumentSyncIDs() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_ids;
}

// Entries follow the order of availableDocumentSyncIDs(), one for each identifier, and each also
// carries its identifier under its own key.
QVariantList QSXListOfPreviouslySynchronizedDocumentsOperation::availableDocuments() const
{
    std::lock_guard lock(m_resultsMutex);
    return m_documents;
}

// Stricter than the client listings: a document whose info cannot be read ends the run, and a
// decryption failure is no exception. With three documents of which the second fails, the third is
// not tried and nothing is stored. Only the synchronization date may be missing.
void QSXListOfPreviouslySynchronizedDocumentsOperation::mainBody()
{
    const char *method = "QSXListOfPreviouslySynchronizedDocumentsOperation mainBody";
    const std::optional<QStringList> names = buildArrayOfDocumentIdentifiers();
    if (!names) {
        failStep(method, QStringLiteral("Error fetching list of document sync identifiers"));
        return;
    }
    QStringList ids;
    for (const QString &name : *names)
        if (isDocumentName(name))
            ids << name;
    QVariantList documents;
    for (const QString &document : ids) {
        const std::optional<QVariantMap> info = fetchInfoDictionaryForDocumentWithSyncID(document);
        if (!info) {
            failStep(method, QStringLiteral("An error occurred fetching one or more info dictionaries"));
            return;
        }
        QVariantMap entry = *info;
        // Added after the file's own content was copied, so the folder name wins over any value
        // the file holds under the same key.
        entry.insert(QSXListingKeys::DocumentIdentifier, document);
        // A failed fetch leaves its error set and the loop goes on, so the entry is added without
        // the date key.
        const std::optional<QDateTime> date = fetchLastSynchronizationDateForDocumentWithSyncID(document);
        if (date)
            entry.insert(QSXListingKeys::LastSyncDate, *date);
        documents << entry;
    }
    // A failed info fetch has already returned from the loop, so an error still present here comes
    // from a date. It is logged once, however many dates failed, and cleared before the operation
    // completes.
    if (!error().isNull()) {
        log(1, method,
            QStringLiteral(
                "An error occurred fetching one or more last synchronization dates, but last sync dates "
                "aren't essential, so continuing..."));
        setError(Error());
    }
    {
        // Both lists are stored together and only after the whole loop, which keeps them the same
        // length and in the same order.
        std::lock_guard lock(m_resultsMutex);
        m_ids = ids;
        m_documents = documents;
    }
    operationDidCompleteSuccessfully();
}

// The defaults again return nothing. A subclass without the first two steps cannot complete a run
// that has documents, whereas a missing date step costs only the date.
std::optional<QStringList>
QSXListOfPreviouslySynchronizedDocumentsOperation::buildArrayOfDocumentIdentifiers()
{
    methodNotOverridden("QSXListOfPreviouslySynchronizedDocumentsOperation buildArrayOfDocumentIdentifiers");
    return std::nullopt;
}

std::optional<QVariantMap>
QSXListOfPreviouslySynchronizedDocumentsOperation::fetchInfoDictionaryForDocumentWithSyncID(const QString &)
{
    methodNotOverridden(
        "QSXListOfPreviouslySynchronizedDocumentsOperation fetchInfoDictionaryForDocumentWithSyncID");
    return std::nullopt;
}

std::optional<QDateTime>
QSXListOfPreviouslySynchronizedDocumentsOperation::fetchLastSynchronizationDateForDocumentWithSyncID(
    const QString &)
{
    methodNotOverridden("QSXListOfPreviouslySynchronizedDocumentsOperation "
                        "fetchLastSynchronizationDateForDocumentWithSyncID");
    return std::nullopt;
}

QString QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation::
    pathToDocumentInfoForDocumentWithIdentifier(const QString &document) const
{
    return slash(slash(documentsDirectoryPath, document), QSXRemoteNames::DocumentInfoFile);
}

// Names the folder itself and not a file in it, because the date fetch below examines the folder.
QString QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation::
    pathToDocumentRecentSyncsDirectoryForIdentifier(const QString &document) const
{
    return slash(slash(documentsDirectoryPath, document), QSXRemoteNames::RecentSyncs);
}

std::optional<QStringList>
QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation::buildArrayOfDocumentIdentifiers()
{
    Error failure;
    // Returns the entries as found; mainBody removes the hidden ones. A folder without documents
    // leads to a successful, empty listing.
    std::optional<QStringList> names = contentsOfDirectory(documentsDirectoryPath, &failure);
    if (!names)
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                         "QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation "
                                         "buildArrayOfDocumentIdentifiers"));
    return names;
}

std::optional<QVariantMap>
QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation::fetchInfoDictionaryForDocumentWithSyncID(
    const QString &document)
{
    // The decrypted copy has the same name for each document, which works because
    // readPeerDictionary parses it before returning and mainBody fetches one document at a time.
    return readPeerDictionary(pathToDocumentInfoForDocumentWithIdentifier(document),
                              QSXRemoteNames::DocumentInfoFile,
                              "QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation "
                              "fetchInfoDictionaryForDocumentWithSyncID");
}

// The date is the modification time of the RecentSyncs folder, not that of the newest file in it,
// so it is found with one lookup and says nothing about which client synchronized.
std::optional<QDateTime> QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation::
    fetchLastSynchronizationDateForDocumentWithSyncID(const QString &document)
{
    Error failure;
    const std::optional<FileAttributes> attributes =
        attributesOfItem(pathToDocumentRecentSyncsDirectoryForIdentifier(document), &failure);
    if (!attributes) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                         "QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation "
                                         "fetchLastSynchronizationDateForDocumentWithSyncID"));
        return std::nullopt;
    }
    return dateOf(*attributes);
}

} // namespace lk
