/*
 * Keeps the slide sets at stack locations -2 to 2, with the current set at 0, and places their
 * layers inside layer transactions. A step to another set shifts the sets by one location and asks
 * the data source for a new one at the far end; a reload makes them all again. Places are computed
 * with y pointing up and flipped for the layers. Mouse and wheel input resizes the current slide
 * or goes to the delegate. Most of these paths end in positionSlideLayers(), which reads
 * m_slideIndex, m_preferredSlideSize and the view size.
 */
#include "studyscreens/stack/LKSlideLayoutView.h"

#include "foundation/Scheduler.h"
#include "studyscreens/stack/SlideStackGeometry.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKMarchingAntsLayer.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include <cstdlib>

namespace lk {

namespace Geometry = SlideStackGeometry;

namespace {

Q_LOGGING_CATEGORY(lcSlideStack, "larkspan.studyscreens.stack")

const QString ReloadKey = QStringLiteral("reloadSlideLayers");
// Kept apart from ReloadKey, so the cancel in resizeEvent() leaves a pending size change alone.
const QString PreferredSizeKey = QStringLiteral("updatePreferredSlideSize");

// Turns a location into an array index, 0 for the first. The range is not checked, so an unknown
// location must pass isValidLocation() before it gets here.
int slot(int location)
{
    return location - Geometry::FirstLocation;
}

// The sets two steps away are off screen until a move brings them in.
SlideRenderQueue::Priority renderPriorityAt(int location)
{
    return std::abs(location) > 1 ? SlideRenderQueue::Priority::Prefetch : SlideRenderQueue::Priority::Shown;
}

} // namespace

LKSlideLayoutView::LKSlideLayoutView(Environment &environment, QWidget *parent)
    : LKLayerView(environment, parent), m_random(QRandomGenerator::global()->generate())
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_AcceptTouchEvents);
    for (SlideLayerManagers &managers : m_managers)
        managers.reserve(10);
    LKLayerTransaction::Scope transaction(environment);
    LKLayerTransaction::setDisableActions(environment, true);
    // Clips the slides of the sets that wait outside the view.
    rootLayer()->setMasksToBounds(true);
    rootLayer()->setBounds(QRectF(QPointF(0, 0), viewport()->size()));
}

LKSlideLayoutView::~LKSlideLayoutView()
{
    // The reload scheduled by resizeEvent() captures this without a guard, so it must not outlive
    // the view.
    environment().scheduler().cancelPreviousRequests(this);
    hideResizeLayer();
    // Each manager takes its layer out of the root layer when destroyed, so they go while that
    // layer still exists.
    for (SlideLayerManagers &managers : m_managers)
        managers.clear();
}

SlideLayerManagers &LKSlideLayoutView::managersAt(int location)
{
    return m_managers[size_t(slot(location))];
}

const SlideLayerManagers &LKSlideLayoutView::slideLayerManagersForStackLocation(int location) const
{
    // One lasting empty list, so that an invalid location can still be answered with a reference.
    static const SlideLayerManagers none;
    if (!Geometry::isValidLocation(location))
        return none;
    return m_managers[size_t(slot(location))];
}

QSizeF LKSlideLayoutView::viewSize() const
{
    // Read from the root layer rather than the viewport, so the geometry agrees with the bounds
    // last given to the layers.
    return rootLayer()->bounds().size();
}

QPointF LKSlideLayoutView::viewPoint(const QPointF &widgetPoint) const
{
    // The mapping takes whole pixels, so the part lost to rounding is added back: 10.6 is mapped
    // as 11 and then gets -0.4.
    return mapToScene(widgetPoint.toPoint()) + (widgetPoint - widgetPoint.toPoint());
}

QSizeF LKSlideLayoutView::maximumSlideSize() const
{
    return Geometry::maximumSlideSize(viewSize());
}

QSizeF LKSlideLayoutView::slideSizeThatFits() const
{
    return Geometry::slideSizeThatFits(viewSize(), m_preferredSlideSize);
}

QSizeF LKSlideLayoutView::aspectCorrectedSlideSizeThatFits() const
{
    return Geometry::aspectCorrectedSlideSizeThatFits(viewSize(), m_preferredSlideSize);
}

LKSlideLayerManager *LKSlideLayoutView::currentSlideLayerManager() const
{
    const SlideLayerManagers &current = m_managers[size_t(slot(0))];
    // The index is not checked when it is set and the set may be empty, so callers must expect
    // null.
    if (m_slideIndex < 0 || m_slideIndex >= qint64(current.size()))
        return nullptr;
    return current[size_t(m_slideIndex)].get();
}

