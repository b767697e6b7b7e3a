/*
 * Keeps a list of pages and swaps the selected one into the controller's view, running the
 * appearance hooks and changing the responder chain with each swap. Both setters end in
 * updateSelectedViewController(), which compares the selection with the pages that have a
 * responding parent; that parent is the mark of a shown page, so a repeated call changes nothing.
 * An event filter on the view keeps the shown page's frame up to date.
 */
#include "ui/kit/LKTabViewController.h"

#include "ui/kit/LKToolbarLayout.h"

#include <QEvent>

namespace lk {

LKTabViewController::LKTabViewController(QObject *parent) : LKViewController(parent) {}

// Leaves out pages destroyed elsewhere, so positions here can differ from m_selectedTabIndex,
// which counts in m_pages: if the second of three pages is gone, the third is at 1 here but still
// selected by 2.
QList<LKViewController *> LKTabViewController::tabViewControllers() const
{
    QList<LKViewController *> live;
    for (const QPointer<LKViewController> &page : m_pages) {
        if (page)
            live.append(page);
    }
    return live;
}

LKViewController *LKTabViewController::selectedTabViewController() const
{
    if (m_selectedTabIndex < 0 || m_selectedTabIndex >= m_pages.size())
        return nullptr;
    return m_pages[m_selectedTabIndex];
}

void LKTabViewController::setSelectedTabIndex(int index)
{
    if (index == m_selectedTabIndex)
        return;
    m_selectedTabIndex = index;
    updateSelectedViewController();
}

QRect LKTabViewController::pageFrame(const LKViewController *page)
{
    // The padding stays free at the bottom.
    QRectF frame = view()->rect();
    frame.setHeight(frame.height() - page->bottomPaddingInTab());
    return integralRect(frame);
}

void LKTabViewController::updateSelectedViewController()
{
    QWidget *own = view();
    // Installed here because this is where the view is first needed; the flag keeps it to one
    // installation.
    if (!m_filtering) {
        own->installEventFilter(this);
        m_filtering = true;
    }
    LKViewController *selected = selectedTabViewController();
    // Pages are visited in list order, so going from page 1 to page 0 brings page 0 in before page
    // 1 is taken out.
    for (LKViewController *page : tabViewControllers()) {
        const bool shown = page->parentRespondingViewController() != nullptr;
        if (page != selected && shown) {
            page->viewWillDisappear();
            page->view()->hide();
            page->view()->setParent(nullptr);
            page->viewDidDisappear();
            removeRespondingViewController(page);
        } else if (page == selected && !shown) {
            page->view()->setGeometry(pageFrame(page));
            addRespondingViewController(page);
            page->viewWillAppear();
            page->view()->setParent(own);
            // QWidget::setParent() hides the widget, so show() has to come after it.
            page->view()->show();
            page->viewDidAppear();
        }
    }
}

void LKTabViewController::setTabViewControllers(const QList<LKViewController *> &pages)
{
    // Dropped pages are detached, not deleted: they remain QObject children of this controller.
    for (LKViewController *page : tabViewControllers()) {
        if (page->parentRespondingViewController())
            removeRespondingViewController(page);
        removeDataSharingViewController(page);
        // Asking isViewLoaded() first avoids building a view only to hide it.
        if (page->isViewLoaded() && page->view()->parentWidget()) {
            page->view()->hide();
            page->view()->setParent(nullptr);
        }
    }
    m_pages.clear();
    for (LKViewController *page : pages) {
        m_pages.append(page);
        page->setParent(this);
        addDataSharingViewController(page);
    }
    // Set directly, since setSelectedTabIndex(0) would return early when the index is already 0
    // and leave the new pages unshown.
    m_selectedTabIndex = 0;
    updateSelectedViewController();
}

bool LKTabViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The shown page follows the view's size.
    if (watched == view() && event->type() == QEvent::Resize) {
        if (LKViewController *page = selectedTabViewController();
            page && page->parentRespondingViewController())
            page->view()->setGeometry(pageFrame(page));
    }
    return LKViewController::eventFilter(watched, event);
}

// These four hooks pass the controller's own appearing and disappearing on to the selected page,
// after the base class has run.
void LKTabViewController::viewWillAppear()
{
    LKViewController::viewWillAppear();
    if (LKViewController *page = selectedTabViewController())
        page->viewWillAppear();
}

void LKTabViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    if (LKViewController *page = selectedTabViewController())
        page->viewDidAppear();
}

void LKTabViewController::viewWillDisappear()
{
    LKViewController::viewWillDisappear();
    if (LKViewController *page = selectedTabViewController())
        page->viewWillDisappear();
}

void LKTabViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    if (LKViewController *page = selectedTabViewController())
        page->viewDidDisappear();
}

} // namespace lk
