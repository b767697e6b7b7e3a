#pragma once

// The tray a row of cards stands in: one layer per row near the screen,
// spanning the grid's width from the padding above the row to the padding
// below it, so that the trays of a box fill it below its header. The first
// and last rows of a box draw the tray's rounded ends; the drawing of each
// kind and size is made once and shared by every tray of that kind.
//
// The grid tiles these (LKNoteCollectionView::layoutRowLayers), recycling
// layers between rows; it is their delegate and answers no animation.
//
// Threads: main thread only.

#include "ui/kit/layers/LKLayer.h"

#include <QImage>
#include <QRectF>

#include <cstddef>

namespace lk {

enum class LKTrayKind
{
    Middle = 0,
    Last = 1,
    First = 2,
    Only = 3,
};

class LKNoteCollectionViewRowLayer : public LKLayer
{
public:
    explicit LKNoteCollectionViewRowLayer(Environment &environment);

    // The row's rectangle in the layer's own coordinates; null until set.
    QRectF trayRect() const { return m_trayRect; }
    void setTrayRect(const QRectF &rect);
    bool isLastInBox() const { return m_isLastInBox; }
    void setIsLastInBox(bool last);
    bool isFirstInBox() const { return m_isFirstInBox; }
    void setIsFirstInBox(bool first);
    LKTrayKind kind() const;

    // The row the layer shows.
    std::size_t box() const { return m_box; }
    std::size_t row() const { return m_row; }
    void setBoxAndRow(std::size_t box, std::size_t row)
    {
        m_box = box;
        m_row = row;
    }

    void setBounds(const QRectF &bounds) override;
    std::optional<LKLayerAnimation> defaultActionForKey(const QString &) const override { return {}; }

    // Sets the size, kind and row at once, showing the drawing once (the
    // grid's tiling: a recycled layer changes all three).
    void setTray(const QSizeF &size, bool first, bool last, const QRectF &trayRect);

    // Shows the shared drawing of the layer's kind and size, drawing it
    // first when the cached one is of another size.
    void display();
    // Draws a tray of the kind over rect (the layer's bounds), the row's
    // cards standing in row.
    static void drawTray(QPainter &painter, const QRectF &rect, const QRectF &row, LKTrayKind kind);

private:
    QRectF m_trayRect;
    bool m_isLastInBox = false;
    bool m_isFirstInBox = false;
    std::size_t m_box = 0;
    std::size_t m_row = 0;
};

} // namespace lk
