#pragma once

// The statistics overlay of a study session: a black backdrop fades in and
// two framed panels grow from nothing. "Current Session" shows the correct
// and wrong answers of this session with their shares, the unstudied notes
// and the pie; "History" the score bars of the latest answers and the
// retention curve. A press anywhere on the overlay fades it out and hands
// control back to its host (the slideshow screen), which takes it down.
//
//     LKStatisticsViewController statistics(environment, &host);
//     statistics.setSlideshow(slideshow);
//     statistics.viewWillAppear();
//     layout->addWidget(statistics.view());   // over the screen
//     statistics.viewDidAppear();
//
// The panels are layers in the view's scene; the charts are Qt Charts items
// under them. Animations run on the environment's LKAnimationClock, delays
// on its scheduler.
//
// Threads: main thread only.

#include "foundation/Scheduler.h"
#include "studyscreens/statistics/LKLayerController.h"
#include "ui/kit/LKViewController.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QPointer>

#include <array>
#include <functional>

namespace lk {

class LKLayer;
class LKSlideshow;
class LKStatisticsViewController;
class StatisticsTextLayer;

// Who shows the overlay and takes it down again.
class LKStatisticsHost
{
public:
    virtual ~LKStatisticsHost() = default;
    virtual void hideStatistics(LKStatisticsViewController *statistics) = 0;
};

// The overlay's view: every press on it closes the overlay, whatever lies
// under the pointer (the close button included).
class LKStatisticsView : public LKLayerView
{
public:
    LKStatisticsView(Environment &environment, LKStatisticsViewController *delegate,
                     QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<LKStatisticsViewController> m_delegate;
};

class LKStatisticsViewController : public LKViewController
{
public:
    LKStatisticsViewController(Environment &environment, LKStatisticsHost *host, QObject *parent = nullptr);
    ~LKStatisticsViewController() override;

    LKSlideshow *slideshow() const { return m_slideshow; }
    // Another slideshow than the one held is stored and handed to the
    // charts.
    void setSlideshow(LKSlideshow *slideshow);

    // New numbers and charts for a showing; then the grow and fade-in.
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // Fades the backdrop out and, half a second later, asks the host to take
    // the overlay down. A showing in between keeps it up.
    void close();
    // The panels' size: 0.8 on a screen under 1000 points high (or none),
    // else 1.
    double scaleFactor() const;

    // What the panels show now (for the window's accessibility and tests).
    QString correctScoreText() const;
    QString incorrectScoreText() const;
    QString correctPercentageText() const;
    QString incorrectPercentageText() const;
    QString unstudiedText() const;
    LKSlideshowScorePieChartController &scorePieChartController() { return *m_pie; }
    LKScoreVersusTimeBarChartController &scoreVersusTimeBarChartController() { return *m_score; }
    LKRetentionVersusTimeChartController &retentionVersusTimeChartController() { return *m_retention; }
    LKLayer *graphsLayer() const { return m_graphsLayer; }

protected:
    QWidget *loadView() override;

private:
    friend class LKStatisticsView;
    void warmObjectCache();
    void positionLayers();
    void positionTextLayers(LKLayer *currentPanel, LKLayer *historyPanel);
    void positionCurrentChartLayers(LKLayer *currentPanel, LKLayer *historyPanel);
    LKLayer *makeScoreBox(const QImage &icon, LKLayer *panel, const QRectF &frame,
                          StatisticsTextLayer **number, StatisticsTextLayer **percentage);
    void centreGraphs();
    void cancelPendingHide();
    // The three charts in the order they are told of a showing: pie, score,
    // retention.
    std::array<LKGraphLayerController *, 3> charts() const;

    Environment &m_environment;
    LKStatisticsHost *m_host;
    LKSlideshow *m_slideshow = nullptr;
    QPointer<LKStatisticsView> m_view;
    LKLayer *m_backgroundLayer = nullptr;
    LKLayer *m_graphsLayer = nullptr;
    LKLayer *m_closeButton = nullptr;
    StatisticsTextLayer *m_correctScore = nullptr;
    StatisticsTextLayer *m_incorrectScore = nullptr;
    StatisticsTextLayer *m_correctPercentage = nullptr;
    StatisticsTextLayer *m_incorrectPercentage = nullptr;
    StatisticsTextLayer *m_unstudied = nullptr;
    std::unique_ptr<LKSlideshowScorePieChartController> m_pie;
    std::unique_ptr<LKScoreVersusTimeBarChartController> m_score;
    std::unique_ptr<LKRetentionVersusTimeChartController> m_retention;
    Scheduler::TaskId m_pendingHide = 0;
    Scheduler::TaskId m_pendingGrow = 0;
};

} // namespace lk
