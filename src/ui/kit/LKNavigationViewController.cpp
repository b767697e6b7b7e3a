/*
 * Keeps a stack of pages and swaps their views in one pane. Push and pop change the list, the
 * responder and data-sharing links and the old page's view at once; the new top's view follows
 * later, from work that updateViews() posts. That work looks up the top when it runs, so it acts
 * on the stack as it is by then. A page's view without a parent widget counts as not shown, which
 * is how the posted part knows whether to attach it. Entries are QPointers, so a page deleted by
 * its owner reads as null until the list is compacted.
 */
#include "ui/kit/LKNavigationViewController.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/LKNavigationBar.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/LKToolbarLayout.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lk {

const QString LKNavigationViewController::BackSelector =
    QStringLiteral("popViewControllerFromNavigationStack:");

namespace {

constexpr int NavigationBarHeight = 32;
constexpr int ToolbarHeight = 30;

} // namespace

LKNavigationViewController::LKNavigationViewController(Environment &environment, QObject *parent)
    : LKViewController(parent), m_environment(environment)
{
    // The last function validates the command with the same test that the command itself makes
    // before it pops.
    addAction(
        BackSelector, [this](QObject *sender) { popViewControllerFromNavigationStack(sender); },
        [this](QAction *) { return canPopFromNavigationStack(); });
}

LKNavigationViewController::~LKNavigationViewController()
{
    // The delayed spinner start is scheduled with this object as its target, so it has to go with
    // it.
    m_environment.scheduler().cancelPreviousRequests(this);
    // Our adopted pages go with us as QObject children; the others are
    // their owners' and only lose their link to us.
    for (const QPointer<LKViewController> &controller : std::as_const(m_stack)) {
        if (controller) {
            // No destroyed() signal of a page may reach this object once its members are gone.
            disconnect(controller, nullptr, this, nullptr);
            controller->setNavigationViewController(nullptr);
        }
    }
}

QWidget *LKNavigationViewController::loadView()
{
    m_background = new LKBackgroundView;
    m_background->setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
    m_background->setTileImage(true);
    m_background->setIsOpaque(true);

    m_toolbar = new LKToolbar(m_background);
    m_toolbar->setImage(kitImage(QStringLiteral("TBBottomToolbarBackground")));
    m_toolbar->setTopCap(1.0);
    m_toolbar->setLeftCap(1.0);
    m_toolbar->setTileImage(false);
    m_toolbar->setShowsLabels(false);
    m_toolbar->setEdgePaddingLeft(14.0);
    m_toolbar->setEdgePaddingRight(14.0);
    m_toolbar->setVerticalOffset(0.0);
    m_toolbar->setBarItemPadding(20.0);
    m_toolbar->setIsOpaque(false);
    QFont labelFont;
    labelFont.setPointSizeF(11.0);
    m_toolbar->setFont(labelFont);
    m_toolbar->setTextColor(QColor::fromRgbF(0.15, 0.15, 0.15, 1.0));

    m_navigationBar = new LKNavigationBar(m_background);
    m_navigationBar->backButton()->setProperty("lkSelector", BackSelector);
    // Goes through the guarded command, not straight to popViewController(), so a click cannot
    // remove the root.
    connect(m_navigationBar->backButton(), &QPushButton::clicked, this,
            [this] { popViewControllerFromNavigationStack(m_navigationBar->backButton()); });

    m_progressIndicator = new QProgressBar(m_background);
    m_progressIndicator->setRange(0, 0); // busy
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(60, 10);
    m_progressIndicator->hide();

    m_background->installEventFilter(this);
    return m_background;
}

bool LKNavigationViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches: the event goes on to the background. Its new size is already set
    // when the resize event arrives, so layoutBars() can read it from the widget.
    if (watched == m_background && event->type() == QEvent::Resize)
        layoutBars();
    return LKViewController::eventFilter(watched, event);
}

void LKNavigationViewController::layoutBars()
{
    // In a pane 600 by 400 the navigation bar covers y 0 to 32 and the toolbar starts at y 370.
    const int w = m_background->width(), h = m_background->height();
    m_navigationBar->setGeometry(0, 0, w, NavigationBarHeight);
    m_toolbar->setGeometry(0, h - ToolbarHeight, w, ToolbarHeight);
    m_progressIndicator->move((w - m_progressIndicator->width()) / 2,
                              (h - m_progressIndicator->height()) / 2);
    // isViewLoaded() is asked first because view() would load the page in the middle of a resize.
    // A page not attached yet is skipped; it gets its frame when updateViews() brings it in.
    if (LKViewController *top = topViewController();
        top && top->isViewLoaded() && top->view()->parentWidget() == m_background)
        top->view()->setGeometry(viewContentRect());
}

LKToolbar *LKNavigationViewController::toolbar()
{
    view();
    return m_toolbar;
}

LKNavigationBar *LKNavigationViewController::navigationBar()
{
    view();
    return m_navigationBar;
}

