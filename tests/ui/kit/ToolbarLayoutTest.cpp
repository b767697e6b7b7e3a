#include "ui/kit/LKToolbar.h"
#include "ui/kit/LKToolbarLayout.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace lk {
namespace {

using Item = ToolbarLayoutItem;

TEST(KitToolbar, LayoutTable)
{
    struct Case
    {
        const char *what;
        double width;
        QList<Item> items;
        double padding, left, right;
        QList<int> viewX; // -1 for a space
        double space;
    };
    const Case cases[] = {
        {"space, A, space",
         300,
         {Item::space(), Item::view({40, 20}), Item::space()},
         30,
         0,
         0,
         {-1, 160, -1},
         130},
        // No spaces: the free width is not divided (200 - 50 - 40 - 28).
        {"the navigation bar's settings",
         200,
         {Item::view({20, 20}), Item::view({30, 20})},
         20,
         14,
         14,
         {14, 74},
         82},
        // B's right edge meets the right padding: 163 + 30 = 193 = 200 - 7.
        {"A, space, B",
         200,
         {Item::view({20, 20}), Item::space(), Item::view({30, 20})},
         10,
         5,
         7,
         {5, -1, 163},
         118},
        // Kept as designed: a leading space overflows by one padding.
        {"space, A", 300, {Item::space(), Item::view({40, 20})}, 30, 0, 0, {-1, 290}, 260},
        {"views wider than the bar",
         300,
         {Item::view({200, 20}), Item::space(), Item::view({200, 20})},
         10,
         0,
         0,
         {0, -1, 220},
         0},
        {"spaces only", 300, {Item::space(), Item::space()}, 30, 0, 0, {-1, -1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolbarLayoutInput input;
        input.barSize = QSizeF(c.width, 30);
        input.items = c.items;
        input.barItemPadding = c.padding;
        input.edgePaddingLeft = c.left;
        input.edgePaddingRight = c.right;
        const ToolbarLayout out = layoutToolbar(input);
        EXPECT_EQ(out.flexibleSpaceWidth, c.space);
        ASSERT_EQ(out.viewFrames.size(), c.viewX.size());
        for (int i = 0; i < c.viewX.size(); ++i) {
            if (c.viewX[i] < 0) {
                EXPECT_FALSE(out.viewFrames[i].has_value()) << i;
            } else {
                ASSERT_TRUE(out.viewFrames[i].has_value()) << i;
                EXPECT_EQ(out.viewFrames[i]->x(), c.viewX[i]) << i;
                EXPECT_EQ(out.viewFrames[i]->size(), c.items[i].viewSize.toSize()) << i;
            }
        }
    }
}

TEST(KitToolbar, ViewsAreCentredAboveTheOffsetAndLabelsHangBelow)
{
    // A 40-high bar, a 20-high view, offset 5 upwards: the view's top is at
    // 40 - (10 + 5 + 20) = 5 and its label starts where the view ends.
    ToolbarLayoutInput input;
    input.barSize = QSizeF(100, 40);
    input.items = {Item::view({20, 20}, QSizeF(30, 10)), Item::view({20, 20})};
    input.barItemPadding = 10;
    ToolbarLayout out = layoutToolbar(input);
    EXPECT_EQ(*out.viewFrames[0], QRect(0, 5, 20, 20));
    ASSERT_TRUE(out.labelFrames[0].has_value());
    EXPECT_EQ(*out.labelFrames[0], QRect(-5, 25, 30, 10));
    EXPECT_FALSE(out.labelFrames[1].has_value()) << "no title, no label";

    input.showsLabels = false;
    out = layoutToolbar(input);
    EXPECT_FALSE(out.labelFrames[0].has_value());

    // Half points widen to whole edges: a 21-high view in a 40-high bar.
    input.items = {Item::view({20, 21})};
    input.verticalOffset = 0;
    out = layoutToolbar(input);
    EXPECT_EQ(*out.viewFrames[0], QRect(0, 9, 20, 22));
}

TEST(KitToolbar, TheBarPlacesItsItemsAndLayoutPropertiesWaitForTheNextLayout)
{
    LKToolbar bar;
    bar.resize(200, 30);
    bar.show(); // a hidden widget hears of its resizes only when shown
    bar.setBarItemPadding(20);
    bar.setEdgePaddingLeft(14);
    auto *a = new QPushButton(QStringLiteral("A"));
    a->resize(20, 20);
    auto *b = new QPushButton(QStringLiteral("B"));
    b->resize(30, 20);
    bar.setBarItems({LKToolbarItem::withViewAndTitle(a, QStringLiteral("Add")),
                     LKToolbarItem::withViewAndTitle(b, QString())});
    EXPECT_EQ(a->parentWidget(), &bar);
    EXPECT_EQ(a->x(), 14);
    EXPECT_EQ(b->x(), 74);
    ASSERT_NE(bar.barItems()[0]->textField(), nullptr);
    EXPECT_EQ(bar.barItems()[0]->textField()->text(), QStringLiteral("Add"));

    bar.setBarItemPadding(30);
    EXPECT_EQ(b->x(), 74) << "nothing moves before the next layout";
    bar.setShowsLabels(false);
    bar.resize(220, 30);
    EXPECT_EQ(b->x(), 14 + 20 + 30 + 30);
    EXPECT_EQ(bar.barItems()[0]->textField(), nullptr) << "labels off: the old label is gone";
    EXPECT_EQ(bar.findChildren<QLabel *>().size(), 0);

    // Another list: the old controls leave the bar but stay alive with
    // their items.
    const LKToolbarItems old = bar.barItems();
    bar.setBarItems({});
    EXPECT_EQ(a->parentWidget(), nullptr);
}

} // namespace
} // namespace lk
