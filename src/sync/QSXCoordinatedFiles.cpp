/*
 * Runs file operations on the shared folder inside a coordination, with a limit on how long access
 * may take to be granted. Most operations name their paths and intents and hand a lambda to
 * coordinated(), which calls coordinate() and turns the outcome into one result and one error.
 * Inside the coordination, the work uses the paths it is handed there rather than those the caller
 * gave. An error from the work is kept apart from one of the coordination, so the caller learns
 * which stage failed. Property list reading and writing sit on top of the plain data operations.
 */
#include "sync/QSXCoordinatedFiles.h"

#include "foundation/Environment.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"
#include "sync/core/SyncEnvironment.h"

#include <QFile>

#include <mutex>

#include <sys/stat.h>

namespace lk {

namespace {

using Intent = FileCoordination::Intent;

// What the time limit and the accessor share: whichever comes first wins.
struct LimitState
{
    // Guards both flags, because the limit's task and the accessor may run on different threads.
    std::mutex mutex;
    // Set as soon as access is granted, even if the limit has already fired; from then on the
    // limit's task does nothing.
    bool accessorStarted = false;
    // Set only while accessorStarted is still false, so true means that the work did not run and
    // will not.
    bool timedOut = false;
};

Error cancellationError()
{
    return Error::withDescription(FileCoordination::ErrorDomain, FileCoordination::CancelledError,
                                  QStringLiteral("The file coordination was cancelled."));
}

} // namespace

bool QSXCoordinatedFiles::coordinate(const std::vector<FileCoordination::Item> &items, const Work &work,
                                     Error *coordinationError, bool *timedOut)
{
    std::shared_ptr<FileCoordination> coordination = m_environment.fileCoordinator()->makeCoordination();
    // Shared with the limit's task, which captures both this and the coordination by shared
    // pointer, so neither depends on this stack frame when the task runs.
    auto state = std::make_shared<LimitState>();
    Scheduler &scheduler = m_environment.environment().scheduler();
    const Scheduler::TaskId limit = scheduler.schedule(
        m_environment.timeLimits().coordination,
        [state, coordination] {
            {
                std::lock_guard lock(state->mutex);
                if (state->accessorStarted)
                    return;
                state->timedOut = true;
            }
            // Called after the lock is released, so an accessor waiting for the mutex is not held
            // up by the cancellation.
            coordination->cancel();
        },
        FireMode::Common, nullptr, QStringLiteral("file coordination time limit"));

    bool ran = false;
    Error error;
    const bool granted = coordination->coordinate(
        items,
        [&](const QStringList &paths) {
            {
                std::lock_guard lock(state->mutex);
                state->accessorStarted = true;
                // Access can still be granted after the limit has fired. Leaving here keeps the
                // two outcomes exclusive: when timedOut is reported, the work has touched nothing.
                if (state->timedOut)
                    return;
            }
            // Reached with the mutex free, so a limit that fires during long work can take it, see
            // accessorStarted and return.
            ran = true;
            work(paths, *coordination);
        },
        &error);
    scheduler.cancel(limit);
    {
        // The task may already have begun when it was cancelled, so the flag is still read under
        // the lock.
        std::lock_guard lock(state->mutex);
        *timedOut = state->timedOut;
    }
    // Two cases need an error made here: access was granted but the limit had won (granted is
    // true, ran is false), or the coordination failed without giving a reason. Otherwise its own
    // error is passed on.
    if (!ran && coordinationError)
        *coordinationError = granted || error.isNull() ? cancellationError() : error;
    return ran;
}

// The definition can stay in this .cpp file because the template is private and its instantiations
// are all here. Result must have an empty value that tests false, as bool and std::optional do.
template <typename Result, typename Operation>
Result QSXCoordinatedFiles::coordinated(const std::vector<FileCoordination::Item> &items, Operation operation,
                                        Error *error)
{
    // Value-initialised to false or an empty optional, which is what the caller gets when the work
    // never runs.
    Result result{};
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        items,
        [&](const QStringList &paths, FileCoordination &coordination) {
            result = operation(paths, coordination, &workError);
        },
        &coordinationError, &timedOut);
    // Success is judged by the result alone, and clears the caller's error. An optional holding an
    // empty list still counts as success, since the test asks whether it holds a value, not what
    // the value is.
    if (error)
        *error = result ? Error() : (ran ? workError : coordinationError);
    return result;
}

bool QSXCoordinatedFiles::copyItem(const QString &source, const QString &destination, Error *error,
                                   const QString &stagingDirectory)
{
    bool success = false;
    bool timedOut = false;
    Error workError, coordinationError;
    // Does not go through coordinated(), because the retry below must know whether the limit
    // fired.
    coordinate(
        {{source, Intent::Reading}, {destination, Intent::WritingForReplacing}},
        [&](const QStringList &paths, FileCoordination &) {
            success = SharedFolderFiles::copyStaged(paths[0], paths[1], &workError, stagingDirectory);
        },
        &coordinationError, &timedOut);
    // Covers both a coordination that failed and a copy that failed inside it. After a timeout
    // there is no second attempt, so the caller gets the cancellation error.
    if (!success && !timedOut) {
        // Drops the first attempt's error, so that a failed retry reports its own.
        workError = Error();
        success = SharedFolderFiles::copyStaged(source, destination, &workError, stagingDirectory);
    }
    // After a timeout workError is null, because no copy was tried, and the coordination's error
    // is used instead.
    if (error)
        *error = success ? Error() : (workError ? workError : coordinationError);
    return success;
}

