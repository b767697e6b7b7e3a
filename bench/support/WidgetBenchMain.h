#pragma once

// The main() of a benchmark executable that needs widgets: the machine's
// load, one heap arena, an offscreen QApplication unless a platform is
// chosen, every registered benchmark, then the ratios.
//
//     int main(int argc, char **argv)
//     {
//         return lk::bench::runWidgetBenchmarks(argc, argv, {{"Ours", "Baseline"}});
//     }

#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include "foundation/HeapArenas.h"

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace lk::bench {

inline int runWidgetBenchmarks(int argc, char **argv,
                               const std::vector<std::pair<const char *, const char *>> &oursAndBaseline)
{
    printMachineLoad();
    useOneHeapArena();
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(oursAndBaseline);
    benchmark::Shutdown();
    return 0;
}

} // namespace lk::bench
