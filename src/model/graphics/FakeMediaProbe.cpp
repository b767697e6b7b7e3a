/*
 * Serves durations and frames from one table keyed by exact path.
 */
#include "model/graphics/FakeMediaProbe.h"

namespace lk {

void FakeMediaProbe::addMedium(const QString &path, double duration, const QImage &frame)
{
    // Adding a path again replaces its earlier entry.
    m_media.insert(path, Medium{duration, frame});
}

double FakeMediaProbe::durationOfFile(const QString &path)
{
    const auto it = m_media.constFind(path);
    return it == m_media.constEnd() ? 0.0 : it->duration;
}

QImage FakeMediaProbe::frameAtTime(const QString &path, double seconds)
{
    // Logged before the lookup, so requests that get a null image are recorded too.
    m_frameRequests.append({path, seconds});
    const auto it = m_media.constFind(path);
    if (it == m_media.constEnd() || seconds < 0 || seconds > it->duration)
        return {};
    return it->frame;
}

} // namespace lk
