#include "mainwindow/LKMainWindow.h"

#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "mainwindow/LKMainWindowGeometry.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/LKToolbar.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lk {

namespace G = LKMainWindowGeometry;

const QString LKMainWindow::DidAddChildWindowNotification =
    QStringLiteral("LKMainWindowDidAddChildWindowNotification");

namespace {

const QString InsertTabSelector = QStringLiteral("insertTab:");
const QString ToolbarFadeKey = QStringLiteral("toolbarFade");

ActionRouter *router()
{
    LKApplication *application = LKApplication::instance();
    return application ? &application->actionRouter() : nullptr;
}

// On Linux the band lies below the window manager's title bar, at the top
// of the client area.
constexpr double ToolbarTopInsetInClientArea = 0.0;

} // namespace

LKMainWindowDelegate::~LKMainWindowDelegate() = default;

unsigned LKMainWindowDelegate::windowWillUseFullScreenPresentationOptions(QWidget *, unsigned proposed)
{
    return proposed;
}

QRectF LKMainWindowDelegate::windowWillPositionSheet(QWidget *, QWidget *, const QRectF &proposed)
{
    return proposed;
}

UndoManager *LKMainWindowDelegate::windowWillReturnUndoManager(QWidget *)
{
    return nullptr;
}

LKMainWindow::LKMainWindow(Environment &environment, QWidget *parent)
    : QMainWindow(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("LKMainWindow"));
    setWindowTitle(tr("Larkspan"));
    m_frameView = new QWidget(this);
    m_frameView->setObjectName(QStringLiteral("frameView"));
    m_frameView->setAutoFillBackground(true);
    QPalette palette = m_frameView->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    m_frameView->setPalette(palette);
    setCentralWidget(m_frameView);

    m_contentView = new LKBackgroundView(m_frameView);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_modeArea = new QWidget(m_contentView);
    m_modeArea->setObjectName(QStringLiteral("modeArea"));
    auto *column = new QVBoxLayout(m_contentView);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_modeArea);

    m_toolbarView = new LKToolbar(m_frameView);
    m_toolbarView->setObjectName(QStringLiteral("toolbarView"));
    m_toolbarView->setShowsLabels(false);
    m_toolbarView->setVerticalOffset(0);
    // No fill: the band shows the dark surface behind it, shared with the
    // content, and only its buttons stand out.
    m_toolbarView->resize(m_toolbarView->width(), DefaultToolbarHeight);
    m_toolbarView->raise();

    m_frameView->installEventFilter(this);
    // Alt-Tab before the focus widget sees it, and the moves and resizes of
    // every window of the program.
    qApp->installEventFilter(this);
    resize(960, 640);
    updateLayout();
}

LKMainWindow::~LKMainWindow()
{
    qApp->removeEventFilter(this);
    m_environment.scheduler().cancelPreviousRequests(this);
}

void LKMainWindow::setToolbarVisible(bool visible)
{
    if (m_toolbarShown == visible)
        return;
    m_toolbarShown = visible;
    m_toolbarView->setVisible(visible);
    updateLayout();
}

double LKMainWindow::toolbarHeight() const
{
    // A band that hides itself in full screen takes no room: it shows over
    // the content when the pointer reaches the top edge.
    return m_toolbarShown && !m_autoHidingToolbar ? double(m_toolbarView->height()) : 0.0;
}

QRectF LKMainWindow::contentRectForFrameRect(const QRectF &frame) const
{
    const double height = toolbarHeight();
    // What a plain window would give its content: all below the toolbar.
    const QRectF base = frame.adjusted(0, ToolbarTopInsetInClientArea + height, 0, 0);
    return G::contentRectForFrameRect(base, height);
}

QRectF LKMainWindow::frameRectForContentRect(const QRectF &content) const
{
    const double height = toolbarHeight();
    const QRectF base = content.adjusted(0, -(ToolbarTopInsetInClientArea + height), 0, 0);
    return G::frameRectForContentRect(base, height);
}

void LKMainWindow::updateLayout()
{
    const QRectF frame = m_frameView->rect();
    if (m_toolbarShown) {
        const QRectF band(0, 0, frame.width(), m_toolbarView->height());
        m_toolbarView->setGeometry(G::toolbarFrame(band, ToolbarTopInsetInClientArea).toRect());
        m_toolbarView->raise();
    }
    const QRect content = contentRectForFrameRect(frame).toRect();
    m_contentView->setGeometry(content);
    // The content's surface reaches up under the band, but what the content
    // shows starts below it, so that no control of a mode lies under the
    // mode buttons.
    const bool bandTakesRoom = m_toolbarShown && !m_autoHidingToolbar;
    const int covered = bandTakesRoom ? qMax(0, m_toolbarView->geometry().bottom() + 1 - content.top()) : 0;
    m_contentView->layout()->setContentsMargins(0, covered, 0, 0);
}

