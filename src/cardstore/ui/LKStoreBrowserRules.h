#pragma once

// The store browser's rules as plain functions, so that the widgets only
// draw and forward: the source rows, what choosing a source does, the search
// rule, when the next page loads, the split position, the count badge's
// geometry and colours, the storefront's layout and artwork.

#include "cardstore/model/ORCardSetCategory.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

namespace lk::cardstore {

// --- Sources ---------------------------------------------------------------------------------

// F: 1 when the service keeps favourites, else 0.
inline int favoritesRows(bool supportsFavorites)
{
    return supportsFavorites ? 1 : 0;
}

struct LKStoreSourceRow
{
    enum class Kind
    {
        MyNotes,
        Favorites,
        Search,
        Category,
        None, // beyond the rows
    };
    Kind kind = Kind::None;
    QString title;
    QString icon;           // resource path of the icon
    int categoryIndex = -1; // Category only
};

int sourceRowCount(int categoryCount, bool supportsFavorites);
LKStoreSourceRow sourceRow(int row, const QList<ORCardSetCategory> &categories, bool supportsFavorites);
inline int searchRow(bool supportsFavorites)
{
    return 1 + favoritesRows(supportsFavorites);
}

// What choosing source row i does once the list is cleared.
enum class LKSourceAction
{
    Nothing,        // the current row again, or -1
    ResetSelection, // -2: reload the sources, nothing chosen
    MyNotes,
    Favorites,
    Search,
    Category, // load the category's tags (when it has some)
};
LKSourceAction sourceActionFor(qint64 index, bool supportsFavorites, int categoryCount);

// The search field's text: load it as typed, do nothing for blanks, or end
// the search (clear the list) when there is no text.
enum class LKSearchAction
{
    Load,
    Nothing,
    Clear,
};
LKSearchAction searchActionFor(const QString &text);

// Asking for the last card-set row loads the next page, unless a page is on
// its way or the list is complete.
inline bool shouldLoadNextPage(int row, int cardSetCount, bool isLoading, bool fullyDownloaded)
{
    return cardSetCount > 0 && row == cardSetCount - 1 && !isLoading && !fullyDownloaded;
}

// The divider between the card-set list and the downloads pane: 100 points
// from the bottom while anything downloads, closed otherwise.
inline double splitDividerPosition(double height, bool anyDownloading)
{
    return anyDownloading ? height - 100.0 : height;
}

// The download-result icon of a card set's state: succeeded (4), failed
// (5, 6), or none.
QString downloadStateIcon(int downloadState);

// The card-set cell's title: "No Title" for an empty one.
QString cardSetTitleText(const QString &title);

// --- Count badge -----------------------------------------------------------------------------

// The badge's frame after a count change: width = text width + 12, height =
// text height, right edge where it was, bottom at bottomY (44 in a card-set
// row, 18 in a downloading row; y-up, as the row lays out its badge).
QRectF badgeFrame(const QRectF &old, const QSizeF &textSize, double bottomY);

struct LKBadgeColours
{
    QColor fill;
    QColor text;
};
QColor badgeBlue();
QColor badgeGrey();
LKBadgeColours badgeColours(bool applicationActive, bool rowSelected);

// --- Storefront -------------------------------------------------------------------------------

struct LKStoreArtwork
{
    QString roof;  // empty: none
    QString frame; // empty: none
};
LKStoreArtwork storeArtwork(int store);

// The shop front's frame and the pavement's, in a y-up frame whose origin is
// the view's bottom-left corner (bounds.y() is the bottom).
struct LKStoreLayout
{
    QRectF container;
    QRectF pavement;
};
LKStoreLayout storeLayout(const QRectF &bounds, const QSizeF &containerSize, double scaleFactor = 1.0);
// A y-up rectangle of a view `height` high in widget coordinates (y down).
QRectF yUpToWidget(const QRectF &rect, double height);

// The door's clip: the detail box (y-up) when down, a 1-point strip at its
// top when up.
QRectF doorClipFrame(const QRectF &detailBox, bool doorIsUp);

// --- Categories --------------------------------------------------------------------------------

// The categories of the "ORCardSetsCategories" list: entries that are not
// dictionaries with a text "name" are skipped and logged; "tags" keeps its
// texts (a category without tags does nothing when chosen). Anything but a
// list gives none.
QList<ORCardSetCategory> categoriesFromPropertyList(const QVariant &list);
// The shipped list, read from the resources.
QList<ORCardSetCategory> loadShippedCategories();

} // namespace lk::cardstore
