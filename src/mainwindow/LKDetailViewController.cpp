#include "mainwindow/LKDetailViewController.h"

#include "foundation/Error.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QEvent>

namespace lk {

LKDetailViewController::LKDetailViewController(Environment &environment, QObject *parent)
    : LKDetailViewController(environment, Parts{}, parent)
{
}

LKDetailViewController::LKDetailViewController(Environment &environment, const Parts &parts, QObject *parent)
    : LKViewController(parent), m_navigation(new LKNavigationViewController(environment, this))
{
    m_navigation->setObjectName(QStringLiteral("hostedNavigationViewController"));
    // A window built without a part (its own tests) shows an empty pane.
    m_notesCollection =
        parts.notesCollectionViewController ? parts.notesCollectionViewController : new LKViewController;
    m_notesCollection->setParent(this);
    m_touchDevices =
        parts.touchDevicesViewController ? parts.touchDevicesViewController : new LKViewController;
    m_touchDevices->setParent(this);
    awakeFromNib();
}

LKDetailViewController::~LKDetailViewController() = default;

void LKDetailViewController::awakeFromNib()
{
    if (m_awoken)
        return;
    m_awoken = true;
    m_displayedDetailType = NavigationDetail;
    addRespondingViewController(m_navigation);
    addDataSharingViewController(m_navigation);
    m_displayed = m_navigation;
    // The notes browser becomes the root of the stack here rather than when
    // the pane's view loads: a push rebuilds the window's responder chain,
    // which asks every controller for its view, this pane's included, and
    // so would load the pane's view again from inside its own loading.
    m_navigation->pushViewController(m_notesCollection);
}

QWidget *LKDetailViewController::loadView()
{
    QWidget *pane = LKViewController::loadView();
    pane->setObjectName(QStringLiteral("detailPane"));
    pane->installEventFilter(this);
    m_displayed->view()->setParent(pane);
    m_displayed->view()->show();
    // The view is ours to size before it is kept; the base's view() stores
    // it after we return, so size from the pane given here.
    m_displayed->view()->setGeometry(shownViewFrame(pane->rect()));
    return pane;
}

bool LKDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && isViewLoaded() && watched == view())
        resizeViews();
    return LKViewController::eventFilter(watched, event);
}

QRect LKDetailViewController::shownViewFrame(const QRect &paneBounds)
{
    return paneBounds.adjusted(-1, -1, 1, 1);
}

void LKDetailViewController::resizeViews()
{
    if (!isViewLoaded())
        return;
    const QRect frame = shownViewFrame(view()->rect());
    m_navigation->view()->setGeometry(frame);
    if (m_touchDevices && m_touchDevices->isViewLoaded())
        m_touchDevices->view()->setGeometry(frame);
}

LKViewController *LKDetailViewController::controllerForType(unsigned type) const
{
    switch (type) {
    case TouchDevicesDetail:
        return m_touchDevices;
    case NavigationDetail:
        return m_navigation;
    default:
        return nullptr;
    }
}

void LKDetailViewController::setDisplayedDetailType(unsigned type)
{
    if (type == m_displayedDetailType)
        return;
    // Checked before the shown controller leaves the trees, so that a bad
    // type leaves the pane as it was.
    LKViewController *next = controllerForType(type);
    if (type != TouchDevicesDetail && type != NavigationDetail)
        throw LKException(QStringLiteral("Bad detail type"));
    if (!next)
        throw LKException(QStringLiteral("The pane of detail type %1 is gone").arg(type));

    LKViewController *old = m_displayed;
    QWidget *oldView = old && old->isViewLoaded() ? old->view() : nullptr;
    if (old) {
        old->viewWillDisappear();
        removeDataSharingViewController(old);
        removeRespondingViewController(old);
    }

    m_displayed = next;
    addRespondingViewController(next);
    addDataSharingViewController(next);
    next->viewWillAppear();

    if (isViewLoaded()) {
        QWidget *pane = view();
        if (oldView) {
            oldView->hide();
            oldView->setParent(nullptr);
        }
        next->view()->setParent(pane);
        next->view()->show();
        resizeViews();
    }

    if (old)
        old->viewDidDisappear();
    next->viewDidAppear();
    m_displayedDetailType = type;
}

void LKDetailViewController::viewWillAppear()
{
    LKViewController::viewWillAppear();
    m_navigation->viewWillAppear();
}

void LKDetailViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    m_navigation->viewDidAppear();
}

void LKDetailViewController::viewWillDisappear()
{
    LKViewController::viewWillDisappear();
    m_navigation->viewWillDisappear();
}

void LKDetailViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    m_navigation->viewDidDisappear();
}

} // namespace lk
