// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

namespace lk {

// Registers the class of every entity of the study engine; part of
// registerLibraryEntityClasses(), which is what callers use.
void registerStudyEntityClasses();

} // namespace lk
