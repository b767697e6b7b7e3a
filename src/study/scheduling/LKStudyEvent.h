#pragma once

#include "study/generated/LKStudyEventGenerated.h"

namespace lk {

// One answer to a prompt/response pair, dated when it was recorded.
class LKStudyEvent : public generated::LKStudyEvent
{
public:
    using generated::LKStudyEvent::LKStudyEvent;

    static void registerEntityClass();

    bool shouldDelete() const override { return facetPermutation() == nullptr; }

protected:
    void awakeFromInsert() override;
};

} // namespace lk
