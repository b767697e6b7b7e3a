/*
 * Times the grid's layout engine and the drawing of card fronts against hand-written equivalents,
 * and holds the main function of the benchmark program. main first checks that the engine and the
 * plain loop agree, then runs the registered benchmarks, releases the kept fixtures and prints the
 * ratios. The layout pair works on the same facet counts, and the card pair on the same list of
 * 200 card descriptions, so each ratio compares equal input. The cells and the card baseline also
 * share one bench environment, from which the baseline takes its background and badges.
 */
#include "KeptFixture.h"
#include "support/BenchEnvironment.h"
#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "model/graphics/ImageAdditions.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/grid/LKNoteCollectionLayout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace lk {

// The peak resident size of AllNotesShownPeakMB (AllNotesBench.cpp), in MB.
extern double g_allNotesShownPeakMB;

namespace {

// The shape of the benchmark library: 100,000 notes of two facets, in 100
// boxes of 1,000.
constexpr std::size_t Boxes = 100;
constexpr std::size_t NotesPerBox = 1000;
constexpr std::size_t FacetsPerNote = 2;
constexpr double Width = 1000;

std::vector<std::vector<std::size_t>> benchBoxes()
{
    return std::vector<std::vector<std::size_t>>(Boxes, std::vector<std::size_t>(NotesPerBox, FacetsPerNote));
}

// One note's place, in the form both sides are reduced to for the comparison. In the plain loop
// indexInRow is the place from 0 to 9 when stacked, but when spread it counts the facets before
// the note, so two-facet notes get 0 and 2. offset is measured from the start of the row.
struct PlainNote
{
    std::size_t row;
    std::size_t indexInRow;
    double offset;
};

// What a layout pass gives, for both modes.
struct Result
{
    // Index 0 is the stacked mode and index 1 the spread mode, in step with the mode loops below.
    std::vector<PlainNote> notes[2];
    std::vector<QRectF> boxRects[2];
    QSizeF contentSize[2];
};

// Ours: the engine's layout data update, every box rectangle and the
// content size, stacked and then spread.
void runOurs(LKNoteCollectionLayout &layout, Result *result)
{
    for (int mode = 0; mode < 2; ++mode) {
        layout.setViewMode(mode ? LKNoteCollectionViewMode::Spread : LKNoteCollectionViewMode::Stacked);
        // Set before every update, because the timed loop passes the same layout with unchanged
        // boxes through here again and again.
        layout.setLayoutDataNeedsUpdate(true);
        layout.updateLayoutData();
        for (std::size_t b = 0; b < Boxes; ++b)
            benchmark::DoNotOptimize(layout.rectForBox(b));
        const QSizeF size = layout.calculateContentSize();
        benchmark::DoNotOptimize(size);
        // The timed runs pass null, so copying the results out stays off the clock. The copies are
        // appended, so a Result must be empty when it comes in.
        if (result) {
            result->contentSize[mode] = size;
            for (std::size_t b = 0; b < Boxes; ++b) {
                result->boxRects[mode].push_back(layout.rectForBox(b));
                for (const LKNoteCollectionNote &note : layout.boxes()[b].notes)
                    result->notes[mode].push_back({note.rowIndexInBox, note.indexInRow, note.offsetInRow});
            }
        }
    }
}

// The baseline: a plain loop over facet counts computing the same rows,
// offsets and box rectangles with the default metrics written in.
void runPlain(const std::vector<std::vector<std::size_t>> &boxes, Result &out)
{
    const double rowHeight = 230, header = 100, top = 30, bottom = 118, padding = 13;
    // Comes to 1000 - 245 = 755, the width a spread row may fill. contentWidth below, used for the
    // stacked rows, is also 755.
    const double available = Width - (70 + 60 + 35 + 80);
    const double contentWidth = (Width - 130) - 115;
    const std::size_t perRow = 10;
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<PlainNote> &notes = out.notes[mode];
        std::vector<QRectF> &rects = out.boxRects[mode];
        notes.resize(Boxes * NotesPerBox);
        rects.resize(Boxes);
        std::size_t n = 0;
        double y = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            std::size_t rows;
            if (mode == 0) {
                for (std::size_t i = 0; i < boxes[b].size(); ++i, ++n) {
                    const std::size_t place = i % perRow;
                    // Spreads ten places evenly over the width: place 1 is 755 / 9 = 83.9, floored
                    // to 83, and place 9 is 755. The narrowing to float before the floor is part
                    // of the result, since sameResults compares offsets exactly.
                    notes[n] = {
                        i / perRow, place,
                        std::floor(static_cast<float>(double(place) * contentWidth / double(perRow - 1)))};
                }
                // Rounds up: 1,000 notes give 999 / 10 + 1 = 100 rows. An empty box still gets one
                // row, and the test for empty keeps the unsigned size from wrapping below zero.
                rows = (boxes[b].empty() ? 0 : boxes[b].size() - 1) / perRow + 1;
            } else {
                double x = 0;
                std::size_t r = 0, k = 0;
                for (std::size_t facets : boxes[b]) {
                    const double w = 125.0 * double(facets);
                    // A two-facet note is 250 wide and followed by a gap of 30. Notes at 0 and 280
                    // fit, but a third at 560 would end at 810, past 755, and opens a new row. So
                    // each row takes two notes and a box has 500 rows.
                    if (x + w > available) {
                        ++r;
                        x = 0;
                        k = 0;
                    }
                    notes[n++] = {r, k, x};
                    x += w + 30;
                    k += facets;
                }
                rows = r + 1;
            }
            // Padding counts twice for each row after the first, and rows is at least 1, so the
            // unsigned 2 * rows - 2 cannot wrap. 100 stacked rows give 23000 + 100 + 198 * 13 +
            // 148 = 25822.
            const double height =
                double(rows) * rowHeight + header + double(2 * rows - 2) * padding + top + bottom;
            rects[b] = QRectF(0, y, Width, height);
            y += height;
            benchmark::DoNotOptimize(rects[b]);
        }
        out.contentSize[mode] = QSizeF(Width, y);
        benchmark::DoNotOptimize(out.contentSize[mode]);
    }
}

