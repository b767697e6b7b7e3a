#pragma once

// The list mode's outline: a case row per leaf case, drawn full width with
// the case's title at the left and its caption at the right between thin
// separators, and under it a row per note (LKNotesListModel).
//
//     auto *outline = new LKNoteCollectionOutlineView;
//     outline->setOutlineDelegate(browser);
//     outline->setModel(listModel);
//
// Mouse: a double-click on a case row opens its configuration, without
// selecting it; a click in the flag column of a note toggles its flag,
// without changing the selection; a double-click on a note, in any of its
// columns (the flag's too), opens the note editor on the next turn of the
// event loop.
//
// Keys: Return, Enter, Backspace and Delete go to the delegate (edit,
// delete); everything else is the tree's own (arrows, type-select). While a
// cell is edited, Tab moves on to the next note's first facet once the last
// column is left, skipping case rows, and Tab out of the very last cell
// adds a note; Shift-Tab goes back to the previous note's last column.
//
// Which cells edit is the delegate's question (it may ask the person once
// before facet texts are edited as plain text).
//
// Threads: main thread only.

#include <QStyledItemDelegate>
#include <QTreeView>

namespace lk {

class LKNoteCollectionOutlineView;

class LKNoteCollectionOutlineViewDelegate
{
public:
    virtual ~LKNoteCollectionOutlineViewDelegate() = default;
    // A case row (its top-level row) was double-clicked.
    virtual void headerOfBoxWasClicked(int box) = 0;
    // A note row was double-clicked (box, note).
    virtual void outlineWantsToEditNote(int box, int note) = 0;
    // Tab left the last cell of the last row.
    virtual void outlineWantsNewNote() = 0;
    virtual bool outlineShouldEditCell(const QModelIndex &index) = 0;
    virtual void outlineToggleFlag(const QModelIndex &index) = 0;
    // Return, Enter, Backspace or Delete; answers whether it was handled.
    virtual bool outlineKeyPressed(int key) = 0;
};

class LKNoteCollectionOutlineView : public QTreeView
{
    Q_OBJECT

public:
    // How far inside a case row its separator lines run.
    static constexpr double SeparatorInset = 1.5;

    explicit LKNoteCollectionOutlineView(QWidget *parent = nullptr);

    void setOutlineDelegate(LKNoteCollectionOutlineViewDelegate *delegate) { m_delegate = delegate; }

    double mainRowHeight() const { return m_mainRowHeight; }
    void setMainRowHeight(double height);
    double titleRowHeight() const { return m_titleRowHeight; }
    void setTitleRowHeight(double height);

    // The font of the facet cells.
    QFont cellFont() const { return m_cellFont; }
    void setCellFont(const QFont &font);

    bool isEditingCell() const { return state() == EditingState; }

    static bool isCaseRow(const QModelIndex &index) { return index.isValid() && !index.parent().isValid(); }

    // The next note row from the current one, one step (1 or -1) at a time,
    // skipping case rows; invalid when there is none.
    QModelIndex nextSelectableRow(int step) const;
    // Selects the last row and edits its first facet cell.
    void editLastRow();
    // The logical column of the first facet and of the last shown column.
    int firstFacetColumn() const;
    int lastVisualColumn() const;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void editCell(const QModelIndex &index);

    LKNoteCollectionOutlineViewDelegate *m_delegate = nullptr;
    double m_mainRowHeight = 34;
    double m_titleRowHeight = 20.8f;
    QFont m_cellFont;
};

// The cells of note rows: facet texts (tinted when the note lacks the
// facet), the flag and due marks, the tags. Selected cells other than the
// Tags cell are highlighted, darker while the outline has the focus.
class LKNotesCollectionOutlineViewCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit LKNotesCollectionOutlineViewCell(LKNoteCollectionOutlineView *outline);

    static QColor highlightColor();
    static QColor inactiveHighlightColor();
    static QColor emptyColor();
    // The text of a cell: light, or black on the inactive highlight.
    static QColor textColor(bool selected, bool focused);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

private:
    LKNoteCollectionOutlineView *m_outline;
};

// Draws a case row: the title at the left, the caption right-aligned 14
// points from the right edge.
namespace LKNotesCollectionOutlineViewHeaderCell {
void draw(QPainter *painter, const QRect &frame, const QString &title, const QString &caption);
}

} // namespace lk
