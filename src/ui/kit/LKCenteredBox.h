#pragma once

// A group box that keeps itself centred in its parent, always pinned left
// and top when larger, and can size itself from its content's size.
//
//     auto *box = new LKCenteredBox(page);
//     box->setSizeFromContentSize(QSize(320, 180));
//
// Threads: main thread only.

#include <QGroupBox>

namespace lk {

class LKCenteredBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit LKCenteredBox(QWidget *parent = nullptr);

    void setSize(const QSize &size);
    // The box's size for content of that size (title and frame included).
    void setSizeFromContentSize(const QSize &contentSize);

    bool horizontallyCentered() const { return m_horizontallyCentered; }
    void setHorizontallyCentered(bool centered) { m_horizontallyCentered = centered; }
    bool verticallyCentered() const { return m_verticallyCentered; }
    void setVerticallyCentered(bool centered) { m_verticallyCentered = centered; }

private:
    bool m_horizontallyCentered = true;
    bool m_verticallyCentered = true;
};

} // namespace lk
