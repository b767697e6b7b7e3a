/*
 * Keeps a tree of view controllers in step with the window controller above it. A child joins or
 * leaves in a fixed order: the list of children, the parent link, the window link of its whole
 * subtree, then a rebuild of the responder chain, which walks the finished tree. A view is made at
 * first need, and that need may be the rebuild itself, since it asks attached controllers for
 * their views. The downward walks use a filtered copy of the child list, so links to destroyed
 * children are skipped.
 */
#include "ui/kit/ZQViewController.h"

#include "foundation/Error.h"
#include "ui/kit/ZQWindowController.h"

namespace lk {

ZQViewController::ZQViewController(QObject *parent) : QObject(parent) {}

ZQViewController::~ZQViewController()
{
    // A controller that goes while attached leaves the tree first, so that
    // no chain keeps a dangling link to it.
    if (m_parent)
        m_parent->m_responding.removeAll(QPointer<ZQViewController>(this));
    // Responding children are unlinked here, not deleted. Those that are also QObject children go
    // later, in QObject's destructor, and must not point back at this controller by then.
    for (const QPointer<ZQViewController> &child : std::as_const(m_responding)) {
        if (child) {
            child->m_parent = nullptr;
            child->setWindowController(nullptr);
        }
    }
    // The link is cleared before the call and the view deleted after it: controllerDestroyed()
    // rebuilds the chain, and that walk may still climb from the focus widget through this view.
    ZQWindowController *windowController = m_windowController;
    m_windowController = nullptr;
    if (windowController)
        windowController->controllerDestroyed(this);
    delete m_view.data();
}

ZQWindowController *ZQViewController::windowController() const
{
    return m_windowController;
}

QWidget *ZQViewController::view()
{
    if (!m_view)
        m_view = loadView();
    return m_view;
}

QWidget *ZQViewController::loadView()
{
    return new QWidget;
}

void ZQViewController::setWindowController(ZQWindowController *windowController)
{
    // An equal value ends the walk here without a look at the subtree, because children take their
    // parent's value when they are added.
    if (m_windowController == windowController)
        return;
    m_windowController = windowController;
    for (ZQViewController *child : respondingViewControllers())
        child->setWindowController(windowController);
}

QList<ZQViewController *> ZQViewController::respondingViewControllers() const
{
    QList<ZQViewController *> live;
    live.reserve(m_responding.size());
    for (const QPointer<ZQViewController> &child : m_responding) {
        if (child)
            live.append(child);
    }
    return live;
}

void ZQViewController::addRespondingViewController(ZQViewController *child)
{
    if (!child)
        throw InvalidArgumentException(QStringLiteral("Attempt to add a null responding view controller."));
    if (child->m_parent)
        throw LKException(
            QStringLiteral("Attempt to add a responding view controller which belongs to another parent."));
    m_responding.append(child);
    child->m_parent = this;
    child->setWindowController(m_windowController);
    rebuildChain();
}

void ZQViewController::removeRespondingViewController(ZQViewController *child)
{
    if (!child)
        return;
    m_responding.removeAll(QPointer<ZQViewController>(child));
    child->m_parent = nullptr;
    child->setWindowController(nullptr);
    rebuildChain();
}

ZQViewController *ZQViewController::rootRespondingViewController()
{
    ZQViewController *root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

QList<ZQViewController *> ZQViewController::descendantRespondingViewControllers() const
{
    QList<ZQViewController *> all;
    for (ZQViewController *child : respondingViewControllers()) {
        all.append(child);
        all.append(child->descendantRespondingViewControllers());
    }
    return all;
}

void ZQViewController::removeObservations()
{
    for (ZQViewController *child : respondingViewControllers())
        child->removeObservations();
}

void ZQViewController::rebuildChain()
{
    if (m_windowController)
        m_windowController->patchResponderChain();
}

} // namespace lk
