/*
 * Asks a media probe for a local file's duration and turns NaN, infinite or negative answers into
 * 0.0.
 */
#include "model/graphics/URLExtensions.h"

#include "model/graphics/MediaProbe.h"

#include <cmath>

namespace lk::URLExtensions {

double durationOfMediaAsset(const QUrl &url, MediaProbe &probe)
{
    if (!url.isLocalFile())
        return 0.0;
    const double duration = probe.durationOfFile(url.toLocalFile());
    return std::isfinite(duration) && duration > 0 ? duration : 0.0;
}

} // namespace lk::URLExtensions
