#include "ui/kit/LKPopover.h"

#include "foundation/Logging.h"
#include "ui/kit/LKViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace lk {

// The popover's window: a frameless tool window over the host's window,
// drawn as a bubble whose arrow points at the anchor.
class LKPopoverWindow : public QWidget
{
public:
    LKPopoverWindow(LKPopover *popover, QWidget *hostWindow)
        : QWidget(hostWindow, Qt::Tool | Qt::FramelessWindowHint), m_popover(popover)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("popoverWindow"));
    }

    void setLook(LKPopover::Appearance appearance)
    {
        m_appearance = appearance;
        QPalette colours = palette();
        if (appearance == LKPopover::HeadsUpDisplay) {
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
                colours.setColor(role, Qt::white);
            colours.setColor(QPalette::Window, fill());
        } else {
            colours = QApplication::palette(this);
        }
        setPalette(colours);
        update();
    }

    void setPlacement(const LKPopover::Placement &placement)
    {
        m_placement = placement;
        setGeometry(placement.frame);
        update();
    }

    QColor fill() const
    {
        return m_appearance == LKPopover::HeadsUpDisplay ? QColor(28, 28, 28, 235) : QColor(246, 246, 246);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int a = LKPopover::ArrowHeight;
        const double half = LKPopover::ArrowBaseWidth / 2.0;
        const double tip = m_placement.arrowTip;
        QRectF body(rect());
        QPolygonF arrow;
        switch (m_placement.edge) {
        case LKPopover::MaxYEdge: // below the anchor: arrow on top, pointing up
            body.setTop(a);
            arrow << QPointF(tip - half, a + 0.5) << QPointF(tip, 0) << QPointF(tip + half, a + 0.5);
            break;
        case LKPopover::MinYEdge:
            body.setBottom(height() - a);
            arrow << QPointF(tip - half, height() - a - 0.5) << QPointF(tip, height())
                  << QPointF(tip + half, height() - a - 0.5);
            break;
        case LKPopover::MaxXEdge: // right of the anchor: arrow on the left
            body.setLeft(a);
            arrow << QPointF(a + 0.5, tip - half) << QPointF(0, tip) << QPointF(a + 0.5, tip + half);
            break;
        case LKPopover::MinXEdge:
            body.setRight(width() - a);
            arrow << QPointF(width() - a - 0.5, tip - half) << QPointF(width(), tip)
                  << QPointF(width() - a - 0.5, tip + half);
            break;
        }
        QPainterPath bubble;
        bubble.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), LKPopover::CornerRadius,
                              LKPopover::CornerRadius);
        QPainterPath pointer;
        pointer.addPolygon(arrow);
        pointer.closeSubpath();
        const QPainterPath shape = bubble.united(pointer);
        painter.fillPath(shape, fill());
        painter.setPen(QPen(QColor(0, 0, 0, m_appearance == LKPopover::HeadsUpDisplay ? 140 : 60), 1.0));
        painter.drawPath(shape);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Reaches here only when the focused content left it alone.
        if (event->key() == Qt::Key_Escape && m_popover &&
            m_popover->behavior() != LKPopover::ApplicationDefined) {
            event->accept();
            m_popover->closeByBehavior();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QPointer<LKPopover> m_popover;
    LKPopover::Appearance m_appearance = LKPopover::Minimal;
    LKPopover::Placement m_placement{};
};

namespace {

// Swallows what is left of a click whose press closed a popover: the
// release of that button (views act on it: the slide, buttons) and the
// context menu a right press asks for. Lives on the application, not on the
// popover, since the popover's delegate may delete it on closing. A new
// press means the release went elsewhere (outside the program): it passes
// and the eater goes.
class ClickEater : public QObject
{
public:
    static void eatRestOfClick(Qt::MouseButton button)
    {
        if (!qApp)
            return;
        auto *eater = new ClickEater(button);
        qApp->installEventFilter(eater);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Widgets only: the window's own handling of the release must run,
        // or it would keep sending the mouse to the widget pressed before.
        if (m_done || !watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() != m_button)
                return false;
            finish();
            event->accept();
            return true;
        case QEvent::ContextMenu:
            event->accept();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            finish();
            return false;
        default:
            return false;
        }
    }

private:
    explicit ClickEater(Qt::MouseButton button) : QObject(qApp), m_button(button) {}
    void finish()
    {
        m_done = true;
        qApp->removeEventFilter(this);
        deleteLater();
    }

    Qt::MouseButton m_button;
    bool m_done = false;
};

bool fitsIn(const QRect &frame, const QRect &screen, LKPopover::Edge edge)
{
    switch (edge) {
    case LKPopover::MinYEdge:
        return frame.top() >= screen.top();
    case LKPopover::MaxYEdge:
        return frame.bottom() <= screen.bottom();
    case LKPopover::MinXEdge:
        return frame.left() >= screen.left();
    case LKPopover::MaxXEdge:
        return frame.right() <= screen.right();
    }
    return true;
}

