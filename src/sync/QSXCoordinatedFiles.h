#pragma once

#include "foundation/Error.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/FileCoordinator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace lk {

class SyncEnvironment;

// The sync engine's file operations on the shared folder, each run inside
// one coordination of the device's FileCoordinator (SyncEnvironment). A
// coordination that has not granted access within the device's coordination
// time limit is cancelled; the limit runs on the device's scheduler, so a
// test on a virtual clock moves time instead of waiting. Once the work has
// begun the limit no longer applies: a slow copy runs to its end.
//
// Results and errors are those of SharedFolderFiles (whose staged writes
// these use, so no peer ever sees a half-written item); when the limit
// fired first, the operation fails with the coordination's cancellation
// error, except fileExists(), which then tests without coordination.
// copyItem() retries once without coordination when its coordinated attempt
// failed for another reason; nothing else retries.
//
// The work runs on the calling thread, normally an operation's thread;
// the limit fires on the device's main thread, which must keep its event
// loop turning (or, with a virtual clock, the test must advance it).
class QSXCoordinatedFiles
{
public:
    explicit QSXCoordinatedFiles(SyncEnvironment &environment) : m_environment(environment) {}

    // stagingDirectory: where writes build their hidden item when not in
    // the destination's own folder (see SharedFolderFiles).
    bool copyItem(const QString &source, const QString &destination, Error *error = nullptr,
                  const QString &stagingDirectory = {});
    bool moveItem(const QString &source, const QString &destination, Error *error = nullptr,
                  const QString &stagingDirectory = {});
    bool removeItem(const QString &path, Error *error = nullptr);
    // Removes several items inside one coordination over all of them, in
    // order, stopping at the first failure; answers how many went. For a
    // caller removing many small items, where one coordination each would
    // cost more than the removals.
    int removeItems(const QStringList &paths, Error *error = nullptr);
    bool fileExists(const QString &path);
    bool createDirectory(const QString &path, bool withIntermediateDirectories, Error *error = nullptr);
    std::optional<QStringList> contentsOfDirectory(const QString &path, Error *error = nullptr);
    std::optional<FileAttributes> attributesOfItem(const QString &path, Error *error = nullptr);
    bool writeData(const QByteArray &data, const QString &path, Error *error = nullptr,
                   const QString &stagingDirectory = {});
    // An XML property list of a map or a list.
    bool writeObject(const QVariant &object, const QString &path, const QString &stagingDirectory = {});
    std::optional<QByteArray> dataWithContentsOfFile(const QString &path, Error *error = nullptr);
    // A property list, or an invalid value.
    QVariant readObjectFromFile(const QString &path);

private:
    using Work = std::function<void(const QStringList &paths, FileCoordination &coordination)>;
    // Runs work inside one coordination under the time limit. Answers
    // whether the work ran; otherwise coordinationError says why and
    // timedOut whether the limit fired.
    bool coordinate(const std::vector<FileCoordination::Item> &items, const Work &work, Error *coordinationError,
                    bool *timedOut);
    // One coordinated file operation: runs the work (paths, coordination,
    // error) and answers what it returned, or an empty result with the
    // work's error, or why the coordination failed when the work never ran.
    template <typename Result, typename Operation>
    Result coordinated(const std::vector<FileCoordination::Item> &items, Operation operation, Error *error);

    SyncEnvironment &m_environment;
};

} // namespace lk
