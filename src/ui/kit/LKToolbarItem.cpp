#include "ui/kit/LKToolbarItem.h"

#include <QLabel>

namespace lk {

std::shared_ptr<LKToolbarItem> LKToolbarItem::withViewAndTitle(QWidget *view, const QString &title)
{
    auto item = std::make_shared<LKToolbarItem>();
    item->m_view = view;
    item->m_title = title;
    return item;
}

LKToolbarItem::~LKToolbarItem()
{
    // A control that no bar holds goes with its item.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

void LKToolbarItem::setView(QWidget *view)
{
    if (m_view && m_view != view && !m_view->parentWidget())
        delete m_view.data();
    m_view = view;
}

} // namespace lk
