#include "ui/kit/slides/SlideLayout.h"
#include "ui/kit/slides/SlidePageStyle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lk {
namespace {

// Text of known size: "lines:K" is K lines of 1.2 x the font size, each
// 10 x the font size wide (or the width given, if narrower).
class TableMeasure : public SlideTextMeasure
{
public:
    // The height depends on the line count and font size alone: a narrower width does not wrap
    // text into more lines. Ten lines at size 18 measure 180 x 216 in a wide box. Text without a
    // colon counts as 0 lines.
    QSizeF measure(int, const LKSlideFacet &facet, double fontSize, double width) override
    {
        ++calls;
        const double lines = facet.htmlText().section(QLatin1Char(':'), 1).toDouble();
        return QSizeF(std::min(width, fontSize * 10), lines * fontSize * 1.2);
    }
    int calls = 0;
};

LKSlideFacet textFacet(double lines, const QString &role = {})
{
    LKSlideFacet facet;
    facet.setHtmlText(QStringLiteral("lines:%1").arg(lines));
    facet.setRole(role);
    return facet;
}

// Pictures by name: "w x h.png" has that size; "missing.png" none.
QSize pictureSize(const QString &path)
{
    // The name is the last path part up to its first dot, so "/m/40x30.png" gives 40 x 30. A name
    // that does not split into exactly two parts at "x" yields an invalid size, which stands for a
    // picture that cannot be found.
    const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    const QStringList parts = name.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    return QSize(parts[0].toInt(), parts[1].toInt());
}

// Lays the facets out with a fresh measure. The default appearance 0 uses the slide's own colours,
// while 1 and 2 are the print forms with and without a border.
SlideLayoutResult layOut(const QList<LKSlideFacet> &facets, qint64 visible = -1, int appearance = 0,
                         bool graded = false, const QSizeF &size = QSizeF(800, 600))
{
    SlideLayoutInput input;
    input.facets = facets;
    input.size = size;
    input.appearance = appearance;
    // A negative count means all facets are visible; 0 is kept as a real count, with nothing shown
    // yet.
    input.numberOfVisibleFacets = visible < 0 ? facets.size() : visible;
    input.hasBeenGraded = graded;
    input.firstRoleOfNextSlide = QStringLiteral("Next slide's role");
    TableMeasure measure;
    return SlideLayout::compute(input, measure, &pictureSize);
}

TEST(SlideLayout, RowsTakeNinetyPercentSplitEvenlyAndNeverOverlap)
{
    const QRectF container = SlidePageStyle::rowContainer(QSizeF(800, 600));
    // The share is 90 divided by the row count with the fraction dropped: four rows get 22 percent
    // each, not 22.5.
    const struct
    {
        int facets;
        int percent;
    } cases[] = {{1, 90}, {2, 45}, {3, 30}, {4, 22}, {5, 18}, {6, 15}};
    for (const auto &c : cases) {
        QList<LKSlideFacet> facets;
        for (int i = 0; i < c.facets; ++i)
            facets.append(textFacet(1));
        const SlideLayoutResult result = layOut(facets);
        ASSERT_EQ(result.rows.size(), c.facets);
        for (int i = 0; i < c.facets; ++i) {
            const QRectF row = result.rows[i].rect;
            // The tolerance admits a height rounded to the nearest whole point, which is off by at
            // most 0.5.
            EXPECT_NEAR(row.height(), container.height() * c.percent / 100, 0.51) << c.facets;
            EXPECT_TRUE(container.contains(row)) << c.facets << " row " << i;
            if (i > 0) {
                EXPECT_GE(row.top(), result.rows[i - 1].rect.bottom()) << c.facets << " row " << i;
            }
        }
    }
}

TEST(SlideLayout, ShrinkingFindsWhatStepsOfOnePixelFind)
{
    // Monotonic fits of every threshold from 0 to 95 and starts 9 to 90:
    // the search gives the linear descent's answer in few probes.
    for (double start : {9.0, 14.0, 18.0, 36.0, 90.0}) {
        // Threshold 0 means no size fits, and the answer must still be 1. A threshold at or above
        // the start must return the start unchanged.
        for (int threshold = 0; threshold <= 95; ++threshold) {
            const auto fits = [&](double size) { return size <= threshold; };
            // The reference answer steps down one at a time and stops at 1 without asking whether
            // 1 fits. The search must agree with it exactly.
            double linear = start;
            while (linear > 1 && !fits(linear))
                linear -= 1;
            int probes = 0;
            const double found = SlideLayout::shrinkToFit(start, [&](double size) {
                ++probes;
                return fits(size);
            });
            EXPECT_EQ(found, linear) << start << " " << threshold;
            // A start of 90 allows 1 + 7 + 1 = 9 probes, where the linear descent may need 89. The
            // bound holds only because the fits are monotonic, which lets each probe rule out a
            // whole range.
            EXPECT_LE(probes, 1 + int(std::ceil(std::log2(start))) + 1) << start << " " << threshold;
        }
    }
}

TEST(SlideLayout, TextShrinksToItsBoxAndOverflowsOnlyAtOnePixel)
{
    // At 1 pixel, 300 lines need 360 points and still fit the single row, while a million lines
    // need 1.2 million and cannot. Overflow is therefore reported only once the smallest size has
    // failed.
    const struct
    {
        double lines;
        qint64 textScale;
        bool overflows;
    } cases[] = {{1, 300, false},   {10, 300, false}, {40, 500, false},
                 {300, 300, false}, {1e6, 300, true}, {1, 999, false}};
    for (const auto &c : cases) {
        LKSlideFacet facet = textFacet(c.lines);
        facet.setTextScale(c.textScale);
        const SlideLayoutResult result = layOut({facet});
        const SlideRow &row = result.rows[0];
        // Scale 500 starts at 90 and 300 at 18; the unlisted value 999 starts at 18 too.
        const double start = c.textScale == 500 ? 90 : 18;
        double expected = start;
        // The same line height as in the measure, 1.2 x the font size. Change both together, or
        // the expected sizes no longer match.
        while (expected > 1 && c.lines * expected * 1.2 > row.textBox.height())
            expected -= 1;
        EXPECT_EQ(row.fontSize, expected) << c.lines;
        EXPECT_EQ(row.overflows, c.overflows) << c.lines;
        EXPECT_EQ(result.textOverflows, c.overflows) << c.lines;
    }
}

TEST(SlideLayout, ChoiceBadgesAndGradedColours)
{
    // Row 0 is the question and rows 1 to 6 hold choices 0 to 5, so a row's choice index is its
    // row number less one.
    QList<LKSlideFacet> facets{textFacet(1)};
    facets[0].setImageSource(QStringLiteral("/m/40x30.png"));
    for (int i = 0; i < 6; ++i) {
        LKSlideFacet choice = textFacet(1);
        choice.setImageSource(QStringLiteral("/m/40x30.png"));
        choice.setChoiceIndex(i);
        choice.setIsCorrectChoice(i == 1);
        // Choice 1 is both correct and picked, choice 3 is picked but wrong, and the rest are
        // neither.
        choice.setIsUsersChoice(i == 3 || i == 1);
        facets.append(choice);
    }
    const SlideLayoutResult graded = layOut(facets, -1, 0, true);
    // Badges exist for choices 0 to 4 only; the sixth choice gets -1, like the question.
    const int badges[] = {-1, 0, 1, 2, 3, 4, -1};
    const SlideRow::Grade grades[] = {SlideRow::Grade::None, SlideRow::Grade::None,  SlideRow::Grade::Correct,
                                      SlideRow::Grade::None, SlideRow::Grade::Wrong, SlideRow::Grade::None,
                                      SlideRow::Grade::None};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(graded.rows[i].choiceBadge, badges[i]) << i;
        EXPECT_EQ(graded.rows[i].grade, grades[i]) << i;
    }
    EXPECT_TRUE(graded.isMultipleChoice);
    EXPECT_TRUE(graded.currentRole.isEmpty());
    // With every facet visible, an ordinary slide would name the next slide's role here. Multiple
    // choice suppresses that label even though the input supplies one.
    EXPECT_TRUE(graded.nextRole.isEmpty());
    // Room for the badge on the left of every row from the first choice on.
    EXPECT_LT(graded.rows[0].textBox.left() - graded.rows[0].rect.left(), SlidePageStyle::ChoiceBadgeRoom);
    // This includes row 6, which has no badge: it keeps the same indent, so the choices stay
    // aligned.
    for (int i = 1; i < 7; ++i) {
        EXPECT_GE(graded.rows[i].textBox.left() - graded.rows[i].rect.left(),
                  SlidePageStyle::ChoiceBadgeRoom);
        EXPECT_GE(graded.rows[i].textBox.left(), graded.rows[i].choiceBadgeRect.right()) << i;
    }

