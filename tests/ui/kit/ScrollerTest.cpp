/*
 * Checks the scroll bar look from the pure geometry up to the painted style. Two tables cover
 * adjustedKnobRect(), which insets the platform's knob, and scrollerArrowsSetting(), which tells
 * from the variant and the arrow rectangles how the arrows are placed. The later tests check that
 * installCustomScrollers() obeys the stored variant, and that LKScrollerStyle returns the same
 * knob as the geometry function and can be painted.
 */
#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/LKScrollerStyle.h"
#include "ui/kit/ScrollerGeometry.h"

#include <QDir>
#include <QListWidget>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

#include <cstdio>

namespace lk {
namespace {

TEST(KitScrollers, KnobRectangleTable)
{
    const QRectF platform(10, 20, 15, 100);
    struct Case
    {
        const char *what;
        ScrollerLook look;
        bool vertical;
        bool together;
        QRectF knob;
    };
    // One platform rectangle serves both directions, so the "horizontal" rows also have a knob 15
    // wide and 100 high. Light, vertical, apart: 1 comes off each side and 3.5 off each end,
    // giving 15 - 2 = 13 by 100 - 7 = 93. With the arrows together the far end gives up only 0.5:
    // 23.5 + 96 = 119.5 against 120.
    const Case cases[] = {
        {"light, vertical, apart", ScrollerLook::Light, true, false, {11, 23.5, 13, 93}},
        {"light, vertical, together", ScrollerLook::Light, true, true, {11, 23.5, 14, 96}},
        {"light, horizontal, apart", ScrollerLook::Light, false, false, {13.5, 21, 8, 98}},
        {"light, horizontal, together", ScrollerLook::Light, false, true, {13.5, 21, 10.5, 98}},
        {"rounded, vertical, apart", ScrollerLook::Rounded, true, false, {11, 25.1, 12.8, 91.5}},
        {"rounded, vertical, together", ScrollerLook::Rounded, true, true, {11, 23.5, 12.8, 95.5}},
        {"rounded, horizontal, apart", ScrollerLook::Rounded, false, false, {10.7, 21.6, 13.5, 98}},
        {"rounded, horizontal, together", ScrollerLook::Rounded, false, true, {10.7, 20, 13.5, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF knob = adjustedKnobRect(c.look, c.vertical, c.together, platform);
        EXPECT_DOUBLE_EQ(knob.x(), c.knob.x());
        EXPECT_DOUBLE_EQ(knob.y(), c.knob.y());
        // Sizes come from subtracting fractions such as 15 - 2.2, so they get a tolerance for
        // rounding.
        EXPECT_NEAR(knob.width(), c.knob.width(), 1e-9);
        EXPECT_NEAR(knob.height(), c.knob.height(), 1e-9);
    }
}

TEST(KitScrollers, ArrowsSettingTable)
{
    const QRect top(0, 0, 15, 15), bottom(0, 185, 15, 15), justAbove(0, 170, 15, 15);
    struct Case
    {
        QString variant;
        QRect decrement, increment;
        int setting;
    };
    // "Single" and "DoubleMax" decide the result even against the rectangles. With no variant the
    // geometry decides: arrows that touch (170 + 15 = 185) give 0, arrows at opposite ends give 1.
    const Case cases[] = {
        {QStringLiteral("Single"), justAbove, bottom, 1},
        {QStringLiteral("DoubleMax"), top, bottom, 0},
        {QString(), justAbove, bottom, 0},
        {QString(), top, bottom, 1},
        {QStringLiteral("DoubleBoth"), top, bottom, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant.toStdString());
        EXPECT_EQ(scrollerArrowsSetting(c.variant, c.decrement, c.increment, true), c.setting);
    }
    EXPECT_EQ(scrollerArrowsSetting({}, QRect(170, 0, 15, 15), QRect(185, 0, 15, 15), false), 0);
}

TEST(KitScrollers, ScrollAreasTakeTheLightBarsUnlessArrowsAreAtBothEnds)
{
    auto environment = Environment::makeVirtual();
    UserDefaults &defaults = environment->userDefaults();
    for (const char *variant : {"", "Single", "DoubleMax", "DoubleBoth"}) {
        SCOPED_TRACE(variant);
        // The empty entry stores an invalid QVariant instead of an empty string. The defaults are
        // shared by all rounds, so each round has to overwrite the previous value.
        defaults.setObject(*variant ? QVariant(QString::fromLatin1(variant)) : QVariant(),
                           ScrollBarVariantKey);
        QListWidget list;
        const bool installed = installCustomScrollers(&list, defaults);
        EXPECT_EQ(installed, QByteArray(variant) != "DoubleBoth");
        EXPECT_EQ(qobject_cast<LKScrollerStyle *>(list.verticalScrollBar()->style()) != nullptr, installed);
    }
}

TEST(KitScrollers, TheStyleInsetsTheKnobAndDrawsTheBar)
{
    // setStyle() does not take ownership, so the style is declared before the bars and outlives
    // them. The bars in turn are declared after their later parent and are destroyed before it,
    // which detaches them from it.
    LKScrollerStyle style(ScrollerLook::Light, QStringLiteral("Single"));
    QWidget pair;
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.resize(15, 200);
    QStyleOptionSlider option;
    // initFrom() fills in only the general widget state; the slider fields have to be set by hand
    // to match the bar.
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 20;
    option.sliderPosition = 0;
    option.rect = bar.rect();
    option.subControls = QStyle::SC_All;
    const QRect platform =
        style.baseStyle()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect ours = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    // toAlignedRect() grows the result to whole pixels: a knob from 23.5 to 116.5 becomes 23 to
    // 117, 94 high, still shorter than the platform's 100.
    EXPECT_EQ(ours, adjustedKnobRect(ScrollerLook::Light, true, false, platform).toAlignedRect());
    EXPECT_LT(ours.height(), platform.height());

    const QString folder = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
    QDir().mkpath(folder);
    pair.resize(220, 220);
    bar.setParent(&pair);
    // Reparenting moves a widget to its new parent's origin, so the position is set afterwards.
    bar.setGeometry(200, 0, 15, 200);
    QScrollBar horizontal(Qt::Horizontal, &pair);
    horizontal.setStyle(&style);
    horizontal.setRange(0, 100);
    horizontal.setGeometry(0, 203, 200, 15);
    const QString path = folder + QStringLiteral("/scrollers.png");
    ASSERT_TRUE(pair.grab().save(path));
    std::printf("gallery: %s\n", qPrintable(path));
}

} // namespace
} // namespace lk
