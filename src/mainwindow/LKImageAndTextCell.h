#pragma once

// The source list's cell: an 18-point icon, the title truncated at the
// tail, and at the right a two-part badge with the number of notes and, to
// its left, the number due for study. A row with neither icon nor count but
// a title is a group heading, drawn as a plain title centred vertically.
// The geometry and colours are SourceListCellGeometry's; this delegate only
// paints and places the title editor over the title alone.
//
// Renaming goes to the model as the row's new EditRole value (the source
// list takes a user's own case only, and refuses a blank name), typed in an
// opaque field over the title.
//
// Threads: main thread only.

#include <QStyledItemDelegate>

#include <optional>

namespace lk {

class LKImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 22;

    explicit LKImageAndTextCell(QObject *parent = nullptr);

    // The badge font: bold, 9 points as the platform counts them.
    static QFont badgeFont();

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The badge rectangles of a row in a cell frame (none without a count).
    struct Badges
    {
        QRectF count;
        std::optional<QRectF> due;
    };
    static std::optional<Badges> badgesForIndex(const QRectF &cell, const QModelIndex &index);
};

} // namespace lk
