/*
 * Builds the three statistics charts with Qt Charts and refills them from the slide sets of a
 * slideshow. A chart is made once, on the first call of layer(), which goes through loadLayer to
 * makeGraph; its series start without real data. Each layerWillAppear then runs updateData, which
 * computes plain values, and reloadData, which copies them into the series and fits the axes.
 * makeGraph and reloadData are tied by position: reloadData finds series, bar sets and slices by
 * their index, so both must change together.
 */
#include "studyscreens/statistics/LKLayerController.h"
#include "studyscreens/statistics/StatisticsTextLayer.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace lk {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LKStatistics", text);
}

const QSizeF HistoryChartSize(470, 320);
constexpr double PieChartSide = 450;
constexpr double PieRadius = 150;
constexpr double ScoreBarWidth = 15;

const QColor LabelGrey(128, 128, 128);
const QColor TitleGrey(170, 170, 170);
const QColor AnnotationGrey(85, 85, 85);
const QColor CorrectGreen = QColor::fromRgbF(0, 0.7f, 0, 1);

QPen thinLine()
{
    return QPen(QColor(Qt::white), 0.5);
}

// A step near span / ticks that reads well: 1, 2 or 5 times a power of ten.
double niceInterval(double span, int ticks)
{
    // Worked through: a span of 90 over 4 ticks gives raw 22.5, magnitude 10 and normal 2.25,
    // hence step 2 and an interval of 20.
    const double raw = std::abs(span) / std::max(ticks, 1);
    // Written as a negation so that NaN is caught along with zero; the logarithm below needs a
    // positive finite number.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normal = raw / magnitude;
    const double step = normal < 1.5 ? 1 : normal < 3 ? 2 : normal < 7 ? 5 : 10;
    // Never below 1, because the axis labels are printed without decimals and a smaller step would
    // repeat them: a span of 2 over 6 ticks would otherwise step by 0.5.
    return std::max(1.0, step * magnitude);
}

// The arguments are the gaps around the plot area, in the order top, bottom, left, right. With 40,
// 50, 60, 50 the plot area starts at (60, 40) and measures 360 by 230. Setting it explicitly keeps
// Qt Charts from sizing it to the labels.
QChart *makeHistoryChart(double top, double bottom, double left, double right)
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins());
    chart->setGeometry(QRectF(QPointF(0, 0), HistoryChartSize));
    chart->setPlotArea(
        QRectF(left, top, HistoryChartSize.width() - left - right, HistoryChartSize.height() - top - bottom));
    return chart;
}

// The axis has no owner until the caller passes it to addAxis, which gives it to the chart.
QValueAxis *makeAxis(const QString &title, bool labels)
{
    auto *axis = new QValueAxis;
    axis->setLinePen(thinLine());
    axis->setGridLinePen(thinLine());
    axis->setMinorGridLineVisible(false);
    axis->setLabelsVisible(labels);
    axis->setLabelsBrush(LabelGrey);
    axis->setLabelsFont(statisticsFont(12));
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setTitleText(title);
    axis->setTitleBrush(TitleGrey);
    axis->setTitleFont(statisticsFont(12));
    return axis;
}

// The axis must not be null. A range running from 30 down to 0 has a negative length; it becomes
// low 0, high 30 on a reversed axis, since setRange wants its bounds in ascending order.
void setAxisRange(QValueAxis *axis, const PlotRange &range, int ticks)
{
    const double low = std::min(range.location, range.end());
    const double high = std::max(range.location, range.end());
    axis->setReverse(range.length < 0);
    // An empty range is widened to one unit so that the axis keeps an extent; niceInterval answers
    // 1 for it, which matches.
    axis->setRange(low, high > low ? high : low + 1);
    // Dynamic ticks fall on multiples of the interval counted from the anchor 0, not on equal
    // divisions of the range, so the labels stay round whatever the bounds are.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(niceInterval(high - low, ticks));
}

