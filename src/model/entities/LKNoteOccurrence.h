#pragma once

#include "model/generated/LKNoteOccurrenceGenerated.h"

namespace lk {

// Places one note in one manual case, at a position, and says whether that
// case is the note's primary one.
class LKNoteOccurrence : public generated::LKNoteOccurrence
{
public:
    using generated::LKNoteOccurrence::LKNoteOccurrence;

    // Registers the class and its class side (invalid occurrences are
    // deleted after a failed save).
    static void registerEntityClass();

    LKManagedObject *parentForIndexing() const override;
    bool shouldDelete() const override { return !note() || !manualCase(); }
    // An occurrence that a merge left without its note or case is deleted.
    void performPostMergeUpdate() override;

protected:
    void awakeFromInsert() override;
};

} // namespace lk
