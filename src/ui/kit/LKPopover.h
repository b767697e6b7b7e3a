#pragma once

// A small non-modal window that points at a rectangle of a view and holds
// the view of one content controller (a camera preview, a template panel,
// the slide navigator).
//
//     auto *popover = new LKPopover(this);
//     popover->setDelegate(this);                         // told when it closes
//     popover->setBehavior(LKPopover::Semitransient);
//     popover->setAppearance(LKPopover::HeadsUpDisplay);
//     popover->setContentViewController(panel);           // not owned
//     popover->showRelativeToRect(button->rect(), button, LKPopover::MaxYEdge);
//     ...
//     void attachedViewControllerDidDismiss(...) override { m_popover->performClose(); }
//     void popoverDidClose(LKPopover *) override { /* drop panel and popover */ }
//
// Non-modal: showing returns at once; no loop of its own runs and the
// scheduler's modal depth does not change, so timers, saves and the rest
// of the program carry on while it is up.
//
// Placement: the popover sits beside the rectangle on the preferred edge
// (in the host's y-down coordinates: MinY above it, MaxY below it, MinX to
// its left, MaxX to its right), its arrow's tip on the middle of that side.
// When it does not fit on the screen there and does on the opposite edge,
// it goes there; along the edge it is centred on the rectangle and kept on
// the screen, the arrow still pointing at the rectangle. It follows its
// host window when that moves.
//
// Behaviours: ApplicationDefined closes only when told (close,
// performClose). Semitransient also closes when the user works elsewhere
// in the program: a mouse press in any other window of the program, or in
// the host window outside the popover, or Escape in the popover. Transient
// closes on those and also when the program stops being the active one
// (the user went to another program). A press inside a window that
// belongs to the popover (a combo box's list opened in it) is inside.
// Closing by behaviour asks popoverShouldClose first, as performClose does;
// close() does not ask.
//
// Closing: popoverWillClose, the content view is taken back out of the
// popover's window (without parent, still the content controller's), the
// window hides, then popoverDidClose, exactly once per showing. The
// delegate may delete the popover from popoverDidClose. The popover calls
// no appear or disappear hooks of its content: its owner does that around
// showing and closing, as containers do.
//
// Bad input: a host that is null or not in a shown window shows nothing
// (logged; show answers false, no delegate call). A host deleted while the
// popover is up, or a content controller deleted then, closes it (one
// popoverDidClose). Deleting the popover while it is up hides it without
// telling the delegate (its owner is the one deleting).
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace lk {

class LKPopover;
class LKPopoverWindow;
class LKViewController;

// Every member is optional: an unimplemented one is skipped, and the
// question popoverShouldClose answers yes (closing is the usual wish).
class LKPopoverDelegate
{
public:
    virtual ~LKPopoverDelegate() = default;
    virtual void popoverWillShow(LKPopover *) {}
    virtual void popoverDidShow(LKPopover *) {}
    virtual bool popoverShouldClose(LKPopover *) { return true; }
    virtual void popoverWillClose(LKPopover *) {}
    virtual void popoverDidClose(LKPopover *) {}
};

class LKPopover : public QObject
{
    Q_OBJECT

public:
    enum Behavior
    {
        ApplicationDefined = 0,
        Transient = 1,
        Semitransient = 2
    };
    enum Appearance
    {
        Minimal = 0,
        HeadsUpDisplay = 1
    };
    enum Edge
    {
        MinXEdge = 0,
        MinYEdge = 1,
        MaxXEdge = 2,
        MaxYEdge = 3
    };

    static constexpr int ArrowHeight = 10;
    static constexpr int ArrowBaseWidth = 20;
    static constexpr int ContentMargin = 6;
    static constexpr int CornerRadius = 6;

    // Where a popover of that content size goes for a rectangle, all in
    // global coordinates; plain geometry, no window involved.
    struct Placement
    {
        QRect frame;   // the whole window, arrow included
        Edge edge;     // the side of the rectangle it is on
        int arrowTip;  // along the arrow's side, from the frame's left or top
        QRect content; // the content view, in the frame's coordinates
    };
    static Placement place(const QRect &anchor, const QSize &contentSize, Edge preferred,
                           const QRect &screen);

    explicit LKPopover(QObject *parent = nullptr);
    ~LKPopover() override;

    LKPopoverDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKPopoverDelegate *delegate) { m_delegate = delegate; }
    Behavior behavior() const { return m_behavior; }
    void setBehavior(Behavior behavior) { m_behavior = behavior; }
    Appearance appearance() const { return m_appearance; }
    void setAppearance(Appearance appearance);
    LKViewController *contentViewController() const { return m_content; }
    // Not owned. Replacing it while shown swaps the view in place.
    void setContentViewController(LKViewController *controller);
    // The content's size; empty: the content view's own size, or its size
    // hint when that is empty too.
    QSize contentSize() const { return m_contentSize; }
    void setContentSize(const QSize &size);

    bool isShown() const { return m_shown; }
    // The popover's own window while it is shown (for tests and pictures).
    QWidget *window() const;

    // rect: in host's coordinates. Shows, or moves a shown popover to the
    // new place. Answers whether the popover is up.
    bool showRelativeToRect(const QRect &rect, QWidget *host, Edge preferredEdge);
    // The usual way to open a panel in a popover: a new popover of
    // behaviour owned by owner, telling delegate, shows content beside rect
    // of host and the content is told it appeared (viewDidAppear). Answers
    // the popover, or null when it could not show or was closed as it
    // showed; then neither the popover nor the content stays (both deleted
    // later), so the caller has nothing half open to undo. The caller keeps
    // the two from the answer on (its popoverDidClose ignores a popover it
    // was not given) and lets them go on popoverDidClose.
    static LKPopover *showContent(LKViewController *content, const QRect &rect, QWidget *host,
                                  Edge preferredEdge, QObject *owner, LKPopoverDelegate *delegate,
                                  Behavior behavior = Semitransient);
    // Asks the delegate, then closes.
    void performClose();
    // Closes without asking; nothing when not shown.
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    bool isInside(QWidget *widget) const;
    void closeByBehavior();
    void attachContentView();
    void takeContentViewBack();
    friend class LKPopoverWindow;

    LKPopoverDelegate *m_delegate = nullptr;
    Behavior m_behavior = ApplicationDefined;
    Appearance m_appearance = Minimal;
    QPointer<LKViewController> m_content;
    QSize m_contentSize;
    QPointer<QWidget> m_host;
    QRect m_anchor;
    Edge m_preferred = MaxYEdge;
    Placement m_placement{};
    QPointer<LKPopoverWindow> m_window;
    bool m_shown = false;
    bool m_closing = false;
};

} // namespace lk
