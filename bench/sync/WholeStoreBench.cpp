// The whole-store upload and download of the benchmark library (100,000
// notes, 1,000 media files of 50 KB kept as files beside the store), each
// against the least the same work needs:
//  - upload: the operation (sync id check, the store's backup while no save
//    can commit, its external files, sharing them by name, the manifest,
//    the swap into place and the removal of the previous copy), the steady
//    case where the shared folder holds the files already; baseline, the
//    same SQLite backup of the store and a copy of the same files, the
//    previous copy removed first;
//  - download: the operation (choice of the newest store, the copy, the
//    external files put back from the shared folder by the manifest, the
//    integrity key); baseline, a copy of the store file and of the same
//    files, the previous copy removed first.
#include "support/BenchEnvironment.h"
#include "support/BenchLibrary.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "sync/QSXWholeStoreDownloadOperation.h"
#include "sync/QSXWholeStoreUploadOperation.h"
#include "sync/core/SyncEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

using lk::bench::BenchLibrary;

const QString Client = QStringLiteral("Device-000001");

class EndDelegate : public lk::QSXOperationDelegate
{
public:
    void operationCompletedSuccessfully(lk::QSXOperation *) override {}
    void operationWasCancelled(lk::QSXOperation *) override {}
    void operationFailedToComplete(lk::QSXOperation *operation) override
    {
        ++failed;
        lastError = operation->error().toString();
    }
    int failed = 0;
    QString lastError;
};

// The shared folder's document and the local folders of one device.
struct WholeStoreFolders
{
    QTemporaryDir shared;
    QTemporaryDir local;
    QString document = shared.filePath(QStringLiteral("Documents/Larkspan"));
    QString wholeStores = document + QStringLiteral("/WholeStore");
    QString staging = local.filePath(QStringLiteral("manager/WholeStore/") + Client);

    WholeStoreFolders()
    {
        QDir().mkpath(wholeStores);
        QDir().mkpath(document + QStringLiteral("/IntegrityKey"));
        QFile key(document + QStringLiteral("/IntegrityKey/BenchKey-0001"));
        key.open(QIODevice::WriteOnly);
    }
};

struct Uploader
{
    lk::bench::OpenedLibrary library = BenchLibrary::shared().open();
    std::shared_ptr<EndDelegate> delegate = std::make_shared<EndDelegate>();
    lk::OperationQueue queue{QStringLiteral("whole-store bench"), 1};

    bool upload(const WholeStoreFolders &folders)
    {
        lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
        auto operation = std::make_shared<lk::QSXFileManagerBasedWholeStoreUploadOperation>(sync, delegate);
        operation->localWholeStoreFileLocation = BenchLibrary::shared().folderPath();
        operation->localAppliedSyncChangeSetsFileLocation = folders.local.filePath(QStringLiteral("none"));
        operation->configureBackgroundApplicationContextForPersistentStoreCoordinator(library.coordinator);
        operation->thisDocumentTemporaryWholeStoreThisClientDirectoryPath = folders.staging;
        operation->thisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFilePath =
            folders.staging + QStringLiteral("/WholeStore.qsxync");
        operation->thisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFilePath =
            folders.staging + QStringLiteral("/AppliedSyncChangeSets.qsxync");
        operation->thisDocumentWholeStoreThisClientDirectoryPath =
            folders.wholeStores + QLatin1Char('/') + Client;
        const int failed = delegate->failed;
        queue.addOperation(operation);
        lk::pumpEventsUntil([&] { return operation->isFinished(); });
        return delegate->failed == failed;
    }
};

// The least a copy of one file needs: the kernel's copy into a new file.
bool copyFile(const QString &from, const QString &to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

bool copyFiles(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        if (!copyFile(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    return true;
}

bool backup(const QString &source, const QString &destination)
{
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr) ==
                  SQLITE_OK &&
              sqlite3_open_v2(QFile::encodeName(destination).constData(), &to,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_backup *copy = sqlite3_backup_init(to, "main", from, "main");
        ok = copy && sqlite3_backup_step(copy, -1) == SQLITE_DONE;
        sqlite3_backup_finish(copy);
    }
    sqlite3_close(to);
    sqlite3_close(from);
    return ok;
}

void sync_whole_store_upload(benchmark::State &state)
{
    WholeStoreFolders folders;
    Uploader uploader;
    // The first upload shares the media files; later ones find them shared.
    if (!uploader.upload(folders)) {
        state.SkipWithError(uploader.delegate->lastError.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        if (!uploader.upload(folders)) {
            state.SkipWithError(uploader.delegate->lastError.toUtf8().constData());
            break;
        }
    }
}

void sqlite_backup_and_file_copy_upload(benchmark::State &state)
{
    WholeStoreFolders folders;
    const BenchLibrary &library = BenchLibrary::shared();
    const QString target = folders.wholeStores + QStringLiteral("/baseline");
    for (auto _ : state) {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        if (!backup(library.storePath(), target + QStringLiteral("/Data.sqlite")) ||
            !copyFiles(library.externalDataPath(),
                       target + QStringLiteral("/.Data_SUPPORT/_EXTERNAL_DATA"))) {
            state.SkipWithError("baseline copy failed");
            break;
        }
    }
}

void sync_whole_store_download(benchmark::State &state)
{
    WholeStoreFolders folders;
    Uploader uploader;
    if (!uploader.upload(folders)) {
        state.SkipWithError(uploader.delegate->lastError.toUtf8().constData());
        return;
    }
    lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
    auto delegate = std::make_shared<EndDelegate>();
    lk::OperationQueue queue(QStringLiteral("whole-store download bench"), 1);
    const QString downloads = folders.local.filePath(QStringLiteral("Quorvel/Larkspan"));
    QDir().mkpath(downloads);
    for (auto _ : state) {
        auto operation = std::make_shared<lk::QSXFileManagerBasedWholeStoreDownloadOperation>(sync, delegate);
        operation->thisDocumentDirectoryPath = folders.document;
        operation->thisDocumentWholeStoreDirectoryPath = folders.wholeStores;
        operation->localWholeStoreFileLocation = downloads + QStringLiteral("/WholeStore.qsxync");
        operation->localAppliedSyncChangeSetsFileLocation =
            downloads + QStringLiteral("/AppliedSyncChangeSets.qsxync");
        queue.addOperation(operation);
        lk::pumpEventsUntil([&] { return operation->isFinished(); });
        if (delegate->failed > 0) {
            state.SkipWithError(delegate->lastError.toUtf8().constData());
            break;
        }
    }
}

void file_copy_download(benchmark::State &state)
{
    WholeStoreFolders folders;
    Uploader uploader;
    if (!uploader.upload(folders)) {
        state.SkipWithError(uploader.delegate->lastError.toUtf8().constData());
        return;
    }
    const QString store =
        folders.wholeStores + QLatin1Char('/') + Client + QStringLiteral("/WholeStore.qsxync");
    const QString target = folders.local.filePath(QStringLiteral("baseline"));
    for (auto _ : state) {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        if (!copyFile(store + QStringLiteral("/Data.sqlite"), target + QStringLiteral("/Data.sqlite")) ||
            !copyFiles(folders.wholeStores + QStringLiteral("/SharedExternalData"),
                       target + QStringLiteral("/.Data_SUPPORT/_EXTERNAL_DATA"))) {
            state.SkipWithError("baseline copy failed");
            break;
        }
    }
}

// A few iterations each: one takes seconds, and one alone is at the mercy
// of whatever else the machine does.
BENCHMARK(sync_whole_store_upload)->Unit(benchmark::kMillisecond)->MinTime(8.0)->UseRealTime();
BENCHMARK(sqlite_backup_and_file_copy_upload)->Unit(benchmark::kMillisecond)->MinTime(8.0)->UseRealTime();
BENCHMARK(sync_whole_store_download)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();
BENCHMARK(file_copy_download)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

} // namespace
