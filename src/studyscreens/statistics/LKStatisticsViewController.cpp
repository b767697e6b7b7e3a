/*
 * Runs the statistics overlay: a black backdrop under a layer holding two panels, with score
 * texts, a pie and two history charts. loadView builds the layer tree once, with placeholder texts
 * and charts still without data. Each showing has two steps: viewWillAppear reads the slideshow,
 * refills charts and texts and makes everything transparent, then viewDidAppear schedules the
 * growth that reveals it. close() fades the backdrop and, after a delay, asks the host to hide the
 * overlay. The two delayed steps are remembered by their scheduler ids, with 0 meaning none is
 * pending.
 */
#include "studyscreens/statistics/LKStatisticsViewController.h"

#include "foundation/Environment.h"
#include "foundation/ext/ObjectExtensions.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/statistics/StatisticsLayout.h"
#include "studyscreens/statistics/StatisticsTextLayer.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerAnimation.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QtCharts/QChart>

#include <cmath>

namespace lk {

namespace {

namespace sl = statistics_layout;

QString tr(const char *text)
{
    return QCoreApplication::translate("LKStatistics", text);
}

const QColor LightGrey(170, 170, 170);
const QColor DarkGrey(85, 85, 85);

constexpr double GrowDelay = 0.2;
constexpr double GrowDuration = 0.4;
// The wait between starting the backdrop's fade and asking the host to hide the overlay.
constexpr double HideDelay = 0.5;

// Places a chart with its centre at a point of its panel, on whole points.
void placeChart(QGraphicsObject *chart, LKLayer *panel, const QPointF &centre)
{
    // From here the panel owns the chart, and its controller no longer deletes it.
    chart->setParentItem(panel);
    const QSizeF size = chart->boundingRect().size();
    // setPos takes the top-left corner, so half the size is subtracted: a chart 470 wide centred
    // at 300.5 would start at 65.5, rounded to 66.
    chart->setPos(std::round(centre.x() - size.width() / 2), std::round(centre.y() - size.height() / 2));
}

// With the anchor in the top-left corner, the position is simply the frame's corner. The parent
// owns the new layer; the returned pointer is only for further setup.
LKLayer *addLayer(Environment &environment, LKLayer *parent, const QRectF &frame)
{
    auto layer = std::make_unique<LKLayer>(environment);
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setBounds(QRectF(QPointF(0, 0), frame.size()));
    layer->setPosition(frame.topLeft());
    return parent->addSublayer(std::move(layer));
}

StatisticsTextLayer *addText(Environment &environment, LKLayer *parent, const QRectF &frame,
                             const QFont &font, const QColor &colour, Qt::Alignment alignment,
                             const QString &text)
{
    auto layer = std::make_unique<StatisticsTextLayer>(environment, font, colour, alignment);
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setBounds(QRectF(QPointF(0, 0), frame.size()));
    layer->setPosition(frame.topLeft());
    layer->setText(text);
    // The cast relies on addSublayer returning the very layer it was given, which was made as a
    // StatisticsTextLayer just above.
    return static_cast<StatisticsTextLayer *>(parent->addSublayer(std::move(layer)));
}

QString unstudiedNotesText(quint64 count)
{
    // The singular is used for exactly 1, so a count of 0 reads "0 Unstudied Notes".
    return tr("%1 Unstudied %2").arg(count).arg(count == 1 ? tr("Note") : tr("Notes"));
}

} // namespace

LKStatisticsView::LKStatisticsView(Environment &environment, LKStatisticsViewController *delegate,
                                   QWidget *parent)
    : LKLayerView(environment, parent), m_delegate(delegate)
{
    // Drawn over the slideshow screen, the backdrop painting the dark; but
    // every press is its own.
    setOverlay(true);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void LKStatisticsView::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that the press does not travel on to the parent widget. Any button at any place
    // closes the overlay.
    event->accept();
    if (m_delegate)
        m_delegate->close();
}

void LKStatisticsView::resizeEvent(QResizeEvent *event)
{
    // The base class handles the new size first, because centreGraphs works from the bounds of the
    // root layer.
    LKLayerView::resizeEvent(event);
    if (m_delegate)
        m_delegate->centreGraphs();
}

LKStatisticsViewController::LKStatisticsViewController(Environment &environment, LKStatisticsHost *host,
                                                       QObject *parent)
    : LKViewController(parent), m_environment(environment), m_host(host),
      m_pie(std::make_unique<LKSlideshowScorePieChartController>(environment)),
      m_score(std::make_unique<LKScoreVersusTimeBarChartController>(environment)),
      m_retention(std::make_unique<LKRetentionVersusTimeChartController>(environment))
{
}

// This body runs before the chart controllers are destroyed as members. Deleting the view here
// takes the charts along, and the controllers' guarded pointers then read null, so no chart is
// deleted twice. The delayed steps are cancelled before that, as they work on the layers.
LKStatisticsViewController::~LKStatisticsViewController()
{
    cancelPendingHide();
    if (m_pendingGrow)
        m_environment.scheduler().cancel(m_pendingGrow);
    // The charts live in the view's scene; the view goes first so that no
    // chart outlives the controllers watching it.
    delete m_view.data();
}

QWidget *LKStatisticsViewController::loadView()
{
    auto *view = new LKStatisticsView(m_environment, this);
    // Stored before the layers are built, because centreGraphs does nothing without it.
    m_view = view;
    view->resize(1100, 700);
    LKLayerTransaction::Scope transaction(m_environment);
    // The setup should take effect at once rather than animate from default values.
    LKLayerTransaction::setDisableActions(m_environment, true);

    LKLayer *root = view->rootLayer();
    m_backgroundLayer = addLayer(m_environment, root, QRectF(QPointF(0, 0), root->bounds().size()));
    m_backgroundLayer->setBackgroundColor(Qt::black);
    // Stays transparent until the growth in viewDidAppear fades it in.
    m_backgroundLayer->setOpacity(0);

    auto graphs = std::make_unique<LKLayer>(m_environment);
    graphs->setBounds(QRectF(0, 0, sl::GraphsWidth, sl::GraphsHeight));
    graphs->setZPosition(1);
    m_graphsLayer = root->addSublayer(std::move(graphs));
    // Fills the graphs layer, so it has to follow the line that stores it.
    positionLayers();
    centreGraphs();
    return view;
}

void LKStatisticsViewController::positionLayers()
{
    const sl::Layout &l = sl::layout();
    // Unlike addLayer, this leaves the anchor alone and places the panel by its centre.
    auto panel = [&](const QPointF &centre) {
        auto layer = std::make_unique<LKLayer>(m_environment);
        layer->setBounds(QRectF(QPointF(0, 0), sl::PanelSize));
        layer->setPosition(centre);
        layer->setBorderColor(DarkGrey);
        layer->setBorderWidth(1);
        return m_graphsLayer->addSublayer(std::move(layer));
    };
    LKLayer *current = panel(l.currentPanelPosition);
    LKLayer *history = panel(l.historyPanelPosition);

    // Above the panels, drawn as a circled cross; a press on it closes the
    // overlay like a press anywhere else.
    auto close = std::make_unique<LKLayer>(m_environment);
    close->setBounds(QRectF(0, 0, 24, 24));
    // Level with the left edge of the graphs layer and 40 above its top: the 24 point icon covers
    // -52 to -28 vertically.
    close->setPosition(QPointF(0, -40));
    close->setZPosition(10);
    close->setContents(incorrectScoreIcon());
    m_closeButton = m_graphsLayer->addSublayer(std::move(close));

    positionTextLayers(current, history);
    positionCurrentChartLayers(current, history);
}

// Makes one bordered box with a large number, a percentage and an icon. The two text layers are
// returned through number and percentage, both of which must be valid pointers; the box owns the
// layers. The texts set here are placeholders until viewWillAppear writes the real ones.
LKLayer *LKStatisticsViewController::makeScoreBox(const QImage &icon, LKLayer *panel, const QRectF &frame,
                                                  StatisticsTextLayer **number,
                                                  StatisticsTextLayer **percentage)
{
    const sl::Layout &l = sl::layout();
    LKLayer *box = addLayer(m_environment, panel, frame);
    box->setCornerRadius(7);
    box->setBorderWidth(2);
    box->setBorderColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1));
    *number = addText(m_environment, box, l.numberFrame, statisticsFont(72), Qt::white, Qt::AlignHCenter,
                      QStringLiteral("128"));
    *percentage = addText(m_environment, box, l.percentageFrame, statisticsFont(14), Qt::white,
                          Qt::AlignHCenter, QStringLiteral("100%"));
    LKLayer *iconLayer = addLayer(m_environment, box, l.iconFrame(icon.size()));
    iconLayer->setContents(icon);
    // Keeps the icon above the two texts of the box.
    iconLayer->setZPosition(10);
    return box;
}

