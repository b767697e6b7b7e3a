#pragma once

namespace lk {

// The study engine's random choices (note order, prompts, wrong choices,
// shuffled choices, repeat positions) draw from the C library's rand().
// Left unseeded it repeats the same "random" order on every run, so the
// program seeds it once at start-up; tests seed it explicitly to get a
// repeatable sequence.
void seedStudyRandomGenerator();                  // from the system entropy source and the time
void seedStudyRandomGenerator(unsigned int seed); // a fixed seed

} // namespace lk
