#pragma once

// The base of small panels shown in a popover or an attached window; the
// panel ends itself with dismiss(), which tells its delegate.
//
//     class TemplatePanel : public LKAttachedViewController { ... };
//     panel->setDelegate(this);                  // told when it is dismissed
//     panel->showViewForHostView(templateButton); // returns once dismissed
//
// showViewForHostView() puts the view in an attached window pointing at
// the host's centre and runs a local loop of its own (holding the
// scheduler's modal depth) until dismiss() stops it. dismiss() stops only
// the loop this controller started, never another one that happens to be
// running (a panel dismissed inside another panel's loop leaves that loop
// alone), removes the attached window, tells the delegate once, then sends
// itself viewDidDisappear. Closing the attached window from outside (a
// click beside a popup) dismisses.
//
// Threads: main thread only.

#include "ui/kit/LKViewController.h"

#include <QPointer>

class QEventLoop;

namespace lk {

class LKAttachedViewController;
class LKAttachedWindow;
class Scheduler;

class LKAttachedViewControllerDelegate
{
public:
    virtual ~LKAttachedViewControllerDelegate() = default;
    virtual void attachedViewControllerDidDismiss(LKAttachedViewController *controller) = 0;
};

class LKAttachedViewController : public LKViewController
{
    Q_OBJECT

public:
    explicit LKAttachedViewController(Scheduler &scheduler, QObject *parent = nullptr);
    ~LKAttachedViewController() override;

    LKAttachedViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKAttachedViewControllerDelegate *delegate) { m_delegate = delegate; }
    LKAttachedWindow *attachedWindow() const { return m_attachedWindow; }

    void showViewForHostView(QWidget *host);
    void dismiss();
    bool isRunningLoop() const { return m_loop != nullptr; }

signals:
    // The attached window is up and its loop is about to run.
    void attachedWindowShown();

private:
    Scheduler &m_scheduler;
    LKAttachedViewControllerDelegate *m_delegate = nullptr;
    QPointer<LKAttachedWindow> m_attachedWindow;
    QEventLoop *m_loop = nullptr;
    bool m_dismissing = false;
};

} // namespace lk
