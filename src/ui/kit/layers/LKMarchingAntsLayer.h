#pragma once

// The resize outline of a card or a slide: a dashed grey rectangle equal to
// the layer's bounds whose dashes march along it while the line glows in
// and out. Callers size it by its bounds and place it by its position; both
// follow at once (no action for "bounds" or "position").
//
// Look: stroke grey 0.5, width 2, round joins, dashes of 15 points with 7
// between (QPen counts 7.5 and 3.5 pen widths), no fill, not masked. The
// glow is the stroke drawn a second time, under it, blurred by the value
// "filters.bloom.inputRadius" (5 at rest).
//
// Animations, started when the layer is made and running on the
// environment's LKAnimationClock:
// - "linePhase": "lineDashPhase" from 0 to 22 (one dash period, so a repeat
//   does not jump) in 0.75 s, 10,000 times;
// - "bloomAnimation": the glow radius from 5 to 1 in 1.5 s and back, 10,000
//   times.
//
// Threads: main thread only.

#include "ui/kit/layers/LKShapeLayer.h"

namespace lk {

class LKMarchingAntsLayer : public LKShapeLayer
{
public:
    static constexpr double DashPainted = 15;
    static constexpr double DashGap = 7;
    static constexpr double GlowRadius = 5;
    static inline const QString GlowRadiusKey = QStringLiteral("filters.bloom.inputRadius");

    explicit LKMarchingAntsLayer(Environment &environment);
    static std::unique_ptr<LKMarchingAntsLayer> layer(Environment &environment)
    {
        return std::make_unique<LKMarchingAntsLayer>(environment);
    }

    // Also makes the outline the new bounds' rectangle.
    void setBounds(const QRectF &bounds) override;

    // The radius the glow is drawn with now.
    double shownGlowRadius() const;

protected:
    void paintOwnContent(QPainter &painter) override;
    qreal paintMargin() const override;

private:
    QImage m_glow;
    QString m_glowSignature;
};

} // namespace lk
