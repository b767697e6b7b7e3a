/*
 * Works out why a store failed to open and words the alert that tells the user. The error is
 * walked together with the errors it wraps, and the first cause named in user info settles the
 * matter. Only when none is named, and the chain holds a store-open failure, do access rights,
 * SQLite's result code and the file's header come into play; their order decides which cause wins
 * when several fit. One name table serves both directions, so a cause written into an error can be
 * read back from it. The alert is built from the stored cause and path without opening the file.
 */
#include "library/LKLibraryOpenProblem.h"

#include "library/LKLibrary.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/StoreFileErrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <unistd.h>

namespace lk {

const QString LibraryOpenProblem::StoreFileProblemKey = StoreFileErrors::ProblemKey;
const QString LibraryOpenProblem::StoreFilePathKey = StoreFileErrors::PathKey;

namespace {

using Cause = LibraryOpenProblem::Cause;

// The class has no QObject behind it, so this stands in for QObject::tr(). The context string is
// part of the key under which translations are looked up; changing it would lose them.
QString tr(const char *text)
{
    return QCoreApplication::translate("LibraryOpenProblem", text);
}

// The error and every error it wraps, outermost first.
QList<const Error *> chainOf(const Error &error)
{
    // The pointers lead into the given error and hold only while it lives. A null error gives an
    // empty chain, which diagnose() turns into Cause::None.
    QList<const Error *> chain;
    for (const Error *e = &error; e && !e->isNull(); e = e->underlyingError())
        chain.append(e);
    return chain;
}

// The gate to the outside checks in diagnose(): without one of these three codes in the chain, an
// unnamed error is not taken for a store failure.
bool isStoreOpenError(const Error &e)
{
    return e.is(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError) ||
           e.is(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreIncompatibleVersionError) ||
           e.is(LKLibrary::ErrorDomain, LKLibrary::StoreNotAddedError);
}

bool mayReadAndWrite(const QString &path, bool folder)
{
    // A folder needs write and search rights as well as read, because SQLite creates its journal
    // files beside the store.
    const QByteArray name = QFile::encodeName(path);
    return ::access(name.constData(), folder ? (R_OK | W_OK | X_OK) : (R_OK | W_OK)) == 0;
}

quint32 bigEndian(const QByteArray &bytes, int offset, int length)
{
    // The bytes 0x10 0x00 give 4096. The cast to quint8 keeps a byte such as 0x80 from being
    // sign-extended over the higher bits. The caller makes sure that offset + length lies within
    // the bytes.
    quint32 value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// What the file's first 100 bytes (SQLite's header) and its length tell.
Cause causeFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Cause::Unknown;
    const QByteArray header = file.read(100);
    // The explicit length of 16 keeps the closing zero byte, which belongs to SQLite's signature.
    static const QByteArray magic("SQLite format 3\0", 16);
    // An empty file ends here too, as it is shorter than the signature.
    if (header.size() < magic.size() || !header.startsWith(magic))
        return Cause::NotAStore;
    if (header.size() < 100)
        return Cause::CutShort;
    // The page size has two bytes in the header, too few for 65536, so SQLite writes 1 for that
    // size.
    quint32 pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = bigEndian(header, 28, 4);
    // The page count is kept up to date only while these two agree.
    const bool pagesValid = bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    // With 4096-byte pages and a count of 10, 40960 bytes are due: a file of 40000 fails the
    // remainder test, one of 36864 (nine whole pages) only the count test. The lower bound of 512
    // also keeps a page size of 0 out of the division, and the qint64 product cannot wrap at 32
    // bits.
    const qint64 size = file.size();
    if (pageSize >= 512 && (size % pageSize != 0 || (pagesValid && pages > 0 && size < qint64(pages) * pageSize)))
        return Cause::CutShort;
    return Cause::Unknown;
}

} // namespace

namespace {

const QList<QPair<QString, Cause>> &causeNames()
{
    // Built on the first call. None and Unknown have no row, so nameForCause() gives an empty
    // string for them; a new cause needs a row here to survive the trip through an error.
    static const QList<QPair<QString, Cause>> names{
        {StoreFileErrors::NoPermission, Cause::NoPermission}, {StoreFileErrors::NotAStore, Cause::NotAStore},
        {StoreFileErrors::Damaged, Cause::Damaged},           {StoreFileErrors::CutShort, Cause::CutShort},
        {StoreFileErrors::NewerVersion, Cause::NewerVersion}, {StoreFileErrors::DiskFull, Cause::DiskFull},
    };
    return names;
}

} // namespace

LibraryOpenProblem::Cause LibraryOpenProblem::causeForName(const QString &name)
{
    for (const auto &[text, cause] : causeNames()) {
        if (text == name)
            return cause;
    }
    return Cause::None;
}

QString LibraryOpenProblem::nameForCause(Cause cause)
{
    for (const auto &[text, named] : causeNames()) {
        if (named == cause)
            return text;
    }
    return QString();
}

LibraryOpenProblem LibraryOpenProblem::diagnose(const Error &error, const QString &storePath)
{
    LibraryOpenProblem problem;
    problem.m_storePath = storePath;
    const QList<const Error *> chain = chainOf(error);

    // The store's own word first.
    bool storeError = false;
    int sqliteCode = 0;
    bool incompatible = false;
    // The path is read before the cause, so that the header check below looks at the file this
    // error names. Without a named cause the walk goes on, and a path found deeper replaces an
    // outer one.
    for (const Error *e : chain) {
        const QString path = e->userInfoValue(StoreFilePathKey).toString();
        if (!path.isEmpty())
            problem.m_storePath = path;
        const Cause named = causeForName(e->userInfoValue(StoreFileProblemKey).toString());
        if (named != Cause::None) {
            problem.m_cause = named;
            // "Damaged" is all SQLite can say of a file that simply ends too
            // early; its header tells that apart, and the advice differs.
            if (named == Cause::Damaged && QFileInfo(problem.m_storePath).isFile() &&
                causeFromFile(problem.m_storePath) == Cause::CutShort)
                problem.m_cause = Cause::CutShort;
            return problem;
        }
        // Both flags gather over the whole chain, because the store error may wrap, or be wrapped
        // by, the error that carries the SQLite code.
        storeError = storeError || isStoreOpenError(*e);
        incompatible = incompatible ||
                       e->is(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreIncompatibleVersionError);
        // The outermost code other than 0 is kept; a 0 does not block a later one.
        if (const QVariant code = e->userInfoValue(QStringLiteral("NSSQLiteErrorDomain")); code.isValid() && !sqliteCode)
            sqliteCode = code.toInt();
        // A fallback: this path counts only while the caller's own is still in place.
        if (problem.m_storePath == storePath && e->domain() == ManagedObjectContext::ErrorDomain) {
            const QString filePath = e->userInfoValue(QStringLiteral("NSFilePath")).toString();
            if (!filePath.isEmpty())
                problem.m_storePath = filePath;
        }
    }
    if (!storeError)
        return problem;

    // Then what can be seen from outside.
    const QString path = problem.m_storePath;
    const QFileInfo file(path);
    // SQLite's extended codes keep the primary code in the low byte: 1032 & 0xff is 8,
    // SQLITE_READONLY.
    const int primary = sqliteCode & 0xff;
    if ((file.exists() && !mayReadAndWrite(path, false)) || !mayReadAndWrite(file.absolutePath(), true) ||
        primary == SQLITE_PERM || primary == SQLITE_READONLY || primary == SQLITE_AUTH) {
        problem.m_cause = Cause::NoPermission;
        return problem;
    }
    if (primary == SQLITE_FULL) {
        problem.m_cause = Cause::DiskFull;
        return problem;
    }
    // A store of another version can have a perfectly sound header, so only the error's code tells
    // this cause.
    if (incompatible) {
        problem.m_cause = Cause::NewerVersion;
        return problem;
    }
    if (file.isFile()) {
        const Cause fromFile = causeFromFile(path);
        if (fromFile != Cause::Unknown) {
            problem.m_cause = fromFile;
            return problem;
        }
    }
    // Reached only when the header check told nothing, so a foreign or shortened file has already
    // been given its more exact cause.
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        problem.m_cause = Cause::Damaged;
        return problem;
    }
    // The rights passed above, yet SQLite could not open a file that exists. With the same code
    // and no file, the cause stays Unknown.
    if (primary == SQLITE_CANTOPEN && file.exists()) {
        problem.m_cause = Cause::NoPermission;
        return problem;
    }
    problem.m_cause = Cause::Unknown;
    return problem;
}