// The frame must be as wide as the Width that runPlain computes with, or the two sides would break
// rows at different places.
LKNoteCollectionLayout makeLayout()
{
    LKNoteCollectionLayout layout;
    layout.setFrame(QRectF(0, 0, Width, 800));
    layout.reloadData(benchBoxes());
    return layout;
}

// Before timing: both sides must give the same rows, offsets, rectangles
// and size, or the ratio would compare different work.
bool sameResults()
{
    LKNoteCollectionLayout layout = makeLayout();
    Result ours;
    runOurs(layout, &ours);
    Result plain;
    runPlain(benchBoxes(), plain);
    for (int mode = 0; mode < 2; ++mode) {
        // Qt compares the sizes and rectangles with a small relative tolerance, while the note
        // offsets below must match to the last bit.
        if (ours.contentSize[mode] != plain.contentSize[mode] || ours.boxRects[mode] != plain.boxRects[mode])
            return false;
        for (std::size_t i = 0; i < ours.notes[mode].size(); ++i) {
            const PlainNote &a = ours.notes[mode][i];
            const PlainNote &b = plain.notes[mode][i];
            if (a.row != b.row || a.indexInRow != b.indexInRow || a.offset != b.offset)
                return false;
        }
    }
    return true;
}

void GridLayoutPass(benchmark::State &state)
{
    LKNoteCollectionLayout layout = makeLayout();
    for (auto _ : state)
        runOurs(layout, nullptr);
}
BENCHMARK(GridLayoutPass)->Unit(benchmark::kMillisecond);

void GridLayoutPassBaseline(benchmark::State &state)
{
    const auto boxes = benchBoxes();
    // Kept across iterations: runPlain resizes and overwrites it, so only the first pass
    // allocates.
    Result result;
    for (auto _ : state)
        runPlain(boxes, result);
}
BENCHMARK(GridLayoutPassBaseline)->Unit(benchmark::kMillisecond);

