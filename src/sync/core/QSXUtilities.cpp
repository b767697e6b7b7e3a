/*
 * Creates the remote folder trees and builds the warning records, errors and key names that the
 * sync engine shares. A folder tree is a nested map: createDirectoryHierarchy makes the target,
 * then createLevel walks the map depth first and calls the given folder maker for each path, by
 * default one built on stat and mkdir. The maker reports a plain file-system error, and the walk
 * wraps it once in an engine error. Warnings start from syncWarningOfType, to which the change-set
 * variant adds its own keys. The functions keep no state between calls.
 */
#include "sync/core/QSXUtilities.h"

#include "foundation/UniqueId.h"
#include "sync/core/QSXError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace lk {

const QString QSXUtilities::SyncWarningTypeKey = QStringLiteral("kQSXSyncWarningType");
const QString QSXUtilities::SyncWarningDescriptionKey = QStringLiteral("kQSXSyncWarningDescription");
const QString QSXUtilities::SyncWarningEntityNameKey = QStringLiteral("kQSXSyncWarningEntityName");
const QString QSXUtilities::SyncWarningRelatedObjectEntityNameKey =
    QStringLiteral("kQSXSyncWarningRelatedObjectEntityName");
const QString QSXUtilities::SyncWarningAttributesKey = QStringLiteral("kQSXSyncWarningAttributes");
const QString QSXUtilities::SyncWarningClientIdentifierKey =
    QStringLiteral("kQSXSyncWarningClientIdentifier");
const QString QSXUtilities::SyncWarningFileNameKey = QStringLiteral("kQSXSyncWarningFileName");
const QString QSXUtilities::SyncWarningMessageKey = QStringLiteral("kQSXSyncWarningMessage");
const QString QSXUtilities::PosixErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString QSXUtilities::FilePathKey = QStringLiteral("NSFilePath");

