#include "library/LKCloudResetSentinel.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/BoundedFile.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"
#include "foundation/UniqueId.h"
#include "foundation/UserDefaults.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/FileCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <atomic>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lk {

const QString LKCloudResetSentinel::DevicesListFilename = QStringLiteral("LKSyncingDevices.plist");
const QString LKCloudResetSentinel::DevicesKey = QStringLiteral("devices");
const QString LKCloudResetSentinel::DataSetKey = QStringLiteral("dataset");
const QString LKCloudResetSentinel::ModelVersionKey = QStringLiteral("modelversion");
const QString LKCloudResetSentinel::DeviceIdentifierDefaultKey = QStringLiteral("LKSentinelAppUniqueIdDefault");
const QString LKCloudResetSentinel::DataSetDefaultKey =
    QStringLiteral("LKCloudResetSentinelSyncDataSetIDUserDefaultKey");
const QString LKCloudResetSentinel::DidDetectResetNotification =
    QStringLiteral("LKCloudResetSentinelDidDetectResetNotification");
const QString LKCloudResetSentinel::DidDetectModelVersionChangeNotification =
    QStringLiteral("LKCloudResetSentinelDidDetectModelVersionChangeNotification");

namespace {

bool isInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The list's model version; a negative number (no program writes one) reads
// as 0.
quint64 modelVersionOf(const QVariantMap &list)
{
    const QVariant value = list.value(LKCloudResetSentinel::ModelVersionKey);
    if (value.metaType().id() == QMetaType::ULongLong)
        return value.toULongLong();
    const qint64 signedValue = value.toLongLong();
    return signedValue < 0 ? 0 : quint64(signedValue);
}

// Whether the list names the device, compared where the names lie rather
// than copied out of the list: a read list holds its devices as a list of
// text (the read refuses anything else), as does one this program made.
bool listsDevice(const QVariantMap &list, const QString &device)
{
    const auto devices = list.constFind(LKCloudResetSentinel::DevicesKey);
    if (devices == list.constEnd() || devices->metaType().id() != QMetaType::QVariantList)
        return false;
    for (const QVariant &entry : *static_cast<const QVariantList *>(devices->constData())) {
        if (entry.metaType().id() == QMetaType::QString &&
            *static_cast<const QString *>(entry.constData()) == device)
            return true;
    }
    return false;
}

// Adds the device to the list's devices, kept as a list of values as a read
// gives it back, since the list written is remembered as what its bytes read
// as. Devices held by no other list grow in place; shared ones are copied
// first, entry by entry.
void appendDevice(QVariantMap &list, const QString &device)
{
    QVariant &devices = list[LKCloudResetSentinel::DevicesKey];
    if (devices.metaType().id() != QMetaType::QVariantList)
        devices = QVariantList(); // no devices yet: a read refuses any other kind
    static_cast<QVariantList *>(devices.data())->append(device);
}

// Holds an advisory lock on a folder while it lives, so that two updates of
// the list on this machine (two programs, or two sentinels) do not read the
// same list and lose one another's device. Makes the folder when it is
// missing; without a folder it could make, no lock.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder) : m_fd(openFolder(folder))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    // The folder is opened first and made only when missing: it is there on
    // every update but the first, and a look before opening it would cost a
    // call on each.
    static int openFolder(const QString &folder)
    {
        const QByteArray path = QFile::encodeName(folder);
        int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && SharedFolderFiles::createDirectory(folder, true))
            fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd;
    }

    int m_fd;
};

} // namespace

// The coordinations of reads and writes under way. When the sentinel goes,
// those still waiting for access give up rather than hold up its end for
// their time limit, and any begun later gives up at once.
struct LKCloudResetSentinel::Coordinations
{
    std::shared_ptr<FileCoordination> make(FileCoordinator &coordinator)
    {
        std::shared_ptr<FileCoordination> coordination = coordinator.makeCoordination();
        std::lock_guard lock(mutex);
        if (closing)
            coordination->cancel();
        else
            running.push_back(coordination);
        return coordination;
    }
    void forget(const std::shared_ptr<FileCoordination> &coordination)
    {
        std::lock_guard lock(mutex);
        std::erase(running, coordination);
    }
    void close()
    {
        std::vector<std::shared_ptr<FileCoordination>> pending;
        {
            std::lock_guard lock(mutex);
            closing = true;
            pending.swap(running);
        }
        for (const auto &coordination : pending)
            coordination->cancel();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<FileCoordination>> running;
    bool closing = false;
};

struct LKCloudResetSentinel::ReadResult
{
    enum class State
    {
        Missing,
        Read,
        Unreadable,
    };
    State state = State::Missing;
    QVariantMap list; // empty unless read
    QString failure;
};

// The bytes of the list as last read or written here, and what they read
// as. Every check and update still reads the file whole, under the folder
// lock where it writes; when the bytes are the same as these, so is their
// reading, and the parse is skipped. Bytes, not the file's size, inode or
// time: a peer's rewrite of the same size within one tick of the clock
// keeps all three.
struct LKCloudResetSentinel::LastList
{
    std::mutex mutex;
    QByteArray data;
    ReadResult result;

