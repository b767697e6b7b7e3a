/*
 * Builds a simulated machine on top of a test library and drives its sync managers through
 * configuring, registering and shutting down. The constructor prepares the secret store and the
 * library folder; the context comes later from open(), and the managers from the configure and
 * register steps. Live devices are kept in one list for the whole process, which pumpUntil() walks
 * to move their clocks forward together while the real event loop runs.
 */
#include "support/sync/SimulatedDevice.h"

#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "sync/core/SyncEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>
#include <vector>

namespace lk::test {

namespace {
std::vector<SimulatedDevice *> &liveDevices()
{
    // Local to the function, so the list exists by the time the first device adds itself, whatever
    // the order of static initialisation.
    static std::vector<SimulatedDevice *> devices;
    return devices;
}
} // namespace

const QString SimulatedDevice::ApplicationIdentifier = QStringLiteral("com.tarnwick.larkspan.v1");
const QString SimulatedDevice::DocumentIdentifier = QStringLiteral("Larkspan");
const QString SimulatedDevice::DocumentDescription = QStringLiteral("Application's data");

SimulatedDevice::SimulatedDevice(const QString &clientIdentifier, const QString &sharedFolder)
    : clientIdentifier(clientIdentifier), sharedFolder(sharedFolder)
{
    syncEnvironment->setSecretStore(secretStore);
    libraryFolder = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Library"));
    QDir().mkpath(libraryFolder);
    // The library's layout: its store inside the library folder, which is
    // what a whole-store upload sends and a download replaces.
    storePath = libraryFolder + QStringLiteral("/Data.sqlite");
    makeDocumentSyncManager = [](SyncEnvironment &sync) {
        return std::make_shared<QSXFileManagerBasedDocumentSyncManager>(sync);
    };
    liveDevices().push_back(this);
}

SimulatedDevice::~SimulatedDevice()
{
    // The managers go while their delegate is still whole: a queue that
    // goes waits for its operations, which report to the manager and on to
    // the delegate.
    documentSyncManager.reset();
    applicationSyncManager.reset();
    syncEnvironment->setApplicationSyncManager(nullptr);
    // Off the list before the environment goes, since pumpUntil() reaches through each entry to
    // its clock.
    auto &devices = liveDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

void SimulatedDevice::configureForSync()
{
    QDir().mkpath(sharedFolder);
    applicationSyncManager =
        QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(*syncEnvironment);
    applicationSyncManager->setApplicationContainingDirectoryLocation(sharedFolder);
    applicationSyncManager->configureWithDelegate(&delegate, ApplicationIdentifier, clientIdentifier,
                                                  QStringLiteral("Computer %1").arg(clientIdentifier), {});
}

void SimulatedDevice::registerForSync()
{
    // Needs configureForSync() first, which makes the manager used here.
    applicationSyncManager->registerConfiguredApplicationSyncManager();
}

void SimulatedDevice::registerDocumentSyncManager()
{
    // Needs open() for the context and configureForSync() for the application manager. A second
    // call makes a new manager and drops this device's hold on the previous one.
    documentSyncManager = makeDocumentSyncManager(*syncEnvironment);
    documentSyncManager->registerWithDelegate(&delegate, applicationSyncManager, context.get(),
                                              DocumentIdentifier, DocumentDescription, {});
}

bool SimulatedDevice::isRegistered() const
{
    // The null checks let a test poll this before either manager has been made.
    return applicationSyncManager &&
           applicationSyncManager->state() == QSXApplicationSyncManager::Registered && documentSyncManager &&
           documentSyncManager->state() == QSXDocumentSyncManager::Registered;
}

QString SimulatedDevice::applicationDirectory() const
{
    return sharedFolder + QLatin1Char('/') + ApplicationIdentifier;
}

QString SimulatedDevice::documentDirectory() const
{
    return applicationDirectory() + QStringLiteral("/Documents/") + DocumentIdentifier;
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (pumpEventsUntil(done, 5))
            return true;
        // Each pass moves a clock by 0.05, so work due 1.0 ahead takes about twenty passes. Work
        // run from here must not make or destroy a device, as that would change the list during
        // the loop.
        for (SimulatedDevice *device : liveDevices())
            if (VirtualClock *clock = device->environment->virtualClock())
                clock->advance(0.05);
        if (done())
            return true;
        // Tested at the end of a pass, so even a timeout of 0 gets one full pass.
        if (deadline.hasExpired())
            return done();
    }
}

} // namespace lk::test
