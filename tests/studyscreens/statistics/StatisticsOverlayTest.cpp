/*
 * Checks the statistics overlay from stored data to drawn pixels. The fixture saves notes and
 * builds a slideshow; a test then grades slide sets or inserts dated answers, and a controller on
 * the same environment takes them in at viewWillAppear(). Texts and chart values are read back
 * from the controller, and two tests also sample the rendered view. Time moves by hand on two
 * clocks: the virtual clock releases the waiting growth and the waiting close, while the animation
 * clock decides how far the growth has come. The last two tests need no library and check layer
 * loading and the layout's numbers.
 */
#include "studyscreens/statistics/LKStatisticsViewController.h"
#include "studyscreens/statistics/StatisticsLayout.h"

#include "foundation/Clock.h"
#include "foundation/Error.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "support/library/TestLibrary.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayer.h"

#include <QtCharts/QChart>
#include <QtCharts/QPieSeries>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace lk {
namespace {

// Counts the requests to hide instead of acting on them, so a test can tell none, one and a
// repeated one apart. Controllers are given its address; they are locals of the test bodies and so
// are gone before the fixture that holds it.
struct RecordingHost : LKStatisticsHost
{
    int hides = 0;
    void hideStatistics(LKStatisticsViewController *) override { ++hides; }
};

// A real library with a shared slideshow built over notes of two facets,
// some of its slide sets graded.
class StatisticsOverlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::TestLibrary::OpenOptions options;
        options.stores = test::TestLibrary::Stores::Sqlite;
        // A fatal failure inside a helper only leaves that helper. The macro makes SetUp return as
        // well, and the test body is then skipped instead of running on a library that did not
        // open.
        ASSERT_NO_FATAL_FAILURE(library.open(options));
        QList<LKNote *> notes;
        for (int n = 0; n < 6; ++n) {
            auto *note = library.insert<LKNote>();
            for (int i = 0; i < 2; ++i) {
                auto *facet = library.insert<LKNoteFacet>();
                auto *text = library.insert<LKScalableText>();
                text->setAllTextWithHTMLText(QStringLiteral("Side %1 of %2").arg(i).arg(n));
                facet->setScalableText(text);
                facet->setIsFactual(true);
                facet->setAppearsInSlideshows(true);
                facet->setCanBePrompt(true);
                facet->setOrderIndex(i);
                facet->setNote(note);
            }
            notes.append(note);
        }
        ASSERT_NO_FATAL_FAILURE(library.save());
        slideshow = LKSlideshow::sharedSlideshowInManagedObjectContext(library.context.get());
        slideshow->setOnlyDueNotes(false);
        slideshow->setNoteSource(2);
        LKSlideshowBuilder builder(slideshow);
        builder.setSelectedNotes(notes);
        builder.build();
        ASSERT_NO_FATAL_FAILURE(library.save());
        sets = slideshow->slideSets();
        // The tests index without checking: grade() is given up to four grades, and the pie test
        // needs at least one set beyond those four for its unanswered share.
        ASSERT_GE(sets.size(), 5);
    }

    // Grades the slide sets in order: 1 correct, 2 wrong, else unanswered.
    void grade(std::initializer_list<int> grades)
    {
        // The index carries on from the first loop into the second, so the list must not be longer
        // than the slide sets.
        int i = 0;
        for (int g : grades)
            sets[i++]->setGrade(g);
        // The remaining sets are reset, not left alone, so a case with fewer grades does not
        // inherit those of the case before it.
        for (; i < sets.size(); ++i)
            sets[i]->setGrade(0);
    }

    test::TestLibrary library;
    // The slideshow and its sets come from the library's context; the fixture holds plain pointers
    // and does not delete them.
    LKSlideshow *slideshow = nullptr;
    QList<LKSlideSet *> sets;
    RecordingHost host;
};

