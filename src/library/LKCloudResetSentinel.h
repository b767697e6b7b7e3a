#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace lk {

class Environment;
class FileCoordinator;
class LKCloudResetSentinel;
class OperationQueue;
class UserDefaults;

class LKCloudResetSentinelDelegate
{
public:
    virtual ~LKCloudResetSentinelDelegate() = default;
    virtual void cloudResetSentinelDidDetectReset(LKCloudResetSentinel &sentinel) = 0;
    virtual void cloudResetSentinelDidDetectModelVersionChange(LKCloudResetSentinel &sentinel) = 0;
};

// Watches the devices list of the shared data set: a small property list in
// the cloud store folder that says which data set the folder holds, which
// devices belong to it and the newest model version that wrote to it. It
// answers whether this device still belongs with a current model, keeps the
// list up to date, and posts one notification as soon as the answer turns:
// another device started a new data set, or a newer model wrote to it.
//
// Lives on the main thread: updates run on a queue of its own, and so do
// checks that would otherwise wait there (a coordinator that may hold access
// back, or work already queued, which a check must follow); a check with
// nothing to wait for reads the list on the main thread. Every answer,
// handler and notification comes on the main queue, never inside the call
// that asked for it. The list is read with a size limit and written under a
// hidden name, flushed to the disk and then renamed into place, so a peer
// never reads half a list, nor does anyone after a crash; an unreadable list
// is never taken for a missing one when writing. Each check and update reads
// the file afresh; bytes the same as those last read or written here are not
// parsed again.
class LKCloudResetSentinel : public QObject
{
    Q_OBJECT

public:
    static const QString DevicesListFilename;        // "LKSyncingDevices.plist"
    static const QString DevicesKey;                 // "devices"
    static const QString DataSetKey;                 // "dataset"
    static const QString ModelVersionKey;            // "modelversion"
    static const QString DeviceIdentifierDefaultKey; // "LKSentinelAppUniqueIdDefault"
    static const QString DataSetDefaultKey;          // "LKCloudResetSentinelSyncDataSetIDUserDefaultKey"
    static const QString DidDetectResetNotification; // "LKCloudResetSentinelDidDetectResetNotification"
    static const QString DidDetectModelVersionChangeNotification;
    // "LKCloudResetSentinelDidDetectModelVersionChangeNotification"

    // A coordinated read that has not begun by then is given up and the list
    // read directly.
    static constexpr double CoordinationTimeout = 10.0;
    // A list larger than this is not read (a device identifier is about 60
    // bytes; a thousand devices fit many times over).
    static constexpr qint64 MaximumListSize = 1024 * 1024;

    using IdentityTokenSource = std::function<QVariant()>;

    // Starts monitoring the list in the folder at once. Null for an empty
    // folder path. Without a coordinator, access is granted at once.
    static std::unique_ptr<LKCloudResetSentinel> make(Environment &environment, const QString &cloudStoreFolder,
                                                      std::shared_ptr<FileCoordinator> coordinator = nullptr,
                                                      IdentityTokenSource identityToken = nullptr);
    ~LKCloudResetSentinel() override;

    QString cloudStoreURL() const { return m_folder; }
    QString syncedDevicesListURL() const;
    LKCloudResetSentinelDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKCloudResetSentinelDelegate *delegate) { m_delegate = delegate; }
    quint64 dataModelVersion() const { return m_dataModelVersion; }
    void setDataModelVersion(quint64 version) { m_dataModelVersion = version; }

    bool haveInformedDelegateOfReset() const { return m_informed; }
    bool performingDeviceRegistrationCheck() const { return m_checking; }
    bool updatingDevicesList() const { return m_updating; }
    bool stoppedMonitoring() const { return m_stopped; }

    // This machine's device identifier, made and stored on first use.
    static QString deviceIdentifier(UserDefaults &defaults);

    // Reads the list and answers, exactly once and on the main queue,
    // whether this device belongs to its data set and whether our model is at
    // least the newest that wrote to it. A missing or unreadable list
    // answers (false, true).
    using CheckHandler = std::function<void(bool registered, bool modelVersionIsCurrent)>;
    void checkCurrentDeviceRegistration(CheckHandler handler);
    // Adds this device to the list, starts a data set when there is no list,
    // records this device's data set and raises the model version; then runs
    // the handler on the main queue. An unreadable list is left alone.
    void updateDevicesList(std::function<void()> handler = nullptr);
    // Stops for good.
    void stopMonitoringDevicesList();
    // Reacts to a change of the list: a check, then a notification when this
    // device no longer belongs or its model is older.
    void devicesListDidUpdate();
    // The account behind the shared folder changed. Nothing tells this
    // program of such a change today (there is no identity token), but the
    // reaction is kept for a source that does.
    void ubiquityIdentityChanged();

private:
    struct ReadResult;
    struct LastList;
    struct Coordinations;
    LKCloudResetSentinel(Environment &environment, QString folder, std::shared_ptr<FileCoordinator> coordinator,
                         IdentityTokenSource identityToken);
    void startMonitoring();
    void watchedPathChanged();
    void announce(bool registered);
    static ReadResult readList(const QString &path, LastList &last);
    static ReadResult readListCoordinated(Coordinations &coordinations, FileCoordinator &coordinator,
                                          const QString &path, LastList &last);
    static ReadResult parseList(const QByteArray &data);
    static bool writeList(const QVariantMap &list, const QString &path, LastList &last, QString *failure);

    Environment &m_environment;
    const QString m_folder;
    std::shared_ptr<FileCoordinator> m_coordinator;
    const bool m_grantsAccessAtOnce; // a pass-through coordinator, which never holds access back
    IdentityTokenSource m_identityToken;
    QVariant m_userToken;
    std::shared_ptr<Coordinations> m_coordinations; // those still running, to give up at the end
    std::shared_ptr<LastList> m_lastList; // the list's bytes last read or written, and their reading
    std::unique_ptr<OperationQueue> m_queue;
    QFileSystemWatcher *m_watcher = nullptr;
    LKCloudResetSentinelDelegate *m_delegate = nullptr;
    quint64 m_dataModelVersion = 0;
    bool m_informed = false;
    bool m_checking = false;
    bool m_updating = false;
    bool m_stopped = false;
    bool m_watchingPaused = false;
    // Answers and reactions that arrive after the sentinel went look here.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lk
