#pragma once

// The overlay of a screen grab: a frameless window over one screen's whole
// geometry, above other windows, with the crosshair cursor, holding one
// LKScreenGrabView as its content. The view makes and ends it.
//
// Closing it from outside (the window manager, another program) is
// reported to the view, which ends its grab and reports a cancellation;
// closing it from the view's endGrab is not.
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>

class QScreen;

namespace lk {

class LKScreenGrabView;

class LKScreenGrabWindow : public QWidget
{
    Q_OBJECT

public:
    explicit LKScreenGrabWindow(QScreen *screen);
    ~LKScreenGrabWindow() override;

    LKScreenGrabView *contentView() const { return m_content; }
    // Makes the view the window's only child, filling it.
    void setContentView(LKScreenGrabView *view);
    // Closes without telling the view (its own endGrab).
    void closeQuietly();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class LKScreenGrabView;
    QPointer<LKScreenGrabView> m_content;
    bool m_closingQuietly = false;
};

} // namespace lk
