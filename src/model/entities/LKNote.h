#pragma once

#include "model/generated/LKNoteGenerated.h"

namespace lk {

class LKNote : public generated::LKNote
{
public:
    using generated::LKNote::LKNote;
};

} // namespace lk