    // The correct and picked flags are still set on these facets; without the graded flag they
    // must not show.
    const SlideLayoutResult ungraded = layOut(facets, -1, 0, false);
    for (const SlideRow &row : ungraded.rows)
        EXPECT_EQ(row.grade, SlideRow::Grade::None);
    // The borderless print drops the badges but keeps the grades.
    const SlideLayoutResult print = layOut(facets, -1, 2, true);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(print.rows[i].choiceBadge, -1) << i;
        EXPECT_EQ(print.rows[i].grade, grades[i]) << "colours in every appearance " << i;
    }
}

TEST(SlideLayout, RoleLabelsFollowTheVisibleCount)
{
    const QList<LKSlideFacet> facets{textFacet(1, QStringLiteral("Front")),
                                     textFacet(1, QStringLiteral("Back")),
                                     textFacet(1, QStringLiteral("Notes"))};
    // With n facets visible, the current role is that of facet n and the next role that of the
    // facet after it. At the end the next slide's first role takes over, and a count beyond the
    // facets, such as 7, behaves like 3.
    const struct
    {
        qint64 visible;
        const char *current;
        const char *next;
    } cases[] = {{0, "", "Front"},
                 {1, "Front", "Back"},
                 {2, "Back", "Notes"},
                 {3, "Notes", "Next slide's role"},
                 {7, "Notes", "Next slide's role"}};
    for (const auto &c : cases) {
        const SlideLayoutResult result = layOut(facets, c.visible);
        EXPECT_EQ(result.currentRole, QString::fromUtf8(c.current)) << c.visible;
        EXPECT_EQ(result.nextRole, QString::fromUtf8(c.next)) << c.visible;
        EXPECT_TRUE(result.showsRoles);
    }
    // Only the borderless print hides the labels; the bordered print keeps them.
    EXPECT_FALSE(layOut(facets, 1, 2).showsRoles);
    EXPECT_TRUE(layOut(facets, 1, 1).showsRoles);
}

