#pragma once

// The study session as a stack of slide pictures: the slides of the current
// set piled and slightly fanned in the middle, those already passed shrunk
// over its top-left corner, the sets before and after peeking in at the
// left and right edges, and the sets two steps away waiting off screen so
// that a move to the next or previous set slides everything over.
//
// The view does not know the session: its data source makes one
// LKSlideLayerManager per slide of each stack location (-2 to 2, relative
// to the current set) and refreshes them; the view places them
// (SlideStackGeometry) and reports gestures to its delegate: swipes, a
// drag of the current slide's bottom-right corner that resizes the slides
// (shown by a marching-ants outline), and a click on a picture.
//
// The sets two steps away are drawn ahead of need, after every slide on
// screen (SlideRenderQueue's prefetch priority): a move then finds the set
// it brings in drawn already, and draws only the set that comes in two
// steps away, off screen.
//
// Moves animate over 0.25 s (animateTransitions); while the window
// resizes, slides are placed at once and drawn again only after 0.3 s
// without a resize step. The view takes every press itself; its layers
// never take clicks.
//
// Threads: main thread only.

#include "studyscreens/stack/LKSlideLayerManager.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QRandomGenerator>
#include <QSizeF>

#include <array>
#include <memory>
#include <vector>

namespace lk {

class LKMarchingAntsLayer;
class LKSlideLayoutView;

using SlideLayerManagers = std::vector<std::unique_ptr<LKSlideLayerManager>>;

class LKSlideLayoutViewDataSource
{
public:
    virtual ~LKSlideLayoutViewDataSource() = default;
    // One new manager per slide of the set at the location, in slide order;
    // none when there is no set there.
    virtual SlideLayerManagers slideLayoutViewSlideLayerManagersForStackLocationSize(LKSlideLayoutView *view,
                                                                                     int location,
                                                                                     const QSizeF &size) = 0;
    // Fresh facets and graded flag for that slide of the set at the location.
    virtual void slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(
        LKSlideLayoutView *view, LKSlideLayerManager *manager, int location, qint64 slideIndex) = 0;
};

class LKSlideLayoutViewDelegate
{
public:
    virtual ~LKSlideLayoutViewDelegate() = default;
    virtual void slideLayoutViewUserDidChangePreferredSlideSize(LKSlideLayoutView *view) = 0;
    virtual void slideLayoutViewSelectNextFacet(LKSlideLayoutView *view) = 0;
    virtual void slideLayoutViewSelectPreviousSlide(LKSlideLayoutView *view) = 0;
    virtual void slideLayoutViewGradeSlideSetCorrect(LKSlideLayoutView *view) = 0;
    virtual void slideLayoutViewGradeSlideSetIncorrect(LKSlideLayoutView *view) = 0;
    // A click on the current slide's picture of that index (in the order
    // of its media rectangles): the delegate shows its preview.
    virtual void slideLayoutViewShowPreviewForMediaAtIndex(LKSlideLayoutView *view, int index) = 0;
};

class LKSlideLayoutView : public LKLayerView
{
public:
    static constexpr double AnimationDuration = 0.25;
    static constexpr double ReloadDelay = 0.3;

    explicit LKSlideLayoutView(Environment &environment, QWidget *parent = nullptr);
    ~LKSlideLayoutView() override;

    LKSlideLayoutViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(LKSlideLayoutViewDataSource *dataSource) { m_dataSource = dataSource; }
    LKSlideLayoutViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKSlideLayoutViewDelegate *delegate) { m_delegate = delegate; }

    // The slide size the user chose; stored as given (no relayout). A size
    // that is not positive counts as SlideStackGeometry's fallback.
    QSizeF preferredSlideSize() const { return m_preferredSlideSize; }
    void setPreferredSlideSize(const QSizeF &size) { m_preferredSlideSize = size; }
    qint64 slideIndex() const { return m_slideIndex; }
    void setSlideIndex(qint64 index);
    qint64 facetInSlideIndex() const { return m_facetInSlideIndex; }
    void setFacetInSlideIndex(qint64 index) { m_facetInSlideIndex = index; }
    bool animateTransitions() const { return m_animateTransitions; }
    void setAnimateTransitions(bool animate) { m_animateTransitions = animate; }
    bool inLiveResize() const { return m_inLiveResize; }
    // Seeds the random placement, for repeatable pictures.
    void setRandomSeed(quint32 seed) { m_random.seed(seed); }

    void loadNewSlideshow();
    void reloadSlideLayers();
    void refreshCurrentSlideLayer();
    void refreshCurrentSlideSetLayers();
    void selectNextSlideSet();
    void selectPreviousSlideSet();
    void removeAllSlideLayers();
    void removeSlideLayersForStackLocation(int location);
    void makeSlideLayerManagersForStackLocation(int location);
    void positionSlideLayersForStackLocation(int location);
    void positionSlideLayers(bool animated);

    // The managers at a location (empty for an invalid one).
    const SlideLayerManagers &slideLayerManagersForStackLocation(int location) const;
    // The manager at location 0 and slideIndex, or null.
    LKSlideLayerManager *currentSlideLayerManager() const;
    // Every slide on screen (locations -1 to 1) shows the picture of its
    // newest inputs; the sets off screen may still be drawing.
    bool slidesOnScreenAreDrawn() const;

    // Sizes, in the view's current bounds.
    QSizeF maximumSlideSize() const;
    QSizeF slideSizeThatFits() const;
    QSizeF aspectCorrectedSlideSizeThatFits() const;

    // The resize drag (points in the view, y-down).
    void showResizeLayerForBottomRightPoint(const QPointF &point);
    void hideResizeLayer();
    void updatePreferredSlideSize();
    LKMarchingAntsLayer *resizeLayer() const { return m_resizeLayer; }
    // The outline's frame in the view, y-down; empty without one.
    QRectF resizeOutlineFrame() const;

    // The frame of a manager's layer in the view (y-down), from its model
    // geometry; empty without a layer.
    static QRectF frameOfLayer(const LKLayer *layer);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    SlideLayerManagers &managersAt(int location);
    // Off-screen locations draw at prefetch priority.
    void updateRenderPriorities();
    QSizeF viewSize() const;
    QPointF viewPoint(const QPointF &widgetPoint) const;
    void moveSlideStackLayerManagers(int location, int first, int count, const QPointF &point, bool shrink,
                                     int zOffset, bool randomize);
    void clickAt(const QPointF &point);

    LKSlideLayoutViewDataSource *m_dataSource = nullptr;
    LKSlideLayoutViewDelegate *m_delegate = nullptr;
    std::array<SlideLayerManagers, 5> m_managers;
    QSizeF m_preferredSlideSize;
    qint64 m_slideIndex = 0;
    qint64 m_facetInSlideIndex = 0;
    bool m_animateTransitions = true;
    bool m_inLiveResize = false;
    bool m_swipeTracking = false;
    LKMarchingAntsLayer *m_resizeLayer = nullptr; // owned by the root layer while shown
    QRandomGenerator m_random;
};

} // namespace lk
