/*
 * Holds the store browser's decisions and geometry as functions that keep no state, so their
 * results depend on the arguments, the translations and the shipped resources. The source rows
 * have one fixed order: own notes, favourites when supported, search, then categories.
 * sourceRowCount, sourceRow and sourceActionFor each work out that order for themselves and must
 * be changed together. The layout functions compute in y-up coordinates, which yUpToWidget turns
 * into widget coordinates.
 */
#include "cardstore/ui/LKStoreBrowserRules.h"

#include "foundation/Logging.h"
#include "foundation/PropertyList.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace lk::cardstore {

namespace {

QString tr(const char *text)
{
    // A free function has no QObject context of its own, so the context is named here;
    // translations filed under another name would not be found.
    return QCoreApplication::translate("LKStoresViewController", text);
}

} // namespace

int sourceRowCount(int categoryCount, bool supportsFavorites)
{
    // The 2 stands for the notes and search rows, which are present even without categories.
    // Twelve categories with favourites give 12 + 2 + 1 = 15 rows.
    return std::max(categoryCount, 0) + 2 + favoritesRows(supportsFavorites);
}

LKStoreSourceRow sourceRow(int row, const QList<ORCardSetCategory> &categories, bool supportsFavorites)
{
    const int f = favoritesRows(supportsFavorites);
    using Kind = LKStoreSourceRow::Kind;
    if (row == 0)
        return {Kind::MyNotes, tr("My Public Notes"), QStringLiteral(":/cardstore/ORMyNotesIcon.png")};
    if (f == 1 && row == 1)
        return {Kind::Favorites, tr("Favorites"), QStringLiteral(":/cardstore/ORFavoritesIcon.png")};
    if (row == 1 + f)
        return {Kind::Search, tr("Search Results"), QStringLiteral(":/cardstore/ORSearchIcon.png")};
    // The fixed rows have returned by now, so k counts from the first category: with favourites,
    // row 5 is category 5 - 2 - 1 = 2. Only a negative row can still make k negative, which the
    // next test catches before at() is reached.
    const int k = row - 2 - f;
    if (row < 0 || k >= categories.size())
        return {};
    return {Kind::Category, categories.at(k).name, QStringLiteral(":/cardstore/ORCategoryIcon.png"), k};
}

LKSourceAction sourceActionFor(qint64 index, bool supportsFavorites, int categoryCount)
{
    const int f = favoritesRows(supportsFavorites);
    if (index == -2)
        return LKSourceAction::ResetSelection;
    if (index == 0)
        return LKSourceAction::MyNotes;
    if (index == 1 + f)
        return LKSourceAction::Search;
    if (f == 1 && index == 1)
        return LKSourceAction::Favorites;
    // An index of -1 falls through to Nothing, as does one past the last category.
    if (index >= 2 + f && index - 2 - f < categoryCount)
        return LKSourceAction::Category;
    return LKSourceAction::Nothing;
}

LKSearchAction searchActionFor(const QString &text)
{
    // The empty text has to be caught first: all_of is true for an empty range, so it would count
    // as blank and the list would not be cleared.
    if (text.isEmpty())
        return LKSearchAction::Clear;
    const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    return blank ? LKSearchAction::Nothing : LKSearchAction::Load;
}

QString downloadStateIcon(int downloadState)
{
    if (downloadState == 4)
        return QStringLiteral(":/cardstore/DownloadSucceededIcon.png");
    if (downloadState == 5 || downloadState == 6)
        return QStringLiteral(":/cardstore/DownloadFailedIcon.png");
    return {};
}

QString cardSetTitleText(const QString &title)
{
    return title.isEmpty() ? tr("No Title") : title;
}

QRectF badgeFrame(const QRectF &old, const QSizeF &textSize, double bottomY)
{
    const double width = textSize.width() + 12.0;
    // Growth goes to the left. With an old right edge at 290 and a text width of 20, the width is
    // 32 and x becomes 258.
    return QRectF(old.x() + old.width() - width, bottomY, width, textSize.height());
}

QColor badgeBlue()
{
    return QColor::fromRgbF(0.525f, 0.592f, 0.733f, 1.0f);
}

QColor badgeGrey()
{
    return QColor::fromRgbF(0.604f, 0.604f, 0.604f, 1.0f);
}

