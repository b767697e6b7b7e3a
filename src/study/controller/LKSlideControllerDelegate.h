#pragma once

#include <QList>

namespace lk {

class LKSlideController;

// What the slide controller tells the slideshow screen. The screen moves its
// slide layers when the current slide changes and redraws the current slide
// when its set is graded; the controller relies on nothing it returns.
class LKSlideControllerDelegate
{
public:
    virtual ~LKSlideControllerDelegate() = default;

    // The current occurrence or the current slide changed.
    virtual void slideControllerCurrentSlideDidChange(LKSlideController *controller) = 0;
    // The current slide set was graded; gradeChange tells whether its grade
    // could change (NO once the set has been rescheduled).
    virtual void slideControllerDidUpdateCurrentSlideSetWithGradeChange(LKSlideController *controller,
                                                                        bool gradeChange) = 0;
    // Optional: repeats were inserted at these positions of the session
    // list, in insertion order.
    virtual void slideControllerDidInsertSlideSetOccurrencesAtIndexes(LKSlideController * /*controller*/,
                                                                      const QList<qint64> & /*indexes*/)
    {
    }
};

} // namespace lk
