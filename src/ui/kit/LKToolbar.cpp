#include "ui/kit/LKToolbar.h"

#include "ui/kit/LKToolbarLayout.h"

#include <QLabel>

namespace lk {

LKToolbar::LKToolbar(QWidget *parent) : LKBackgroundView(parent) {}

LKToolbar::~LKToolbar()
{
    takeDownItems();
}

void LKToolbar::takeDownItems()
{
    for (const std::shared_ptr<LKToolbarItem> &item : std::as_const(m_items)) {
        if (QWidget *view = item->view(); view && view->parentWidget() == this) {
            view->hide();
            view->setParent(nullptr);
        }
        if (QLabel *label = item->textField()) {
            item->setTextField(nullptr);
            delete label;
        }
    }
}

void LKToolbar::setBarItems(const LKToolbarItems &items)
{
    takeDownItems();
    m_items = items;
    updateBar();
}

void LKToolbar::resizeEvent(QResizeEvent *event)
{
    LKBackgroundView::resizeEvent(event);
    updateBar();
}

void LKToolbar::updateBar()
{
    ToolbarLayoutInput input;
    input.barSize = size();
    input.verticalOffset = m_verticalOffset;
    input.barItemPadding = m_barItemPadding;
    input.edgePaddingLeft = m_edgePaddingLeft;
    input.edgePaddingRight = m_edgePaddingRight;
    input.showsLabels = m_showsLabels;
    QList<QLabel *> labels;
    for (const std::shared_ptr<LKToolbarItem> &item : std::as_const(m_items)) {
        if (QLabel *old = item->textField()) {
            item->setTextField(nullptr);
            delete old;
        }
        QWidget *view = item->view();
        QLabel *label = nullptr;
        if (view && m_showsLabels && !item->title().isEmpty()) {
            label = new QLabel(item->title(), this);
            label->setAlignment(Qt::AlignCenter);
            label->setAutoFillBackground(false);
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            QFont font = m_font.value_or(QFont());
            if (!m_font)
                font.setPointSizeF(font.pointSizeF() * 0.85);
            label->setFont(font);
            if (m_textColor) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, *m_textColor);
                label->setPalette(palette);
            }
            label->adjustSize();
            item->setTextField(label);
        }
        labels.append(label);
        input.items.append(
            view ? ToolbarLayoutItem::view(view->size(),
                                           label ? std::optional<QSizeF>(label->size()) : std::nullopt)
                 : ToolbarLayoutItem::space());
    }
    const ToolbarLayout layout = layoutToolbar(input);
    for (int i = 0; i < m_items.size(); ++i) {
        if (QWidget *view = m_items[i]->view()) {
            if (view->parentWidget() != this)
                view->setParent(this);
            view->setGeometry(*layout.viewFrames[i]);
            view->show();
        }
        if (labels[i] && layout.labelFrames[i]) {
            labels[i]->setGeometry(*layout.labelFrames[i]);
            labels[i]->show();
        }
    }
}

} // namespace lk
