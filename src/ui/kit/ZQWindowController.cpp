/*
 * Builds the responder chain of one window from its focus widget and its tree of view controllers.
 * The window is made on first demand, tagged with a property that leads back to this object and
 * watched through an event filter. Adding or removing a controller, a tree change reported by a
 * view controller and a focus change that touches the window lead to patchResponderChain(), which
 * drops the old order, computes a new one and then emits responderChainChanged(). The lists hold
 * weak pointers, and callers get copies without the dead ones.
 */
#include "ui/kit/ZQWindowController.h"

#include "ui/kit/ZQViewController.h"

#include <QApplication>
#include <QEvent>
#include <QHash>

namespace lk {

ZQWindowController::ZQWindowController(QObject *parent) : QObject(parent)
{
    // Without a QApplication, as under a plain QCoreApplication, the cast gives null and focus
    // moves do not rebuild the chain.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(application, &QApplication::focusChanged, this, &ZQWindowController::focusChanged);
}

ZQWindowController::~ZQWindowController()
{
    const QList<ZQViewController *> controllers = viewControllers();
    // The list is emptied before the links are cleared and the window is deleted, so a rebuild set
    // off in between finds no controllers.
    m_viewControllers.clear();
    for (ZQViewController *controller : controllers)
        controller->setWindowController(nullptr);
    delete m_window.data();
}

QWidget *ZQWindowController::window()
{
    if (!m_window) {
        m_window = loadWindow();
        m_window->setProperty(WindowControllerProperty, QVariant::fromValue<QObject *>(this));
        m_window->installEventFilter(this);
    }
    return m_window;
}

QWidget *ZQWindowController::loadWindow()
{
    return new QWidget;
}

ZQWindowController *ZQWindowController::forWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    // A window without the property gives an invalid QVariant, whose QObject pointer is null, so
    // the result is null too.
    return qobject_cast<ZQWindowController *>(window->property(WindowControllerProperty).value<QObject *>());
}

QList<ZQViewController *> ZQWindowController::viewControllers() const
{
    QList<ZQViewController *> live;
    for (const QPointer<ZQViewController> &controller : m_viewControllers) {
        if (controller)
            live.append(controller);
    }
    return live;
}

void ZQWindowController::addViewController(ZQViewController *controller)
{
    if (!controller)
        return;
    m_viewControllers.append(controller);
    controller->setWindowController(this);
    patchResponderChain();
}

void ZQWindowController::removeViewController(ZQViewController *controller)
{
    if (!controller)
        return;
    m_viewControllers.removeAll(QPointer<ZQViewController>(controller));
    controller->setWindowController(nullptr);
    patchResponderChain();
}

void ZQWindowController::controllerDestroyed(ZQViewController *controller)
{
    // This runs inside the controller's destructor. It has to be out of the lists before the
    // rebuild, which calls view() on the controllers it finds.
    m_viewControllers.removeAll(QPointer<ZQViewController>(controller));
    m_chain.removeAll(QPointer<ZQViewController>(controller));
    // Its QPointers are cleared already; the rebuild drops what is left.
    patchResponderChain();
}

QWidget *ZQWindowController::firstResponder()
{
    QWidget *top = window();
    QWidget *focus = top->focusWidget();
    return focus ? focus : top;
}

void ZQWindowController::patchResponderChain()
{
    m_chain.clear();
    const QList<ZQViewController *> topLevel = viewControllers();
    if (topLevel.isEmpty()) {
        emit responderChainChanged();
        return;
    }
    // Tree order; a view named twice keeps its last controller, as the
    // enclosing walk can only name one.
    QList<ZQViewController *> treeOrder;
    for (ZQViewController *controller : topLevel) {
        treeOrder.append(controller);
        treeOrder.append(controller->descendantRespondingViewControllers());
    }
    QHash<QWidget *, ZQViewController *> controllerOfView;
    for (ZQViewController *controller : treeOrder)
        controllerOfView.insert(controller->view(), controller);

    QList<ZQViewController *> ordered;
    // The climb gives the innermost controller first. take() also removes the entry, so the
    // tree-order loop below appends just the rest: with the focus in a list inside a pane the
    // order is list, pane, then the others.
    for (QWidget *widget = firstResponder(); widget; widget = widget->parentWidget()) {
        if (ZQViewController *controller = controllerOfView.take(widget))
            ordered.append(controller);
        if (widget->isWindow())
            break;
    }
    for (ZQViewController *controller : treeOrder) {
        // Of two controllers with one view, the one the hash kept passes this test. Removing its
        // entry afterwards keeps a controller that was added twice from appearing twice.
        if (controllerOfView.value(controller->view()) == controller) {
            ordered.append(controller);
            controllerOfView.remove(controller->view());
        }
    }
    for (ZQViewController *controller : ordered)
        m_chain.append(controller);
    emit responderChainChanged();
}

QList<ZQViewController *> ZQWindowController::nextResponders() const
{
    QList<ZQViewController *> live;
    for (const QPointer<ZQViewController> &controller : m_chain) {
        if (controller)
            live.append(controller);
    }
    return live;
}

void ZQWindowController::windowWillClose()
{
    for (ZQViewController *controller : viewControllers())
        controller->removeObservations();
}

bool ZQWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The close event is seen before the window handles it and is then passed on, not swallowed.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void ZQWindowController::focusChanged(QWidget *old, QWidget *now)
{
    if (!m_window)
        return;
    if ((old && old->window() == m_window) || (now && now->window() == m_window))
        patchResponderChain();
}

} // namespace lk
