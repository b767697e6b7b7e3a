#pragma once

// A layer that draws one line of text in its bounds, cut at the end with an
// ellipsis when it does not fit.
//
// Threads: main thread only.

#include "ui/kit/layers/LKLayer.h"

#include <QFont>

namespace lk {

class StatisticsTextLayer : public LKLayer
{
public:
    StatisticsTextLayer(Environment &environment, const QFont &font, const QColor &colour,
                        Qt::Alignment alignment);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour);

    void drawInContext(QPainter &painter) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_colour;
    Qt::Alignment m_alignment;
};

// The panels' fonts: bold sans at a size in points.
QFont statisticsFont(int pointSize, bool bold = true);

// The score boxes' icons, drawn in code: a white tick on green, a white
// cross on red.
QImage correctScoreIcon();
QImage incorrectScoreIcon();

} // namespace lk