TEST(SlideLayout, RowsPastTheVisibleCountKeepTheirPlaceAndShowNothing)
{
    // The second facet both overflows and carries a picture, so either would show up in the result
    // if its row were treated as visible.
    LKSlideFacet answer = textFacet(1e6);
    answer.setImageSource(QStringLiteral("/m/400x300.png"));
    const QList<LKSlideFacet> facets{textFacet(1), answer};
    const SlideLayoutResult hidden = layOut(facets, 1);
    const SlideLayoutResult shown = layOut(facets, 2);
    // Rows are sized from all facets, not just the visible ones, so revealing an answer does not
    // move what is already on screen.
    EXPECT_EQ(hidden.rows[1].rect, shown.rows[1].rect);
    EXPECT_EQ(hidden.rows[0].rect, shown.rows[0].rect);
    EXPECT_FALSE(hidden.rows[1].isVisible);
    EXPECT_TRUE(hidden.mediaRects.isEmpty());
    EXPECT_FALSE(hidden.textOverflows) << "a facet not yet shown cannot overflow";
    EXPECT_EQ(shown.mediaRects.size(), 1);
    EXPECT_TRUE(shown.textOverflows);
}

TEST(SlideLayout, PicturesFitTheirBoxAndPostersCarryTheMovieBadge)
{
    LKSlideFacet facet;
    facet.setVideoPosterImageSource(QStringLiteral("file:///media/100x60.png"));
    const SlideLayoutResult one = layOut({facet});
    ASSERT_EQ(one.rows[0].pictures.size(), 1);
    const SlidePicture &poster = one.rows[0].pictures[0];
    // The file URL has become a plain path, the form in which the picture is looked up.
    EXPECT_EQ(poster.path, QStringLiteral("/media/100x60.png"));
    EXPECT_EQ(poster.rect.size(), QSizeF(100, 60)) << "never enlarged";
    EXPECT_EQ(poster.movieBadge.size(), QSizeF(45, 45));
    // Centring 45 x 45 on 100 x 60 gives offsets of 27.5 and 7.5; the halves are dropped, so the
    // badge sits on whole points.
    EXPECT_EQ(poster.movieBadge.topLeft() - poster.rect.topLeft(), QPointF(27, 7));
    // Alone and without text: centred both ways in its box.
    const QRectF box = one.rows[0].imageBox;
    EXPECT_NEAR(poster.rect.center().x(), box.center().x(), 1);
    EXPECT_NEAR(poster.rect.center().y(), box.center().y(), 1);
    EXPECT_EQ(one.mediaRects, QList<QRectF>{poster.rect});
    EXPECT_EQ(SlideLayout::rectString(poster.rect),
              QStringLiteral("{{%1, %2}, {100, 60}}").arg(poster.rect.x()).arg(poster.rect.y()));

    LKSlideFacet two = textFacet(10);
    two.setImageSource(QStringLiteral("/media/4000x3000.jpg"));
    two.setVideoPosterImageSource(QStringLiteral("/media/missing.png"));
    // The lookup would give this name a size of 300 x 300, so the empty list below comes from
    // refusing the remote source, not from a failed lookup.
    LKSlideFacet remote = textFacet(1);
    remote.setImageSource(QStringLiteral("http://example.com/300x300.png"));
    const SlideLayoutResult result = layOut({two, remote});
    ASSERT_EQ(result.rows[0].pictures.size(), 1) << "the missing poster is left out";
    const QRectF image = result.rows[0].pictures[0].rect;
    EXPECT_TRUE(result.rows[0].imageBox.contains(image));
    // The picture shrinks with its 4:3 shape kept; the tolerance leaves room for rounded sides.
    EXPECT_NEAR(image.width() / image.height(), 4.0 / 3.0, 0.02);
    EXPECT_TRUE(result.rows[1].pictures.isEmpty()) << "nothing remote is read";
    EXPECT_EQ(result.mediaRects.size(), 1);

    // No pictures in the borderless print: the text takes the row.
    const SlideLayoutResult print = layOut({two}, -1, 2);
    EXPECT_TRUE(print.rows[0].pictures.isEmpty());
    EXPECT_TRUE(print.rows[0].imageBox.isEmpty());
    EXPECT_GT(print.rows[0].textBox.width(), result.rows[0].textBox.width());
}

