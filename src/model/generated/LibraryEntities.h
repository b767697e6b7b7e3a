// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

namespace lk {

// Registers the class of every library entity (and LKManagedObject for any
// entity without one), the study engine's included. Idempotent; call before
// opening a library.
void registerLibraryEntityClasses();

} // namespace lk