// One controller is shown again for each case, so the texts must be worked out anew at every
// viewWillAppear(), not once when the slideshow is set.
TEST_F(StatisticsOverlay, AShowingFillsTheScoreTextsFromTheSession)
{
    LKStatisticsViewController statistics(*library.environment, &host);
    statistics.setSlideshow(slideshow);
    struct Case
    {
        std::initializer_list<int> grades;
        const char *correct, *wrong, *correctShare, *wrongShare;
    };
    const qsizetype total = sets.size();
    // The shares are of the answered sets only: three right and one wrong give 3 of 4, 75%,
    // however many sets are unanswered. One of three rounds down to 33% and two of three up to
    // 67%. With nothing answered the text is 0% and not the result of a division by zero.
    const Case cases[] = {
        {{1, 1, 1, 2}, "3", "1", "75%", "25%"},
        {{1, 2, 2}, "1", "2", "33%", "67%"},
        {{}, "0", "0", "0%", "0%"},
    };
    for (const Case &c : cases) {
        grade(c.grades);
        statistics.viewWillAppear();
        EXPECT_EQ(statistics.correctScoreText(), QString::fromUtf8(c.correct));
        EXPECT_EQ(statistics.incorrectScoreText(), QString::fromUtf8(c.wrong));
        EXPECT_EQ(statistics.correctPercentageText(), QString::fromUtf8(c.correctShare));
        EXPECT_EQ(statistics.incorrectPercentageText(), QString::fromUtf8(c.wrongShare));
        EXPECT_EQ(statistics.unstudiedText(),
                  QStringLiteral("%1 Unstudied Notes").arg(total - qsizetype(c.grades.size())));
    }
    // One left unanswered: "Note".
    QList<int> graded(total - 1, 1);
    for (int i = 0; i < total - 1; ++i)
        sets[i]->setGrade(graded[i]);
    // Any grade but 1 and 2 counts as unanswered, so 7 leaves exactly one unstudied set and the
    // text takes its singular form.
    sets.last()->setGrade(7);
    statistics.viewWillAppear();
    EXPECT_EQ(statistics.unstudiedText(), QStringLiteral("1 Unstudied Note"));
}

TEST_F(StatisticsOverlay, ThePairsAnswersReachTheHistoryCharts)
{
    // The pair of the first slide set answered right 203.5 days ago, then
    // wrong 200.5 days ago.
    LKFacetPermutation *pair = sets[0]->facetPermutation();
    // The answers hang on the permutation, and the charts reach it through the slide set. Where
    // the set has none yet, one is made for the same note and linked.
    if (!pair) {
        pair = library.insert<LKFacetPermutation>();
        pair->setNote(sets[0]->note());
        sets[0]->setFacetPermutation(pair);
    }
    // The ages are counted from the environment's own clock, the environment the controller is
    // given too, so they do not depend on when the test runs.
    const QDateTime now = library.environment->clock().now();
    for (const auto &[ago, correct] : {std::pair{203.5, true}, std::pair{200.5, false}}) {
        auto *event = library.insert<LKStudyEvent>();
        // The product needs 64 bits: 203.5 days are 17,582,400,000 milliseconds, far beyond a
        // 32-bit integer.
        event->setDate(now.addMSecs(-qint64(ago * 86400000)));
        event->setAnsweredCorrectly(correct);
        event->setFacetPermutation(pair);
    }
    ASSERT_NO_FATAL_FAILURE(library.save());

    LKStatisticsViewController statistics(*library.environment, &host);
    statistics.setSlideshow(slideshow);
    statistics.viewWillAppear();
    const QList<ScorePair> &scores = statistics.scoreVersusTimeBarChartController().scores();
    // Two answers fill only two positions, but the chart has at least five. Position 0 is the
    // latest answer, so the wrong one from 200.5 days ago comes first and the right one from 203.5
    // days ago second.
    ASSERT_EQ(scores.size(), 5);
    EXPECT_EQ(scores[0].wrong.tip, 1) << "the latest answer was wrong";
    // A correct bar stands on top of the wrong bar of its position, so its height is the tip less
    // the base.
    EXPECT_EQ(scores[1].correct.tip - scores[1].correct.base, 1);
    EXPECT_EQ(statistics.retentionVersusTimeChartController().values().windowDays, 204)
        << "the first answer 203.5 days ago";
}

