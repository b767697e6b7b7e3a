/*
 * Registers one client with one shared document in a remote tree, as a chain of steps in which
 * each outcome picks the next. An existing document leads to checks on the client's folder, its
 * deletion mark and the integrity key; a missing one is built after the delegate agrees. The
 * abstract class holds this order and asks virtual storage steps for answers, and the file-manager
 * subclass answers them from paths that must be set beforehand. Shared state is the mutex-guarded
 * fields plus atomic flags, set in early steps and read in later ones. A run ends in success,
 * cancellation or failStep.
 */
#include "sync/QSXDocumentRegistrationOperation.h"

#include "sync/QSXIntegrityKeys.h"

#include "archive/KeyedArchiver.h"
#include "foundation/Environment.h"
#include "foundation/PropertyList.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXRemotePaths.h"
#include "sync/QSXValueCopies.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace lk {

namespace {
// Template that step 5 loads and then fills in with the keys below, so entries of the resource
// that these keys do not touch reach the remote file unchanged.
const QString DocumentInfoResource = QStringLiteral(":/sync/documentInfo.plist");
const QString DocumentIdentifierKey = QStringLiteral("kQSXDocumentIdentifier");
const QString DocumentDescriptionKey = QStringLiteral("kQSXDocumentDescription");
const QString DocumentUserInfoKey = QStringLiteral("kQSXDocumentUserInfo");
// Serves two files: documentInfo.plist names the registering client under it, and so does the
// content of the integrity key file that client writes.
const QString OriginalDeviceIdentifierKey = QStringLiteral("kQSXOriginalDeviceIdentifier");
const QString OriginalDeviceDescriptionKey = QStringLiteral("kQSXOriginalDeviceDescription");

using qsx::setOrRemove;
using qsx::unshared;
} // namespace

QSXDocumentRegistrationOperation::QSXDocumentRegistrationOperation(
    SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate)
    : QSXOperation(environment, std::move(delegate))
{
}

QSXDocumentRegistrationOperation::~QSXDocumentRegistrationOperation() = default;

// Makes a locked getter and setter pair for one field. The getter returns a copy, so no reference
// to the member leaves the lock, and the setter stores what unshared makes of the value. The lock
// covers a single call: a get followed by a set is not one step. Type may not contain a bare
// comma, since the preprocessor would split it into two arguments; QVariantMap avoids that where
// QMap<QString, QVariant> would not.
#define LK_FIELD(Type, getter, setter, member)                                                               \
    Type QSXDocumentRegistrationOperation::getter() const                                                    \
    {                                                                                                        \
        std::lock_guard lock(m_fieldsMutex);                                                                 \
        return member;                                                                                       \
    }                                                                                                        \
    void QSXDocumentRegistrationOperation::setter(const Type &value)                                         \
    {                                                                                                        \
        std::lock_guard lock(m_fieldsMutex);                                                                 \
        member = unshared(value);                                                                            \
    }
LK_FIELD(QString, documentIdentifier, setDocumentIdentifier, m_documentIdentifier)
LK_FIELD(QString, documentDescription, setDocumentDescription, m_documentDescription)
LK_FIELD(QString, clientDescription, setClientDescription, m_clientDescription)
LK_FIELD(QVariantMap, documentUserInfo, setDocumentUserInfo, m_documentUserInfo)
LK_FIELD(QString, integrityKey, setIntegrityKey, m_integrityKey)
#undef LK_FIELD

void QSXDocumentRegistrationOperation::answerPause(bool createDocumentFileStructure)
{
    // The answer is stored before the pause ends, because the waiting step reads it as soon as it
    // wakes. In the other order it could still read the old value.
    m_shouldCreate.store(createDocumentFileStructure);
    endPause();
}

// The steps call one another directly, so the whole registration runs nested inside this call. A
// step must therefore return straight after starting the next one: anything placed behind that
// call would run when the registration has already ended.
void QSXDocumentRegistrationOperation::mainBody()
{
    beginCheckForRemoteDocumentDirectory();
}

// 1
void QSXDocumentRegistrationOperation::beginCheckForRemoteDocumentDirectory()
{
    const char *method = "QSXDocumentRegistrationOperation beginCheckForRemoteDocumentDirectory";
    log(50, method, QStringLiteral("Checking whether the remote document directory exists"));
    // The checks with an int result share one convention: 1 and -1 are the two valid answers, and
    // anything else, such as 0, counts as a failed check and ends the operation.
    switch (checkWhetherRemoteDocumentDirectoryExists()) {
    case 1:
        log(100, method, QStringLiteral("Document directory exists"));
        beginCheckForClientDirectoryInDocumentSyncChangesDirectory();
        return;
    case -1:
        log(100, method,
            QStringLiteral("Document directory does not exist, so checking whether it was deleted"));
        beginCheckWhetherDocumentWasDeleted();
        return;
    default:
        failStep(method, QStringLiteral("Error checking for document directory"));
    }
}

