/*
 * Passes one library pointer on to a list of weakly held child controllers. Controllers joining
 * the list receive the current library, those leaving it receive null. Destroyed children are
 * dropped when the list is read, a child is removed or the library changes.
 */
#include "ui/kit/LKViewController.h"

namespace lk {

LKViewController::LKViewController(QObject *parent) : ZQViewController(parent) {}

LKViewController::~LKViewController()
{
    // A QPointer reads null once its widget is gone, so a view deleted elsewhere, or set on both
    // sides, is not deleted twice.
    delete m_leftNavigationView.data();
    delete m_rightNavigationView.data();
}

void LKViewController::setLibrary(LKLibrary *library)
{
    m_library = library;
    compactDataSharing();
    // A copy: a child's setLibrary may change this list.
    const QList<QPointer<LKViewController>> members = m_dataSharing;
    for (const QPointer<LKViewController> &member : members) {
        if (member)
            member->setLibrary(library);
    }
}

QList<LKViewController *> LKViewController::dataSharingViewControllers()
{
    compactDataSharing();
    QList<LKViewController *> live;
    for (const QPointer<LKViewController> &member : std::as_const(m_dataSharing))
        live.append(member);
    return live;
}

void LKViewController::setDataSharingViewControllers(const QList<LKViewController *> &controllers)
{
    // Old members are cleared before the new ones are served, so a controller in both lists ends
    // up with the library, not null.
    const QList<QPointer<LKViewController>> old = m_dataSharing;
    for (const QPointer<LKViewController> &member : old) {
        if (member)
            member->setLibrary(nullptr);
    }
    m_dataSharing.clear();
    for (LKViewController *controller : controllers)
        m_dataSharing.append(controller);
    const QList<QPointer<LKViewController>> now = m_dataSharing;
    for (const QPointer<LKViewController> &member : now) {
        if (member)
            member->setLibrary(m_library);
    }
}

void LKViewController::addDataSharingViewController(LKViewController *child)
{
    if (!child)
        return;
    m_dataSharing.append(child);
    child->setLibrary(m_library);
}

void LKViewController::removeDataSharingViewController(LKViewController *child)
{
    if (!child)
        return;
    child->setLibrary(nullptr);
    // Drops every entry for the child, since adding does not check for duplicates.
    m_dataSharing.removeAll(QPointer<LKViewController>(child));
    compactDataSharing();
}

void LKViewController::compactDataSharing()
{
    m_dataSharing.removeIf([](const QPointer<LKViewController> &member) { return member.isNull(); });
}

void LKViewController::viewWillAppear() {}
void LKViewController::viewDidAppear() {}
void LKViewController::viewWillDisappear() {}
void LKViewController::viewDidDisappear() {}

} // namespace lk
