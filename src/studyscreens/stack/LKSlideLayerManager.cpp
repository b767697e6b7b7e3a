/*
 * Turns the stored inputs of a slide into a layer picture. A start takes a snapshot of the inputs,
 * compares it with the last and the shown request, and then waits, posts the completion or queues
 * a drawing under a new generation number. The callback returns through the weakly held link to
 * apply(), which drops stale generations, makes the layer on first use and fills in the picture.
 * The setters of slide content only store their values, so a start must follow them before
 * anything changes on screen.
 */
#include "studyscreens/stack/LKSlideLayerManager.h"

#include "foundation/MainExecutor.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "studyscreens/stack/SlideStackGeometry.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerView.h"

#include <algorithm>

namespace lk {

LKSlideLayerManager::LKSlideLayerManager(Environment &environment, SlideRenderQueue &queue)
    : m_environment(environment), m_queue(queue), m_link(std::make_shared<Link>(Link{this}))
{
    // All zero until set, as a transform nobody placed yet.
    m_layerTransform = LKTransform3D();
    m_layerTransform.m11 = m_layerTransform.m22 = m_layerTransform.m33 = m_layerTransform.m44 = 0;
}

LKSlideLayerManager::~LKSlideLayerManager()
{
    // Cleared first, so a callback that fires while the rest of the destructor runs finds no
    // manager.
    m_link->manager = nullptr;
    if (m_operation)
        m_operation->cancel();
    // The superlayer owns the layer, which would otherwise stay in the view after its manager is
    // gone.
    if (m_layer)
        m_layer->removeFromSuperlayer();
}

void LKSlideLayerManager::startWithCompletionBlock(std::function<void()> completion)
{
    // Stored before the early returns, so a repeated start for the same picture replaces the
    // completion still waiting, and the earlier one does not run.
    m_completion = std::move(completion);
    if (m_isRemoved)
        return;
    SlideRenderRequest request;
    request.facets = m_slideFacets;
    // The size is that of the bounds set so far, so the slide must be placed before it is started.
    request.size = m_layerBounds.size();
    request.numberOfVisibleFacets = m_numberOfVisibleFacets;
    request.hasBeenGraded = m_hasBeenGraded;
    request.isRepeat = m_isRepeat;
    request.firstRoleOfNextSlide = m_firstRoleOfNextSlide;
    request.devicePixelRatio = m_view ? std::max(1.0, m_view->devicePixelRatioF()) : 1.0;
    if (m_operation && m_lastRequest && drawsSamePicture(*m_lastRequest, request))
        return; // on its way: the completion runs when it is in place
    if (m_layer && m_shownRequest && drawsSamePicture(*m_shownRequest, request)) {
        // Shown already: no second drawing, and one still on its way for
        // other inputs (a position the controller passed through) is
        // stale. The completion runs after the caller returns, as after a
        // drawing, unless a later start comes first.
        if (m_operation) {
            m_operation->cancel();
            m_operation.reset();
        }
        m_lastRequest = request;
        // The new number also turns away a completion posted by an earlier start and a cancelled
        // drawing that still arrives.
        const quint64 generation = ++m_generation;
        if (!m_completion)
            return; // nothing to wait a turn of the main queue for
        std::weak_ptr<Link> link = m_link;
        m_environment.mainExecutor().post([link, generation] {
            const std::shared_ptr<Link> alive = link.lock();
            if (alive && alive->manager)
                alive->manager->completeWithoutDrawing(generation);
        });
        return;
    }
    if (m_operation)
        m_operation->cancel();
    // Copied before request is moved from; the next start compares its inputs with this.
    m_lastRequest = request;
    // With drawings 4 and 5 asked for, the callback of 4 finds m_generation at 5 and is dropped,
    // even if its cancel came too late.
    const quint64 generation = ++m_generation;
    std::weak_ptr<Link> link = m_link;
    m_operation = m_queue.render(
        std::move(request),
        [link, generation](SlideRendering rendering) {
            const std::shared_ptr<Link> alive = link.lock();
            if (alive && alive->manager)
                alive->manager->apply(generation, rendering);
        },
        m_renderPriority);
}

void LKSlideLayerManager::apply(quint64 generation, const SlideRendering &rendering)
{
    // Only the newest rendering of a manager still in the stack goes in.
    if (m_isRemoved || generation != m_generation)
        return;
    m_operation.reset();
    // Returning here leaves m_shownRequest alone, so the dropped picture does not count as shown
    // and a later start draws it again.
    if (!m_view || !m_view->rootLayer())
        return;
    if (!m_layer) {
        auto layer = std::make_unique<LKLayer>(m_environment);
        layer->setContentsGravity(LKContentsGravity::ResizeAspect);
        layer->setMasksToBounds(false);
        layer->setShadowColor(QColor(0, 0, 0, 255));
        layer->setShadowRadius(10);
        layer->setShadowOpacity(1.0);
        layer->setAnchorPoint(SlideStackGeometry::SlideAnchor);
        // The geometry stored so far goes in before the layer joins the view, so it appears in its
        // place.
        layer->setBounds(m_layerBounds);
        layer->setPosition(m_layerPosition);
        layer->setTransform(m_layerTransform);
        layer->setZPosition(m_layerZPosition);
        m_layer = m_view->rootLayer()->addSublayer(std::move(layer));
    }
    // The generation check guarantees that m_lastRequest is the request this rendering was made
    // for.
    m_shownRequest = m_lastRequest;
    m_layer->setContents(rendering.image);
    m_layer->setContentsScale(rendering.image.isNull() ? 1.0 : rendering.image.devicePixelRatio());
    m_layer->setValue(MediaRectStringsKey, rendering.mediaRectStrings);
    m_mediaRectStrings = rendering.mediaRectStrings;
    m_renderedSize = rendering.size;
    ++m_renderingsApplied;
    if (m_completion) {
        // Taken out before the call, so a completion that starts this manager again can store its
        // own without having it cleared afterwards.
        std::function<void()> completion = std::move(m_completion);
        m_completion = nullptr;
        completion();
    }
}

// Finishes a start that found its picture already shown. It does nothing after remove(), after a
// later start or when the completion has been taken.
void LKSlideLayerManager::completeWithoutDrawing(quint64 generation)
{
    if (m_isRemoved || generation != m_generation || !m_completion)
        return;
    std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    completion();
}

void LKSlideLayerManager::remove()
{
    // The flag makes apply() and completeWithoutDrawing() ignore callbacks that the cancel below
    // no longer stops.
    m_isRemoved = true;
    if (m_operation)
        m_operation->cancel();
    m_operation.reset();
    if (m_layer) {
        m_layer->removeFromSuperlayer();
        m_layer = nullptr;
    }
}

void LKSlideLayerManager::setRenderPriority(SlideRenderQueue::Priority priority)
{
    // Only a change from Prefetch to Shown touches a waiting drawing; lowering the priority
    // affects later drawings alone.
    const bool raised = priority == SlideRenderQueue::Priority::Shown &&
                        m_renderPriority == SlideRenderQueue::Priority::Prefetch;
    m_renderPriority = priority;
    if (raised && m_operation)
        m_queue.raiseToShown(m_operation);
}

void LKSlideLayerManager::setLayerBounds(const QRectF &bounds)
{
    m_layerBounds = bounds;
    if (m_layer)
        m_layer->setBounds(bounds);
}

void LKSlideLayerManager::setLayerPosition(const QPointF &position)
{
    m_layerPosition = position;
    if (m_layer)
        m_layer->setPosition(position);
}

void LKSlideLayerManager::setLayerTransform(const LKTransform3D &transform)
{
    m_layerTransform = transform;
    if (m_layer)
        m_layer->setTransform(transform);
}

void LKSlideLayerManager::setLayerZPosition(double z)
{
    m_layerZPosition = z;
    if (m_layer)
        m_layer->setZPosition(z);
}

} // namespace lk