// 2
void QSXDocumentRegistrationOperation::beginCheckWhetherDocumentWasDeleted()
{
    const char *method = "QSXDocumentRegistrationOperation beginCheckWhetherDocumentWasDeleted";
    log(100, method, QStringLiteral("Checking whether document was deleted"));
    // The sign is about being intact, not about a file being found: -1 means the document was
    // deleted and 1 that it was not. An override that returned 1 for a deletion plist it had found
    // would turn the two cases round.
    switch (checkWhetherRemoteDocumentWasDeleted()) {
    case -1:
        log(100, method, QStringLiteral("Document was previously deleted"));
        // Both answers go on to ask the delegate. The flag matters again after the integrity key
        // is saved, where it decides whether the other clients must be marked before this client
        // gets its folders.
        m_documentWasDeleted.store(true);
        beginRequestWhetherToCreateRemoteDocumentFileStructure();
        return;
    case 1:
        log(100, method, QStringLiteral("Document wasn't deleted"));
        m_documentWasDeleted.store(false);
        beginRequestWhetherToCreateRemoteDocumentFileStructure();
        return;
    default:
        failStep(method, QStringLiteral("Error checking whether document was deleted"));
    }
}

// 3
void QSXDocumentRegistrationOperation::beginRequestWhetherToCreateRemoteDocumentFileStructure()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginRequestWhetherToCreateRemoteDocumentFileStructure";
    // The pause has to begin before the delegate is told. The delegate may call answerPause before
    // this thread reaches waitWhilePaused, and a pause begun after that answer would have nothing
    // left to end it.
    beginPause();
    log(100, method, QStringLiteral("Pausing registration as remote document file structure doesn't exist"));
    // The alert is given a shared pointer to the operation, so the operation must itself be owned
    // by a shared_ptr; shared_from_this throws std::bad_weak_ptr otherwise.
    auto self = std::static_pointer_cast<QSXDocumentRegistrationOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, false,
        &QSXDocumentRegistrationOperationDelegate::
            registrationOperationPausedToFindOutWhetherToCreateRemoteDocumentStructure);
    waitWhilePaused();
    log(100, method, QStringLiteral("Continuing registration after instruction from delegate"));
    // Sent before the cancellation check, so the delegate hears that the pause is over even when
    // the operation then ends as cancelled.
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, false,
        &QSXDocumentRegistrationOperationDelegate::
            registrationOperationResumedFollowingDocumentStructureCreationInstruction);
    // Cancellation is looked at before the answer: a cancelled operation creates nothing, even if
    // the delegate had said yes.
    if (isCancelled()) {
        operationWasCancelled();
        return;
    }
    // A refusal is not an error. It ends the operation through operationWasCancelled, the same way
    // as a cancellation, and nothing has been written to the remote tree by then.
    if (m_shouldCreate.load()) {
        log(60, method, QStringLiteral("Creating remote document file structure"));
        beginCreatingRemoteDocumentDirectoryStructure();
    } else {
        log(50, method, QStringLiteral("Cancelling document registration"));
        operationWasCancelled();
    }
}

// 4
void QSXDocumentRegistrationOperation::beginCreatingRemoteDocumentDirectoryStructure()
{
    const char *method = "QSXDocumentRegistrationOperation beginCreatingRemoteDocumentDirectoryStructure";
    log(60, method, QStringLiteral("Creating remote document directory structure"));
    // This comes before the info plist and the integrity key because both are saved inside the
    // folders made here. What has been created stays in place if a later step fails.
    if (!createRemoteDocumentDirectoryStructure()) {
        failStep(method, QStringLiteral("Failed to create remote document directory structure"));
        return;
    }
    log(100, method, QStringLiteral("Created remote document directory structure"));
    beginCreatingDocumentInfoPlist();
}

