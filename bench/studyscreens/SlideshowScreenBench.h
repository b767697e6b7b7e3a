#pragma once

namespace lk {

// The screen's benchmarks (Google Benchmark, ratios printed at the end);
// run by the layer's main after the memory figure.
void runSlideshowScreenBenchmarks(int argc, char **argv);

// Drops the statistics benchmark's library (StatisticsBench.cpp).
void releaseStatisticsSetup();

} // namespace lk