// Null when the chart has no axis in that orientation or when the first one is of another type.
template <class T> T *firstAxis(QChart *chart, Qt::Orientation orientation)
{
    const QList<QAbstractAxis *> axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<T *>(axes.constFirst());
}

} // namespace

// The pointer is a QPointer: if a scene has already destroyed the layer it reads null, and nothing
// is deleted twice.
LKLayerController::~LKLayerController()
{
    // A layer put into a scene or under an item belongs there.
    if (m_layer && !m_layer->scene() && !m_layer->parentItem())
        delete m_layer.data();
}

QGraphicsObject *LKLayerController::layer()
{
    // loadLayer hands its result over through setLayer rather than returning it, hence the second
    // check. A layer destroyed by its scene also reads as null here, so the next call loads a new
    // one.
    if (!m_layer)
        loadLayer();
    if (!m_layer)
        throw LKException(QStringLiteral("Failed to set layer in layer controller loadLayer"));
    return m_layer;
}

void LKLayerController::setLayer(QGraphicsObject *layer)
{
    // Without this return, storing the same unowned layer again would delete it and keep a dead
    // pointer.
    if (m_layer == layer)
        return;
    if (m_layer && !m_layer->scene() && !m_layer->parentItem())
        delete m_layer.data();
    m_layer = layer;
}

void LKLayerController::loadLayer()
{
    throw LKException(QStringLiteral("loadLayer not implemented in LKLayerController subclass"));
}

LKGraphLayerController::LKGraphLayerController(Environment &environment) : m_environment(environment) {}

void LKGraphLayerController::setSlideshow(LKSlideshow *slideshow)
{
    m_slideshow = slideshow;
    // Dropped even when the slideshow is the same, so setSlideSets has to be called after
    // setSlideshow, not before.
    m_slideSets.reset();
}

void LKGraphLayerController::setSlideSets(std::shared_ptr<const QList<StatisticsSlideSet>> slideSets)
{
    m_slideSets = std::move(slideSets);
}

const QList<StatisticsSlideSet> &LKGraphLayerController::slideSets()
{
    // Read at most once until setSlideshow or setSlideSets replaces the list; the returned
    // reference is good only until then.
    if (!m_slideSets)
        m_slideSets = std::make_shared<const QList<StatisticsSlideSet>>(readStatisticsSlideSets(m_slideshow));
    return *m_slideSets;
}

void LKGraphLayerController::loadLayer()
{
    // A null chart is passed on as it is; layer() then finds no layer and throws.
    m_graph = makeGraph();
    setLayer(m_graph);
}

void LKGraphLayerController::layerWillAppear()
{
    LKLayerController::layerWillAppear();
    // The values are computed even when no chart is loaded, so the getters are current either way.
    // reloadData comes second because it shows what updateData has stored.
    updateData();
    if (m_graph)
        reloadData();
}

// Retention.

QChart *LKRetentionVersusTimeChartController::makeGraph()
{
    QChart *chart = makeHistoryChart(40, 50, 60, 50);
    auto *line = new QLineSeries(chart);
    auto *base = new QLineSeries(chart);
    // The area is filled between the two lines: line carries the values, base the zero level
    // beneath them.
    auto *area = new QAreaSeries(line, base);
    area->setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.1f, 1), 2));
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
    // The gradient's 0 to 1 coordinates are relative to the filled shape, so it runs from top to
    // bottom at any size.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, QColor::fromRgbF(0.75f, 0.75f, 0.15f, 1));
    fill.setColorAt(1, QColor::fromRgbF(0.7f, 0.7f, 0.12f, 1));
    area->setBrush(fill);
    chart->addSeries(area);
    QValueAxis *x = makeAxis(tr("Days Ago"), true);
    QValueAxis *y = makeAxis(tr("Months of Retention"), true);
    x->setGridLineVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // attachAxis works only once both the series and the axis have been added to the chart.
    area->attachAxis(x);
    area->attachAxis(y);
    return chart;
}

