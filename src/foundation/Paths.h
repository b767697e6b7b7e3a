#pragma once

#include "foundation/Error.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace lk {

// True when name is exactly one plain path component: not empty, not "."
// or "..", and free of "/" and NUL. Every name that comes from outside (an
// archive entry, a media or manifest name, a file name from a peer) is
// checked with this before it is joined to a folder.
bool isPlainPathComponent(const QString &name);

// The per-user folders of the program, on the XDG layout:
//   Application Support -> XDG data home    (~/.local/share)
//   Caches              -> XDG cache home   (~/.cache)
//   Documents           -> the documents folder (~/Documents)
//   preferences         -> XDG config home  (~/.config)
//   Desktop             -> the desktop folder (~/Desktop)
//   runtime folder      -> XDG runtime dir   ($XDG_RUNTIME_DIR, sockets)
//   temporary folder    -> a private folder of this user, mode 0700
// These are the shared per-user roots; callers append the program's own
// folder name (applicationName()) where the program keeps its files there.
//
// A test makes Paths::underHome(dir), which puts every location below dir
// and never touches the real ones, so that two environments in one process
// have separate folders.
class Paths
{
public:
    static const QString ErrorDomain; // "LKPathsErrorDomain"
    enum ErrorCode
    {
        TemporaryFolderError = 1, // the private temporary folder is unusable
    };

    // The running user's real folders (QStandardPaths, which follows the
    // XDG_* variables).
    static std::shared_ptr<Paths> system();
    // Every location below home, laid out as on a real home.
    static std::shared_ptr<Paths> underHome(const QString &home);

    static QString applicationName() { return QStringLiteral("Larkspan"); }

    QString homeDirectory() const { return m_home; }
    QString applicationSupportDirectory() const { return m_data; }
    QString cachesDirectory() const { return m_cache; }
    QString documentsDirectory() const { return m_documents; }
    QString configDirectory() const { return m_config; }
    QString desktopDirectory() const { return m_desktop; }
    // Where the program's sockets go. With no XDG runtime folder (or one
    // that is not a private folder of this user) it is the private
    // temporary folder; empty only when that cannot be made either.
    QString runtimeDirectory() const;

    // The persistent user-defaults file: config/Larkspan/Preferences.plist.
    QString userDefaultsFile() const;

    // The private temporary folder, made on first use: "larkspan-tmp" in
    // the cache home, created with mode 0700. If it already exists it must be
    // a real folder (not a link) owned by this user; a wrong mode is
    // tightened to 0700. Should that fail (someone else owns it), a fresh
    // uniquely named folder is made with mkdtemp in the system temporary
    // folder instead, for this Paths object's life. Returns an empty string
    // and sets error only when no private folder can be made at all.
    QString temporaryDirectory(Error *error = nullptr) const;

    // Makes (or checks) one private folder: created 0700 if missing; an
    // existing one must be a folder owned by the effective user, whose mode
    // is then tightened to 0700. Does not follow a symbolic link at path.
    static bool ensurePrivateDirectory(const QString &path, Error *error = nullptr);

    ~Paths();
    Paths(const Paths &) = delete;
    Paths &operator=(const Paths &) = delete;

private:
    Paths(QString home, QString data, QString cache, QString documents, QString config, QString desktop,
          QString runtime);

    QString m_home;
    QString m_data;
    QString m_cache;
    QString m_documents;
    QString m_config;
    QString m_desktop;
    QString m_runtime; // the XDG runtime folder, or empty

    mutable QMutex m_tempMutex;
    mutable QString m_temp;
    mutable bool m_tempIsFallback = false;
};

} // namespace lk
