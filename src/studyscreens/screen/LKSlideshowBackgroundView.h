#pragma once

// The backdrop of the slideshow screen: a mid-grey fill, a fine texture
// over it, and a radial shade from the middle of the top edge that darkens
// towards the edges and the foot of the screen.

#include <QColor>
#include <QWidget>

namespace lk {

class LKSlideshowBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit LKSlideshowBackgroundView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
};

} // namespace lk
