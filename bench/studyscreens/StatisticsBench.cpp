// ratio: OpenStatistics — the statistics overlay shown over the shared
// slideshow of 10,000 notes, each with one prompt/response pair answered
// about six times over 300 days and graded right, wrong or not at all:
// the slideshow read in one prefetching fetch from a freshly reset context,
// the three charts' data and reloads, the texts, and the first frame of the
// grown panels painted into an offscreen image. Baseline, over the same
// file: a fresh SQLite connection counting the grades with GROUP BY and
// reading the events ordered by pair and date, the same score and retention
// arithmetic in a plain loop with the same static model functions, and
// QPainter drawing the pie, the bars and the curve into an image of the
// same size.

#include "SlideshowScreenBench.h"

#include "foundation/Dates.h"
#include "foundation/VirtualClock.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "studyscreens/statistics/LKStatisticsViewController.h"
#include "support/LoadedLibrary.h"
#include "ui/kit/layers/LKAnimationClock.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace lk {
namespace {

// Times the opening of the statistics overlay against a hand-written equivalent on raw SQLite and
// QPainter. Both benchmarks share one StatisticsSetup, built by whichever asks first: it writes
// the notes, answers and grades to a library file and keeps the store path and slideshow id.
// OpenStatistics reads that data back through the object context and the view controller, while
// the baseline opens the file itself, repeats the arithmetic and ends in drawCharts(). The data
// must be saved before either runs, since one resets the context and the other sees only the file.
constexpr int NoteCount = 10000;
const QSize OverlaySize(1100, 700);

struct NoHost : LKStatisticsHost
{
    void hideStatistics(LKStatisticsViewController *) override {}
};

// Builds the library once and keeps it for both benchmarks. Members are destroyed in reverse
// order, so the library goes first, then the environment it was loaded with, and the temporary
// folder that holds the files last.
struct StatisticsSetup
{
    StatisticsSetup()
    {
        environment = Environment::makeVirtual(home.path());
        libraryRoot = home.filePath(QStringLiteral("Library.larkspan2lib"));
        library = bench::loadLibraryAt(libraryRoot, *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        const QDateTime now = environment->clock().now();
        QList<LKNote *> notes;
        notes.reserve(NoteCount);
        for (int i = 0; i < NoteCount; ++i) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            for (int f = 0; f < 2; ++f) {
                auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
                text->setPlainString(QStringLiteral("Note %1 side %2").arg(i).arg(f));
                text->setHtmlString(text->plainString());
                facet->setScalableText(text);
                facet->setIsFactual(true);
                facet->setAppearsInSlideshows(true);
                // One pair a note: only the first side asks.
                facet->setCanBePrompt(f == 0);
                facet->setOrderIndex(f);
                facet->setNote(note);
            }
            // Run once both facets are attached, as the pairs are made from the note's facets; the
            // loop below then hangs the answers on them.
            note->updateFacetPermutations();
            for (LKFacetPermutation *pair : note->facetPermutations()) {
                // About six answers over the last 300 days, mostly right.
                const int answers = 4 + i % 5;
                for (int a = 0; a < answers; ++a) {
                    auto *event = context->insert<LKStudyEvent>(LKStudyEvent::EntityName);
                    // Spaces the answers evenly and shifts them by up to 6 days from note to note.
                    // Note 0 has 4 answers, 72.5 days apart: 300, 227.5, 155 and 82.5 days ago.
                    // The latest possible one, with 8 answers, is still 40.25 days back, so no
                    // answer lies in the future.
                    const double daysAgo = 300.0 - a * (290.0 / answers) - (i % 7);
                    event->setDate(now.addMSecs(-qint64(daysAgo * 86400000)));
                    // Every fourth answer is wrong, at a place that moves with the note: note 0
                    // fails its first answer, note 3 its second.
                    event->setAnsweredCorrectly((i + a) % 4 != 0);
                    event->setFacetPermutation(pair);
                }
            }
            notes.append(note);
        }
        library->saveAndSync(false);
        LKSlideshow *show = LKSlideshow::sharedSlideshowInManagedObjectContext(context);
        show->setOnlyDueNotes(false);
        show->setNoteSource(2);
        LKSlideshowBuilder builder(show);
        builder.setSelectedNotes(notes);
        builder.build();
        const QList<LKSlideSet *> sets = show->slideSets();
        for (qsizetype i = 0; i < sets.size(); ++i)
            sets[i]->setGrade(int(i % 3));
        // Saves the grades too. The baseline's own connection reads them from the file, and
        // freshSlideshow() drops whatever the context has not saved.
        library->saveAndSync(false);
        slideSetCount = sets.size();
        for (LKSlideSet *set : sets)
            pairCount += set->facetPermutation() ? 1 : 0;
        storePath = QDir(libraryRoot).filePath(LKLibrary::DataFileName);
        // Read after the save, when the slideshow has its row in the file; the baseline takes the
        // row number from the end of this string.
        slideshowKey = show->objectID().uriRepresentation();
    }