bool LKSlideLayoutView::slidesOnScreenAreDrawn() const
{
    // The sets two steps away are not waited for, and a location without slides counts as drawn.
    for (int location = -1; location <= 1; ++location) {
        for (const auto &manager : m_managers[size_t(slot(location))]) {
            if (!manager->isDrawn())
                return false;
        }
    }
    return true;
}

// Managers keep the priority of their old location until told otherwise. After a step forward, the
// set that moved from 2 to 1 goes from Prefetch to Shown, which hurries its waiting drawings.
void LKSlideLayoutView::updateRenderPriorities()
{
    for (int location = Geometry::FirstLocation; location <= Geometry::LastLocation; ++location) {
        for (const auto &manager : managersAt(location))
            manager->setRenderPriority(renderPriorityAt(location));
    }
}

void LKSlideLayoutView::setSlideIndex(qint64 index)
{
    m_slideIndex = index;
    positionSlideLayers(m_animateTransitions);
}

void LKSlideLayoutView::loadNewSlideshow()
{
    // Reset before the reload, whose placement depends on the index.
    m_slideIndex = 0;
    reloadSlideLayers();
}

void LKSlideLayoutView::reloadSlideLayers()
{
    {
        // The inner block closes the transaction without animations before positionSlideLayers()
        // opens an animated one.
        LKLayerTransaction::Scope transaction(environment());
        LKLayerTransaction::setDisableActions(environment(), true);
        // The current set is drawn first, then its neighbours on screen,
        // then the sets off screen.
        for (const int location : {0, 1, -1, 2, -2})
            makeSlideLayerManagersForStackLocation(location);
    }
    positionSlideLayers(true);
}

void LKSlideLayoutView::refreshCurrentSlideLayer()
{
    LKSlideLayerManager *manager = currentSlideLayerManager();
    if (!manager)
        return;
    // The facet index counts from 0, so index 2 shows three facets. It is set before the data
    // source is asked, which may still change it.
    manager->setNumberOfVisibleFacets(m_facetInSlideIndex + 1);
    if (m_dataSource)
        m_dataSource->slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(this, manager, 0,
                                                                                        m_slideIndex);
    // If the inputs come out unchanged, this draws nothing.
    manager->startWithCompletionBlock();
}

// Renews every slide of the current set in its place, so no positioning is needed. The number of
// visible facets is left to the data source here.
void LKSlideLayoutView::refreshCurrentSlideSetLayers()
{
    SlideLayerManagers &current = managersAt(0);
    for (size_t i = 0; i < current.size(); ++i) {
        if (m_dataSource)
            m_dataSource->slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(
                this, current[i].get(), 0, qint64(i));
        current[i]->startWithCompletionBlock();
    }
}

void LKSlideLayoutView::selectNextSlideSet()
{
    {
        LKLayerTransaction::Scope transaction(environment());
        LKLayerTransaction::setDisableActions(environment(), true);
        // The set leaving the stack goes first, since the shift writes another set over its
        // location.
        removeSlideLayersForStackLocation(-2);
        m_slideIndex = 0;
        // Upwards, so that each set is moved on before its location is overwritten: -1 goes to -2,
        // 0 to -1, 1 to 0 and 2 to 1. Downwards, the set at 2 would be carried through all of
        // them.
        for (int location = -2; location < 2; ++location)
            managersAt(location) = std::move(managersAt(location + 1));
        // A container that was moved from has no guaranteed content, so it is replaced by an empty
        // one.
        managersAt(2) = SlideLayerManagers();
        // Done before the new set is asked for, so the drawings of the set coming on screen are
        // raised before more work is queued.
        updateRenderPriorities();
        makeSlideLayerManagersForStackLocation(2);
    }
    // The shift only changed which location a set belongs to; this call moves the layers there,
    // animated or not.
    positionSlideLayers(m_animateTransitions);
}

void LKSlideLayoutView::selectPreviousSlideSet()
{
    {
        LKLayerTransaction::Scope transaction(environment());
        LKLayerTransaction::setDisableActions(environment(), true);
        removeSlideLayersForStackLocation(2);
        // Going back also starts at the first slide of the set, until setSlideIndex() says
        // otherwise.
        m_slideIndex = 0;
        // Downwards, the mirror of selectNextSlideSet(): 1 goes to 2, 0 to 1, -1 to 0 and -2 to
        // -1.
        for (int location = 2; location > -2; --location)
            managersAt(location) = std::move(managersAt(location - 1));
        managersAt(-2) = SlideLayerManagers();
        updateRenderPriorities();
        makeSlideLayerManagersForStackLocation(-2);
    }
    positionSlideLayers(m_animateTransitions);
}

