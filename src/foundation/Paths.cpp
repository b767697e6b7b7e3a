/*
 * Works out the user's folders and makes the private ones on demand. system() and underHome() only
 * compute path strings; the disk is first touched by runtimeDirectory(), temporaryDirectory() or
 * ensurePrivateDirectory(). The runtime folder falls back to the temporary folder, and that one
 * falls back from the cache to a one-off folder. The temporary folder is chosen once per object
 * and remembered under m_tempMutex.
 */
#include "foundation/Paths.h"

#include "foundation/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

const QString Paths::ErrorDomain = QStringLiteral("LKPathsErrorDomain");

bool isPlainPathComponent(const QString &name)
{
    // Only the exact names "." and ".." are refused here, so "..a" and "a..b" pass. NUL is refused
    // below because a system call would end the name there and open "a" for "a", NUL, "b".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

namespace {

Error temporaryFolderError(const QString &path, const QString &why)
{
    return Error::withDescription(
        Paths::ErrorDomain, Paths::TemporaryFolderError,
        QStringLiteral("The private folder \u201c%1\u201d cannot be used: %2").arg(path, why));
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// Stores the strings as given. Both factories pass absolute paths, except that system() may pass
// an empty runtime folder.
Paths::Paths(QString home, QString data, QString cache, QString documents, QString config, QString desktop,
             QString runtime)
    : m_home(std::move(home)), m_data(std::move(data)), m_cache(std::move(cache)),
      m_documents(std::move(documents)), m_config(std::move(config)), m_desktop(std::move(desktop)),
      m_runtime(std::move(runtime))
{
}

// The folder in the cache is left in place, since its fixed name lets the next Paths object use it
// again.
Paths::~Paths()
{
    // A fallback folder has a one-off name nobody will find again.
    if (m_tempIsFallback && !m_temp.isEmpty())
        QDir(m_temp).removeRecursively();
}

std::shared_ptr<Paths> Paths::system()
{
    // QStandardPaths answers an empty string when it cannot tell; fall back
    // to the XDG defaults below the home folder rather than to a path
    // relative to the working folder or the root.
    const QDir home(QDir::homePath());
    // A relative answer is replaced as well as an empty one: with home /home/u and no usable
    // documents folder the result is /home/u/Documents.
    auto location = [&home](QStandardPaths::StandardLocation which, const char *fallback) {
        const QString path = QStandardPaths::writableLocation(which);
        return QDir::isAbsolutePath(path) ? path : home.absoluteFilePath(QLatin1String(fallback));
    };
    // The runtime folder is taken only from XDG_RUNTIME_DIR: QStandardPaths
    // would make one in shared /tmp under a fixed name when it is unset.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The constructor is private, so std::make_shared could not reach it. A relative
    // XDG_RUNTIME_DIR is treated like an unset one.
    return std::shared_ptr<Paths>(new Paths(home.absolutePath(),
                                            location(QStandardPaths::GenericDataLocation, ".local/share"),
                                            location(QStandardPaths::GenericCacheLocation, ".cache"),
                                            location(QStandardPaths::DocumentsLocation, "Documents"),
                                            location(QStandardPaths::GenericConfigLocation, ".config"),
                                            location(QStandardPaths::DesktopLocation, "Desktop"),
                                            QDir::isAbsolutePath(runtime) ? runtime : QString()));
}

std::shared_ptr<Paths> Paths::underHome(const QString &home)
{
    // A relative home is made absolute against the working folder at this moment, so a later
    // change of working folder does not move the paths. For /tmp/t the cache becomes
    // /tmp/t/.cache.
    const QDir dir(home);
    return std::shared_ptr<Paths>(new Paths(
        dir.absolutePath(), dir.absoluteFilePath(QStringLiteral(".local/share")),
        dir.absoluteFilePath(QStringLiteral(".cache")), dir.absoluteFilePath(QStringLiteral("Documents")),
        dir.absoluteFilePath(QStringLiteral(".config")), dir.absoluteFilePath(QStringLiteral("Desktop")),
        dir.absoluteFilePath(QStringLiteral(".runtime"))));
}

QString Paths::userDefaultsFile() const
{
    return m_config + QLatin1Char('/') + applicationName() + QStringLiteral("/Preferences.plist");
}

QString Paths::runtimeDirectory() const
{
    if (!m_runtime.isEmpty()) {
        // ensurePrivateDirectory() makes only the last level, so the parents must exist first. A
        // failure here needs no check, because the mkdir that follows then fails and reports it.
        QDir().mkpath(QFileInfo(m_runtime).absolutePath());
        Error problem;
        if (ensurePrivateDirectory(m_runtime, &problem))
            return m_runtime;
        qCWarning(lcFoundation).noquote() << problem.toString() << "- using the private temporary folder";
    }
    return temporaryDirectory();
}

bool Paths::ensurePrivateDirectory(const QString &path, Error *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = temporaryFolderError(path, why);
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no error yet: the checks below decide whether it is usable, and they
    // also run on a folder just made.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(errnoText(errno));

    // Checked through a descriptor opened without following links, so that
    // what is checked is what is tightened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A symbolic link or a plain file at the path ends up here, and gets a clearer text than the
    // system's own.
    if (fd < 0)
        return fail(errno == ELOOP || errno == ENOTDIR ? QStringLiteral("it is not a folder")
                                                       : errnoText(errno));
    struct stat info
    {
    };
    bool ok = true;
    // The reason is collected instead of returned at once, so that the descriptor is closed on
    // each path and errno is read before close() can change it.
    QString why;
    if (::fstat(fd, &info) != 0) {
        ok = false;
        why = errnoText(errno);
    } else if (info.st_uid != ::geteuid()) {
        ok = false;
        why = QStringLiteral("it belongs to another user");
    } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        // Reached only when the mode differed from 0700 and could not be changed. The mask 07777
        // includes the set-id and sticky bits, so 01700 is tightened just as 0755 is.
        ok = false;
        why = errnoText(errno);
    }
    ::close(fd);
    if (!ok)
        return fail(why);
    if (error)
        *error = Error();
    return true;
}

QString Paths::temporaryDirectory(Error *error) const
{
    // Held for the whole call, so that two threads asking at once cannot make two folders.
    QMutexLocker lock(&m_tempMutex);
    if (!m_temp.isEmpty()) {
        if (error)
            *error = Error();
        return m_temp;
    }
    const QString preferred = m_cache + QStringLiteral("/larkspan-tmp");
    Error problem;
    if (QDir().mkpath(m_cache) && ensurePrivateDirectory(preferred, &problem)) {
        m_temp = preferred;
        if (error)
            *error = Error();
        return m_temp;
    }
    // A failed mkpath() skips ensurePrivateDirectory() and leaves problem unset, so the reason is
    // supplied here.
    if (problem.isNull())
        problem = temporaryFolderError(m_cache, QStringLiteral("the folder cannot be made"));
    qCWarning(lcFoundation).noquote() << problem.toString() << "- using a one-off folder instead";

    // mkdtemp makes a fresh, unpredictable name with mode 0700 atomically.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/larkspan-XXXXXX"));
    // mkdtemp() replaces the six X characters in the buffer itself, so pattern holds the real name
    // afterwards. On failure m_temp stays empty and the next call tries everything again.
    if (::mkdtemp(pattern.data()) == nullptr) {
        if (error)
            *error = temporaryFolderError(QDir::tempPath(), errnoText(errno)).withUnderlyingError(problem);
        return {};
    }
    m_temp = QFile::decodeName(pattern);
    // Tells the destructor to delete the folder with all its contents.
    m_tempIsFallback = true;
    if (error)
        *error = Error();
    return m_temp;
}

} // namespace lk