    // Resetting the context invalidates the objects fetched from it before, so callers must let go
    // of the previous slideshow first.
    LKSlideshow *freshSlideshow()
    {
        // Nothing of the last showing stays in memory.
        library->managedObjectContext()->reset();
        return LKSlideshow::sharedSlideshowInManagedObjectContext(library->managedObjectContext());
    }

    QTemporaryDir home;
    QString libraryRoot;
    QString storePath;
    QString slideshowKey;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    qsizetype slideSetCount = 0;
    qsizetype pairCount = 0;
};

// Holds the setup apart from setup(), so that releaseStatisticsSetup() can drop it without
// building one just to destroy it.
std::unique_ptr<StatisticsSetup> &setupHolder()
{
    static std::unique_ptr<StatisticsSetup> made;
    return made;
}

StatisticsSetup &setup()
{
    std::unique_ptr<StatisticsSetup> &made = setupHolder();
    if (!made)
        made = std::make_unique<StatisticsSetup>();
    return *made;
}

// Times one showing of the overlay per iteration, from handing over the slideshow to the finished
// frame. The context reset, the lookup of the slideshow, the check and the closing of the overlay
// happen while the timer is paused.
void OpenStatistics(benchmark::State &state)
{
    StatisticsSetup &s = setup();
    // Each note should have given a set with a pair; with fewer, the overlay would have less to
    // read than the benchmark claims to measure.
    if (s.pairCount < NoteCount) {
        state.SkipWithError("the slideshow's sets have no pairs");
        return;
    }
    // Declared before the controller that holds its address, so it is destroyed after it.
    NoHost host;
    LKStatisticsViewController statistics(*s.environment, &host);
    statistics.view()->resize(OverlaySize);
    auto *view = static_cast<LKStatisticsView *>(statistics.view());
    // The cast relies on the setup having made its environment with makeVirtual(). Time moves only
    // when this code moves it, so the panels can be brought to their grown state below without any
    // real waiting.
    VirtualClock &clock = static_cast<VirtualClock &>(s.environment->clock());
    LKAnimationClock &animation = LKAnimationClock::of(*s.environment);
    for (auto _ : state) {
        state.PauseTiming();
        LKSlideshow *show = s.freshSlideshow();
        state.ResumeTiming();
        statistics.setSlideshow(show);
        statistics.viewWillAppear();
        statistics.viewDidAppear();
        clock.advance(0.2);
        animation.setTime(animation.time() + 1);
        const QImage frame = view->renderedImage();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        // Two scores of zero mean that the overlay came up empty, and its time would say nothing.
        if (statistics.correctScoreText().toLongLong() + statistics.incorrectScoreText().toLongLong() == 0)
            state.SkipWithError("no grades were read");
        statistics.viewWillDisappear();
        statistics.viewDidDisappear();
        // The controller gives up the slideshow before the next iteration resets the context that
        // owns it.
        statistics.setSlideshow(nullptr);
        state.ResumeTiming();
    }
}

// Owns one prepared statement and finalizes it at the end of its scope. If preparing fails, the
// statement stays null: next() then returns false and finalizing null does nothing, so a bad query
// shows up as no rows.
struct SqliteRows
{
    sqlite3_stmt *statement = nullptr;
    SqliteRows(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~SqliteRows() { sqlite3_finalize(statement); }
    bool next() { return statement && sqlite3_step(statement) == SQLITE_ROW; }
};

// Draws the baseline's frame. The two score lists must be equally long, with index 0 the latest
// answer, and index 0 of retention is the latest day; both charts therefore run from right to
// left.
void drawCharts(QImage &image, const std::map<int, qint64> &grades, const std::vector<double> &wrong,
                const std::vector<double> &correct, const std::vector<double> &retention)
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(image.rect(), Qt::black);
    painter.setPen(QPen(QColor(85, 85, 85), 1));
    painter.drawRect(40, 50, 500, 600);
    painter.drawRect(560, 50, 500, 600);
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    font.setPixelSize(72);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // GROUP BY returns no row for a grade that no set has, so a missing entry counts as zero.
    const auto count = [&](int grade) {
        const auto it = grades.find(grade);
        return it == grades.end() ? 0 : it->second;
    };
    painter.drawText(QRect(100, 100, 180, 100), Qt::AlignCenter, QString::number(count(1)));
    painter.drawText(QRect(300, 100, 180, 100), Qt::AlignCenter, QString::number(count(2)));
    // The pie.
    const double total = double(std::max<qint64>(1, count(1) + count(2) + count(0)));
    const QRectF pie(140, 270, 300, 300);
    // drawPie() takes sixteenths of a degree, with zero at three o'clock and positive angles
    // running counter-clockwise. Starting at 90 degrees with negative spans draws the slices
    // clockwise from the top.
    int start = 90 * 16;
    const std::pair<double, QColor> slices[] = {{double(count(2)), Qt::red},
                                                {double(count(1)), QColor::fromRgbF(0, 0.7f, 0)},
                                                {double(total - count(1) - count(2)), QColor(26, 26, 26)}};
    for (const auto &[value, colour] : slices) {
        // A third of the sets, 3333 of 10000, gives 1919.8, rounded to a span of -1920, which is
        // 120 degrees. The total is at least 1, so missing grades do not divide by zero.
        const int span = -int(std::lround(value / total * 360 * 16));
        painter.setBrush(colour);
        painter.setPen(QPen(QColor(26, 26, 26), 5));
        painter.drawPie(pie, start, span);
        start += span;
    }
    // The bars.
    font.setPixelSize(12);
    painter.setFont(font);
    const QRectF bars(620, 90, 360, 230);
    // The floor keeps the scale above zero when there are no answers.
    double high = 5;
    for (size_t i = 0; i < wrong.size(); ++i)
        high = std::max(high, wrong[i] + correct[i]);
    for (size_t i = 0; i < wrong.size(); ++i) {
        // Spreads the bars evenly with a gap at both ends. With 8 places the step is 360 / 9 = 40,
        // so the latest answer sits at x = 940 and the eighth from last at 660. The correct part
        // is stacked on top of the wrong one.
        const double x =
            bars.left() + (double(wrong.size() - 1 - i) + 1) * bars.width() / double(wrong.size() + 1);
        const double w = wrong[i] / high * bars.height(), c = correct[i] / high * bars.height();
        painter.fillRect(QRectF(x - 7.5, bars.bottom() - w, 15, w), Qt::red);
        painter.fillRect(QRectF(x - 7.5, bars.bottom() - w - c, 15, c), QColor::fromRgbF(0, 0.7f, 0));
    }
    // The curve with its fill, and the labels of both charts' axes.
    const QRectF curve(620, 390, 360, 230);
    double top = 6;
    for (double v : retention)
        top = std::max(top, v);
    // Starts on the base line at the right and, after the curve, returns to it at the left, so
    // that the fill covers the area under the curve.
    QPainterPath path(QPointF(curve.right(), curve.bottom()));
    for (size_t i = 0; i < retention.size(); ++i)
        path.lineTo(curve.right() -
                        double(i) * curve.width() / double(std::max<size_t>(1, retention.size() - 1)),
                    curve.bottom() - retention[i] / top * curve.height());
    path.lineTo(curve.left(), curve.bottom());
    painter.fillPath(path, QColor::fromRgbF(0.75f, 0.75f, 0.15f));
    painter.setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.1f), 2));
    painter.drawPath(path);
    painter.setPen(QColor(128, 128, 128));
    for (int tick = 0; tick <= 6; ++tick) {
        painter.drawText(QPointF(590, bars.bottom() - tick * bars.height() / 6), QString::number(tick));
        painter.drawText(QPointF(590, curve.bottom() - tick * curve.height() / 6), QString::number(tick));
    }
}

