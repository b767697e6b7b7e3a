#pragma once

// The slide navigator: a table of the session's slide sets in the
// slideshow's order (one row per stored occurrence, so a row index is an
// occurrence index), with the prompt's picture (or the placeholder of a
// facet without one) and text, and the grade of each set as a badge. A
// choice of row is told to the delegate, which moves the session there.
// The popover that shows it belongs to the screen's media part.
//
// The rows come from the kit's LKObjectItemModel: a change of the library
// arrives as row inserts, removes and moves, never a reset.
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"
#include "ui/kit/LKObjectItemModel.h"

#include <QObject>
#include <QPointer>
#include <QTableView>

#include <memory>

namespace lk {

class Environment;
class LKSlideshow;
class LKSlideshowNavigationTableViewController;

class LKSlideshowNavigationTableViewControllerDelegate
{
public:
    virtual ~LKSlideshowNavigationTableViewControllerDelegate() = default;
    virtual void slideshowNavigationTableViewControllerSelectionDidChange(
        LKSlideshowNavigationTableViewController *navigator) = 0;
};

// The size, in points, of the pictures beside the prompts.
inline constexpr QSize NavigatorPictureSize(32, 24);

class LKSlideshowNavigationTableViewController : public QObject, public LKObjectItemModel::Client
{
    Q_OBJECT

public:
    enum Column
    {
        NumberColumn = 0,
        PromptColumn = 1,
        GradeColumn = 2,
    };

    explicit LKSlideshowNavigationTableViewController(Environment &environment, QObject *parent = nullptr);
    ~LKSlideshowNavigationTableViewController() override;

    LKSlideshow *slideshow() const { return m_slideshow; }
    void setSlideshow(LKSlideshow *slideshow);
    LKSlideshowNavigationTableViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKSlideshowNavigationTableViewControllerDelegate *delegate) { m_delegate = delegate; }

    // The selected row (an occurrence index), -1 without one.
    int selectionIndex() const;
    // Selects the row and scrolls it into view; the delegate is not told.
    void setSelectionIndex(int index);

    QWidget *view();
    QTableView *tableView() const { return m_table; }
    LKObjectItemModel *model() const { return m_model.get(); }

    // The rows (LKObjectItemModel::Client).
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent) override;
    QVariant data(ManagedObjectContext &context, const RowKey &row, int column, int role) override;
    int columnCount() const override { return 3; }

private:
    Environment &m_environment;
    LKSlideshow *m_slideshow = nullptr;
    ObjectID m_slideshowId;
    LKSlideshowNavigationTableViewControllerDelegate *m_delegate = nullptr;
    std::unique_ptr<LKObjectItemModel> m_model;
    QPointer<QTableView> m_table;
    bool m_settingSelection = false;
};

} // namespace lk