LKPopover::Edge opposite(LKPopover::Edge edge)
{
    switch (edge) {
    case LKPopover::MinXEdge:
        return LKPopover::MaxXEdge;
    case LKPopover::MaxXEdge:
        return LKPopover::MinXEdge;
    case LKPopover::MinYEdge:
        return LKPopover::MaxYEdge;
    case LKPopover::MaxYEdge:
        return LKPopover::MinYEdge;
    }
    return edge;
}

} // namespace

LKPopover::Placement LKPopover::place(const QRect &anchor, const QSize &contentSize, Edge preferred,
                                      const QRect &screen)
{
    const int m = ContentMargin, a = ArrowHeight;
    const QSize body(std::max(contentSize.width(), 0) + 2 * m, std::max(contentSize.height(), 0) + 2 * m);
    auto frameOn = [&](Edge edge) {
        const bool vertical = edge == MinYEdge || edge == MaxYEdge;
        const QSize size =
            vertical ? QSize(body.width(), body.height() + a) : QSize(body.width() + a, body.height());
        QRect frame(QPoint(), size);
        const QPoint centre(anchor.x() + anchor.width() / 2, anchor.y() + anchor.height() / 2);
        switch (edge) {
        case MaxYEdge:
            frame.moveTopLeft(QPoint(centre.x() - size.width() / 2, anchor.bottom() + 1));
            break;
        case MinYEdge:
            frame.moveBottomLeft(QPoint(centre.x() - size.width() / 2, anchor.top() - 1));
            break;
        case MaxXEdge:
            frame.moveTopLeft(QPoint(anchor.right() + 1, centre.y() - size.height() / 2));
            break;
        case MinXEdge:
            frame.moveTopRight(QPoint(anchor.left() - 1, centre.y() - size.height() / 2));
            break;
        }
        return frame;
    };
    Edge edge = preferred;
    QRect frame = frameOn(edge);
    if (!screen.isEmpty() && !fitsIn(frame, screen, edge)) {
        const QRect other = frameOn(opposite(edge));
        if (fitsIn(other, screen, opposite(edge))) {
            edge = opposite(edge);
            frame = other;
        }
    }
    const bool vertical = edge == MinYEdge || edge == MaxYEdge;
    // Along the edge: kept on the screen where it can be.
    if (!screen.isEmpty()) {
        if (vertical) {
            frame.moveLeft(std::clamp(frame.left(), screen.left(),
                                      std::max(screen.left(), screen.right() - frame.width() + 1)));
        } else {
            frame.moveTop(std::clamp(frame.top(), screen.top(),
                                     std::max(screen.top(), screen.bottom() - frame.height() + 1)));
        }
    }
    // The arrow points at the anchor's middle, but never leaves the body's
    // straight part.
    const int along = vertical ? anchor.x() + anchor.width() / 2 - frame.left()
                               : anchor.y() + anchor.height() / 2 - frame.top();
    const int lowest = CornerRadius + ArrowBaseWidth / 2;
    const int highest = (vertical ? frame.width() : frame.height()) - lowest;
    const int tip = highest >= lowest ? std::clamp(along, lowest, highest)
                                      : (vertical ? frame.width() : frame.height()) / 2;
    QRect content(QPoint(m, m), contentSize.expandedTo(QSize(0, 0)));
    if (edge == MaxYEdge)
        content.translate(0, a);
    else if (edge == MaxXEdge)
        content.translate(a, 0);
    return Placement{frame, edge, tip, content};
}

LKPopover::LKPopover(QObject *parent) : QObject(parent) {}

LKPopover::~LKPopover()
{
    if (qApp)
        qApp->removeEventFilter(this);
    takeContentViewBack();
    delete m_window.data();
}

QWidget *LKPopover::window() const
{
    return m_shown ? m_window.data() : nullptr;
}

void LKPopover::setAppearance(Appearance appearance)
{
    m_appearance = appearance;
    if (m_window)
        m_window->setLook(appearance);
}

void LKPopover::setContentSize(const QSize &size)
{
    m_contentSize = size;
    if (m_shown)
        place();
}

void LKPopover::setContentViewController(LKViewController *controller)
{
    if (controller == m_content)
        return;
    if (m_content)
        disconnect(m_content, nullptr, this, nullptr);
    takeContentViewBack();
    m_content = controller;
    if (controller) {
        connect(controller, &QObject::destroyed, this, [this] {
            // Its view went with it: nothing left to show.
            if (m_shown)
                close();
        });
    }
    if (m_shown) {
        attachContentView();
        place();
    }
}

void LKPopover::attachContentView()
{
    if (!m_content || !m_window)
        return;
    QWidget *view = m_content->view();
    view->setParent(m_window);
    view->show();
}