namespace {

// An empty map ends a branch of the tree: createLevel still makes the folder named by the key,
// then loops zero times over its contents.
QVariantMap leaf()
{
    return {};
}

// Makes path and its missing parents; an existing folder is fine, anything
// else in the way (a file, a link to a file) is a failure. Answers 0 or the
// errno of the failure.
int makeDirectories(const QString &path)
{
    // Cleaning the path removes a trailing slash, so that the last slash found below separates the
    // folder from its parent. "/a/b/c/" becomes "/a/b/c", and the parent to make is "/a/b" rather
    // than the same folder again.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat info
    {
    };
    // stat follows links, so a link to a folder counts as a folder. When it fails for whatever
    // reason, the code goes on and lets mkdir name the error.
    if (::stat(native.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const int slash = native.lastIndexOf('/');
    // The recursion ends at a folder that exists, or where no parent is left in the path: the
    // slash is at 0 in "/a", and there is none (-1) in "a".
    if (slash > 0) {
        if (const int failure = makeDirectories(QFile::decodeName(native.left(slash))))
            return failure;
    }
    // EEXIST is not yet a failure: another process may have made the folder since the first stat.
    // The second stat tells that case from a file or a dangling link under the same name, which
    // gives ENOTDIR.
    if (::mkdir(native.constData(), 0777) == 0 || errno == EEXIST)
        return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    return errno;
}

// Makes each folder before descending into it, because its children's paths go through it. A
// QVariantMap iterates in key order, so siblings are made alphabetically, not in the order in
// which the tree is written.
bool createLevel(const SyncEnvironment &environment, const QVariantMap &hierarchy, const QString &parent,
                 const QSXUtilities::DirectoryMaker &makeDirectory, Error *error)
{
    for (auto it = hierarchy.cbegin(); it != hierarchy.cend(); ++it) {
        const QString path = parent + QLatin1Char('/') + it.key();
        Error failure;
        if (!makeDirectory(path, &failure)) {
            // Wrapped only here, at the level that failed; the levels above pass the false on and
            // leave the error untouched. Folders made before the failure stay, and a later call
            // accepts them as existing.
            if (error)
                *error = QSXError::errorWithCode(environment, QSXError::FileManagerError, failure,
                                                 "QSXUtilities::createDirectoryHierarchy");
            return false;
        }
        if (!createLevel(environment, it.value().toMap(), path, makeDirectory, error))
            return false;
    }
    return true;
}

// Gives makeDirectories the shape of a DirectoryMaker, turning its errno into an Error that
// carries the path.
bool makeDirectoriesOrFail(const QString &path, Error *error)
{
    if (const int failure = makeDirectories(path)) {
        if (error)
            *error = QSXUtilities::fileSystemError(failure, path);
        return false;
    }
    return true;
}

} // namespace

Error QSXUtilities::fileSystemError(int errnoCode, const QString &path)
{
    QVariantMap info;
    // The text is copied at once, as strerror may reuse its buffer on the next call.
    info.insert(Error::LocalizedDescriptionKey, QString::fromLocal8Bit(std::strerror(errnoCode)));
    info.insert(FilePathKey, path);
    return Error(PosixErrorDomain, errnoCode, info);
}

QString QSXUtilities::uuidString()
{
    return UniqueId::processUniqueString();
}

QVariantMap QSXUtilities::remoteGlobalAppDirectoryHierarchy()
{
    return {
        {QStringLiteral("ClientDevices"), leaf()},
        {QStringLiteral("Documents"), leaf()},
        {QStringLiteral("Encryption"), leaf()},
        {QStringLiteral("Information"), QVariantMap{{QStringLiteral("DeletedDocuments"), leaf()},
                                                    {QStringLiteral("DeletedClients"), leaf()}}},
    };
}

QVariantMap QSXUtilities::remoteDocumentDirectoryHierarchy()
{
    // The two WholeStore entries are different folders, one directly in the document folder and
    // one inside TemporaryFiles. With the nested one the tree makes eight folders, besides the
    // document folder itself.
    return {
        {QStringLiteral("WholeStore"), leaf()},
        {QStringLiteral("SyncChanges"), leaf()},
        {QStringLiteral("SyncCommands"), leaf()},
        {QStringLiteral("RecentSyncs"), leaf()},
        {QStringLiteral("DeletedClients"), leaf()},
        {QStringLiteral("IntegrityKey"), leaf()},
        {QStringLiteral("TemporaryFiles"), QVariantMap{{QStringLiteral("WholeStore"), leaf()}}},
    };
}

bool QSXUtilities::createDirectoryHierarchy(const SyncEnvironment &environment, const QVariantMap &hierarchy,
                                            const QString &targetPath, Error *error)
{
    return createDirectoryHierarchy(environment, hierarchy, targetPath, makeDirectoriesOrFail, error);
}

bool QSXUtilities::createDirectoryHierarchy(const SyncEnvironment &environment, const QVariantMap &hierarchy,
                                            const QString &targetPath, const DirectoryMaker &makeDirectory,
                                            Error *error)
{
    // Cleared first, so that after a success the caller does not find an error left from an
    // earlier call.
    if (error)
        *error = Error();
    // createLevel joins with a slash of its own; uncleaned, a target "Remote/" would give
    // "Remote//Documents".
    const QString target = QDir::cleanPath(targetPath);
    Error failure;
    // The target is made on its own before the walk, so it comes to exist even when the hierarchy
    // is empty.
    if (!makeDirectory(target, &failure)) {
        if (error)
            *error = QSXError::errorWithCode(environment, QSXError::FileManagerError, failure,
                                             "QSXUtilities::createDirectoryHierarchy");
        return false;
    }
    return createLevel(environment, hierarchy, target, makeDirectory, error);
}

// Takes an int, so numbers outside the enum are possible; they end in the default, as
// UnknownWarning does. The texts are not translated, unlike the message in changeSetWarningOfType.
QString QSXUtilities::syncWarningDescription(int type)
{
    switch (type) {
    case AttributeChangeObjectNotFoundWarning:
        return QStringLiteral("Object not found locally for attribute sync change");
    case RelationshipChangeObjectNotFoundWarning:
        return QStringLiteral("Object not found locally for relationship sync change");
    case DeletionObjectNotFoundWarning:
        return QStringLiteral("Object not found locally for deletion sync change");
    case LocalAttributeChangeRemotelyDeletedWarning:
        return QStringLiteral("Object with attributes changed locally has already been deleted remotely");
    case LocalRelationshipChangeRemotelyDeletedWarning:
        return QStringLiteral("Object with relationships changed locally has already been deleted remotely");
    case RemoteAttributeChangeLocallyDeletedWarning:
        return QStringLiteral("Object with attributes changed remotely has been deleted locally");
    case RemoteRelationshipChangeLocallyDeletedWarning:
        return QStringLiteral("Object with relationships changed remotely has been deleted locally");
    case AttributeChangeFailedWarning:
        return QStringLiteral("Attribute sync change could not be applied");
    case UnreadableChangeSetWarning:
        return QStringLiteral("Sync change set cannot be read, so it and the later sets of its device wait");
    case NewerVersionChangeSetWarning:
        return QStringLiteral(
            "Sync change set was written by a newer version, so it and the later sets of its device wait");
    default:
        return QStringLiteral("Unknown");
    }
}

QVariantMap QSXUtilities::syncWarningOfType(int type, const QString &entityName,
                                            const QString &relatedObjectEntityName,
                                            const QVariantMap &attributes)
{
    QVariantMap warning;
    warning.insert(SyncWarningTypeKey, type);
    warning.insert(SyncWarningDescriptionKey, syncWarningDescription(type));
    // Empty values add no key, so a reader has to test whether the key is present. Type and
    // description are there in every record.
    if (!entityName.isEmpty())
        warning.insert(SyncWarningEntityNameKey, entityName);
    if (!relatedObjectEntityName.isEmpty())
        warning.insert(SyncWarningRelatedObjectEntityNameKey, relatedObjectEntityName);
    if (!attributes.isEmpty())
        warning.insert(SyncWarningAttributesKey, attributes);
    return warning;
}

QVariantMap QSXUtilities::changeSetWarningOfType(int type, const QString &clientIdentifier,
                                                 const QString &fileName)
{
    QVariantMap warning = syncWarningOfType(type);
    warning.insert(SyncWarningClientIdentifierKey, clientIdentifier);
    warning.insert(SyncWarningFileNameKey, fileName);
    // Every type other than NewerVersionChangeSetWarning gets the second text. The macro only
    // marks the literals for the translation tools; the lookup happens in translate below, whose
    // context must stay the same "QSXUtilities" for the translation to be found.
    const char *text =
        type == NewerVersionChangeSetWarning
            ? QT_TRANSLATE_NOOP(
                  "QSXUtilities",
                  "The changes from the device \u201c%1\u201d in the file \u201c%2\u201d were made "
                  "by a newer version of this program. That device\u2019s changes wait until this "
                  "computer runs the newer version; nothing on this computer was lost.")
            : QT_TRANSLATE_NOOP(
                  "QSXUtilities",
                  "The changes from the device \u201c%1\u201d in the file \u201c%2\u201d cannot be "
                  "read. That device\u2019s changes wait until the file is readable again or "
                  "gone; nothing on this computer was lost.");
    // The two-argument arg fills both places in one pass. With chained calls, a device identifier
    // containing "%2" would have the file name put into it.
    warning.insert(SyncWarningMessageKey,
                   QCoreApplication::translate("QSXUtilities", text).arg(clientIdentifier, fileName));
    return warning;
}

QString QSXUtilities::userDefaultsKeyForKey(const QString &key)
{
    return QStringLiteral("QSXync.") + key;
}

QString
QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(const QString &documentIdentifier)
{
    // The prefixes are added from the inside out: "D1" becomes "integrityKey.D1" here, then
    // "QSXync.integrityKey.D1". Changing either one makes keys already stored under the old name
    // unreachable.
    return userDefaultsKeyForKey(QStringLiteral("integrityKey.") + documentIdentifier);
}

} // namespace lk