AlertPresenter::Alert LibraryOpenProblem::alert() const
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    // The three buttons are the same for each cause, so the caller can act on the answer without
    // looking at the cause.
    alert.defaultButton = tr("Quit");
    alert.alternateButton = tr("New Library");
    alert.otherButton = tr("Open Other Library\u2026");
    const QString path = m_storePath;
    const QString folder = QFileInfo(path).absolutePath();
    // Goes into the advice for all causes but NoPermission and DiskFull.
    const QString untouched = tr("Larkspan has not changed the file.");
    switch (m_cause) {
    case Cause::NoPermission:
        alert.message = tr("Larkspan is not allowed to open the library \u201c%1\u201d.").arg(path);
        alert.information =
            tr("Your user account may not read or change the file or its folder. Give yourself read and write "
               "permission on both (in the file manager's Properties, or with \u201cchmod u+rwX\u201d), then open "
               "Larkspan again. Or make a new library, or open another library folder.");
        break;
    case Cause::NotAStore:
        alert.message = tr("The file \u201c%1\u201d is not a Larkspan library.").arg(path);
        // The two-argument arg() fills both places in one pass; with chained calls, a "%2" inside
        // the first text would be replaced as well.
        alert.information = tr("It may have been put there by another program. %1 Move it out of \u201c%2\u201d and "
                               "open Larkspan again, or make a new library beside it, or open another library "
                               "folder.")
                                .arg(untouched, folder);
        break;
    case Cause::Damaged:
        alert.message = tr("The library \u201c%1\u201d is damaged and cannot be opened.").arg(path);
        alert.information = tr("%1 Put back a copy from a backup and open Larkspan again, or make a new library "
                               "beside it; the damaged file stays where it is.")
                                .arg(untouched);
        break;
    case Cause::CutShort:
        alert.message = tr("The library \u201c%1\u201d is incomplete: the file is shorter than it should be.").arg(path);
        alert.information = tr("It may have been copied only in part, or the disk was full or removed while it was "
                               "written. %1 Copy it again in full or put back a backup, then open Larkspan again; "
                               "or make a new library beside it.")
                                .arg(untouched);
        break;
    case Cause::NewerVersion:
        alert.message = tr("The library \u201c%1\u201d was made by a newer version of Larkspan.").arg(path);
        alert.information = tr("This version cannot open it without losing what the newer version keeps there. %1 "
                               "Install the newer version to open it, or make a new library beside it.")
                                .arg(untouched);
        break;
    case Cause::DiskFull:
        alert.message = tr("There is no room on the disk to open the library \u201c%1\u201d.").arg(path);
        alert.information = tr("Make room on the disk that holds \u201c%1\u201d, then open Larkspan again.").arg(folder);
        break;
    case Cause::None:
    case Cause::Unknown:
        alert.message = tr("The library \u201c%1\u201d could not be opened.").arg(path);
        alert.information = tr("%1 Open Larkspan again; if that does not help, make a new library beside it or open "
                               "another library folder.")
                                .arg(untouched);
        break;
    }
    return alert;
}

} // namespace lk
