#pragma once

// What the fuzzers that work on files share: a scratch folder for the
// files each run writes, a message handler that keeps the thousands of
// expected warnings out of the output, and the start that either writes
// seeds and exits or readies the runs.
//
//     QTemporaryDir &folder() { return fuzz::scratchFolder("store-open-fuzzer"); }
//     extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
//     {
//         return fuzz::initialize(argc, argv, folder().isValid() && model(), writeSeeds);
//     }
//
// Seeds are made, not stored: with LARKSPAN_FUZZ_WRITE_SEEDS=<folder> the
// fuzzer writes its seeds there and exits.

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {

// In memory where there is a memory file system: a store syncs its files
// on every save, and a disk would make each run wait for them. One folder
// per process, named after the fuzzer.
inline QTemporaryDir &scratchFolder(const char *name)
{
    static QTemporaryDir instance((QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/")
                                       : QDir::tempPath() + QLatin1Char('/')) +
                                  QLatin1String(name) + QStringLiteral("-XXXXXX"));
    return instance;
}

// The stores log damaged values by the thousand here; sanitizer reports
// still go to standard error.
inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Makes the application and silences it; aborts when ready is false; with
// LARKSPAN_FUZZ_WRITE_SEEDS set, writes the seeds there and exits.
inline int initialize(int *argc, char ***argv, bool ready, void (*writeSeeds)(const QString &target))
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    if (!ready)
        std::abort();
    const QByteArray seeds = qgetenv("LARKSPAN_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

} // namespace fuzz
