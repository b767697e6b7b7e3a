/*
 * Turns a widget into a still image or a layer holding one, and tests where a window's focus lies.
 * The layer path runs through the image path, so both treat hidden and empty widgets alike.
 */
#include "ui/kit/layers/ViewAdditions.h"

#include "ui/kit/layers/LKLayerTransaction.h"

#include <QPixmap>
#include <QWidget>

namespace lk::ViewAdditions {

namespace {

bool isHiddenOnPurpose(const QWidget *view)
{
    // A window not shown yet also reports isHidden(); the explicit flag tells it apart from one
    // closed by hide(), so it can still be grabbed.
    if (view->isWindow())
        return view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
    return !view->isVisibleTo(view->window());
}

} // namespace

QImage imageFromContents(QWidget *view)
{
    if (!view || view->size().isEmpty() || isHiddenOnPurpose(view))
        return {};
    return view->grab(view->rect()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::unique_ptr<LKLayer> layerFromContents(QWidget *view, Environment &environment)
{
    auto layer = std::make_unique<LKLayer>(environment);
    const QImage image = imageFromContents(view);
    LKLayerTransaction::Scope transaction(environment);
    // Set inside the scope, before the first property changes, so that bounds and contents change
    // without actions.
    LKLayerTransaction::setDisableActions(environment, true);
    if (image.isNull())
        return layer;
    layer->setBounds(QRectF(QPointF(0, 0), QSizeF(view->size())));
    layer->setContents(image);
    layer->setContentsScale(image.devicePixelRatio());
    return layer;
}

bool enclosesFirstResponder(const QWidget *view)
{
    if (!view)
        return false;
    const QWidget *focus = view->window()->focusWidget();
    if (!focus || focus == view->window())
        return false;
    return focus == view || view->isAncestorOf(focus);
}

} // namespace lk::ViewAdditions