QList<LKViewController *> LKNavigationViewController::viewControllers() const
{
    QList<LKViewController *> live;
    for (const QPointer<LKViewController> &controller : m_stack) {
        if (controller)
            live.append(controller);
    }
    return live;
}

LKViewController *LKNavigationViewController::topViewController() const
{
    // The last live entry, which need not be the last entry while a deleted page's null is still
    // in the list.
    const QList<LKViewController *> live = viewControllers();
    return live.isEmpty() ? nullptr : live.last();
}

void LKNavigationViewController::popViewControllerFromNavigationStack(QObject *)
{
    if (canPopFromNavigationStack())
        popViewController();
}

void LKNavigationViewController::takeViewAway(LKViewController *controller)
{
    // The view is taken out, not deleted, so the page can show it again. Having no parent widget
    // is what makes updateViews() attach it later.
    if (controller->isViewLoaded() && controller->view()->parentWidget()) {
        controller->view()->hide();
        controller->view()->setParent(nullptr);
    }
}

void LKNavigationViewController::pushViewController(LKViewController *controller)
{
    if (!controller)
        return;
    // Refused before anything changes, as adding it would be.
    if (controller->parentRespondingViewController())
        throw LKException(
            QStringLiteral("Attempt to add a responding view controller which belongs to another parent."));
    view();
    LKViewController *top = topViewController();
    if (top) {
        // The hooks enclose the removal: the page hears of it while its view is still in place,
        // and again once it is out. The responder link is cut last, so the page is still in the
        // chain during both hooks.
        top->viewWillDisappear();
        takeViewAway(top);
        top->viewDidDisappear();
        removeRespondingViewController(top);
    }
    addRespondingViewController(controller);
    addDataSharingViewController(controller);
    // A page nobody owns becomes ours and goes when it is popped; one that
    // has an owner stays the owner's, who may push it again later.
    if (!controller->parent() && !m_adopted.contains(controller)) {
        controller->setParent(this);
        m_adopted.insert(controller);
    }
    // Tested before the append below, after which it would find the page each time. A page pushed
    // twice is connected once, so its deletion is handled once.
    if (!m_stack.contains(QPointer<LKViewController>(controller)))
        connect(controller, &QObject::destroyed, this,
                &LKNavigationViewController::stackedControllerDestroyed);
    m_stack.append(controller);
    controller->setNavigationViewController(this);
    updateViews();
}

void LKNavigationViewController::detach(LKViewController *controller)
{
    // Callers take the page's entry off m_stack first, so the search below finds only its other
    // places.
    removeDataSharingViewController(controller);
    controller->setNavigationViewController(nullptr);
    // Still stacked further down (pushed twice): it stays ours until the
    // last of its places is gone.
    if (m_stack.contains(QPointer<LKViewController>(controller)))
        return;
    // Disconnected before the deferred deletion, which would otherwise come back to
    // stackedControllerDestroyed().
    disconnect(controller, &QObject::destroyed, this,
               &LKNavigationViewController::stackedControllerDestroyed);
    // remove() is true only for an adopted page. The deletion is deferred because the pop may have
    // been started by the page itself, as when a form's save command leaves it.
    if (m_adopted.remove(controller))
        controller->deleteLater();
}

void LKNavigationViewController::popViewController()
{
    LKViewController *top = topViewController();
    if (!top)
        return;
    top->viewWillDisappear();
    takeViewAway(top);
    top->viewDidDisappear();
    // Off the list before detach(), which keeps a page that it still finds there.
    m_stack.removeLast();
    removeRespondingViewController(top);
    detach(top);
    if (LKViewController *now = topViewController())
        addRespondingViewController(now);
    updateViews();
}

void LKNavigationViewController::popToRootViewController()
{
    // Null entries go first, so that the count below is of live pages and the first one is the
    // root.
    compactStack();
    const QList<LKViewController *> stack = viewControllers();
    if (stack.size() < 2)
        return;
    LKViewController *top = stack.last();
    removeRespondingViewController(top);
    // Only the top gets the hooks. With A, B and C stacked, C is told that it disappears, B was
    // already covered and hears nothing, and both are detached.
    top->viewWillDisappear();
    takeViewAway(top);
    top->viewDidDisappear();
    // The list is cut down to the root before the loop, so detach() does not find the popped pages
    // in it.
    m_stack = {stack.first()};
    for (int i = 1; i < stack.size(); ++i)
        detach(stack[i]);
    addRespondingViewController(stack.first());
    updateViews();
}

void LKNavigationViewController::compactStack()
{
    m_stack.removeAll(QPointer<LKViewController>());
}

