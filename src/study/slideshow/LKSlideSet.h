#pragma once

#include "study/generated/LKSlideSetGenerated.h"

namespace lk {

// Everything shown for one prompt/response pair of one note, with the grade
// the user gave (0 not graded, 1 correct, 2 incorrect).
class LKSlideSet : public generated::LKSlideSet
{
public:
    using generated::LKSlideSet::LKSlideSet;

    enum Grade
    {
        NotGraded = 0,
        Correct = 1,
        Incorrect = 2
    };

    static void registerEntityClass();

    // Slides by orderIndex ascending.
    QList<LKSlide *> orderedSlides() const;
    LKSlide *firstSlide() const;
    bool hasBeenGraded() const { return grade() != NotGraded; }

    QVariant valueForKey(const QString &key) const override;
    void reindexChildren() override;
    // Left without its note or without any place in a session.
    bool shouldDelete() const override;
};

} // namespace lk