// 5
void QSXDocumentRegistrationOperation::beginCreatingDocumentInfoPlist()
{
    const char *method = "QSXDocumentRegistrationOperation beginCreatingDocumentInfoPlist";
    log(60, method, QStringLiteral("Creating remote documentInfo.plist file"));
    QVariantMap info = PropertyList::fromResource(DocumentInfoResource).toMap();
    setOrRemove(info, DocumentIdentifierKey, documentIdentifier());
    setOrRemove(info, DocumentDescriptionKey, documentDescription());
    const QVariantMap userInfo = documentUserInfo();
    // An empty map is handed on as an invalid QVariant, so setOrRemove sees no value at all rather
    // than a map without entries.
    setOrRemove(info, DocumentUserInfoKey, userInfo.isEmpty() ? QVariant() : QVariant(userInfo));
    // This client is recorded as the document's original device, since it is the one building the
    // document's structure.
    setOrRemove(info, OriginalDeviceIdentifierKey, clientIdentifier());
    setOrRemove(info, OriginalDeviceDescriptionKey, clientDescription());
    if (!saveRemoteDocumentInfoPlistFromDictionary(info)) {
        failStep(method, QStringLiteral("Failed to save documentInfo.plist file"));
        return;
    }
    log(100, method, QStringLiteral("Saved documentInfo.plist file successfully"));
    beginGeneratingAndSavingIntegrityKey();
}

// 6
void QSXDocumentRegistrationOperation::beginGeneratingAndSavingIntegrityKey()
{
    const char *method = "QSXDocumentRegistrationOperation beginGeneratingAndSavingIntegrityKey";
    // A fresh identifier is made for each document structure that is built. Clients compare their
    // stored key with the remote one in step 11, so a document rebuilt after a deletion does not
    // pass for the one they knew.
    const QString key = QSXUtilities::uuidString();
    log(60, method, QStringLiteral("Saving Integrity Key: %1").arg(key));
    setIntegrityKey(key);
    // The result can differ from the key passed in: when several devices create the document
    // together, the storage step may return the key of another one. Empty optional means failure.
    const std::optional<QString> documentKey = saveIntegrityKey(key);
    if (!documentKey) {
        failStep(method, QStringLiteral("Failed to save integrity key file"));
        return;
    }
    // The field takes the key the document ended up with, not the one generated above. With key B
    // generated and A returned, A is kept; holding on to B would make the next registration report
    // a mismatch.
    setIntegrityKey(*documentKey);
    log(100, method, QStringLiteral("Saved integrity key file successfully"));
    // A document that replaces a deleted one takes a detour through steps 7 and 8, which mark the
    // other clients and clear the deletion record. A document that was never deleted goes straight
    // to step 12.
    if (m_documentWasDeleted.load())
        beginFetchingListOfIdentifiersOfAllRegisteredClientsForThisApplication();
    else
        beginCreatingClientDirectoriesInRemoteDocumentDirectories();
}

// 7
void QSXDocumentRegistrationOperation::
    beginFetchingListOfIdentifiersOfAllRegisteredClientsForThisApplication()
{
    const char *method = "QSXDocumentRegistrationOperation "
                         "beginFetchingListOfIdentifiersOfAllRegisteredClientsForThisApplication";
    log(60, method,
        QStringLiteral("Fetching a list of identifiers of all clients registered for this application"));
    // The list covers the clients of the whole application, not just those that used the old
    // document. Each one marked from it finds its own file in step 10 when it next registers
    // without a folder in SyncChanges, and its delegate is then warned about its local files.
    const std::optional<QStringList> clients =
        fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication();
    if (!clients) {
        failStep(method, QStringLiteral("Failed to fetch a list of client identifiers for the application"));
        return;
    }
    log(100, method, QStringLiteral("Fetched a list of client identifiers"));
    const QString self = clientIdentifier();
    QStringList others;
    // This client is left out, as a mark for itself would make a later check report it as deleted.
    // Names that isCandidateName turns down are dropped too, because a folder listing can hold
    // entries that are not clients.
    for (const QString &client : *clients)
        if (client != self && QSXIntegrityKeys::isCandidateName(client))
            others << client;
    // With nobody else to mark, the deletion record can be cleared at once. Step 8a therefore
    // starts with at least one client.
    if (others.isEmpty())
        beginDeletingDocumentPlistInDeletedDocumentsDirectory();
    else
        beginAddingClientIdentifiersToDocumentDeletedClientsDirectory(others);
}