void LKNavigationViewController::stackedControllerDestroyed(QObject *object)
{
    // Its owner deleted it while it was stacked. The controller's own
    // destructor has left the responder tree and taken its view; what is
    // left is our list, and a new top to bring in when it was on top.
    m_adopted.remove(object);
    // A QPointer is already null when destroyed() is emitted, so a null last entry means that the
    // top was deleted. It has to be read before compactStack() drops that entry.
    const bool wasTop = !m_stack.isEmpty() && m_stack.last().isNull();
    compactStack();
    if (!wasTop)
        return;
    if (LKViewController *now = topViewController()) {
        // A page can have only one responder parent, so one that is already linked is not added
        // again.
        if (!now->parentRespondingViewController())
            addRespondingViewController(now);
    }
    updateViews();
}

QRect LKNavigationViewController::viewContentRect()
{
    view();
    // The top controller's items (even an empty list) keep the toolbar's
    // strip free; without any, the content covers the (empty) toolbar.
    QRectF content = m_background ? QRectF(m_background->rect()) : QRectF();
    LKViewController *top = topViewController();
    // With a pane 400 high, a bar of 32 and a toolbar of 30, the content runs from y 32 to 370
    // when the page has items, and to 400 when it has none. setTop() below keeps the bottom edge
    // and so takes the bar's height off the content.
    if (top && top->toolbarItems())
        content.setHeight(content.height() - m_toolbar->height());
    content.setTop(content.top() + m_navigationBar->height());
    return integralRect(content);
}

void LKNavigationViewController::updateToolbar()
{
    LKViewController *top = topViewController();
    toolbar()->setBarItems(top ? top->toolbarItems().value_or(LKToolbarItems()) : LKToolbarItems());
}

void LKNavigationViewController::updateNavigationBar()
{
    LKNavigationBar *bar = navigationBar();
    LKViewController *top = topViewController();
    bar->titleTextField()->setText(top ? top->title() : QString());
    bar->setLeftNavigationView(top ? top->leftNavigationView() : nullptr);
    bar->setRightNavigationView(top ? top->rightNavigationView() : nullptr);
    // Counts as canPopFromNavigationStack() does, so the button shows just when its command would
    // work.
    if (m_stack.size() >= 2) {
        bar->backButton()->setText(tr("Done"));
        bar->backButton()->show();
    } else {
        bar->backButton()->hide();
    }
    // The setters lay out only when a side view changes, while a new title or button text changes
    // sizes too, so the bar is laid out once more at the end.
    bar->positionViews();
}

void LKNavigationViewController::updateViews()
{
    Scheduler &scheduler = m_environment.scheduler();
    MainExecutor &mainQueue = m_environment.mainExecutor();
    QPointer<LKNavigationViewController> self(this);
    // Scheduled before the posts, whose second one cancels it: a page that is in place within the
    // delay shows no spinner.
    scheduler.schedule(
        SpinnerDelay,
        [self] {
            if (self)
                self->setSpinnerAnimating(true);
        },
        FireMode::Common, this);
    // The page's view is loaded in the first turn and attached in the second. After two pushes in
    // a row, whichever inner part runs first attaches the newest page; the other finds it attached
    // and only refreshes the bars. The weak pointer is tested in each turn because the stack may
    // be deleted in between.
    mainQueue.post([self, &mainQueue] {
        if (!self)
            return;
        if (LKViewController *top = self->topViewController())
            top->view();
        mainQueue.post([self] {
            if (!self)
                return;
            self->m_environment.scheduler().cancelPreviousRequests(self.data());
            LKViewController *top = self->topViewController();
            if (top && !top->view()->parentWidget()) {
                top->viewWillAppear();
                // The frame is set before the view is shown, so the page does not appear at
                // another size first.
                top->view()->setGeometry(self->viewContentRect());
                top->view()->setParent(self->m_background);
                top->view()->show();
                top->view()->raise(); // over the toolbar when it reaches down over it
                top->viewDidAppear();
            }
            self->updateToolbar();
            self->updateNavigationBar();
            self->setSpinnerAnimating(false);
        });
    });
}

void LKNavigationViewController::setSpinnerAnimating(bool animating)
{
    view();
    // Kept apart from the widget's visibility, which would read false whenever the pane itself is
    // hidden.
    m_spinning = animating;
    m_progressIndicator->setVisible(animating);
    if (animating)
        m_progressIndicator->raise();
}

bool LKNavigationViewController::isSpinnerAnimating() const
{
    return m_spinning;
}

void LKNavigationViewController::viewWillAppear()
{
    LKViewController::viewWillAppear();
    // The pane's own hooks go on to the top page alone, since covered pages are not on screen
    // either way.
    if (LKViewController *top = topViewController())
        top->viewWillAppear();
}

void LKNavigationViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    if (LKViewController *top = topViewController())
        top->viewDidAppear();
}

void LKNavigationViewController::viewWillDisappear()
{
    LKViewController::viewWillDisappear();
    if (LKViewController *top = topViewController())
        top->viewWillDisappear();
}

void LKNavigationViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    if (LKViewController *top = topViewController())
        top->viewDidDisappear();
}

} // namespace lk