void LKStatisticsViewController::positionTextLayers(LKLayer *current, LKLayer *history)
{
    const sl::Layout &l = sl::layout();
    addText(m_environment, current, l.titleFrame, statisticsFont(20, false), LightGrey, Qt::AlignLeft,
            tr("Current Session"));
    addText(m_environment, history, l.titleFrame, statisticsFont(20, false), LightGrey, Qt::AlignLeft,
            tr("History"));
    makeScoreBox(correctScoreIcon(), current, l.correctBoxFrame, &m_correctScore, &m_correctPercentage);
    // makeScoreBox creates the percentage in white, so its colour can only be changed after that
    // call.
    m_correctPercentage->setColour(QColor::fromRgbF(0, 0.7f, 0, 1));
    makeScoreBox(incorrectScoreIcon(), current, l.wrongBoxFrame, &m_incorrectScore, &m_incorrectPercentage);
    m_incorrectPercentage->setColour(Qt::red);
    // The count is a placeholder too, replaced at every showing.
    m_unstudied = addText(m_environment, current, l.unstudiedFrame, statisticsFont(12), LightGrey,
                          Qt::AlignRight, unstudiedNotesText(166));
}

void LKStatisticsViewController::positionCurrentChartLayers(LKLayer *current, LKLayer *history)
{
    const sl::Layout &l = sl::layout();
    // layer() creates the chart on this first call, and placeChart passes it to the panel straight
    // away. The charts get their data later, from layerWillAppear.
    placeChart(m_pie->layer(), current, l.piePosition);
    placeChart(m_score->layer(), history, l.scoreChartPosition);
    placeChart(m_retention->layer(), history, l.retentionChartPosition);
}

