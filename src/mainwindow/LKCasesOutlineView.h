#pragma once

// The source list's tree view and its selection model.
//
// The view draws on the pane's background (no base of its own), never
// shows a branch indicator for the LIBRARY row, clears the selection on a
// click below the rows, selects the row under a right click (unless it is
// already selected) before the context menu, sends Backspace and Delete to
// its delete handler, tells the card grid to select its first note when Tab
// moves there, and drops Shift-Tab in full screen. Drags and drops go to
// the source list's model (LKCasesSourceListModel), which decides; the view
// only finds the target row and the child index (-1: onto the row).
//
// The selection model filters every proposed selection through the
// controller's rule (one device alone, or cases only; never a heading)
// before it takes effect, and reports the result as one change.
//
// Threads: main thread only.

#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <functional>

class QMenu;

namespace lk {

class LKCasesSourceListModel;

class LKCasesSelectionModel : public QItemSelectionModel
{
    Q_OBJECT

public:
    using Filter = std::function<QModelIndexList(const QModelIndexList &proposed)>;
    LKCasesSelectionModel(QAbstractItemModel *model, Filter filter, QObject *parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    Filter m_filter;
};

class LKCasesOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit LKCasesOutlineView(QWidget *parent = nullptr);

    // Backspace and Delete outside title editing.
    void setDeleteHandler(std::function<void()> handler) { m_delete = std::move(handler); }
    void setContextMenu(QMenu *menu) { m_contextMenu = menu; }
    QMenu *contextMenu() const { return m_contextMenu; }
    // Called when Tab leaves for the widget; the card grid answers by
    // selecting its first note when it has no selection.
    void setTabIntoHandler(std::function<void(QWidget *next)> handler) { m_tabInto = std::move(handler); }
    // Whether a row's title is being edited (Delete then edits the text).
    bool isEditingTitle() const { return state() == EditingState; }

    // The drop target under a point of the viewport: the row's index and
    // the child index (-1 onto the row); below the rows, the end of STACKS.
    struct DropPlace
    {
        QModelIndex item;
        int childIndex = -1;
        bool valid = false;
    };
    DropPlace dropPlaceAt(const QPoint &viewportPoint) const;

protected:
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    unsigned validate(QDropEvent *event, DropPlace *place);
    // The model when it is the source list's; null otherwise.
    LKCasesSourceListModel *sourceListModel() const;

    std::function<void()> m_delete;
    QPointer<QMenu> m_contextMenu;
    std::function<void(QWidget *)> m_tabInto;
    QRect m_dropIndicator;
};

} // namespace lk
