/*
 * Shows the controller's view in a bubble and holds the caller in a local event loop until the
 * panel ends. dismiss(), called directly or through the window's closed signal, stops that loop
 * and takes the window down. m_loop points at a loop on the stack of showViewForHostView(), so it
 * is cleared before that method returns.
 */
#include "ui/kit/LKAttachedViewController.h"

#include "foundation/Scheduler.h"
#include "ui/kit/LKAttachedWindow.h"

#include <QEventLoop>

namespace lk {

LKAttachedViewController::LKAttachedViewController(Scheduler &scheduler, QObject *parent)
    : LKViewController(parent), m_scheduler(scheduler)
{
}

LKAttachedViewController::~LKAttachedViewController()
{
    if (m_loop)
        m_loop->quit();
    // The window's destructor lets go of the view first, so the view is not deleted as its child.
    delete m_attachedWindow.data();
}

void LKAttachedViewController::showViewForHostView(QWidget *host)
{
    if (m_attachedWindow)
        dismiss();
    QWidget *hostWindow = host ? host->window() : nullptr;
    const QPoint spot = host ? host->mapTo(hostWindow, host->rect().center()) : QPoint();
    m_attachedWindow = new LKAttachedWindow(view(), hostWindow, spot);
    connect(m_attachedWindow, &LKAttachedWindow::closed, this, [this] {
        if (!m_dismissing)
            dismiss();
    });
    m_attachedWindow->show();
    m_attachedWindow->raise();
    viewDidAppear();

    ModalScope modal(m_scheduler);
    QEventLoop loop;
    m_loop = &loop;
    emit attachedWindowShown();
    // If the panel was dismissed before this point, its quit() came too early to stop exec().
    if (m_attachedWindow)
        loop.exec();
    m_loop = nullptr;
}

void LKAttachedViewController::dismiss()
{
    m_dismissing = true;
    // Only the loop this controller runs: another one (a panel shown from
    // inside this one, or the presenter's alert) is not ours to stop.
    if (m_loop)
        m_loop->quit();
    if (LKAttachedWindow *window = m_attachedWindow) {
        m_attachedWindow = nullptr;
        window->releaseView();
        window->hide();
        window->deleteLater();
    }
    m_dismissing = false;
    if (m_delegate)
        m_delegate->attachedViewControllerDidDismiss(this);
    viewDidDisappear();
}

} // namespace lk
