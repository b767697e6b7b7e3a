#pragma once

// A layer controller makes its layer (a scene item) on first demand and is
// told when that layer will appear, has appeared, will disappear and has
// disappeared. LKGraphLayerController specialises it for charts: its layer
// is a chart, whose data it recomputes from the slideshow every time the
// layer is about to appear.
//
// The controller keeps its layer until the layer is put into a scene or
// under another item; from then on the scene (or that item) owns it, and the
// controller only watches it.
//
// Threads: main thread only.

#include "studyscreens/statistics/StatisticsSeries.h"

#include <QGraphicsObject>
#include <QPointer>

#include <memory>

QT_BEGIN_NAMESPACE
class QChart;
class QGraphicsSimpleTextItem;
QT_END_NAMESPACE

namespace lk {

class Environment;
class LKSlideshow;

class LKLayerController
{
public:
    LKLayerController() = default;
    virtual ~LKLayerController();
    LKLayerController(const LKLayerController &) = delete;
    LKLayerController &operator=(const LKLayerController &) = delete;

    // Loads the layer when none is held. Throws LKException ("Failed to set
    // layer in layer controller loadLayer") when loading stored none.
    QGraphicsObject *layer();
    void setLayer(QGraphicsObject *layer);

    virtual void layerWillAppear() {}
    virtual void layerDidAppear() {}
    virtual void layerWillDisappear() {}
    virtual void layerDidDisappear() {}

protected:
    // Makes the layer and stores it with setLayer. The base throws
    // LKException ("loadLayer not implemented in LKLayerController subclass").
    virtual void loadLayer();

private:
    QPointer<QGraphicsObject> m_layer;
};

class LKGraphLayerController : public LKLayerController
{
public:
    explicit LKGraphLayerController(Environment &environment);

    // The slideshow whose data is shown; set before every appearance.
    LKSlideshow *slideshow() const { return m_slideshow; }
    void setSlideshow(LKSlideshow *slideshow);
    // The slide sets read once for all charts of a showing; without them a
    // chart reads its slideshow itself.
    void setSlideSets(std::shared_ptr<const QList<StatisticsSlideSet>> slideSets);

    // The chart; null until the layer is loaded.
    QChart *graph() const { return m_graph; }

    // New data, then the chart shows it.
    void layerWillAppear() override;

protected:
    void loadLayer() override;
    // The base makes no chart (so layer() throws) and updates nothing.
    virtual QChart *makeGraph() { return nullptr; }
    virtual void updateData() {}
    // The chart takes the data of the last updateData.
    virtual void reloadData() {}

    Environment &environment() const { return m_environment; }
    const QList<StatisticsSlideSet> &slideSets();

private:
    Environment &m_environment;
    LKSlideshow *m_slideshow = nullptr;
    std::shared_ptr<const QList<StatisticsSlideSet>> m_slideSets;
    QChart *m_graph = nullptr;
};

// The memory retention of the slideshow's pairs over the last days.
class LKRetentionVersusTimeChartController : public LKGraphLayerController
{
public:
    using LKGraphLayerController::LKGraphLayerController;

    const RetentionSeries &values() const { return m_values; }
    PlotRange xRange() const;
    PlotRange yRange() const;

protected:
    QChart *makeGraph() override;
    void updateData() override;
    void reloadData() override;

private:
    RetentionSeries m_values;
};

// The correct and wrong answers of the latest reviews, as stacked bars.
class LKScoreVersusTimeBarChartController : public LKGraphLayerController
{
public:
    using LKGraphLayerController::LKGraphLayerController;
    // The chart can outlive the controller in its scene: it stops calling back.
    ~LKScoreVersusTimeBarChartController() override;

    const QList<ScorePair> &scores() const { return m_scores; }
    PlotRange xRange() const;
    PlotRange yRange() const;

protected:
    QChart *makeGraph() override;
    void updateData() override;
    void reloadData() override;

private:
    void placeBarsAndAnnotation();

    QList<ScorePair> m_scores;
    QGraphicsSimpleTextItem *m_mostRecent = nullptr;
    QMetaObject::Connection m_plotAreaWatch;
};

// This session's correct, wrong and unanswered slide sets, as a pie.
class LKSlideshowScorePieChartController : public LKGraphLayerController
{
public:
    using LKGraphLayerController::LKGraphLayerController;

    quint64 correctAnswers() const { return m_counts.correct; }
    quint64 incorrectAnswers() const { return m_counts.incorrect; }
    quint64 unanswered() const { return m_counts.unanswered; }
    const PieCounts &counts() const { return m_counts; }
    QColor backgroundColor() const { return m_backgroundColor; }

protected:
    void loadLayer() override;
    QChart *makeGraph() override;
    void updateData() override;
    void reloadData() override;

private:
    PieCounts m_counts;
    QColor m_backgroundColor;
};

} // namespace lk