LKBadgeColours badgeColours(bool applicationActive, bool rowSelected)
{
    const QColor tint = applicationActive ? badgeBlue() : badgeGrey();
    // A selected row swaps the two colours, so the badge stands out against the dark selection.
    if (rowSelected)
        return {Qt::white, tint};
    return {tint, Qt::white};
}

LKStoreArtwork storeArtwork(int store)
{
    switch (store) {
    case 0:
        return {QStringLiteral(":/cardstore/ORFlashcardExchangeRoof.png"),
                QStringLiteral(":/cardstore/ORFlashcardExchangeShopFrame.png")};
    case 1:
        return {QStringLiteral(":/cardstore/ORQuizletShopRoof.png"),
                QStringLiteral(":/cardstore/ORQuizletShopFrame.png")};
    default:
        return {};
    }
}

LKStoreLayout storeLayout(const QRectF &bounds, const QSizeF &containerSize, double scaleFactor)
{
    double x = std::floor((bounds.width() - containerSize.width()) * 0.5 + bounds.x());
    // The shop front is centred, but when it is wider than the view its left edge goes no further
    // out than 130 scaled points.
    x = std::max(x, -130.0 * scaleFactor);
    double y = std::floor((bounds.height() - containerSize.height()) * 0.5 + bounds.y());
    y = std::max(y, 0.0);
    // This limit is applied last and so wins over the zero above: at scale 1, a view 600 high at y
    // = 0 with a container 800 high gives 600 - 800 + 150 = -50.
    y = std::min(y, bounds.y() + bounds.height() - containerSize.height() + 150.0 * scaleFactor);
    LKStoreLayout layout;
    layout.container = QRectF(x, y, containerSize.width(), containerSize.height());
    // The pavement reaches 64 scaled points above the container's bottom. A strongly negative y
    // could make that height zero or less, hence the minimum of 1.
    layout.pavement = QRectF(bounds.x(), 0.0, bounds.width(), std::max(64.0 * scaleFactor + y, 1.0));
    return layout;
}

QRectF yUpToWidget(const QRectF &rect, double height)
{
    // The rectangle's top edge becomes its y: in a view 600 high, y = 100 with height 200 gives
    // 300. Applying the function twice gives the first rectangle back.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF doorClipFrame(const QRectF &detailBox, bool doorIsUp)
{
    if (!doorIsUp)
        return detailBox;
    // In y-up coordinates the top is y + height, so a box at y = 20 that is 100 high leaves the
    // strip from 119 to 120.
    return QRectF(detailBox.x(), detailBox.y() + detailBox.height() - 1.0, detailBox.width(), 1.0);
}

QList<ORCardSetCategory> categoriesFromPropertyList(const QVariant &list)
{
    QList<ORCardSetCategory> categories;
    if (list.typeId() != QMetaType::QVariantList) {
        qCWarning(lcCardStore) << "the card-set categories are not a list; no categories";
        return categories;
    }
    for (const QVariant &entry : list.toList()) {
        const QVariantMap map = entry.toMap();
        const QVariant name = map.value(QStringLiteral("name"));
        // toMap() gives an empty map for an entry that cannot be converted, so reading the name
        // before this type check does no harm.
        if (entry.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString) {
            qCWarning(lcCardStore) << "a card-set category without a name; skipped";
            continue;
        }
        ORCardSetCategory category;
        category.name = name.toString();
        for (const QVariant &tag : map.value(QStringLiteral("tags")).toList()) {
            if (tag.typeId() == QMetaType::QString)
                category.tags.append(tag.toString());
        }
        if (category.tags.isEmpty())
            qCWarning(lcCardStore).noquote() << "the card-set category" << category.name << "has no tags";
        // A category without tags is still kept. Skipped entries leave no gap, so a category index
        // refers to this list and not to positions in the property list.
        categories.append(category);
    }
    return categories;
}

QList<ORCardSetCategory> loadShippedCategories()
{
    Error error;
    const QVariant list =
        PropertyList::fromResource(QStringLiteral(":/cardstore/ORCardSetsCategories.plist"), &error);
    if (!error.isNull())
        qCWarning(lcCardStore) << "cannot read the card-set categories" << error.localizedDescription();
    // After a failed read the value still goes through the same check, so anything but a list ends
    // as no categories.
    return categoriesFromPropertyList(list);
}

} // namespace lk::cardstore