// Card fronts: 200 cards of 300 x 420 points with the bench texts, a
// thumbnail on every fourth and due, flag and audio badges spread over them.
constexpr int Fronts = 200;

struct FrontCase
{
    QString text;
    QImage image;
    bool due, flagged, audio;
};

// Built once on first use and then shared, so the cells and the baseline draw the same cards and
// making the texts and thumbnails is not repeated.
const std::vector<FrontCase> &frontCases()
{
    static const std::vector<FrontCase> cases = [] {
        std::vector<FrontCase> made;
        const QString words = QStringLiteral(
            "the quick brown fox jumps over the lazy dog while a river runs under the old stone bridge ");
        for (int i = 0; i < Fronts; ++i) {
            FrontCase c;
            // The phrase is 90 characters long and left() stops at its end, so card 0 takes 10 of
            // them, card 1 takes 47, and card 3, asking for 121, takes all 90. Both short and long
            // texts occur.
            c.text = QStringLiteral("Card %1: ").arg(i) + words.left(10 + (i * 37) % 170);
            if (i % 4 == 0) {
                c.image = QImage(256, 192, QImage::Format_RGB32);
                c.image.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
            }
            c.due = i % 3 == 0;
            c.flagged = i % 5 == 0;
            c.audio = i % 7 == 0;
            made.push_back(c);
        }
        return made;
    }();
    return cases;
}

// A bare parent layer with 200 cells under it. The layer owns the cells, and the pointers in the
// vector are good only as long as it lives.
struct FrontCells
{
    std::unique_ptr<LKLayer> grid = std::make_unique<LKLayer>(bench::environment());
    std::vector<LKNoteCollectionViewCell *> cells;

    explicit FrontCells(bool onScreen)
    {
        for (const FrontCase &c : frontCases()) {
            auto made = std::make_unique<LKNoteCollectionViewCell>(bench::environment());
            made->setBounds(QRectF(0, 0, 300, 420));
            made->setIsExposed(true);
            made->setText(c.text);
            made->setImage(c.image);
            made->setIsDue(c.due);
            made->setIsFlagged(c.flagged);
            made->setHasAudio(c.audio);
            // Chooses the path that display() takes: drawn on the calling thread for a cell on
            // screen, queued on the render pool otherwise.
            made->setIsOnScreen(onScreen);
            cells.push_back(static_cast<LKNoteCollectionViewCell *>(grid->addSublayer(std::move(made))));
        }
        // Finishes the drawing that the setup set off before any timing starts. The executor runs
        // once before the wait for work already pending, and once after it for the results that
        // the queue hands back to the main thread.
        bench::environment().mainExecutor().runPending();
        bench::environment().part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        bench::environment().mainExecutor().runPending();
    }
};

// Ours: every front through a render operation, drawn and applied on the
// calling thread (the path of a cell on screen).
void CardFrontRender(benchmark::State &state)
{
    FrontCells fronts(true);
    for (auto _ : state) {
        for (LKNoteCollectionViewCell *cell : fronts.cells)
            cell->display();
        benchmark::DoNotOptimize(fronts.cells.back()->contents());
    }
}
BENCHMARK(CardFrontRender)->Unit(benchmark::kMillisecond);

// The path of cells off screen: queued on the render pool, applied on the
// main thread. No ratio (the pool's threads draw in parallel); for the record.
void CardFrontRenderQueued(benchmark::State &state)
{
    FrontCells fronts(false);
    for (auto _ : state) {
        for (LKNoteCollectionViewCell *cell : fronts.cells)
            cell->display();
        bench::environment().part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        bench::environment().mainExecutor().runPending();
        benchmark::DoNotOptimize(fronts.cells.back()->contents());
    }
}
BENCHMARK(CardFrontRenderQueued)->Unit(benchmark::kMillisecond);