void LKMainWindow::addChildWindow(QWidget *child)
{
    if (!child)
        return;
    const bool wasVisible = child->isVisible();
    child->setParent(this, child->windowFlags() | Qt::Window);
    if (wasVisible)
        child->show();
    m_environment.notificationCenter().post(DidAddChildWindowNotification, this);
}

void LKMainWindow::positionSheet(QWidget *sheet)
{
    if (!sheet)
        return;
    updateLayout();
    const QRectF proposed((width() - sheet->width()) / 2.0, 0, sheet->width(), sheet->height());
    const QRectF placed = m_delegate ? m_delegate->windowWillPositionSheet(this, sheet, proposed) : proposed;
    sheet->move(mapToGlobal(placed.topLeft().toPoint()));
}

bool LKMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // The menu bar keeps its own Escape (leaving keyboard navigation).
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this &&
            !qobject_cast<QMenuBar *>(watched))
            return interceptKey(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::Resize:
    case QEvent::Move:
        if (watched == m_frameView ||
            (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()))
            updateLayout();
        break;
    case QEvent::WindowStateChange:
        // Any window leaving full screen, as the window notifications this
        // follows come from every window.
        if (watched != this && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
            const auto *change = static_cast<QWindowStateChangeEvent *>(event);
            if ((change->oldState() & Qt::WindowFullScreen) &&
                !(static_cast<QWidget *>(watched)->windowState() & Qt::WindowFullScreen))
                exitFullScreen();
        }
        break;
    case QEvent::MouseMove:
        if (m_autoHidingToolbar && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == this) {
            const QPoint at =
                m_frameView->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            m_toolbarView->setVisible(at.y() < m_toolbarView->height());
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool LKMainWindow::interceptKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::AltModifier)) {
        insertTab();
        return true;
    }
    return false;
}

void LKMainWindow::insertTab()
{
    ActionRouter *actions = router();
    if (actions && actions->targetFor(InsertTabSelector, this)) {
        actions->send(InsertTabSelector, this, this);
        return;
    }
    QWidget *focus = focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus); line && !line->isReadOnly())
        line->insert(QStringLiteral("\t"));
    else if (auto *text = qobject_cast<QTextEdit *>(focus); text && !text->isReadOnly())
        text->insertPlainText(QStringLiteral("\t"));
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus); plain && !plain->isReadOnly())
        plain->insertPlainText(QStringLiteral("\t"));
    else
        beep();
}

void LKMainWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape arrives here only when the focus widget and its ancestors left
    // it alone (a field being renamed cancels its edit and keeps the key):
    // it then means "go back" to whoever in the chain takes it. With no
    // taker it is ignored silently, so the chain's key handlers still see it.
    if (event->key() == Qt::Key_Escape) {
        ActionRouter *actions = router();
        if (actions && actions->targetFor(LKNavigationViewController::BackSelector, this)) {
            actions->send(LKNavigationViewController::BackSelector, this, this);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void LKMainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool was = change->oldState() & Qt::WindowFullScreen;
    const bool is = windowState() & Qt::WindowFullScreen;
    if (!was && is)
        enterFullScreen();
    else if (was && !is)
        exitFullScreen();
}

void LKMainWindow::enterFullScreen()
{
    const unsigned options =
        m_delegate ? m_delegate->windowWillUseFullScreenPresentationOptions(this, 0) : 0u;
    m_autoHidingToolbar = m_toolbarShown && (options & G::AutoHideToolbarOption);
    if (m_autoHidingToolbar)
        m_toolbarView->hide();
    // The content takes the band's room at once, whoever asked for full
    // screen (the View menu or the window manager).
    updateLayout();
}

void LKMainWindow::exitFullScreen()
{
    m_autoHidingToolbar = false;
    m_toolbarView->hide();
    updateLayout();
    Scheduler &scheduler = m_environment.scheduler();
    scheduler.cancelPreviousRequests(this, ToolbarFadeKey);
    QPointer<LKMainWindow> self(this);
    scheduler.schedule(
        ToolbarFadeDelay,
        [self] {
            if (!self || !self->m_toolbarShown)
                return;
            self->updateLayout();
            LKToolbar *band = self->m_toolbarView;
            band->show();
            auto *effect = new QGraphicsOpacityEffect(band);
            effect->setOpacity(0.0);
            band->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", self);
            fade->setDuration(int(ToolbarFadeDuration * 1000));
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            // The effect only slows painting once the band is opaque again.
            connect(fade, &QPropertyAnimation::finished, band, [band] { band->setGraphicsEffect(nullptr); });
            self->m_toolbarAnimation = fade;
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        },
        FireMode::Common, this, ToolbarFadeKey);
}

void LKMainWindow::beep()
{
    QApplication::beep();
}

} // namespace lk