// 8a
void QSXDocumentRegistrationOperation::beginAddingClientIdentifiersToDocumentDeletedClientsDirectory(
    const QStringList &clients)
{
    const char *method =
        "QSXDocumentRegistrationOperation beginAddingClientIdentifiersToDocumentDeletedClientsDirectory";
    log(60, method,
        QStringLiteral("Adding other client identifiers to DeletedClients directory for this document"));
    m_toAdd.store(quint64(clients.size()));
    // The marks are independent files: a few threads write them at once, so
    // that a folder of many clients is marked in a fraction of the time.
    std::atomic<qsizetype> next{0};
    auto markClients = [&] {
        // The atomic increment hands out each index once, so no two threads write the same mark. A
        // thread stops when its index reaches the size: with 2 clients the indexes 0 and 1 are
        // worked on and whoever draws 2 leaves the loop.
        for (qsizetype i = next++; i < clients.size(); i = next++) {
            const QString &client = clients[i];
            if (addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier(client)) {
                ++m_added;
            } else {
                // One failed mark does not stop the rest. The remaining clients are still tried,
                // and the step fails as a whole after the threads have finished.
                log(1, method,
                    QStringLiteral("Failed to add %1 client's identifier to the deleted documents directory")
                        .arg(client));
                ++m_failedToAdd;
            }
        }
    };
    // One helper per 16 clients, three at most: 15 clients give 0, 16 give 1, 40 give 2, and 48 or
    // more give 3. Together with the calling thread, up to four calls of the marking step run at
    // the same time, so an override of it must cope with that.
    const int helpers = int(std::min<qsizetype>(clients.size() / 16, 3));
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i)
        threads.emplace_back(markClients);
    // The calling thread takes part, so short lists are fully handled even when no helper was
    // started.
    markClients();
    // The helpers use next, clients and the lambda by reference, all of which live in this call,
    // so they must be joined before it goes on. The join also makes the counts below final.
    for (std::thread &thread : threads)
        thread.join();
    if (m_added.load() == m_toAdd.load()) {
        log(100, method,
            QStringLiteral(
                "Finished adding client identifiers to the DeletedClients directory for this document."));
        beginDeletingDocumentPlistInDeletedDocumentsDirectory();
        return;
    }
    failStep(method,
             QStringLiteral("One or more client identifiers failed to be added to the the DeletedClients "
                            "directory for this document."));
}

// 8b
void QSXDocumentRegistrationOperation::beginDeletingDocumentPlistInDeletedDocumentsDirectory()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginDeletingDocumentPlistInDeletedDocumentsDirectory";
    log(60, method,
        QStringLiteral("Deleting document's identifier.plist file from the DeletedDocuments directory"));
    // Reached after every mark was written, or when there was nobody to mark. A failed mark ends
    // the operation earlier and leaves the document's plist in DeletedDocuments.
    if (!deleteDocumentInfoPlistFromDeletedDocumentsDirectory()) {
        failStep(method,
                 QStringLiteral("Failed to delete document's identifier.plist file from DeletedDocuments "
                                "directory"));
        return;
    }
    log(100, method,
        QStringLiteral("Deleted document's identifier.plist file from DeletedDocuments directory"));
    beginCreatingClientDirectoriesInRemoteDocumentDirectories();
}

// 9
void QSXDocumentRegistrationOperation::beginCheckForClientDirectoryInDocumentSyncChangesDirectory()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginCheckForClientDirectoryInDocumentSyncChangesDirectory";
    log(50, method,
        QStringLiteral("Checking for client's directory inside the document's SyncChanges directory"));
    // The client's folder in SyncChanges is the evidence that it has registered before. If it is
    // there, the deletion check is skipped and only the integrity key is compared.
    switch (checkWhetherClientDirectoryExistsInRemoteDocumentSyncChangesDirectory()) {
    case 1:
        log(100, method, QStringLiteral("Client's directory exists"));
        // Remembered for step 11, which ends the registration for such a client after taking over
        // the remote key instead of creating its folders.
        m_clientHasSynchronized.store(true);
        beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey();
        return;
    case -1:
        log(100, method, QStringLiteral("Client's directory does not exist"));
        beginCheckWhetherClientWasDeletedFromRemoteDocument();
        return;
    default:
        failStep(method, QStringLiteral("Error checking for status of client's directory"));
    }
}

// 10
void QSXDocumentRegistrationOperation::beginCheckWhetherClientWasDeletedFromRemoteDocument()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginCheckWhetherClientWasDeletedFromRemoteDocument";
    log(60, method,
        QStringLiteral("Checking whether this client has previously been deleted from synchronizing with "
                       "this document"));
    // As with the deleted document, -1 means deleted and 1 means not deleted. The deleted case
    // goes through the delegate's warning first, and the mark is removed after that.
    switch (checkWhetherClientWasDeletedFromRemoteDocument()) {
    case -1:
        warnDelegateToDeleteLocalFilesAndPullDownStoreBecauseOfDeletion(true);
        return;
    case 1:
        log(100, method, QStringLiteral("Client wasn't deleted"));
        beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey();
        return;
    default:
        failStep(method, QStringLiteral("Error checking whether client was deleted from remote document"));
    }
}

