#pragma once

#include "model/generated/LKNoteOccurrenceGenerated.h"

namespace lk {

class LKNoteOccurrence : public generated::LKNoteOccurrence
{
public:
    using generated::LKNoteOccurrence::LKNoteOccurrence;
};

} // namespace lk
