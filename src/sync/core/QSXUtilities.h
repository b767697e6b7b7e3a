#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace lk {

class SyncEnvironment;

// Small helpers of the sync engine: unique identifiers, the descriptions of
// the remote folder trees and their creation, synchronisation-warning
// records and the names of the engine's user-default keys.
class QSXUtilities
{
public:
    // Keys of a synchronisation-warning record.
    static const QString SyncWarningTypeKey;                    // "kQSXSyncWarningType"
    static const QString SyncWarningDescriptionKey;             // "kQSXSyncWarningDescription"
    static const QString SyncWarningEntityNameKey;              // "kQSXSyncWarningEntityName"
    static const QString SyncWarningRelatedObjectEntityNameKey; // "kQSXSyncWarningRelatedObjectEntityName"
    static const QString SyncWarningAttributesKey;              // "kQSXSyncWarningAttributes"
    // Of the warnings about a whole change set: the device that published
    // it, the set's file name, and a sentence for the person at the screen.
    static const QString SyncWarningClientIdentifierKey; // "kQSXSyncWarningClientIdentifier"
    static const QString SyncWarningFileNameKey;         // "kQSXSyncWarningFileName"
    static const QString SyncWarningMessageKey;          // "kQSXSyncWarningMessage"

    enum SyncWarningType
    {
        UnknownWarning = 0,
        AttributeChangeObjectNotFoundWarning = 1,
        RelationshipChangeObjectNotFoundWarning = 2,
        DeletionObjectNotFoundWarning = 3,
        LocalAttributeChangeRemotelyDeletedWarning = 4,
        LocalRelationshipChangeRemotelyDeletedWarning = 5,
        RemoteAttributeChangeLocallyDeletedWarning = 6,
        RemoteRelationshipChangeLocallyDeletedWarning = 7,
        AttributeChangeFailedWarning = 8, // applying a remote attribute change raised an exception
        // A whole change set of another device was held back, and that
        // device's later sets with it: its file cannot be read, or it names
        // what only a newer version of the data model has.
        UnreadableChangeSetWarning = 9,
        NewerVersionChangeSetWarning = 10,
    };

    // The file system's failure (an errno) on path, as the underlying error
    // of the engine's file-manager errors.
    static const QString PosixErrorDomain; // "NSPOSIXErrorDomain"
    static const QString FilePathKey;      // "NSFilePath"
    static Error fileSystemError(int errnoCode, const QString &path);

    // A new string unique across processes and machines, never repeated in
    // this process (not a bare UUID). Used for sync ids, client and
    // integrity-key identifiers, change-set names and temporary folders.
    static QString uuidString();

    // The folders to make inside the remote application folder and inside
    // one remote document folder: each key a folder name, each value a map
    // of the folders inside it (empty for a leaf).
    static QVariantMap remoteGlobalAppDirectoryHierarchy();
    static QVariantMap remoteDocumentDirectoryHierarchy();

    // Makes every folder of hierarchy inside targetPath (and targetPath
    // itself when missing), parents first. Folders that already exist are
    // kept. The first failure stops the walk: false, with a QSXError
    // FileManagerError whose underlying error is the file system's.
    static bool createDirectoryHierarchy(const SyncEnvironment &environment, const QVariantMap &hierarchy,
                                         const QString &targetPath, Error *error = nullptr);

    // The same walk, making each folder (targetPath first, then parents
    // before children) with makeDirectory, which makes one folder and its
    // missing parents, keeps one that exists and answers false with the file
    // system's error otherwise; the sync layer passes its coordinated
    // folder creation. The first failure is wrapped as above.
    using DirectoryMaker = std::function<bool(const QString &path, Error *fileSystemError)>;
    static bool createDirectoryHierarchy(const SyncEnvironment &environment, const QVariantMap &hierarchy,
                                         const QString &targetPath, const DirectoryMaker &makeDirectory,
                                         Error *error = nullptr);

    // A warning record of the given type with its description; the entity
    // names and the attributes are left out when empty.
    static QVariantMap syncWarningOfType(int type, const QString &entityName = {},
                                         const QString &relatedObjectEntityName = {},
                                         const QVariantMap &attributes = {});
    static QString syncWarningDescription(int type);
    // The warning of a held-back change set (type 9 or 10): the device, the
    // file and a translated sentence saying what waits and that nothing on
    // this computer was lost.
    static QVariantMap changeSetWarningOfType(int type, const QString &clientIdentifier,
                                              const QString &fileName);

    // "QSXync." followed by key.
    static QString userDefaultsKeyForKey(const QString &key);
    // "QSXync.integrityKey." followed by the document identifier: where the
    // document's local integrity key is kept.
    static QString userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(const QString &documentIdentifier);
};

} // namespace lk