// 10b
void QSXDocumentRegistrationOperation::beginDeletingClientIdentifierFileFromDeletedClientsDirectory()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginDeletingClientIdentifierFileFromDeletedClientsDirectory";
    log(60, method, QStringLiteral("Deleting client's file from document's DeletedClients directory"));
    if (!deleteClientIdentifierFileFromDeletedClientsDirectory()) {
        failStep(method,
                 QStringLiteral("Failed to delete client's file from document's DeletedClients directory"));
        return;
    }
    log(100, method, QStringLiteral("Deleted client's file from document's DeletedClients directory"));
    // Clearing the local key makes step 11 take over the remote one instead of comparing. The
    // client's folder was missing on this path, so step 11 then goes on to create its folders.
    setIntegrityKey(QString());
    beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey();
}

// 11
void QSXDocumentRegistrationOperation::beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey";
    log(60, method, QStringLiteral("Fetching remote integrity key"));
    // Fetched before the local key is looked at, because both outcomes need it: to adopt it or to
    // compare with it. A document whose key cannot be read fails here.
    const std::optional<QString> remote = fetchRemoteIntegrityKey();
    if (!remote) {
        failStep(method, QStringLiteral("Failed to fetch an integrity key"));
        return;
    }
    const QString local = integrityKey();
    // An empty local key means there is nothing to compare, either because none was set for this
    // client or because it was cleared after a warning. The remote key is then accepted as it
    // stands.
    if (local.isEmpty()) {
        log(100, method, QStringLiteral("Setting local integrity key"));
        setIntegrityKey(*remote);
        if (m_clientHasSynchronized.load())
            operationDidCompleteSuccessfully();
        else
            beginCreatingClientDirectoriesInRemoteDocumentDirectories();
        return;
    }
    if (local == *remote) {
        log(50, method, QStringLiteral("Integrity keys match, so document registration complete"));
        operationDidCompleteSuccessfully();
        return;
    }
    log(60, method, QStringLiteral("Integrity keys do not match"));
    // The local data belongs to a document with another key. For example, local A against remote B
    // warns the delegate, clears A and comes back to this step, which then adopts B.
    warnDelegateToDeleteLocalFilesAndPullDownStoreBecauseOfDeletion(false);
}

// 12
void QSXDocumentRegistrationOperation::beginCreatingClientDirectoriesInRemoteDocumentDirectories()
{
    const char *method =
        "QSXDocumentRegistrationOperation beginCreatingClientDirectoriesInRemoteDocumentDirectories";
    log(60, method,
        QStringLiteral("Creating client's directories inside the document's SyncChanges and SyncCommands "
                       "directories"));
    // Last step for a new document and for a client joining an existing one. Success is reported
    // only after the folders exist, since the SyncChanges folder is what later registrations look
    // for.
    if (!createClientDirectoriesInRemoteDocumentDirectories()) {
        failStep(method, QStringLiteral("Error creating client's directories"));
        return;
    }
    log(100, method, QStringLiteral("Created client's directories, so registration is complete"));
    operationDidCompleteSuccessfully();
}

// 13
void QSXDocumentRegistrationOperation::warnDelegateToDeleteLocalFilesAndPullDownStoreBecauseOfDeletion(
    bool clientWasDeleted)
{
    auto self = std::static_pointer_cast<QSXDocumentRegistrationOperation>(shared_from_this());
    // Both causes, a deleted client and a key that differs, reach the delegate through this same
    // call, so the delegate cannot tell them apart by the callback alone.
    DelegateCommunications::alertDelegateOnMainThread(
        syncEnvironment().environment().mainExecutor(), self, true,
        &QSXDocumentRegistrationOperationDelegate::
            registrationOperationDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument);
    // A deleted client still has its mark in DeletedClients, which has to go before the key check;
    // that step also clears the local key. With a mismatch there is no mark to remove.
    if (clientWasDeleted) {
        beginDeletingClientIdentifierFileFromDeletedClientsDirectory();
        return;
    }
    log(60,
        "QSXDocumentRegistrationOperation warnDelegateToDeleteLocalFilesAndPullDownStoreBecauseOfDeletion",
        QStringLiteral("Delegate warned that integrity didn't match"));
    // The key must be emptied before step 11 runs again. With the old key still set it would find
    // the same mismatch, warn again and never finish; with an empty one it takes over the remote
    // key.
    setIntegrityKey(QString());
    beginCheckWhetherRemoteIntegrityKeyMatchesLocalKey();
}

// Storage steps of the abstract operation.

