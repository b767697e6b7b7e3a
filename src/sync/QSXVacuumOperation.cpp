/*
 * Deletes this device's old change sets from the shared folder in three steps that run strictly in
 * order. The base class asks a subclass for two dates, the oldest whole store and the least recent
 * client sync, then derives a cut-off and hands it to the removal step. A failed step ends the run
 * before anything later happens, and a missing date ends it successfully with nothing deleted. The
 * file-based subclass answers both date questions from modification times and removes in batches.
 * The cut-off and the removal count live in atomics, so other threads can read them while the
 * operation runs.
 */
#include "sync/QSXVacuumOperation.h"

#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "sync/QSXRemotePaths.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace lk {

const QString QSXVacuumOperation::ClockMarginKey = QStringLiteral("QSXync.vacuumClockMarginSeconds");

namespace {

// Works in whole milliseconds, so finer digits are dropped from the log text only: 1500000000 ns
// becomes 1500 ms and prints as 1970-01-01T00:00:01.500Z. The comparisons elsewhere keep full
// nanoseconds.
QString dateText(qint64 timeNs)
{
    return QDateTime::fromMSecsSinceEpoch(timeNs / 1000000).toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QSXVacuumOperation::QSXVacuumOperation(SyncEnvironment &environment,
                                       std::weak_ptr<QSXOperationDelegate> delegate)
    : QSXOperation(environment, std::move(delegate))
{
}

std::optional<qint64> QSXVacuumOperation::earliestDateForFilesToKeep() const
{
    // The flag is read before the value, the reverse of the order in which mainBody writes them. A
    // caller that sees the flag set therefore gets the computed cut-off and not the initial 0.
    if (!m_haveCutOff.load())
        return std::nullopt;
    return m_cutOffNs.load();
}

void QSXVacuumOperation::mainBody()
{
    const char *method = "QSXVacuumOperation mainBody";
    log(60, method, QStringLiteral("Finding out the modification date of the oldest `WholeStore` file."));
    // The date steps record the detailed error themselves through setError; this method only names
    // the step that failed and stops.
    const DateAnswer wholeStore = findOutDateOfOldestWholeStore();
    if (wholeStore.kind == DateAnswer::Failed) {
        failStep(method, QStringLiteral("Failed to determine the least recent whole store date"));
        return;
    }
    if (wholeStore.kind == DateAnswer::Date)
        log(100, method,
            QStringLiteral("Oldest whole store modification date identified as: %1")
                .arg(dateText(wholeStore.timeNs)));

    log(60, method,
        QStringLiteral(
            "Finding out the date on which the least-recently-synchronized client performed a sync"));
    const DateAnswer recentSync = findOutLeastRecentClientSyncDate();
    if (recentSync.kind == DateAnswer::Failed) {
        failStep(method, QStringLiteral("Failed to determine the least recent client sync date"));
        return;
    }
    if (recentSync.kind == DateAnswer::Date)
        log(100, method,
            QStringLiteral("Least recent client sync date identified as %1")
                .arg(dateText(recentSync.timeNs)));

    // Without both dates some device may still need every change set (one
    // that has taken no whole store, or never synchronised): keep them all.
    if (wholeStore.kind != DateAnswer::Date || recentSync.kind != DateAnswer::Date) {
        log(20, method,
            QStringLiteral("No whole store or no recent synchronisation to date the cut-off by, so removing "
                           "nothing"));
        // Ends as a success, and since m_haveCutOff is still false, earliestDateForFilesToKeep()
        // goes on answering nothing.
        operationDidCompleteSuccessfully();
        return;
    }

    double margin = QSXVacuumOperation::DefaultClockMarginSeconds;
    const QVariant configured = syncEnvironment().environment().userDefaults().objectForKey(ClockMarginKey);
    // An unset default keeps the seven days, while a negative setting is raised to 0. Without that
    // clamp, a negative margin would push the cut-off past the two dates and delete change sets
    // that are still needed.
    if (configured.isValid())
        margin = std::max(0.0, UserDefaults::toDouble(configured));
    // With a whole store from day 20, a last sync on day 15 and the default margin of 604800
    // seconds, the cut-off falls on day 8. The earlier date has to win, because a device may
    // depend on either one.
    const qint64 cutOff = std::min(wholeStore.timeNs, recentSync.timeNs) - qint64(margin * 1e9);
    // The value goes in before the flag that announces it; swapped, a reader could see the flag
    // and still load 0.
    m_cutOffNs.store(cutOff);
    m_haveCutOff.store(true);

    log(60, method, QStringLiteral("Removing unneeded SyncChangeSet files uploaded by this client"));
    if (!removeOldSyncChangeSetFiles(cutOff)) {
        failStep(method, QStringLiteral("Failed to remove old sync change set files"));
        return;
    }
    log(100, method, QStringLiteral("Removed old sync change set files"));
    operationDidCompleteSuccessfully();
}

// The file-based vacuum.

QString
QSXFileManagerBasedVacuumOperation::pathToWholeStoreFileForClientWithIdentifier(const QString &client) const
{
    const QString directory =
        QSXPathComponents::join(syncEnvironment(), thisDocumentWholeStoreDirectoryPath, client, nullptr);
    return directory.isEmpty() ? QString() : directory + QLatin1Char('/') + QSXRemoteNames::WholeStoreFile;
}

// Takes the minimum over the stores whose attributes can be read. An entry without a readable
// store is passed over, and its error counts only when no store at all gave a date.
QSXVacuumOperation::DateAnswer QSXFileManagerBasedVacuumOperation::findOutDateOfOldestWholeStore()
{
    const char *method = "QSXFileManagerBasedVacuumOperation findOutDateOfOldestWholeStore";
    Error failure;
    const std::optional<QStringList> names =
        contentsOfDirectory(thisDocumentWholeStoreDirectoryPath, &failure);
    if (!names) {
        // An empty DateAnswer means failure, because kind defaults to Failed; a folder that cannot
        // be listed is thereby kept apart from an empty one, which gives NoDate.
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return {};
    }
    std::optional<qint64> oldest;
    Error skipped;
    for (const QString &name : *names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString store = pathToWholeStoreFileForClientWithIdentifier(name);
        Error readFailure;
        const std::optional<FileAttributes> attributes =
            store.isEmpty() ? std::nullopt : attributesOfItem(store, &readFailure);
        if (!attributes) {
            // "SharedExternalData" and damaged entries have no store.
            skipped = store.isEmpty() ? QSXError::errorWithCode(syncEnvironment(),
                                                                QSXError::UnexpectedFileLocationError, method)
                                      : readFailure;
            continue;
        }
        oldest = oldest ? std::min(*oldest, attributes->modificationTimeNs) : attributes->modificationTimeNs;
    }
    if (oldest)
        return {DateAnswer::Date, *oldest};
    // Entries were seen but none gave a date, so this is a failure and not NoDate. A folder that
    // is empty or holds only hidden names never sets skipped and reaches the NoDate answer below.
    if (!skipped.isNull()) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, skipped, method));
        return {};
    }
    return {DateAnswer::NoDate, 0};
}