// Closing asks the host to hide only after a delay: not yet at 0.3 seconds, but done by 0.5. A new
// showing within that time must cancel the waiting request, or the overlay would vanish just after
// it was shown again.
TEST_F(StatisticsOverlay, AClosePendingWhenShownAgainKeepsTheOverlayUp)
{
    VirtualClock *clock = library.environment->virtualClock();
    LKStatisticsViewController statistics(*library.environment, &host);
    statistics.setSlideshow(slideshow);
    statistics.viewWillAppear();
    statistics.viewDidAppear();

    statistics.close();
    clock->advance(0.3);
    EXPECT_EQ(host.hides, 0) << "half a second after the close";
    statistics.viewWillAppear();
    statistics.viewDidAppear();
    // Long enough to pass the moment at which the first close would have hidden the overlay.
    clock->advance(1);
    EXPECT_EQ(host.hides, 0) << "the showing cancelled the earlier close";

    statistics.close();
    clock->advance(0.5);
    EXPECT_EQ(host.hides, 1);
    // The request is made once for each close; more time passing does not repeat it.
    clock->advance(5);
    EXPECT_EQ(host.hides, 1);
}

TEST_F(StatisticsOverlay, ThePanelsGrowAfterAPauseAndThePieShowsTheShares)
{
    // One wrong and three correct sets, the rest unanswered. The sample points further down are
    // worked out from these counts.
    grade({2, 1, 1, 1});
    VirtualClock *clock = library.environment->virtualClock();
    LKAnimationClock &animation = LKAnimationClock::of(*library.environment);
    animation.setTime(100);
    LKStatisticsViewController statistics(*library.environment, &host);
    statistics.setSlideshow(slideshow);
    statistics.view()->resize(1100, 700);
    statistics.viewWillAppear();
    statistics.viewDidAppear();
    EXPECT_EQ(statistics.graphsLayer()->opacity(), 0) << "nothing shows at full size before it grows";
    // The virtual clock ends the pause and lets the panels show; it does not move the growth
    // itself, which follows the animation clock.
    clock->advance(0.2);
    EXPECT_EQ(statistics.graphsLayer()->opacity(), 1);
    // The growth starts when it is added, at the animation clock's time.
    animation.setTime(100);
    EXPECT_NEAR(statistics.graphsLayer()->presentationValue(QStringLiteral("transform.scale")).toDouble(), 0,
                1e-6);
    animation.setTime(101);
    const double scale = statistics.scaleFactor();
    EXPECT_NEAR(statistics.graphsLayer()->presentationValue(QStringLiteral("transform.scale")).toDouble(),
                scale, 1e-6)
        << "it stays at its size once grown";

    auto *view = static_cast<LKStatisticsView *>(statistics.view());
    // Drawn only after the animation clock has reached 101, when the panels have their full size;
    // the sample radius below counts on that.
    const QImage image = view->renderedImage();
    // The pie starts at the top and runs clockwise: wrong, correct, then
    // the unanswered rest.
    QChart *pie = statistics.scorePieChartController().graph();
    const QPointF centre = pie->mapToScene(pie->plotArea().center());
    const double total = double(sets.size());
    // Turns a share of the full circle, counted from the top, into a pixel. Scene y runs down, so
    // the cosine is negated: share 0 gives (0, -1), straight up, and share 0.25 gives (1, 0), to
    // the right, which is clockwise. The radius of 100 is in the panel's own units and is scaled
    // as the panel is.
    auto colourAt = [&](double fromTop) {
        const double angle = fromTop * 2 * M_PI;
        const QPointF p = centre + QPointF(std::sin(angle), -std::cos(angle)) * 100 * scale;
        return image.pixelColor(p.toPoint());
    };
    // Each sample lies in the middle of its slice. In set widths, wrong covers 0 to 1, correct 1
    // to 4 and the rest 4 to the total. With 12 sets that would be 0.5/12, 2.5/12 and 8/12, or 15,
    // 75 and 240 degrees.
    const QColor wrong = colourAt(0.5 / total);
    const QColor correct = colourAt(2.5 / total);
    const QColor rest = colourAt((4 + (total - 4) / 2) / total);
    EXPECT_GT(wrong.red(), 200);
    EXPECT_LT(wrong.green(), 60);
    EXPECT_GT(correct.green(), 140);
    EXPECT_LT(correct.red(), 60);
    EXPECT_LT(rest.red(), 60);
    EXPECT_LT(rest.green(), 60);
    // The alpha is checked too, because a transparent black pixel would pass both limits above.
    EXPECT_GT(rest.alpha(), 200) << "the grey of the unanswered share";
}

