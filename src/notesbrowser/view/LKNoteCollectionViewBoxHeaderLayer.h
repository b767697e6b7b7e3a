#pragma once

// The header band at the top of a box: the box's title on the left and its
// info text ("3 Notes (1 Due)") on the right, embossed, in the system sans
// bold at 16 points, on a band 30 points below the header's top. A title
// too wide for the header less 300 points is cut at a character boundary
// and ends in "..."; the info text is never cut.
//
// Threads: main thread only.

#include "ui/kit/layers/LKLayer.h"

#include <QFont>
#include <QString>

#include <cstddef>

namespace lk {

class LKNoteCollectionViewBoxHeaderLayer : public LKLayer
{
public:
    explicit LKNoteCollectionViewBoxHeaderLayer(Environment &environment, std::size_t box = 0);

    std::size_t box() const { return m_box; }

    QString title() const { return m_title; }
    // Redraws only when the text differs.
    void setTitle(const QString &title);
    QString infoString() const { return m_infoString; }
    void setInfoString(const QString &infoString);

    void setBounds(const QRectF &bounds) override;
    std::optional<LKLayerAnimation> defaultActionForKey(const QString &) const override { return {}; }
    void drawInContext(QPainter &painter) override;

    // The header font: the system sans, bold, 16 points.
    static QFont headerFont();
    // The title as drawn in a header of the width: whole, or cut at the
    // last character boundary at or before the length that fits and
    // followed by "...".
    static QString displayedTitle(const QString &title, double headerWidth, const QFont &font);
    // Draws text twice, a light line one point below the dark one.
    static void drawEmbossText(QPainter &painter, const QString &text, const QFont &font,
                               const QPointF &point);

private:
    std::size_t m_box;
    QString m_title;
    QString m_infoString;
};

} // namespace lk
