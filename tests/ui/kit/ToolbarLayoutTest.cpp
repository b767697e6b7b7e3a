#include "ui/kit/LKToolbar.h"
#include "ui/kit/LKToolbarLayout.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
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

// Too narrow a bar keeps every control reachable: the tail that does not
// fit goes into the extension's menu, in order, and comes back on widening.
TEST(KitToolbar, ControlsThatDoNotFitGoIntoTheExtensionMenu)
{
    LKToolbar bar;
    bar.resize(220, 30);
    bar.show();
    bar.setBarItemPadding(10);
    bar.setEdgePaddingLeft(10);
    bar.setEdgePaddingRight(10);
    QList<QPushButton *> buttons;
    LKToolbarItems items;
    int clickedLast = 0;
    for (const char *name : {"One", "Two", "Three", "Four", "Five"}) {
        auto *button = new QPushButton(QString::fromLatin1(name));
        button->resize(40, 20);
        buttons.append(button);
        // The second has no title: the menu takes the button's text.
        items.append(LKToolbarItem::withViewAndTitle(
            button,
            buttons.size() == 2 ? QString() : QStringLiteral("%1 item").arg(QString::fromLatin1(name))));
        items.append(LKToolbarItem::withViewAndTitle(nullptr, {}));
    }
    QObject::connect(buttons.last(), &QPushButton::clicked, [&] { ++clickedLast; });
    buttons[3]->setEnabled(false);
    bar.setBarItems(items);

    QToolButton *extension = bar.extensionButton();
    ASSERT_NE(extension, nullptr);
    EXPECT_TRUE(extension->isVisible());
    EXPECT_TRUE(bar.rect().contains(extension->geometry()));
    const QList<QWidget *> overflow = bar.overflowViews();
    ASSERT_FALSE(overflow.isEmpty());
    ASSERT_LT(overflow.size(), buttons.size());
    const int firstHidden = int(buttons.size() - overflow.size());
    for (int i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        if (i < firstHidden) {
            EXPECT_TRUE(buttons[i]->isVisible());
            EXPECT_LE(buttons[i]->geometry().right(), extension->geometry().left())
                << "a shown control lies clear of the extension";
        } else {
            EXPECT_FALSE(buttons[i]->isVisible());
            EXPECT_EQ(overflow[i - firstHidden], buttons[i]) << "the tail, in order";
        }
    }
    const QList<QAction *> actions = extension->menu()->actions();
    ASSERT_EQ(actions.size(), overflow.size());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Five item"));
    if (firstHidden <= 3) {
        EXPECT_FALSE(actions[3 - firstHidden]->isEnabled()) << "a disabled control, a disabled entry";
    }
    actions.last()->trigger();
    EXPECT_EQ(clickedLast, 1) << "the entry clicks its control";

    bar.resize(600, 30);
    EXPECT_FALSE(extension->isVisible());
    EXPECT_TRUE(bar.overflowViews().isEmpty());
    for (QPushButton *button : buttons)
        EXPECT_TRUE(button->isVisible());

    // Narrower than its first control: everything is in the menu, the
    // untitled one under its text.
    bar.resize(40, 30);
    EXPECT_EQ(bar.overflowViews().size(), buttons.size());
    ASSERT_EQ(extension->menu()->actions().size(), buttons.size());
    EXPECT_EQ(extension->menu()->actions()[1]->text(), QStringLiteral("Two"));
}

} // namespace
} // namespace lk