TEST(SlideLayout, ALoneShortTextGoesAboveItsPicture)
{
    LKSlideFacet shortText = textFacet(1);
    shortText.setImageSource(QStringLiteral("/m/400x300.png"));
    LKSlideFacet longText = textFacet(4);
    longText.setImageSource(QStringLiteral("/m/400x300.png"));
    // Rows are copied out because the layout result is a temporary; a reference into it would
    // dangle after this statement.
    const SlideRow column = layOut({shortText}).rows[0];
    const SlideRow beside = layOut({longText}).rows[0];
    // One line of text stacks above the picture, while four lines go beside it, on the left.
    EXPECT_TRUE(column.columnLayout);
    EXPECT_LE(column.textBox.bottom(), column.imageBox.top());
    // Centred across its box, at the box's top.
    EXPECT_EQ(column.textRect.top(), column.textBox.top());
    EXPECT_NEAR(column.textRect.center().x(), column.textBox.center().x(), 1);
    EXPECT_FALSE(beside.columnLayout);
    EXPECT_LE(beside.textBox.right(), beside.imageBox.left());
    // Centred down its box, from the box's left.
    EXPECT_EQ(beside.textRect.left(), beside.textBox.left());
    EXPECT_NEAR(beside.textRect.center().y(), beside.textBox.center().y(), 1);
    // Two facets: never a column.
    EXPECT_FALSE(layOut({shortText, shortText}).rows[0].columnLayout);
}