// The baseline: plain QPainter drawing the same background, the text in two
// passes, the bordered image and the badges into QImages of the same size.
void CardFrontRenderBaseline(benchmark::State &state)
{
    // Background, badges and font are fetched once, before the loop, so the baseline is timed on
    // the drawing alone.
    CardArtwork &artwork = bench::environment().part<CardArtwork>();
    const QImage background = artwork.background(CardBackground::ExposedFront);
    const CardBadgeImages &badges = artwork.badges();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(24);
    for (auto _ : state) {
        for (const FrontCase &c : frontCases()) {
            // A new QImage holds undefined pixels, so it has to be cleared before anything is
            // blended onto it.
            QImage picture(300, 420, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, 300, 420), background);
            // The text keeps a margin of 44 on all sides: 300 - 88 = 212 and 420 - 88 = 332. With
            // a thumbnail it is cut to 97 high and ends at 141, above the picture that starts at
            // 168.
            const QRectF text = c.image.isNull() ? QRectF(44, 44, 212, 332) : QRectF(44, 44, 212, 97);
            const int flags = Qt::TextWordWrap | (c.text.size() < 51 ? Qt::AlignHCenter : Qt::AlignLeft);
            p.setFont(font);
            p.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
            p.drawText(text, flags, c.text);
            // The dark pass goes on top of the light one, 2 to the left and 2 down, so the light
            // text shows as an edge. The order of the two passes matters.
            p.setPen(QColor::fromRgbF(0, 0, 0, 0.6f));
            p.drawText(text.translated(-2, 2), flags, c.text);
            if (!c.image.isNull())
                ImageAdditions::drawBorderedImage(p, c.image, QRectF(44, 168, 212, 198), Qt::white, 6);
            if (c.audio)
                p.drawImage(QRectF(228, 348, 32, 32), badges.audio);
            if (c.due)
                p.drawImage(QRectF(248, 36, 12, 12), badges.due);
            // The flag takes the corner place unless the due badge is there. It then moves 16 to
            // the left, which leaves 4 between two badges of 12.
            if (c.flagged)
                p.drawImage(QRectF(c.due ? 232 : 248, 36, 12, 12), badges.flagged);
            p.end();
            benchmark::DoNotOptimize(picture);
        }
    }
}
BENCHMARK(CardFrontRenderBaseline)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    // Card fronts draw text: a GUI application, on no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The grid is a widget: a widgets application.
    QApplication app(argc, argv);
    lk::bench::printMachineLoad();
    // Runs before the benchmarks, whatever filter is given, and ends the program with 1 if the two
    // sides differ, so no ratio is printed for unequal work.
    if (!lk::sameResults()) {
        std::fprintf(stderr, "GridLayoutPass: the engine and the plain loop disagree\n");
        return 1;
    }
    // Comes after QApplication, which has by then taken Qt's own options out of argc and argv.
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Browsers and libraries a filtered run left made go with the application.
    lk::bench::releaseKeptFixtures();
    // Each pair names a benchmark and then its baseline. The names are plain strings, so renaming
    // a benchmark function means changing it here too. CardFrontRenderQueued is left out, having
    // no baseline.
    reporter.printRatios({{"GridLayoutPass", "GridLayoutPassBaseline"},
                          {"CardFrontRender", "CardFrontRenderBaseline"},
                          {"AllNotesFirstScreen", "AllNotesFirstScreenBaseline"},
                          {"ListModeFirstScreen", "ListModeFirstScreenBaseline"},
                          {"MergeReload100", "MergeReload100Baseline"},
                          {"BatchUpdate1000", "BatchUpdate1000Baseline"}});
    reporter.printRatio("FirstScreenGrowth", "AllNotesFirstScreen", "AllNotesFirstScreenAt100k");
    // Printed only when a peak was recorded, as a share of 300 MB: a peak of 450 prints 1.500.
    if (lk::g_allNotesShownPeakMB > 0)
        std::printf("ratio: AllNotesShownPeakMB_per_300 %.3f\n", lk::g_allNotesShownPeakMB / 300.0);
    benchmark::Shutdown();
    return 0;
}
