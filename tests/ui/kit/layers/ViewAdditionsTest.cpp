/*
 * Checks snapshots of widgets, taken as an image or as a layer, and the test for whether keyboard
 * focus lies within a widget. The snapshot tests paint or size plain widgets and compare the two
 * forms with the source; the focus test moves focus around a small widget tree and asks the same
 * question after each move.
 */
#include "LayerTestSupport.h"

#include "ui/kit/layers/ViewAdditions.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

namespace lk {
namespace {

TEST(ViewAdditions, SnapshotsHoldTheViewAsItWasInPoints)
{
    auto environment = Environment::makeVirtual();
    QWidget view;
    view.resize(120, 80);
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::red);
    view.setPalette(palette);

    // The size is compared in points, because the pixel size grows with the device pixel ratio.
    // The fill is uniform, so the pixel probed below is red at any ratio of 1 or more.
    const QImage image = ViewAdditions::imageFromContents(&view);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(120, 80));
    EXPECT_EQ(image.devicePixelRatio(), view.devicePixelRatioF());
    EXPECT_EQ(image.pixelColor(60, 40), QColor(Qt::red));

    std::unique_ptr<LKLayer> layer = ViewAdditions::layerFromContents(&view, *environment);
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 120, 80));
    EXPECT_EQ(layer->position(), QPointF(0, 0));
    EXPECT_EQ(layer->contentsScale(), view.devicePixelRatioF());
    // Later changes of the view leave the snapshot alone.
    palette.setColor(QPalette::Window, Qt::blue);
    view.setPalette(palette);
    EXPECT_EQ(layer->contents().pixelColor(60, 40), QColor(Qt::red));
    EXPECT_EQ(ViewAdditions::imageFromContents(&view).pixelColor(60, 40), QColor(Qt::blue));
}

TEST(ViewAdditions, AZeroSizeOrHiddenViewGivesAnEmptySnapshot)
{
    auto environment = Environment::makeVirtual();
    QWidget window;
    window.resize(100, 100);
    // Both widgets are children of the window, which deletes them when the test ends.
    auto *zero = new QWidget(&window);
    zero->resize(0, 0);
    auto *hidden = new QWidget(&window);
    hidden->resize(40, 40);
    hidden->hide();
    for (QWidget *view : {zero, hidden}) {
        const QImage image = ViewAdditions::imageFromContents(view);
        EXPECT_TRUE(image.isNull());
        // A null QImage reports 0 x 0, so callers can read the size without testing for null
        // first.
        EXPECT_EQ(image.size(), QSize(0, 0));
        const auto layer = ViewAdditions::layerFromContents(view, *environment);
        EXPECT_TRUE(layer->bounds().isEmpty());
        EXPECT_TRUE(layer->contents().isNull());
    }
}

TEST(ViewAdditions, EnclosesFirstResponderOnlyForTheViewOrItsDescendants)
{
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QHBoxLayout(&window);
    auto *view = new QWidget;
    view->setFocusPolicy(Qt::StrongFocus);
    auto *inner = new QLineEdit;
    (new QHBoxLayout(view))->addWidget(inner);
    auto *other = new QLineEdit;
    // Adding to the installed layout makes the window the parent, so the stack object frees the
    // whole tree.
    layout->addWidget(view);
    layout->addWidget(other);
    window.show();
    window.activateWindow();

    struct Case
    {
        const char *name;
        QWidget *focus;
        bool encloses;
    } cases[] = {
        {"a descendant", inner, true},
        {"the view itself", view, true},
        {"a sibling", other, false},
        {"the window", &window, false},
    };
    for (const Case &c : cases) {
        c.focus->setFocus();
        // focusWidget() reports the focus chosen inside this window even when the window is not
        // active, so the check does not depend on the platform granting activation.
        ASSERT_EQ(window.focusWidget(), c.focus) << c.name;
        EXPECT_EQ(ViewAdditions::enclosesFirstResponder(view), c.encloses) << c.name;
    }
    // The last case left the focus on the window itself, so this is the widget that has to give it
    // up.
    window.clearFocus();
    EXPECT_FALSE(ViewAdditions::enclosesFirstResponder(view));
    EXPECT_FALSE(ViewAdditions::enclosesFirstResponder(nullptr));
}

} // namespace
} // namespace lk
