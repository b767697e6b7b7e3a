#pragma once

// Shows one of several pages at a time in its own view, like a tab view
// without tabs; the owner chooses the page by index.
//
//     auto *tabs = new LKTabViewController;
//     tabs->setTabViewControllers({general, schedule});   // page 0 shown
//     tabs->setSelectedTabIndex(1);                       // hooks, chain
//
// The pages are QObject children of the tab controller and all are
// data-sharing children (all hold the library); only the shown page is a
// responding child. A page fills the view but for its bottomPaddingInTab
// at the bottom. An index outside the list shows no page.
//
// Threads: main thread only.

#include "ui/kit/LKViewController.h"

namespace lk {

class LKTabViewController : public LKViewController
{
    Q_OBJECT

public:
    explicit LKTabViewController(QObject *parent = nullptr);

    QList<LKViewController *> tabViewControllers() const;
    void setTabViewControllers(const QList<LKViewController *> &pages);
    int selectedTabIndex() const { return m_selectedTabIndex; }
    // Nothing when the index is the one already selected.
    void setSelectedTabIndex(int index);
    LKViewController *selectedTabViewController() const;
    void updateSelectedViewController();

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect pageFrame(const LKViewController *page);

    QList<QPointer<LKViewController>> m_pages;
    int m_selectedTabIndex = 0;
    bool m_filtering = false;
};

} // namespace lk
