// The devices list of a data set with 1,000 devices: a registration check
// and an update that adds this device, against a plain property-list read
// and write of the same file, in the same run. Both sides read the same list,
// write the same bytes, and flush them to the disk before the rename (see
// README.md).

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "library/LKCloudResetSentinel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace lk {
namespace {

QVariantMap thousandDevices()
{
    QStringList devices;
    for (int d = 0; d < 1000; ++d)
        devices.append(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC9%1-4242-0000000000000001").arg(d, 4, 10, QLatin1Char('0')));
    return {{LKCloudResetSentinel::DataSetKey, QStringLiteral("SET-A")},
            {LKCloudResetSentinel::DevicesKey, devices},
            {LKCloudResetSentinel::ModelVersionKey, 5}};
}

// The identifier this device adds on both sides, so that both write the
// same bytes.
const QString ThisDevice = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FCAFFFF-4242-0000000000000001");

void DevicesList(benchmark::State &state)
{
    QTemporaryDir folder;
    const auto environment = Environment::makeVirtual();
    environment->userDefaults().setObject(ThisDevice, LKCloudResetSentinel::DeviceIdentifierDefaultKey);
    environment->userDefaults().setObject(QStringLiteral("SET-A"), LKCloudResetSentinel::DataSetDefaultKey);
    auto sentinel = LKCloudResetSentinel::make(*environment, folder.path());
    sentinel->setDataModelVersion(5);
    const QByteArray initial = PropertyList::toXml(thousandDevices());
    const QString path = sentinel->syncedDevicesListURL();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(initial);
        file.close();
        state.ResumeTiming();
        bool answered = false;
        bool registered = true;
        sentinel->checkCurrentDeviceRegistration([&](bool isRegistered, bool) {
            answered = true;
            registered = isRegistered;
        });
        pumpEventsUntil([&] { return answered; });
        bool updated = false;
        sentinel->updateDevicesList([&] { updated = true; });
        pumpEventsUntil([&] { return updated; });
        benchmark::DoNotOptimize(registered);
    }
}

void DevicesListPlainReadWrite(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(LKCloudResetSentinel::DevicesListFilename);
    const QByteArray initial = PropertyList::toXml(thousandDevices());
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(initial);
        file.close();
        state.ResumeTiming();
        QVariantMap list = PropertyList::fromFile(path).toMap();
        QStringList devices = list.value(LKCloudResetSentinel::DevicesKey).toStringList();
        devices.append(ThisDevice);
        list.insert(LKCloudResetSentinel::DevicesKey, devices);
        PropertyList::writeFile(list, path);
    }
}

BENCHMARK(DevicesList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DevicesListPlainReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace lk
