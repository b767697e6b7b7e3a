/*
 * Keeps a file of note keys while an import runs, so that batches already saved can be undone.
 * Keys are recorded before their batch is saved, and the file is removed when the import is
 * committed. A file that still exists therefore marks an unfinished import: rolling back or
 * sweeping reads its keys, deletes those notes and only then removes the file.
 */
#include "importexport/LKImportJournal.h"

#include "foundation/Logging.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNote.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lk {

// A sweep finds a leftover journal by this name alone, so after a change of name a file written
// under the old one would go unnoticed.
const QString LKImportJournal::FileName = QStringLiteral("ImportInProgress.keys");

namespace {

// Notes deleted per save when a journal is rolled back.
constexpr int DeleteStep = 2000;

// The code is an errno value handed in by the caller, because later calls may overwrite errno
// itself.
Error journalError(const QString &path, int code)
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("The import could not keep track of what it saved."),
                                  QObject::tr("Check that the disk has room, then try again."))
        .withUnderlyingError(Error::withDescription(
            QStringLiteral("NSPOSIXErrorDomain"), code,
            QStringLiteral("%1: %2").arg(path, QString::fromUtf8(std::strerror(code)))));
}

QList<qint64> readKeys(const QString &path)
{
    QList<qint64> keys;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return keys;
    while (!in.atEnd()) {
        bool ok = false;
        const qint64 key = in.readLine().trimmed().toLongLong(&ok);
        // A line cut short by a kill is no key (nothing was saved for it).
        if (ok && key > 0)
            keys.append(key);
    }
    return keys;
}

} // namespace

LKImportJournal::LKImportJournal(LKLibrary *library) : m_library(library), m_path(pathFor(library)) {}

LKImportJournal::~LKImportJournal() = default;

QString LKImportJournal::pathFor(const LKLibrary *library)
{
    // A null library gives an empty path. Recording then fails, while commit, rollBack and sweep
    // find nothing to remove.
    return library ? QDir(library->rootPath()).filePath(FileName) : QString();
}

bool LKImportJournal::record(const QList<qint64> &noteKeys, Error *error)
{
    if (m_path.isEmpty()) {
        if (error)
            *error = journalError(QStringLiteral("(no library)"), ENOENT);
        return false;
    }
    QByteArray lines;
    for (qint64 key : noteKeys)
        lines += QByteArray::number(key) + '\n';
    const QByteArray path = QFile::encodeName(m_path);
    // O_APPEND puts this batch's keys after those of earlier batches, so the file covers the whole
    // import so far. Only the owner can read or write a newly created file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = journalError(m_path, errno);
        return false;
    }
    // Set once the file is open, so it also holds when the write or sync below fails.
    m_recorded = true;
    qsizetype written = 0;
    // A write may take only part of the data: if 4 of 10 bytes go out, the next call starts at
    // offset 4 with 6 left. An interrupted call is simply repeated.
    while (written < lines.size()) {
        const ssize_t n = ::write(fd, lines.constData() + written, size_t(lines.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Kept before close, which may change errno.
            const int code = errno;
            ::close(fd);
            if (error)
                *error = journalError(m_path, code);
            return false;
        }
        written += n;
    }
    // On disk before the batch's save, so that a kill after the save finds
    // the keys.
    const bool synced = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!synced) {
        if (error)
            *error = journalError(m_path, code);
        return false;
    }
    return true;
}

// Removing the file is what makes the import final: a later sweep finds no keys, and the saved
// notes stay.
void LKImportJournal::commit()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_recorded = false;
}

bool LKImportJournal::rollBack(Error *error)
{
    if (m_path.isEmpty() || !QFile::exists(m_path))
        return true;
    // The journal is removed only after the notes are gone. If deleting fails, it stays, and a
    // later rollBack or sweep can try again.
    if (!deleteNotes(m_library, readKeys(m_path), error))
        return false;
    commit();
    return true;
}

bool LKImportJournal::sweep(LKLibrary *library, Error *error)
{
    // Works from the library alone, since the journal object that wrote the file may be long gone.
    // It must not run during an import, whose journal would look unfinished and whose saved notes
    // would be deleted.
    const QString path = pathFor(library);
    if (path.isEmpty() || !QFile::exists(path))
        return true;
    const QList<qint64> keys = readKeys(path);
    qCWarning(lcImportExport).noquote()
        << "An import did not finish; removing the" << keys.size() << "notes it had saved";
    if (!deleteNotes(library, keys, error))
        return false;
    QFile::remove(path);
    return true;
}

// Deletes in steps, each with its own save: 4,500 keys make steps of 2,000, 2,000 and 500. If a
// save fails, the earlier steps stay deleted. A repeat starts again from the first key, and null
// entries in the lookup are skipped.
bool LKImportJournal::deleteNotes(LKLibrary *library, const QList<qint64> &keys, Error *error)
{
    LKManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
    if (!main)
        return false;
    const std::shared_ptr<PersistentStoreCoordinator> coordinator = main->sharedPersistentStoreCoordinator();
    const QList<PersistentStore *> stores =
        coordinator ? coordinator->persistentStores() : QList<PersistentStore *>();
    const EntityDescription *entity = main->model().entityNamed(LKNote::EntityName);
    if (stores.isEmpty() || !entity)
        return false;
    // Beside the main context, as the batches were saved, and recorded for
    // sync as they were.
    LKManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, coordinator,
                                   main->environment());
    context.setDocumentSyncManager(main->documentSyncManager());
    context.setLibrary(library);
    for (qsizetype at = 0; at < keys.size(); at += DeleteStep) {
        QList<ObjectID> ids;
        // A key does not say which store it belongs to, so an id is made for each store: with two
        // stores, a full step looks up 4,000 ids.
        for (qsizetype i = at; i < std::min(keys.size(), at + DeleteStep); ++i)
            for (PersistentStore *store : stores)
                ids.append(ObjectID(entity, store, keys.at(i), false));
        for (ManagedObject *object : context.existingObjectsWithIDs(ids))
            if (object)
                context.deleteObject(object);
        context.processPendingChanges();
        // A step whose notes were not found has no changes and needs no save.
        if (context.hasChanges() && !context.save(error)) {
            qCWarning(lcImportExport).noquote() << "Could not remove the notes of an unfinished import:"
                                                << (error ? error->toString() : QString());
            return false;
        }
        // Clears the context between steps, so that it does not gather the objects of a whole
        // import.
        context.reset();
    }
    return true;
}

} // namespace lk
