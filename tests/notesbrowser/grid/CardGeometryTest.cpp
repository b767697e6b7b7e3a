#include "notesbrowser/grid/CardGeometry.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

const QRectF Card(0, 0, 300, 420);

struct PartsCase
{
    const char *name;
    bool text, image, poster;
    QRectF textRect, mediaRect, imageRect, posterRect;
};

// The content rectangle of a 300 x 420 card is (44, 44, 212, 332).
TEST(CardGeometry, PartsShareTheContentByWhatTheCardHolds)
{
    const QRectF content(44, 44, 212, 332);
    const PartsCase cases[] = {
        // A third of the content less half the gap for the text, the rest
        // less 10 at the bottom for the media; image below the poster, 12
        // apart.
        {"text, image and poster", true, true, true, QRectF(44, 44, 212, 97), QRectF(44, 168, 212, 198),
         QRectF(44, 273, 212, 93), QRectF(44, 168, 212, 93)},
        {"text and image", true, true, false, QRectF(44, 44, 212, 97), QRectF(44, 168, 212, 198),
         QRectF(44, 168, 212, 198), QRectF()},
        {"text and poster", true, false, true, QRectF(44, 44, 212, 97), QRectF(44, 168, 212, 198), QRectF(),
         QRectF(44, 168, 212, 198)},
        {"text only", true, false, false, content, QRectF(), QRectF(), QRectF()},
        {"blank text and image: media fill the content", false, true, false, QRectF(), content, content,
         QRectF()},
        {"blank text, image and poster", false, true, true, QRectF(), content, QRectF(44, 216, 212, 160),
         QRectF(44, 44, 212, 160)},
        {"nothing", false, false, false, QRectF(), QRectF(), QRectF(), QRectF()},
    };
    for (const PartsCase &c : cases) {
        const CardGeometry g(Card, c.text, c.image, c.poster);
        EXPECT_EQ(g.contentRect(), content) << c.name;
        EXPECT_EQ(g.textRect(), c.textRect) << c.name;
        EXPECT_EQ(g.mediaRect(), c.mediaRect) << c.name;
        EXPECT_EQ(g.imageRect(), c.imageRect) << c.name;
        EXPECT_EQ(g.videoPosterImageRect(), c.posterRect) << c.name;
        EXPECT_EQ(g.textRect().isNull(), !c.text) << c.name;
    }
}

TEST(CardGeometry, TextAndMediaKeepTheirGapAtOtherSizes)
{
    // On a card of any size the text ends about 28 points above the media,
    // and nothing leaves the content rectangle.
    for (const QRectF &bounds : {QRectF(0, 0, 300, 420), QRectF(0, 0, 301, 421), QRectF(5, 7, 250, 350.5)}) {
        const CardGeometry g(bounds, true, true, true);
        const double gap = g.mediaRect().top() - g.textRect().bottom();
        EXPECT_GE(gap, 26) << bounds.height();
        EXPECT_LE(gap, 29) << bounds.height();
        EXPECT_TRUE(g.contentRect().adjusted(-1, -1, 1, 1).contains(g.mediaRect())) << bounds.height();
        EXPECT_GE(g.imageRect().top() - g.videoPosterImageRect().bottom(), 11) << bounds.height();
    }
}

TEST(CardGeometry, BadgesAndFlip)
{
    const CardGeometry g(Card, true, false, false);
    EXPECT_EQ(g.audioBadgeRect(), QRectF(228, 348, 32, 32));
    // Due at place 0, the flag at 1 beside it; a flag alone takes place 0.
    EXPECT_EQ(g.bottomBadgeRectAtIndex(0), QRectF(248, 36, 12, 12));
    EXPECT_EQ(g.bottomBadgeRectAtIndex(1), QRectF(232, 36, 12, 12));
    EXPECT_EQ(g.flipRect(QRectF(10, 20, 30, 40)), QRectF(10, 360, 30, 40));
    EXPECT_EQ(g.flipRect(g.flipRect(QRectF(3, 5, 7, 11))), QRectF(3, 5, 7, 11));
    EXPECT_EQ(CardGeometry(QRectF(0, 0, 300.5, 420), true, false, false).bottomBadgeRectAtIndex(0),
              QRectF(248, 36, 13, 12));
}

TEST(CardGeometry, BlankTextAndBorders)
{
    for (const QString &blank : {QString(), QString(""), QString(" \n\t \r\n"), QString(QChar(0x2003))})
        EXPECT_TRUE(CardGeometry::isBlankText(blank)) << blank.size();
    for (const QString &text : {QString("a"), QString("  x \n"), QString::fromUtf8("\xd7\xa9")})
        EXPECT_FALSE(CardGeometry::isBlankText(text)) << text.toStdString();
    // Blank but present text still takes the thin border.
    EXPECT_EQ(CardGeometry::borderWidth(true), 10);
    EXPECT_EQ(CardGeometry::borderWidth(false), 6);
}

} // namespace
} // namespace lk
