#pragma once

#include "support/MachineLoad.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lk::bench {

// Console reporter that also keeps each benchmark's real time per iteration,
// under its name without arguments ("Name/100000" is kept as "Name"), so that
// main can print "ratio: <ours> <value>" against a baseline of the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                const std::string name = run.benchmark_name();
                seconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            }
        }
    }

    // One "ratio:" line per pair whose two benchmarks both ran. The table
    // may end with a colour reset and no line break, so the ratios start on
    // a line of their own; they are flushed at once, so that nothing done
    // after them can lose them.
    void printRatios(const std::vector<std::pair<const char *, const char *>> &oursAndBaseline) const
    {
        std::fflush(stdout);
        std::printf("\n");
        if (!m_loadShown) {
            printMachineLoad();
            m_loadShown = true;
        }
        for (const auto &[ours, baseline] : oursAndBaseline) {
            const auto a = seconds.find(ours);
            const auto b = seconds.find(baseline);
            if (a != seconds.end() && b != seconds.end() && b->second > 0)
                std::printf("ratio: %s %.3f\n", ours, a->second / b->second);
        }
        std::fflush(stdout);
    }
    // One more "ratio:" line under a name of its own, for a benchmark
    // measured against a second baseline.
    void printRatio(const char *name, const char *ours, const char *baseline) const
    {
        const auto a = seconds.find(ours);
        const auto b = seconds.find(baseline);
        if (a != seconds.end() && b != seconds.end() && b->second > 0)
            std::printf("ratio: %s %.3f\n", name, a->second / b->second);
        std::fflush(stdout);
    }

private:
    mutable bool m_loadShown = false;
};

} // namespace lk::bench
