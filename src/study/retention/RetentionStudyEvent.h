#pragma once

#include <QDateTime>
#include <QList>

namespace lk {

// What the memory-retention model needs of one study event: when it was
// answered and whether the answer was right. Study-event entities are
// adapted to this form by whoever asks the model.
struct RetentionStudyEvent
{
    QDateTime date;
    bool answeredCorrectly = false;

    friend bool operator==(const RetentionStudyEvent &, const RetentionStudyEvent &) = default;
};

using RetentionStudyEvents = QList<RetentionStudyEvent>;

} // namespace lk