void LKSlideLayoutView::removeAllSlideLayers()
{
    for (int location = Geometry::FirstLocation; location <= Geometry::LastLocation; ++location)
        removeSlideLayersForStackLocation(location);
}

void LKSlideLayoutView::removeSlideLayersForStackLocation(int location)
{
    if (!Geometry::isValidLocation(location)) {
        qCWarning(lcSlideStack) << "Invalid location" << location;
        return;
    }
    SlideLayerManagers &managers = managersAt(location);
    for (const auto &manager : managers)
        manager->remove();
    managers.clear();
}

void LKSlideLayoutView::makeSlideLayerManagersForStackLocation(int location)
{
    if (!Geometry::isValidLocation(location)) {
        qCWarning(lcSlideStack) << "Invalid location" << location;
        return;
    }
    // Comes before the data source check, so without a data source the location ends up empty.
    removeSlideLayersForStackLocation(location);
    if (!m_dataSource)
        return;
    SlideLayerManagers made = m_dataSource->slideLayoutViewSlideLayerManagersForStackLocationSize(
        this, location, m_preferredSlideSize);
    SlideLayerManagers &managers = managersAt(location);
    for (auto &manager : made) {
        // Null entries are left out, so the other methods can use each stored manager without a
        // test.
        if (!manager)
            continue;
        // Needed before the start below: the drawing takes its pixel ratio from the view, and
        // apply() puts the layer in it.
        manager->setSlideLayoutView(this);
        // Chosen once and kept in the manager, so placing the slide again, as on a resize, does
        // not give it a new tilt or offset.
        const Geometry::RandomFactors random = Geometry::randomFactors(m_random);
        manager->setXOffsetFactor(random.xFactor);
        manager->setYOffsetFactor(random.yFactor);
        manager->setRandomAngle(random.angle);
        manager->setRenderPriority(renderPriorityAt(location));
        managers.push_back(std::move(manager));
    }
    // Must precede the starts, since it sets the bounds that decide the size of the drawing.
    positionSlideLayersForStackLocation(location);
    // The first slide of a set is drawn first; the others follow it on the
    // same serial queue, asked for at once so that a move waits for the
    // rendering thread once, not once per slide.
    for (const auto &manager : managers)
        manager->startWithCompletionBlock();
}

void LKSlideLayoutView::positionSlideLayers(bool animated)
{
    LKLayerTransaction::Scope transaction(environment());
    if (animated)
        LKLayerTransaction::setAnimationDuration(environment(), AnimationDuration);
    else
        LKLayerTransaction::setDisableActions(environment(), true);
    for (int location = Geometry::FirstLocation; location <= Geometry::LastLocation; ++location)
        positionSlideLayersForStackLocation(location);
    // The current slide lies straight, whatever transform its run gave it. This has to follow the
    // loop, which would overwrite it.
    if (LKSlideLayerManager *current = currentSlideLayerManager())
        current->setLayerTransform(LKTransform3D::identity());
}

void LKSlideLayoutView::positionSlideLayersForStackLocation(int location)
{
    if (!Geometry::isValidLocation(location)) {
        qCWarning(lcSlideStack) << "Invalid location" << location;
        return;
    }
    const SlideLayerManagers &managers = managersAt(location);
    if (managers.empty())
        return;
    // A run is a stretch of neighbouring slides that share a point, shrinking, z offset and
    // randomness. The slide index goes in because the split of a set can depend on it.
    for (const Geometry::Run &run : Geometry::runsForLocation(location, viewSize(), m_preferredSlideSize,
                                                              int(managers.size()), int(m_slideIndex)))
        moveSlideStackLayerManagers(location, run.first, run.count, run.point, run.shrink, run.zOffset,
                                    run.random);
}

void LKSlideLayoutView::moveSlideStackLayerManagers(int location, int first, int count, const QPointF &point,
                                                    bool shrink, int zOffset, bool randomize)
{
    const SlideLayerManagers &managers = managersAt(location);
    std::vector<Geometry::RandomFactors> randoms;
    // Collected from 0 while the managers start at first: for first 2 and count 3, entries 0 to 2
    // belong to managers 2 to 4. The run must lie within the set, as no index is checked.
    for (int i = first; i < first + count; ++i) {
        const LKSlideLayerManager &manager = *managers[size_t(i)];
        randoms.push_back({manager.randomAngle(), manager.xOffsetFactor(), manager.yOffsetFactor()});
    }
    const Geometry::Run run{first, count, point, shrink, zOffset, randomize};
    const std::vector<Geometry::Placement> placements =
        Geometry::placeRun(run, viewSize(), m_preferredSlideSize, randoms);
    const double height = viewSize().height();
    for (int i = 0; i < count; ++i) {
        // Placements come with y pointing up and are flipped against the height of the view.
        const Geometry::Placement placement = Geometry::toYDown(placements[size_t(i)], height);
        LKSlideLayerManager &manager = *managers[size_t(first + i)];
        manager.setLayerZPosition(placement.zPosition);
        manager.setLayerPosition(placement.position);
        manager.setLayerBounds(placement.bounds);
        manager.setLayerTransform(placement.transform);
    }
}

