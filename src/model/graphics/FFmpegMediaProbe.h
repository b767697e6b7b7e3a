#pragma once

#include "model/graphics/MediaProbe.h"

namespace lk {

// Reads media files with FFmpeg's libraries: synchronous, needs no audio or
// video device and no event loop. Safe to use from any thread; one probe
// keeps no state between calls.
class FFmpegMediaProbe : public MediaProbe
{
public:
    double durationOfFile(const QString &path) override;
    QImage frameAtTime(const QString &path, double seconds) override;
};

} // namespace lk
