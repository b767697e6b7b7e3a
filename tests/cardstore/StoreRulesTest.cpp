/*
 * Calls the store browser's rule functions with fixed input and compares what comes back, without
 * creating a widget. The rules cover the source list, search and paging, the count badge, artwork,
 * the storefront's geometry and the reading of categories. Larger sets of cases sit in local
 * tables that a loop walks, so a new case is usually one more line. The artwork, source icons and
 * shipped categories are really loaded, so the test program needs those resources at run time.
 */
#include "cardstore/ui/LKStoreBrowserRules.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace lk::cardstore;

namespace {

// The position in this list is the categoryIndex a row reports. Categories follow the fixed rows,
// so History is row 2 + 1 = 3 without favorites and row 3 + 1 = 4 with them.
const QList<ORCardSetCategory> Categories = {{"Languages", {"language", "vocabulary"}},
                                             {"History", {"history"}}};

} // namespace

TEST(CardStoreRules, SourceRowsWithAndWithoutFavorites)
{
    using Kind = LKStoreSourceRow::Kind;
    struct Case
    {
        bool favorites;
        int row;
        Kind kind;
        QString title;
        QString icon;
        // Index into Categories, or -1 for a row that is no category.
        int category;
    };
    // Favorites takes row 1 and pushes Search and the categories down by one. The row just past
    // the end (4 or 5) and row -1 must give Kind::None with empty texts instead of reading outside
    // the list.
    const Case cases[] = {
        {false, 0, Kind::MyNotes, "My Public Notes", "ORMyNotesIcon.png", -1},
        {false, 1, Kind::Search, "Search Results", "ORSearchIcon.png", -1},
        {false, 2, Kind::Category, "Languages", "ORCategoryIcon.png", 0},
        {false, 3, Kind::Category, "History", "ORCategoryIcon.png", 1},
        {false, 4, Kind::None, "", "", -1},
        {true, 0, Kind::MyNotes, "My Public Notes", "ORMyNotesIcon.png", -1},
        {true, 1, Kind::Favorites, "Favorites", "ORFavoritesIcon.png", -1},
        {true, 2, Kind::Search, "Search Results", "ORSearchIcon.png", -1},
        {true, 3, Kind::Category, "Languages", "ORCategoryIcon.png", 0},
        {true, 4, Kind::Category, "History", "ORCategoryIcon.png", 1},
        {true, 5, Kind::None, "", "", -1},
        {true, -1, Kind::None, "", "", -1},
    };
    // Two rows are fixed and favorites add a third: 2 + 2 = 4, 3 + 2 = 5, and 3 + 0 = 3 when there
    // are no categories.
    EXPECT_EQ(sourceRowCount(2, false), 4);
    EXPECT_EQ(sourceRowCount(2, true), 5);
    EXPECT_EQ(sourceRowCount(0, true), 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("favorites %1 row %2").arg(c.favorites).arg(c.row).toStdString());
        const LKStoreSourceRow row = sourceRow(c.row, Categories, c.favorites);
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.title, c.title);
        // Only the end of the path is compared, so the folder may change. An empty expectation
        // needs its own branch, because endsWith("") holds for every string and would let a wrong
        // icon pass.
        EXPECT_TRUE(c.icon.isEmpty() ? row.icon.isEmpty() : row.icon.endsWith(c.icon))
            << row.icon.toStdString();
        EXPECT_EQ(row.categoryIndex, c.category);
        // A path can have the right name and still lead nowhere; QImage is null when the file
        // can't be loaded.
        if (!row.icon.isEmpty()) {
            EXPECT_FALSE(QImage(row.icon).isNull()) << "the icon ships";
        }
    }
}

