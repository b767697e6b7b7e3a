/*
 * Geometry rules are compared with worked numbers: where a centred view lands in its parent, how
 * large a split handle's image is drawn, and which widget a click finds under a shadow. The
 * centring rule is tried first as a plain function and then through live widgets that must follow
 * their parent's size. A small value transformer is covered at the end.
 */
#include "ui/kit/CenteredLayout.h"
#include "ui/kit/LKCenteredBox.h"
#include "ui/kit/LKCenteredView.h"
#include "ui/kit/LKShadowBox.h"
#include "ui/kit/LKSplitView.h"
#include "ui/kit/LKYesOrNoValueTransformer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace lk {
namespace {

TEST(KitCentered, OriginTableInYDownCoordinates)
{
    // The rules round in y-up coordinates; each y below is the y-up result
    // turned over in a 200-high parent: y = 200 - (yUp + height).
    struct Case
    {
        const char *what;
        QSizeF size;
        bool pins;
        QPoint origin;
    };
    // A 100 by 100 view in the 300 by 200 parent has (300 - 100) / 2 = 100 and (200 - 100) / 2 =
    // 50. At 400 by 300 the same sum gives -50 on both axes, which pinning replaces by 0.
    const Case cases[] = {
        {"smaller: centred", {100, 100}, true, {100, 50}},
        {"larger, pinned: left and top edges meet the parent's", {400, 300}, true, {0, 0}},
        {"larger, not pinned: centred", {400, 300}, false, {-50, -50}},
        // y-up (99.5, 49.5) rounds to (100, 50); turned over: 200 - 151 = 49.
        {"half points round away from zero before turning", {101, 101}, true, {100, 49}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(centeredOrigin(QSizeF(300, 200), c.size, c.pins, c.pins), c.origin);
    }
}

TEST(KitCentered, ViewsRecentreWhenTheParentResizes)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show(); // resizes of a hidden widget arrive only when it is shown
    LKCenteredView view(&parent);
    view.setSize(QSize(100, 100));
    EXPECT_EQ(view.pos(), QPoint(100, 50));
    parent.resize(500, 200);
    EXPECT_EQ(view.pos(), QPoint(200, 50));
    // Now larger than the 500 by 200 parent on both axes, so both pins apply.
    view.setSize(QSize(600, 300));
    EXPECT_EQ(view.pos(), QPoint(0, 0));
    // The pins are separate: x becomes (500 - 600) / 2 = -50, while y stays at 0 because the top
    // is still pinned.
    view.setPinLeftWhenLargerThanSuperview(false);
    EXPECT_EQ(view.pos(), QPoint(-50, 0));

    LKCenteredBox box(&parent);
    box.setSizeFromContentSize(QSize(100, 60));
    // The box may add room around its content, so the size is a lower bound and the centring is
    // computed from the width it really has.
    EXPECT_GE(box.width(), 100);
    EXPECT_GE(box.height(), 60);
    EXPECT_EQ(box.x(), (500 - box.width()) / 2);
}

TEST(KitCentered, ClicksPassThroughAShadowBox)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new QPushButton(QStringLiteral("Under"), &window);
    button->setGeometry(10, 10, 100, 40);
    auto *shadow = new LKShadowBox(&window);
    shadow->setGeometry(0, 0, 200, 100);
    shadow->raise();
    window.show();
    // The shadow covers the button and is raised above it, so childAt reaches the button only if
    // the shadow lets the mouse through.
    EXPECT_EQ(window.childAt(50, 30), button);
}

TEST(KitCentered, SplitHandleAndYesNo)
{
    // The image takes the divider's width and a height of 10, centred: (100 - 10) / 2 = 45 here
    // and (50 - 10) / 2 = 20 in the next line.
    EXPECT_EQ(LKSplitView::dividerImageRect(QRect(0, 0, 10, 100), QSize(9, 9)), QRect(0, 45, 10, 10));
    EXPECT_EQ(LKSplitView::dividerImageRect(QRect(100, 0, 9, 50), QSize(9, 9)), QRect(100, 20, 9, 10));
    LKYesOrNoValueTransformer yesNo;
    EXPECT_EQ(yesNo.transformedValue(1).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(yesNo.transformedValue(0).toString(), QStringLiteral("No"));
    // An invalid variant, meaning no value, reads as "No".
    EXPECT_EQ(yesNo.transformedValue(QVariant()).toString(), QStringLiteral("No"));
    EXPECT_FALSE(yesNo.allowsReverseTransformation());
}

} // namespace
} // namespace lk
