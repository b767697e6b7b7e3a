#pragma once

// One line that says how busy the machine was, so that a reader can judge a
// figure measured beside other work:
//
//     machine: load 3.41 2.97 2.10 (1, 5, 15 min), 8 cores
//
// Every benchmark executable prints it first, and the ratio reporter prints
// it again just before the ratios, as a long run's load can change while it
// runs.

#include <cstdio>

#include <unistd.h>

namespace lk::bench {

inline void printMachineLoad()
{
    double one = -1, five = -1, fifteen = -1;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) != 3)
            one = five = fifteen = -1;
        std::fclose(file);
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::fflush(stdout);
    if (one < 0)
        std::printf("machine: load unknown, %ld cores\n", cores);
    else
        std::printf("machine: load %.2f %.2f %.2f (1, 5, 15 min), %ld cores\n", one, five, fifteen, cores);
    std::fflush(stdout);
}

} // namespace lk::bench