int QSXDocumentRegistrationOperation::checkWhetherRemoteDocumentDirectoryExists()
{
    // The base versions of the storage steps report themselves as not overridden and return their
    // failure value. For the int checks that is 0, which sends the calling step to its default
    // branch and so to failStep.
    methodNotOverridden("QSXDocumentRegistrationOperation checkWhetherRemoteDocumentDirectoryExists");
    return 0;
}

int QSXDocumentRegistrationOperation::checkWhetherRemoteDocumentWasDeleted()
{
    methodNotOverridden("QSXDocumentRegistrationOperation checkWhetherRemoteDocumentWasDeleted");
    return 0;
}

bool QSXDocumentRegistrationOperation::createRemoteDocumentDirectoryStructure()
{
    methodNotOverridden("QSXDocumentRegistrationOperation createRemoteDocumentDirectoryStructure");
    return false;
}

// The dictionary arrives complete, and an override only has to store it. False ends the
// registration before an integrity key is generated.
bool QSXDocumentRegistrationOperation::saveRemoteDocumentInfoPlistFromDictionary(const QVariantMap &)
{
    methodNotOverridden("QSXDocumentRegistrationOperation saveRemoteDocumentInfoPlistFromDictionary");
    return false;
}

// An override must return the key the document really uses, which may be another device's, and
// nullopt when saving failed. Step 6 stores the returned key without checking it further.
std::optional<QString> QSXDocumentRegistrationOperation::saveIntegrityKey(const QString &)
{
    methodNotOverridden("QSXDocumentRegistrationOperation saveIntegrityKey");
    return std::nullopt;
}

std::optional<QStringList>
QSXDocumentRegistrationOperation::fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication()
{
    methodNotOverridden(
        "QSXDocumentRegistrationOperation fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication");
    return std::nullopt;
}

// Called from several threads at once by step 8a, so an override may not rely on unguarded shared
// state.
bool QSXDocumentRegistrationOperation::addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier(
    const QString &)
{
    methodNotOverridden(
        "QSXDocumentRegistrationOperation addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier");
    return false;
}

bool QSXDocumentRegistrationOperation::deleteDocumentInfoPlistFromDeletedDocumentsDirectory()
{
    methodNotOverridden(
        "QSXDocumentRegistrationOperation deleteDocumentInfoPlistFromDeletedDocumentsDirectory");
    return false;
}

int QSXDocumentRegistrationOperation::checkWhetherClientDirectoryExistsInRemoteDocumentSyncChangesDirectory()
{
    methodNotOverridden("QSXDocumentRegistrationOperation "
                        "checkWhetherClientDirectoryExistsInRemoteDocumentSyncChangesDirectory");
    return 0;
}

// An override returns nullopt when it has no key to offer. Step 11 adopts whatever else it gets
// when the local key is empty.
std::optional<QString> QSXDocumentRegistrationOperation::fetchRemoteIntegrityKey()
{
    methodNotOverridden("QSXDocumentRegistrationOperation fetchRemoteIntegrityKey");
    return std::nullopt;
}

int QSXDocumentRegistrationOperation::checkWhetherClientWasDeletedFromRemoteDocument()
{
    methodNotOverridden("QSXDocumentRegistrationOperation checkWhetherClientWasDeletedFromRemoteDocument");
    return 0;
}

bool QSXDocumentRegistrationOperation::deleteClientIdentifierFileFromDeletedClientsDirectory()
{
    methodNotOverridden(
        "QSXDocumentRegistrationOperation deleteClientIdentifierFileFromDeletedClientsDirectory");
    return false;
}

bool QSXDocumentRegistrationOperation::createClientDirectoriesInRemoteDocumentDirectories()
{
    methodNotOverridden(
        "QSXDocumentRegistrationOperation createClientDirectoriesInRemoteDocumentDirectories");
    return false;
}

// The file-based storage steps.

QString QSXFileManagerBasedDocumentRegistrationOperation::integrityKeyDirectoryPath() const
{
    // The names of the files in this folder are the keys themselves, so listing it is enough to
    // learn the candidates.
    return slash(thisDocumentDirectoryPath, QSXRemoteNames::IntegrityKey);
}

QString QSXFileManagerBasedDocumentRegistrationOperation::deletedClientPlistPath() const
{
    // Identifier, dot and plist extension: the same name that
    // addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier gives the mark when
    // another client writes it. The two must stay alike, or a marked client would not find its
    // file.
    return slash(thisDocumentDeletedClientsDirectoryPath,
                 clientIdentifier() + QLatin1Char('.') + QSXRemoteNames::PlistExtension);
}

