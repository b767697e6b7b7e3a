#pragma once

// The base of every view controller of the program: the library, handed
// down to *data-sharing* children (also those not shown, such as the
// covered pages of a navigation stack), the four appear/disappear hooks,
// and what a navigation container shows while the controller is on top.
//
//     void Container::show(LKViewController *child) {
//         addDataSharingViewController(child);   // child gets our library
//         child->viewWillAppear();                // hooks: containers only
//         layout->addWidget(child->view());
//         child->viewDidAppear();
//     }
//
// Qt mapping: the library is known by forward declaration and not owned (it
// outlives the windows); the data-sharing list holds QPointers, so a
// destroyed child reads as cleared and the list compacts itself. The list
// may name a controller more than once. The navigation views are owned:
// they go with the controller unless a bar has taken and deleted them.
// `navigationViewController` is a non-owning QPointer set by the navigation
// container. The hooks are only ever called by containers.
//
// Threads: main thread only.

#include "ui/kit/LKToolbarItem.h"
#include "ui/kit/ZQViewController.h"

#include <QString>

#include <optional>

namespace lk {

class LKLibrary;

class LKViewController : public ZQViewController
{
    Q_OBJECT

public:
    explicit LKViewController(QObject *parent = nullptr);
    ~LKViewController() override;

    LKLibrary *library() const { return m_library; }
    // Stores the library first, then hands it to every live data-sharing
    // child in list order. Subclasses that override it call the base.
    virtual void setLibrary(LKLibrary *library);

    // Compacts the list and answers its live members in order.
    QList<LKViewController *> dataSharingViewControllers();
    void setDataSharingViewControllers(const QList<LKViewController *> &controllers);
    void addDataSharingViewController(LKViewController *child);
    void removeDataSharingViewController(LKViewController *child);

    virtual void viewWillAppear();
    virtual void viewDidAppear();
    virtual void viewWillDisappear();
    virtual void viewDidDisappear();

    // What a navigation container's toolbar shows while this controller is
    // on top. None and an empty list differ: with none, the content reaches
    // down over the (empty) toolbar. Subclasses may build it on demand.
    virtual std::optional<LKToolbarItems> toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(std::optional<LKToolbarItems> items) { m_toolbarItems = std::move(items); }

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QWidget *leftNavigationView() const { return m_leftNavigationView; }
    void setLeftNavigationView(QWidget *view) { m_leftNavigationView = view; }
    QWidget *rightNavigationView() const { return m_rightNavigationView; }
    void setRightNavigationView(QWidget *view) { m_rightNavigationView = view; }
    LKViewController *navigationViewController() const { return m_navigationViewController; }
    void setNavigationViewController(LKViewController *controller)
    {
        m_navigationViewController = controller;
    }
    // Points of space the tab container leaves free below this page.
    double bottomPaddingInTab() const { return m_bottomPaddingInTab; }
    void setBottomPaddingInTab(double padding) { m_bottomPaddingInTab = padding; }

private:
    void compactDataSharing();

    LKLibrary *m_library = nullptr;
    QList<QPointer<LKViewController>> m_dataSharing;
    QString m_title;
    std::optional<LKToolbarItems> m_toolbarItems;
    QPointer<QWidget> m_leftNavigationView;
    QPointer<QWidget> m_rightNavigationView;
    QPointer<LKViewController> m_navigationViewController;
    double m_bottomPaddingInTab = 0;
};

} // namespace lk
