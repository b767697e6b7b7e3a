// ratio: SlideRender — one 800 x 600 slide laid out and drawn by LKSlideView,
// against plain QTextDocuments and a scaled JPEG drawn into the same image.
// See README.md.

#include "ui/kit/slides/LKSlideView.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <vector>

namespace lk {
namespace {

const QSizeF SlideSize(800, 600);

// About forty words with relative sizes, as the rich-text field writes them.
QString facetHtml(int n)
{
    return QStringLiteral("<p>Facet %1: the <span style=\"font-size: 120%\">mitochondrion</span> turns the "
                          "energy of food into a form the cell can use. It has <b>two membranes</b>, its "
                          "own <span style=\"font-size: 90%\">small circular genome</span> and divides on "
                          "its own schedule, which is why many think it was once a free-living "
                          "bacterium taken in long ago.</p>")
        .arg(n);
}

// The picture's folder lives apart from the fixture, which is never
// deleted (its fonts must not outlive the application), so that the folder
// is still removed at exit.
QTemporaryDir &pictureFolder()
{
    static QTemporaryDir folder;
    return folder;
}

struct SlideFixture
{
    SlideFixture()
    {
        // A photograph-like picture: a gradient with noise, so that the JPEG
        // costs what a real one costs to decode.
        QImage photo(1600, 1200, QImage::Format_RGB32);
        QRandomGenerator random(3);
        for (int y = 0; y < photo.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int noise = int(random.bounded(40));
                line[x] = qRgb((x / 8 + noise) % 256, (y / 6 + noise) % 256, (x + y) / 12 % 256);
            }
        }
        jpeg = pictureFolder().filePath(QStringLiteral("photo.jpg"));
        photo.save(jpeg, "JPEG", 85);
        for (int i = 0; i < 3; ++i) {
            LKSlideFacet facet;
            facet.setHtmlText(facetHtml(i));
            facet.setFontFamily(QStringLiteral("DejaVu Sans"));
            facet.setTextScale(200);
            facet.setTextColor(QColor(30, 30, 30));
            if (i == 0)
                facet.setImageSource(jpeg);
            facets.append(facet);
        }
        // The boxes our layout gives, for the baseline to draw into.
        LKSlideView view(SlideSize);
        view.setSlideFacets(facets);
        view.layout();
        layout = view.currentLayout();
    }

    bool fitsWithoutShrinking() const
    {
        for (const SlideRow &row : layout.rows)
            if (row.fontSize != 14 || row.overflows)
                return false;
        return layout.mediaRects.size() == 1;
    }

    QImage ours() const
    {
        LKSlideView view(SlideSize);
        view.setSlideFacets(facets);
        view.layout();
        return view.renderImage(1);
    }

    QImage baseline() const
    {
        QImage out(SlideSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < 3; ++i) {
            const SlideRow &row = layout.rows[i];
            QTextDocument document;
            document.setDocumentMargin(0);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(14);
            document.setDefaultFont(font);
            document.setHtml(facets[i].htmlText());
            document.setTextWidth(row.textRect.width());
            painter.save();
            painter.translate(row.textRect.topLeft());
            QAbstractTextDocumentLayout::PaintContext context;
            document.documentLayout()->draw(&painter, context);
            painter.restore();
        }
        const QImage picture(jpeg);
        painter.drawImage(layout.mediaRects.first(), picture);
        return out;
    }

    QString jpeg;
    QList<LKSlideFacet> facets;
    SlideLayoutResult layout;
};

SlideFixture &fixture()
{
    static SlideFixture *shared = new SlideFixture;
    return *shared;
}

void SlideRender(benchmark::State &state)
{
    SlideFixture &f = fixture();
    if (!f.fitsWithoutShrinking()) {
        state.SkipWithError("the facets do not fit without shrinking");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ours());
}
BENCHMARK(SlideRender)->Unit(benchmark::kMillisecond);

void SlideRenderBaseline(benchmark::State &state)
{
    SlideFixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.baseline());
}
BENCHMARK(SlideRenderBaseline)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lk
