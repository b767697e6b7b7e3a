#pragma once

#include "model/graphics/MediaProbe.h"

#include <QHash>
#include <QList>

namespace lk {

// A media probe answering from a table, for tests: files it does not know
// have no duration and no frames. It records every frame asked for.
class FakeMediaProbe : public MediaProbe
{
public:
    struct FrameRequest
    {
        QString path;
        double seconds;
    };

    // `path` is a medium of `duration` seconds whose frames are all `frame`
    // (null for audio).
    void addMedium(const QString &path, double duration, const QImage &frame = {});

    double durationOfFile(const QString &path) override;
    QImage frameAtTime(const QString &path, double seconds) override;

    const QList<FrameRequest> &frameRequests() const { return m_frameRequests; }

private:
    struct Medium
    {
        double duration = 0;
        QImage frame;
    };
    QHash<QString, Medium> m_media;
    QList<FrameRequest> m_frameRequests;
};

} // namespace lk