int QSXFileManagerBasedDocumentRegistrationOperation::checkWhetherRemoteDocumentDirectoryExists()
{
    // Answers 1 or -1 and not 0, so with this subclass the step's error branch is not taken.
    return fileExists(thisDocumentDirectoryPath) ? 1 : -1;
}

int QSXFileManagerBasedDocumentRegistrationOperation::checkWhetherRemoteDocumentWasDeleted()
{
    // The signs are swapped against the other existence checks: a plist found in DeletedDocuments
    // means the document was deleted, hence -1.
    return fileExists(deletedDocumentsThisDocumentIdentifierPlistPath) ? -1 : 1;
}

bool QSXFileManagerBasedDocumentRegistrationOperation::createRemoteDocumentDirectoryStructure()
{
    Error failure;
    if (createDirectoryHierarchy(QSXUtilities::remoteDocumentDirectoryHierarchy(), thisDocumentDirectoryPath,
                                 &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError,
                                     "QSXFileManagerBasedDocumentRegistrationOperation "
                                     "createRemoteDocumentDirectoryStructure"));
    return false;
}

bool QSXFileManagerBasedDocumentRegistrationOperation::saveRemoteDocumentInfoPlistFromDictionary(
    const QVariantMap &documentInfo)
{
    const char *method =
        "QSXFileManagerBasedDocumentRegistrationOperation saveRemoteDocumentInfoPlistFromDictionary";
    const QString destination = slash(thisDocumentDirectoryPath, QSXRemoteNames::DocumentInfoFile);
    // Without encryption the plist goes straight to its place in the document's folder.
    if (!shouldUseEncryption()) {
        if (writeObject(documentInfo, destination))
            return true;
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, method));
        return false;
    }
    // Encryption works from file to file, so the plist is first written to the temporary directory
    // and its encrypted form is then put in the document's folder. The readable version is not
    // written to the remote path.
    const QString plain = slash(tempFileDirectoryPath(), QSXRemoteNames::DocumentInfoFile);
    if (!writeObject(documentInfo, plain)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, method));
        return false;
    }
    Error failure;
    std::shared_ptr<PMQCryptor> cryptor = createCryptorIfNecessary();
    if (!cryptor->encryptFileAtLocation(plain, destination, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
        return false;
    }
    return true;
}

// Has three outcomes that callers must keep apart: nullopt when the folder could not be listed,
// with the error already set; an empty string when no key was found; otherwise the winning key.
// Saving and fetching both use it, so that they choose by the same rule.
std::optional<QString> QSXFileManagerBasedDocumentRegistrationOperation::winningIntegrityKey()
{
    const char *method = "QSXFileManagerBasedDocumentRegistrationOperation winningIntegrityKey";
    Error failure;
    const std::optional<QStringList> names = contentsOfDirectory(integrityKeyDirectoryPath(), &failure);
    if (!names) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return std::nullopt;
    }
    // The choice is made from the names and, through the callback, from the attributes of the
    // files. The callback gets a bare name and has to put the folder in front of it.
    return QSXIntegrityKeys::winningName(syncEnvironment(), *names, [this](const QString &name) {
        return attributesOfItem(slash(integrityKeyDirectoryPath(), name));
    });
}

std::optional<QString> QSXFileManagerBasedDocumentRegistrationOperation::saveIntegrityKey(const QString &key)
{
    const char *method = "QSXFileManagerBasedDocumentRegistrationOperation saveIntegrityKey";
    Error failure;
    const QString path = slash(integrityKeyDirectoryPath(), key);
    // The key is carried by the file's name; the content only records which client wrote it.
    const QVariantMap content{{OriginalDeviceIdentifierKey, clientIdentifier()}};
    if (!writeData(KeyedArchiver::archivedDataWithRootObject(content), path, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return std::nullopt;
    }
    // Another device may have made the document at the same time and
    // written a key of its own: read the folder again and take the winner.
    std::optional<QString> winner = winningIntegrityKey();
    // The error was set by winningIntegrityKey, so it is not set again here.
    if (!winner)
        return std::nullopt;
    // If the new listing shows no key, the one just written without an error is used.
    if (winner->isEmpty())
        return key;
    // Say this device wrote B and the winner is A: the file B is removed, A is returned, and step
    // 6 stores A as the local key. Both devices then hold the same key. The winner is returned
    // whether or not the removal succeeds.
    if (*winner != key) {
        log(60, method, QStringLiteral("Another device's integrity key was written first; using it"));
        removeItem(path);
    }
    return winner;
}

std::optional<QStringList> QSXFileManagerBasedDocumentRegistrationOperation::
    fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication()
{
    Error failure;
    // Returns the plain folder listing, this client and any stray entries included. Step 7 does
    // the filtering.
    std::optional<QStringList> names = contentsOfDirectory(clientDevicesDirectoryPath, &failure);
    if (!names)
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                         "QSXFileManagerBasedDocumentRegistrationOperation "
                                         "fetchListOfIdentifiersOfAllRegisteredClientsForThisApplication"));
    return names;
}

