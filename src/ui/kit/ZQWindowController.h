#pragma once

// Runs one top-level window: holds the window's top-level view controllers
// and keeps the responder chain of the window in order.
//
//     auto *windowController = new ZQWindowController;   // makes its window
//     windowController->addViewController(sourceList);    // joins the chain
//     windowController->window()->show();
//     router.send(QStringLiteral("delete:"), sender);     // reaches it
//
// Qt mapping: the window controller owns its top-level window (a QWidget
// without parent). The window's first responder is its focus widget, else
// the window itself. The chain after the window controller is rebuilt on
// every QApplication::focusChanged that touches the window and after every
// change of the tree: first the controllers whose views enclose the first
// responder, innermost first, then the other attached controllers in tree
// order (top-level controllers in order, each followed by its descendants).
// A controller appears once, under the innermost view it owns. Closing the
// window sends removeObservations() down the tree.
//
// Threads: main thread only.

#include "ui/kit/Responder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lk {

class ZQViewController;

class ZQWindowController : public QObject, public Responder
{
    Q_OBJECT

public:
    // The dynamic property of the window that names its window controller
    // (a QObject *), for the router.
    static constexpr const char *WindowControllerProperty = "lkWindowController";

    explicit ZQWindowController(QObject *parent = nullptr);
    ~ZQWindowController() override;

    // The window, made by loadWindow() on first use; owned.
    QWidget *window();
    static ZQWindowController *forWindow(const QWidget *window);

    QList<ZQViewController *> viewControllers() const;
    int countOfViewControllers() const { return int(viewControllers().size()); }
    ZQViewController *objectInViewControllersAtIndex(int index) const
    {
        return viewControllers().value(index);
    }
    void addViewController(ZQViewController *controller);
    void removeViewController(ZQViewController *controller);

    // The focus widget of the window, else the window.
    QWidget *firstResponder();

    // Rebuilds the order of the controllers after this window controller.
    void patchResponderChain();
    // That order: what follows this window controller in the chain.
    QList<ZQViewController *> nextResponders() const;

signals:
    void responderChainChanged();

protected:
    virtual QWidget *loadWindow();
    // The window is closing: the tree stops observing.
    virtual void windowWillClose();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ZQViewController;
    void controllerDestroyed(ZQViewController *controller);
    void focusChanged(QWidget *old, QWidget *now);

    QPointer<QWidget> m_window;
    QList<QPointer<ZQViewController>> m_viewControllers;
    QList<QPointer<ZQViewController>> m_chain;
};

} // namespace lk