TEST(CardStoreRules, ChoosingASource)
{
    struct Case
    {
        qint64 index;
        bool favorites;
        LKSourceAction action;
    };
    // The two negative indexes differ: -2 resets the selection while -1 does nothing. Index 2
    // shows the shift by favorites: it is the first category without them and Search with them.
    // With two categories the last valid index is 3 or 4, and the next one does nothing.
    const Case cases[] = {
        {-2, false, LKSourceAction::ResetSelection}, {-1, true, LKSourceAction::Nothing},
        {0, false, LKSourceAction::MyNotes},         {0, true, LKSourceAction::MyNotes},
        {1, false, LKSourceAction::Search},          {1, true, LKSourceAction::Favorites},
        {2, true, LKSourceAction::Search},           {2, false, LKSourceAction::Category},
        {3, false, LKSourceAction::Category},        {4, false, LKSourceAction::Nothing},
        {3, true, LKSourceAction::Category},         {4, true, LKSourceAction::Category},
        {5, true, LKSourceAction::Nothing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sourceActionFor(c.index, c.favorites, int(Categories.size())), c.action)
            << c.index << " favorites " << c.favorites;
}

TEST(CardStoreRules, SearchTextAndPagingTrigger)
{
    // An empty text and a null QString both clear, but blanks alone ask for neither a clear nor a
    // load. Blanks around a word do not stop the load.
    EXPECT_EQ(searchActionFor(""), LKSearchAction::Clear);
    EXPECT_EQ(searchActionFor(QString()), LKSearchAction::Clear);
    EXPECT_EQ(searchActionFor(" \t\n\r "), LKSearchAction::Nothing);
    EXPECT_EQ(searchActionFor(" verbs "), LKSearchAction::Load);

    struct Case
    {
        int row, count;
        bool loading, complete, loads;
    };
    // Only the last row asks for more: row 19 of 20 does, row 18 does not, and a running load or a
    // complete list holds it back. The case {-1, 0} matters because -1 equals count - 1 for an
    // empty list, so a bare comparison with the last row would load.
    const Case cases[] = {
        {19, 20, false, false, true}, {18, 20, false, false, false}, {19, 20, true, false, false},
        {19, 20, false, true, false}, {0, 1, false, false, true},    {0, 0, false, false, false},
        {-1, 0, false, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shouldLoadNextPage(c.row, c.count, c.loading, c.complete), c.loads)
            << c.row << "/" << c.count;

    // With the flag set the divider moves by 100, from 440 to 340; without it the position is
    // returned unchanged.
    EXPECT_EQ(splitDividerPosition(440, true), 340);
    EXPECT_EQ(splitDividerPosition(440, false), 440);
}

TEST(CardStoreRules, BadgeKeepsItsRightEdgeAndTakesTheColoursOfItsRow)
{
    // 9 -> 120: wider to the left, bottom at the row's y.
    const QRectF nine = badgeFrame(QRectF(100, 0, 20, 14), QSizeF(7, 14), 44);
    EXPECT_EQ(nine, QRectF(101, 44, 19, 14));
    // The previous result goes in as the old frame, so an error in the right edge would add up
    // from call to call. Here the width is 21 + 12 = 33 and x is 120 - 33 = 87.
    const QRectF wide = badgeFrame(nine, QSizeF(21, 15), 44);
    EXPECT_EQ(wide.right(), nine.right());
    EXPECT_EQ(wide, QRectF(87, 44, 33, 15));
    // The y comes from the argument, not from the old frame, which still has 44.
    EXPECT_EQ(badgeFrame(wide, QSizeF(7, 14), 18).y(), 18);

    struct Case
    {
        bool active, selected;
        QColor fill, text;
    };
    // QColor compares its stored components exactly, and they are finer than 8 bits. The expected
    // colours must therefore be built from the same fractions as the rule's; rounded 0 to 255
    // values would not be equal.
    const QColor blue = QColor::fromRgbF(0.525f, 0.592f, 0.733f);
    const QColor grey = QColor::fromRgbF(0.604f, 0.604f, 0.604f);
    // The active flag picks blue or grey, and selection swaps fill and text. All four combinations
    // are listed.
    const Case cases[] = {
        {true, false, blue, Qt::white},
        {true, true, Qt::white, blue},
        {false, false, grey, Qt::white},
        {false, true, Qt::white, grey},
    };
    for (const Case &c : cases) {
        const LKBadgeColours colours = badgeColours(c.active, c.selected);
        EXPECT_EQ(colours.fill, c.fill) << c.active << c.selected;
        EXPECT_EQ(colours.text, c.text) << c.active << c.selected;
    }
}

TEST(CardStoreRules, TitlesIconsAndArtwork)
{
    EXPECT_EQ(cardSetTitleText(""), "No Title");
    // Markup comes back unchanged, neither stripped nor escaped, so whoever shows the title must
    // treat it as plain text.
    EXPECT_EQ(cardSetTitleText("<b>x</b>"), "<b>x</b>");
    EXPECT_TRUE(downloadStateIcon(4).endsWith("DownloadSucceededIcon.png"));
    EXPECT_TRUE(downloadStateIcon(5).endsWith("DownloadFailedIcon.png"));
    // States 5 and 6 share the failed icon. The states in the loop below give an empty path,
    // including 3 and 7 on either side of the range with icons.
    EXPECT_TRUE(downloadStateIcon(6).endsWith("DownloadFailedIcon.png"));
    for (int state : {0, 2, 3, 7, -1})
        EXPECT_TRUE(downloadStateIcon(state).isEmpty()) << state;

    EXPECT_TRUE(storeArtwork(0).roof.endsWith("ORFlashcardExchangeRoof.png"));
    EXPECT_TRUE(storeArtwork(1).frame.endsWith("ORQuizletShopFrame.png"));
    for (int store : {0, 1}) {
        EXPECT_FALSE(QImage(storeArtwork(store).roof).isNull());
        EXPECT_FALSE(QImage(storeArtwork(store).frame).isNull());
    }
    // An unknown store number gives empty paths and does not fall back to one of the two known
    // stores.
    for (int store : {-1, 2, 99}) {
        EXPECT_TRUE(storeArtwork(store).roof.isEmpty());
        EXPECT_TRUE(storeArtwork(store).frame.isEmpty());
    }
}

TEST(CardStoreRules, StorefrontLayout)
{
    const QSizeF shop(960, 620);
    struct Case
    {
        const char *what;
        QRectF bounds;
        QRectF container;
        double pavementHeight;
    };
    // The rects are y-up, so container.y() is the height of the shop's base above the view's
    // bottom. Larger: x = (1200 - 960) / 2 = 120, y = (800 - 620) / 2 = 90, pavement 90 + 64 =
    // 154. Narrow: centring would give -230, which stops at -130. Low: centring would give -30,
    // which is raised to 0. Very low: 300 + 150 - 620 = -170, and as -170 + 64 is negative the
    // pavement stays at its minimum of 1.
    const Case cases[] = {
        // Centred in a larger view; the pavement reaches 64 above its base.
        {"larger", QRectF(0, 0, 1200, 800), QRectF(120, 90, 960, 620), 154},
        // Narrow: at most 130 points go out on the left.
        {"narrow", QRectF(0, 0, 500, 800), QRectF(-130, 90, 960, 620), 154},
        // Low: the base rests on the bottom ...
        {"low", QRectF(0, 0, 1200, 560), QRectF(120, 0, 960, 620), 64},
        // ... until 150 points are out at the top; the rest is cut below.
        {"very low", QRectF(0, 0, 1200, 300), QRectF(120, -170, 960, 620), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LKStoreLayout layout = storeLayout(c.bounds, shop);
        EXPECT_EQ(layout.container, c.container);
        EXPECT_EQ(layout.pavement, QRectF(0, 0, c.bounds.width(), c.pavementHeight));
        // Turning y over measures from the view's top to the container's top: 800 - 90 - 620 = 90
        // for the larger view, and 300 + 170 - 620 = -150 for the very low one.
        const QRectF top = yUpToWidget(layout.container, c.bounds.height());
        EXPECT_EQ(top.y(), c.bounds.height() - c.container.y() - shop.height());
    }
    EXPECT_EQ(storeLayout(QRectF(0, 0, 1200, 300), shop).container.y() + 620 - 300, 150)
        << "exactly 150 out at the top";

    const QRectF box(10, 20, 300, 440);
    EXPECT_EQ(doorClipFrame(box, false), box);
    // A raised door keeps a strip one point high at the top edge. In y-up coordinates that is 20 +
    // 440 - 1 = 459.
    EXPECT_EQ(doorClipFrame(box, true), QRectF(10, 459, 300, 1));
}

TEST(CardStoreRules, CategoriesFile)
{
    const QList<ORCardSetCategory> shipped = loadShippedCategories();
    ASSERT_FALSE(shipped.isEmpty());
    // This is stricter than the parser, which accepts a category without tags; the shipped file
    // may not have one.
    for (const ORCardSetCategory &category : shipped) {
        EXPECT_FALSE(category.name.isEmpty());
        EXPECT_FALSE(category.tags.isEmpty()) << category.name.toStdString();
    }

    // Only a list is accepted at the top level. An invalid variant or a single dictionary gives an
    // empty result.
    EXPECT_TRUE(categoriesFromPropertyList(QVariant()).isEmpty());
    EXPECT_TRUE(categoriesFromPropertyList(QVariantMap{{"name", "x"}}).isEmpty());
    // A bad entry is skipped and reading goes on behind it. Numbers are not turned into text: the
    // tag 7 is dropped from its list, and the name 5 costs the whole entry.
    const QVariantList damaged = {
        QVariantMap{{"name", "Kept"}, {"tags", QVariantList{"a", 7, "b"}}},
        QVariantMap{{"tags", QVariantList{"nameless"}}},
        QVariantMap{{"name", 5}},
        QString("not a dictionary"),
        QVariantMap{{"name", "No tags"}},
    };
    const QList<ORCardSetCategory> read = categoriesFromPropertyList(damaged);
    // This must be an ASSERT, because the lines below index both entries and would read past the
    // end of a shorter list.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].name, "Kept");
    EXPECT_EQ(read[0].tags, (QStringList{"a", "b"}));
    EXPECT_EQ(read[1].name, "No tags");
    EXPECT_TRUE(read[1].tags.isEmpty());
}
