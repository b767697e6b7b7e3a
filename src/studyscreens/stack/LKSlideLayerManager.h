#pragma once

// One slide of the slide stack: what it shows (its facets, how many are
// revealed, graded or not) and where its layer goes (bounds, position,
// transform, z, plus the random factors the stack places it with). It
// renders the slide on the environment's SlideRenderQueue and puts the
// picture in a layer of the stack view's root layer.
//
// Geometry may be set before, during or after rendering: it is stored and
// applied to the layer whenever one exists, inside whatever layer
// transaction the caller has open (so it animates or not as the caller
// chose). A new rendering replaces the picture of the layer in place, so
// the old picture stays until the new one arrives and a re-render never
// leaves a gap; the picture goes in as soon as it arrives.
//
// Asking again for the picture that is shown or on its way (the same
// facets, size and flags) draws nothing: the completion still runs once it
// is in place. Asking for the shown picture again while another is on its
// way cancels that one.
//
// remove() is final: the layer leaves the view, nothing renders any more
// and a rendering still on its way is dropped when it arrives, as is one
// that arrives for a manager already destroyed.
//
// Threads: main thread only; the drawing itself runs on the render queue.

#include "foundation/Environment.h"
#include "study/slideshow/LKSlideFacet.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "ui/kit/layers/LKTransform3D.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lk {

class LKLayer;
class LKLayerView;

class LKSlideLayerManager
{
public:
    static inline const QString MediaRectStringsKey = QStringLiteral("mediaRectStrings");

    LKSlideLayerManager(Environment &environment, SlideRenderQueue &queue);
    ~LKSlideLayerManager();
    LKSlideLayerManager(const LKSlideLayerManager &) = delete;
    LKSlideLayerManager &operator=(const LKSlideLayerManager &) = delete;

    // The view whose root layer receives the slide layer (not owned).
    LKLayerView *slideLayoutView() const { return m_view; }
    void setSlideLayoutView(LKLayerView *view) { m_view = view; }

    // Renders the slide at the size of layerBounds; completion runs once,
    // when the new picture is in place (a later start replaces it).
    void startWithCompletionBlock(std::function<void()> completion = {});
    // The layer leaves the view for good.
    void remove();
    bool isRemoved() const { return m_isRemoved; }

    // Null until the first rendering arrives.
    LKLayer *slideLayer() const { return m_layer; }
    // The media rectangles of the shown picture (see LKSlideView).
    QStringList mediaRectStrings() const { return m_mediaRectStrings; }
    // The slide size the shown picture was drawn at.
    QSizeF renderedSize() const { return m_renderedSize; }
    int renderingsApplied() const { return m_renderingsApplied; }
    // The picture of the newest inputs is in place.
    bool isDrawn() const { return m_layer && !m_operation; }

    // How urgent this slide's drawings are (Shown unless the stack says
    // it waits off screen). Raising it also hurries a drawing still
    // waiting to be drawn ahead of need.
    SlideRenderQueue::Priority renderPriority() const { return m_renderPriority; }
    void setRenderPriority(SlideRenderQueue::Priority priority);

    QRectF layerBounds() const { return m_layerBounds; }
    void setLayerBounds(const QRectF &bounds);
    QPointF layerPosition() const { return m_layerPosition; }
    void setLayerPosition(const QPointF &position);
    LKTransform3D layerTransform() const { return m_layerTransform; }
    void setLayerTransform(const LKTransform3D &transform);
    double layerZPosition() const { return m_layerZPosition; }
    void setLayerZPosition(double z);

    double randomAngle() const { return m_randomAngle; }
    void setRandomAngle(double angle) { m_randomAngle = angle; }
    double xOffsetFactor() const { return m_xOffsetFactor; }
    void setXOffsetFactor(double factor) { m_xOffsetFactor = factor; }
    double yOffsetFactor() const { return m_yOffsetFactor; }
    void setYOffsetFactor(double factor) { m_yOffsetFactor = factor; }

    const QList<LKSlideFacet> &slideFacets() const { return m_slideFacets; }
    void setSlideFacets(const QList<LKSlideFacet> &facets) { m_slideFacets = facets; }
    qint64 numberOfVisibleFacets() const { return m_numberOfVisibleFacets; }
    void setNumberOfVisibleFacets(qint64 count) { m_numberOfVisibleFacets = count; }
    const QString &firstRoleOfNextSlide() const { return m_firstRoleOfNextSlide; }
    void setFirstRoleOfNextSlide(const QString &role) { m_firstRoleOfNextSlide = role; }
    bool hasBeenGraded() const { return m_hasBeenGraded; }
    void setHasBeenGraded(bool graded) { m_hasBeenGraded = graded; }
    bool isRepeat() const { return m_isRepeat; }
    void setIsRepeat(bool repeat) { m_isRepeat = repeat; }

private:
    struct Link
    {
        LKSlideLayerManager *manager = nullptr;
    };

    void apply(quint64 generation, const SlideRendering &rendering);
    void completeWithoutDrawing(quint64 generation);

    Environment &m_environment;
    SlideRenderQueue &m_queue;
    QPointer<LKLayerView> m_view;
    LKLayer *m_layer = nullptr; // owned by its superlayer
    std::shared_ptr<Link> m_link;
    std::shared_ptr<SlideRenderTicket> m_operation;
    SlideRenderQueue::Priority m_renderPriority = SlideRenderQueue::Priority::Shown;
    // The inputs of the newest drawing asked for, and of the picture shown.
    std::optional<SlideRenderRequest> m_lastRequest;
    std::optional<SlideRenderRequest> m_shownRequest;
    quint64 m_generation = 0;
    std::function<void()> m_completion;
    QStringList m_mediaRectStrings;
    QSizeF m_renderedSize;
    int m_renderingsApplied = 0;

    QRectF m_layerBounds;
    QPointF m_layerPosition;
    LKTransform3D m_layerTransform;
    double m_layerZPosition = 0;
    double m_randomAngle = 0;
    double m_xOffsetFactor = 0;
    double m_yOffsetFactor = 0;
    QList<LKSlideFacet> m_slideFacets;
    qint64 m_numberOfVisibleFacets = 0;
    QString m_firstRoleOfNextSlide;
    bool m_hasBeenGraded = false;
    bool m_isRepeat = false;
    bool m_isRemoved = false;
};

} // namespace lk