QRectF LKSlideLayoutView::frameOfLayer(const LKLayer *layer)
{
    if (!layer)
        return {};
    const QRectF b = layer->bounds();
    const QPointF a = layer->anchorPoint();
    // The anchor is a fraction of the bounds: 0.5, 0.5 in bounds of 400 by 300 at the origin gives
    // 200, 150.
    const QPointF anchor(b.x() + a.x() * b.width(), b.y() + a.y() * b.height());
    const QPointF p = layer->position();
    // Brings the anchor to the origin, transforms around it and then moves it to the position. In
    // another order the slide would turn or scale around the wrong point.
    const QTransform transform = LKTransform3D::translation(-anchor.x(), -anchor.y())
                                     .concat(layer->transform())
                                     .concat(LKTransform3D::translation(p.x(), p.y()))
                                     .toQTransform();
    // For a tilted layer this is the upright rectangle around it, larger than the slide itself.
    return transform.mapRect(b);
}

void LKSlideLayoutView::showResizeLayerForBottomRightPoint(const QPointF &point)
{
    LKSlideLayerManager *current = currentSlideLayerManager();
    if (!current || !current->slideLayer())
        return;
    const double height = viewSize().height();
    // The flip undoes itself, so the same helper leads to y-up here and back to y-down for the
    // outline.
    const QRectF frame = Geometry::rectToYDown(frameOfLayer(current->slideLayer()), height); // to y-up
    const QRectF outline = Geometry::rectToYDown(
        Geometry::resizeOutline(frame, Geometry::pointToYDown(point, height), maximumSlideSize()), height);
    LKLayerTransaction::Scope transaction(environment());
    // The outline has to keep up with the pointer, which an animated change would trail behind.
    LKLayerTransaction::setDisableActions(environment(), true);
    if (!m_resizeLayer) {
        auto ants = LKMarchingAntsLayer::layer(environment());
        // With the anchor in the corner, the position is the top left of the outline, as
        // resizeOutlineFrame() reads it back.
        ants->setAnchorPoint(QPointF(0, 0));
        // Far above the slides, so that none covers the outline.
        ants->setZPosition(1e6);
        m_resizeLayer = static_cast<LKMarchingAntsLayer *>(rootLayer()->addSublayer(std::move(ants)));
    }
    m_resizeLayer->setBounds(QRectF(QPointF(0, 0), outline.size()));
    m_resizeLayer->setPosition(outline.topLeft());
}

QRectF LKSlideLayoutView::resizeOutlineFrame() const
{
    if (!m_resizeLayer)
        return {};
    return QRectF(m_resizeLayer->position(), m_resizeLayer->bounds().size());
}

void LKSlideLayoutView::hideResizeLayer()
{
    if (!m_resizeLayer)
        return;
    LKMarchingAntsLayer *outline = m_resizeLayer;
    // Cleared before the removal, so nothing called during it finds a pointer to a layer on its
    // way out.
    m_resizeLayer = nullptr;
    outline->removeFromSuperlayer();
}

void LKSlideLayoutView::updatePreferredSlideSize()
{
    // The delegate hears of the new size before the reload asks the data source for slides of that
    // size.
    if (m_delegate)
        m_delegate->slideLayoutViewUserDidChangePreferredSlideSize(this);
    reloadSlideLayers();
}

void LKSlideLayoutView::resizeEvent(QResizeEvent *event)
{
    LKLayerView::resizeEvent(event);
    {
        LKLayerTransaction::Scope transaction(environment());
        LKLayerTransaction::setDisableActions(environment(), true);
        rootLayer()->setBounds(QRectF(QPointF(0, 0), viewport()->size()));
    }
    // The pictures at hand are fitted to the new view at once, before any redrawing.
    positionSlideLayers(false);
    Scheduler &scheduler = environment().scheduler();
    // Each resize event restarts the delay, so a series of them in quick succession leads to one
    // reload after the last.
    scheduler.cancelPreviousRequests(this, ReloadKey);
    scheduler.schedule(
        ReloadDelay, [this] { reloadSlideLayers(); }, FireMode::Default, this, ReloadKey);
}

