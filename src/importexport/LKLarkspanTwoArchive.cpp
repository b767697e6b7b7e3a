/*
 * Makes, locks, removes and sweeps the temporary work folders of imports and exports, and checks
 * the shape of an archive's property list. makeWorkFolder() creates a folder and records an open,
 * locked descriptor for it in g_locks; WorkFolderGuard later deletes the folder and closes that
 * descriptor. sweepWorkFolders() tries the same lock on folders it finds, so a folder in use is
 * passed over. validateEnvelope() shares no state with these and recurses through the cases by way
 * of validateCases().
 */
#include "importexport/LKLarkspanTwoArchive.h"

#include "foundation/Logging.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QVariant>

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::LarkspanTwoArchive {

namespace {

// The locks this process holds on its work folders, by path. A work folder
// whose lock can be taken belongs to no running process: its maker was
// killed before it could remove it.
QMutex g_locksMutex;
// The descriptor must stay open for as long as the folder is in use, because closing it gives up
// the flock. The mutex guards the table when work folders are made and removed on different
// threads.
QHash<QString, int> g_locks;

void lockWorkFolder(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // LOCK_NB makes this fail at once instead of waiting for another holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    QMutexLocker lock(&g_locksMutex);
    g_locks.insert(path, fd);
}

void unlockWorkFolder(const QString &path)
{
    QMutexLocker lock(&g_locksMutex);
    const int fd = g_locks.take(path);
    // take() answers 0 for a path with no recorded lock, and this test keeps that answer from
    // closing descriptor 0.
    if (fd > 0)
        ::close(fd);
}

} // namespace

QString makeWorkFolder(const Paths &paths, const QString &prefix, Error *error)
{
    Error folderError;
    const QString temporary = paths.temporaryDirectory(&folderError);
    if (temporary.isEmpty()) {
        if (error)
            *error = folderError;
        return {};
    }
    // mkdtemp() writes the final name over the six X characters in this buffer, so name holds the
    // real path afterwards.
    QByteArray name = QFile::encodeName(QDir(temporary).filePath(prefix + QStringLiteral("-XXXXXX")));
    if (!::mkdtemp(name.data())) {
        // Kept at once, since the calls that build the message may change errno.
        const int code = errno;
        if (error)
            *error = Error::withDescription(
                QStringLiteral("LKErrorDomain"), 0,
                QObject::tr("A work folder could not be made in \u201c%1\u201d.").arg(temporary),
                QString::fromLocal8Bit(std::strerror(code)));
        return {};
    }
    lockWorkFolder(QFile::decodeName(name));
    return QFile::decodeName(name);
}

namespace {

bool validateCases(const QVariant &cases, int depth, QString *why)
{
    // The root list has depth 0 and each collection adds one, so a list at depth 64 passes and one
    // at depth 65 is refused. This bounds the recursion here and also the importer's, which walks
    // the same lists without a limit of its own.
    if (depth > 64) {
        *why = QObject::tr("Its cases are nested too deeply.");
        return false;
    }
    // The exact type is tested because toList() turns a value of another type into an empty list,
    // which would pass as a list without cases.
    if (cases.typeId() != QMetaType::QVariantList) {
        *why = QObject::tr("Its list of cases is not a list.");
        return false;
    }
    for (const QVariant &element : cases.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) {
            *why = QObject::tr("One of its cases is not a dictionary.");
            return false;
        }
        const QVariantMap dictionary = element.toMap();
        if (dictionary.contains(TitleKey) && dictionary.value(TitleKey).typeId() != QMetaType::QString) {
            *why = QObject::tr("The title of one of its cases is not text.");
            return false;
        }
        // "cases" is asked for before "notes", as the importer does, so a dictionary with both is
        // checked as a collection and its notes are not looked at. One with neither key passes and
        // is imported as a manual case without notes.
        if (dictionary.contains(CasesKey)) {
            if (!validateCases(dictionary.value(CasesKey), depth + 1, why))
                return false;
        } else if (dictionary.contains(NotesKey)) {
            const QVariant notes = dictionary.value(NotesKey);
            if (notes.typeId() != QMetaType::QVariantList) {
                *why = QObject::tr("The notes of one of its cases are not a list.");
                return false;
            }
            for (const QVariant &note : notes.toList()) {
                if (note.typeId() != QMetaType::QVariantMap) {
                    *why = QObject::tr("One of its notes is not a dictionary.");
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

bool validateEnvelope(const QVariant &root, Error *error)
{
    QString why;
    if (root.typeId() != QMetaType::QVariantMap)
        why = QObject::tr("Its list of notes is missing or unreadable.");
    else if (!root.toMap().contains(CasesKey))
        why = QObject::tr("Its list of cases is missing.");
    else
        validateCases(root.toMap().value(CasesKey), 0, &why);
    // The text in why carries the verdict: each refusal sets it, so an empty one means the shape
    // is right.
    if (why.isEmpty())
        return true;
    if (error)
        *error = Error::withDescription(QStringLiteral("LKErrorDomain"), 0, why);
    return false;
}

WorkFolderGuard::~WorkFolderGuard()
{
    if (m_path.isEmpty())
        return;
    // The lock outlasts the removal, so a sweep in another process cannot take the folder while it
    // is being deleted.
    QDir(m_path).removeRecursively();
    unlockWorkFolder(m_path);
}

int sweepWorkFolders(const Paths &paths)
{
    const QString temporary = paths.temporaryDirectory();
    if (temporary.isEmpty())
        return 0;
    // The prefixes must match those given to makeWorkFolder(); a folder with a new prefix is not
    // swept until it is added here. "ArchiveExport-a1B2c3" matches, while "ArchiveExport-old" does
    // not.
    static const QRegularExpression ours(QStringLiteral("^(ArchiveExport|ArchiveImport|PreviousVersionImport|"
                                                        "StudyArchive|StudyArchiveExport)-[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QStringList names = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = QDir(temporary).filePath(name);
        // O_NOFOLLOW refuses a symbolic link, so the sweep does not delete what a link points to.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // a link, or gone meanwhile
        struct stat st;
        // A lock that cannot be taken is held by the process at work there.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A flock belongs to the open descriptor, not to the process, so a folder this process
            // itself has locked is also refused above. The new lock is held until the close()
            // below, after the removal.
            if (QDir(path).removeRecursively()) {
                ++removed;
                qCInfo(lcImportExport).noquote()
                    << "Removed" << path << "left by an interrupted import or export";
            }
        }
        ::close(fd);
    }
    return removed;
}

} // namespace lk::LarkspanTwoArchive
