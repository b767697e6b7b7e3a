/*
 * Draws a row of tilted cards and an animated dashed outline and writes the pictures as PNG files
 * for a person to look at. The scene is built and settled, then rendered and passed to save, which
 * checks the little that can be checked without eyes: that the file was written and that the
 * picture is not of one colour. For the moving outline the clock is set by hand, so the same
 * moments are drawn on each run.
 */
#include "LayerTestSupport.h"

#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKMarchingAntsLayer.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdio>

namespace lk {
namespace {

using test::Degrees;
using test::LayerScene;

// The layers drawn to PNGs beside the kit's gallery (build/tests/ui/gallery),
// to be looked at when they change; the test checks that each was written
// and is not blank.
void save(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // A fatal check returns from save only; the test itself goes on to its next picture.
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    bool varied = false;
    // Looks at every third pixel both ways and stops at the first that differs from the corner.
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3)
            varied = image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(varied) << name.toStdString() << " is blank";
    std::printf("gallery: %s\n", qPrintable(path));
}

// The face is as large as the bounds of the card, 300 x 420, so it fills the layer without being
// stretched.
QImage cardFace(int n)
{
    QImage face(300, 420, QImage::Format_ARGB32_Premultiplied);
    face.fill(QColor(250, 248, 240));
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 90, 140), 6));
    p.drawRoundedRect(QRectF(8, 8, 284, 404), 16, 16);
    QFont font = p.font();
    font.setPixelSize(96);
    p.setFont(font);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRectF(0, 0, 300, 420), Qt::AlignCenter, QString::number(n));
    return face;
}

TEST(LayerGallery, TiltedCardsAndMarchingAnts)
{
    LayerScene scene(760, 320);
    scene.root()->setBackgroundColor(QColor(70, 74, 82));
    const double angles[] = {-50, -25, 0, 25, 50};
    for (int i = 0; i < 5; ++i) {
        auto card = std::make_unique<LKLayer>(*scene.environment);
        card->setBounds({0, 0, 300, 420});
        card->setContents(cardFace(i + 1));
        card->setShadowOpacity(0.6);
        card->setShadowRadius(8);
        card->setShadowOffset({0, 8});
        LKTransform3D t;
        t.m34 = -1.0 / 3000;
        // A later call acts earlier on the points: the card is halved first, then turned, and the
        // perspective comes last.
        card->setTransform(t.rotated(angles[i] * Degrees, 0, 1, 0).scaled(0.5, 0.5));
        // The centres run from 90 to 670 in steps of 145, so the middle card stands at 380, half
        // of the scene's width.
        card->setPosition({90 + 145.0 * i, 150});
        LKLayer *placed = scene.root()->addSublayer(std::move(card));
        // Only the flat middle card gets the outline, centred in the card's own coordinates, which
        // are not halved.
        if (i == 2) {
            auto ants = LKMarchingAntsLayer::layer(*scene.environment);
            ants->setBounds({0, 0, 300, 420});
            ants->setPosition({150, 210});
            placed->addSublayer(std::move(ants));
        }
    }
    scene.settle();
    save(scene.render(), QStringLiteral("layers-tilted-cards"));

    LayerScene antsScene(240, 160);
    antsScene.root()->setBackgroundColor(Qt::white);
    antsScene.settle();
    auto ants = LKMarchingAntsLayer::layer(*antsScene.environment);
    ants->setBounds({0, 0, 180, 100});
    ants->setPosition({120, 80});
    antsScene.root()->addSublayer(std::move(ants));
    antsScene.commit();
    // Read after the commit that takes in the new layer, so the offsets below count from there.
    const double start = antsScene.clock().time();
    for (double t : {0.0, 0.375, 1.5}) {
        antsScene.clock().setTime(start + t);
        // The time goes into the name, as in layers-marching-ants-0.375s, so the three pictures do
        // not overwrite each other.
        save(antsScene.render(), QStringLiteral("layers-marching-ants-%1s").arg(t));
    }
}

} // namespace
} // namespace lk
