#pragma once

// A layer that draws a path: filled, then stroked with a line width, join,
// cap and dash pattern. Dash lengths and the phase are in points, as the
// views give them; QPen counts them in pen widths, so they are divided by
// the line width when drawn. "lineDashPhase", "lineWidth", "strokeColor" and
// "fillColor" animate by default like the layer's own properties.
//
// The contract of LKLayer holds (y-down, main thread only).

#include "ui/kit/layers/LKLayer.h"

#include <QPainterPath>

namespace lk {

class LKShapeLayer : public LKLayer
{
public:
    explicit LKShapeLayer(Environment &environment);

    QPainterPath path() const { return m_path; }
    void setPath(const QPainterPath &path);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    Qt::PenJoinStyle lineJoin() const { return m_lineJoin; }
    void setLineJoin(Qt::PenJoinStyle join);
    Qt::PenCapStyle lineCap() const { return m_lineCap; }
    // Painted, gap, painted ... in points; empty: a solid line.
    QList<double> lineDashPattern() const { return m_dashPattern; }
    void setLineDashPattern(const QList<double> &pattern);
    double lineDashPhase() const { return m_dashPhase; }

    // The pen the stroke is drawn with at the shown values.
    QPen strokePen() const;

    std::optional<LKLayerAnimation> defaultActionForKey(const QString &key) const override;
    bool isPropertyKeyPath(const QString &keyPath) const override;
    QRectF boundingRect() const override;

protected:
    QVariant modelValueOf(const QString &key) const override;
    void paintOwnContent(QPainter &painter) override;
    qreal paintMargin() const override;

private:
    QPainterPath m_path;
    QColor m_fillColor{Qt::black};
    QColor m_strokeColor;
    double m_lineWidth = 1;
    Qt::PenJoinStyle m_lineJoin = Qt::MiterJoin;
    Qt::PenCapStyle m_lineCap = Qt::FlatCap;
    QList<double> m_dashPattern;
    double m_dashPhase = 0;
};

} // namespace lk
