#pragma once

// A background with a soft light from the middle of its top edge, over
// whatever LKBackgroundView draws.
//
//     auto *pane = new LKNavigationBackgroundView;
//     pane->setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
//     pane->setTileImage(true);

#include "ui/kit/LKBackgroundView.h"

namespace lk {

class LKNavigationBackgroundView : public LKBackgroundView
{
    Q_OBJECT

public:
    using LKBackgroundView::LKBackgroundView;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace lk