bool QSXFileManagerBasedDocumentRegistrationOperation::
    addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier(const QString &client)
{
    const char *method = "QSXFileManagerBasedDocumentRegistrationOperation "
                         "addDeviceInfoPlistToDocumentDeletedClientsForClientWithIdentifier";
    Error failure;
    // The client name comes from a folder listing, so both paths are built with
    // QSXPathComponents::join, which can fail and say why. An empty source skips the second join,
    // and the reason in failure stays the first one.
    const QString source =
        QSXPathComponents::join(syncEnvironment(), slash(clientDevicesDirectoryPath, client),
                                QSXRemoteNames::DeviceInfoFile, &failure);
    const QString destination =
        source.isEmpty()
            ? QString()
            : QSXPathComponents::join(syncEnvironment(), thisDocumentDeletedClientsDirectoryPath,
                                      client + QLatin1Char('.') + QSXRemoteNames::PlistExtension, &failure);
    // The copy is tried only when both paths could be built. Whichever of the three calls failed,
    // its reason is passed on in the error below.
    if (!destination.isEmpty() && copyItem(source, destination, &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
    return false;
}

bool QSXFileManagerBasedDocumentRegistrationOperation::deleteDocumentInfoPlistFromDeletedDocumentsDirectory()
{
    Error failure;
    // The registration comes here only after step 2 found this very plist, so the file is expected
    // to exist.
    if (removeItem(deletedDocumentsThisDocumentIdentifierPlistPath, &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                     "QSXFileManagerBasedDocumentRegistrationOperation "
                                     "deleteDocumentInfoPlistFromDeletedDocumentsDirectory"));
    return false;
}

int QSXFileManagerBasedDocumentRegistrationOperation::
    checkWhetherClientDirectoryExistsInRemoteDocumentSyncChangesDirectory()
{
    return fileExists(thisDocumentSyncChangesThisClientDirectoryPath) ? 1 : -1;
}

std::optional<QString> QSXFileManagerBasedDocumentRegistrationOperation::fetchRemoteIntegrityKey()
{
    // An empty winner and a failed listing are told apart: the second already carries its error
    // and is just passed on.
    std::optional<QString> winner = winningIntegrityKey();
    if (!winner)
        return std::nullopt;
    if (winner->isEmpty()) {
        // A document without a key cannot be checked against; say so
        // instead of failing without an error.
        setError(QSXError::errorWithCode(
            syncEnvironment(), QSXError::RemoteIntegrityKeyDirectoryMissingError,
            "QSXFileManagerBasedDocumentRegistrationOperation fetchRemoteIntegrityKey"));
        return std::nullopt;
    }
    return winner;
}

int QSXFileManagerBasedDocumentRegistrationOperation::checkWhetherClientWasDeletedFromRemoteDocument()
{
    // A mark found under this client's name means it was deleted from the document, so the answer
    // is -1, as the calling step expects.
    return fileExists(deletedClientPlistPath()) ? -1 : 1;
}

bool QSXFileManagerBasedDocumentRegistrationOperation::deleteClientIdentifierFileFromDeletedClientsDirectory()
{
    Error failure;
    // Removes the file that the check above found, through the same path helper. With it gone, a
    // later registration no longer takes this client for a deleted one.
    if (removeItem(deletedClientPlistPath(), &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                     "QSXFileManagerBasedDocumentRegistrationOperation "
                                     "deleteClientIdentifierFileFromDeletedClientsDirectory"));
    return false;
}

bool QSXFileManagerBasedDocumentRegistrationOperation::createClientDirectoriesInRemoteDocumentDirectories()
{
    const char *method =
        "QSXFileManagerBasedDocumentRegistrationOperation createClientDirectoriesInRemoteDocumentDirectories";
    Error failure;
    for (const QString &path :
         {thisDocumentSyncChangesThisClientDirectoryPath, thisDocumentSyncCommandsThisClientDirectoryPath}) {
        // A folder that is already there is passed over, so the step also succeeds when one of the
        // two, or both, were made earlier. The first folder that cannot be created ends the step.
        if (fileExists(path))
            continue;
        if (!createDirectory(path, false, &failure)) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
            return false;
        }
    }
    return true;
}

} // namespace lk
