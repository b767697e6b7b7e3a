#pragma once

#include "model/generated/LKMediaFileGenerated.h"

namespace lk {

class LKMediaFile : public generated::LKMediaFile
{
public:
    using generated::LKMediaFile::LKMediaFile;
};

} // namespace lk
