#pragma once

// The environment benchmarks make their contexts in, so that nothing below a
// benchmark's main reaches for a process-wide one.
//
//     lk::ManagedObjectContext context(coordinator, &lk::bench::environment());
//
// It runs on the system clock (a benchmark measures real time) and keeps its
// folders below a temporary home, so that a benchmark never reads or writes
// the user's own settings. Made on first use on the main thread (after the
// QCoreApplication) and kept to the end of the process.

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Paths.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lk::bench {

inline Environment &environment()
{
    // Declared first, so removed after the environment that saves into it.
    static QTemporaryDir home;
    static const std::unique_ptr<Environment> made = [] {
        if (!home.isValid()) {
            std::fprintf(stderr, "BenchEnvironment: no temporary home: %s\n", qPrintable(home.errorString()));
            std::abort();
        }
        return std::make_unique<Environment>(nullptr, Paths::underHome(home.path()));
    }();
    return *made;
}

} // namespace lk::bench
