#pragma once

// A view that keeps itself centred in its parent whenever its size or the
// parent's size changes, pinned to the left and top edges when it is
// larger than the parent (centredOrigin() in CenteredLayout.h).
//
//     auto *page = new LKCenteredView(container);
//     page->setSize(QSize(400, 300));   // centred now and on every resize
//
// Subclasses that lay out their content override setSize() and call the
// base. Threads: main thread only.

#include <QWidget>

namespace lk {

class LKCenteredView : public QWidget
{
    Q_OBJECT

public:
    explicit LKCenteredView(QWidget *parent = nullptr);

    virtual void setSize(const QSize &size);

    bool horizontallyCentered() const { return m_horizontallyCentered; }
    void setHorizontallyCentered(bool centered) { m_horizontallyCentered = centered; }
    bool verticallyCentered() const { return m_verticallyCentered; }
    void setVerticallyCentered(bool centered) { m_verticallyCentered = centered; }
    bool pinLeftWhenLargerThanSuperview() const { return m_pinLeft; }
    void setPinLeftWhenLargerThanSuperview(bool pin);
    bool pinTopWhenLargerThanSuperview() const { return m_pinTop; }
    void setPinTopWhenLargerThanSuperview(bool pin);

private:
    bool m_horizontallyCentered = true;
    bool m_verticallyCentered = true;
    bool m_pinLeft = true;
    bool m_pinTop = true;
};

} // namespace lk