void LKRetentionVersusTimeChartController::updateData()
{
    m_values = retentionSeries(slideSets(), environment().clock().now());
}

PlotRange LKRetentionVersusTimeChartController::xRange() const
{
    return retentionXRange(m_values.points);
}

PlotRange LKRetentionVersusTimeChartController::yRange() const
{
    return retentionYRange(m_values.points);
}

void LKRetentionVersusTimeChartController::reloadData()
{
    QChart *chart = graph();
    auto *area = qobject_cast<QAreaSeries *>(chart->series().value(0));
    if (!area)
        return;
    // The lower edge repeats every x of the upper one at height 0: a point (5, 2) gets (5, 0)
    // under it.
    QList<QPointF> zero;
    zero.reserve(m_values.points.size());
    for (const QPointF &p : m_values.points)
        zero.append(QPointF(p.x(), 0));
    area->upperSeries()->replace(m_values.points);
    area->lowerSeries()->replace(zero);
    setAxisRange(firstAxis<QValueAxis>(chart, Qt::Horizontal), xRange(), 4);
    setAxisRange(firstAxis<QValueAxis>(chart, Qt::Vertical), yRange(), 6);
}

// Score.

LKScoreVersusTimeBarChartController::~LKScoreVersusTimeBarChartController()
{
    QObject::disconnect(m_plotAreaWatch);
}

QChart *LKScoreVersusTimeBarChartController::makeGraph()
{
    QChart *chart = makeHistoryChart(50, 50, 60, 50);
    auto *bars = new QStackedBarSeries(chart);
    auto *wrong = new QBarSet(QStringLiteral("0"));
    wrong->setColor(Qt::red);
    wrong->setBorderColor(Qt::transparent);
    auto *correct = new QBarSet(QStringLiteral("1"));
    correct->setColor(CorrectGreen);
    correct->setBorderColor(Qt::transparent);
    // The order matters: wrong is set 0 and sits at the bottom of the stack, correct is set 1 on
    // top, and reloadData fills them by these indexes.
    bars->append(wrong);
    bars->append(correct);
    chart->addSeries(bars);
    // No labels; but Qt Charts sizes a horizontal axis for its labels and
    // squeezes the title to "..." without them, so they take their room
    // unseen.
    QValueAxis *x = makeAxis(tr("Study Session"), true);
    x->setLabelsBrush(Qt::transparent);
    x->setLineVisible(false);
    x->setGridLineVisible(false);
    QValueAxis *y = makeAxis(tr("Score"), true);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);

    m_mostRecent = new QGraphicsSimpleTextItem(tr("Most Recent"), chart);
    m_mostRecent->setBrush(AnnotationGrey);
    m_mostRecent->setFont(statisticsFont(11));
    // The connection's context is the chart, not this controller, so Qt would not drop it when the
    // controller goes; the destructor uses the kept handle for that.
    m_plotAreaWatch =
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] { placeBarsAndAnnotation(); });
    return chart;
}

void LKScoreVersusTimeBarChartController::updateData()
{
    m_scores = scoreSeries(slideSets());
}

PlotRange LKScoreVersusTimeBarChartController::xRange() const
{
    return scoreXRange(m_scores);
}

PlotRange LKScoreVersusTimeBarChartController::yRange() const
{
    return scoreYRange(m_scores);
}

