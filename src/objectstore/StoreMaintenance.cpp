/*
 * Handles SQLite stores as whole units: a database file plus a hidden support folder beside it
 * that holds external data. Reading the metadata is the gate: replacing a store and giving one a
 * new identifier both go through it before they change anything. Copying works on a store its
 * coordinator still holds, under that coordinator's lock, while replacing insists that the store
 * has left the coordinator. Both do their work under unique temporary names and finish with
 * renames, so a failure can be undone. Errors travel through an optional pointer, next to a false
 * or empty result.
 */
#include "objectstore/StoreMaintenance.h"

#include "foundation/FileDescriptor.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcObjectStore)

namespace lk {

namespace {

Error makeError(qint64 code, const QString &text, const QString &path)
{
    return Error(ManagedObjectContext::ErrorDomain, code,
                 {{Error::LocalizedDescriptionKey, text}, {QStringLiteral("NSFilePath"), path}});
}

// The constant false lets a bool method fail in one statement, `return setError(...)`. Methods
// that answer a map or string ignore it and return an empty value. A null error pointer only drops
// the details.
bool setError(Error *error, qint64 code, const QString &text, const QString &path)
{
    if (error)
        *error = makeError(code, text, path);
    return false;
}

// A connection that is closed on every path out.
class Connection
{
public:
    Connection(const QString &path, int flags)
    {
        // SQLite usually hands back a handle even when opening fails, so m_db can be set while
        // m_ok stays false. That handle supplies message() and must still be closed. NOMUTEX means
        // a connection may be used by one thread at a time, which holds while each one is a local
        // of a single call.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            sqlite3_extended_result_codes(m_db, 1);
            // A statement that meets another connection's lock retries for up to 5000 ms before it
            // fails as busy.
            sqlite3_busy_timeout(m_db, 5000);
            m_ok = true;
        }
    }
    // Closing a null handle does nothing, so this also covers an open that gave no handle.
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    bool ok() const { return m_ok; }
    sqlite3 *db() const { return m_db; }
    QString message() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString(); }
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3 *m_db = nullptr;
    bool m_ok = false;
};

// Answers an empty map when the query cannot be prepared. That covers a file that is no database
// too, because SQLite reads the file's content at the first statement and not when opening it. If
// a key occurs twice, the later row wins.
QVariantMap readMetadata(sqlite3 *db)
{
    QVariantMap values;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM _metadata", -1, &stmt, nullptr) != SQLITE_OK)
        return values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto text = [&](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                     sqlite3_column_bytes(stmt, column));
        };
        values.insert(text(0), text(1));
    }
    sqlite3_finalize(stmt);
    return values;
}

// ".<base>_SUPPORT" beside the store: the folder that holds the external
// data folder.
QString supportDirectory(const QString &storePath)
{
    // Only the last extension is dropped: "/data/Notes.v2.sqlite" gives "/data/.Notes.v2_SUPPORT".
    // Stores in one folder whose names differ only in that extension therefore map to the same
    // support folder.
    const QFileInfo info(storePath);
    return info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral("_SUPPORT");
}

bool renamePath(const QString &from, const QString &to)
{
    // A plain rename: never the copy a cross-device move would fall back to.
    std::error_code ec;
    // The error_code overload reports failure without throwing. On POSIX a rename silently
    // replaces an existing file, so callers have to make sure beforehand that the target name is
    // free.
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), ec);
    return !ec;
}

bool exists(const QString &path)
{
    // QFileInfo::exists follows links and answers false for a dangling one. The second test
    // catches that case, since such a link still occupies the name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Copies one file to a new file (never over an existing one) with the
// kernel's copy where it can, read and write where it cannot; false with
// errno set. QFile::copy goes through a temporary file in small blocks,
// which costs several times as much on a folder of media files.
bool copyFile(const QString &source, const QString &destination)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info
    {
    };
    // O_EXCL makes the open fail if the name is taken. The mask keeps the permission bits and
    // drops the file type: 0100644 & 07777 is 0644, from which the process's umask may still take
    // bits away.
    const int out = ::fstat(in, &info) == 0
                        ? ::open(QFile::encodeName(destination).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777)
                        : -1;
    bool ok = out >= 0;
    if (ok) {
        if (const int failure = copyBytes(in, out)) {
            errno = failure;
            ok = false;
        }
    }
    const int saved = errno;
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok) {
        ::unlink(QFile::encodeName(destination).constData());
        errno = saved;
    }
    return ok;
}

} // namespace

