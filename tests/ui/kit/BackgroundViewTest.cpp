/*
 * Background views are painted into a transparent image and judged by single pixels, so no screen
 * contents matter. A test sets up a view, passes it through drawn() and reads colours or alpha at
 * points chosen to lie in the middle, on the border or in a corner. One test leaves drawing aside
 * and sends mouse presses, to see whether the view keeps them from its parent.
 */
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKNavigationBackgroundView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace lk {
namespace {

// One uniform colour, so a sampled pixel has the same value whether the view stretches the pixmap
// or tiles it.
QPixmap solid(const QColor &color, QSize size = QSize(4, 4))
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// The view's own drawing on a transparent image, without any background of
// the window behind it.
QImage drawn(QWidget &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out DrawWindowBackground, which would otherwise fill the image before the
    // view paints. What the view does not paint stays fully transparent.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A background whose window state the test chooses.
class StateBackground : public LKBackgroundView
{
public:
    bool main = true;

protected:
    // Replaces the question about the real window, so the main and other-window cases do not
    // depend on which window the platform activates.
    bool windowIsMain() const override { return main; }
};

// The rows fix the precedence: an image wins over a colour, and a colour over a border. A tiled
// image gives way to the alternate when the window is not main and an alternate was set.
TEST(KitBackground, TheFirstKindThatAppliesIsDrawn)
{
    struct Case
    {
        const char *what;
        std::function<void(StateBackground &)> configure;
        QRgb centre;
        QRgb edge; // pixel (0, 20)
    };
    // qRgb gives opaque values, whereas 0 has zero alpha and stands for a pixel nobody painted.
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), none = 0;
    const Case cases[] = {
        {"image and colour: the image",
         [&](StateBackground &v) {
             v.setImage(solid(Qt::red));
             v.setColor(QColor(Qt::green));
         },
         red, red},
        {"tiled, main window: the image",
         [&](StateBackground &v) {
             v.setImage(solid(Qt::red));
             v.setAlternateImage(solid(Qt::blue));
             v.setTileImage(true);
         },
         red, red},
        {"tiled, other window: the alternate",
         [&](StateBackground &v) {
             v.setImage(solid(Qt::red));
             v.setAlternateImage(solid(Qt::blue));
             v.setTileImage(true);
             v.main = false;
         },
         blue, blue},
        {"tiled without alternate, other window: the image",
         [&](StateBackground &v) {
             v.setImage(solid(Qt::red));
             v.setTileImage(true);
             v.main = false;
         },
         red, red},
        {"colour and border: no border",
         [&](StateBackground &v) {
             v.setColor(QColor(Qt::green));
             v.setBorderColor(QColor(Qt::blue));
             v.setBorderThickness(4);
         },
         green, green},
        {"border only",
         [&](StateBackground &v) {
             // Thickness 2 puts the path 1 inside the bounds, so the stroke covers columns 0 and
             // 1. The edge pixel is blue and the centre stays empty.
             v.setBorderColor(QColor(Qt::blue));
             v.setBorderThickness(2);
         },
         none, blue},
        {"nothing set", [](StateBackground &) {}, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each row, so no setting carries over from the row before.
        StateBackground view;
        view.resize(40, 40);
        c.configure(view);
        const QImage image = drawn(view);
        EXPECT_EQ(image.pixel(20, 20), c.centre) << std::hex << image.pixel(20, 20);
        EXPECT_EQ(image.pixel(0, 20), c.edge) << std::hex << image.pixel(0, 20);
    }
}

// The expected insets are half the thickness rounded up to a whole number: 0.5 gives 1, 1 gives 1
// and 1.5 gives 2.
TEST(KitBackground, BorderInsetKeepsTheStrokeInsideTheBounds)
{
    EXPECT_EQ(LKBackgroundView::borderInset(1), 1);
    EXPECT_EQ(LKBackgroundView::borderInset(2), 1);
    EXPECT_EQ(LKBackgroundView::borderInset(3), 2);
    struct Case
    {
        double thickness;
        QList<int> full;  // columns wholly in the stroke
        QList<int> clear; // columns outside it
    };
    // 2: path at 1, stroke 0..2. 3: path at 2, stroke 0.5..3.5.
    for (const Case &c : {Case{2, {0, 1}, {2, 3}}, Case{3, {1, 2}, {4, 5}}}) {
        SCOPED_TRACE(c.thickness);
        LKBackgroundView view;
        view.resize(40, 40);
        view.setBorderColor(QColor(Qt::blue));
        view.setBorderThickness(c.thickness);
        const QImage image = drawn(view);
        for (int x : c.full)
            EXPECT_EQ(qAlpha(image.pixel(x, 20)), 255) << "column " << x;
        for (int x : c.clear)
            EXPECT_EQ(qAlpha(image.pixel(x, 20)), 0) << "column " << x;
        // With thickness 3 the stroke starts at 0.5 and covers half of column 0. Antialiasing
        // makes that pixel partly opaque, so its alpha is bounded on both sides instead of
        // compared with one value.
        if (c.thickness == 3) {
            EXPECT_GT(qAlpha(image.pixel(0, 20)), 0);
            EXPECT_LT(qAlpha(image.pixel(0, 20)), 255) << "half a pixel of stroke outside the path's inset";
        }
    }
}

TEST(KitBackground, DashesLeaveGapsAlongTheBorder)
{
    LKBackgroundView view;
    view.resize(100, 40);
    view.setBorderColor(QColor(Qt::blue));
    view.setBorderThickness(2);
    view.setBorderCornerRadius(10);
    const double pattern[] = {6.0, 6.0};
    // The pattern travels as the raw bytes of doubles. Two doubles and three extra bytes make 19
    // bytes, which hold two whole values; the rest is dropped.
    view.setBorderDashesData(QByteArray(reinterpret_cast<const char *>(pattern), sizeof pattern) + "xyz");
    EXPECT_EQ(view.borderDashes(), (QList<double>{6.0, 6.0})) << "a partial value is ignored";
    const QImage image = drawn(view);
    int painted = 0, gaps = 0;
    // Row 1 lies within the 2 thick stroke, and columns 20 to 79 keep clear of the corners with
    // radius 10. Equal dashes and gaps share these 60 columns about evenly, so asking for more
    // than 15 of each leaves room for blended ends.
    for (int x = 20; x < 80; ++x)
        (qAlpha(image.pixel(x, 1)) > 128 ? painted : gaps)++;
    EXPECT_GT(painted, 15);
    EXPECT_GT(gaps, 15);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";
}

// Qt offers a mouse press that a child ignores to its parent. The parent's count staying at 0
// shows that the view accepted the press.
TEST(KitBackground, ClicksGoNoFurther)
{
    struct Parent : QWidget
    {
        int presses = 0;
        void mousePressEvent(QMouseEvent *) override { ++presses; }
    } parent;
    auto *view = new LKBackgroundView(&parent);
    view->setGeometry(0, 0, 50, 50);
    parent.resize(100, 100);
    parent.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_EQ(parent.presses, 0);
    // A press sent to the parent itself is counted, which proves that the counter works and the
    // earlier 0 means something.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(70, 70), QPointF(70, 70), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&parent, &outside);
    EXPECT_EQ(parent.presses, 1);
}

// The grey base colour leaves room for both lighter and darker shades. The samples are the middle
// of the top edge and the lower left corner.
TEST(KitBackground, NavigationBackgroundIsLighterAtTheTopCentre)
{
    LKNavigationBackgroundView view;
    view.resize(200, 100);
    view.setColor(QColor(128, 128, 128));
    const QImage image = drawn(view);
    EXPECT_GT(qGray(image.pixel(100, 1)), qGray(image.pixel(2, 98)));
}

} // namespace
} // namespace lk
