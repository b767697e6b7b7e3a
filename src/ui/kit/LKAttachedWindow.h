#pragma once

// A borderless popup drawn as a bubble with an arrow pointing at a spot of
// another window, holding one view with a margin around it.
//
//     auto *bubble = new LKAttachedWindow(panel->view(), hostWindow, spot);
//     bubble->show();
//
// The arrow points up at the spot from below it (the bubble hangs under
// the spot). Closing it (a click outside closes a popup) emits closed().
// Threads: main thread only.

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace lk {

class LKAttachedWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ArrowBaseWidth = 25;
    static constexpr int ArrowHeight = 15;
    static constexpr int ViewMargin = 5;

    // spot: in the host window's coordinates.
    LKAttachedWindow(QWidget *view, QWidget *hostWindow, QPoint spot);
    ~LKAttachedWindow() override;

    // Gives the view back without parent, so that it outlives the bubble.
    void releaseView();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_view;
};

} // namespace lk
