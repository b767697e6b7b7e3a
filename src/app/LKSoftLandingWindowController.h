#pragma once

// The first-run window that greets a new user: help, the page of the
// phone and tablet edition, the sample notes and the store page, and a
// check box for "LKShowSoftLandingWindowAtLaunch" (the delegate shows the
// window after every start while it is on).
//
//     LKSoftLandingWindowController firstRun(delegate);
//     firstRun.showWindow();
//
// The window keeps out of the Window menu. The sample-notes button makes
// the main window active and sends "importSampleData:" along the main
// window's responder chain: in browse mode the source list answers it; in
// the slideshow and store modes the source list is not in the chain and
// nothing happens (the router beeps).
//
// Threads: main thread only.

#include "ui/kit/ZQWindowController.h"

namespace lk {

class LKAppDelegate;

class LKSoftLandingWindowController : public ZQWindowController
{
    Q_OBJECT

public:
    explicit LKSoftLandingWindowController(LKAppDelegate &delegate, QObject *parent = nullptr);

    void showWindow();

    // The buttons' actions.
    void showHelp(QObject *sender = nullptr);
    void openiOSPage(QObject *sender = nullptr);
    void importSampleNotes(QObject *sender = nullptr);
    void rateInAppStore(QObject *sender = nullptr);

protected:
    QWidget *loadWindow() override;

private:
    LKAppDelegate &m_delegate;
};

} // namespace lk