void LKStatisticsViewController::centreGraphs()
{
    // A resize can arrive before loadView has made the layers, and there is nothing to centre
    // then.
    if (!m_view || !m_graphsLayer)
        return;
    LKLayerTransaction::Scope transaction(m_environment);
    // Without this the backdrop and graphs would glide after the window while it is being resized.
    LKLayerTransaction::setDisableActions(m_environment, true);
    const QRectF bounds = m_view->rootLayer()->bounds();
    // The backdrop covers the whole view, while the graphs layer keeps its fixed size and only
    // moves: in a view of 1100 by 700 its centre goes to (550, 350).
    m_backgroundLayer->setBounds(QRectF(QPointF(0, 0), bounds.size()));
    // Centred both ways, also when larger than the screen.
    m_graphsLayer->setPosition(bounds.center());
}

std::array<LKGraphLayerController *, 3> LKStatisticsViewController::charts() const
{
    return {m_pie.get(), m_score.get(), m_retention.get()};
}

void LKStatisticsViewController::setSlideshow(LKSlideshow *slideshow)
{
    // Passing the same slideshow on would make every chart drop the slide sets it holds.
    if (slideshow == m_slideshow)
        return;
    m_slideshow = slideshow;
    for (LKGraphLayerController *chart : charts())
        chart->setSlideshow(slideshow);
}