QString StoreMaintenance::externalDataDirectory(const QString &storePath)
{
    return supportDirectory(storePath) + QStringLiteral("/_EXTERNAL_DATA");
}

QVariantMap StoreMaintenance::metadataForSqliteStore(const QString &path, Error *error)
{
    // Checked first so that a missing path or a folder gets its own message instead of SQLite's
    // general open failure.
    if (!QFileInfo(path).isFile()) {
        setError(error, ManagedObjectContext::PersistentStoreOpenError,
                 QStringLiteral("There is no store file."), path);
        return {};
    }
    Connection connection(path, SQLITE_OPEN_READONLY);
    const QVariantMap values = connection.ok() ? readMetadata(connection.db()) : QVariantMap();
    // Both keys are required, which tells a store from any other SQLite database. The identifier
    // must also have text, while for the model version it is enough that the key is there.
    if (values.value(QStringLiteral("storeIdentifier")).toString().isEmpty() ||
        !values.contains(QStringLiteral("modelVersion"))) {
        setError(error, ManagedObjectContext::PersistentStoreOpenError,
                 QStringLiteral("The file is not a readable store: %1").arg(connection.message()), path);
        return {};
    }
    return values;
}

// The order matters: take the coordinator's lock, start a read transaction, copy the database,
// copy the external files, end the transaction, then rename. The lock is held until the method
// returns.
bool StoreMaintenance::copyStore(PersistentStoreCoordinator &coordinator, PersistentStore &store,
                                 const QString &destinationFolder, Error *error)
{
    // No save of this coordinator can commit while the copy is made.
    std::lock_guard lock(coordinator.mutex());
    if (!coordinator.persistentStores().contains(&store))
        return setError(error, ManagedObjectContext::PersistentStoreOpenError,
                        QStringLiteral("The store is not in this coordinator."), store.path());
    if (store.path().isEmpty())
        return setError(error, ManagedObjectContext::PersistentStoreOpenError,
                        QStringLiteral("The store keeps no file to copy."), destinationFolder);
    const QString destination = QDir(destinationFolder).absoluteFilePath(QFileInfo(store.path()).fileName());
    // The support folder is checked as well as the file, because an orphaned folder would
    // otherwise get in the way of the copy's own external data.
    if (exists(destination) || exists(supportDirectory(destination)))
        return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                        QStringLiteral("There is already a store at the destination."), destination);
    if (!QDir().mkpath(destinationFolder))
        return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                        QStringLiteral("Cannot create the destination folder."), destinationFolder);

    // A read transaction of our own on the file: other connections cannot
    // commit until it ends, so the database and the external files copied
    // under it belong together.
    Connection source(store.path(), SQLITE_OPEN_READONLY);
    // BEGIN alone takes no lock and fixes no state; the first read does. The SELECT is there to
    // force that read before anything is copied, and it also fails here if the file cannot be read
    // as a database.
    if (!source.ok() || !source.exec("BEGIN") || !source.exec("SELECT COUNT(*) FROM sqlite_master"))
        return setError(error, ManagedObjectContext::PersistentStoreOpenError,
                        QStringLiteral("Cannot read the store: %1").arg(source.message()), store.path());

    // Placed in the destination folder itself, so that the final renames stay within one file
    // system.
    const QString temporary =
        destination + QStringLiteral(".copying-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString temporarySupport = temporary + QStringLiteral("_SUPPORT");
    auto cleanUp = [&] {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-journal"));
        QDir(temporarySupport).removeRecursively();
    };
    {
        Connection target(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup *backup =
            target.ok() ? sqlite3_backup_init(target.db(), "main", source.db(), "main") : nullptr;
        // Stays an error when the target did not open or the backup could not start, so both cases
        // end in the failure branch below.
        int rc = SQLITE_ERROR;
        if (backup) {
            // -1 copies all remaining pages in one call; SQLITE_DONE is then the only result that
            // means a complete copy.
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
        }
        // The copy is one self-contained file whatever the original's mode.
        if (rc != SQLITE_DONE || !target.exec("PRAGMA journal_mode=DELETE")) {
            const QString message = target.message();
            cleanUp();
            return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                            QStringLiteral("Cannot copy the store: %1").arg(message), destination);
        }
    }

    // The source folder is the one the store reports, but the copy goes into the default layout,
    // where externalDataDirectory() finds it from the new path. Without a source folder no support
    // folder is made.
    const QDir externalSource(store.externalDataDirectory());
    const QString externalTarget = temporarySupport + QStringLiteral("/_EXTERNAL_DATA");
    if (externalSource.exists()) {
        if (!QDir().mkpath(externalTarget)) {
            cleanUp();
            return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                            QStringLiteral("Cannot create the external data folder of the copy."),
                            externalTarget);
        }
        // Only files directly in the folder are taken; subfolders are not entered.
        for (const QFileInfo &file : externalSource.entryInfoList(QDir::Files | QDir::Hidden)) {
            // A file still being written by a save in progress belongs to no
            // committed state this copy can see; a file that went away
            // between the listing and the copy was no longer referenced.
            if (file.fileName().startsWith(QLatin1Char('.')) && file.fileName().endsWith(QLatin1String(".partial")))
                continue;
            if (!copyFile(file.absoluteFilePath(), externalTarget + QLatin1Char('/') + file.fileName())) {
                if (!QFileInfo::exists(file.absoluteFilePath()))
                    continue;
                cleanUp();
                return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                                QStringLiteral("Cannot copy the external data file %1.").arg(file.fileName()),
                                file.absoluteFilePath());
            }
        }
    }
    // The transaction must last until the external files are copied, since it ties them to the
    // database's state.
    source.exec("COMMIT");

    // The support folder moves first and the database last, so a store file never shows up at the
    // destination before its external data. If the second rename fails, the folder already moved
    // is removed again.
    if ((QDir(temporarySupport).exists() && !renamePath(temporarySupport, supportDirectory(destination))) ||
        !renamePath(temporary, destination)) {
        QDir(supportDirectory(destination)).removeRecursively();
        cleanUp();
        return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                        QStringLiteral("Cannot move the copy into place."), destination);
    }
    return true;
}

