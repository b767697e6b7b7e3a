// Registration against a shared folder of 1,000 registered clients: a
// deleted document made again, whose registration lists every client and
// copies each one's deviceInfo.plist into the document's DeletedClients,
// through coordinated, staged file operations; against the least a reader
// of the same clients does, a QDir listing and PropertyList::fromFile of
// each deviceInfo.plist.
#include "support/BenchEnvironment.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "foundation/PropertyList.h"
#include "sync/QSXDocumentRegistrationOperation.h"
#include "sync/QSXRemotePaths.h"
#include "sync/core/SyncEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Times one client's registration against plainly reading the same client records. Each benchmark
// builds its own ClientFolder, outside the timing. The registering one puts the document back into
// its deleted state before each iteration with the clock paused, then queues a fresh operation and
// pumps events until it has finished. AnsweringDelegate replies to the operation's question and
// counts failures, which end the loop, and the files in DeletedClients are counted after it.
constexpr int ClientCount = 1000;

// Answers yes from within the callback, so no one has to be asked. One delegate serves all
// iterations, and its counters are not reset between them.
class AnsweringDelegate : public lk::QSXDocumentRegistrationOperationDelegate
{
public:
    void registrationOperationPausedToFindOutWhetherToCreateRemoteDocumentStructure(
        lk::QSXDocumentRegistrationOperation *operation) override
    {
        operation->answerPause(true);
    }
    void operationCompletedSuccessfully(lk::QSXOperation *) override { ++completed; }
    void operationWasCancelled(lk::QSXOperation *) override {}
    void operationFailedToComplete(lk::QSXOperation *) override { ++failed; }
    int completed = 0;
    int failed = 0;
};

// The shared folder as it stands before a registration: the clients and the folder for deletion
// markers exist, while the document's own tree is left for the operation to make. The temporary
// directory is removed with the struct.
struct ClientFolder
{
    QTemporaryDir shared;
    QString application;
    QString clients;
    QString document;
    QString deletedMarker;

    ClientFolder()
    {
        application = shared.filePath(QStringLiteral("com.tarnwick.larkspan.v1"));
        clients = application + QStringLiteral("/ClientDevices");
        document = application + QStringLiteral("/Documents/Larkspan");
        deletedMarker = application + QStringLiteral("/Information/DeletedDocuments/Larkspan.plist");
        // Opening a file for writing doesn't create its parent folder, so the marker's has to
        // exist before deleteDocument runs.
        QDir().mkpath(application + QStringLiteral("/Information/DeletedDocuments"));
        for (int i = 0; i < ClientCount; ++i) {
            // Padded to six digits, so 42 gives Device-000042. The name serves as both folder name
            // and identifier, and number 0 is the client that registers below.
            const QString client = QStringLiteral("Device-%1").arg(i, 6, 10, QLatin1Char('0'));
            QDir().mkpath(clients + QLatin1Char('/') + client);
            const QVariantMap info{
                {QStringLiteral("kQSXClientDeviceIdentifier"), client},
                {QStringLiteral("kQSXClientDeviceDescription"), QStringLiteral("Computer ") + client},
                {QStringLiteral("kQSXClientDeviceInfoVersion"), 1}};
            lk::PropertyList::writeFile(info, clients + QLatin1Char('/') + client +
                                                  QStringLiteral("/deviceInfo.plist"));
        }
    }

    // The document deleted, as a deletion by another device leaves it.
    void deleteDocument() const
    {
        // On the first iteration there is no document folder yet, and removing a missing one does
        // no harm.
        QDir(document).removeRecursively();
        // Written anew each time, so it is there whatever the previous registration did with it.
        // The QFile closes as it leaves scope, which flushes the marker before the clock resumes.
        QFile marker(deletedMarker);
        marker.open(QIODevice::WriteOnly);
        marker.write("<plist/>");
    }
};

void sync_register_1000_clients(benchmark::State &state)
{
    ClientFolder folder;
    lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
    auto delegate = std::make_shared<AnsweringDelegate>();
    lk::OperationQueue queue(QStringLiteral("registration bench"));
    for (auto _ : state) {
        state.PauseTiming();
        folder.deleteDocument();
        state.ResumeTiming();
        auto operation =
            std::make_shared<lk::QSXFileManagerBasedDocumentRegistrationOperation>(sync, delegate);
        // One of the 1,000 clients already in the folder, and the same name that ends the two
        // ThisClient paths below.
        operation->setClientIdentifier(QStringLiteral("Device-000000"));
        operation->setDocumentIdentifier(QStringLiteral("Larkspan"));
        operation->clientDevicesDirectoryPath = folder.clients;
        operation->deletedDocumentsThisDocumentIdentifierPlistPath = folder.deletedMarker;
        operation->thisDocumentDirectoryPath = folder.document;
        operation->thisDocumentDeletedClientsDirectoryPath =
            folder.document + QStringLiteral("/DeletedClients");
        operation->thisDocumentSyncChangesThisClientDirectoryPath =
            folder.document + QStringLiteral("/SyncChanges/Device-000000");
        operation->thisDocumentSyncCommandsThisClientDirectoryPath =
            folder.document + QStringLiteral("/SyncCommands/Device-000000");
        // The paths are all set by now, since the operation may start as soon as it is queued.
        // Pumping events instead of blocking lets work posted to this thread run while it waits.
        queue.addOperation(operation);
        lk::pumpEventsUntil([&] { return operation->isFinished(); });
        if (delegate->failed > 0) {
            state.SkipWithError(operation->error().toString().toUtf8().constData());
            break;
        }
    }
    // The registering client is not marked itself, so 999 files are expected. deleteDocument
    // clears the folder before each iteration, so this checks the last registration only. Hidden
    // files are not listed and don't count.
    if (QDir(folder.document + QStringLiteral("/DeletedClients")).entryList(QDir::Files).size() !=
        ClientCount - 1)
        state.SkipWithError("not every other client was marked deleted");
}

// The listing is inside the loop and so is timed along with the reads, as the registration has to
// list the clients too.
void qdir_read_1000_device_infos(benchmark::State &state)
{
    ClientFolder folder;
    for (auto _ : state) {
        int read = 0;
        for (const QString &client : QDir(folder.clients).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QVariant info = lk::PropertyList::fromFile(folder.clients + QLatin1Char('/') + client +
                                                             QStringLiteral("/deviceInfo.plist"));
            // An invalid variant stands for a file that could not be read, and a single one makes
            // the count fall short of 1,000 and fails the benchmark.
            read += info.isValid() ? 1 : 0;
        }
        // Keeps the compiler from treating the count as unused.
        benchmark::DoNotOptimize(read);
        if (read != ClientCount) {
            state.SkipWithError("a deviceInfo.plist could not be read");
            break;
        }
    }
}

// Wall time takes in the waiting and any work done away from this thread, which this thread's CPU
// time would miss.
BENCHMARK(sync_register_1000_clients)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(qdir_read_1000_device_infos)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace
