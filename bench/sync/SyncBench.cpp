// Sync platform benchmarks, each against a baseline doing the same work in
// the same run:
//  - a staged copy of a 64 MB file into the shared folder through an
//    operation's coordinated copy (hidden name, times kept, renamed into
//    place, a coordination with its time limit) vs. copy_file_range into a
//    temporary name and rename, the least a safe copy can do;
//  - the file cryptor each way on a 64 MB file (CryptorBench.cpp);
//  - registration against a folder of 1,000 clients (RegistrationBench.cpp);
//  - the vacuum over 10,000 change sets (VacuumBench.cpp);
//  - applying one change set of 10,000 changes to a library of 10,000
//    notes (ApplyBench.cpp), with the peak memory of both sides;
//  - the whole-store upload and download of the benchmark library
//    (WholeStoreBench.cpp).
#include "CryptorBench.h"
#include "support/MachineLoad.h"
#include "support/PatternFile.h"
#include "support/RatioReporter.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/HeapArenas.h"
#include "foundation/Paths.h"
#include "sync/QSXCoordinatedFiles.h"
#include "sync/core/SyncEnvironment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 FileSize = 64LL * 1024 * 1024;

struct Folders
{
    QTemporaryDir home;
    QTemporaryDir shared;
    QString source;
    std::unique_ptr<lk::Environment> environment;

    Folders()
    {
        environment = std::make_unique<lk::Environment>(nullptr, lk::Paths::underHome(home.path()));
        source = home.filePath(QStringLiteral("WholeStore.qsxync"));
        lk::bench::writePatternFile(source, FileSize);
    }
};

// Made in main, after the application and before the benchmarks, and gone
// before the application: the environment's scheduler has a timer.
Folders *g_folders = nullptr;

Folders &folders()
{
    return *g_folders;
}

void sync_staged_copy_64mb(benchmark::State &state)
{
    Folders &f = folders();
    lk::QSXCoordinatedFiles files(lk::SyncEnvironment::of(*f.environment));
    const QString destination = f.shared.filePath(QStringLiteral("staged.qsxync"));
    for (auto _ : state) {
        lk::Error error;
        if (!files.copyItem(f.source, destination, &error)) {
            state.SkipWithError(error.toString().toUtf8().constData());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void copy_file_range_and_rename_64mb(benchmark::State &state)
{
    Folders &f = folders();
    const QByteArray source = QFile::encodeName(f.source);
    const QByteArray temporary = QFile::encodeName(f.shared.filePath(QStringLiteral(".baseline.tmp")));
    const QByteArray destination = QFile::encodeName(f.shared.filePath(QStringLiteral("baseline.qsxync")));
    for (auto _ : state) {
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
        if (!ok || ::rename(temporary.constData(), destination.constData()) != 0) {
            state.SkipWithError("baseline copy failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

BENCHMARK(sync_staged_copy_64mb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(copy_file_range_and_rename_64mb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto owned = std::make_unique<Folders>();
    g_folders = owned.get();
    lk::bench::cryptor::setUp();
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"sync_staged_copy_64mb", "copy_file_range_and_rename_64mb"},
                          {"sync_encrypt_64mb", "evp_encrypt_64mb"},
                          {"sync_decrypt_64mb", "evp_decrypt_64mb"},
                          {"sync_register_1000_clients", "qdir_read_1000_device_infos"},
                          {"sync_vacuum_10000_sets", "stat_and_unlink_10000_sets"},
                          {"sync_apply_10000_changes", "context_edit_10000_changes"},
                          {"sync_whole_store_upload", "sqlite_backup_and_file_copy_upload"},
                          {"sync_whole_store_download", "file_copy_download"},
                          {"sync_apply_with_damaged_set", "sync_apply_100_sets_beside_damaged"}});
    lk::bench::cryptor::tearDown();
    g_folders = nullptr;
    owned.reset();
    benchmark::Shutdown();
    return 0;
}