// Counts the pixels of a scene rectangle that are lighter than the dark
// backdrop and panels: text, axis lines, bars.
int lightPixels(const QImage &image, const QRectF &sceneRect)
{
    // Cutting the area to the image keeps pixelColor() within its bounds. An area wholly outside
    // becomes empty, its bottom lies above its top, and the count is 0.
    const QRect area = sceneRect.toAlignedRect().intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The strongest channel decides, so a pure red or green bar counts as light just as
            // white text does.
            if (std::max({c.red(), c.green(), c.blue()}) > 90)
                ++count;
        }
    return count;
}

TEST_F(StatisticsOverlay, TheHistoryChartsDrawTheirAxesLabelsAndBarsOnceGrown)
{
    // The latest answer of the first pair wrong, the one before it right.
    LKFacetPermutation *pair = sets[0]->facetPermutation();
    if (!pair) {
        pair = library.insert<LKFacetPermutation>();
        pair->setNote(sets[0]->note());
        sets[0]->setFacetPermutation(pair);
    }
    const QDateTime now = library.environment->clock().now();
    for (const auto &[ago, correct] : {std::pair{20.5, true}, std::pair{10.5, true}, std::pair{2.5, false}}) {
        auto *event = library.insert<LKStudyEvent>();
        event->setDate(now.addMSecs(-qint64(ago * 86400000)));
        event->setAnsweredCorrectly(correct);
        event->setFacetPermutation(pair);
    }
    ASSERT_NO_FATAL_FAILURE(library.save());

    VirtualClock *clock = library.environment->virtualClock();
    LKAnimationClock &animation = LKAnimationClock::of(*library.environment);
    animation.setTime(100);
    LKStatisticsViewController statistics(*library.environment, &host);
    statistics.setSlideshow(slideshow);
    statistics.view()->resize(1100, 700);
    // Twice, as a user does: the second showing reloads charts drawn before.
    for (int showing = 0; showing < 2; ++showing) {
        statistics.viewWillAppear();
        statistics.viewDidAppear();
        // The window's event loop runs while the panels wait to grow.
        QCoreApplication::processEvents();
        clock->advance(0.2);
        QCoreApplication::processEvents();
        // Ten seconds past the start of each growth, at 110 and then 120, so the panels are at
        // full size when drawn.
        animation.setTime(100 + 10 * (showing + 1));
        QCoreApplication::processEvents();

        auto *view = static_cast<LKStatisticsView *>(statistics.view());
        const QImage image = view->renderedImage();
        ASSERT_FALSE(image.isNull());

        QChart *score = statistics.scoreVersusTimeBarChartController().graph();
        QAbstractSeries *bars = score->series().value(0);
        // value(0) gives a null pointer when the chart has no series; stopping here keeps the
        // mapping below from using it.
        ASSERT_TRUE(bars);
        // Goes from a chart value to a position in the chart, then to the scene, and takes scene
        // units as image pixels.
        auto pixel = [&](QChart *chart, QAbstractSeries *series, QPointF value) {
            return image.pixelColor(chart->mapToScene(chart->mapToPosition(value, series)).toPoint());
        };
        // Five locations, the latest answers at the right (location 4).
        const QColor latestWrong = pixel(score, bars, QPointF(4, 0.5));
        const QColor earlierRight = pixel(score, bars, QPointF(3, 0.5));
        EXPECT_GT(latestWrong.red(), 180) << "showing " << showing << ": the wrong bar of the latest answers";
        EXPECT_LT(latestWrong.green(), 80);
        EXPECT_GT(earlierRight.green(), 120) << "showing " << showing << ": the correct bar before it";
        EXPECT_LT(earlierRight.red(), 80);
        EXPECT_LT(pixel(score, bars, QPointF(2, 0.5)).red(), 80) << "no bar where no answers were given";

        QChart *retention = statistics.retentionVersusTimeChartController().graph();
        for (QChart *chart : {score, retention}) {
            const QRectF plot = chart->plotArea();
            // The y axis's labels and title, left of the plot area.
            const QRectF yLabels =
                chart->mapRectToScene(QRectF(plot.left() - 58, plot.top(), 54, plot.height()));
            EXPECT_GT(lightPixels(image, yLabels), 40) << "showing " << showing << ": y axis labels";
            // The y axis's line and grid across the plot area.
            const QRectF grid = chart->mapRectToScene(QRectF(plot.left() - 2, plot.top(), 4, plot.height()));
            EXPECT_GT(lightPixels(image, grid), 10) << "showing " << showing << ": y axis line";
        }
        // The retention curve's x labels (days ago) under its plot area.
        const QRectF plot = retention->plotArea();
        const QRectF xLabels =
            retention->mapRectToScene(QRectF(plot.left(), plot.bottom() + 3, plot.width(), 20));
        EXPECT_GT(lightPixels(image, xLabels), 40) << "showing " << showing << ": x axis labels";

        // The delayed hide is let through and the view taken down, so the second showing starts
        // from a finished close.
        statistics.close();
        clock->advance(0.5);
        statistics.viewWillDisappear();
        statistics.viewDidDisappear();
    }
}