void LKStatisticsViewController::warmObjectCache()
{
    // Without a slideshow, or without a context behind it, there is nothing to load ahead.
    ManagedObjectContext *context = m_slideshow ? m_slideshow->managedObjectContext() : nullptr;
    if (!context)
        return;
    FetchRequest request(QStringLiteral("LKSlideshow"));
    request.relationshipKeyPathsForPrefetching = {
        QStringLiteral("slideSetOccurrences.slideSet.facetPermutation.studyEvents"),
        QStringLiteral("slideSetOccurrences.slideSet.facetPermutation"),
        QStringLiteral("slideSetOccurrences.slideSet"), QStringLiteral("slideSetOccurrences")};
    // Only loads the objects the charts are about to walk; a failure just
    // leaves them to load one by one.
    Error ignored;
    context->executeFetchRequest(request, &ignored);
}

void LKStatisticsViewController::cancelPendingHide()
{
    if (m_pendingHide)
        m_environment.scheduler().cancel(m_pendingHide);
    // Clearing the id makes a second call do nothing, instead of cancelling a task that is already
    // gone.
    m_pendingHide = 0;
}

void LKStatisticsViewController::viewWillAppear()
{
    // Called for its effect: it makes sure the view is loaded, since the charts and text layers
    // used below exist only after loadView.
    view();
    // A close just before this showing must not take it down.
    cancelPendingHide();
    // Has to come before readStatisticsSlideSets, which walks the objects fetched here.
    warmObjectCache();
    LKViewController::viewWillAppear();
    // The slideshow is read once for the three charts.
    auto slideSets = std::make_shared<const QList<StatisticsSlideSet>>(readStatisticsSlideSets(m_slideshow));
    for (LKGraphLayerController *chart : charts()) {
        // setSlideshow drops the slide sets a chart holds, so the shared list is given afterwards;
        // layerWillAppear comes last because it computes from that list.
        chart->setSlideshow(m_slideshow);
        chart->setSlideSets(slideSets);
        chart->layerWillAppear();
    }
    // All five texts are derived from the pie's counts, which the loop above has just renewed.
    m_correctScore->setText(correctScoreText());
    m_incorrectScore->setText(incorrectScoreText());
    m_unstudied->setText(unstudiedText());
    m_correctPercentage->setText(correctPercentageText());
    m_incorrectPercentage->setText(incorrectPercentageText());

    // Transparent until it grows, so that it never shows at full size
    // first. Not hidden: Qt Charts lays out only visible charts, and a chart
    // hidden through its reload keeps its old or empty axes and bars.
    LKLayerTransaction::Scope transaction(m_environment);
    LKLayerTransaction::setDisableActions(m_environment, true);
    // The growth of the last showing is kept after it ends and still holds its final scale; it
    // must go before the layer can grow from nothing again.
    m_graphsLayer->removeAnimation(QStringLiteral("scale"));
    m_graphsLayer->setOpacity(0);
    m_backgroundLayer->setOpacity(0);
}

void LKStatisticsViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    for (LKGraphLayerController *chart : charts())
        chart->layerDidAppear();
    // Leaves at most one growth pending if the view appears again before the first has started.
    if (m_pendingGrow)
        m_environment.scheduler().cancel(m_pendingGrow);
    // The block runs later, so it holds a guarded pointer and checks it before touching anything.
    QPointer<LKStatisticsViewController> self(this);
    m_pendingGrow = ObjectExtensions::afterDelayRunBlock(
        m_environment.scheduler(), GrowDelay,
        [self] {
            if (!self)
                return;
            // The task is already running, so its id must not be cancelled any more.
            self->m_pendingGrow = 0;
            LKLayerAnimation grow = LKLayerAnimation::basic(QStringLiteral("transform.scale"), 0.0,
                                                            self->scaleFactor(), GrowDuration);
            grow.setTimingFunction(LKTimingFunction::EaseOut);
            grow.setFillMode(LKFillMode::Both);
            // The animation never changes the layer's own transform. If it were removed at the
            // end, a layer grown to 0.8 would jump to its full size.
            grow.setRemovedOnCompletion(false);
            LKLayerTransaction::Scope transaction(self->m_environment);
            {
                // At once: the growth from nothing is the showing.
                LKLayerTransaction::Scope appear(self->m_environment);
                // Applies to the inner transaction only. The backdrop's opacity is set after that
                // scope has closed, with actions still on, so it fades in while the graphs appear
                // immediately.
                LKLayerTransaction::setDisableActions(self->m_environment, true);
                self->m_graphsLayer->setOpacity(1);
            }
            self->m_graphsLayer->addAnimation(grow, QStringLiteral("scale"));
            self->m_backgroundLayer->setOpacity(1);
        },
        this);
}

void LKStatisticsViewController::viewWillDisappear()
{
    LKViewController::viewWillDisappear();
    for (LKGraphLayerController *chart : charts())
        chart->layerWillDisappear();
}

void LKStatisticsViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    for (LKGraphLayerController *chart : charts())
        chart->layerDidDisappear();
}

void LKStatisticsViewController::close()
{
    if (m_backgroundLayer) {
        // Actions stay enabled here, so the change of opacity is animated as a fade.
        LKLayerTransaction::Scope transaction(m_environment);
        m_backgroundLayer->setOpacity(0);
    }
    // A second press during the delay starts the wait anew, so the host is asked once and not
    // twice.
    cancelPendingHide();
    QPointer<LKStatisticsViewController> self(this);
    m_pendingHide = ObjectExtensions::afterDelayRunBlock(
        m_environment.scheduler(), HideDelay,
        [self] {
            if (!self)
                return;
            // Cleared before the host is called, so that anything the host triggers on this
            // controller finds no stale id.
            self->m_pendingHide = 0;
            if (self->m_host)
                self->m_host->hideStatistics(self);
        },
        this);
}

// The final scale of the growth: 1.0 on a screen at least 1000 high, otherwise 0.8, also when no
// screen is known. Qt reports the height in device-independent pixels, so 2160 physical rows at a
// ratio of 2.5 count as 864 and give 0.8.
double LKStatisticsViewController::scaleFactor() const
{
    const QScreen *screen = nullptr;
    // A widget's window has no window handle until its native window exists; the first screen
    // stands in for it then.
    if (m_view && m_view->window() && m_view->window()->windowHandle())
        screen = m_view->window()->windowHandle()->screen();
    if (!screen) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        screen = screens.isEmpty() ? nullptr : screens.constFirst();
    }
    if (!screen || screen->geometry().height() < 1000)
        return 0.8;
    return 1.0;
}

QString LKStatisticsViewController::correctScoreText() const
{
    // The count is the one from the pie's last updateData, so it changes only when the overlay is
    // shown again.
    return QString::number(m_pie->correctAnswers());
}

QString LKStatisticsViewController::incorrectScoreText() const
{
    return QString::number(m_pie->incorrectAnswers());
}

QString LKStatisticsViewController::correctPercentageText() const
{
    // Both percentages are worked out from the same PieCounts, so they always belong to the same
    // reading of the slideshow.
    return scorePercentageText(m_pie->correctAnswers(), m_pie->counts());
}

QString LKStatisticsViewController::incorrectPercentageText() const
{
    return scorePercentageText(m_pie->incorrectAnswers(), m_pie->counts());
}

QString LKStatisticsViewController::unstudiedText() const
{
    return unstudiedNotesText(m_pie->unanswered());
}

} // namespace lk
