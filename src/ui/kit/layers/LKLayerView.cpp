/*
 * Hosts a layer tree in a graphics scene, with one root item whose size drives the scene
 * rectangle. In scrolling use the content sets the root's bounds and the scene rectangle follows;
 * in overlay use the viewport's size sets the bounds, on switching to overlay and after each
 * resize. Both ways pass through the root's setBounds, so the scene rectangle has a single place
 * of update. Changes the view makes to the root itself run in a transaction with actions disabled,
 * so they do not animate.
 */
#include "ui/kit/layers/LKLayerView.h"

#include "ui/kit/layers/LKLayerTransaction.h"

#include <QPainter>
#include <QResizeEvent>

namespace lk {

namespace {

// The root: its scene rectangle follows its bounds.
class RootLayer : public LKLayer
{
public:
    RootLayer(Environment &environment, std::function<void()> boundsChanged)
        : LKLayer(environment), m_boundsChanged(std::move(boundsChanged))
    {
    }
    void setBounds(const QRectF &bounds) override
    {
        // The base stores the bounds first because the callback reads them back from the layer.
        LKLayer::setBounds(bounds);
        if (m_boundsChanged)
            m_boundsChanged();
    }

private:
    std::function<void()> m_boundsChanged;
};

} // namespace

LKLayerView::LKLayerView(Environment &environment, QWidget *parent)
    : QGraphicsView(parent), m_environment(environment), m_scene(new QGraphicsScene(this))
{
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Qt centres a scene smaller than the viewport by default; this keeps the scene's origin in
    // the viewport's top-left corner.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    auto *root = new RootLayer(environment, [this] { followRootBounds(); });
    m_root = root;
    {
        LKLayerTransaction::Scope transaction(environment);
        LKLayerTransaction::setDisableActions(environment, true);
        m_root->setAnchorPoint({0, 0});
    }
    m_scene->addItem(m_root);
}

LKLayerView::~LKLayerView()
{
    // The layers go before the scene, so that their did-stops run while
    // the view is whole.
    m_scene->removeItem(m_root);
    delete m_root;
    m_root = nullptr;
}

void LKLayerView::setOverlay(bool overlay)
{
    m_overlay = overlay;
    setFrameShape(overlay ? QFrame::NoFrame : QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(overlay ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(overlay ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TransparentForMouseEvents, overlay);
    setStyleSheet(overlay ? QStringLiteral("background: transparent") : QString());
    // Frame and scroll bars are settled before the viewport is measured below, since both take
    // space from it. Leaving overlay use keeps the root at its last size.
    viewport()->setAutoFillBackground(!overlay);
    if (overlay) {
        LKLayerTransaction::Scope transaction(m_environment);
        LKLayerTransaction::setDisableActions(m_environment, true);
        m_root->setBounds(QRectF(QPointF(0, 0), viewport()->size()));
    }
}

void LKLayerView::followRootBounds()
{
    // m_root is null until the constructor assigns it and again after the destructor clears it.
    // Only the size counts: bounds of (10, 20, 300, 200) give the scene rectangle (0, 0, 300,
    // 200).
    if (m_root)
        m_scene->setSceneRect(QRectF(QPointF(0, 0), m_root->bounds().size()));
}

void LKLayerView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (m_overlay) {
        LKLayerTransaction::Scope transaction(m_environment);
        LKLayerTransaction::setDisableActions(m_environment, true);
        m_root->setBounds(QRectF(QPointF(0, 0), viewport()->size()));
    }
}

void LKLayerView::drawBackground(QPainter *painter, const QRectF &rect)
{
    // Without the base's painting the widget beneath shows through an overlay.
    if (!m_overlay)
        QGraphicsView::drawBackground(painter, rect);
}

void LKLayerView::renderLayers(QPainter *painter, const QRectF &target)
{
    LKLayerTransaction::flush(m_environment);
    const QRectF source(QPointF(0, 0), m_root->bounds().size());
    // The source is stretched to fill the target: a 200 x 100 root drawn into 100 x 100 is halved
    // in width only.
    m_scene->render(painter, target, source, Qt::IgnoreAspectRatio);
}

QImage LKLayerView::renderedImage(double devicePixelRatio)
{
    const QSizeF size = m_root->bounds().size();
    // Pixels are points times the ratio, rounded: 100.5 x 50 at ratio 2 makes 201 x 100. An empty
    // root gives a null image, returned as an empty one.
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // With the ratio set, the painter works in points, so the target below is the unscaled size.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(renderHints());
    renderLayers(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

} // namespace lk
