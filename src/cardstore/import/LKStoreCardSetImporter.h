#pragma once

#include "importexport/LKImporter.h"

namespace lk {
class ManagedObjectContext;
}

namespace lk::cardstore {

// Turns one downloaded card set into a new manual case of the library: one
// note per downloaded note that has sides, one facet per side with its text
// as plain text and its image or audio file copied into the library. The
// case comes last among the user's top-level cases and takes the set's
// title and the default note template.
//
// The source object is an LKStoreCardSetSnapshot (made on the main thread
// at hand-off); anything else is refused with an error. Progress: the
// fraction of notes imported, before notes 1, 11, 21 ..., then 1.0 whatever
// the outcome.
//
// A medium that cannot be read when the import runs (missing, unreadable,
// an image file that is no image) is left out of its side and logged; the
// rest of the note is imported. Only the save can fail the import: nothing
// is then saved. The downloaded files are never touched here; the browser
// deletes them when the import has ended.
//
// Threads: made on the main thread, run on the import queue; the child
// context is made and used there only.
class LKStoreCardSetImporter : public LKImporter
{
public:
    bool canImportCases() const override { return true; }
    bool importsFromFile() const override { return false; }
    bool importFromSourceObject(const QVariant &source, LKLibrary *library, Error *error) override;

protected:
    // Saves the import's child context into the library's main context;
    // false (or an exception) fails the import. Tests override it to make
    // the save fail.
    virtual bool saveImportedNotes(ManagedObjectContext &context, Error *error);
};

} // namespace lk::cardstore