QSXVacuumOperation::DateAnswer QSXFileManagerBasedVacuumOperation::findOutLeastRecentClientSyncDate()
{
    const char *method = "QSXFileManagerBasedVacuumOperation findOutLeastRecentClientSyncDate";
    Error failure;
    const std::optional<QStringList> names =
        contentsOfDirectory(thisDocumentRecentSyncsDirectoryPath, &failure);
    if (!names) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return {};
    }
    if (names->isEmpty())
        return {DateAnswer::NoDate, 0};
    std::optional<qint64> oldest;
    // Every entry counts, hidden ones too: a device's recent-sync file being
    // rewritten may lie there under a hidden name for a moment.
    for (const QString &name : *names) {
        const std::optional<FileAttributes> attributes =
            attributesOfItem(thisDocumentRecentSyncsDirectoryPath + QLatin1Char('/') + name, &failure);
        // One unreadable entry fails the whole step, unlike in the whole store search. Leaving a
        // device out could hide the oldest sync and move the cut-off later, past change sets that
        // device still needs.
        if (!attributes) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
            return {};
        }
        oldest = oldest ? std::min(*oldest, attributes->modificationTimeNs) : attributes->modificationTimeNs;
    }
    // The dereference is sound because the list is not empty here and each pass of the loop either
    // sets oldest or returns.
    return {DateAnswer::Date, *oldest};
}

bool QSXFileManagerBasedVacuumOperation::removeOldSyncChangeSetFiles(qint64 earliestDateToKeepNs)
{
    const char *method = "QSXFileManagerBasedVacuumOperation removeOldSyncChangeSetFiles";
    Error failure;
    const std::optional<QStringList> names =
        contentsOfDirectory(thisDocumentSyncChangesThisClientDirectoryPath, &failure);
    if (!names) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return false;
    }
    // Change sets are written once, under names of their own, by staged
    // writes renamed into place: their dates never change and a plain stat
    // never sees half of one. So the dates are read without coordination,
    // and only the removals, which change the folder, are coordinated, in
    // batches: with thousands of sets one coordination each would cost more
    // than the removals themselves.
    constexpr int BatchSize = 128;
    QStringList batch;
    // Removes the paths gathered so far and leaves batch empty for the next round. Files that went
    // before a failure are still counted, so numberOfRemovedFiles() stays right for a run that
    // fails midway. The size comparison has to come before clear(), which resets the size to 0.
    auto removeBatch = [&]() {
        const int removed = files().removeItems(batch, &failure);
        for (int i = 0; i < removed; ++i)
            countRemovedFile();
        const bool all = removed == batch.size();
        batch.clear();
        if (!all)
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return all;
    };
    for (const QString &name : *names) {
        const QString path = thisDocumentSyncChangesThisClientDirectoryPath + QLatin1Char('/') + name;
        struct stat info
        {
        };
        // lstat describes the entry itself, so a symbolic link is dated by its own time and not by
        // that of its target.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError,
                                             QSXUtilities::fileSystemError(errno, path), method));
            return false;
        }
        // Seconds are widened to 64 bits before the multiplication so that the nanoseconds fit.
        // With a cut-off of 5000000000, a file dated 4 s and 999999999 ns is removed, while one
        // dated exactly 5 s is kept.
        if (qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec >= earliestDateToKeepNs)
            continue;
        batch << path;
        // A failed batch stops the run at once, and the remaining names are left in place.
        if (batch.size() == BatchSize && !removeBatch())
            return false;
    }
    // Takes the remainder that never filled a batch: 300 old files go as 128, 128 and, here, 44.
    if (!batch.isEmpty() && !removeBatch())
        return false;
    return true;
}

} // namespace lk