// Does the overlay's work without its object layer, and repeats all of it in each iteration, from
// opening the connection to the drawn image. Only the paths, the row number and the current time
// are prepared outside the loop.
void OpenStatisticsBaseline(benchmark::State &state)
{
    StatisticsSetup &s = setup();
    const QByteArray path = s.storePath.toUtf8();
    // The slideshow's row: the "p<n>" that ends its object id.
    const qint64 slideshow =
        QRegularExpression(QStringLiteral("p(\\d+)$")).match(s.slideshowKey).captured(1).toLongLong();
    const QDateTime now = s.environment->clock().now();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::map<int, qint64> grades;
        {
            SqliteRows rows(db, "SELECT s.grade, COUNT(*) FROM LKSlideSet s WHERE s._pk IN "
                                "(SELECT o.slideSet FROM LKSlideSetOccurrence o WHERE o.slideshow = ?1) "
                                "GROUP BY s.grade");
            // Limits the count to the sets that occur in this slideshow. The block around the rows
            // matters: it finalizes the statement before sqlite3_close(), which refuses to close a
            // connection with open statements.
            sqlite3_bind_int64(rows.statement, 1, slideshow);
            while (rows.next())
                grades[sqlite3_column_int(rows.statement, 0)] = sqlite3_column_int64(rows.statement, 1);
        }
        std::vector<RetentionStudyEvents> pairs;
        {
            SqliteRows rows(db, "SELECT e.facetPermutation, e.date, e.answeredCorrectly FROM LKStudyEvent e "
                                "WHERE e.facetPermutation IN (SELECT s.facetPermutation FROM LKSlideSet s "
                                "JOIN LKSlideSetOccurrence o ON o.slideSet = s._pk WHERE o.slideshow = ?1) "
                                "ORDER BY e.facetPermutation, e.date");
            sqlite3_bind_int64(rows.statement, 1, slideshow);
            // Rows arrive sorted by pair, so a change of key is enough to start the next group.
            // The -1 makes the first row open one, and since a group is opened only for a row,
            // none is empty.
            qint64 last = -1;
            while (rows.next()) {
                const qint64 pair = sqlite3_column_int64(rows.statement, 0);
                if (pair != last) {
                    pairs.emplace_back();
                    last = pair;
                }
                pairs.back().append(
                    {Dates::dateWithTimeIntervalSinceReferenceDate(sqlite3_column_double(rows.statement, 1)),
                     sqlite3_column_int(rows.statement, 2) != 0});
            }
        }
        sqlite3_close(db);

        // Scores: the answers counted back from each pair's latest.
        std::vector<double> wrong(5, 0), correct(5, 0);
        // The window covers at least 90 days and grows to the age of the oldest answer, rounded up
        // to whole days.
        int window = 90;
        for (const RetentionStudyEvents &events : pairs) {
            // Only the latest 30 answers of a pair count. The lists begin with 5 places and grow
            // together to the longest history, which is 8 here.
            const size_t counted = std::min<size_t>(size_t(events.size()), 30);
            if (counted > wrong.size()) {
                wrong.resize(counted, 0);
                correct.resize(counted, 0);
            }
            // k counts back from the end. For note 0, k = 0 to 2 are its three correct answers and
            // k = 3 is its first, wrong one.
            for (size_t k = 0; k < counted; ++k)
                ++(events.at(events.size() - 1 - qsizetype(k)).answeredCorrectly ? correct : wrong)[k];
            // The first event is the pair's oldest, because the query also orders by date.
            window =
                std::max(window, int(std::ceil(double(events.constFirst().date.msecsTo(now)) / 86400000.0)));
        }
        // Retention: each pair's months at 95 % for every day of the window.
        std::vector<double> sums(size_t(window), 0);
        for (const RetentionStudyEvents &events : pairs) {
            // No count equals -1, so the first day is always worked out, even when no answer
            // precedes it.
            qsizetype before = -1;
            double months = 0;
            // Goes from the oldest day to now, so the number of answers before the date can only
            // rise and the search resumes where it stopped. The costly stability is worked out
            // only when that number changes: an answer given 227.5 days ago first counts at i =
            // 227, and the days until the next answer reuse the result.
            for (int i = window - 1; i >= 0; --i) {
                const QDateTime date = now.addMSecs(-qint64(i) * 86400000);
                qsizetype counted = before < 0 ? 0 : before;
                while (counted < events.size() && events.at(counted).date < date)
                    ++counted;
                if (counted != before) {
                    before = counted;
                    months = LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(
                                 0.95, LKMemoryRetentionEvaluator::stability(events, date)) /
                             2592000.0;
                }
                sums[size_t(i)] += months;
            }
        }
        // Averages over the pairs and keeps at most the latest 730 days; index 0 is now, so the
        // cut falls on the oldest ones.
        std::vector<double> retention(size_t(std::min(window, 730)));
        for (size_t i = 0; i < retention.size(); ++i)
            retention[i] = sums[i] / double(std::max<size_t>(1, pairs.size()));

        QImage image(OverlaySize, QImage::Format_ARGB32_Premultiplied);
        drawCharts(image, grades, wrong, correct, retention);
        benchmark::DoNotOptimize(image.constBits());
        // A failed open or query ends up here as empty results, and its short time must not pass
        // for a baseline.
        if (grades.empty() || pairs.empty())
            state.SkipWithError("the baseline read nothing");
    }
}

// Both run a fixed five iterations. Building the shared setup falls to the first one to run, ahead
// of its timed loop.
BENCHMARK(OpenStatisticsBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OpenStatistics)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// Does nothing if no benchmark asked for the setup. Without this call the library would live on
// until static objects are destroyed, after main() has returned.
void releaseStatisticsSetup()
{
    setupHolder().reset();
}

} // namespace lk
