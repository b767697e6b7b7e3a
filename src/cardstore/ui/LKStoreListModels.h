#pragma once

// The three lists of the store browser as item models, and the delegates
// that paint their rows. A delegate reads its row at every paint, so a row
// never shows another set's title, count or result icon. Texts are drawn
// as plain text, elided, never as rich text.

#include "cardstore/model/ORCardSet.h"
#include "cardstore/model/ORCardSetCategory.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace lk::cardstore {

enum LKStoreListRole
{
    CardSetRole = Qt::UserRole + 1, // ORCardSetPtr
    IsLoadingRowRole,               // bool: the card-set list's loading row
    IconRole,                       // QString: resource path of a source's icon
};

// The sources: my notes, favourites (F = 1), search results, categories.
class LKStoreSourcesModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    void reload(const QList<ORCardSetCategory> &categories, bool supportsFavorites);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ORCardSetCategory> m_categories;
    bool m_supportsFavorites = false;
};

// The card sets of the chosen source and, while a page loads, a loading row
// at the end. It follows the data controller's list by row inserts when
// that list grew at its end (a new page), so selection and scroll stay; a
// list that changed otherwise (another source, a sorted page) is reloaded.
class LKStoreCardSetsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    void update(const std::vector<ORCardSetPtr> &cardSets, bool loading);
    int cardSetCount() const { return int(m_cardSets.size()); }
    bool isLoading() const { return m_loading; }
    ORCardSetPtr cardSetAt(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<ORCardSetPtr> m_cardSets;
    bool m_loading = false;
};

// The card sets whose notes are downloading.
class LKStoreDownloadsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    void update(const std::vector<ORCardSetPtr> &cardSets);
    ORCardSetPtr cardSetAt(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<ORCardSetPtr> m_cardSets;
};

// Rows of 50 points: icon and title; white on dark grey when selected.
class LKCategoryCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Card-set rows of 70 points (title, description, count badge, download
// result icon) and the 50-point loading row "Downloading notes...".
class LKCardSetCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where a 70-point row of that width puts its badge (widget coordinates).
    static QRectF badgeRect(const QRect &row, quint64 count);
};

// Downloading rows of 50 points: title, badge, progress and a cancel
// button, which asks `cancel` to stop that row's download.
class LKDownloadingCellDelegate : public QStyledItemDelegate
{
public:
    using Cancel = std::function<void(const ORCardSetPtr &)>;
    explicit LKDownloadingCellDelegate(Cancel cancel, QObject *parent = nullptr)
        : QStyledItemDelegate(parent), m_cancel(std::move(cancel))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QRect cancelButtonRect(const QRect &row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    Cancel m_cancel;
};

} // namespace lk::cardstore
