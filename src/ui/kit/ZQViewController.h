#pragma once

// The base of every view controller: a QObject that runs one area of a
// window, with a lazily made view and a tree of *responding* children, the
// controllers whose views it currently shows.
//
//     auto *pane = new LKViewController;          // a subclass, normally
//     auto *list = new LKViewController(pane);     // QObject parent owns it
//     pane->addRespondingViewController(list);     // list joins the chain
//     windowController->addViewController(pane);   // the tree joins a window
//     pane->removeRespondingViewController(list);  // and leaves it
//
// Qt mapping: controllers are QObjects; the container that holds a child
// owns it (QObject parent or its own list). The parent and window-controller
// links are non-owning QPointers, set and cleared by containers through the
// tree operations below; the responding list holds QPointers too, so a
// destroyed child drops out of it. Adding a child that already has a parent
// throws LKException before anything changes.
//
// Threads: main thread only.

#include "ui/kit/Responder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lk {

class ZQWindowController;

class ZQViewController : public QObject, public Responder
{
    Q_OBJECT

public:
    explicit ZQViewController(QObject *parent = nullptr);
    ~ZQViewController() override;

    // The controller's view, made by loadView() on first use. The controller
    // owns it until a container's widget takes it as a child; either way
    // it goes when the controller goes.
    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    ZQViewController *parentRespondingViewController() const { return m_parent; }
    ZQWindowController *windowController() const;
    // Sets the link on this controller and its whole responding subtree;
    // nothing when the value is already held.
    void setWindowController(ZQWindowController *windowController);

    // The live responding children, in the order they were added.
    QList<ZQViewController *> respondingViewControllers() const;
    int countOfRespondingViewControllers() const { return int(respondingViewControllers().size()); }
    ZQViewController *objectInRespondingViewControllersAtIndex(int index) const
    {
        return respondingViewControllers().value(index);
    }

    // Throws LKException ("Attempt to add a responding view controller
    // which belongs to another parent.") when the child has a parent, this
    // controller included, and changes nothing then.
    void addRespondingViewController(ZQViewController *child);
    // Clears the child's links and rebuilds the chain even when the child
    // was not in the list.
    void removeRespondingViewController(ZQViewController *child);

    ZQViewController *rootRespondingViewController();
    // Every responding descendant, depth first, each child followed at once
    // by its own descendants.
    QList<ZQViewController *> descendantRespondingViewControllers() const;

    // Sent down the tree when the window is about to close; subclasses
    // stop observing there and call the base, which passes it on.
    virtual void removeObservations();

protected:
    // Makes the view; the base makes an empty widget.
    virtual QWidget *loadView();

private:
    void rebuildChain();

    QPointer<QWidget> m_view;
    QPointer<ZQViewController> m_parent;
    QPointer<ZQWindowController> m_windowController;
    QList<QPointer<ZQViewController>> m_responding;
};

} // namespace lk
