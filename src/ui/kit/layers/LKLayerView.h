#pragma once

// A QGraphicsView that hosts a tree of layers: its scene holds the root
// layer, drawn with smooth pixmap transforms and antialiasing, without an
// item index (the scenes churn: layers move every frame).
//
// Two uses:
// - scrolling: the root layer is as large as its content (a grid of
//   cards); the scene rectangle follows the root's bounds and the view
//   scrolls over it;
// - overlaid (setOverlay(true)): the view is transparent, has no frame and
//   no scroll bars, lets mouse events through, and the root layer is kept
//   the size of the view (a card flip above a widget).
//
// The root's anchor is its top-left corner at the scene's origin.
//
// Threads: main thread only.

#include "foundation/Environment.h"
#include "ui/kit/layers/LKLayer.h"

#include <QGraphicsView>

namespace lk {

class LKLayerView : public QGraphicsView
{
public:
    explicit LKLayerView(Environment &environment, QWidget *parent = nullptr);
    ~LKLayerView() override;

    Environment &environment() const { return m_environment; }
    LKLayer *rootLayer() const { return m_root; }

    void setOverlay(bool overlay);

    // Draws the scene's layers (the root's bounds) into target on painter,
    // as the view would: layout and display due are done first.
    void renderLayers(QPainter *painter, const QRectF &target);
    // The layers drawn into a new premultiplied ARGB image of the root's
    // size, at a device pixel ratio.
    QImage renderedImage(double devicePixelRatio = 1);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    void followRootBounds();

    Environment &m_environment;
    QGraphicsScene *m_scene = nullptr;
    LKLayer *m_root = nullptr; // owned by the scene
    bool m_overlay = false;
};

} // namespace lk
