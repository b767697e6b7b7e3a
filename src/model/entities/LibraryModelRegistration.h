#pragma once

namespace lk {

// Everything the process must know before it opens a library: the class of
// every library entity (the study engine's included) and the standard
// value transformers that the data model names. Idempotent and thread-safe:
// the program's entry point, the library and test set-ups all call it, and
// only the first call registers.
void registerLibraryClassesAndTransformers();

} // namespace lk