void LKPopover::takeContentViewBack()
{
    if (!m_content || !m_content->isViewLoaded() || !m_window)
        return;
    QWidget *view = m_content->view();
    if (view->parentWidget() == m_window) {
        view->hide();
        view->setParent(nullptr);
    }
}

bool LKPopover::showRelativeToRect(const QRect &rect, QWidget *host, Edge preferredEdge)
{
    if (!host || !host->window()->isVisible()) {
        qCWarning(lcUi) << "A popover was asked to show for a view that is not in a shown window; not shown.";
        return false;
    }
    if (m_shown && host != m_host)
        close();
    m_anchor = rect;
    m_preferred = preferredEdge;
    if (m_shown) {
        place();
        return true;
    }
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    connect(host, &QObject::destroyed, this, [this] {
        if (m_shown)
            close();
    });
    if (m_delegate)
        m_delegate->popoverWillShow(this);
    QPointer<LKPopover> self(this);
    if (!self || !m_host)
        return false;
    if (!m_window || m_window->parentWidget() != host->window()) {
        delete m_window.data();
        m_window = new LKPopoverWindow(this, host->window());
    }
    m_window->setLook(m_appearance);
    attachContentView();
    m_shown = true;
    place();
    m_window->show();
    m_window->raise();
    qApp->installEventFilter(this);
    if (m_delegate)
        m_delegate->popoverDidShow(this);
    return self && m_shown;
}

LKPopover *LKPopover::showContent(LKViewController *content, const QRect &rect, QWidget *host,
                                  Edge preferredEdge, QObject *owner, LKPopoverDelegate *delegate,
                                  Behavior behavior)
{
    QPointer<LKViewController> panel(content);
    QPointer<LKPopover> popover(new LKPopover(owner));
    popover->setBehavior(behavior);
    popover->setDelegate(delegate);
    popover->setContentViewController(content);
    if (popover->showRelativeToRect(rect, host, preferredEdge) && panel)
        panel->viewDidAppear();
    if (popover && popover->isShown() && panel)
        return popover;
    // Not shown, or closed (even deleted) by a delegate or the content
    // while it showed: what is left of either is undone here. The caller
    // does not know the popover yet, so its popoverDidClose ignores it.
    if (popover) {
        popover->close();
        popover->deleteLater();
    }
    if (panel)
        panel->deleteLater();
    return nullptr;
}

void LKPopover::place()
{
    if (!m_window || !m_host)
        return;
    QSize size = m_contentSize;
    QWidget *view = m_content && m_content->isViewLoaded() ? m_content->view() : nullptr;
    if (size.isEmpty() && view)
        size = view->size().isEmpty() ? view->sizeHint() : view->size();
    const QRect anchor(m_host->mapToGlobal(m_anchor.topLeft()), m_anchor.size());
    QScreen *screen = m_host->screen();
    m_placement = place(anchor, size.expandedTo(QSize(0, 0)), m_preferred,
                        screen ? screen->availableGeometry() : QRect());
    m_window->setPlacement(m_placement);
    if (view)
        view->setGeometry(m_placement.content);
}

void LKPopover::performClose()
{
    if (!m_shown || m_closing)
        return;
    if (m_delegate && !m_delegate->popoverShouldClose(this))
        return;
    close();
}

void LKPopover::closeByBehavior()
{
    if (m_behavior == ApplicationDefined)
        return;
    performClose();
}

void LKPopover::close()
{
    if (!m_shown || m_closing)
        return;
    m_closing = true;
    QPointer<LKPopover> self(this);
    if (m_delegate)
        m_delegate->popoverWillClose(this);
    if (!self)
        return;
    qApp->removeEventFilter(this);
    takeContentViewBack();
    if (m_window)
        m_window->hide();
    m_shown = false;
    m_closing = false;
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    if (m_delegate)
        m_delegate->popoverDidClose(this); // may delete us: nothing after this
}

bool LKPopover::isInside(QWidget *widget) const
{
    // Across window boundaries too: a list a combo box of the content
    // opens is a window of its own whose parent is in the popover.
    for (QWidget *up = widget; up; up = up->parentWidget()) {
        if (up == m_window)
            return true;
    }
    return false;
}

bool LKPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_shown)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!watched->isWidgetType() || isInside(static_cast<QWidget *>(watched)))
            break;
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        QPointer<LKPopover> self(this);
        closeByBehavior();
        if (self && m_shown)
            break; // still up (told to stay): the click is the view's as usual
        // The click only closed the popover: the user aimed it at the popover,
        // not at what lay under it (a button, a view acting on clicks), so neither
        // the press nor the release that ends it reaches that.
        ClickEater::eatRestOfClick(button);
        event->accept();
        return true;
    }
    case QEvent::ApplicationStateChange:
        if (m_behavior == Transient && QGuiApplication::applicationState() != Qt::ApplicationActive)
            closeByBehavior();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (m_host && watched == m_host->window())
            place();
        break;
    default:
        break;
    }
    return false;
}

} // namespace lk