    std::optional<ReadResult> resultFor(const QByteArray &read)
    {
        std::lock_guard lock(mutex);
        if (data.isEmpty() || data != read)
            return std::nullopt;
        return result;
    }
    void forget()
    {
        std::lock_guard lock(mutex);
        data.clear();
        result = ReadResult();
    }
    void remember(const QByteArray &read, const ReadResult &readAs)
    {
        std::lock_guard lock(mutex);
        data = read;
        result = readAs;
    }
};

LKCloudResetSentinel::LKCloudResetSentinel(Environment &environment, QString folder,
                                           std::shared_ptr<FileCoordinator> coordinator,
                                           IdentityTokenSource identityToken)
    : m_environment(environment),
      m_folder(std::move(folder)),
      m_coordinator(coordinator ? std::move(coordinator) : std::make_shared<PassThroughFileCoordinator>()),
      m_grantsAccessAtOnce(dynamic_cast<PassThroughFileCoordinator *>(m_coordinator.get()) != nullptr),
      m_identityToken(std::move(identityToken)),
      m_coordinations(std::make_shared<Coordinations>()),
      m_lastList(std::make_shared<LastList>()),
      m_queue(std::make_unique<OperationQueue>(QStringLiteral("devices list"), 1))
{
    if (m_identityToken)
        m_userToken = m_identityToken();
}

std::unique_ptr<LKCloudResetSentinel> LKCloudResetSentinel::make(Environment &environment,
                                                                 const QString &cloudStoreFolder,
                                                                 std::shared_ptr<FileCoordinator> coordinator,
                                                                 IdentityTokenSource identityToken)
{
    if (cloudStoreFolder.isEmpty())
        return nullptr;
    std::unique_ptr<LKCloudResetSentinel> sentinel(
        new LKCloudResetSentinel(environment, cloudStoreFolder, std::move(coordinator), std::move(identityToken)));
    sentinel->startMonitoring();
    return sentinel;
}

LKCloudResetSentinel::~LKCloudResetSentinel()
{
    *m_alive = false;
    stopMonitoringDevicesList();
    m_coordinations->close();
    m_queue.reset(); // waits for the work under way
}

QString LKCloudResetSentinel::syncedDevicesListURL() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(DevicesListFilename);
}

QString LKCloudResetSentinel::deviceIdentifier(UserDefaults &defaults)
{
    static std::mutex mutex; // two first uses at once make one identifier
    std::lock_guard lock(mutex);
    QString identifier = defaults.stringForKey(DeviceIdentifierDefaultKey);
    if (identifier.isEmpty()) {
        identifier = UniqueId::processUniqueString();
        defaults.setObject(identifier, DeviceIdentifierDefaultKey);
        defaults.synchronize();
    }
    return identifier;
}

// --- Monitoring ---------------------------------------------------------------------

void LKCloudResetSentinel::startMonitoring()
{
    // Changes of the list reach us through the folder (a peer's list is
    // renamed into place) and through the file (one written in place).
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &LKCloudResetSentinel::watchedPathChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &LKCloudResetSentinel::watchedPathChanged);
    if (QFileInfo(m_folder).isDir())
        m_watcher->addPath(m_folder);
    else
        systemLog(QStringLiteral("Failed to start devices list NSMetadataQuery"));
    if (QFileInfo::exists(syncedDevicesListURL()))
        m_watcher->addPath(syncedDevicesListURL());
}

