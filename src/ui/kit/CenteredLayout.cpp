#include "ui/kit/CenteredLayout.h"

#include <algorithm>
#include <cmath>

namespace lk {

QPoint centeredOrigin(QSizeF parent, QSizeF size, bool pinLeft, bool pinTop)
{
    const double w = size.width(), h = size.height();
    double x = (parent.width() - w) / 2;
    if (pinLeft)
        x = std::max(x, 0.0);
    double yUp = (parent.height() - h) / 2;
    if (pinTop)
        yUp -= std::max(0.0, yUp + h - parent.height());
    const double roundedX = std::round(float(x));
    const double roundedYUp = std::round(float(yUp));
    return QPoint(int(roundedX), int(std::lround(parent.height() - (roundedYUp + h))));
}

} // namespace lk
