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

    // Whether a file that opens as a still picture may go on to FFmpeg's
    // stream analysis, which decodes it whatever size its header declares.
    // A picture of a format the image intake knows is judged by its
    // declared size (sides of at most 16,384 pixels, 64 Mi pixels); a
    // picture of any other format is no sound or video and is refused. Any
    // file that is not a still picture passes. Reads the file's first bytes.
    static bool mayAnalyse(const QString &path, const char *demuxerName);
};

} // namespace lk