bool StoreMaintenance::replaceStore(const PersistentStoreCoordinator &coordinator, const QString &storePath,
                                    const QString &replacementPath, Error *error)
{
    const QString target = QFileInfo(storePath).absoluteFilePath();
    // Both paths are made absolute, so that a relative and an absolute spelling of the same path
    // match. Stores without a file are passed over.
    for (PersistentStore *store : coordinator.persistentStores()) {
        if (!store->path().isEmpty() && QFileInfo(store->path()).absoluteFilePath() == target)
            return setError(
                error, ManagedObjectContext::PersistentStoreSaveError,
                QStringLiteral("The store is still in use; remove it from the coordinator first."), target);
    }

    // The download must be a whole, intact store on its own.
    for (const char *suffix : {"-journal", "-wal"}) {
        if (exists(replacementPath + QLatin1String(suffix)))
            return setError(error, ManagedObjectContext::PersistentStoreOpenError,
                            QStringLiteral("The replacement is not a single closed store file."),
                            replacementPath);
    }
    {
        // This block closes the checking connection before any file is moved.
        Error metadataError;
        if (metadataForSqliteStore(replacementPath, &metadataError).isEmpty()) {
            if (error)
                *error = metadataError;
            return false;
        }
        Connection check(replacementPath, SQLITE_OPEN_READONLY);
        sqlite3_stmt *stmt = nullptr;
        QString result;
        // The check gives the single row "ok" for an intact file, otherwise a description of a
        // problem; (1) stops it after the first. If no row comes at all, result stays empty and
        // the connection's message is reported instead.
        if (check.ok() &&
            sqlite3_prepare_v2(check.db(), "PRAGMA integrity_check(1)", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (result != QLatin1String("ok"))
            return setError(error, ManagedObjectContext::PersistentStoreOpenError,
                            QStringLiteral("The replacement store is damaged: %1")
                                .arg(result.isEmpty() ? check.message() : result),
                            replacementPath);
    }

    // Everything of the old store goes aside first (journals included: a
    // leftover journal would be played into the new file), then the new
    // files move in. Each step is undone in reverse when a later one fails.
    const QString stamp = QStringLiteral(".replaced-") + QUuid::createUuid().toString(QUuid::Id128);
    std::vector<std::pair<QString, QString>> done; // from, to
    // A missing source counts as success but is not recorded, so a store without journals or
    // support folder passes, and the undo touches only what really moved.
    auto move = [&](const QString &from, const QString &to) {
        if (!exists(from))
            return true;
        if (!renamePath(from, to))
            return false;
        done.emplace_back(from, to);
        return true;
    };
    const QString support = supportDirectory(target);
    bool ok = true;
    for (const QString &suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        ok = ok && move(target + suffix, target + suffix + stamp);
    ok = ok && move(support, support + stamp);
    // Marks where the old store's entries end. With a database, a -wal file and a support folder
    // set aside, it is 3: entries 0 to 2 are deleted at the end, while later ones are the new
    // store's files and must stay.
    const size_t asideCount = done.size();
    // These renames cannot cross file systems, so a replacement on another volume fails here and
    // everything is moved back.
    ok = ok && move(supportDirectory(replacementPath), support);
    ok = ok && move(replacementPath, target);
    if (!ok) {
        // Reverse order is required: the new files must leave the store's names before the old
        // ones can return to them.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (!renamePath(it->second, it->first))
                qCWarning(lcObjectStore) << "cannot move back" << it->second << "to" << it->first;
        }
        return setError(error, ManagedObjectContext::PersistentStoreSaveError,
                        QStringLiteral("Cannot move the replacement into place; the old store is kept."),
                        target);
    }
    // The new store is already in place, so a leftover that cannot be deleted is only logged and
    // the call still succeeds.
    for (size_t i = 0; i < asideCount; ++i) {
        const QString &aside = done[i].second;
        if (QFileInfo(aside).isDir() ? !QDir(aside).removeRecursively() : !QFile::remove(aside))
            qCWarning(lcObjectStore) << "cannot remove the replaced file" << aside;
    }
    return true;
}

QString StoreMaintenance::assignNewStoreIdentifier(const QString &path, Error *error)
{
    Error metadataError;
    // Refuses anything that is not a store before a writable connection is opened.
    if (metadataForSqliteStore(path, &metadataError).isEmpty()) {
        if (error)
            *error = metadataError;
        return {};
    }
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Connection connection(path, SQLITE_OPEN_READWRITE);
    sqlite3_stmt *stmt = nullptr;
    bool ok =
        connection.ok() &&
        sqlite3_prepare_v2(connection.db(), "UPDATE _metadata SET value = ?1 WHERE key = 'storeIdentifier'",
                           -1, &stmt, nullptr) == SQLITE_OK;
    if (ok) {
        const QByteArray text = identifier.toUtf8();
        // SQLITE_TRANSIENT makes SQLite keep its own copy of the bytes, as the array ends before
        // the statement is finalized.
        sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        // An UPDATE that matches no row also ends in SQLITE_DONE, so the count of changed rows is
        // what proves the identifier was written.
        ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_changes(connection.db()) == 1;
    }
    sqlite3_finalize(stmt);
    if (!ok) {
        setError(error, ManagedObjectContext::PersistentStoreSaveError,
                 QStringLiteral("Cannot give the store a new identifier: %1").arg(connection.message()),
                 path);
        return {};
    }
    return identifier;
}

} // namespace lk
