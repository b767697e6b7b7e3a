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
    std::mutex mutex;
    bool accessorStarted = false;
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
                if (state->timedOut)
                    return;
            }
            ran = true;
            work(paths, *coordination);
        },
        &error);
    scheduler.cancel(limit);
    {
        std::lock_guard lock(state->mutex);
        *timedOut = state->timedOut;
    }
    if (!ran && coordinationError)
        *coordinationError = granted || error.isNull() ? cancellationError() : error;
    return ran;
}

bool QSXCoordinatedFiles::copyItem(const QString &source, const QString &destination, Error *error,
                                   const QString &stagingDirectory)
{
    bool success = false;
    bool timedOut = false;
    Error workError, coordinationError;
    coordinate(
        {{source, Intent::Reading}, {destination, Intent::WritingForReplacing}},
        [&](const QStringList &paths, FileCoordination &) {
            success = SharedFolderFiles::copyStaged(paths[0], paths[1], &workError, stagingDirectory);
        },
        &coordinationError, &timedOut);
    if (!success && !timedOut) {
        workError = Error();
        success = SharedFolderFiles::copyStaged(source, destination, &workError, stagingDirectory);
    }
    if (error)
        *error = success ? Error() : (workError ? workError : coordinationError);
    return success;
}

bool QSXCoordinatedFiles::moveItem(const QString &source, const QString &destination, Error *error,
                                   const QString &stagingDirectory)
{
    bool success = false;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        {{source, Intent::WritingForDeleting}, {destination, Intent::WritingForReplacing}},
        [&](const QStringList &paths, FileCoordination &coordination) {
            success = SharedFolderFiles::moveStaged(paths[0], paths[1], &workError, stagingDirectory);
            coordination.itemDidMove(paths[0], paths[1]);
        },
        &coordinationError, &timedOut);
    if (error)
        *error = success ? Error() : (ran ? workError : coordinationError);
    return success;
}

bool QSXCoordinatedFiles::removeItem(const QString &path, Error *error)
{
    bool success = false;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        {{path, Intent::WritingForDeleting}},
        [&](const QStringList &paths, FileCoordination &) {
            success = SharedFolderFiles::removeItem(paths[0], &workError);
        },
        &coordinationError, &timedOut);
    if (error)
        *error = success ? Error() : (ran ? workError : coordinationError);
    return success;
}

bool QSXCoordinatedFiles::fileExists(const QString &path)
{
    auto exists = [](const QString &p) {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(p).constData(), &info) == 0;
    };
    bool result = false;
    bool timedOut = false;
    Error coordinationError;
    const bool ran = coordinate(
        {{path, Intent::Reading}}, [&](const QStringList &paths, FileCoordination &) { result = exists(paths[0]); },
        &coordinationError, &timedOut);
    return ran ? result : exists(path);
}

bool QSXCoordinatedFiles::createDirectory(const QString &path, bool withIntermediateDirectories, Error *error)
{
    bool success = false;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        {{path, Intent::WritingForReplacing}},
        [&](const QStringList &paths, FileCoordination &) {
            success = SharedFolderFiles::createDirectory(paths[0], withIntermediateDirectories, &workError);
        },
        &coordinationError, &timedOut);
    if (error)
        *error = success ? Error() : (ran ? workError : coordinationError);
    return success;
}

std::optional<QStringList> QSXCoordinatedFiles::contentsOfDirectory(const QString &path, Error *error)
{
    std::optional<QStringList> names;
    bool timedOut = false;
    Error workError, coordinationError;
    coordinate(
        {{path, Intent::Reading}},
        [&](const QStringList &paths, FileCoordination &) {
            names = SharedFolderFiles::contentsOfDirectory(paths[0], &workError);
        },
        &coordinationError, &timedOut);
    if (error)
        *error = names ? Error() : (workError ? workError : coordinationError);
    return names;
}

std::optional<FileAttributes> QSXCoordinatedFiles::attributesOfItem(const QString &path, Error *error)
{
    std::optional<FileAttributes> attributes;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        {{path, Intent::Reading}},
        [&](const QStringList &paths, FileCoordination &) {
            attributes = SharedFolderFiles::attributesOfItem(paths[0], &workError);
        },
        &coordinationError, &timedOut);
    if (error)
        *error = attributes ? Error() : (ran ? workError : coordinationError);
    return attributes;
}

bool QSXCoordinatedFiles::writeData(const QByteArray &data, const QString &path, Error *error,
                                    const QString &stagingDirectory)
{
    bool success = false;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        {{path, Intent::WritingForReplacing}},
        [&](const QStringList &paths, FileCoordination &) {
            success = SharedFolderFiles::writeDataStaged(paths[0], data, &workError, stagingDirectory);
        },
        &coordinationError, &timedOut);
    if (error)
        *error = success ? Error() : (ran ? workError : coordinationError);
    return success;
}

bool QSXCoordinatedFiles::writeObject(const QVariant &object, const QString &path,
                                      const QString &stagingDirectory)
{
    Error encodingError;
    const QByteArray data = PropertyList::toXml(object, &encodingError);
    if (encodingError)
        return false;
    return writeData(data, path, nullptr, stagingDirectory);
}

std::optional<QByteArray> QSXCoordinatedFiles::dataWithContentsOfFile(const QString &path, Error *error)
{
    std::optional<QByteArray> data;
    bool timedOut = false;
    Error workError, coordinationError;
    const bool ran = coordinate(
        {{path, Intent::Reading}},
        [&](const QStringList &paths, FileCoordination &) { data = SharedFolderFiles::readFile(paths[0], &workError); },
        &coordinationError, &timedOut);
    if (error)
        *error = data ? Error() : (ran ? workError : coordinationError);
    return data;
}

QVariant QSXCoordinatedFiles::readObjectFromFile(const QString &path)
{
    const std::optional<QByteArray> data = dataWithContentsOfFile(path);
    if (!data)
        return {};
    return PropertyList::fromData(*data);
}

} // namespace lk
