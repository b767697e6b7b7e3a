#pragma once

#include <QUrl>

namespace lk {

class MediaProbe;

namespace URLExtensions {

// The duration in seconds of the audio or video file at the file URL `url`;
// 0.0 when it is not a local file or `probe` cannot read it.
double durationOfMediaAsset(const QUrl &url, MediaProbe &probe);

} // namespace URLExtensions
} // namespace lk
