// ratio: SlideStackMemory — the resident memory a 1280 x 800 slide stack of
// 50 rendered slides adds, against 50 ARGB32 images of the render size.
// See README.md.

#include "SlideshowScreenBench.h"
#include "support/BenchEnvironment.h"
#include "support/MachineLoad.h"
#include "support/ProcessMemory.h"

#include "foundation/HeapArenas.h"
#include "foundation/MainExecutor.h"
#include "studyscreens/stack/LKSlideLayoutView.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "studyscreens/stack/SlideStackGeometry.h"
#include "ui/kit/layers/LKLayer.h"

#include <QApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace lk {
namespace {

// Measures the resident memory that a filled slide stack adds and prints it as a ratio to plain
// images of the same render size. main() takes both readings through growthKB(), first for the
// images and then for the view, which asks Session for its slides and has them rendered through
// the shared queue. A first render and the queue itself come before either reading, and the images
// are freed before the view is made, since both readings are taken in one process. The timed
// benchmarks run last.
constexpr int SetsOnScreen = 5;
constexpr int SlidesPerSet = 10;
const QSize ViewSize(1280, 800);
const QSizeF Preferred(800, 600);

// Puts the set, slide and facet numbers into the text, so that no two slides carry the same words;
// the first facet of slide 3 in set -2 starts "Set -2, slide 3, facet 0". The percent sign of
// "150%" survives, because arg() replaces only a percent sign followed by a number.
QList<LKSlideFacet> slideFacets(int set, int slide)
{
    QList<LKSlideFacet> facets;
    for (int i = 0; i < 3; ++i) {
        LKSlideFacet facet;
        facet.setHtmlText(QStringLiteral("Set %1, slide %2, facet %3: <b>a few words</b> of "
                                         "<span style=\"font-size: 150%\">text</span> to draw.")
                              .arg(set)
                              .arg(slide)
                              .arg(i));
        facet.setFontFamily(QStringLiteral("DejaVu Sans"));
        facet.setRole(QStringLiteral("Role %1").arg(i));
        facets.append(facet);
    }
    return facets;
}

class Session : public LKSlideLayoutViewDataSource
{
public:
    explicit Session(Environment &environment) : m_environment(environment) {}
    // Makes a new batch of ten managers on each call and hands their ownership to the caller. They
    // share the environment's one render queue, the same queue main() waits on before it takes the
    // reading.
    SlideLayerManagers slideLayoutViewSlideLayerManagersForStackLocationSize(LKSlideLayoutView *view,
                                                                             int location,
                                                                             const QSizeF &size) override
    {
        SlideLayerManagers managers;
        for (int i = 0; i < SlidesPerSet; ++i) {
            auto manager =
                std::make_unique<LKSlideLayerManager>(m_environment, SlideRenderQueue::of(m_environment));
            manager->setSlideLayoutView(view);
            manager->setLayerBounds(QRectF(QPointF(0, 0), size));
            manager->setSlideFacets(slideFacets(location, i));
            manager->setNumberOfVisibleFacets(3);
            managers.push_back(std::move(manager));
        }
        return managers;
    }
    // Nothing to do here: a manager gets its facets when it is made, and they do not change
    // afterwards.
    void slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(LKSlideLayoutView *,
                                                                           LKSlideLayerManager *, int,
                                                                           qint64) override
    {
    }

private:
    Environment &m_environment;
};

// Returns how much the resident size grew while make() ran. Freed heap pages are trimmed before
// the second reading, so temporaries of make() do not count. What is to be measured must therefore
// outlive make(), which is why the callers store it in variables outside their lambdas.
double growthKB(const std::function<void()> &make)
{
    bench::startFromReturnedMemory();
    const double before = bench::residentKB("VmRSS:");
    make();
    malloc_trim(0);
    return bench::residentKB("VmRSS:") - before;
}

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    using namespace lk;
    bench::printMachineLoad();
    useOneHeapArena();
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. A platform set by the user is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Environment &environment = bench::environment();
    const QSize renderSize =
        SlideStackGeometry::aspectCorrectedSlideSizeThatFits(QSizeF(ViewSize), Preferred).toSize();
    // What every run of the program has loaded before its first stack:
    // fonts, the badges, the queue's thread.
    SlideRenderQueue::renderNow({slideFacets(0, 0), QSizeF(renderSize)});
    SlideRenderQueue::of(environment);

    const int slides = SetsOnScreen * SlidesPerSet;
    std::vector<QImage> images;
    const double baselineKB = growthKB([&] {
        for (int i = 0; i < slides; ++i) {
            QImage image(renderSize, QImage::Format_ARGB32_Premultiplied);
            // The fill writes to every pixel; pages that were never touched would not show up as
            // resident. The push_back() below shares the pixels instead of copying them, so each
            // image counts once.
            image.fill(QColor(250, 250, 245));
            images.push_back(image);
        }
    });
    images.clear();

    std::unique_ptr<LKSlideLayoutView> view;
    Session session(environment);
    int shown = 0;
    const double oursKB = growthKB([&] {
        view = std::make_unique<LKSlideLayoutView>(environment);
        view->setDataSource(&session);
        view->setPreferredSlideSize(Preferred);
        // Updates stay off while the renders arrive (the offscreen platform
        // would paint every step); the stack is painted once at the end, as
        // a shown stack is, so the shadows it caches are counted.
        view->setAttribute(Qt::WA_DontShowOnScreen, true);
        view->setUpdatesEnabled(false);
        view->resize(ViewSize);
        view->show();
        view->loadNewSlideshow();
        pumpEventsUntil(
            [&] {
                // The condition is evaluated repeatedly, so the count starts again from zero each
                // time. Locations -2 to 2 are the five of SetsOnScreen, and 5 x 10 gives the 50
                // slides waited for; the range and the constants must change together.
                shown = 0;
                for (int location = -2; location <= 2; ++location)
                    for (const auto &manager : view->slideLayerManagersForStackLocation(location))
                        shown += manager->slideLayer() && manager->renderingsApplied() > 0 ? 1 : 0;
                return shown == slides;
            },
            120000);
        // A slide counts as shown from its first applied rendering, so the queue may still hold
        // work at this point.
        SlideRenderQueue::of(environment).waitUntilAllOperationsAreFinished();
        view->renderedImage();
    });
    std::printf("slides rendered %d of %d at %d x %d; stack %.0f KB, images %.0f KB\n", shown, slides,
                renderSize.width(), renderSize.height(), oursKB, baselineKB);
    bench::printMachineLoad();
    // The wait above can end without all slides, and a partly filled stack would give too low a
    // figure, so no ratio is printed then.
    if (shown == slides && baselineKB > 0)
        std::printf("ratio: SlideStackMemory %.3f\n", oursKB / baselineKB);
    std::fflush(stdout);
    // The view points to session, which is declared later and so would be destroyed before it at
    // the end of main(). Ending the view here keeps that order right and frees the stack before
    // the timed benchmarks.
    view.reset();
    runSlideshowScreenBenchmarks(argc, argv);
    return 0;
}
