// ratio: LayerComposite — 300 card layers composited by the kit, against a
// QPainter drawing the same images with the same transforms. See README.md.

#include "support/BenchEnvironment.h"

#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace lk {
namespace {

// Draws the same grid of tilted, overlapping cards in two ways and times each. The fixture builds
// the layer tree and keeps every card's image; fixture() then reads the layers' scene transforms,
// which baseline() needs to place those images with a bare QPainter. Both benchmarks share this
// one fixture, and LayerComposite compares the two pictures before it times anything.
constexpr int Cards = 300;
constexpr int PerRow = 20;
const QSize CardPixels(300, 420);
const QSize Target(1280, 800);

// 300 cards of 300 x 420, each at half size, tilted -50 degrees about y
// with the eye 3000 points away, 20 a row over the 1280 x 800 target.
struct CompositeFixture
{
    CompositeFixture() : view(bench::environment())
    {
        Environment &environment = bench::environment();
        // The scope spans the whole build and closes with the constructor, before fixture() asks
        // the layers for their transforms.
        LKLayerTransaction::Scope transaction(environment);
        LKLayerTransaction::setDisableActions(environment, true);
        view.rootLayer()->setBounds(QRectF(QPointF(0, 0), QSizeF(Target)));
        LKTransform3D tilt;
        // Set before rotated() and scaled(), so that they work on a matrix that already holds the
        // perspective; writing m34 afterwards would merely replace one element.
        tilt.m34 = -1.0 / 3000;
        tilt = tilt.rotated(-50 * std::numbers::pi / 180, 0, 1, 0).scaled(0.5, 0.5);
        for (int i = 0; i < Cards; ++i) {
            QImage image(CardPixels, QImage::Format_ARGB32_Premultiplied);
            // 37 shares no factor with 360, so the 300 hues all differ.
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 230));
            {
                // The block ends the painter before the image is copied; copying a QImage that is
                // still being painted on makes a deep copy instead of sharing the pixels.
                QPainter p(&image);
                p.fillRect(20, 20, 260, 60, QColor(30, 30, 30));
                p.fillRect(20, 120, 260, 260, QColor::fromHsv((i * 37 + 180) % 360, 200, 200));
            }
            images.push_back(image);
            auto layer = std::make_unique<LKLayer>(environment);
            layer->setBounds(QRectF(QPointF(0, 0), QSizeF(CardPixels)));
            layer->setContents(image);
            layer->setTransform(tilt);
            // Columns run from x = 32 to 1248 and the 15 rows from y = 27 to 769. A card is about
            // 96 x 210 after scaling and tilting, larger than the 64 x 53 step, so neighbours
            // overlap and drawing order shows.
            layer->setPosition(QPointF(32 + 64 * (i % PerRow), 27 + 53 * (i / PerRow)));
            layers.push_back(view.rootLayer()->addSublayer(std::move(layer)));
        }
    }

    // Both sides must use the same hints, or they would sample the images differently and neither
    // the pictures nor the times would be comparable.
    static void prepare(QPainter &painter) { painter.setRenderHint(QPainter::SmoothPixmapTransform); }

    QImage ours()
    {
        QImage out(Target, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        prepare(painter);
        view.renderLayers(&painter, QRectF(QPointF(0, 0), QSizeF(Target)));
        return out;
    }

    QImage baseline()
    {
        QImage out(Target, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        prepare(painter);
        const QRectF card(QPointF(0, 0), QSizeF(CardPixels));
        // Goes in the order in which the sublayers were added, so that overlapping cards cover
        // each other the same way.
        for (int i = 0; i < Cards; ++i) {
            painter.setTransform(transforms[size_t(i)]);
            painter.drawImage(card, images[size_t(i)]);
        }
        return out;
    }

    LKLayerView view;
    std::vector<QImage> images;
    // Not owned: each layer was moved into the root layer. Index i means the same card here, in
    // images and in transforms.
    std::vector<LKLayer *> layers;
    // The projected transforms, as the kit gives them to the scene.
    std::vector<QTransform> transforms;
};

CompositeFixture &fixture()
{
    // Built on the first call, whichever benchmark makes it, and never deleted. The transforms are
    // filled in here, so a CompositeFixture made elsewhere would have none for baseline().
    static CompositeFixture *shared = [] {
        auto *made = new CompositeFixture;
        for (LKLayer *layer : made->layers)
            made->transforms.push_back(layer->sceneTransform());
        return made;
    }();
    return *shared;
}

// The two pictures agree but for rounding at the edges.
bool samePicture(const QImage &a, const QImage &b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qAlpha(p) - qAlpha(q)) > 8)
                ++differing;
        }
    // For 1280 x 800 the limit is 5120 pixels, half a percent; 5119 still pass. Both images must
    // have the same size, as only a's is used.
    return differing < a.width() * a.height() / 200;
}

void LayerComposite(benchmark::State &state)
{
    CompositeFixture &f = fixture();
    // Runs before the loop, so neither of these two drawings is timed.
    if (!samePicture(f.ours(), f.baseline())) {
        state.SkipWithError("the kit drew another picture than the baseline");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ours());
}
BENCHMARK(LayerComposite)->Unit(benchmark::kMillisecond);

void LayerCompositeBaseline(benchmark::State &state)
{
    CompositeFixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.baseline());
}
// The main function in UiBench.cpp pairs the two benchmarks by these names as strings, so a rename
// has to be made there too.
BENCHMARK(LayerCompositeBaseline)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lk
