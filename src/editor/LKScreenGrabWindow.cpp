#include "editor/LKScreenGrabWindow.h"

#include "editor/LKScreenGrabView.h"

#include <QCloseEvent>
#include <QScreen>

namespace lk {

LKScreenGrabWindow::LKScreenGrabWindow(QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(tr("Screen Grab"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (screen) {
        // The native window is made on that screen (with several X screens
        // each has its own root window), then covers all of it.
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

LKScreenGrabWindow::~LKScreenGrabWindow()
{
    // The view goes with its window; a grab still open ends first.
    if (m_content)
        m_content->windowWillBeDestroyed();
}

void LKScreenGrabWindow::setContentView(LKScreenGrabView *view)
{
    m_content = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void LKScreenGrabWindow::closeQuietly()
{
    m_closingQuietly = true;
    close();
    m_closingQuietly = false;
}

void LKScreenGrabWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_closingQuietly && m_content)
        m_content->windowWasClosed();
}

void LKScreenGrabWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

} // namespace lk