TEST(SlideLayout, BackgroundsAndOddInput)
{
    LKSlideFacet first = textFacet(1);
    first.setBackgroundColor(QColor(10, 20, 30));
    first.setTextColor(QColor(200, 10, 10));
    EXPECT_EQ(layOut({first}).background, QColor(10, 20, 30));
    EXPECT_EQ(layOut({first}).rows[0].textColor, QColor(200, 10, 10));
    // The bordered print replaces the facet's own colours with black on white, whatever the facet
    // asks for.
    EXPECT_EQ(layOut({first}, -1, 1).rows[0].textColor, QColor(Qt::black));
    EXPECT_EQ(layOut({first}, -1, 1).background, QColor(Qt::white));
    EXPECT_TRUE(layOut({first}, -1, 1).drawsBorder);
    EXPECT_TRUE(layOut({first}, -1, 7).drawsBorder) << "unknown appearances print with a border";
    EXPECT_FALSE(layOut({first}, -1, 2).drawsBorder);
    EXPECT_EQ(layOut({textFacet(1)}).background, SlidePageStyle::defaultBackgroundColor());

    const SlideLayoutResult none = layOut({});
    EXPECT_TRUE(none.rows.isEmpty());
    EXPECT_TRUE(none.mediaRects.isEmpty());
    // A 1 x 1 slide leaves no usable room, yet the font size must stop at 1 and not reach zero or
    // below.
    const SlideLayoutResult tiny = layOut({textFacet(3)}, -1, 0, false, QSizeF(1, 1));
    EXPECT_EQ(tiny.rows[0].fontSize, 1);

    LKSlideFacet empty;
    // A facet with neither text nor picture still takes up a row, but both boxes in it are empty.
    const SlideRow nothing = layOut({empty}).rows[0];
    EXPECT_FALSE(nothing.hasText);
    EXPECT_TRUE(nothing.textBox.isEmpty());
    EXPECT_TRUE(nothing.imageBox.isEmpty());

    // Percent escapes are decoded, so "%20" becomes a space in the path.
    EXPECT_EQ(SlideLayout::pathForSource(QStringLiteral("file:///a%20b/c.png")),
              QStringLiteral("/a b/c.png"));
    // Sources with schemes that name no local file give an empty path.
    EXPECT_TRUE(SlideLayout::pathForSource(QStringLiteral("javascript:alert(1)")).isEmpty());
    EXPECT_TRUE(SlideLayout::pathForSource(QStringLiteral("data:image/png;base64,AAAA")).isEmpty());
}

TEST(SlideLayout, ATenThousandWordTextIsMeasuredAFewTimesOnly)
{
    // The input is filled in by hand because the helper keeps its measure to itself, and this test
    // needs the call count.
    SlideLayoutInput input;
    input.facets = {textFacet(1e6)};
    input.size = QSizeF(800, 600);
    input.numberOfVisibleFacets = 1;
    TableMeasure measure;
    const SlideLayoutResult result = SlideLayout::compute(input, measure, &pictureSize);
    EXPECT_EQ(result.rows[0].fontSize, 1);
    EXPECT_TRUE(result.textOverflows);
    // A search from 18 is bounded by 1 + 5 + 1 = 7 probes, so 8 leaves one measurement to spare; a
    // descent by single pixels would exceed it.
    EXPECT_LE(measure.calls, 8);
}

} // namespace
} // namespace lk