void LKCloudResetSentinel::watchedPathChanged()
{
    if (!m_watcher)
        return;
    // A file replaced by a rename is no longer watched: watch the new one.
    const QString list = syncedDevicesListURL();
    if (QFileInfo::exists(list) && !m_watcher->files().contains(list))
        m_watcher->addPath(list);
    if (m_watchingPaused)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    m_environment.mainExecutor().post([this, alive] {
        if (const auto living = alive.lock(); living && *living)
            devicesListDidUpdate();
    });
}

void LKCloudResetSentinel::stopMonitoringDevicesList()
{
    m_stopped = true;
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

void LKCloudResetSentinel::devicesListDidUpdate()
{
    if (m_informed || m_checking || m_updating || m_stopped)
        return;
    m_watchingPaused = true;
    m_checking = true;
    const std::weak_ptr<bool> alive = m_alive;
    checkCurrentDeviceRegistration([this, alive](bool registered, bool current) {
        const auto living = alive.lock();
        if (!living || !*living || m_stopped)
            return;
        m_checking = false;
        if (registered && current) {
            m_watchingPaused = false;
            return;
        }
        stopMonitoringDevicesList();
        announce(registered);
    });
}

void LKCloudResetSentinel::announce(bool registered)
{
    m_informed = true;
    if (registered) {
        if (m_delegate)
            m_delegate->cloudResetSentinelDidDetectModelVersionChange(*this);
        m_environment.notificationCenter().post(DidDetectModelVersionChangeNotification, this);
    } else {
        if (m_delegate)
            m_delegate->cloudResetSentinelDidDetectReset(*this);
        m_environment.notificationCenter().post(DidDetectResetNotification, this);
    }
}

void LKCloudResetSentinel::ubiquityIdentityChanged()
{
    const QVariant token = m_identityToken ? m_identityToken() : QVariant();
    if (m_userToken.isValid() && m_userToken == token)
        return;
    stopMonitoringDevicesList();
    announce(false);
}

// --- Reading and writing the list -------------------------------------------------------

LKCloudResetSentinel::ReadResult LKCloudResetSentinel::readList(const QString &path, LastList &last)
{
    ReadResult result;
    auto unreadable = [&](const QString &failure) {
        result.state = ReadResult::State::Unreadable;
        result.failure = failure;
        return result;
    };
    const BoundedFileRead read = readBoundedFile(path, MaximumListSize);
    if (read.status == BoundedFileRead::Status::TooLarge)
        return unreadable(QStringLiteral("the list is larger than %1 bytes").arg(MaximumListSize));
    if (read.status == BoundedFileRead::Status::Failed) {
        if (!QFileInfo::exists(path))
            return result; // missing
        return unreadable(qt_error_string(read.error));
    }
    const QByteArray &data = read.data;
    if (std::optional<ReadResult> known = last.resultFor(data))
        return *std::move(known);
    result = parseList(data);
    last.remember(data, result);
    return result;
}

// A read through the coordinator; when it will not coordinate, a read
// without it, as the list must still be read.
LKCloudResetSentinel::ReadResult LKCloudResetSentinel::readListCoordinated(Coordinations &coordinations,
                                                                           FileCoordinator &coordinator,
                                                                           const QString &path,
                                                                           LastList &last)
{
    ReadResult read;
    const std::shared_ptr<FileCoordination> coordination = coordinations.make(coordinator);
    if (!coordination->coordinate(
            {{path, FileCoordination::Intent::Reading}},
            [&](const QStringList &paths) { read = readList(paths.value(0, path), last); }, nullptr))
        read = readList(path, last);
    coordinations.forget(coordination);
    return read;
}

LKCloudResetSentinel::ReadResult LKCloudResetSentinel::parseList(const QByteArray &data)
{
    ReadResult result;
    result.state = ReadResult::State::Unreadable;
    Error error;
    const QVariant value = PropertyList::fromData(data, &error);
    if (value.metaType().id() != QMetaType::QVariantMap) {
        result.failure = error.isNull() ? QStringLiteral("the list is not a dictionary") : error.toString();
        return result;
    }
    const QVariantMap list = value.toMap();
    const QVariant devices = list.value(DevicesKey);
    if (devices.isValid()) {
        if (devices.metaType().id() != QMetaType::QVariantList) {
            result.failure = QStringLiteral("\"devices\" is not an array");
            return result;
        }
        for (const QVariant &device : devices.toList()) {
            if (device.metaType().id() != QMetaType::QString) {
                result.failure = QStringLiteral("\"devices\" holds something other than text");
                return result;
            }
        }
    }
    const QVariant dataSet = list.value(DataSetKey);
    if (dataSet.isValid() && dataSet.metaType().id() != QMetaType::QString) {
        result.failure = QStringLiteral("\"dataset\" is not text");
        return result;
    }
    const QVariant version = list.value(ModelVersionKey);
    if (version.isValid() && !isInteger(version)) {
        result.failure = QStringLiteral("\"modelversion\" is not an integer");
        return result;
    }
    result.state = ReadResult::State::Read;
    result.list = list;
    return result;
}

bool LKCloudResetSentinel::writeList(const QVariantMap &list, const QString &path, LastList &last,
                                     QString *failure)
{
    // Flushed to the disk before it is renamed into place: the list is read
    // by every device of the data set, and an empty or torn list left by a
    // crash would read as unreadable, which a check takes for a reset.
    Error error;
    const QByteArray data = PropertyList::toXml(list, &error);
    if (data.isEmpty() ||
        !SharedFolderFiles::writeDataStaged(path, data, &error, {}, SharedFolderFiles::Durability::Synced)) {
        if (failure)
            *failure = error.toString();
        return false;
    }
    // The check our own write sets off reads these bytes back.
    ReadResult written;
    written.state = ReadResult::State::Read;
    written.list = list;
    last.remember(data, written);
    return true;
}

// --- Check ------------------------------------------------------------------------

void LKCloudResetSentinel::checkCurrentDeviceRegistration(CheckHandler handler)
{
    UserDefaults &defaults = m_environment.userDefaults();
    const QString dataSet = defaults.stringForKey(DataSetDefaultKey);
    const QString device = deviceIdentifier(defaults);
    const quint64 ourVersion = m_dataModelVersion;
    const QString path = syncedDevicesListURL();
    MainExecutor *mainExecutor = &m_environment.mainExecutor();
    // The answer a read gives.
    auto answerFor = [dataSet, device, ourVersion](const ReadResult &read) {
        if (read.state == ReadResult::State::Unreadable)
            systemLog(QStringLiteral("The devices list cannot be read: %1").arg(read.failure));
        const bool registered = !dataSet.isEmpty() && read.list.value(DataSetKey).toString() == dataSet &&
                                listsDevice(read.list, device);
        return std::pair{registered, ourVersion >= modelVersionOf(read.list)};
    };

    // Asked on the main thread, with access granted at once and nothing
    // before it on the queue, the read is done here: a read of a small file
    // under no lock, where a trip to the queue and back would cost more than
    // the read and hold the answer up. The answer still comes from the main
    // queue, never inside this call.
    if (m_grantsAccessAtOnce && mainExecutor->isMainThread() && m_queue->operationCount() == 0) {
        const auto [registered, current] =
            answerFor(readListCoordinated(*m_coordinations, *m_coordinator, path, *m_lastList));
        mainExecutor->post([handler = std::move(handler), registered = registered, current = current] {
            if (handler)
                handler(registered, current);
        });
        return;
    }

    struct Check
    {
        std::mutex mutex;
        bool started = false;
        bool timedOut = false;
        std::atomic<bool> answered{false};
        std::shared_ptr<FileCoordination> coordination;
    };
    auto check = std::make_shared<Check>();
    check->coordination = m_coordinations->make(*m_coordinator);
    Scheduler *scheduler = &m_environment.scheduler();

    // Either the coordinated read begins or the coordination is given up,
    // never both: the start and the time limit decide under the same lock.
    // The cancellation itself runs outside the lock: a coordinator may hold
    // a lock of its own while it runs the reader.
    const Scheduler::TaskId timeout = scheduler->schedule(CoordinationTimeout, [check] {
        {
            std::lock_guard lock(check->mutex);
            if (check->started)
                return;
            check->timedOut = true;
        }
        check->coordination->cancel();
    });
    auto reader = [check, last = m_lastList, answerFor, mainExecutor, scheduler, timeout,
                   handler](const QString &at) {
        {
            std::lock_guard lock(check->mutex);
            check->started = true;
            if (check->timedOut)
                return;
        }
        if (check->answered.exchange(true))
            return;
        const auto [registered, current] = answerFor(readList(at, *last));
        mainExecutor->post([scheduler, timeout, handler, registered = registered, current = current] {
            scheduler->cancel(timeout);
            if (handler)
                handler(registered, current);
        });
    };
    m_queue->addBlock([coordinations = m_coordinations, check, reader, path](Operation &) {
        Error error;
        const bool coordinated = check->coordination->coordinate(
            {{path, FileCoordination::Intent::Reading}},
            [&](const QStringList &paths) { reader(paths.value(0, path)); }, &error);
        // Exactly one answer: a coordination that failed, and one whose
        // reader began only after the time limit, both read directly.
        if (!check->answered) {
            Q_UNUSED(coordinated);
            systemLog(QStringLiteral("Failed to check registration with file coordinator. Bypassing the coordinator"));
            {
                std::lock_guard lock(check->mutex);
                check->timedOut = false;
            }
            reader(path);
        }
        coordinations->forget(check->coordination);
    });
}

// --- Update -----------------------------------------------------------------------

void LKCloudResetSentinel::updateDevicesList(std::function<void()> handler)
{
    m_updating = true;
    if (m_folder.isEmpty())
        throw LKException(QStringLiteral("Attempt to update devices list with shared-folder syncing disabled."));
    UserDefaults *defaults = &m_environment.userDefaults();
    const QString device = deviceIdentifier(*defaults);
    const quint64 ourVersion = m_dataModelVersion;
    const QString path = syncedDevicesListURL();
    const QString folder = m_folder;
    const std::shared_ptr<FileCoordinator> coordinator = m_coordinator;
    MainExecutor *mainExecutor = &m_environment.mainExecutor();
    const std::weak_ptr<bool> alive = m_alive;
    m_queue->addBlock([this, alive, coordinations = m_coordinations, last = m_lastList, defaults, device,
                       ourVersion, path, folder, coordinator, mainExecutor, handler](Operation &) {
        const FolderLock lock(folder);

        ReadResult read = readListCoordinated(*coordinations, *coordinator, path, *last);
        if (read.state == ReadResult::State::Unreadable) {
            // Taking it for a missing list would start a new data set and
            // evict every other device: leave it for its owner to mend.
            systemLog(QStringLiteral("The devices list cannot be read and is left as it is: %1").arg(read.failure));
        } else {
            QVariantMap list = std::move(read.list);
            const bool addDevice = !listsDevice(list, device);
            const bool startDataSet = list.value(DataSetKey).toString().isEmpty();
            const bool raiseVersion = ourVersion > modelVersionOf(list);
            const bool changed = addDevice || startDataSet || raiseVersion;
            if (changed) {
                // The list read here is about to be replaced by the one
                // written. The copy remembered holds the same devices: let go
                // of it, so that this device is added in place rather than by
                // a copy of every entry. The entries were made on the main
                // thread, and copying them here, then freeing the copy there,
                // carries each one between processors twice (a tenth of a
                // millisecond for a thousand devices). A write that fails
                // leaves nothing remembered: the next read parses again.
                last->forget();
                if (addDevice)
                    appendDevice(list, device);
                if (startDataSet)
                    list.insert(DataSetKey, UniqueId::processUniqueString());
                if (raiseVersion)
                    list.insert(ModelVersionKey, QVariant::fromValue(ourVersion));
            }
            const QString dataSet = list.value(DataSetKey).toString();
            if (dataSet != defaults->stringForKey(DataSetDefaultKey)) {
                defaults->setObject(dataSet, DataSetDefaultKey);
                defaults->synchronize();
            }
            if (changed) {
                const std::shared_ptr<FileCoordination> coordination = coordinations->make(*coordinator);
                QString failure;
                bool written = false;
                Error error;
                if (!coordination->coordinate(
                        {{path, FileCoordination::Intent::WritingForReplacing}},
                        [&](const QStringList &paths) {
                            written = writeList(list, paths.value(0, path), *last, &failure);
                        },
                        &error)) {
                    systemLog(QStringLiteral("Sentinel file update failed with file coordinator. Bypassing file "
                                             "coordinator."));
                    written = writeList(list, path, *last, &failure);
                }
                coordinations->forget(coordination);
                if (!written)
                    systemLog(QStringLiteral("The devices list cannot be written: %1").arg(failure));
            }
        }
        mainExecutor->post([this, alive, handler] {
            if (const auto living = alive.lock(); living && *living)
                m_updating = false;
            if (handler)
                handler();
        });
    });
}

} // namespace lk