bool QSXCoordinatedFiles::moveItem(const QString &source, const QString &destination, Error *error,
                                   const QString &stagingDirectory)
{
    return coordinated<bool>({{source, Intent::WritingForDeleting}, {destination, Intent::WritingForReplacing}},
                             [&](const QStringList &paths, FileCoordination &coordination, Error *workError) {
                                 const bool moved =
                                     SharedFolderFiles::moveStaged(paths[0], paths[1], workError, stagingDirectory);
                                 coordination.itemDidMove(paths[0], paths[1]);
                                 return moved;
                             },
                             error);
}

bool QSXCoordinatedFiles::removeItem(const QString &path, Error *error)
{
    return coordinated<bool>({{path, Intent::WritingForDeleting}},
                             [](const QStringList &paths, FileCoordination &, Error *workError) {
                                 return SharedFolderFiles::removeItem(paths[0], workError);
                             },
                             error);
}

int QSXCoordinatedFiles::removeItems(const QStringList &paths, Error *error)
{
    // With nothing to remove no coordination is opened, and error is left as it was.
    if (paths.isEmpty())
        return 0;
    std::vector<FileCoordination::Item> items;
    items.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        items.push_back({path, Intent::WritingForDeleting});
    int removed = 0;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        items,
        [&](const QStringList &granted, FileCoordination &) {
            for (const QString &path : granted) {
                // Leaves only the lambda; the count so far survives outside it. With three paths
                // and a failure on the second, removed is 1 and the third is not tried.
                if (!SharedFolderFiles::removeItem(path, &workError))
                    return;
                ++removed;
            }
        },
        &coordinationError, &timedOut);
    // Anything short of the full count is a failure, even if some items went. In the example
    // above, 1 of 3 gives workError.
    if (error)
        *error = removed == paths.size() ? Error() : (ran ? workError : coordinationError);
    return removed;
}

bool QSXCoordinatedFiles::fileExists(const QString &path)
{
    auto exists = [](const QString &p) {
        struct stat info
        {
        };
        // stat() follows symbolic links, so a link to a missing target counts as absent, and so
        // does a path that cannot be examined. Directories count as existing.
        return ::stat(QFile::encodeName(p).constData(), &info) == 0;
    };
    bool result = false;
    bool timedOut = false;
    Error coordinationError;
    const bool ran = coordinate(
        {{path, Intent::Reading}}, [&](const QStringList &paths, FileCoordination &) { result = exists(paths[0]); },
        &coordinationError, &timedOut);
    // If the work did not run for whatever reason, not only a timeout, the caller's own path is
    // tested directly.
    return ran ? result : exists(path);
}

bool QSXCoordinatedFiles::createDirectory(const QString &path, bool withIntermediateDirectories, Error *error)
{
    return coordinated<bool>({{path, Intent::WritingForReplacing}},
                             [&](const QStringList &paths, FileCoordination &, Error *workError) {
                                 return SharedFolderFiles::createDirectory(paths[0], withIntermediateDirectories,
                                                                           workError);
                             },
                             error);
}

std::optional<QStringList> QSXCoordinatedFiles::contentsOfDirectory(const QString &path, Error *error)
{
    return coordinated<std::optional<QStringList>>(
        {{path, Intent::Reading}},
        [](const QStringList &paths, FileCoordination &, Error *workError) {
            return SharedFolderFiles::contentsOfDirectory(paths[0], workError);
        },
        error);
}

std::optional<FileAttributes> QSXCoordinatedFiles::attributesOfItem(const QString &path, Error *error)
{
    return coordinated<std::optional<FileAttributes>>(
        {{path, Intent::Reading}},
        [](const QStringList &paths, FileCoordination &, Error *workError) {
            return SharedFolderFiles::attributesOfItem(paths[0], workError);
        },
        error);
}

bool QSXCoordinatedFiles::writeData(const QByteArray &data, const QString &path, Error *error,
                                    const QString &stagingDirectory)
{
    return coordinated<bool>({{path, Intent::WritingForReplacing}},
                             [&](const QStringList &paths, FileCoordination &, Error *workError) {
                                 return SharedFolderFiles::writeDataStaged(paths[0], data, workError,
                                                                           stagingDirectory);
                             },
                             error);
}

bool QSXCoordinatedFiles::writeObject(const QVariant &object, const QString &path,
                                      const QString &stagingDirectory)
{
    Error encodingError;
    const QByteArray data = PropertyList::toXml(object, &encodingError);
    // Checked before any writing, so an object that cannot be encoded leaves an existing file
    // untouched.
    if (encodingError)
        return false;
    return writeData(data, path, nullptr, stagingDirectory);
}

std::optional<QByteArray> QSXCoordinatedFiles::dataWithContentsOfFile(const QString &path, Error *error)
{
    return coordinated<std::optional<QByteArray>>(
        {{path, Intent::Reading}},
        [](const QStringList &paths, FileCoordination &, Error *workError) {
            return SharedFolderFiles::readFile(paths[0], workError);
        },
        error);
}

QVariant QSXCoordinatedFiles::readObjectFromFile(const QString &path)
{
    const std::optional<QByteArray> data = dataWithContentsOfFile(path);
    // Tests whether the read succeeded, not whether there are bytes: an empty file still goes to
    // the parser.
    if (!data)
        return {};
    return PropertyList::fromData(*data);
}

} // namespace lk
