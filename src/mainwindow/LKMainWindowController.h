#pragma once

// The controller of the one main window: hands the library to the window's
// top-level view controllers and switches the window among its three modes
// (browse, slideshow, stores).
//
//     auto *controller = new LKMainWindowController(library);
//     controller->showWindow();
//     controller->setMode(LKMainWindowController::BrowseMode);
//
// Threads: main thread only.

#include "ui/kit/ZQWindowController.h"

namespace lk {

class LKLibrary;
class ZQViewController;

class LKMainWindowController : public ZQWindowController
{
    Q_OBJECT

public:
    enum Mode : unsigned { BrowseMode = 0, SlideshowMode = 1, StoresMode = 2 };

    explicit LKMainWindowController(LKLibrary *library, QObject *parent = nullptr);
    ~LKMainWindowController() override;

    LKLibrary *library() const { return m_library; }

    // Shows the window and brings it to the front.
    void showWindow();

    unsigned mode() const { return m_mode; }
    void setMode(unsigned mode);

    // The slideshow screen; loading its view early makes the first switch
    // to the slideshow mode quick. May be null while that screen is absent.
    ZQViewController *slideshowViewController() const { return m_slideshowViewController; }

private:
    LKLibrary *m_library = nullptr;
    unsigned m_mode = BrowseMode;
    ZQViewController *m_slideshowViewController = nullptr;
};

} // namespace lk