void LKScoreVersusTimeBarChartController::reloadData()
{
    QChart *chart = graph();
    auto *bars = qobject_cast<QStackedBarSeries *>(chart->series().value(0));
    if (!bars || bars->count() != 2)
        return;
    // Bar sets hold values by location; the latest answers are at the right.
    QList<qreal> wrong(m_scores.size(), 0), correct(m_scores.size(), 0);
    for (const ScorePair &pair : std::as_const(m_scores)) {
        const qsizetype at = qsizetype(pair.wrong.location);
        if (at < 0 || at >= m_scores.size())
            continue;
        // The series does the stacking itself and wants heights, not end points: wrong from 0 to 3
        // and correct from 3 to 5 become 3 and 2.
        wrong[at] = pair.wrong.tip - pair.wrong.base;
        correct[at] = pair.correct.tip - pair.correct.base;
    }
    QBarSet *wrongSet = bars->barSets().at(0);
    QBarSet *correctSet = bars->barSets().at(1);
    wrongSet->remove(0, wrongSet->count());
    correctSet->remove(0, correctSet->count());
    wrongSet->append(wrong);
    correctSet->append(correct);
    setAxisRange(firstAxis<QValueAxis>(chart, Qt::Horizontal), xRange(), 4);
    setAxisRange(firstAxis<QValueAxis>(chart, Qt::Vertical), yRange(), 6);
    // New ranges can change the width of a category without changing the plot area, so the signal
    // alone would not be enough.
    placeBarsAndAnnotation();
}

void LKScoreVersusTimeBarChartController::placeBarsAndAnnotation()
{
    QChart *chart = graph();
    // graph() stays null until makeGraph has returned, and the signal may come earlier.
    if (!chart)
        return;
    auto *bars = qobject_cast<QStackedBarSeries *>(chart->series().value(0));
    const PlotRange x = xRange();
    // Bars keep their width in points, whatever the number of locations.
    if (bars && chart->plotArea().width() > 0 && std::abs(x.length) > 0) {
        // Qt Charts takes the bar width as a fraction of a category. A plot 360 wide with 20
        // locations has categories of 18, giving 15 / 18 = 0.83; with 40 locations the result of
        // 1.67 is clamped to 1.
        const double category = chart->plotArea().width() / std::abs(x.length);
        bars->setBarWidth(std::clamp(ScoreBarWidth / category, 0.01, 1.0));
    }
    if (m_mostRecent && bars) {
        const QPointF anchor = chart->mapToPosition(mostRecentAnchor(m_scores), bars);
        const QRectF text = m_mostRecent->boundingRect();
        // Centres the text horizontally on the anchor, with its middle 15 points below it.
        m_mostRecent->setPos(anchor.x() - text.width() / 2, anchor.y() + 15 - text.height() / 2);
    }
}

// Pie.

void LKSlideshowScorePieChartController::loadLayer()
{
    // The slice borders take the background colour, so it exists before the
    // chart is made.
    m_backgroundColor = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1);
    LKGraphLayerController::loadLayer();
}

QChart *LKSlideshowScorePieChartController::makeGraph()
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins());
    chart->setGeometry(QRectF(0, 0, PieChartSide, PieChartSide));
    chart->setPlotArea(QRectF(0, 0, PieChartSide, PieChartSide));
    auto *pie = new QPieSeries(chart);
    // The pie size is the diameter relative to the plot area: 300 / 450, about 0.67.
    pie->setPieSize(2 * PieRadius / PieChartSide);
    // Starting at the top and running clockwise.
    pie->setPieStartAngle(0);
    pie->setPieEndAngle(360);
    // The order is incorrect, correct, unanswered, and must match the values array in reloadData.
    // The unanswered slice has the same colour as the slice borders.
    const QColor fills[] = {Qt::red, CorrectGreen, m_backgroundColor};
    for (const QColor &fill : fills) {
        QPieSlice *slice = pie->append(QString(), 0);
        slice->setBrush(fill);
        slice->setPen(QPen(m_backgroundColor, 5));
    }
    chart->addSeries(pie);
    return chart;
}

void LKSlideshowScorePieChartController::updateData()
{
    m_counts = pieCounts(slideSets());
}

void LKSlideshowScorePieChartController::reloadData()
{
    auto *pie = qobject_cast<QPieSeries *>(graph()->series().value(0));
    if (!pie || pie->count() != 3)
        return;
    const quint64 values[] = {m_counts.incorrect, m_counts.correct, m_counts.unanswered};
    for (int i = 0; i < 3; ++i)
        pie->slices().at(i)->setValue(double(values[i]));
}

} // namespace lk
