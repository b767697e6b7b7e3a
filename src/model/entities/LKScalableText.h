#pragma once

#include "model/generated/LKScalableTextGenerated.h"

namespace lk {

class LKScalableText : public generated::LKScalableText
{
public:
    using generated::LKScalableText::LKScalableText;
};

} // namespace lk
