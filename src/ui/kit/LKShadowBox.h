#pragma once

// A soft shadow drawn over other views that never takes the mouse: clicks
// reach the controls beneath it.
//
//     auto *shadow = new LKShadowBox(page);
//     shadow->setGeometry(card->geometry().adjusted(-6, -6, 6, 6));

#include <QWidget>

namespace lk {

class LKShadowBox : public QWidget
{
    Q_OBJECT

public:
    explicit LKShadowBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace lk
