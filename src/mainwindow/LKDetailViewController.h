#pragma once

// The right-hand pane of the browse mode. It shows one of two things: the
// navigation stack whose root is the notes browser (detail type 2, the
// normal case) or the list of phones and tablets found for Wi-Fi sync
// (detail type 1). The source list chooses the type when its selection
// changes.
//
//     auto *detail = new LKDetailViewController(environment, this);
//     detail->view();                                   // the notes browser is pushed
//     detail->setDisplayedDetailType(LKDetailViewController::TouchDevicesDetail);
//
// Exactly the shown controller is a responding child and a data-sharing
// child, so the hidden one neither answers actions nor holds the library.
// The four appear and disappear hooks go on to the navigation stack,
// whichever type is shown.
//
// The notes browser and the device list are handed in through Parts; a
// pane built without one (its own tests) shows an empty view in its place.
//
// Errors: a type other than 1 or 2 throws LKException ("Bad detail type")
// before anything changes.
//
// Threads: main thread only.

#include "ui/kit/LKViewController.h"

#include <QPointer>
#include <QRect>

namespace lk {

class Environment;
class LKNavigationViewController;

class LKDetailViewController : public LKViewController
{
    Q_OBJECT

public:
    enum DetailType : unsigned
    {
        TouchDevicesDetail = 1,
        NavigationDetail = 2
    };

    // The pane's two screens; a null member gets an empty view. Both are
    // taken over (QObject parent), the notes browser by the navigation stack.
    struct Parts
    {
        LKViewController *notesCollectionViewController = nullptr;
        LKViewController *touchDevicesViewController = nullptr;
    };

    explicit LKDetailViewController(Environment &environment, QObject *parent = nullptr);
    LKDetailViewController(Environment &environment, const Parts &parts, QObject *parent = nullptr);
    ~LKDetailViewController() override;

    LKNavigationViewController *hostedNavigationViewController() const { return m_navigation; }
    LKViewController *notesCollectionViewController() const { return m_notesCollection; }
    LKViewController *touchDevicesViewController() const { return m_touchDevices; }
    LKViewController *displayedViewController() const { return m_displayed; }

    unsigned displayedDetailType() const { return m_displayedDetailType; }
    void setDisplayedDetailType(unsigned type);

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // The frame of the shown view in a pane of these bounds: one point
    // beyond the pane's edge on every side, so that the view's own border
    // does not show against the pane's neighbours.
    static QRect shownViewFrame(const QRect &paneBounds);

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void resizeViews();
    LKViewController *controllerForType(unsigned type) const;

    LKNavigationViewController *m_navigation = nullptr;
    QPointer<LKViewController> m_notesCollection;
    QPointer<LKViewController> m_touchDevices;
    QPointer<LKViewController> m_displayed;
    unsigned m_displayedDetailType = 0;
    // Each pane sets itself up once. (A flag shared by every pane would
    // leave a second pane, as in a second window or a test, with nothing.)
    bool m_awoken = false;
};

} // namespace lk