// Asking for layer() runs loadLayer(). Both ways to get it wrong are tried: an override that
// returns without setting a layer, and a subclass that has no override, which lands in the base
// class's own version. Each has its own reason text.
TEST(LayerControllers, AControllerThatMakesNoLayerIsAProgrammingError)
{
    struct NoLayer : LKLayerController
    {
        void loadLayer() override {}
    };
    struct Base : LKLayerController
    {
    };
    // Without an exception the returned text is empty and matches neither expected reason, so a
    // missing throw fails the test.
    auto reasonOf = [](LKLayerController &controller) {
        try {
            controller.layer();
        } catch (const LKException &e) {
            return e.reason();
        }
        return QString();
    };
    NoLayer none;
    Base base;
    EXPECT_EQ(reasonOf(none), QStringLiteral("Failed to set layer in layer controller loadLayer"));
    EXPECT_EQ(reasonOf(base), QStringLiteral("loadLayer not implemented in LKLayerController subclass"));
}

// With y running down, a negative y lies above the panel's origin: the title starts at -30, is 30
// high and ends exactly at 0. The two boxes span x 60 to 240 and 260 to 440, so their common
// middle is 250, where the pie stands.
TEST(StatisticsLayout, TheDesignedFramesComeOutYDown)
{
    namespace sl = statistics_layout;
    const sl::Layout &l = sl::layout();
    EXPECT_EQ(l.currentPanelPosition, QPointF(250, 300));
    EXPECT_EQ(l.historyPanelPosition, QPointF(770, 300));
    EXPECT_EQ(l.titleFrame, QRectF(20, -30, 300, 30)) << "above the panel";
    EXPECT_EQ(l.correctBoxFrame, QRectF(60, 50, 180, 100));
    EXPECT_EQ(l.wrongBoxFrame, QRectF(260, 50, 180, 100));
    EXPECT_EQ(l.unstudiedFrame, QRectF(235, 155, 200, 40))
        << "under the boxes, right-aligned to the wrong one";
    EXPECT_EQ(l.piePosition, QPointF(250, 370));
    EXPECT_EQ(l.scoreChartPosition, QPointF(240, 160)) << "the score bars above the retention curve";
    EXPECT_EQ(l.retentionChartPosition, QPointF(240, 440));
    EXPECT_EQ(l.numberFrame, QRectF(10, 20, 160, 60));
    EXPECT_EQ(l.percentageFrame, QRectF(130, 82, 50, 15));
    EXPECT_EQ(l.iconFrame(QSizeF(22, 22)), QRectF(5, 5, 22, 22));
}

} // namespace
} // namespace lk
