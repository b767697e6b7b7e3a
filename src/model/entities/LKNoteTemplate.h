#pragma once

#include "model/generated/LKNoteTemplateGenerated.h"

namespace lk {

class LKNoteTemplate : public generated::LKNoteTemplate
{
public:
    using generated::LKNoteTemplate::LKNoteTemplate;
};

} // namespace lk
