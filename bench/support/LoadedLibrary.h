#pragma once

// A library loaded the way the program loads one at start-up (local
// storage), for benchmarks that measure the library's own objects.
//
//     QTemporaryDir folder;
//     std::unique_ptr<lk::Environment> environment = lk::Environment::makeVirtual();
//     std::unique_ptr<lk::LKLibrary> library = lk::bench::loadLibraryAt(
//         folder.filePath("Library.larkspan2lib"), *environment, lk::bench::BenchLibrary::shared().storePath());
//
// storeToCopy, when given, becomes the library's data file first. A library
// that does not load aborts the run: the benchmark would measure nothing.

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/MainExecutor.h"
#include "library/LKLibrary.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lk::bench {

inline std::unique_ptr<LKLibrary> loadLibraryAt(const QString &root, Environment &environment,
                                                const QString &storeToCopy = QString())
{
    QDir().mkpath(root);
    if (!storeToCopy.isEmpty() && !QFile::copy(storeToCopy, QDir(root).filePath(LKLibrary::DataFileName))) {
        std::fprintf(stderr, "could not copy the benchmark library into %s\n", qPrintable(root));
        std::abort();
    }
    std::unique_ptr<LKLibrary> library = LKLibrary::withRootPath(root, environment);
    bool loaded = false;
    Error failure;
    library->loadWithCloudStorageAllowed(false, [&](bool ok, const Error &error) {
        loaded = ok;
        failure = error;
    });
    while (environment.mainExecutor().runPending()) {
    }
    if (!loaded) {
        std::fprintf(stderr, "the benchmark library did not load: %s\n", qPrintable(failure.toString()));
        std::abort();
    }
    return library;
}

} // namespace lk::bench