void LKSlideLayoutView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Cleared first, so a press outside the corner is treated as a click on release.
    m_inLiveResize = false;
    LKSlideLayerManager *current = currentSlideLayerManager();
    if (!current || !current->slideLayer())
        return;
    const double height = viewSize().height();
    const QPointF point = viewPoint(event->position());
    const QRectF frame = Geometry::rectToYDown(frameOfLayer(current->slideLayer()), height); // to y-up
    if (Geometry::resizeCorner(frame).contains(Geometry::pointToYDown(point, height))) {
        m_inLiveResize = true;
        showResizeLayerForBottomRightPoint(point);
    }
}

void LKSlideLayoutView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_inLiveResize)
        showResizeLayerForBottomRightPoint(viewPoint(event->position()));
}

void LKSlideLayoutView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_inLiveResize) {
        // Without a resize under way the release counts as a click, judged by where the pointer is
        // now.
        clickAt(viewPoint(event->position()));
        return;
    }
    // The outline holds the size the user chose, so it is read before hideResizeLayer() drops it.
    if (m_resizeLayer)
        m_preferredSlideSize = m_resizeLayer->bounds().size();
    hideResizeLayer();
    // The reload replaces the slide managers, so it is left to the scheduler rather than run
    // inside the mouse handler. The guarded pointer covers a view destroyed in the meantime.
    QPointer<LKSlideLayoutView> self(this);
    environment().scheduler().schedule(
        0,
        [self] {
            if (self)
                self->updatePreferredSlideSize();
        },
        FireMode::Default, this, PreferredSizeKey);
    m_inLiveResize = false;
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(), so it is
// passed on to let that press start a resize too.
void LKSlideLayoutView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void LKSlideLayoutView::clickAt(const QPointF &point)
{
    LKSlideLayerManager *current = currentSlideLayerManager();
    LKLayer *layer = current ? current->slideLayer() : nullptr;
    if (!layer || !layer->isDrawable())
        return;
    // Tested in the layer's own coordinates, so its position and transform are taken into account.
    const QPointF inLayer = layer->mapFromScene(point);
    if (!layer->bounds().contains(inLayer))
        return;
    // The media rectangles belong to the size the picture was drawn at, while the layer may have
    // been resized since, so both sizes are needed.
    const std::optional<int> index = Geometry::mediaIndexAt(
        current->mediaRectStrings(), current->renderedSize(), layer->bounds(), inLayer);
    // Tests whether there is an index, not its value: 0 is the first medium.
    if (index && m_delegate)
        m_delegate->slideLayoutViewShowPreviewForMediaAtIndex(this, *index);
}

void LKSlideLayoutView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // The pixel delta is preferred; devices that send none leave it null, and the angle delta
    // stands in.
    const QPointF delta =
        event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
    switch (event->phase()) {
    case Qt::ScrollBegin:
        // One gesture leads to one action at most: tracking starts here and ends with the first
        // recognised swipe or with ScrollEnd, so the remaining updates and the momentum do
        // nothing.
        m_swipeTracking = true;
        break;
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum:
        break;
    case Qt::ScrollEnd:
        m_swipeTracking = false;
        return;
    case Qt::NoScrollPhase:
        // Events without a phase, as from an ordinary mouse wheel, select and grade nothing.
        return;
    }
    if (!m_swipeTracking)
        return;
    // Judged by the delta of this event alone; deltas are not added up over the gesture.
    const Geometry::Swipe swipe = Geometry::swipeFor(delta.x(), delta.y());
    if (swipe == Geometry::Swipe::None)
        return;
    m_swipeTracking = false;
    if (!m_delegate)
        return;
    switch (swipe) {
    case Geometry::Swipe::NextFacet:
        m_delegate->slideLayoutViewSelectNextFacet(this);
        break;
    case Geometry::Swipe::PreviousSlide:
        m_delegate->slideLayoutViewSelectPreviousSlide(this);
        break;
    case Geometry::Swipe::GradeCorrect:
        m_delegate->slideLayoutViewGradeSlideSetCorrect(this);
        break;
    case Geometry::Swipe::GradeIncorrect:
        m_delegate->slideLayoutViewGradeSlideSetIncorrect(this);
        break;
    case Geometry::Swipe::None:
        break;
    }
}

void LKSlideLayoutView::changeEvent(QEvent *event)
{
    LKLayerView::changeEvent(event);
    // Only the loss of the parent counts, not a move to another one. The removal is final for
    // these managers, so showing slides again takes a reload.
    if (event->type() == QEvent::ParentChange && !parentWidget())
        removeAllSlideLayers();
}

} // namespace lk
