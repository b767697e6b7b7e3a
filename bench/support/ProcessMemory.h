#pragma once

// The process's resident memory and CPU time, for benchmarks that report
// peak memory or the work of all their threads.

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace lk::bench {

// CPU seconds of every thread of the process so far.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 when absent.
inline double residentKB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size()));
    }
    return 0;
}

// Memory freed by earlier work goes back to the system, so that what runs
// next starts from the same heap and pays for the memory it uses; then the
// peak resident size ("VmHWM:") is set back to the current size, so that
// the next reading is the peak of what ran since.
inline void startFromReturnedMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace lk::bench
