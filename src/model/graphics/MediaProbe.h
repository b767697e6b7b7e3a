#pragma once

#include <QImage>
#include <QString>

#include <memory>

namespace lk {

// Answers questions about audio and video files synchronously. The real
// probe reads the files themselves; tests use FakeMediaProbe.
class MediaProbe
{
public:
    virtual ~MediaProbe() = default;

    // The duration in seconds of the audio or video file at `path`; 0.0 when
    // the file cannot be read as media.
    virtual double durationOfFile(const QString &path) = 0;

    // The video frame shown at `seconds` into the file at `path`; null when
    // the file has no video or cannot be read.
    virtual QImage frameAtTime(const QString &path, double seconds) = 0;
};

// The probe that reads real files (FFmpeg).
std::unique_ptr<MediaProbe> makeMediaProbe();

} // namespace lk
