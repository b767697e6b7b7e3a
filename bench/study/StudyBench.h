#pragma once

#include "support/RatioReporter.h"

namespace lk::bench {

// The daily due update's ratio and peak-memory lines, printed by main after
// every benchmark of study_bench has run.
void printDailyUpdateRatios(const RatioReporter &reporter);

} // namespace lk::bench
