#pragma once

// A push/pop stack of view controllers shown in one pane: only the top
// controller's view is shown, between a navigation bar (its title, a back
// button "Done", its left and right views) and a toolbar (its items).
//
//     auto *navigation = new LKNavigationViewController(environment);
//     navigation->pushViewController(browser);   // the root
//     navigation->pushViewController(editor);    // shown after two main-queue turns
//     navigation->popViewController();           // or the back command
//
// Ownership: a controller pushed without a QObject parent is adopted (this
// stack becomes its parent) and deleted once control returns to the event
// loop after it is popped. A controller that has a parent stays its
// owner's: a pop only detaches it (hooks, responder and data-sharing
// links, navigationViewController), so the owner may keep it and push it
// again. When an owner deletes a stacked controller, it leaves the stack;
// if it was on top, the one below is brought in. Exactly the top
// controller is a responding child; every stacked controller is a
// data-sharing child with navigationViewController() set to this one.
// Appear and disappear hooks are called here, in the orders of push, pop
// and pop-to-root; covered controllers get none until they are on top.
//
// updateViews() brings the top view in on the second of two posts to the
// main queue; when that takes more than 2 s, the spinner runs meanwhile
// (a delayed start that also fires in modal loops, cancelled by target).
// The back command "popViewControllerFromNavigationStack:" validates only
// with two or more controllers; Escape sends it through the chain.
//
// Threads: main thread only.

#include "ui/kit/LKViewController.h"

#include <QRect>
#include <QSet>

class QProgressBar;

namespace lk {

class Environment;
class LKBackgroundView;
class LKNavigationBar;
class LKToolbar;

class LKNavigationViewController : public LKViewController
{
    Q_OBJECT

public:
    static const QString BackSelector; // "popViewControllerFromNavigationStack:"
    static constexpr double SpinnerDelay = 2.0;

    explicit LKNavigationViewController(Environment &environment, QObject *parent = nullptr);
    ~LKNavigationViewController() override;

    QList<LKViewController *> viewControllers() const;
    LKViewController *topViewController() const;

    bool canPopFromNavigationStack() const { return m_stack.size() > 1; }
    void popViewControllerFromNavigationStack(QObject *sender = nullptr);

    void pushViewController(LKViewController *controller);
    // Pops even the root when asked directly; nothing on an empty stack.
    void popViewController();
    void popToRootViewController();

    // Where the top view goes, in the view's coordinates.
    QRect viewContentRect();
    void updateToolbar();
    void updateNavigationBar();
    void updateViews();

    LKToolbar *toolbar();
    LKNavigationBar *navigationBar();
    bool isSpinnerAnimating() const;

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeViewAway(LKViewController *controller);
    void detach(LKViewController *controller);
    void compactStack();
    void stackedControllerDestroyed(QObject *object);
    void layoutBars();
    void setSpinnerAnimating(bool animating);

    Environment &m_environment;
    QList<QPointer<LKViewController>> m_stack;
    QSet<QObject *> m_adopted; // pages we made our children; compared, never dereferenced
    LKBackgroundView *m_background = nullptr;
    LKNavigationBar *m_navigationBar = nullptr;
    LKToolbar *m_toolbar = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    bool m_spinning = false;
};

} // namespace lk
